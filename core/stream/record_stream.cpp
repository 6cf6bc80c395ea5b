/*
 * Keeps a reader or writer inside one length-prefixed record and tells how much input is left.
 * Opening an input record reads its header from the stream below and, if the mark arrives
 * byte-reversed, puts a swapping wrapper in between. Reads, skips, writes and fills are checked
 * against the length first and counted after the lower stream succeeds. Closing a record skips or
 * fills its rest through the stream below, so nested records must be destroyed innermost first,
 * while that stream still exists. The query functions walk the chain of inner streams down to the
 * source.
 */
#include "core/stream/record_stream.h"

#include <algorithm>

#include "core/engine/core_services.h"
#include "core/stream/memory_stream.h"
#include "core/stream/storage.h"
#include "core/stream/swapped_stream.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// ---- Input ---------------------------------------------------------------

RecordInputStream* in(InputStream* stream) { return reinterpret_cast<RecordInputStream*>(stream); }

// Answers the stream the caller passed in, never the wrapper made here, so a walk through
// InputStream_inner steps over the swapping wrapper.
InputStream* RecordInputStream_inner(EngineCore*, InputStream* stream) { return in(stream)->inner; }

// Takes n more bytes of the record, or records the end of the record's data.
bool admit(EngineCore* engine, RecordInputStream* s, uint64_t n) {
    // consumed never exceeds length, so the 32-bit subtraction cannot wrap. With length 10 and
    // consumed 8, n = 2 passes and n = 3 fails before the lower stream is touched.
    return n <= uint64_t(s->length - s->consumed) || Error_fail(engine, QU_ERR_END_OF_DATA);
}

bool RecordInputStream_readByte(EngineCore* engine, InputStream* stream, uint8_t* out) {
    RecordInputStream* s = in(stream);
    if (!admit(engine, s, 1) || !InputStream_readByte(engine, s->current, out)) return false;
    // Counted only once the byte has arrived, so a refused read leaves the record's room as it
    // was.
    s->consumed += 1;
    return true;
}

bool RecordInputStream_read(EngineCore* engine, InputStream* stream, void* buffer, uint64_t elemSize, uint64_t count) {
    RecordInputStream* s = in(stream);
    uint64_t n;
    // The order matters: the byte count is worked out first, then held against the record, and
    // only then do bytes move. A read that would cross the record's end fails as a whole and is
    // not shortened.
    if (!Stream_byteCount(engine, elemSize, count, &n) || !admit(engine, s, n) ||
        !InputStream_read(engine, s->current, buffer, elemSize, count))
        return false;
    // The cast loses nothing, because admit has just limited n to the 32-bit room left.
    s->consumed += static_cast<uint32_t>(n);
    return true;
}

bool RecordInputStream_skip(EngineCore* engine, InputStream* stream, uint64_t elemSize, uint64_t count) {
    RecordInputStream* s = in(stream);
    uint64_t n;
    if (!Stream_byteCount(engine, elemSize, count, &n) || !admit(engine, s, n) ||
        !InputStream_skip(engine, s->current, elemSize, count))
        return false;
    // Skipped bytes count like read ones, so the final skip in RecordInputStream_finish covers
    // only what is left.
    s->consumed += static_cast<uint32_t>(n);
    return true;
}

uint64_t RecordInputStream_alignPadding(EngineCore* engine, InputStream* stream, uint64_t alignment) {
    // The lower stream answers, so the padding does not follow the count of bytes consumed in this
    // record.
    return InputStream_alignPadding(engine, in(stream)->current, alignment);
}

const uint8_t* RecordInputStream_peek(EngineCore* engine, InputStream* stream, uint64_t elemSize, uint64_t count) {
    return InputStream_peek(engine, in(stream)->current, elemSize, count);
}

// Destroys every stream between the record stream and its base inner stream:
// the swapping wrapper it made for itself.
void dropWrappers(EngineCore* engine, RecordInputStream* s) {
    // The next link is fetched before the wrapper is destroyed, as it cannot be asked afterwards.
    // Without a wrapper current equals inner and the loop does nothing; inner itself is left
    // alive.
    for (InputStream* wrapper = s->current; wrapper && wrapper != s->inner;) {
        InputStream* next = InputStream_inner(engine, wrapper);
        TypeRegistry_destroyObject(engine, wrapper);
        wrapper = next;
    }
    s->current = s->inner;
}

void RecordInputStream_destroy(EngineCore* engine, void* object) {
    RecordInputStream* s = static_cast<RecordInputStream*>(object);
    // This has to come first, because it skips through current, which dropWrappers may destroy.
    // The result is dropped, since a destroy function has no way to return it.
    RecordInputStream_finish(engine, s);
    dropWrappers(engine, s);
    Stream_destroy(engine, object);
}

// Record streams already open below this one.
uint32_t depthOf(EngineCore* engine, InputStream* stream) {
    // The stream itself is included in the count, other kinds of stream are passed over, and a
    // null stream gives 0.
    uint32_t depth = 0;
    for (InputStream* s = stream; s; s = InputStream_inner(engine, s))
        if (Stream_isA(s, kRecordInputStreamTypeId)) ++depth;
    return depth;
}

// The stream at the bottom of the chain, where the bytes come from.
InputStream* sourceOf(EngineCore* engine, InputStream* stream) {
    while (InputStream* inner = InputStream_inner(engine, stream)) stream = inner;
    return stream;
}

// A damaged length must not make the record's final skip run past the end of
// a storage: the storage's own skip would extend it with 0xFF bytes.
bool fitsInSource(EngineCore* engine, InputStream* stream, uint32_t length) {
    uint64_t remaining;
    // Sources other than storages pass unchecked, memory streams included.
    if (!StorageReaderView_remaining(engine, sourceOf(engine, stream), &remaining)) return true;
    // The header has been read by now, so remaining covers just the bytes behind it. A storage of
    // 20 bytes with the header at 0 leaves 12: length 12 fits and 13 does not.
    return length <= remaining;
}

bool RecordInputStream_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (!Stream_constructWithBlock(engine, object, size, sizeof(RecordInputStreamParams))) return false;
    const RecordInputStreamParams* p = static_cast<const RecordInputStreamParams*>(params);
    RecordInputStream* s = static_cast<RecordInputStream*>(object);
    InputStream* stream = p->stream;
    if (!stream) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    // The checks on the enclosing stream come before any byte is read, so a refusal here leaves
    // its position alone. A parent with mark 0xFEA0, or with 0xFE90 and version 0x0100, may not
    // contain another record.
    if (Stream_isA(stream, kRecordInputStreamTypeId) && RecordMark_isLeaf(in(stream)->mark, in(stream)->version))
        return Error_fail(engine, QU_ERR_IO_FAILURE);
    // With 255 records open one more is accepted; with 256 open the next is refused.
    if (depthOf(engine, stream) >= kMaxRecordDepth) return Error_fail(engine, QU_ERR_IO_FAILURE);

    uint16_t mark;
    if (!InputStream_read(engine, stream, &mark, 2, 1)) return false;
    // A valid mark has 0xFE only in its high byte, so 0xFE in the low byte means the other byte
    // order. 0x90FE turns into 0xFE90; 0xFEFE is the same after the swap and is refused by the
    // validity check.
    bool swapped = (mark & 0xFF) == 0xFE;
    if (swapped) mark = static_cast<uint16_t>((mark << 8) | (mark >> 8));
    if (!RecordMark_isValid(mark)) return Error_fail(engine, QU_ERR_IO_FAILURE);

    s->inner = s->current = stream;
    // The mark has been read and turned by hand, so the wrapper serves only what follows it:
    // version, length and the record's data.
    if (swapped) {
        SwappedInputStreamParams wrap = {stream};
        s->current = static_cast<InputStream*>(Stream_create(engine, kSwappedInputStreamTypeId, &wrap, sizeof wrap));
        if (!s->current) return false;
    }
    uint16_t version;
    uint32_t length;
    // Both fields are read through current, so they arrive in host order. Error_fail answers
    // false, and its negation keeps the condition true after the error is recorded, so a length
    // that does not fit also takes this branch.
    if (!InputStream_read(engine, s->current, &version, 2, 1) || !InputStream_read(engine, s->current, &length, 4, 1) ||
        (!fitsInSource(engine, stream, length) && !Error_fail(engine, QU_ERR_IO_FAILURE))) {
        // A wrapper made above must not outlive a failed open. The caller's stream is not moved
        // back over the header bytes already read.
        dropWrappers(engine, s);
        return false;
    }
    s->mark = mark;
    s->version = version;
    s->length = length;
    // length does not include the 8 header bytes, so counting starts at 0 behind them. If the
    // stream below is a record too, it has counted those 8 bytes as its own data.
    s->consumed = 0;
    // The out values are set only on success; a failed open leaves the caller's variables
    // untouched.
    if (p->markOut) *p->markOut = mark;
    if (p->versionOut) *p->versionOut = version;
    if (p->lengthOut) *p->lengthOut = length;
    return true;
}

const InputStreamMethods RecordInputStream_methods = {
    {RecordInputStream_destroy, &RecordInputStream_typeRecord},
    RecordInputStream_inner,
    RecordInputStream_readByte,
    RecordInputStream_read,
    RecordInputStream_alignPadding,
    RecordInputStream_skip,
    RecordInputStream_peek,
};
const ConstructorTable RecordInputStream_constructors = {nullptr, nullptr, RecordInputStream_construct};

// ---- Output --------------------------------------------------------------

RecordOutputStream* out(OutputStream* stream) { return reinterpret_cast<RecordOutputStream*>(stream); }

OutputStream* RecordOutputStream_inner(EngineCore*, OutputStream* stream) { return out(stream)->inner; }

// A write past the declared length is refused.
bool admit(EngineCore* engine, RecordOutputStream* s, uint64_t n) {
    // Running out of declared room is an I/O failure here, while the input side reports the end of
    // data.
    return n <= uint64_t(s->length - s->written) || Error_fail(engine, QU_ERR_IO_FAILURE);
}

bool RecordOutputStream_writeByte(EngineCore* engine, OutputStream* stream, uint8_t byte) {
    RecordOutputStream* s = out(stream);
    if (!admit(engine, s, 1) || !OutputStream_writeByte(engine, s->inner, byte)) return false;
    s->written += 1;
    return true;
}

bool RecordOutputStream_write(EngineCore* engine, OutputStream* stream, const void* bytes, uint64_t elemSize,
                              uint64_t count) {
    RecordOutputStream* s = out(stream);
    uint64_t n;
    // A write that does not fit puts no bytes into the inner stream. With length 16 and written
    // 12, 4 more bytes are accepted and 5 are refused.
    if (!Stream_byteCount(engine, elemSize, count, &n) || !admit(engine, s, n) ||
        !OutputStream_write(engine, s->inner, bytes, elemSize, count))
        return false;
    s->written += static_cast<uint32_t>(n);
    return true;
}

bool RecordOutputStream_fill(EngineCore* engine, OutputStream* stream, uint64_t elemSize, uint64_t count) {
    RecordOutputStream* s = out(stream);
    uint64_t n;
    if (!Stream_byteCount(engine, elemSize, count, &n) || !admit(engine, s, n) ||
        !OutputStream_fill(engine, s->inner, elemSize, count))
        return false;
    // Filled bytes count as written, so finishing the record does not pad them again.
    s->written += static_cast<uint32_t>(n);
    return true;
}

uint64_t RecordOutputStream_alignPadding(EngineCore* engine, OutputStream* stream, uint64_t alignment) {
    return OutputStream_alignPadding(engine, out(stream)->inner, alignment);
}

bool RecordOutputStream_flush(EngineCore* engine, OutputStream* stream) {
    return OutputStream_flush(engine, out(stream)->inner);
}

uint64_t RecordOutputStream_position(EngineCore* engine, OutputStream* stream) {
    // This is the inner stream's position, not the number of bytes written into this record.
    return OutputStream_position(engine, out(stream)->inner);
}

void RecordOutputStream_destroy(EngineCore* engine, void* object) {
    // The unwritten rest goes to inner, which therefore has to be alive still. To learn of a
    // refused fill, call RecordOutputStream_finish before destroying the stream.
    RecordOutputStream_finish(engine, static_cast<RecordOutputStream*>(object));
    Stream_destroy(engine, object);
}

bool RecordOutputStream_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (!Stream_constructWithBlock(engine, object, size, sizeof(RecordOutputStreamParams))) return false;
    const RecordOutputStreamParams* p = static_cast<const RecordOutputStreamParams*>(params);
    RecordOutputStream* s = static_cast<RecordOutputStream*>(object);
    if (!p->stream) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (!RecordMark_isValid(p->mark)) return Error_fail(engine, QU_ERR_IO_FAILURE);
    s->inner = p->stream;
    s->mark = p->mark;
    s->version = p->version;
    s->length = p->length;
    s->written = 0;
    // The header goes out as it lies in memory, and a reader of the other byte order notices by
    // the mark. The length must be right from the start, as it is not rewritten later. Inside
    // another record the header uses up room too: a nested record of 20 bytes needs 28 in its
    // parent.
    if (!OutputStream_write(engine, s->inner, &p->mark, 2, 1) ||
        !OutputStream_write(engine, s->inner, &p->version, 2, 1) ||
        !OutputStream_write(engine, s->inner, &p->length, 4, 1))
        return false;
    return true;
}

const OutputStreamMethods RecordOutputStream_methods = {
    {RecordOutputStream_destroy, &RecordOutputStream_typeRecord},
    RecordOutputStream_inner,
    RecordOutputStream_writeByte,
    RecordOutputStream_write,
    RecordOutputStream_alignPadding,
    RecordOutputStream_fill,
    RecordOutputStream_flush,
    RecordOutputStream_position,
};
const ConstructorTable RecordOutputStream_constructors = {nullptr, nullptr, RecordOutputStream_construct};

}  // namespace

bool RecordInputStream_finish(EngineCore* engine, RecordInputStream* stream) {
    uint32_t rest = stream->length - stream->consumed;
    // Set before the skip, so that a second call, such as the one on destruction, finds nothing
    // left even if this skip fails. With length 100 and consumed 60, 40 bytes are skipped.
    stream->consumed = stream->length;
    return rest == 0 || InputStream_skip(engine, stream->current, 1, rest);
}

bool RecordOutputStream_finish(EngineCore* engine, RecordOutputStream* stream) {
    uint32_t rest = stream->length - stream->written;
    // Marked first, so a refused fill is not tried again on destruction. A record of length 12
    // with 5 bytes written gets 7 bytes of 0xFF.
    stream->written = stream->length;
    return rest == 0 || OutputStream_fill(engine, stream->inner, 1, rest);
}

// In a nested record, current leads to the parent record and the parent's current to the wrapper;
// InputStream_inner on the parent would step past that wrapper and miss it. A null stream answers
// false.
bool InputStream_isSwapped(EngineCore* engine, InputStream* stream) {
    while (stream) {
        if (Stream_isA(stream, kSwappedInputStreamTypeId)) return true;
        // A record stream reads through the wrapper it may have made itself.
        stream = Stream_isA(stream, kRecordInputStreamTypeId) ? in(stream)->current : InputStream_inner(engine, stream);
    }
    return false;
}

const ClassTable RecordInputStream_classTable = ClassKit_table(
    ClassKit_instanceSize<RecordInputStream>, &RecordInputStream_methods.header, &RecordInputStream_constructors);
const ClassTable RecordOutputStream_classTable = ClassKit_table(
    ClassKit_instanceSize<RecordOutputStream>, &RecordOutputStream_methods.header, &RecordOutputStream_constructors);

const TypeRecord RecordInputStream_typeRecord =
    ClassKit_class(kRecordInputStreamTypeId, kInputStreamTypeId, &RecordInputStream_classTable);
const TypeRecord RecordOutputStream_typeRecord =
    ClassKit_class(kRecordOutputStreamTypeId, kOutputStreamTypeId, &RecordOutputStream_classTable);

namespace {

// What the innermost source still holds, when it knows.
bool sourceRemaining(EngineCore* engine, InputStream* source, uint64_t* remaining) {
    // On false, *remaining is not a usable value, so callers look at the result first.
    if (!source) return false;
    if (StorageReaderView_remaining(engine, source, remaining)) return true;
    if (!Stream_isA(source, kMemoryInputStreamTypeId)) return false;
    const auto* memory = reinterpret_cast<const MemoryInputStream*>(source);
    // All ones marks an unknown length; subtracting the position from it would give a huge number
    // that looks like a real bound.
    if (memory->size == UINT64_MAX) return false;
    *remaining = memory->size > memory->position ? memory->size - memory->position : 0;
    return true;
}

// Accepts a null stream and gives null back, which sourceRemaining then answers with false.
InputStream* innermost(EngineCore* engine, InputStream* stream) {
    InputStream* source = stream;
    for (InputStream* s = stream; s; s = InputStream_inner(engine, s)) source = s;
    return source;
}

}  // namespace

// Starts with no bound and keeps the smallest one found. With room for 60 bytes in the outer
// record, 32 in the inner one and 20 left in the source, the answer is 20.
uint64_t InputStream_bytesLeft(EngineCore* engine, InputStream* stream) {
    uint64_t left = UINT64_MAX;
    for (InputStream* s = stream; s; s = InputStream_inner(engine, s)) {
        if (!Stream_isA(s, kRecordInputStreamTypeId)) continue;
        const auto* record = reinterpret_cast<const RecordInputStream*>(s);
        const uint64_t room = record->length > record->consumed ? record->length - record->consumed : 0;
        if (room < left) left = room;
    }
    uint64_t remaining;
    if (sourceRemaining(engine, innermost(engine, stream), &remaining) && remaining < left) left = remaining;
    return left;
}

bool InputStream_sourceKnowsItsLength(EngineCore* engine, InputStream* stream) {
    uint64_t remaining;
    // Only the yes or no is used. For a storage the question is not free: it seeks to the end and
    // back.
    return sourceRemaining(engine, innermost(engine, stream), &remaining);
}

void* InputStream_readNew(EngineCore* engine, InputStream* stream, uint64_t elemSize, uint64_t count) {
    constexpr uint64_t kFirstBytes = 64 * 1024;
    // The division tests for overflow without forming the product, so done * elemSize below cannot
    // wrap.
    if (elemSize == 0 || count == 0 || count > UINT64_MAX / elemSize) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, nullptr);
    // The first block holds at most 64 KiB, or one element if a single one is larger. For 40000
    // elements of 4 bytes the capacity goes 16384, 32768, 40000.
    uint64_t capacity = std::min<uint64_t>(count, std::max<uint64_t>(1, kFirstBytes / elemSize));
    void* block = CoreServices_allocate(engine, elemSize, capacity);
    if (!block) return nullptr;
    for (uint64_t done = 0; done < count;) {
        // The block grows only after it has been filled with data that really arrived. The first
        // pass never comes here, as done is 0 and capacity at least 1.
        if (done == capacity) {
            capacity = std::min<uint64_t>(count, capacity * 2);
            void* grown = CoreServices_reallocate(engine, block, elemSize, capacity);
            if (!grown) {
                // The old block is still held when growing fails, so it is released here.
                CoreServices_free(engine, block);
                return nullptr;
            }
            block = grown;
        }
        // Asks for exactly the free part of the block, so afterwards the loop either ends or has
        // to grow.
        if (!InputStream_read(engine, stream, static_cast<uint8_t*>(block) + done * elemSize, elemSize, capacity - done)) {
            CoreServices_free(engine, block);
            return nullptr;
        }
        done = capacity;
    }
    return block;
}

}  // namespace qu

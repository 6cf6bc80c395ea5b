/*
 * Reverses the bytes of each multi-byte element between a caller and an inner stream. Construction
 * stores the inner pointer from the parameter block, and the forwarding methods fetch it again
 * through `innerOf`, so the inner stream must outlive the wrapper. Reads let the inner stream fill
 * the caller's buffer and reverse each element there; writes build the reversed bytes in a stack
 * block, because the source is const. Nothing is kept between calls, so wrapper and inner stream
 * can't disagree about position.
 */
#include "core/stream/swapped_stream.h"

#include <algorithm>

#include "core/engine/core_services.h"
#include "core/type/class_kit.h"

namespace qu {
namespace {

// Serves both wrappers. The pointer is copied without taking a reference, which is why the method
// tables can use the plain `Stream_destroy`.
template <class Stream, class Params>
bool constructWrapper(EngineCore* engine, void* object, const void* params, uint64_t size) {
    // Runs first because it constructs the base and because its size check guards the cast of
    // `params` below.
    if (!Stream_constructWithBlock(engine, object, size, sizeof(Params))) return false;
    static_cast<Stream*>(object)->inner = static_cast<const Params*>(params)->inner;
    return true;
}

// ---- Input ---------------------------------------------------------------

InputStream* innerOf(InputStream* stream) { return reinterpret_cast<SwappedInputStream*>(stream)->inner; }

InputStream* SwappedInputStream_inner(EngineCore*, InputStream* stream) { return innerOf(stream); }

bool SwappedInputStream_readByte(EngineCore* engine, InputStream* stream, uint8_t* out) {
    return InputStream_readByte(engine, innerOf(stream), out);
}

// Element by element, each stored from its last byte to its first; a failing
// element stops the transfer and the earlier ones stay delivered.
bool SwappedInputStream_read(EngineCore* engine, InputStream* stream, void* buffer, uint64_t elemSize, uint64_t count) {
    InputStream* inner = innerOf(stream);
    // A null buffer leaves nothing to reverse, and elements of 0 or 1 byte have no order, so these
    // cases go to the inner stream in one call with the caller's own sizes.
    if (!buffer || elemSize <= 1) return InputStream_read(engine, inner, buffer, elemSize, count);
    uint64_t n;
    // `n` isn't used afterwards. The call refuses a product beyond 64 bits before the first byte
    // is read: 2^33 × 2^31 is 2^64 and fails here.
    if (!Stream_byteCount(engine, elemSize, count, &n)) return false;
    uint8_t* element = static_cast<uint8_t*>(buffer);
    for (uint64_t i = 0; i < count; ++i, element += elemSize) {
        if (!InputStream_read(engine, inner, element, 1, elemSize)) return false;
        // Done in place before the next element is read: 01 02 03 04 becomes 04 03 02 01.
        std::reverse(element, element + elemSize);
    }
    return true;
}

uint64_t SwappedInputStream_alignPadding(EngineCore* engine, InputStream* stream, uint64_t alignment) {
    return InputStream_alignPadding(engine, innerOf(stream), alignment);
}

bool SwappedInputStream_skip(EngineCore* engine, InputStream* stream, uint64_t elemSize, uint64_t count) {
    return InputStream_skip(engine, innerOf(stream), elemSize, count);
}

// Forwarded: the bytes are shown in stream order, not reversed.
const uint8_t* SwappedInputStream_peek(EngineCore* engine, InputStream* stream, uint64_t elemSize, uint64_t count) {
    return InputStream_peek(engine, innerOf(stream), elemSize, count);
}

const InputStreamMethods SwappedInputStream_methods = {
    {Stream_destroy, &SwappedInputStream_typeRecord},
    SwappedInputStream_inner,
    SwappedInputStream_readByte,
    SwappedInputStream_read,
    SwappedInputStream_alignPadding,
    SwappedInputStream_skip,
    SwappedInputStream_peek,
};
// The default constructor slot stays null, since a wrapper can't work without the inner stream its
// parameter block names.
const ConstructorTable SwappedInputStream_constructors = {
    nullptr, nullptr, constructWrapper<SwappedInputStream, SwappedInputStreamParams>};

// ---- Output --------------------------------------------------------------

OutputStream* innerOf(OutputStream* stream) { return reinterpret_cast<SwappedOutputStream*>(stream)->inner; }

OutputStream* SwappedOutputStream_inner(EngineCore*, OutputStream* stream) { return innerOf(stream); }

bool SwappedOutputStream_writeByte(EngineCore* engine, OutputStream* stream, uint8_t byte) {
    return OutputStream_writeByte(engine, innerOf(stream), byte);
}

// Each element's bytes go out from its last to its first, reversed through a
// small block so that the inner stream sees block writes.
bool SwappedOutputStream_write(EngineCore* engine, OutputStream* stream, const void* bytes, uint64_t elemSize,
                               uint64_t count) {
    OutputStream* inner = innerOf(stream);
    // Nothing to reverse, so the data goes through whole; what happens with a null pointer is then
    // up to the inner stream.
    if (elemSize <= 1) return OutputStream_write(engine, inner, bytes, elemSize, count);
    uint64_t n;
    if (!Stream_byteCount(engine, elemSize, count, &n)) return false;
    // `elemSize` is at least 2 here, so `n` is 0 only for a count of 0. A null pointer is accepted
    // then, as the loop doesn't run.
    if (n > 0 && !bytes) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    uint8_t block[256];
    const uint8_t* element = static_cast<const uint8_t*>(bytes);
    for (uint64_t i = 0; i < count; ++i, element += elemSize) {
        // Reversed element: bytes elemSize-1 down to 0, a block at a time.
        for (uint64_t done = 0; done < elemSize;) {
            // An element of 600 bytes goes out in pieces of 256, 256 and 88.
            uint64_t piece = std::min<uint64_t>(sizeof block, elemSize - done);
            // For a 4-byte element `k` picks bytes 3, 2, 1, 0. In the second piece of a 600-byte
            // element `done` is 256, so the first byte picked is 343.
            for (uint64_t k = 0; k < piece; ++k) block[k] = element[elemSize - 1 - done - k];
            // A failure here leaves the earlier elements written, and for elements over 256 bytes
            // perhaps the first pieces of this one.
            if (!OutputStream_write(engine, inner, block, 1, piece)) return false;
            done += piece;
        }
    }
    return true;
}

uint64_t SwappedOutputStream_alignPadding(EngineCore* engine, OutputStream* stream, uint64_t alignment) {
    return OutputStream_alignPadding(engine, innerOf(stream), alignment);
}

bool SwappedOutputStream_fill(EngineCore* engine, OutputStream* stream, uint64_t elemSize, uint64_t count) {
    return OutputStream_fill(engine, innerOf(stream), elemSize, count);
}

bool SwappedOutputStream_flush(EngineCore* engine, OutputStream* stream) {
    return OutputStream_flush(engine, innerOf(stream));
}

// The inner position counts as the wrapper's own, because each write has reached the inner stream
// before it returns.
uint64_t SwappedOutputStream_position(EngineCore* engine, OutputStream* stream) {
    return OutputStream_position(engine, innerOf(stream));
}

const OutputStreamMethods SwappedOutputStream_methods = {
    {Stream_destroy, &SwappedOutputStream_typeRecord},
    SwappedOutputStream_inner,
    SwappedOutputStream_writeByte,
    SwappedOutputStream_write,
    SwappedOutputStream_alignPadding,
    SwappedOutputStream_fill,
    SwappedOutputStream_flush,
    SwappedOutputStream_position,
};
const ConstructorTable SwappedOutputStream_constructors = {
    nullptr, nullptr, constructWrapper<SwappedOutputStream, SwappedOutputStreamParams>};

}  // namespace

const ClassTable SwappedInputStream_classTable = ClassKit_table(
    ClassKit_instanceSize<SwappedInputStream>, &SwappedInputStream_methods.header, &SwappedInputStream_constructors);
const ClassTable SwappedOutputStream_classTable = ClassKit_table(
    ClassKit_instanceSize<SwappedOutputStream>, &SwappedOutputStream_methods.header, &SwappedOutputStream_constructors);

const TypeRecord SwappedInputStream_typeRecord =
    ClassKit_class(kSwappedInputStreamTypeId, kInputStreamTypeId, &SwappedInputStream_classTable);
const TypeRecord SwappedOutputStream_typeRecord =
    ClassKit_class(kSwappedOutputStreamTypeId, kOutputStreamTypeId, &SwappedOutputStream_classTable);

}  // namespace qu

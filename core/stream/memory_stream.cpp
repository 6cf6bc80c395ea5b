#include "core/stream/memory_stream.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/object/in_place.h"
#include "core/type/class_kit.h"

namespace qu {
namespace {

// ---- Input ---------------------------------------------------------------

MemoryInputStream* in(InputStream* stream) { return reinterpret_cast<MemoryInputStream*>(stream); }

// The next n bytes of the data, or NULL with the error recorded; nothing is
// consumed. Written as n <= size - position: a size of all ones must not let
// the sum wrap around.
const uint8_t* reach(EngineCore* engine, MemoryInputStream* s, uint64_t n) {
    if (n > s->size - s->position) {
        Error_fail(engine, QU_ERR_END_OF_DATA);
        return nullptr;
    }
    return s->data + s->position;
}

// Unknown-length data is tested for readability before it is taken.
const uint8_t* take(EngineCore* engine, MemoryInputStream* s, uint64_t n) {
    const uint8_t* at = reach(engine, s, n);
    if (at && s->size == kMemoryStreamUnknownSize && !CoreServices_isReadable(engine, at, n)) {
        Error_fail(engine, QU_ERR_INVALID_POINTER);
        return nullptr;
    }
    return at;
}

bool MemoryInputStream_readByte(EngineCore* engine, InputStream* stream, uint8_t* out) {
    MemoryInputStream* s = in(stream);
    const uint8_t* at = take(engine, s, 1);
    if (!at) return false;
    *out = *at;
    s->position += 1;
    return true;
}

bool MemoryInputStream_read(EngineCore* engine, InputStream* stream, void* buffer, uint64_t elemSize, uint64_t count) {
    MemoryInputStream* s = in(stream);
    uint64_t n;
    if (!Stream_byteCount(engine, elemSize, count, &n)) return false;
    if (n == 0) return true;
    const uint8_t* at = take(engine, s, n);
    if (!at) return false;
    if (buffer && buffer != at) std::memcpy(buffer, at, n);
    s->position += n;
    return true;
}

bool MemoryInputStream_skip(EngineCore* engine, InputStream* stream, uint64_t elemSize, uint64_t count) {
    MemoryInputStream* s = in(stream);
    uint64_t n;
    if (!Stream_byteCount(engine, elemSize, count, &n) || (n > 0 && !reach(engine, s, n))) return false;
    s->position += n;
    return true;
}

const uint8_t* MemoryInputStream_peek(EngineCore* engine, InputStream* stream, uint64_t elemSize, uint64_t count) {
    uint64_t n;
    if (!Stream_byteCount(engine, elemSize, count, &n)) return nullptr;
    return reach(engine, in(stream), n);
}

uint64_t MemoryInputStream_alignPadding(EngineCore*, InputStream* stream, uint64_t alignment) {
    return Stream_alignPadding(in(stream)->position, alignment);
}

bool initInput(EngineCore* engine, MemoryInputStream* s, const uint8_t* data, uint64_t size) {
    if (data ? (size != kMemoryStreamUnknownSize && !CoreServices_isReadable(engine, data, size)) : size != 0)
        return Error_fail(engine, QU_ERR_INVALID_POINTER);
    s->data = data;
    s->size = size;
    s->position = 0;
    return true;
}

bool MemoryInputStream_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (!Stream_constructWithBlock(engine, object, size, sizeof(MemoryStreamParams))) return false;
    const MemoryStreamParams* p = static_cast<const MemoryStreamParams*>(params);
    return initInput(engine, static_cast<MemoryInputStream*>(object), p->data, p->size);
}

const InputStreamMethods MemoryInputStream_methods = {
    {Stream_destroy, &MemoryInputStream_typeRecord},
    InputStream_noInner,
    MemoryInputStream_readByte,
    MemoryInputStream_read,
    MemoryInputStream_alignPadding,
    MemoryInputStream_skip,
    MemoryInputStream_peek,
};
const ConstructorTable MemoryInputStream_constructors = {nullptr, nullptr, MemoryInputStream_construct};

// ---- Output --------------------------------------------------------------

MemoryOutputStream* out(OutputStream* stream) { return reinterpret_cast<MemoryOutputStream*>(stream); }

// Stores n bytes (from bytes, or 0xFF when NULL), all or nothing.
bool put(EngineCore* engine, MemoryOutputStream* s, const void* bytes, uint64_t n) {
    if (n > s->capacity - s->position) return Error_fail(engine, QU_ERR_END_OF_DATA);
    if (s->data && n > 0) {
        if (bytes)
            std::memmove(s->data + s->position, bytes, n);
        else
            std::memset(s->data + s->position, 0xFF, n);
    }
    s->position += n;
    return true;
}

bool MemoryOutputStream_writeByte(EngineCore* engine, OutputStream* stream, uint8_t byte) {
    return put(engine, out(stream), &byte, 1);
}

bool MemoryOutputStream_write(EngineCore* engine, OutputStream* stream, const void* bytes, uint64_t elemSize,
                              uint64_t count) {
    uint64_t n;
    if (!Stream_byteCount(engine, elemSize, count, &n)) return false;
    if (n > 0 && !bytes) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    return put(engine, out(stream), bytes, n);
}

bool MemoryOutputStream_fill(EngineCore* engine, OutputStream* stream, uint64_t elemSize, uint64_t count) {
    uint64_t n;
    return Stream_byteCount(engine, elemSize, count, &n) && put(engine, out(stream), nullptr, n);
}

uint64_t MemoryOutputStream_alignPadding(EngineCore*, OutputStream* stream, uint64_t alignment) {
    return Stream_alignPadding(out(stream)->position, alignment);
}

uint64_t MemoryOutputStream_position(EngineCore*, OutputStream* stream) { return out(stream)->position; }

bool initOutput(EngineCore* engine, MemoryOutputStream* s, uint8_t* data, uint64_t capacity) {
    if (!data) capacity = 0;
    if (data && capacity != 0 && !CoreServices_isWritable(engine, data, capacity))
        return Error_fail(engine, QU_ERR_INVALID_POINTER);
    s->data = data;
    s->capacity = capacity;
    s->position = 0;
    return true;
}

bool MemoryOutputStream_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (!Stream_constructWithBlock(engine, object, size, sizeof(MemoryStreamParams))) return false;
    const MemoryStreamParams* p = static_cast<const MemoryStreamParams*>(params);
    return initOutput(engine, static_cast<MemoryOutputStream*>(object), const_cast<uint8_t*>(p->data), p->size);
}

const OutputStreamMethods MemoryOutputStream_methods = {
    {Stream_destroy, &MemoryOutputStream_typeRecord},
    OutputStream_noInner,
    MemoryOutputStream_writeByte,
    MemoryOutputStream_write,
    MemoryOutputStream_alignPadding,
    MemoryOutputStream_fill,
    OutputStream_flushNothing,
    MemoryOutputStream_position,
};
const ConstructorTable MemoryOutputStream_constructors = {nullptr, nullptr, MemoryOutputStream_construct};

}  // namespace

bool MemoryInputStream_init(EngineCore* engine, MemoryInputStream* stream, const void* data, uint64_t size) {
    MemoryStreamParams params = {static_cast<const uint8_t*>(data), size};
    return InPlace_constructWith(engine, stream, sizeof *stream, &MemoryInputStream_classTable, &params, sizeof params);
}

bool MemoryOutputStream_init(EngineCore* engine, MemoryOutputStream* stream, void* data, uint64_t capacity) {
    MemoryStreamParams params = {static_cast<const uint8_t*>(data), capacity};
    return InPlace_constructWith(engine, stream, sizeof *stream, &MemoryOutputStream_classTable, &params,
                                 sizeof params);
}

const ClassTable MemoryInputStream_classTable = ClassKit_table(
    ClassKit_instanceSize<MemoryInputStream>, &MemoryInputStream_methods.header, &MemoryInputStream_constructors);
const ClassTable MemoryOutputStream_classTable = ClassKit_table(
    ClassKit_instanceSize<MemoryOutputStream>, &MemoryOutputStream_methods.header, &MemoryOutputStream_constructors);

const TypeRecord MemoryInputStream_typeRecord =
    ClassKit_class(kMemoryInputStreamTypeId, kInputStreamTypeId, &MemoryInputStream_classTable);
const TypeRecord MemoryOutputStream_typeRecord =
    ClassKit_class(kMemoryOutputStreamTypeId, kOutputStreamTypeId, &MemoryOutputStream_classTable);

}  // namespace qu

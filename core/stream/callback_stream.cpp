#include "core/stream/callback_stream.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/type/class_kit.h"

namespace qu {
namespace {

// Failures of the callback streams keep a code that the callback recorded
// (Error_failUnlessHeld).

// ---- Input ---------------------------------------------------------------

CallbackInputStream* in(InputStream* stream) { return reinterpret_cast<CallbackInputStream*>(stream); }

// Moves n bytes to the buffer, or nowhere when it is NULL; bytes delivered
// before a failure stay delivered.
bool transfer(EngineCore* engine, CallbackInputStream* s, uint8_t* out, uint64_t n) {
    while (n > 0) {
        // A whole buffer's worth the caller takes goes straight to the
        // caller's memory, asked for in the same block size.
        if (s->bufferPos == s->bufferFill && out && n >= kCallbackStreamBufferSize) {
            uint64_t got = s->read(out, kCallbackStreamBufferSize, s->context);
            if (got == 0) return Error_failUnlessHeld(engine, QU_ERR_END_OF_DATA);
            if (got > kCallbackStreamBufferSize) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
            out += got;
            s->position += got;
            n -= got;
            continue;
        }
        if (s->bufferPos == s->bufferFill) {
            uint64_t got = s->read(s->buffer, kCallbackStreamBufferSize, s->context);
            if (got == 0) return Error_failUnlessHeld(engine, QU_ERR_END_OF_DATA);
            if (got > kCallbackStreamBufferSize) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
            s->bufferFill = static_cast<uint32_t>(got);
            s->bufferPos = 0;
        }
        uint64_t take = s->bufferFill - s->bufferPos;
        if (take > n) take = n;
        if (out) {
            std::memcpy(out, s->buffer + s->bufferPos, take);
            out += take;
        }
        s->bufferPos += static_cast<uint32_t>(take);
        s->position += take;
        n -= take;
    }
    return true;
}

bool CallbackInputStream_readByte(EngineCore* engine, InputStream* stream, uint8_t* out) {
    return transfer(engine, in(stream), out, 1);
}

bool CallbackInputStream_read(EngineCore* engine, InputStream* stream, void* buffer, uint64_t elemSize,
                              uint64_t count) {
    uint64_t n;
    return Stream_byteCount(engine, elemSize, count, &n) &&
           transfer(engine, in(stream), static_cast<uint8_t*>(buffer), n);
}

bool CallbackInputStream_skip(EngineCore* engine, InputStream* stream, uint64_t elemSize, uint64_t count) {
    return CallbackInputStream_read(engine, stream, nullptr, elemSize, count);
}

uint64_t CallbackInputStream_alignPadding(EngineCore*, InputStream* stream, uint64_t alignment) {
    return Stream_alignPadding(in(stream)->position, alignment);
}

// The bytes lie in no memory of the caller's: loaders copy instead.
const uint8_t* CallbackInputStream_peek(EngineCore*, InputStream*, uint64_t, uint64_t) { return nullptr; }

bool CallbackInputStream_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (!Stream_constructWithBlock(engine, object, size, sizeof(StreamCallbackParams))) return false;
    const auto* p = static_cast<const StreamCallbackParams*>(params);
    CallbackInputStream* s = static_cast<CallbackInputStream*>(object);
    s->read = reinterpret_cast<StreamReadCallback>(p->callback);
    s->context = p->context;
    s->bufferPos = s->bufferFill = 0;
    s->position = 0;
    return true;
}

const InputStreamMethods CallbackInputStream_methods = {
    {Stream_destroy, &CallbackInputStream_typeRecord},
    InputStream_noInner,
    CallbackInputStream_readByte,
    CallbackInputStream_read,
    CallbackInputStream_alignPadding,
    CallbackInputStream_skip,
    CallbackInputStream_peek,
};
const ConstructorTable CallbackInputStream_constructors = {nullptr, nullptr, CallbackInputStream_construct};

// ---- Output --------------------------------------------------------------

CallbackOutputStream* out(OutputStream* stream) { return reinterpret_cast<CallbackOutputStream*>(stream); }

bool CallbackOutputStream_flush(EngineCore* engine, OutputStream* stream) {
    CallbackOutputStream* s = out(stream);
    if (s->bufferFill == 0) return true;
    uint64_t n = s->bufferFill;
    s->bufferFill = 0;
    if (s->write(s->buffer, n, s->context) != n) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    return true;
}

// Stores n bytes (from bytes, or 0xFF when NULL), flushing each full buffer
// through the method table.
bool store(EngineCore* engine, OutputStream* stream, const uint8_t* bytes, uint64_t n) {
    CallbackOutputStream* s = out(stream);
    while (n > 0) {
        if (s->bufferFill == kCallbackStreamBufferSize && !stream->methods->flush(engine, stream)) return false;
        // Whole buffers' worth behind an empty buffer go out directly, in
        // one call, with no copy.
        if (s->bufferFill == 0 && bytes && n >= kCallbackStreamBufferSize) {
            uint64_t whole = n - n % kCallbackStreamBufferSize;
            if (s->write(bytes, whole, s->context) != whole) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
            bytes += whole;
            s->position += whole;
            n -= whole;
            continue;
        }
        uint64_t room = kCallbackStreamBufferSize - s->bufferFill;
        if (room > n) room = n;
        if (bytes) {
            std::memcpy(s->buffer + s->bufferFill, bytes, room);
            bytes += room;
        } else {
            std::memset(s->buffer + s->bufferFill, 0xFF, room);
        }
        s->bufferFill += static_cast<uint32_t>(room);
        s->position += room;
        n -= room;
    }
    return true;
}

bool CallbackOutputStream_writeByte(EngineCore* engine, OutputStream* stream, uint8_t byte) {
    return store(engine, stream, &byte, 1);
}

bool CallbackOutputStream_write(EngineCore* engine, OutputStream* stream, const void* bytes, uint64_t elemSize,
                                uint64_t count) {
    uint64_t n;
    if (!Stream_byteCount(engine, elemSize, count, &n)) return false;
    if (n > 0 && !bytes) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    return store(engine, stream, static_cast<const uint8_t*>(bytes), n);
}

bool CallbackOutputStream_fill(EngineCore* engine, OutputStream* stream, uint64_t elemSize, uint64_t count) {
    uint64_t n;
    return Stream_byteCount(engine, elemSize, count, &n) && store(engine, stream, nullptr, n);
}

uint64_t CallbackOutputStream_alignPadding(EngineCore*, OutputStream* stream, uint64_t alignment) {
    return Stream_alignPadding(out(stream)->position, alignment);
}

uint64_t CallbackOutputStream_position(EngineCore*, OutputStream* stream) { return out(stream)->position; }

// The flush result cannot be answered from here: store paths flush and check
// before they destroy the stream.
void CallbackOutputStream_destroy(EngineCore* engine, void* object) {
    OutputStream* stream = static_cast<OutputStream*>(object);
    stream->methods->flush(engine, stream);
    Stream_destroy(engine, object);
}

bool CallbackOutputStream_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (!Stream_constructWithBlock(engine, object, size, sizeof(StreamCallbackParams))) return false;
    const auto* p = static_cast<const StreamCallbackParams*>(params);
    CallbackOutputStream* s = static_cast<CallbackOutputStream*>(object);
    s->write = reinterpret_cast<StreamWriteCallback>(p->callback);
    s->context = p->context;
    s->bufferFill = 0;
    s->position = 0;
    return true;
}

const OutputStreamMethods CallbackOutputStream_methods = {
    {CallbackOutputStream_destroy, &CallbackOutputStream_typeRecord},
    OutputStream_noInner,
    CallbackOutputStream_writeByte,
    CallbackOutputStream_write,
    CallbackOutputStream_alignPadding,
    CallbackOutputStream_fill,
    CallbackOutputStream_flush,
    CallbackOutputStream_position,
};
const ConstructorTable CallbackOutputStream_constructors = {nullptr, nullptr, CallbackOutputStream_construct};

}  // namespace

const ClassTable CallbackInputStream_classTable = ClassKit_table(
    ClassKit_instanceSize<CallbackInputStream>, &CallbackInputStream_methods.header, &CallbackInputStream_constructors);
const ClassTable CallbackOutputStream_classTable =
    ClassKit_table(ClassKit_instanceSize<CallbackOutputStream>, &CallbackOutputStream_methods.header,
                   &CallbackOutputStream_constructors);

const TypeRecord CallbackInputStream_typeRecord =
    ClassKit_class(kCallbackInputStreamTypeId, kInputStreamTypeId, &CallbackInputStream_classTable);
const TypeRecord CallbackOutputStream_typeRecord =
    ClassKit_class(kCallbackOutputStreamTypeId, kOutputStreamTypeId, &CallbackOutputStream_classTable);

}  // namespace qu

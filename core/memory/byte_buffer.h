// A growable byte array embedded in its owner. A zeroed record is an empty
// buffer; the owner frees `bytes` through the engine allocator.
//
// The buffer never writes a terminator itself: its operations keep
// terminatorSize bytes free behind `length` so that the caller (a charset
// codec, for example) can place one there.
#pragma once

#include <quillora/quillora_streams.h>

#include <cstdint>

#include "core/engine/core_services.h"

#include "core/engine/core_services.h"

namespace qu {

// The record is public: codecs and components fill and read it.
using ::ByteBuffer;

// capacity >= length + terminatorSize afterwards; grows by the growth rule
// and never shrinks. On failure the buffer is unchanged and
// QU_ERR_OUT_OF_MEMORY is recorded.
bool ByteBuffer_reserve(EngineCore* engine, uint32_t terminatorSize, ByteBuffer* buffer, uint32_t length);

// Appends n bytes (n zero bytes when bytes is NULL), keeping terminatorSize
// bytes of room behind them. The source may lie inside the buffer itself,
// also when the buffer has to move to grow. On failure the buffer is
// unchanged.
bool ByteBuffer_append(EngineCore* engine, uint32_t terminatorSize, ByteBuffer* buffer, const uint8_t* bytes,
                       uint32_t n);

// A working buffer of a function that frees its bytes on every way out.
struct ScopedByteBuffer {
    EngineCore* engine;
    ByteBuffer buffer{};
    explicit ScopedByteBuffer(EngineCore* e) : engine(e) {}
    ~ScopedByteBuffer() { CoreServices_free(engine, buffer.bytes); }
    ScopedByteBuffer(const ScopedByteBuffer&) = delete;
    ScopedByteBuffer& operator=(const ScopedByteBuffer&) = delete;
};

}  // namespace qu

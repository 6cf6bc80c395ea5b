// Streams over caller memory (MemoryInputStream 20, MemoryOutputStream 21).
// The input side shows its bytes in place (peek), so loaders can use them
// without a copy.
#pragma once

#include "core/stream/input_stream.h"
#include "core/stream/output_stream.h"

namespace qu {

constexpr uint32_t kMemoryInputStreamTypeId = QU_TYPE_MEMORY_INPUT_STREAM;
constexpr uint32_t kMemoryOutputStreamTypeId = QU_TYPE_MEMORY_OUTPUT_STREAM;
constexpr uint64_t kMemoryStreamUnknownSize = ~uint64_t(0);

// Parameter block of both: MemoryStreamParams {data, size} (public header).

struct MemoryInputStream {
    InputStream base;
    const uint8_t* data;
    uint64_t size;  // all ones: the length is unknown; the reader above finds the end
    uint64_t position;
};
static_assert(sizeof(MemoryInputStream) == 32, "memory input stream layout");
static_assert(offsetof(MemoryInputStream, position) == 24, "memory input stream layout");

struct MemoryOutputStream {
    OutputStream base;
    uint8_t* data;      // NULL: bytes are only counted
    uint64_t capacity;  // all ones with NULL data: count-only mode
    uint64_t position;
};
static_assert(sizeof(MemoryOutputStream) == 32, "memory output stream layout");
static_assert(offsetof(MemoryOutputStream, position) == 24, "memory output stream layout");

// Construction in memory of the caller's; false with the error recorded.
bool MemoryInputStream_init(EngineCore* engine, MemoryInputStream* stream, const void* data, uint64_t size);
bool MemoryOutputStream_init(EngineCore* engine, MemoryOutputStream* stream, void* data, uint64_t capacity);

extern const ClassTable MemoryInputStream_classTable;
extern const ClassTable MemoryOutputStream_classTable;
extern const TypeRecord MemoryInputStream_typeRecord;
extern const TypeRecord MemoryOutputStream_typeRecord;

}  // namespace qu

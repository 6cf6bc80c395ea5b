// The abstract output stream (OutputStream, type 14): elements of a given
// size are written, filled with 0xFF or flushed through the slots of its
// method table.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "core/stream/stream_base.h"

namespace qu {

constexpr uint32_t kOutputStreamTypeId = 14;

struct OutputStream;

// Word 0 of every output stream.
struct OutputStreamMethods {
    MethodTable header;  // destroy, type record
    OutputStream* (*inner)(EngineCore* engine, OutputStream* stream);
    bool (*writeByte)(EngineCore* engine, OutputStream* stream, uint8_t byte);
    bool (*write)(EngineCore* engine, OutputStream* stream, const void* bytes, uint64_t elemSize, uint64_t count);
    uint64_t (*alignPadding)(EngineCore* engine, OutputStream* stream, uint64_t alignment);
    // Writes elemSize × count bytes of 0xFF.
    bool (*fill)(EngineCore* engine, OutputStream* stream, uint64_t elemSize, uint64_t count);
    bool (*flush)(EngineCore* engine, OutputStream* stream);
    // Bytes written so far (for wrappers: the inner stream's position).
    uint64_t (*position)(EngineCore* engine, OutputStream* stream);
};
static_assert(sizeof(OutputStreamMethods) == 9 * sizeof(void*), "destroy, record and seven slots");
static_assert(offsetof(OutputStreamMethods, inner) == 16, "slot 2 follows the header");

struct OutputStream {
    const OutputStreamMethods* methods;
};
static_assert(sizeof(OutputStream) == 8, "no fields after the method table");

inline OutputStream* OutputStream_inner(EngineCore* engine, OutputStream* stream) {
    return stream->methods->inner(engine, stream);
}
inline bool OutputStream_writeByte(EngineCore* engine, OutputStream* stream, uint8_t byte) {
    return stream->methods->writeByte(engine, stream, byte);
}
inline bool OutputStream_write(EngineCore* engine, OutputStream* stream, const void* bytes, uint64_t elemSize,
                               uint64_t count) {
    return stream->methods->write(engine, stream, bytes, elemSize, count);
}
inline uint64_t OutputStream_alignPadding(EngineCore* engine, OutputStream* stream, uint64_t alignment) {
    return stream->methods->alignPadding(engine, stream, alignment);
}
inline bool OutputStream_fill(EngineCore* engine, OutputStream* stream, uint64_t elemSize, uint64_t count) {
    return stream->methods->fill(engine, stream, elemSize, count);
}
inline bool OutputStream_flush(EngineCore* engine, OutputStream* stream) {
    return stream->methods->flush(engine, stream);
}
inline uint64_t OutputStream_position(EngineCore* engine, OutputStream* stream) {
    return stream->methods->position(engine, stream);
}
// Shared slots of streams over a target of their own.
OutputStream* OutputStream_noInner(EngineCore* engine, OutputStream* stream);
bool OutputStream_flushNothing(EngineCore* engine, OutputStream* stream);

extern const ClassTable OutputStream_classTable;
extern const TypeRecord OutputStream_typeRecord;

}  // namespace qu

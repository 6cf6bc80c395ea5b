// The abstract output stream (OutputStream, type 14): elements of a given
// size are written, filled with 0xFF or flushed through the slots of its
// method table.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "core/stream/stream_base.h"

namespace qu {

constexpr uint32_t kOutputStreamTypeId = QU_TYPE_OUTPUT_STREAM;

// The stream record and its method table are public: every stream class
// fills the slots and every caller reads through them.
using ::OutputStream;
using ::OutputStreamMethods;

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

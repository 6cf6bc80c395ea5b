// The abstract input stream (InputStream, type 13): elements of a given size
// are read, skipped or shown in place through the slots of its method table.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "core/stream/stream_base.h"

namespace qu {

constexpr uint32_t kInputStreamTypeId = QU_TYPE_INPUT_STREAM;

// The stream record and its method table are public: every stream class
// fills the slots and every caller reads through them.
using ::InputStream;
using ::InputStreamMethods;

inline InputStream* InputStream_inner(EngineCore* engine, InputStream* stream) {
    return stream->methods->inner(engine, stream);
}
inline bool InputStream_readByte(EngineCore* engine, InputStream* stream, uint8_t* out) {
    return stream->methods->readByte(engine, stream, out);
}
inline bool InputStream_read(EngineCore* engine, InputStream* stream, void* buffer, uint64_t elemSize, uint64_t count) {
    return stream->methods->read(engine, stream, buffer, elemSize, count);
}
inline uint64_t InputStream_alignPadding(EngineCore* engine, InputStream* stream, uint64_t alignment) {
    return stream->methods->alignPadding(engine, stream, alignment);
}
inline bool InputStream_skip(EngineCore* engine, InputStream* stream, uint64_t elemSize, uint64_t count) {
    return stream->methods->skip(engine, stream, elemSize, count);
}
inline const uint8_t* InputStream_peek(EngineCore* engine, InputStream* stream, uint64_t elemSize, uint64_t count) {
    return stream->methods->peek(engine, stream, elemSize, count);
}
// Inner slot shared by streams over a source of their own.
InputStream* InputStream_noInner(EngineCore* engine, InputStream* stream);

extern const ClassTable InputStream_classTable;
extern const TypeRecord InputStream_typeRecord;

}  // namespace qu

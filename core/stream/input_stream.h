// The abstract input stream (InputStream, type 13): elements of a given size
// are read, skipped or shown in place through the slots of its method table.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "core/stream/stream_base.h"

namespace qu {

constexpr uint32_t kInputStreamTypeId = 13;

struct InputStream;

// Word 0 of every input stream.
struct InputStreamMethods {
    MethodTable header;  // destroy, type record
    InputStream* (*inner)(EngineCore* engine, InputStream* stream);
    bool (*readByte)(EngineCore* engine, InputStream* stream, uint8_t* out);
    // A NULL buffer discards the bytes.
    bool (*read)(EngineCore* engine, InputStream* stream, void* buffer, uint64_t elemSize, uint64_t count);
    uint64_t (*alignPadding)(EngineCore* engine, InputStream* stream, uint64_t alignment);
    bool (*skip)(EngineCore* engine, InputStream* stream, uint64_t elemSize, uint64_t count);
    // The next elemSize × count bytes in place, not consumed; NULL when the
    // stream cannot show them.
    const uint8_t* (*peek)(EngineCore* engine, InputStream* stream, uint64_t elemSize, uint64_t count);
};
static_assert(sizeof(InputStreamMethods) == 8 * sizeof(void*), "destroy, record and six slots");
static_assert(offsetof(InputStreamMethods, inner) == 16, "slot 2 follows the header");

struct InputStream {
    const InputStreamMethods* methods;
};
static_assert(sizeof(InputStream) == 8, "no fields after the method table");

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

// An output stream that stores nothing and only counts (CountingOutputStream,
// type 59): the object writer measures payloads with it before it frames
// them on forward-only streams.
#pragma once

#include "core/stream/output_stream.h"

namespace qu {

constexpr uint32_t kCountingOutputStreamTypeId = QU_TYPE_COUNTING_OUTPUT_STREAM;

struct CountingOutputStream {
    OutputStream base;
    uint64_t count;
};
static_assert(sizeof(CountingOutputStream) == 16, "counting stream layout");

// Construction in memory of the caller's, counting from `start`.
bool CountingOutputStream_init(EngineCore* engine, CountingOutputStream* stream, uint64_t start);

extern const ClassTable CountingOutputStream_classTable;
extern const TypeRecord CountingOutputStream_typeRecord;

}  // namespace qu

// Byte-order reversing wrappers (SwappedInputStream 22, SwappedOutputStream
// 23): each element's bytes are reversed on the way through; every other
// operation goes to the inner stream unchanged. A wrapper does not own its
// inner stream.
#pragma once

#include "core/stream/input_stream.h"
#include "core/stream/output_stream.h"

namespace qu {

constexpr uint32_t kSwappedInputStreamTypeId = QU_TYPE_SWAPPED_INPUT_STREAM;
constexpr uint32_t kSwappedOutputStreamTypeId = QU_TYPE_SWAPPED_OUTPUT_STREAM;

struct SwappedInputStreamParams {
    InputStream* inner;
};
struct SwappedOutputStreamParams {
    OutputStream* inner;
};
static_assert(sizeof(SwappedInputStreamParams) == 8 && sizeof(SwappedOutputStreamParams) == 8,
              "parameter blocks of the swapped streams");

struct SwappedInputStream {
    InputStream base;
    InputStream* inner;
};
struct SwappedOutputStream {
    OutputStream base;
    OutputStream* inner;
};
static_assert(sizeof(SwappedInputStream) == 16 && sizeof(SwappedOutputStream) == 16, "swapped stream layout");

extern const ClassTable SwappedInputStream_classTable;
extern const ClassTable SwappedOutputStream_classTable;
extern const TypeRecord SwappedInputStream_typeRecord;
extern const TypeRecord SwappedOutputStream_typeRecord;

}  // namespace qu

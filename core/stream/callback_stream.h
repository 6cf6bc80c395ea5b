// Streams over caller callbacks (CallbackInputStream 18, CallbackOutputStream
// 19): bytes move through one 4096-byte buffer inside the stream.
#pragma once

#include "core/stream/input_stream.h"
#include "core/stream/output_stream.h"

namespace qu {

constexpr uint32_t kCallbackInputStreamTypeId = QU_TYPE_CALLBACK_INPUT_STREAM;
constexpr uint32_t kCallbackOutputStreamTypeId = QU_TYPE_CALLBACK_OUTPUT_STREAM;
constexpr uint32_t kCallbackStreamBufferSize = 4096;

// Always asked for 4096 bytes; answers the bytes delivered, 0 at the end of
// the data; more than asked is bad data.
using StreamReadCallback = uint64_t (*)(void* buffer, uint64_t size, void* context);
// Answers the bytes taken; anything but n is a failure.
using StreamWriteCallback = uint64_t (*)(const void* buffer, uint64_t n, void* context);

struct StreamCallbackParams {
    void* callback;  // a StreamReadCallback or a StreamWriteCallback
    void* context;
};
static_assert(sizeof(StreamCallbackParams) == 16, "parameter block of the callback streams");

struct CallbackInputStream {
    InputStream base;
    StreamReadCallback read;
    void* context;
    uint8_t buffer[kCallbackStreamBufferSize];
    uint32_t bufferPos;
    uint32_t bufferFill;
    uint64_t position;  // bytes delivered or skipped
};
static_assert(offsetof(CallbackInputStream, buffer) == 24, "callback input stream layout");
static_assert(offsetof(CallbackInputStream, bufferPos) == 24 + 4096, "callback input stream layout");
static_assert(offsetof(CallbackInputStream, position) == 24 + 4104, "callback input stream layout");
static_assert(sizeof(CallbackInputStream) == 24 + 4112, "callback input stream layout");

struct CallbackOutputStream {
    OutputStream base;
    StreamWriteCallback write;
    void* context;
    uint8_t buffer[kCallbackStreamBufferSize];
    uint32_t bufferFill;
    uint64_t position;  // bytes stored
};
static_assert(offsetof(CallbackOutputStream, bufferFill) == 24 + 4096, "callback output stream layout");
static_assert(offsetof(CallbackOutputStream, position) == 24 + 4104, "callback output stream layout");
static_assert(sizeof(CallbackOutputStream) == 24 + 4112, "callback output stream layout");

extern const ClassTable CallbackInputStream_classTable;
extern const ClassTable CallbackOutputStream_classTable;
extern const TypeRecord CallbackInputStream_typeRecord;
extern const TypeRecord CallbackOutputStream_typeRecord;

}  // namespace qu

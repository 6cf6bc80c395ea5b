// The engine's read and write callbacks over Java byte channels. One
// direct ByteBuffer wraps the engine's buffer for a whole load or store and
// is made again only when the engine hands another address or size.
#pragma once

#include "java/binding/jni_binding.h"

namespace qu {

// On the native's stack for one load or store.
struct JniChannelCall {
    JniCallTarget target;  // the channel and its read or write method
    jobject wrapper;       // local reference, or NULL
    const void* wrapped;
    uint64_t wrappedSize;
};

void JniChannelCall_begin(JniChannelCall* call, JNIEnv* env, jobject channel, jmethodID method);
void JniChannelCall_end(JniChannelCall* call);

// QuReadCallback: the channel's count; its end of stream (-1) is the
// engine's end of data (0); an exception or another negative answer is all
// ones, which the engine reports as QU_ERR_IO_FAILURE.
uint64_t JniBinding_readChannel(void* buffer, uint64_t size, void* user);

// QuWriteCallback: writes until the channel took every byte, and answers
// the total; 0 when the channel raised, answered 0 or less, or answered a
// count its buffer position does not show.
uint64_t JniBinding_writeChannel(const void* buffer, uint64_t size, void* user);

}  // namespace qu

// Channel adapters and the natives that load and store through them.
#include "java/channels/channel_adapters.h"

#include <climits>

namespace qu {
namespace {

constexpr uint64_t kReadFailed = ~uint64_t(0);

// The engine's buffer as a ByteBuffer at position 0 with the whole size
// remaining (at most INT_MAX bytes: a ByteBuffer holds no more); NULL with
// an exception pending when none can be made. The engine reads whole blocks
// straight into the object it builds, so the address moves from call to
// call while the size stays: the wrapper then moves along with it.
jobject JniChannelCall_wrap(JniChannelCall* call, const void* buffer, uint64_t size) {
    JNIEnv* env = call->target.env;
    const JniCache& cache = JniBinding_cache;
    if (size > INT_MAX) size = INT_MAX;
    if (call->wrapper && call->wrappedSize == size && cache.bufferAddress) {
        if (call->wrapped != buffer) env->SetLongField(call->wrapper, cache.bufferAddress, JniBinding_handle(buffer));
        env->SetIntField(call->wrapper, cache.bufferPositionField, 0);
        env->SetIntField(call->wrapper, cache.bufferLimit, jint(size));
        env->SetIntField(call->wrapper, cache.bufferMark, -1);
        call->wrapped = buffer;
        return call->wrapper;
    }
    if (call->wrapper) env->DeleteLocalRef(call->wrapper);
    call->wrapper = env->NewDirectByteBuffer(const_cast<void*>(buffer), static_cast<jlong>(size));
    call->wrapped = call->wrapper ? buffer : nullptr;
    call->wrappedSize = call->wrapper ? size : 0;
    return call->wrapper;
}

jint JniChannelCall_position(JniChannelCall* call) {
    JNIEnv* env = call->target.env;
    if (JniBinding_cache.bufferPositionField) return env->GetIntField(call->wrapper, JniBinding_cache.bufferPositionField);
    return env->CallIntMethod(call->wrapper, JniBinding_cache.bufferPosition);
}

}  // namespace

void JniChannelCall_begin(JniChannelCall* call, JNIEnv* env, jobject channel, jmethodID method) {
    *call = {{env, channel, method}, nullptr, nullptr, 0};
}

void JniChannelCall_end(JniChannelCall* call) {
    if (call->wrapper) call->target.env->DeleteLocalRef(call->wrapper);
    call->wrapper = nullptr;
}

uint64_t JniBinding_readChannel(void* buffer, uint64_t size, void* user) {
    auto* call = static_cast<JniChannelCall*>(user);
    JNIEnv* env = call->target.env;
    // Java is not called with an exception pending, as JNI requires.
    if (env->ExceptionCheck()) return kReadFailed;
    jobject wrapper = JniChannelCall_wrap(call, buffer, size);
    if (!wrapper) return kReadFailed;
    jint count = env->CallIntMethod(call->target.object, call->target.method, wrapper);
    if (JniBinding_raised(env)) return kReadFailed;
    if (count == -1) return 0;
    return count < 0 ? kReadFailed : static_cast<uint64_t>(count);
}

uint64_t JniBinding_writeChannel(const void* buffer, uint64_t size, void* user) {
    auto* call = static_cast<JniChannelCall*>(user);
    JNIEnv* env = call->target.env;
    uint64_t total = 0;
    while (total < size) {
        if (env->ExceptionCheck()) return 0;
        const uint8_t* rest = static_cast<const uint8_t*>(buffer) + total;
        jobject wrapper = JniChannelCall_wrap(call, rest, size - total);
        if (!wrapper) return 0;
        // A channel may take fewer bytes than remain: it is asked again for
        // the rest of the same wrapper until the wrapper is drained.
        uint64_t wrappedSize = call->wrappedSize;
        uint64_t taken = 0;
        while (taken < wrappedSize) {
            jint count = env->CallIntMethod(call->target.object, call->target.method, wrapper);
            if (JniBinding_raised(env) || count <= 0) return 0;
            jint position = JniChannelCall_position(call);
            if (JniBinding_raised(env)) return 0;
            if (static_cast<uint64_t>(position) != taken + static_cast<uint64_t>(count)) return 0;
            taken += static_cast<uint64_t>(count);
        }
        total += taken;
    }
    return total;
}

}  // namespace qu

using namespace qu;

QU_NATIVE(jlong, quLoadObject)(JNIEnv* env, jclass, jlong engine, jobject channel) {
    // Without a channel the exported function records the missing callback.
    if (!channel) return JniBinding_handle(quLoadObject(JniBinding_pointer(engine), nullptr, nullptr));
    JniChannelCall call;
    JniChannelCall_begin(&call, env, channel, JniBinding_cache.read);
    ObjectReference* object = quLoadObject(JniBinding_pointer(engine), JniBinding_readChannel, &call);
    JniChannelCall_end(&call);
    return JniBinding_handle(object);
}

QU_NATIVE(jboolean, quStoreObject)(JNIEnv* env, jclass, jlong engine, jlong object, jobject channel) {
    if (!channel)
        return JniBinding_boolean(quStoreObject(JniBinding_pointer(engine), JniBinding_pointer(object), nullptr, nullptr));
    JniChannelCall call;
    JniChannelCall_begin(&call, env, channel, JniBinding_cache.write);
    bool stored = quStoreObject(JniBinding_pointer(engine), JniBinding_pointer(object), JniBinding_writeChannel, &call);
    JniChannelCall_end(&call);
    return JniBinding_boolean(stored);
}

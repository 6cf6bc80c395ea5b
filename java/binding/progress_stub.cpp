// Progress stubs: a Java listener behind the engine's progress callback.
// The stub is a JniCallTarget in a direct buffer of the caller; its address
// is the callback's user value, so every stub answers the same function.
#include <cstring>

#include "java/binding/jni_binding.h"

namespace qu {
namespace {

// The stub inside a direct buffer of at least 24 bytes, else NULL.
JniCallTarget* ProgressStub_of(JNIEnv* env, jobject buffer) {
    if (!buffer) return nullptr;
    void* address = env->GetDirectBufferAddress(buffer);
    if (!address || env->GetDirectBufferCapacity(buffer) < jlong(sizeof(JniCallTarget))) return nullptr;
    return static_cast<JniCallTarget*>(address);
}

}  // namespace

// A JNIEnv is valid only on its own thread: the stub's first word is kept
// for its layout, and each call takes the environment of the thread the
// engine calls on.
bool JniBinding_notifyProgress(uint32_t done, uint32_t total, void* user) {
    auto* stub = static_cast<const JniCallTarget*>(user);
    if (!stub || !stub->object) return true;
    JNIEnv* env = JniBinding_currentEnv();
    if (!env || env->ExceptionCheck()) return false;
    jboolean answer = env->CallBooleanMethod(stub->object, stub->method, jint(done), jint(total));
    if (JniBinding_raised(env)) return false;
    return answer != JNI_FALSE;
}

}  // namespace qu

using namespace qu;

QU_NATIVE(jlong, quInitializeNotifyProgressFuncStub)(JNIEnv* env, jclass, jobject listener, jobject buffer) {
    JniCallTarget* stub = ProgressStub_of(env, buffer);
    if (!stub || !JniBinding_cache.update) return 0;
    jobject held = nullptr;
    if (listener && !(held = env->NewGlobalRef(listener))) return 0;
    *stub = {env, held, JniBinding_cache.update};
    return JniBinding_handle(reinterpret_cast<const void*>(&JniBinding_notifyProgress));
}

QU_NATIVE(void, quFinalizeNotifyProgressFuncStub)(JNIEnv* env, jclass, jobject buffer) {
    JniCallTarget* stub = ProgressStub_of(env, buffer);
    if (!stub) return;
    if (stub->object) env->DeleteGlobalRef(stub->object);
    std::memset(stub, 0, sizeof *stub);
}

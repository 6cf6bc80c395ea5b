// The library hooks of the Java binding and the thread handling every call
// into Java shares.
#include "java/binding/jni_binding.h"

#include "platform/platform.h"

namespace qu {

JniCache JniBinding_cache = {};

namespace {

constexpr jint kJniVersion = JNI_VERSION_1_4;

// Marks the threads the binding attached; its destructor detaches such a
// thread when it ends, unless the engine hook already has.
uint64_t gAttachedKey = 0;
bool gHaveAttachedKey = false;

JNIEnv* JniBinding_envOfThread(JavaVM* vm) {
    void* env = nullptr;
    if (!vm || vm->GetEnv(&env, kJniVersion) != JNI_OK) return nullptr;
    return static_cast<JNIEnv*>(env);
}

void JniBinding_detachIfAttached() {
    JavaVM* vm = JniBinding_cache.vm;
    if (JniBinding_envOfThread(vm)) vm->DetachCurrentThread();
}

void JniBinding_attachedThreadEnds(void*) { JniBinding_detachIfAttached(); }

bool JniBinding_attachedHere() { return gHaveAttachedKey && platform::ThreadKey_get(gAttachedKey) != nullptr; }

// FindClass and GetMethodID leave an exception when the class or method
// is missing; the binding then works without that id.
jclass JniBinding_findClass(JNIEnv* env, const char* name) {
    jclass found = env->FindClass(name);
    if (!found) env->ExceptionClear();
    return found;
}

jmethodID JniBinding_findMethod(JNIEnv* env, const char* className, const char* method, const char* signature) {
    jclass owner = JniBinding_findClass(env, className);
    if (!owner) return nullptr;
    jmethodID id = env->GetMethodID(owner, method, signature);
    if (!id) env->ExceptionClear();
    env->DeleteLocalRef(owner);
    return id;
}

// All four fields or none.
void JniBinding_findBufferFields(JNIEnv* env, JniCache* cache) {
    jclass buffer = JniBinding_findClass(env, "java/nio/Buffer");
    if (!buffer) return;
    jfieldID fields[4] = {};
    const char* names[4] = {"address", "position", "limit", "mark"};
    bool all = true;
    for (int i = 0; i < 4 && all; ++i) {
        fields[i] = env->GetFieldID(buffer, names[i], i == 0 ? "J" : "I");
        if (!fields[i]) env->ExceptionClear(), all = false;
    }
    env->DeleteLocalRef(buffer);
    if (!all) return;
    cache->bufferAddress = fields[0];
    cache->bufferPositionField = fields[1];
    cache->bufferLimit = fields[2];
    cache->bufferMark = fields[3];
}

}  // namespace

JNIEnv* JniBinding_currentEnv() {
    JavaVM* vm = JniBinding_cache.vm;
    if (JNIEnv* env = JniBinding_envOfThread(vm)) return env;
    if (!vm) return nullptr;
    void* env = nullptr;
    if (vm->AttachCurrentThreadAsDaemon(&env, nullptr) != JNI_OK) return nullptr;
    if (gHaveAttachedKey) platform::ThreadKey_set(gAttachedKey, vm);
    return static_cast<JNIEnv*>(env);
}

bool JniBinding_raised(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    if (JniBinding_attachedHere()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
    }
    return true;
}

void JniBinding_detachThread() { JniBinding_detachIfAttached(); }

}  // namespace qu

using namespace qu;

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    JniBinding_cache = {};
    JniBinding_cache.vm = vm;
    if (!gHaveAttachedKey) gHaveAttachedKey = platform::ThreadKey_create(&gAttachedKey, JniBinding_attachedThreadEnds);
    JNIEnv* env = JniBinding_envOfThread(vm);
    if (!env) return kJniVersion;
    if (jclass library = JniBinding_findClass(env, "com/quillora/internal/engine/Library")) {
        env->DeleteLocalRef(library);
        JniCache& cache = JniBinding_cache;
        cache.invoke = JniBinding_findMethod(env, "com/quillora/internal/engine/NativeCallback", "invoke", "()V");
        cache.read = JniBinding_findMethod(env, "java/nio/channels/ReadableByteChannel", "read",
                                           "(Ljava/nio/ByteBuffer;)I");
        cache.write = JniBinding_findMethod(env, "java/nio/channels/WritableByteChannel", "write",
                                            "(Ljava/nio/ByteBuffer;)I");
        cache.update = JniBinding_findMethod(env, "com/quillora/engine/IProgress", "update", "(II)Z");
        cache.getByteBuffer = JniBinding_findMethod(env, "com/quillora/internal/engine/ParameterList",
                                                    "getByteBuffer", "()Ljava/nio/ByteBuffer;");
        cache.bufferPosition = JniBinding_findMethod(env, "java/nio/Buffer", "position", "()I");
        JniBinding_findBufferFields(env, &cache);
    }
    if (env->ExceptionCheck()) env->ExceptionClear();
    return kJniVersion;
}

extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*) {
    // The VM goes first: deleting the key hands every thread's mark to the
    // destructor on this thread, which must then detach nothing.
    JniBinding_cache = {};
    if (gHaveAttachedKey) platform::ThreadKey_delete(gAttachedKey);
    gHaveAttachedKey = false;
}

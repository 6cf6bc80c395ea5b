// What every native of the Java binding shares: the virtual machine and the
// method ids that JNI_OnLoad looks up once, the environment of the calling
// thread (attaching a native thread on demand and detaching it when it
// ends) and the rule for exceptions raised by Java code the binding calls.
#pragma once

#include <jni.h>
#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

// Written by JNI_OnLoad, cleared by JNI_OnUnload; a missing class leaves
// its id NULL.
struct JniCache {
    JavaVM* vm;
    jmethodID invoke;         // NativeCallback.invoke()V
    jmethodID read;           // ReadableByteChannel.read(ByteBuffer)I
    jmethodID write;          // WritableByteChannel.write(ByteBuffer)I
    jmethodID update;         // IProgress.update(II)Z
    jmethodID getByteBuffer;  // ParameterList.getByteBuffer()ByteBuffer
    jmethodID bufferPosition; // Buffer.position()I, to check what a channel took
    // Fields of java.nio.Buffer that let one wrapper of engine memory be
    // moved to the next block instead of a new wrapper per block; NULL on a
    // runtime without them, which then gets a new wrapper each time.
    jfieldID bufferAddress, bufferPositionField, bufferLimit, bufferMark;
};
extern JniCache JniBinding_cache;

// A Java object and the method to call on it, with the environment of the
// thread that made it (24 bytes, the layout of a progress stub).
struct JniCallTarget {
    JNIEnv* env;
    jobject object;
    jmethodID method;
};
static_assert(sizeof(JniCallTarget) == 24, "three words");

// The calling thread's environment. A thread the virtual machine does not
// know is attached as a daemon and detached when it ends (or by the engine
// hook, for an engine thread). NULL without a virtual machine or when the
// attach fails.
JNIEnv* JniBinding_currentEnv();

// True when an exception is pending after a call into Java. On a thread the
// binding attached itself no Java frame will ever see it, so there it is
// described and cleared; on a Java caller's thread it stays pending for the
// caller.
bool JniBinding_raised(JNIEnv* env);

// The engine's thread-exit hook: detaches an ending engine thread that is
// attached to the virtual machine.
void JniBinding_detachThread();

// Java int arguments that the engine takes unsigned.
inline uint32_t JniBinding_unsigned(jint value) { return static_cast<uint32_t>(value); }
inline jlong JniBinding_handle(const void* pointer) { return static_cast<jlong>(reinterpret_cast<uintptr_t>(pointer)); }
template <class T = ObjectReference>
inline T* JniBinding_pointer(jlong value) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(value));
}

inline jboolean JniBinding_boolean(bool value) { return value ? JNI_TRUE : JNI_FALSE; }

}  // namespace qu

// Opens the definition of a native method of com/quillora/internal/engine/Library.
#define QU_NATIVE(result, name) extern "C" JNIEXPORT result JNICALL Java_com_quillora_internal_engine_Library_##name

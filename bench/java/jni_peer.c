/* The hand-written JNI of the Java benchmark: what a developer writes
 * without the binding, and the C loop that drives the binding's progress
 * function the way an engine operation does. */
#include <jni.h>

#include <stdbool.h>
#include <stdint.h>

#define PEER(result, name) JNIEXPORT result JNICALL Java_com_quillora_bench_Peer_##name

typedef bool (*Progress)(uint32_t done, uint32_t total, void* user);

/* The binding: its progress function and a stub's address. */
PEER(jint, progressThroughBinding)(JNIEnv* env, jclass cls, jlong function, jlong user, jint count) {
    (void)env, (void)cls;
    Progress progress = (Progress)(uintptr_t)function;
    jint i = 0;
    while (i < count && progress((uint32_t)i, (uint32_t)count, (void*)(uintptr_t)user)) ++i;
    return i;
}

/* Hand-written: the listener's update through a method id looked up once. */
PEER(jint, progressHandWritten)(JNIEnv* env, jclass cls, jobject listener, jint count) {
    (void)cls;
    jclass type = (*env)->GetObjectClass(env, listener);
    jmethodID update = (*env)->GetMethodID(env, type, "update", "(II)Z");
    (*env)->DeleteLocalRef(env, type);
    if (!update) return -1;
    jint i = 0;
    while (i < count && (*env)->CallBooleanMethod(env, listener, update, i, count)) ++i;
    return i;
}

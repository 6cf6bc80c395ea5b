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

/* ---- Dynamic calls: the same C functions called by hand-written natives - */
static int32_t f0(void) { return 7; }
static int32_t f1(int32_t a) { return a + 1; }
static int32_t f4(int32_t a, int32_t b, int32_t c, int32_t d) { return a + b + c + d; }
static int32_t f10(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h,
                   int32_t i, int32_t j) {
    return a + b + c + d + e + f + g + h + i + j;
}
static void* const gTable[] = {(void*)f0, (void*)f1, (void*)f4, (void*)f10};

PEER(jlong, table)(JNIEnv* env, jclass cls) {
    (void)env, (void)cls;
    return (jlong)(uintptr_t)gTable;
}

/* The hand-written glue a developer writes for each function. */
PEER(jint, direct0)(JNIEnv* env, jclass cls) {
    (void)env, (void)cls;
    return f0();
}
PEER(jint, direct1)(JNIEnv* env, jclass cls, jint a) {
    (void)env, (void)cls;
    return f1(a);
}
PEER(jint, direct4)(JNIEnv* env, jclass cls, jint a, jint b, jint c, jint d) {
    (void)env, (void)cls;
    return f4(a, b, c, d);
}
PEER(jint, direct10)(JNIEnv* env, jclass cls, jint a, jint b, jint c, jint d, jint e, jint f, jint g, jint h, jint i,
                     jint j) {
    (void)env, (void)cls;
    return f10(a, b, c, d, e, f, g, h, i, j);
}

/* ---- Callbacks ---------------------------------------------------------- */
PEER(void, callStub)(JNIEnv* env, jclass cls, jlong function, jint count) {
    (void)env, (void)cls;
    void (*stub)(void) = (void (*)(void))(uintptr_t)function;
    for (jint i = 0; i < count; ++i) stub();
}

PEER(void, invokeHandWritten)(JNIEnv* env, jclass cls, jobject callback, jint count) {
    (void)cls;
    jclass type = (*env)->GetObjectClass(env, callback);
    jmethodID invoke = (*env)->GetMethodID(env, type, "invoke", "()V");
    (*env)->DeleteLocalRef(env, type);
    if (!invoke) return;
    for (jint i = 0; i < count; ++i) (*env)->CallVoidMethod(env, callback, invoke);
}

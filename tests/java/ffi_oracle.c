/* C functions of every kind and C callers of callback stubs, for the
 * dynamic-call and callback tests (class com.quillora.test.FfiOracle). The
 * C compiler is the oracle: it passes and returns every value by the
 * platform's convention. Every function counts its calls. */
#include <jni.h>
#include <quillora/quillora.h>

#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>
#include <string.h>

#define FFI_ORACLE(result, name) JNIEXPORT result JNICALL Java_com_quillora_test_FfiOracle_##name

static int gCalls;
static int32_t gVoidSeen;
static jlong gLastSum;

/* Identity functions of kinds 0 to 9. */
static int8_t s8(int8_t x) { return gCalls++, x; }
static int16_t s16(int16_t x) { return gCalls++, x; }
static int32_t s32(int32_t x) { return gCalls++, x; }
static int64_t s64(int64_t x) { return gCalls++, x; }
static uint8_t u8(uint8_t x) { return gCalls++, x; }
static uint16_t u16(uint16_t x) { return gCalls++, x; }
static uint32_t u32(uint32_t x) { return gCalls++, x; }
static float f32(float x) { return gCalls++, x; }
static double f64(double x) { return gCalls++, x; }
static void* ptr(void* x) { return gCalls++, x; }
static void nothing(int32_t x) { gCalls++, gVoidSeen = x; }

/* Ten mixed kinds: a checksum that depends on each argument's place. */
static double mixed(int8_t a, uint16_t b, int32_t c, int64_t d, float e, double f, uint8_t g, int16_t h, uint32_t i,
                    void* j) {
    gCalls++;
    return a * 1.0 + b * 3.0 + c * 5.0 + (double)d * 7.0 + e * 11.0 + f * 13.0 + g * 17.0 + h * 19.0 + i * 23.0 +
           (double)(uintptr_t)j * 29.0;
}

/* 31 arguments alternating i64 and double, most of them on the stack. */
static double many(int64_t a0, double a1, int64_t a2, double a3, int64_t a4, double a5, int64_t a6, double a7,
                   int64_t a8, double a9, int64_t a10, double a11, int64_t a12, double a13, int64_t a14, double a15,
                   int64_t a16, double a17, int64_t a18, double a19, int64_t a20, double a21, int64_t a22,
                   double a23, int64_t a24, double a25, int64_t a26, double a27, int64_t a28, double a29,
                   int64_t a30) {
    gCalls++;
    double v[31] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15,
                    a16, a17, a18, a19, a20, a21, a22, a23, a24, a25, a26, a27, a28, a29, a30};
    double sum = 0;
    for (int k = 0; k < 31; ++k) sum += v[k] * (k + 1);
    return sum;
}

/* A table whose entry k returns the k-th invoker's kind from an i32:
 * void, bool (the i32 itself, read as u8), byte (x + 1 as u8), short,
 * int, long (x times 2^32), float (x / 4), double (x / 8). */
static void t_void(int32_t x) { gCalls++, gVoidSeen = x; }
static int32_t t_bool(int32_t x) { return gCalls++, x; }
static uint8_t t_byte(int32_t x) { return gCalls++, (uint8_t)(x + 1); }
static int16_t t_short(int32_t x) { return gCalls++, (int16_t)x; }
static int32_t t_int(int32_t x) { return gCalls++, x; }
static int64_t t_long(int32_t x) { return gCalls++, (int64_t)x * 4294967296LL; }
static float t_float(int32_t x) { return gCalls++, (float)x / 4; }
static double t_double(int32_t x) { return gCalls++, (double)x / 8; }
/* Calls a function of the caller: a stub, for a dynamic call inside a callback. */
static int32_t callThrough(int32_t (*f)(int32_t), int32_t x) { return gCalls++, f(x) + 1; }

static void* const gTable[] = {(void*)t_void, (void*)t_bool, (void*)t_byte, (void*)t_short,
                               (void*)t_int, (void*)t_long, (void*)t_float, (void*)t_double};

FFI_ORACLE(jlongArray, functions)(JNIEnv* env, jclass cls) {
    (void)cls;
    jlong addresses[] = {(jlong)(uintptr_t)s8,  (jlong)(uintptr_t)s16, (jlong)(uintptr_t)s32,
                         (jlong)(uintptr_t)s64, (jlong)(uintptr_t)u8,  (jlong)(uintptr_t)u16,
                         (jlong)(uintptr_t)u32, (jlong)(uintptr_t)f32, (jlong)(uintptr_t)f64,
                         (jlong)(uintptr_t)ptr, (jlong)(uintptr_t)nothing, (jlong)(uintptr_t)mixed,
                         (jlong)(uintptr_t)many, (jlong)(uintptr_t)gTable, (jlong)(uintptr_t)quGetInterface,
                         (jlong)(uintptr_t)callThrough};
    jsize n = (jsize)(sizeof addresses / sizeof addresses[0]);
    jlongArray result = (*env)->NewLongArray(env, n);
    if (result) (*env)->SetLongArrayRegion(env, result, 0, n, addresses);
    return result;
}

FFI_ORACLE(jint, calls)(JNIEnv* env, jclass cls) {
    (void)env, (void)cls;
    return gCalls;
}

FFI_ORACLE(jint, voidSeen)(JNIEnv* env, jclass cls) {
    (void)env, (void)cls;
    return gVoidSeen;
}

/* ---- Callers of stubs --------------------------------------------------- */
/* Calls a stub of kind `kind` (0..9) with one argument of that kind, taken
 * from the bits of `value`, and answers the result's bits widened to a
 * long (floats and doubles by their bits). */
FFI_ORACLE(jlong, callStub)(JNIEnv* env, jclass cls, jint kind, jlong function, jlong value) {
    (void)env, (void)cls;
    void* f = (void*)(uintptr_t)function;
    switch (kind) {
        case 0: return ((int8_t(*)(int8_t))f)((int8_t)value);
        case 1: return ((int16_t(*)(int16_t))f)((int16_t)value);
        case 2: return ((int32_t(*)(int32_t))f)((int32_t)value);
        case 3: return ((int64_t(*)(int64_t))f)((int64_t)value);
        case 4: return ((uint8_t(*)(uint8_t))f)((uint8_t)value);
        case 5: return ((uint16_t(*)(uint16_t))f)((uint16_t)value);
        case 6: return ((uint32_t(*)(uint32_t))f)((uint32_t)value);
        case 7: {
            float in, out;
            int32_t bits = (int32_t)value;
            memcpy(&in, &bits, 4);
            out = ((float (*)(float))f)(in);
            memcpy(&bits, &out, 4);
            return bits;
        }
        case 8: {
            double in, out;
            memcpy(&in, &value, 8);
            out = ((double (*)(double))f)(in);
            jlong bits;
            memcpy(&bits, &out, 8);
            return bits;
        }
        case 9: return (jlong)(uintptr_t)((void* (*)(void*))f)((void*)(uintptr_t)value);
        default: return 0;
    }
}

/* The {10, 2, 9} stub: void (i32, pointer). */
FFI_ORACLE(void, callVoidStub)(JNIEnv* env, jclass cls, jlong function, jint x, jlong p) {
    (void)env, (void)cls;
    ((void (*)(int32_t, void*))(uintptr_t)function)(x, (void*)(uintptr_t)p);
}

/* The ten-kind stub, with the arguments of `mixed` above; answers its double. */
FFI_ORACLE(jdouble, callMixedStub)(JNIEnv* env, jclass cls, jlong function) {
    (void)env, (void)cls;
    typedef double (*Mixed)(int8_t, uint16_t, int32_t, int64_t, float, double, uint8_t, int16_t, uint32_t, void*);
    return ((Mixed)(uintptr_t)function)(-5, 60000, -70000, -5000000000LL, 1.5f, 2.25, 200, -300, 4000000000u,
                                        (void*)(uintptr_t)0x1234);
}

/* A 40-code stub: i64 (39 x i64), called with 1..39; answers its result. */
FFI_ORACLE(jlong, callFortyStub)(JNIEnv* env, jclass cls, jlong function) {
    (void)env, (void)cls;
    typedef int64_t (*Forty)(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t,
                             int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t,
                             int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t,
                             int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t,
                             int64_t, int64_t, int64_t);
    return ((Forty)(uintptr_t)function)(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                        22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39);
}

/* Calls an i32 (i32) stub count times with 0..count-1; answers the sum of
 * its results. */
FFI_ORACLE(jlong, callStubLoop)(JNIEnv* env, jclass cls, jlong function, jint count) {
    (void)env, (void)cls;
    int32_t (*f)(int32_t) = (int32_t(*)(int32_t))(uintptr_t)function;
    jlong sum = 0;
    for (jint i = 0; i < count; ++i) sum += f(i);
    gLastSum = sum;
    return sum;
}

/* What the last loop summed, also when an exception ended its native call. */
FFI_ORACLE(jlong, lastSum)(JNIEnv* env, jclass cls) {
    (void)env, (void)cls;
    return gLastSum;
}

typedef struct LoopCall {
    jlong function;
    jint count;
    jlong sum;
} LoopCall;

static void* LoopCall_run(void* raw) {
    LoopCall* call = raw;
    call->sum = Java_com_quillora_test_FfiOracle_callStubLoop(NULL, NULL, call->function, call->count);
    return NULL;
}

/* The same loop on a fresh native thread. */
FFI_ORACLE(jlong, callStubLoopOnNativeThread)(JNIEnv* env, jclass cls, jlong function, jint count) {
    (void)env, (void)cls;
    LoopCall call = {function, count, 0};
    pthread_t thread;
    if (pthread_create(&thread, NULL, LoopCall_run, &call) != 0) return -1;
    pthread_join(thread, NULL);
    return call.sum;
}

/* A stub as the body of an engine thread: void (engine, argument). */
FFI_ORACLE(jboolean, runStubOnEngineThread)(JNIEnv* env, jclass cls, jlong engineHandle, jlong function,
                                            jlong argument) {
    (void)env, (void)cls;
    EngineCore* engine = QuilloraEngine->resolveEngine((ObjectReference*)(uintptr_t)engineHandle, false);
    if (!engine) return false;
    const ThreadServiceFunctions* threads = quEngineService(engine, QU_SLOT_THREAD_SERVICE);
    _Alignas(16) uint8_t record[256];
    if (threads->threadRecordSize() > sizeof record) return false;
    memset(record, 0, sizeof record);
    ThreadRecord* thread = (ThreadRecord*)record;
    if (!threads->startThread(engine, thread, (ThreadFunction)(uintptr_t)function, (void*)(uintptr_t)argument))
        return false;
    threads->joinThread(thread);
    threads->closeThread(thread);
    return true;
}

/* The engine core of a handle, for a stub that runs on an engine thread. */
FFI_ORACLE(jlong, engineCore)(JNIEnv* env, jclass cls, jlong engineHandle) {
    (void)env, (void)cls;
    return (jlong)(uintptr_t)QuilloraEngine->resolveEngine((ObjectReference*)(uintptr_t)engineHandle, false);
}

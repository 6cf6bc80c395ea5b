/* The test-only JNI library of the Java binding's tests: the C side of
 * every comparison. Its natives (class com.quillora.test.Oracle) make the
 * same calls from C to the exported functions that the binding makes for
 * Java, and drive the progress function from C loops, native threads and
 * engine threads. */
#include <jni.h>
#include <quillora/quillora.h>

#include <dirent.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#define ORACLE(result, name) JNIEXPORT result JNICALL Java_com_quillora_test_Oracle_##name

typedef bool (*Progress)(uint32_t done, uint32_t total, void* user);

static ObjectReference* H(jlong value) { return (ObjectReference*)(uintptr_t)value; }
static void* P(jlong value) { return (void*)(uintptr_t)value; }
static jlong L(const void* pointer) { return (jlong)(uintptr_t)pointer; }

/* One exported function by number, its answer widened to a long as the
 * binding's Java result is: booleans 1 or 0, ints sign-extended. */
ORACLE(jlong, call)(JNIEnv* env, jclass cls, jint function, jlong e, jlong a, jlong b, jlong c, jlong d) {
    (void)env, (void)cls;
    uint32_t ua = (uint32_t)a, ub = (uint32_t)b, ud = (uint32_t)d;
    switch (function) {
        case 0: return L(quGetInterface(H(e), ua));
        case 1: return quImplements(H(e), ua, ub);
        case 2: return quIsCompatible(H(e), ua, ub);
        case 3: return quGetTypeProperty(H(e), ua, ub, P(c), ud);
        case 4: return quSetTypeProperty(H(e), ua, ub, P(c), ud);
        case 5: return L(quCreateObject(H(e), ua));
        case 6: return L(quCreateObjectEx(H(e), ua, P(b), (uint32_t)c));
        case 7: return L(quAcquireObject(H(e), H(a)));
        case 8: return quReleaseObject(H(e), H(a));
        case 9: return L(quCloneObject(H(e), H(a)));
        case 10: return quIsSame(H(e), H(a), H(b));
        case 11: return (jint)quGetType(H(e), H(a));
        case 12: return quGetProperty(H(e), H(a), ub, P(c), ud);
        case 13: return quSetProperty(H(e), H(a), ub, P(c), ud);
        case 14: return quGetError(H(e));
        case 15: return L(quCreateEngine(ua, NULL, NULL));
        case 16: return quDestroyEngine(H(e));
        default: return 0;
    }
}

ORACLE(jstring, serviceName)(JNIEnv* env, jclass cls, jlong e, jint type) {
    (void)cls;
    const char* name = quTypeToServiceName(H(e), (uint32_t)type);
    return name ? (*env)->NewStringUTF(env, name) : NULL;
}

/* ---- Stores and loads through C callbacks -------------------------------- */
typedef struct Bytes {
    uint8_t* data;
    uint64_t size, capacity, at;
} Bytes;

static uint64_t Bytes_write(const void* buffer, uint64_t size, void* user) {
    Bytes* bytes = user;
    if (bytes->size + size > bytes->capacity) {
        uint64_t capacity = (bytes->size + size) * 2;
        uint8_t* grown = realloc(bytes->data, capacity);
        if (!grown) return 0;
        bytes->data = grown, bytes->capacity = capacity;
    }
    memcpy(bytes->data + bytes->size, buffer, size);
    bytes->size += size;
    return size;
}

/* Answers 0 at the end of the bytes, as a C reader does. */
static uint64_t Bytes_read(void* buffer, uint64_t size, void* user) {
    Bytes* bytes = user;
    uint64_t n = bytes->size - bytes->at < size ? bytes->size - bytes->at : size;
    memcpy(buffer, bytes->data + bytes->at, n);
    bytes->at += n;
    return n;
}

ORACLE(jbyteArray, storeBytes)(JNIEnv* env, jclass cls, jlong e, jlong object) {
    (void)cls;
    Bytes bytes = {NULL, 0, 0, 0};
    jbyteArray result = NULL;
    if (quStoreObject(H(e), H(object), Bytes_write, &bytes)) {
        result = (*env)->NewByteArray(env, (jsize)bytes.size);
        if (result) (*env)->SetByteArrayRegion(env, result, 0, (jsize)bytes.size, (const jbyte*)bytes.data);
    }
    free(bytes.data);
    return result;
}

ORACLE(jlong, loadBytes)(JNIEnv* env, jclass cls, jlong e, jbyteArray array) {
    (void)cls;
    Bytes bytes = {NULL, (uint64_t)(*env)->GetArrayLength(env, array), 0, 0};
    bytes.data = (uint8_t*)(*env)->GetByteArrayElements(env, array, NULL);
    ObjectReference* object = quLoadObject(H(e), Bytes_read, &bytes);
    (*env)->ReleaseByteArrayElements(env, array, (jbyte*)bytes.data, JNI_ABORT);
    return L(object);
}

/* ---- Files, with names as byte arrays (no charset of the JVM between) ---- */
static char* Text_of(JNIEnv* env, jbyteArray array) {
    if (!array) return NULL;
    jsize n = (*env)->GetArrayLength(env, array);
    char* text = calloc((size_t)n + 1, 1);
    if (text) (*env)->GetByteArrayRegion(env, array, 0, n, (jbyte*)text);
    return text;
}

ORACLE(jboolean, storeFile)(JNIEnv* env, jclass cls, jlong e, jlong object, jbyteArray path, jbyteArray type) {
    (void)cls;
    char *p = Text_of(env, path), *t = Text_of(env, type);
    MemoryStreamParams pathRecord = {(const uint8_t*)p, ~(uint64_t)0}, typeRecord = {(const uint8_t*)t, ~(uint64_t)0};
    bool stored = quStoreObjectToFile(H(e), H(object), NULL, &pathRecord, t ? &typeRecord : NULL);
    free(p), free(t);
    return stored;
}

ORACLE(jlong, loadFile)(JNIEnv* env, jclass cls, jlong e, jbyteArray path, jbyteArray type) {
    (void)cls;
    char *p = Text_of(env, path), *t = Text_of(env, type);
    MemoryStreamParams pathRecord = {(const uint8_t*)p, ~(uint64_t)0}, typeRecord = {(const uint8_t*)t, ~(uint64_t)0};
    ObjectReference* object = quLoadObjectFromFile(H(e), NULL, &pathRecord, t ? &typeRecord : NULL);
    free(p), free(t);
    return L(object);
}

/* The entry names of a directory (without "." and ".."), as bytes. */
ORACLE(jobjectArray, listDirectory)(JNIEnv* env, jclass cls, jbyteArray path) {
    (void)cls;
    char* p = Text_of(env, path);
    DIR* dir = p ? opendir(p) : NULL;
    free(p);
    if (!dir) return NULL;
    jclass bytesClass = (*env)->FindClass(env, "[B");
    jobjectArray names = (*env)->NewObjectArray(env, 64, bytesClass, NULL);
    jsize count = 0;
    for (struct dirent* entry; names && count < 64 && (entry = readdir(dir));) {
        if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
        jsize n = (jsize)strlen(entry->d_name);
        jbyteArray name = (*env)->NewByteArray(env, n);
        if (!name) break;
        (*env)->SetByteArrayRegion(env, name, 0, n, (const jbyte*)entry->d_name);
        (*env)->SetObjectArrayElement(env, names, count++, name);
        (*env)->DeleteLocalRef(env, name);
    }
    closedir(dir);
    return names;
}

ORACLE(jboolean, removeFile)(JNIEnv* env, jclass cls, jbyteArray path) {
    (void)cls;
    char* p = Text_of(env, path);
    bool removed = p && remove(p) == 0;
    free(p);
    return removed;
}

/* ---- Progress from C ------------------------------------------------------ */
ORACLE(jboolean, run)(JNIEnv* env, jclass cls, jlong e, jlong object, jlong progress, jlong user) {
    (void)env, (void)cls;
    const IRunnableFunctions* runnable = quGetInterface(H(e), QU_TYPE_IRUNNABLE);
    return runnable && runnable->run(H(e), H(object), (QuProgressCallback)P(progress), P(user));
}

/* Calls the progress function count times whatever it answers, as an
 * implementation that keeps reporting does; answers the true answers. */
ORACLE(jint, progressLoop)(JNIEnv* env, jclass cls, jlong progress, jlong user, jint count) {
    (void)env, (void)cls;
    Progress function = (Progress)P(progress);
    jint yes = 0;
    for (jint i = 0; i < count; ++i) yes += function((uint32_t)i, (uint32_t)count, P(user));
    return yes;
}

typedef struct ThreadCall {
    Progress function;
    void* user;
    bool answer;
    /* Engine threads: attach the thread from here first, and record it. */
    JavaVM* vm;
    jclass oracle;
    jmethodID record;
} ThreadCall;

static void* ThreadCall_progress(void* raw) {
    ThreadCall* call = raw;
    call->answer = call->function(3, 4, call->user);
    return NULL;
}

ORACLE(jboolean, progressOnNativeThread)(JNIEnv* env, jclass cls, jlong progress, jlong user) {
    (void)env, (void)cls;
    ThreadCall call = {(Progress)P(progress), P(user), false, NULL, NULL, NULL};
    pthread_t thread;
    if (pthread_create(&thread, NULL, ThreadCall_progress, &call) != 0) return false;
    pthread_join(thread, NULL);
    return call.answer;
}

/* An engine thread that attaches itself (not as a daemon), tells the test
 * which Java thread it is and ends without detaching: only the engine's
 * thread-exit hook can let the virtual machine go. */
static void EngineThread_body(EngineCore* engine, void* raw) {
    (void)engine;
    ThreadCall* call = raw;
    JNIEnv* env = NULL;
    if ((*call->vm)->AttachCurrentThread(call->vm, (void**)&env, NULL) != JNI_OK) return;
    (*env)->CallStaticVoidMethod(env, call->oracle, call->record);
    if ((*env)->ExceptionCheck(env)) (*env)->ExceptionClear(env);
    call->answer = true;
}

ORACLE(jboolean, attachedEngineThread)(JNIEnv* env, jclass cls, jlong e) {
    EngineCore* engine = QuilloraEngine->resolveEngine(H(e), false);
    if (!engine) return false;
    const ThreadServiceFunctions* threads = quEngineService(engine, QU_SLOT_THREAD_SERVICE);
    ThreadCall call = {NULL, NULL, false, NULL, (*env)->NewGlobalRef(env, cls),
                       (*env)->GetStaticMethodID(env, cls, "recordThread", "()V")};
    (*env)->GetJavaVM(env, &call.vm);
    ThreadRecord* record = calloc(1, threads->threadRecordSize());
    if (record && call.oracle && call.record && threads->startThread(engine, record, EngineThread_body, &call)) {
        threads->joinThread(record);
        threads->closeThread(record);
    }
    free(record);
    if (call.oracle) (*env)->DeleteGlobalRef(env, call.oracle);
    return call.answer;
}

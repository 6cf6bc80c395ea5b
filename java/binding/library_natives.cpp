// Natives of com/quillora/internal/engine/Library that mirror the exported
// engine, type and object functions, and the buffer utilities. Handles and
// addresses pass unchanged (the engine validates them); int arguments the
// engine takes unsigned pass as their unsigned value.
#include "core/engine/engine_core.h"
#include "java/binding/jni_binding.h"

using namespace qu;

namespace {

// The {bytes, length} record engine creation takes.
struct CreationData {
    const void* bytes;
    uint64_t length;
};
static_assert(sizeof(CreationData) == 16, "two words");

}  // namespace

// ---- Engines ----------------------------------------------------------------

QU_NATIVE(jlong, quCreateEngine)(JNIEnv* env, jclass, jint version, jbyteArray data, jlong memory) {
    CreationData record = {nullptr, 0};
    jbyte* bytes = nullptr;
    if (data) {
        bytes = env->GetByteArrayElements(data, nullptr);
        if (!bytes) return 0;  // OutOfMemoryError pending
        record = {bytes, static_cast<uint64_t>(env->GetArrayLength(data))};
    }
    ObjectReference* handle = QuilloraEngine->createEngine(JniBinding_unsigned(version), data ? &record : nullptr,
                                                           sizeof record, JniBinding_pointer<const void>(memory));
    if (data) env->ReleaseByteArrayElements(data, bytes, JNI_ABORT);
    // Engine threads that run into Java attach themselves; the hook detaches
    // them when they end.
    if (handle)
        if (EngineCore* engine = QuilloraEngine->resolveEngine(handle, false))
            engine->threadExitHook = JniBinding_detachThread;
    return JniBinding_handle(handle);
}

QU_NATIVE(jboolean, quDestroyEngine)(JNIEnv*, jclass, jlong engine) {
    return JniBinding_boolean(QuilloraEngine->destroyEngine(JniBinding_pointer(engine)));
}

QU_NATIVE(jint, quGetError)(JNIEnv*, jclass, jlong engine) {
    return static_cast<jint>(QuilloraEngine->getError(JniBinding_pointer(engine), nullptr));
}

// ---- Types and interfaces -----------------------------------------------------

QU_NATIVE(jlong, quGetInterface)(JNIEnv*, jclass, jlong engine, jint interfaceId) {
    return JniBinding_handle(quGetInterface(JniBinding_pointer(engine), JniBinding_unsigned(interfaceId)));
}

QU_NATIVE(jint, quImplements)(JNIEnv*, jclass, jlong engine, jint type, jint interfaceId) {
    return quImplements(JniBinding_pointer(engine), JniBinding_unsigned(type), JniBinding_unsigned(interfaceId));
}

QU_NATIVE(jint, quIsCompatible)(JNIEnv*, jclass, jlong engine, jint type, jint otherType) {
    return quIsCompatible(JniBinding_pointer(engine), JniBinding_unsigned(type), JniBinding_unsigned(otherType));
}

QU_NATIVE(jboolean, quGetTypeProperty)(JNIEnv*, jclass, jlong engine, jint type, jint property, jlong buffer,
                                       jint size) {
    return JniBinding_boolean(quGetTypeProperty(JniBinding_pointer(engine), JniBinding_unsigned(type),
                                                JniBinding_unsigned(property), JniBinding_pointer<void>(buffer),
                                                JniBinding_unsigned(size)));
}

QU_NATIVE(jboolean, quSetTypeProperty)(JNIEnv*, jclass, jlong engine, jint type, jint property, jlong buffer,
                                       jint size) {
    return JniBinding_boolean(quSetTypeProperty(JniBinding_pointer(engine), JniBinding_unsigned(type),
                                                JniBinding_unsigned(property), JniBinding_pointer<const void>(buffer),
                                                JniBinding_unsigned(size)));
}

QU_NATIVE(jstring, quTypeToServiceName)(JNIEnv* env, jclass, jlong engine, jint type) {
    const char* name = quTypeToServiceName(JniBinding_pointer(engine), JniBinding_unsigned(type));
    return name ? env->NewStringUTF(name) : nullptr;
}

// ---- Objects --------------------------------------------------------------------

QU_NATIVE(jlong, quCreateObject)(JNIEnv*, jclass, jlong engine, jint type) {
    return JniBinding_handle(quCreateObject(JniBinding_pointer(engine), JniBinding_unsigned(type)));
}

QU_NATIVE(jlong, quCreateObjectEx)(JNIEnv*, jclass, jlong engine, jint type, jlong parameters, jint size) {
    return JniBinding_handle(quCreateObjectEx(JniBinding_pointer(engine), JniBinding_unsigned(type),
                                              JniBinding_pointer<const void>(parameters), JniBinding_unsigned(size)));
}

QU_NATIVE(jlong, quAcquireObject)(JNIEnv*, jclass, jlong engine, jlong object) {
    return JniBinding_handle(quAcquireObject(JniBinding_pointer(engine), JniBinding_pointer(object)));
}

QU_NATIVE(jboolean, quReleaseObject)(JNIEnv*, jclass, jlong engine, jlong object) {
    return JniBinding_boolean(quReleaseObject(JniBinding_pointer(engine), JniBinding_pointer(object)));
}

// Only through the class's copy constructor: an object that can be copied
// only by storing and loading it is refused with QU_ERR_NOT_SUPPORTED.
QU_NATIVE(jlong, quCloneObject)(JNIEnv*, jclass, jlong engine, jlong object) {
    return JniBinding_handle(quCloneObject(JniBinding_pointer(engine), JniBinding_pointer(object)));
}

QU_NATIVE(jint, quIsSame)(JNIEnv*, jclass, jlong engine, jlong object, jlong other) {
    return quIsSame(JniBinding_pointer(engine), JniBinding_pointer(object), JniBinding_pointer(other));
}

QU_NATIVE(jint, quGetType)(JNIEnv*, jclass, jlong engine, jlong object) {
    return static_cast<jint>(quGetType(JniBinding_pointer(engine), JniBinding_pointer(object)));
}

QU_NATIVE(jboolean, quGetProperty)(JNIEnv*, jclass, jlong engine, jlong object, jint property, jlong buffer,
                                   jint size) {
    return JniBinding_boolean(quGetProperty(JniBinding_pointer(engine), JniBinding_pointer(object),
                                            JniBinding_unsigned(property), JniBinding_pointer<void>(buffer),
                                            JniBinding_unsigned(size)));
}

QU_NATIVE(jboolean, quSetProperty)(JNIEnv*, jclass, jlong engine, jlong object, jint property, jlong buffer,
                                   jint size) {
    return JniBinding_boolean(quSetProperty(JniBinding_pointer(engine), JniBinding_pointer(object),
                                            JniBinding_unsigned(property), JniBinding_pointer<const void>(buffer),
                                            JniBinding_unsigned(size)));
}

// ---- Buffers ----------------------------------------------------------------------

QU_NATIVE(jlong, quGetDirectBufferAddress)(JNIEnv* env, jclass, jobject buffer) {
    return buffer ? JniBinding_handle(env->GetDirectBufferAddress(buffer)) : 0;
}

QU_NATIVE(jobject, quNewDirectByteBuffer)(JNIEnv* env, jclass, jlong address, jlong capacity) {
    return env->NewDirectByteBuffer(JniBinding_pointer<void>(address), capacity);
}

QU_NATIVE(jint, quSizeOf)(JNIEnv*, jclass) { return static_cast<jint>(sizeof(void*)); }

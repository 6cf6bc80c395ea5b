// Callback stubs: native function pointers that, when the engine calls
// them on any thread, copy their arguments into the Java side's argument
// area, run NativeCallback.invoke and answer the result slot. A stub is 24
// bytes in a direct buffer of the Java side: {global reference to the
// callback, closure block, argument area}. The closure uses the platform's
// own convention (FFI_DEFAULT_ABI).
#include <cstring>

#include "core/engine/core_services.h"
#include "java/binding/jni_binding.h"
#include "java/ffi/foreign_types.h"

namespace qu {
namespace {

struct JniClosureBlock {
    ffi_closure* closure;  // writable
    void* code;            // what the engine calls
    ffi_cif cif;
    ffi_type* types[1];    // result, then the arguments: count entries, then the count codes
};

struct JniCallbackStub {
    jobject callback;
    JniClosureBlock* block;
    void** area;  // word 0: the result slot; word i + 1: argument i's slot
};
static_assert(sizeof(JniCallbackStub) == 24, "three words");

uint64_t JniClosureBlock_size(int32_t count) {
    return offsetof(JniClosureBlock, types) + (sizeof(ffi_type*) + sizeof(jint)) * uint64_t(count);
}

// Stubs are not tied to an engine: their blocks come from the default
// engine's allocator, so its statistics show them.
EngineCore* JniClosureBlock_engine() { return QuilloraEngine->resolveEngine(nullptr, true); }

void JniClosureBlock_free(JniClosureBlock* block) {
    if (!block) return;
    if (block->closure) ffi_closure_free(block->closure);
    if (EngineCore* engine = JniClosureBlock_engine()) CoreServices_free(engine, block);
}

// The stub inside a direct buffer of at least 24 bytes, else NULL.
JniCallbackStub* JniCallbackStub_of(JNIEnv* env, jobject buffer) {
    if (!buffer) return nullptr;
    void* address = env->GetDirectBufferAddress(buffer);
    if (!address || env->GetDirectBufferCapacity(buffer) < jlong(sizeof(JniCallbackStub))) return nullptr;
    return static_cast<JniCallbackStub*>(address);
}

// What the closure answers when invoke did not run or raised: zero, so a
// progress callback cancels and a predicate answers false.
void JniBinding_zeroResult(const ffi_cif* cif, void* result) {
    if (cif->rtype->type != FFI_TYPE_VOID) std::memset(result, 0, sizeof(ffi_arg) > cif->rtype->size ? sizeof(ffi_arg) : cif->rtype->size);
}

// The closures' handler, on whatever thread the engine calls a stub.
void JniBinding_invokeCallback(ffi_cif* cif, void* result, void** arguments, void* user) {
    auto* stub = static_cast<const JniCallbackStub*>(user);
    JNIEnv* env = JniBinding_currentEnv();
    if (!env || env->ExceptionCheck() || !stub->callback) return JniBinding_zeroResult(cif, result);
    void** slots = stub->area;
    for (unsigned i = 0; i < cif->nargs; ++i) ForeignTypes_copyValue(cif->arg_types[i], slots[i + 1], arguments[i]);
    env->CallVoidMethod(stub->callback, JniBinding_cache.invoke);
    if (JniBinding_raised(env)) return JniBinding_zeroResult(cif, result);
    ForeignTypes_storeWidened(cif->rtype, result, slots[0]);
}

}  // namespace
}  // namespace qu

using namespace qu;

QU_NATIVE(jlong, quInitializeCallbackStub)(JNIEnv* env, jclass, jobject callback, jobject stubBuffer,
                                           jobject areaBuffer, jint count, jintArray codes, jint offset) {
    JniCallbackStub* stub = JniCallbackStub_of(env, stubBuffer);
    auto* area = areaBuffer ? static_cast<uint8_t*>(env->GetDirectBufferAddress(areaBuffer)) : nullptr;
    if (!callback || !stub || !area || !JniBinding_cache.invoke || count < 1) return 0;
    EngineCore* engine = JniClosureBlock_engine();
    if (!engine || !codes || env->GetArrayLength(codes) < count) return 0;
    auto* block = static_cast<JniClosureBlock*>(CoreServices_allocateZeroed(engine, 1, JniClosureBlock_size(count)));
    if (!block) return 0;
    auto* codeList = reinterpret_cast<jint*>(block->types + count);
    env->GetIntArrayRegion(codes, 0, count, codeList);
    bool prepared = ForeignTypes_map(codeList, count, true, block->types);
    prepared = prepared &&
               (block->closure = static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &block->code))) &&
               ffi_prep_cif(&block->cif, FFI_DEFAULT_ABI, unsigned(count - 1), block->types[0], block->types + 1) ==
                   FFI_OK &&
               ffi_prep_closure_loc(block->closure, &block->cif, JniBinding_invokeCallback, stub, block->code) ==
                   FFI_OK;
    jobject held = prepared ? env->NewGlobalRef(callback) : nullptr;
    if (!held) {
        JniClosureBlock_free(block);
        return 0;
    }
    *stub = {held, block, reinterpret_cast<void**>(area + offset)};
    return JniBinding_handle(block->code);
}

QU_NATIVE(void, quDestroyCallbackStub)(JNIEnv* env, jclass, jobject stubBuffer) {
    JniCallbackStub* stub = JniCallbackStub_of(env, stubBuffer);
    if (!stub) return;
    JniClosureBlock_free(stub->block);
    if (stub->callback) env->DeleteGlobalRef(stub->callback);
    std::memset(stub, 0, sizeof *stub);
}

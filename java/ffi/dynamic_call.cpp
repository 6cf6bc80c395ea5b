// Dynamic calls from Java: any function, or any entry of a function table,
// called through libffi with the argument and result types given as codes
// and the argument pointers read from a direct buffer that the Java side's
// ParameterList hands over on every call. Calls use the platform's own
// convention (FFI_DEFAULT_ABI). No call allocates: each thread keeps the
// call interfaces it prepared last, since one is a pure function of its
// code list.
#include <cstring>

#include "java/binding/jni_binding.h"
#include "java/ffi/foreign_types.h"

using namespace qu;

namespace {

// A prepared call interface for one code list; libffi only reads it while
// a call runs.
struct PreparedCall {
    bool used;
    uint32_t busy;  // calls running through it on this thread (a callback may call again)
    jint resultCode;
    jint count;
    jint codes[kForeignCallMaxCodes];
    ffi_type* types[kForeignCallMaxCodes];
    ffi_cif cif;
};

constexpr uint32_t kPreparedCalls = 8;
struct PreparedCalls {
    PreparedCall entries[kPreparedCalls];
    uint32_t next;
};
thread_local PreparedCalls tPreparedCalls;

bool PreparedCall_prepare(PreparedCall* call, jint resultCode, const jint* codes, jint count) {
    ffi_type* resultType;
    if (!ForeignTypes_map(&resultCode, 1, true, &resultType) || !ForeignTypes_map(codes, count, false, call->types))
        return false;
    if (ffi_prep_cif(&call->cif, FFI_DEFAULT_ABI, unsigned(count), resultType, call->types) != FFI_OK) return false;
    call->resultCode = resultCode;
    call->count = count;
    std::memcpy(call->codes, codes, sizeof(jint) * size_t(count));
    return true;
}

// Holds the prepared interface of (result code, argument codes) for one
// call: the thread's cached one, or one prepared into `spare` when every
// cached entry is busy. Empty when a code is refused.
class CallInterface {
public:
    CallInterface(jint resultCode, const jint* codes, jint count, PreparedCall* spare) {
        PreparedCalls& cache = tPreparedCalls;
        for (PreparedCall& entry : cache.entries) {
            if (entry.used && entry.resultCode == resultCode && entry.count == count &&
                std::memcmp(entry.codes, codes, sizeof(jint) * size_t(count)) == 0) {
                hold(&entry);
                return;
            }
        }
        PreparedCall* slot = spare;
        for (uint32_t tried = 0; tried < kPreparedCalls && slot == spare; ++tried) {
            PreparedCall& entry = cache.entries[cache.next++ % kPreparedCalls];
            if (!entry.busy) slot = &entry;
        }
        slot->used = false;
        if (PreparedCall_prepare(slot, resultCode, codes, count)) {
            slot->used = slot != spare;
            hold(slot);
        }
    }
    ~CallInterface() {
        if (call_) --call_->busy;
    }
    CallInterface(const CallInterface&) = delete;
    CallInterface& operator=(const CallInterface&) = delete;

    ffi_cif* cif() const { return call_ ? &call_->cif : nullptr; }

private:
    void hold(PreparedCall* call) {
        call_ = call;
        ++call->busy;
    }
    PreparedCall* call_ = nullptr;
};

// The argument area: the address of getByteBuffer's direct buffer plus the
// offset. NULL when there is no list, no direct buffer, or getByteBuffer
// raised (its exception stays pending for the Java caller); *buffer is the
// local reference to delete.
uint8_t* ForeignCall_area(JNIEnv* env, jobject parameters, jint offset, jobject* buffer) {
    *buffer = nullptr;
    if (!parameters || !JniBinding_cache.getByteBuffer) return nullptr;
    *buffer = env->CallObjectMethod(parameters, JniBinding_cache.getByteBuffer);
    if (env->ExceptionCheck() || !*buffer) return nullptr;
    auto* address = static_cast<uint8_t*>(env->GetDirectBufferAddress(*buffer));
    return address ? address + offset : nullptr;
}

// Index -1 is the address itself, index k entry k of the table there.
void* ForeignCall_function(jlong functionOrTable, jint index) {
    if (!functionOrTable || index < -1) return nullptr;
    if (index == -1) return JniBinding_pointer<void>(functionOrTable);
    return JniBinding_pointer<void*>(functionOrTable)[index];
}

// Prepares and makes an interface call: `count` arguments typed by the
// codes, their pointers from word 0 of the area. False when nothing was
// called; the result lands in the 8-byte word, zeroed first.
bool ForeignCall_interface(JNIEnv* env, jlong table, jint index, jobject parameters, jint count, jintArray codes,
                           jint offset, jint resultCode, uint64_t* result) {
    *result = 0;
    jint codeList[kForeignCallMaxCodes];
    if (count < 0 || count > kForeignCallMaxCodes - 1 || !ForeignTypes_read(env, codes, count, codeList)) return false;
    PreparedCall spare;
    CallInterface call(resultCode, codeList, count, &spare);
    void* function = index >= 0 ? ForeignCall_function(table, index) : nullptr;
    if (!call.cif() || !function) return false;
    jobject buffer;
    uint8_t* area = ForeignCall_area(env, parameters, offset, &buffer);
    if (area) ffi_call(call.cif(), FFI_FN(function), result, reinterpret_cast<void**>(area));
    if (buffer) env->DeleteLocalRef(buffer);
    return area != nullptr;
}

template <class T>
T ForeignCall_resultAs(uint64_t word) {
    T value;
    std::memcpy(&value, &word, sizeof value);  // narrow results sit in the low bytes
    return value;
}

}  // namespace

QU_NATIVE(void, quInvokeNativeFunction)(JNIEnv* env, jclass, jlong functionOrTable, jint index, jobject parameters,
                                        jint count, jintArray codes, jint offset) {
    jint codeList[kForeignCallMaxCodes];
    if (count < 1 || count > kForeignCallMaxCodes || !ForeignTypes_read(env, codes, count, codeList)) return;
    PreparedCall spare;
    CallInterface call(codeList[0], codeList + 1, count - 1, &spare);
    void* function = ForeignCall_function(functionOrTable, index);
    if (!call.cif() || !function) return;
    jobject buffer;
    uint8_t* area = ForeignCall_area(env, parameters, offset, &buffer);
    if (area) {
        // Word 0 names where the result goes (or is NULL), words 1 on the arguments.
        void** words = reinterpret_cast<void**>(area);
        uint64_t result = 0;
        ffi_call(call.cif(), FFI_FN(function), &result, words + 1);
        if (words[0]) ForeignTypes_copyValue(call.cif()->rtype, words[0], &result);
    }
    if (buffer) env->DeleteLocalRef(buffer);
}

#define QU_INTERFACE_INVOKER(javaName, JavaType, resultCode, failure, convert)                                      \
    QU_NATIVE(JavaType, javaName)(JNIEnv * env, jclass, jlong, jlong table, jint index, jobject parameters,         \
                                  jint count, jintArray codes, jint offset) {                                       \
        uint64_t result;                                                                                            \
        if (!ForeignCall_interface(env, table, index, parameters, count, codes, offset, resultCode, &result))       \
            return failure;                                                                                         \
        return convert;                                                                                             \
    }

QU_NATIVE(void, quInvokeVoidInterfaceFunction)(JNIEnv* env, jclass, jlong, jlong table, jint index,
                                               jobject parameters, jint count, jintArray codes, jint offset) {
    uint64_t result;
    ForeignCall_interface(env, table, index, parameters, count, codes, offset, kForeignVoid, &result);
}
QU_INTERFACE_INVOKER(quInvokeBooleanInterfaceFunction, jboolean, kForeignU8, JNI_FALSE,
                     JniBinding_boolean(result != 0))
QU_INTERFACE_INVOKER(quInvokeByteInterfaceFunction, jbyte, kForeignU8, 0,
                     static_cast<jbyte>(ForeignCall_resultAs<uint8_t>(result)))
QU_INTERFACE_INVOKER(quInvokeShortInterfaceFunction, jshort, kForeignS16, -1, ForeignCall_resultAs<int16_t>(result))
QU_INTERFACE_INVOKER(quInvokeIntInterfaceFunction, jint, kForeignS32, -1, ForeignCall_resultAs<int32_t>(result))
QU_INTERFACE_INVOKER(quInvokeLongInterfaceFunction, jlong, kForeignS64, -1, ForeignCall_resultAs<int64_t>(result))
QU_INTERFACE_INVOKER(quInvokeFloatInterfaceFunction, jfloat, kForeignFloat, -1.0f, ForeignCall_resultAs<float>(result))
QU_INTERFACE_INVOKER(quInvokeDoubleInterfaceFunction, jdouble, kForeignDouble, -1.0,
                     ForeignCall_resultAs<double>(result))

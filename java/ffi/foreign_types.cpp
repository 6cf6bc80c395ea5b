/*
 * Carries type codes and values between Java and libffi. ForeignTypes_read copies the codes out of
 * a Java array, ForeignTypes_map turns them into ffi_type records, and the other two functions
 * then move single values of those types, by size or widened to a full register.
 */
#include "java/ffi/foreign_types.h"

#include <quillora/quillora.h>

#include <cstring>

namespace qu {

bool ForeignTypes_map(const jint* codes, int32_t count, bool voidAllowedFirst, ffi_type** types) {
    for (int32_t i = 0; i < count; ++i) {
        jint code = codes[i];
        // The range test must come before the lookup, since the code is used directly as an index.
        // After false, types may be partly filled.
        if (code < kForeignS8 || code > kForeignVoid) return false;
        // libffi accepts void as an argument type; a call through it is not sound.
        if (code == kForeignVoid && !(i == 0 && voidAllowedFirst)) return false;
        types[i] = static_cast<ffi_type*>(const_cast<void*>(QuilloraEngine->foreignCallTypes[code]));
    }
    return true;
}

bool ForeignTypes_read(JNIEnv* env, jintArray array, int32_t count, jint* codes) {
    if (!array || count < 0 || env->GetArrayLength(array) < count) return false;
    env->GetIntArrayRegion(array, 0, count, codes);
    return true;
}

void ForeignTypes_copyValue(const ffi_type* type, void* to, const void* from) {
    if (type->type != FFI_TYPE_VOID) std::memcpy(to, from, type->size);
}

void ForeignTypes_storeWidened(const ffi_type* type, void* ffiResult, const void* value) {
    switch (type->type) {
        // Storing through ffi_sarg sign-extends, so int8_t -1 fills the whole word with ones,
        // while the unsigned cases zero-extend 0xFF to 255.
        case FFI_TYPE_SINT8: *static_cast<ffi_sarg*>(ffiResult) = *static_cast<const int8_t*>(value); break;
        case FFI_TYPE_SINT16: *static_cast<ffi_sarg*>(ffiResult) = *static_cast<const int16_t*>(value); break;
        case FFI_TYPE_SINT32: *static_cast<ffi_sarg*>(ffiResult) = *static_cast<const int32_t*>(value); break;
        case FFI_TYPE_UINT8: *static_cast<ffi_arg*>(ffiResult) = *static_cast<const uint8_t*>(value); break;
        case FFI_TYPE_UINT16: *static_cast<ffi_arg*>(ffiResult) = *static_cast<const uint16_t*>(value); break;
        case FFI_TYPE_UINT32: *static_cast<ffi_arg*>(ffiResult) = *static_cast<const uint32_t*>(value); break;
        case FFI_TYPE_VOID: break;
        default: std::memcpy(ffiResult, value, type->size); break;
    }
}

}  // namespace qu

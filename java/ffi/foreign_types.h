// Type codes of the dynamic calls and callback stubs: small integers that
// index the eleven libffi type records of the engine dispatch table. A code
// list is checked before anything is prepared: every code in range, void
// only as a result.
#pragma once

#include <ffi.h>
#include <jni.h>

#include <cstdint>

namespace qu {

enum ForeignTypeCode : int32_t {
    kForeignS8 = 0,
    kForeignS16 = 1,
    kForeignS32 = 2,
    kForeignS64 = 3,
    kForeignU8 = 4,
    kForeignU16 = 5,
    kForeignU32 = 6,
    kForeignFloat = 7,
    kForeignDouble = 8,
    kForeignPointer = 9,
    kForeignVoid = 10,
};

// Result and arguments of a dynamic call together.
constexpr int32_t kForeignCallMaxCodes = 32;

// The codes as type records: types[i] for codes[i]. False when a code is
// outside 0..10, or void where `voidAllowedFirst` does not allow it (only
// codes[0], and only when it is a result).
bool ForeignTypes_map(const jint* codes, int32_t count, bool voidAllowedFirst, ffi_type** types);

// Reads `count` codes of the Java array into `codes`; false (and nothing
// read) for a null array or one shorter than count.
bool ForeignTypes_read(JNIEnv* env, jintArray array, int32_t count, jint* codes);

// Copies a value of the type from `from` to `to`, by its size (1, 2, 4 or 8
// bytes; nothing for void).
void ForeignTypes_copyValue(const ffi_type* type, void* to, const void* from);

// The result of a closure or a call as libffi passes it: integral types
// narrower than a register widened (sign- or zero-extended) into a full
// ffi_arg, other types by their size.
void ForeignTypes_storeWidened(const ffi_type* type, void* ffiResult, const void* value);

}  // namespace qu

/* Quillora engine: basic types, error codes and the records shared with
 * applications and component libraries. Compiles as C11 and as C++. */
#ifndef QUILLORA_TYPES_H
#define QUILLORA_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* Marks a single declaration for C linkage. QU_API is built on it, so an exported function keeps
   an unmangled name even when declared outside an extern "C" block. */
#define QU_EXTERN_C extern "C"
#define QU_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#include <stdbool.h>
#define QU_EXTERN_C
#define QU_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#if defined(QU_BUILDING_LIBRARY)
/* The default visibility matters when the library is compiled with hidden symbols: a function
   without this mark would then be missing from the exports. */
#define QU_API QU_EXTERN_C __attribute__((visibility("default")))
#else
#define QU_API QU_EXTERN_C
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Error codes: 0xCCSS00NN ------------------------------------------ */
#define QU_ERR_NONE 0x00000000u
#define QU_ERR_INVALID_ARGUMENT 0x01000000u
/* Codes split by byte: QU_ERR_PROPERTY_READ_ONLY, 0x01040005, has CC 01, SS 04 and NN 05. Shifting
   right by 24 leaves the class, here 1. Numbers within a group have gaps, so a range loop over NN
   meets undefined codes. */
#define QU_ERR_INVALID_ENGINE 0x01010001u
#define QU_ERR_INVALID_OBJECT 0x01010002u
#define QU_ERR_INVALID_VERSION 0x01020000u
#define QU_ERR_OUT_OF_RANGE 0x01020002u
#define QU_ERR_INVALID_OBJECT_KIND 0x01020003u
#define QU_ERR_INVALID_SIZE 0x01020005u
#define QU_ERR_AT_END 0x01020006u
#define QU_ERR_INVALID_POINTER 0x01030000u
#define QU_ERR_INVALID_CALLBACK 0x01030001u
#define QU_ERR_NO_SUCH_TYPE 0x01040000u
#define QU_ERR_NOT_INSTANTIABLE 0x01040001u
#define QU_ERR_NO_SUCH_CONSTRUCTOR 0x01040002u
#define QU_ERR_NO_SUCH_INTERFACE 0x01040003u
#define QU_ERR_NO_SUCH_PROPERTY 0x01040004u
#define QU_ERR_PROPERTY_READ_ONLY 0x01040005u
#define QU_ERR_NOT_SERIALIZABLE 0x01040006u
#define QU_ERR_NOT_SUPPORTED 0x02000000u
#define QU_ERR_INVALID_STATE 0x03000000u
#define QU_ERR_LIMIT_EXCEEDED 0x03010000u
#define QU_ERR_NOT_MODIFIABLE 0x03010002u
#define QU_ERR_NESTING_MISMATCH 0x03010003u
#define QU_ERR_NOT_INITIALIZED 0x03020001u
#define QU_ERR_NO_SUCH_BUNDLE 0x03080000u
#define QU_ERR_NO_SUCH_CONFIGURATION 0x03080001u
#define QU_ERR_CONFIGURATION_COMMAND_FAILED 0x03080002u
#define QU_ERR_CONFIGURATION_FAILED 0x03080003u
#define QU_ERR_OUT_OF_MEMORY 0x04000001u
#define QU_ERR_IO_FAILURE 0x04000002u
#define QU_ERR_END_OF_DATA 0x04000003u
#define QU_ERR_INTERNAL 0x04000004u
#define QU_ERR_CANCELLED 0x04000005u
#define QU_ERR_NOT_FOUND 0x04000006u

/* ---- Properties every reference-counted object answers -------------- */
#define QU_PROP_EXTERNAL_REFERENCE_COUNT 0x00040000u /* u32, read-only */
#define QU_PROP_INTERNAL_REFERENCE_COUNT 0x00040001u /* u32, read-only */
/* Twice as wide as the two counts: a variable for it needs 8 bytes, not 4. */
#define QU_PROP_MEMORY_FOOTPRINT 0x00040002u         /* u64, read-only */

/* ---- Caller memory functions ------------------------------------------ */
typedef struct MemoryFunctions {
    /* Both memory records open with a 32-bit word, and 1 differs from QU_MEMORY_FUNCTIONS_EX_MARK,
       so that word tells which record a pointer leads to. */
    uint32_t version; /* must be 1 */
    uint32_t reserved;
    /* Sizes are uint64_t rather than size_t; where these are distinct types, the C library's
       functions need a wrapper of the exact signature. */
    void* (*allocateZeroed)(uint64_t count, uint64_t size);
    void (*free)(void* memory);
    void* (*allocate)(uint64_t size);
    void* (*reallocate)(void* memory, uint64_t size);
    uint64_t (*blockSize)(void* memory); /* optional: statistics only */
} MemoryFunctions;

#define QU_MEMORY_FUNCTIONS_EX_MARK 0x00C11E9Du
typedef struct MemoryFunctionsEx {
    uint32_t mark; /* QU_MEMORY_FUNCTIONS_EX_MARK */
    uint32_t reserved;
    const MemoryFunctions* functions; /* NULL: the built-in record */
} MemoryFunctionsEx;

/* ---- References handed out by the exported functions ------------------ */
typedef struct ObjectReference {
    uint32_t kind;
    uint32_t reserved;
    /* The pointer is untyped, so kind is the sole field here that tells what it leads to; read it
       before casting. */
    void* object;
} ObjectReference;

typedef struct MemoryStreamParams {
    const uint8_t* data;
    /* A code unit can be wider than a byte: in UTF-16 the bytes 41 00 form one nonzero unit, so
       that zero byte does not end the text. */
    uint64_t size; /* all ones: text ends at its first zero code unit */
} MemoryStreamParams;

/* Two 4-byte words and five 8-byte pointers give 8 + 40 = 48. With 4-byte pointers the sum
   differs, so a 32-bit build stops here. */
QU_STATIC_ASSERT(sizeof(MemoryFunctions) == 48, "MemoryFunctions is 48 bytes");
QU_STATIC_ASSERT(offsetof(MemoryFunctions, allocateZeroed) == 8, "MemoryFunctions layout");
QU_STATIC_ASSERT(offsetof(MemoryFunctions, free) == 16, "MemoryFunctions layout");
QU_STATIC_ASSERT(offsetof(MemoryFunctions, allocate) == 24, "MemoryFunctions layout");
QU_STATIC_ASSERT(offsetof(MemoryFunctions, reallocate) == 32, "MemoryFunctions layout");
QU_STATIC_ASSERT(offsetof(MemoryFunctions, blockSize) == 40, "MemoryFunctions layout");
QU_STATIC_ASSERT(sizeof(MemoryFunctionsEx) == 16, "MemoryFunctionsEx layout");
QU_STATIC_ASSERT(sizeof(ObjectReference) == 16, "ObjectReference is 16 bytes");
QU_STATIC_ASSERT(offsetof(ObjectReference, object) == 8, "ObjectReference layout");
QU_STATIC_ASSERT(sizeof(MemoryStreamParams) == 16, "MemoryStreamParams layout");

#ifdef __cplusplus
}
#endif

#endif /* QUILLORA_TYPES_H */

/* Quillora engine: typed values and the services callers find by type id
 * rather than through the dispatch: the value service (228), the value
 * quantizer (28) and UUIDs (98). */
#ifndef QUILLORA_VALUES_H
#define QUILLORA_VALUES_H

#include "quillora_services.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Value kinds ------------------------------------------------------------------------ */
/* Numeric kinds: the low byte is the bit width, the 0xF00 nibble says signed
 * (0x200), unsigned (0x300) or real (0x400); 0x100000 marks the pointer-sized
 * kinds; owned and borrowed texts and objects differ by 0x2000. */
typedef uint32_t ValueKind;
#define QU_VALUE_NULL 0u
#define QU_VALUE_INT8 0x10208u
#define QU_VALUE_INT16 0x10210u
#define QU_VALUE_INT32 0x10220u
#define QU_VALUE_INT64 0x10240u
#define QU_VALUE_UINT8 0x10308u
#define QU_VALUE_UINT16 0x10310u
#define QU_VALUE_UINT32 0x10320u
#define QU_VALUE_UINT64 0x10340u
#define QU_VALUE_FLOAT 0x10420u
#define QU_VALUE_DOUBLE 0x10440u
#define QU_VALUE_BOOL 0x20308u       /* u8: 0 false, anything else true */
#define QU_VALUE_CHAR 0x30200u       /* one byte of text */
#define QU_VALUE_STRING 0x131200u    /* NUL-terminated text owned by the value */
#define QU_VALUE_STRING_REF 0x133200u /* NUL-terminated text borrowed by the value */
#define QU_VALUE_OBJECT 0x140000u    /* engine object owned by the value */
#define QU_VALUE_OBJECT_REF 0x142000u /* reference-counted object, one reference held */
#define QU_VALUE_RAW 0x100000u       /* pointer-sized, not interpreted */

/* ValueService (type 228), the public table of its type record; engines made
 * for callers also keep it in the file cache. */
typedef struct ValueServiceFunctions {
    void (*release)(EngineCore*, ValueKind, void*);
    bool (*convert)(EngineCore*, ValueKind, const void*, ValueKind, void*);
    int32_t (*compare)(EngineCore*, ValueKind, const void*, const void*);
    void (*format)(EngineCore*, ValueKind, const void*, TextPrinter*);
} ValueServiceFunctions;
QU_STATIC_ASSERT(sizeof(ValueServiceFunctions) == 4 * sizeof(void*), "4 slots");

/* ---- Value quantizer ------------------------------------------------------------------------ */
#define QU_QUANTIZE_UNIFORM 0u /* equal-width bins */
#define QU_QUANTIZE_KMEANS 1u  /* split seeding, then k-means */

/* Quantizer (type 28), the public table of its type record: (method, values,
 * stride, n, centres out, assignment out, k, distinct count out or NULL, RMS
 * out or NULL) -> centres written, or -1. */
typedef struct QuantizerFunctions {
    int32_t (*quantize)(EngineCore*, uint32_t, const uint32_t*, uint32_t, int32_t, uint32_t*, int32_t*, int32_t,
                        uint32_t*, double*);
} QuantizerFunctions;

/* ---- UUIDs ------------------------------------------------------------------------------------ */
#define QU_UUID_TEXT_SIZE 37u /* 36 characters and a NUL */

/* Uuid (type 98), the public table of its type record: random version-4
 * UUIDs, unique rather than unpredictable. */
typedef struct UuidFunctions {
    void (*generate)(EngineCore*, uint8_t*);
    char* (*format)(EngineCore*, const uint8_t*, char*);
} UuidFunctions;
QU_STATIC_ASSERT(sizeof(UuidFunctions) == 2 * sizeof(void*), "2 slots");

#ifdef __cplusplus
}
#endif

#endif /* QUILLORA_VALUES_H */

// Arrays of unsigned integers at one bit width, packed without gaps into
// 32-bit words (PackedIntArray, type 58, dispatch slot 17), and their stored
// form inside object payloads, which a loader can use in place. The arrays
// are plain blocks owned by the caller, not engine objects.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "core/type/class_kit.h"

namespace qu {

constexpr uint32_t kPackedIntArrayTypeId = QU_TYPE_PACKED_INT_ARRAY;
constexpr uint32_t kPackedIntArrayVersion = ClassKit_version(1, 0, 1);
// Stored forms: up to this version without pad bytes and borrowed byte.
constexpr uint32_t kPackedIntArrayOldestStoredVersion = ClassKit_version(1, 0);
constexpr uint32_t kPackedIntArrayMaxBits = 32;
constexpr uint32_t kPackedIntArrayHeaderSize = 8;

using ::PackedIntArray;

// (bits x count + 31) / 32, in 64 bits.
constexpr uint64_t PackedIntArray_wordsFor(uint32_t bits, uint32_t count) {
    return (uint64_t(bits) * count + 31u) / 32u;
}

// Zero-filled; NULL for bits above 32 (QU_ERR_INVALID_ARGUMENT) or when
// memory runs out.
PackedIntArray* PackedIntArray_create(EngineCore* engine, uint8_t bits, uint32_t count);
// Leaves borrowed arrays and NULL alone.
void PackedIntArray_free(EngineCore* engine, PackedIntArray* array);
int64_t PackedIntArray_wordCount(EngineCore* engine, const PackedIntArray* array);
// From the reader's current stream: in place when the reader allows it and
// the stream shows the whole block, else a copy. NULL with QU_ERR_IO_FAILURE
// for short or damaged data.
PackedIntArray* PackedIntArray_load(EngineCore* engine, ObjectReader* reader);
bool PackedIntArray_store(EngineCore* engine, const PackedIntArray* array, ObjectWriter* writer);
// Values are masked to the width. start + n must not exceed the count.
void PackedIntArray_setRun(EngineCore* engine, PackedIntArray* array, uint32_t start, const uint32_t* values,
                           int32_t n);
void PackedIntArray_getRun(EngineCore* engine, const PackedIntArray* array, uint32_t start, uint32_t* out, int32_t n);
// Value k goes to out[k x stride].
void PackedIntArray_getRunStrided(EngineCore* engine, const PackedIntArray* array, uint32_t start, uint32_t* out,
                                  uint32_t stride, int32_t n);

using ::PackedIntArrayFunctions;

extern const PackedIntArrayFunctions PackedIntArray_functions;
extern const TypeRecord PackedIntArray_typeRecord;

}  // namespace qu

/*
 * Growth and appending for arrays of 32-bit values: an append computes the new total, reserves
 * room for it, and only then writes the values and raises the count, so a refused growth leaves
 * the array unchanged.
 */
#include "core/memory/u32_array.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"

namespace qu {

bool U32Array_reserve(EngineCore* engine, U32Array* array, uint32_t wanted) {
    if (wanted <= array->capacity) return true;
    return GrowthRule_reserve(engine, array->items, array->capacity, wanted);
}

bool U32Array_append(EngineCore* engine, U32Array* array, const uint32_t* values, uint32_t n) {
    // Summed in 64 bits: a count of 4294967295 plus 1 would wrap to 0 in 32 bits and pass the
    // reserve.
    uint64_t needed = uint64_t(array->count) + n;
    if (needed > UINT32_MAX) return Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
    if (!U32Array_reserve(engine, array, uint32_t(needed))) return false;
    if (values)
        std::memcpy(array->items + array->count, values, sizeof(uint32_t) * n);
    else if (n)
        std::memset(array->items + array->count, 0, sizeof(uint32_t) * n);
    array->count += n;
    return true;
}

}  // namespace qu

/*
 * Handles entries as raw 16-byte blocks: growth goes through the shared growth rule, while removal
 * shifts bytes and leaves the capacity as it was.
 */
#include "core/memory/array16.h"

#include <cstring>

#include "core/memory/growth_rule.h"

namespace qu {

namespace {
constexpr uint64_t kEntrySize = 16;
}

bool Array16_reserve(EngineCore* engine, Array16* array, uint32_t needed) {
    return GrowthRule_reserve(engine, &array->entries, &array->capacity, needed, kEntrySize);
}

void Array16_removeAt(EngineCore* /*engine*/, Array16* array, uint32_t index) {
    if (index >= array->count) return;
    uint8_t* entries = static_cast<uint8_t*>(array->entries);
    uint32_t behind = array->count - index - 1;
    // With count 4 and index 1, 32 bytes move from offset 32 to 16; the ranges overlap, so memcpy
    // would not do.
    if (behind) std::memmove(entries + index * kEntrySize, entries + (index + 1) * kEntrySize, behind * kEntrySize);
    array->count--;
}

}  // namespace qu

// A growable array of 16-byte entries (page directories, reference lists,
// hash buckets). A zeroed record is an empty array; the owner frees
// `entries` through the engine allocator.
#pragma once

#include <cstddef>
#include <cstdint>

struct EngineCore;

namespace qu {

struct Array16 {
    void* entries;      // `capacity` entries of 16 bytes
    uint32_t count;     // entries in use
    uint32_t capacity;  // entries reserved
};
static_assert(sizeof(Array16) == 16, "Array16 is 16 bytes");
static_assert(offsetof(Array16, count) == 8 && offsetof(Array16, capacity) == 12, "Array16 layout");

// capacity >= needed afterwards; grows by the growth rule and never shrinks.
// On failure the array is unchanged and QU_ERR_OUT_OF_MEMORY is recorded.
bool Array16_reserve(EngineCore* engine, Array16* array, uint32_t needed);

// Removes the entry at index, moving the later ones down; an index at or
// past count does nothing.
void Array16_removeAt(EngineCore* engine, Array16* array, uint32_t index);

// Typed view of the entries.
template <class Entry>
inline Entry* Array16_entries(const Array16* array) {
    static_assert(sizeof(Entry) == 16, "Array16 holds 16-byte entries");
    return static_cast<Entry*>(array->entries);
}

}  // namespace qu

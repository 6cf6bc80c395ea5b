// The growth rule every growable array and buffer of the engine shares: grow
// to the larger of the need and 1.5 times the old capacity, so that appends
// cost amortized constant time.
#pragma once

#include <cstdint>

struct EngineCore;

namespace qu {

// New capacity for a need above the old capacity: max(need, old * 1.5), the
// product truncated toward zero (0 grows to the need, 10 to 15, 15 to 22).
constexpr uint64_t GrowthRule_capacity(uint64_t oldCapacity, uint64_t needed) {
    uint64_t grown = oldCapacity + oldCapacity / 2;
    return grown > needed ? grown : needed;
}

// Makes *capacity cover `needed` elements of elementSize bytes, reallocating
// *storage through the engine allocator by the growth rule. Capacities are
// 32-bit: a need above 2^32 - 1 is refused (QU_ERR_OUT_OF_MEMORY) and a grown
// capacity is held at 2^32 - 1. On failure *storage and *capacity are left
// as they were and the error is recorded on the engine.
bool GrowthRule_reserve(EngineCore* engine, void** storage, uint32_t* capacity, uint64_t needed,
                        uint64_t elementSize);

template <class T>
inline bool GrowthRule_reserve(EngineCore* engine, T*& storage, uint32_t& capacity, uint64_t needed) {
    void* block = storage;
    if (!GrowthRule_reserve(engine, &block, &capacity, needed, sizeof(T))) return false;
    storage = static_cast<T*>(block);
    return true;
}

}  // namespace qu

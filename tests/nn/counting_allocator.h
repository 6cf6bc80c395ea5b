// One engine core for the numeric tests, on memory functions that count what
// is taken and given back and can be told to fail.
#pragma once

#include <cstdint>

#include "core/engine/engine_core.h"
#include "core/engine_test_support.h"

namespace qu::test {

// The engine every numeric test allocates through; made on first use.
inline EngineCore* testEngine() {
    static EngineCore* engine = EngineCore_create(&CountingMemory::functions, nullptr, nullptr);
    return engine;
}

// Live blocks counted from its construction, and allocation failures on
// request.
class CountingAllocator {
public:
    // The engine is made first, so that its own blocks are not counted.
    CountingAllocator() {
        testEngine();
        start_ = CountingMemory::liveBlocks.load();
    }
    ~CountingAllocator() { CountingMemory::failAfter = -1; }
    int64_t live() const { return CountingMemory::liveBlocks.load() - start_; }
    // Allocations after the next `n` ones fail; negative: never.
    void failAfter(int64_t n) { CountingMemory::failAfter = n; }

private:
    int64_t start_ = 0;
};

}  // namespace qu::test

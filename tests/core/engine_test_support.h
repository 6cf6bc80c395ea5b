// Engines for tests: memory functions that count every block, so a test can
// prove that nothing is lost, and a fixture that makes an engine core.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <malloc.h>

#include "core/engine/core_services.h"
#include "core/engine/engine_core.h"

namespace qu::test {

// The counters are static, so they span the whole process. Blocks that do not pass through these
// functions are not counted.
struct CountingMemory {
    static inline std::atomic<int64_t> liveBlocks{0};
    static inline std::atomic<int64_t> liveBytes{0};
    // Allocations left before the functions start failing; negative: never.
    static inline std::atomic<int64_t> failAfter{-1};

    // Spends one unit of failAfter per request. With 2, two requests succeed and the third fails;
    // the value then stays at 0, so later ones fail too. A failed exchange loads the current value
    // into left and the loop looks again.
    static bool take() {
        int64_t left = failAfter.load();
        while (left >= 0) {
            if (left == 0) return false;
            if (failAfter.compare_exchange_weak(left, left - 1)) return true;
        }
        return true;
    }
    // Counts the usable size, not the requested one, because free is given no size and must
    // subtract the same number.
    static void* counted(void* block) {
        if (block) {
            liveBlocks += 1;
            liveBytes += static_cast<int64_t>(malloc_usable_size(block));
        }
        return block;
    }
    static void* allocateZeroed(uint64_t count, uint64_t size) { return take() ? counted(std::calloc(count, size)) : nullptr; }
    static void* allocate(uint64_t size) { return take() ? counted(std::malloc(size)) : nullptr; }
    static void free(void* block) {
        if (!block) return;
        liveBlocks -= 1;
        liveBytes -= static_cast<int64_t>(malloc_usable_size(block));
        std::free(block);
    }
    static void* reallocate(void* block, uint64_t size) {
        if (!take()) return nullptr;
        // Read before realloc, which may release the old block. If realloc fails, the old block
        // stays valid and both counters keep their values.
        int64_t old = block ? static_cast<int64_t>(malloc_usable_size(block)) : 0;
        void* grown = std::realloc(block, size);
        if (!grown) return nullptr;
        if (!block) liveBlocks += 1;
        liveBytes += static_cast<int64_t>(malloc_usable_size(grown)) - old;
        return grown;
    }
    static uint64_t blockSize(void* block) { return malloc_usable_size(block); }

    static inline const MemoryFunctions functions = {1, 0, allocateZeroed, CountingMemory::free, allocate,
                                                      reallocate, blockSize};
    // The same functions with a null blockSize entry, for an engine that has to do without it.
    static inline const MemoryFunctions withoutBlockSize = {1, 0, allocateZeroed, CountingMemory::free, allocate,
                                                             reallocate, nullptr};
};

// Every test starts and ends with nothing allocated through the counting
// functions.
class EngineTest : public ::testing::Test {
protected:
    EngineCore* engine = nullptr;

    void SetUp() override {
        CountingMemory::failAfter = -1;
        ASSERT_EQ(CountingMemory::liveBlocks.load(), 0);
        engine = EngineCore_create(&CountingMemory::functions, nullptr, nullptr);
        ASSERT_NE(engine, nullptr);
    }
    // Runs even when SetUp stopped at a failed assertion, so engine can be null here. The engine
    // is destroyed before the counters are compared, because its own blocks are counted too.
    void TearDown() override {
        CountingMemory::failAfter = -1;
        if (engine) EngineCore_destroy(engine);
        EXPECT_EQ(CountingMemory::liveBlocks.load(), 0);
        EXPECT_EQ(CountingMemory::liveBytes.load(), 0);
    }
    uint32_t lastError(const char** message = nullptr) { return CoreServices_getError(engine, message); }
    void clearError() { CoreServices_setError(engine, 0, nullptr); }
};

}  // namespace qu::test

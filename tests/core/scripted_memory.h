// Counting memory functions with two twists for tests of the growable
// records: reallocation always moves the block and spoils the old one (so a
// pointer kept across a growth reads wrong bytes), and an allocation can be
// answered with a block the test chooses.
#pragma once

#include <algorithm>
#include <cstring>
#include <malloc.h>

#include "core/engine_test_support.h"

namespace qu::test {

struct ScriptedMemory {
    // Answers the next allocations instead of malloc while set; never freed.
    static inline void* overrideBlock = nullptr;

    static void* allocate(uint64_t size) {
        if (overrideBlock) return CountingMemory::take() ? overrideBlock : nullptr;
        return CountingMemory::allocate(size);
    }
    static void free(void* block) {
        if (block && block == overrideBlock) return;
        if (block) std::memset(block, 0xEE, malloc_usable_size(block));
        CountingMemory::free(block);
    }
    static void* reallocate(void* block, uint64_t size) {
        void* moved = CountingMemory::allocate(size);
        if (moved && block) {
            std::memcpy(moved, block, std::min<uint64_t>(malloc_usable_size(block), size));
            ScriptedMemory::free(block);
        }
        return moved;
    }
    static uint64_t blockSize(void* block) { return block == overrideBlock ? 0 : malloc_usable_size(block); }

    static inline const MemoryFunctions functions = {1, 0, CountingMemory::allocateZeroed, ScriptedMemory::free,
                                                      allocate, reallocate, blockSize};
};

class ScriptedEngineTest : public EngineTest {
protected:
    void SetUp() override {
        CountingMemory::failAfter = -1;
        ScriptedMemory::overrideBlock = nullptr;
        ASSERT_EQ(CountingMemory::liveBlocks.load(), 0);
        engine = EngineCore_create(&ScriptedMemory::functions, nullptr, nullptr);
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override {
        ScriptedMemory::overrideBlock = nullptr;
        EngineTest::TearDown();
    }
    // Allocations still allowed before the memory functions fail; -1: no limit.
    void failAllocationsAfter(int64_t allowed) { CountingMemory::failAfter = allowed; }
};

}  // namespace qu::test

/*
 * Checks that a vector using the engine's allocator draws its blocks from the counted memory, and
 * that a refused allocation reaches the caller as an exception.
 */
#include "core/memory/engine_allocator.h"

#include <gtest/gtest.h>

#include "core/scripted_memory.h"

using namespace qu;
using qu::test::CountingMemory;
using qu::test::ScriptedEngineTest;

namespace {

class EngineAllocatorTest : public ScriptedEngineTest {};

TEST_F(EngineAllocatorTest, ContainerMemoryGoesThroughTheEngine) {
    int64_t before = CountingMemory::liveBlocks.load();
    {
        EngineVector<int> values{EngineAllocator<int>(engine)};
        for (int i = 0; i < 1000; ++i) values.push_back(i);
        EXPECT_GT(CountingMemory::liveBlocks.load(), before);
        EXPECT_EQ(values[999], 999);
    }
    // The inner scope has ended the vector's life, so a block it failed to give back would leave
    // the count above before.
    EXPECT_EQ(CountingMemory::liveBlocks.load(), before);
}

TEST_F(EngineAllocatorTest, RefusedAllocationThrowsBadAlloc) {
    EngineVector<int> values{EngineAllocator<int>(engine)};
    failAllocationsAfter(0);
    EXPECT_THROW(values.reserve(16), std::bad_alloc);
    failAllocationsAfter(-1);
    EXPECT_TRUE(values.empty());
}

}  // namespace

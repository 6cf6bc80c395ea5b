#include "core/engine/core_services.h"

#include <cstring>
#include <gtest/gtest.h>

#include "core/type/type_registry.h"
#include "tests/core/engine_test_support.h"

using namespace qu;
using qu::test::CountingMemory;

namespace {

class CoreServicesTest : public qu::test::EngineTest {
protected:
    AllocationStatistics stats() { return engine->statistics; }
};

TEST_F(CoreServicesTest, AllocationsAreCountedAndGivenBack) {
    AllocationStatistics before = stats();
    void* a = CoreServices_allocate(engine, 100, 3);
    void* b = CoreServices_allocateZeroed(engine, 8, 8);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(static_cast<uint8_t*>(b)[i], 0);
    EXPECT_EQ(stats().liveBlocks, before.liveBlocks + 2);
    EXPECT_EQ(stats().allocationCalls, before.allocationCalls + 2);
    EXPECT_GE(stats().liveBytes, before.liveBytes + 364);
    a = CoreServices_reallocate(engine, a, 1000, 10);
    ASSERT_NE(a, nullptr);
    EXPECT_GE(stats().liveBytes, before.liveBytes + 10064);
    EXPECT_GE(stats().peakBytes, stats().liveBytes);
    CoreServices_free(engine, a);
    CoreServices_free(engine, b);
    CoreServices_free(engine, nullptr);
    EXPECT_EQ(stats().liveBlocks, before.liveBlocks);
    EXPECT_EQ(stats().liveBytes, before.liveBytes);
    void* fresh = CoreServices_reallocate(engine, nullptr, 16, 1);  // a new block
    EXPECT_EQ(stats().liveBlocks, before.liveBlocks + 1);
    CoreServices_free(engine, fresh);
}

// A product that does not fit in 64 bits is refused, never wrapped into a
// short block.
TEST_F(CoreServicesTest, OverflowingSizesAreRefused) {
    AllocationStatistics before = stats();
    const uint64_t half = uint64_t(1) << 33;
    EXPECT_EQ(CoreServices_allocate(engine, half, half), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
    clearError();
    EXPECT_EQ(CoreServices_allocateZeroed(engine, UINT64_MAX, 2), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
    void* block = CoreServices_allocate(engine, 8, 1);
    EXPECT_EQ(CoreServices_reallocate(engine, block, half, half), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
    CoreServices_free(engine, block);  // still the caller's
    EXPECT_EQ(stats().liveBlocks, before.liveBlocks);
    EXPECT_EQ(stats().allocationCalls, before.allocationCalls + 1);
    clearError();
}

TEST_F(CoreServicesTest, FailedAllocationsCountNothing) {
    AllocationStatistics before = stats();
    CountingMemory::failAfter = 0;
    EXPECT_EQ(CoreServices_allocate(engine, 8, 1), nullptr);
    EXPECT_EQ(CoreServices_reallocate(engine, nullptr, 8, 1), nullptr);
    CountingMemory::failAfter = -1;
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(stats().allocationCalls, before.allocationCalls);
    EXPECT_EQ(stats().liveBlocks, before.liveBlocks);
    clearError();
}

TEST_F(CoreServicesTest, StatisticsOffChangeNothingAndNeverUnderflow) {
    engine->flags |= kEngineFlagNoStatistics;
    engine->statistics = {};
    void* a = CoreServices_allocate(engine, 64, 1);
    a = CoreServices_reallocate(engine, a, 128, 1);
    void* b = CoreServices_allocate(engine, 64, 1);
    CoreServices_free(engine, b);
    EXPECT_EQ(stats().liveBlocks, 0u);
    EXPECT_EQ(stats().allocationCalls, 0u);
    EXPECT_EQ(stats().liveBytes, 0u);
    // Back on: freeing a block made while they were off takes nothing below 0.
    engine->flags &= ~kEngineFlagNoStatistics;
    CoreServices_free(engine, a);
    EXPECT_EQ(stats().liveBlocks, 0u);
    EXPECT_EQ(stats().liveBytes, 0u);
}

TEST_F(CoreServicesTest, SwapAndCompareAndSwap) {
    char a[8] = "abcdefg", b[8] = "1234567";
    CoreServices_swapMemory(engine, a, b, 7, 1);
    EXPECT_STREQ(a, "1234567");
    EXPECT_STREQ(b, "abcdefg");
    uint32_t word = 5;
    EXPECT_FALSE(CoreServices_compareAndSwap32(engine, &word, 4, 9));
    EXPECT_TRUE(CoreServices_compareAndSwap32(engine, &word, 5, 9));
    EXPECT_EQ(word, 9u);
    uint64_t wide = 1;
    EXPECT_TRUE(CoreServices_compareAndSwap64(engine, &wide, 1, uint64_t(1) << 40));
    void* pointer = nullptr;
    EXPECT_TRUE(CoreServices_compareAndSwapPointer(engine, &pointer, nullptr, &word));
    EXPECT_EQ(pointer, &word);
    EXPECT_TRUE(CoreServices_isReadable(engine, a, 0));
    EXPECT_FALSE(CoreServices_isWritable(engine, nullptr, 4));
}

TEST_F(CoreServicesTest, Time) {
    EXPECT_GT(CoreServices_currentTime(engine), 1600000000);
    double first = CoreServices_counterSeconds(engine);
    EXPECT_GT(first, 0.0);
    EXPECT_GE(CoreServices_counterSeconds(engine), first);
    EXPECT_GE(CoreServices_processCpuSeconds(engine), 0.0);
}

TEST_F(CoreServicesTest, ChildEnginesTakeMemoryFromTheParent) {
    AllocationStatistics before = stats();
    EngineCore* child = CoreServices_createChildEngine(engine);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parent, engine);
    EXPECT_GT(stats().liveBlocks, before.liveBlocks);
    uint64_t childBlocks = child->statistics.liveBlocks;
    void* block = CoreServices_allocate(child, 32, 1);
    EXPECT_EQ(child->statistics.liveBlocks, childBlocks + 1);  // counted in both
    EXPECT_EQ(stats().liveBlocks, before.liveBlocks + childBlocks + 1);
    CoreServices_free(child, block);
    // The child's errors are the parent's, on the same thread.
    CoreServices_setError(child, QU_ERR_CANCELLED, "from the child");
    const char* message;
    EXPECT_EQ(CoreServices_getError(engine, &message), QU_ERR_CANCELLED);
    EXPECT_STREQ(message, "from the child");
    CoreServices_setError(engine, QU_ERR_IO_FAILURE, nullptr);
    EXPECT_EQ(CoreServices_getError(child, nullptr), QU_ERR_IO_FAILURE);
    CoreServices_destroyChildEngine(engine, child);
    EXPECT_EQ(stats().liveBlocks, before.liveBlocks);
    clearError();
}

}  // namespace

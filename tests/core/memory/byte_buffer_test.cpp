/*
 * Tests a growing byte buffer, an array of 16-byte entries and the growth rule they share. One
 * table of capacities drives the rule itself and both containers, so they cannot drift apart
 * unnoticed. Other tests cover appends whose source lies in the buffer, failed growth and sizes
 * beyond 32 bits, where the old contents must stay. The containers do not free themselves: the
 * fixtures give the memory back through the engine before the base class's TearDown.
 */
#include "core/memory/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory/array16.h"
#include "core/memory/growth_rule.h"
#include "core/scripted_memory.h"

using namespace qu;
using qu::test::ScriptedEngineTest;

namespace {

// From 15, a need of 16 gives 22, as 22.5 is cut off. From 1, a need of 2 gives 2, because 1.5 is
// cut to 1 and the need is larger. A need of 3 at capacity 10 changes nothing: reserve does not
// shrink.
struct Growth {
    uint32_t capacity;  // reached first by a reserve from empty
    uint32_t needed;
    uint32_t expected;
};
// Zero grows to exactly the need; otherwise max(need, 1.5 x old) truncated.
constexpr Growth kGrowth[] = {
    {0, 7, 7}, {10, 11, 15}, {10, 40, 40}, {15, 16, 22}, {10, 10, 10}, {10, 3, 10}, {1, 2, 2}, {3, 4, 4},
};

class ByteBufferTest : public ScriptedEngineTest {
protected:
    ByteBuffer buffer{};
    void TearDown() override {
        CoreServices_free(engine, buffer.bytes);
        ScriptedEngineTest::TearDown();
    }
    // Built from the length, so zero bytes in the buffer are kept.
    std::string text() const { return std::string(reinterpret_cast<char*>(buffer.bytes), buffer.length); }
    void fill(const char* s, uint32_t capacity) {
        // The buffer must be empty here: growth from zero gives exactly the requested capacity, so
        // the tests know when the next append has to grow. The text must fit into it.
        ASSERT_TRUE(ByteBuffer_reserve(engine, 0, &buffer, capacity));
        ASSERT_TRUE(ByteBuffer_append(engine, 0, &buffer, reinterpret_cast<const uint8_t*>(s), strlen(s)));
        ASSERT_EQ(buffer.capacity, capacity);
    }
};

class Array16Test : public ScriptedEngineTest {
protected:
    Array16 array{};
    void TearDown() override {
        CoreServices_free(engine, array.entries);
        ScriptedEngineTest::TearDown();
    }
    void fillNumbered(uint32_t count) {
        ASSERT_TRUE(Array16_reserve(engine, &array, count));
        auto* entries = Array16_entries<uint64_t[2]>(&array);
        // Both halves carry the number, so an entry that was moved only in part shows.
        for (uint32_t i = 0; i < count; i++) entries[i][0] = entries[i][1] = i;
        array.count = count;
    }
};

}  // namespace

TEST(GrowthRule, CapacityTable) {
    for (const Growth& g : kGrowth) {
        // The rule is defined for a need above the capacity; the other rows are for the reserve
        // tests.
        if (g.needed <= g.capacity) continue;
        EXPECT_EQ(GrowthRule_capacity(g.capacity, g.needed), g.expected) << g.capacity << " -> " << g.needed;
    }
}

TEST_F(ByteBufferTest, ReserveFollowsTheGrowthRule) {
    for (const Growth& g : kGrowth) {
        ByteBuffer b{};
        ASSERT_TRUE(ByteBuffer_reserve(engine, 0, &b, g.capacity));
        EXPECT_EQ(b.capacity, g.capacity);
        EXPECT_TRUE(ByteBuffer_reserve(engine, 0, &b, g.needed));
        EXPECT_EQ(b.capacity, g.expected) << g.capacity << " -> " << g.needed;
        EXPECT_EQ(b.length, 0u);
        CoreServices_free(engine, b.bytes);
    }
}

TEST_F(ByteBufferTest, ReserveCountsTheTerminator) {
    // The second argument is the number of terminator bytes, added to the request: 8 + 2 gives 10.
    ASSERT_TRUE(ByteBuffer_reserve(engine, 2, &buffer, 8));
    EXPECT_EQ(buffer.capacity, 10u);
    ASSERT_TRUE(ByteBuffer_reserve(engine, 2, &buffer, 9));  // needs 11: grows from 10 to 15
    EXPECT_EQ(buffer.capacity, 15u);
}

TEST_F(ByteBufferTest, AppendCopiesAndKeepsRoomForTheTerminator) {
    ASSERT_TRUE(ByteBuffer_append(engine, 1, &buffer, reinterpret_cast<const uint8_t*>("hello"), 5));
    EXPECT_EQ(text(), "hello");
    EXPECT_EQ(buffer.capacity, 6u);
    // Needs 12 + 1 = 13 bytes, more than 1.5 x 6 = 9, so here the need decides the capacity.
    ASSERT_TRUE(ByteBuffer_append(engine, 1, &buffer, reinterpret_cast<const uint8_t*>(", world"), 7));
    EXPECT_EQ(text(), "hello, world");
    EXPECT_GE(buffer.capacity, buffer.length + 1);
}

TEST_F(ByteBufferTest, AppendOfNullWritesZeros) {
    fill("ab", 2);
    ASSERT_TRUE(ByteBuffer_append(engine, 0, &buffer, nullptr, 3));
    // The length is given because the literal would otherwise end at its first zero.
    EXPECT_EQ(text(), std::string("ab\0\0\0", 5));
}

TEST_F(ByteBufferTest, AppendOfNothingOnlyMakesRoomForTheTerminator) {
    ASSERT_TRUE(ByteBuffer_append(engine, 2, &buffer, nullptr, 0));
    EXPECT_EQ(buffer.length, 0u);
    EXPECT_EQ(buffer.capacity, 2u);
}

// The source lies in the buffer being appended to; the scripted allocator
// always moves a grown block and spoils the old one.
TEST_F(ByteBufferTest, AppendOfItsOwnBytesSurvivesGrowth) {
    struct Case {
        uint32_t offset, n;
        const char* expected;
    };
    const Case cases[] = {
        {0, 6, "abcdefabcdef"},   // the whole buffer
        {2, 3, "abcdefcde"},      // a range inside
        {5, 1, "abcdeff"},        // the last byte
    };
    for (const Case& c : cases) {
        buffer.length = 0;
        CoreServices_free(engine, buffer.bytes);
        buffer = {};
        fill("abcdef", 6);
        const uint8_t* old = buffer.bytes;
        // The source pointer is computed before the call and points into the old block. Each case
        // needs at least 6 + 1 + 1 = 8 bytes and has 6, so the buffer grows and the source must be
        // found again in the new block.
        ASSERT_TRUE(ByteBuffer_append(engine, 1, &buffer, buffer.bytes + c.offset, c.n));
        EXPECT_NE(buffer.bytes, old);
        EXPECT_EQ(text(), c.expected) << "offset " << c.offset;
    }
}

TEST_F(ByteBufferTest, AppendOfTheDestinationItselfCopiesNothing) {
    fill("abc", 8);
    memcpy(buffer.bytes + 3, "xyz", 3);  // reserved bytes behind the length
    // The source is exactly where the append would write, and 6 bytes fit into 8, so nothing moves
    // and just the length grows.
    ASSERT_TRUE(ByteBuffer_append(engine, 0, &buffer, buffer.bytes + 3, 3));
    EXPECT_EQ(text(), "abcxyz");
}

TEST_F(ByteBufferTest, FailedGrowthLeavesTheBufferIntact) {
    fill("abcdef", 6);
    // Copies the pointer and the sizes, not the bytes; the text is compared separately.
    ByteBuffer before = buffer;
    clearError();
    failAllocationsAfter(0);
    EXPECT_FALSE(ByteBuffer_append(engine, 0, &buffer, reinterpret_cast<const uint8_t*>("g"), 1));
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
    EXPECT_FALSE(ByteBuffer_reserve(engine, 0, &buffer, 7));
    EXPECT_FALSE(ByteBuffer_append(engine, 0, &buffer, buffer.bytes, 6));
    EXPECT_EQ(buffer.bytes, before.bytes);
    EXPECT_EQ(buffer.length, before.length);
    EXPECT_EQ(buffer.capacity, before.capacity);
    EXPECT_EQ(text(), "abcdef");
}

TEST_F(ByteBufferTest, NeedsBeyond32BitsAreRefused) {
    fill("abc", 3);
    clearError();
    // In 32 bits the sum with the terminator would wrap to 0 and seem to fit into the 3 bytes
    // there are.
    EXPECT_FALSE(ByteBuffer_reserve(engine, 1, &buffer, UINT32_MAX));
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
    buffer.length = UINT32_MAX - 1;  // pretend; nothing is written on refusal
    EXPECT_FALSE(ByteBuffer_append(engine, 0, &buffer, nullptr, 2));
    // Restored before text() is called, which would otherwise read far past the block.
    buffer.length = 3;
    EXPECT_EQ(buffer.capacity, 3u);
    EXPECT_EQ(text(), "abc");
}

TEST_F(Array16Test, ReserveFollowsTheGrowthRuleAndKeepsEntries) {
    for (const Growth& g : kGrowth) {
        Array16 a{};
        ASSERT_TRUE(Array16_reserve(engine, &a, g.capacity));
        // At capacity 0 there may be no block to write to.
        if (g.capacity) memset(a.entries, 0x5A, g.capacity * 16);
        EXPECT_TRUE(Array16_reserve(engine, &a, g.needed));
        EXPECT_EQ(a.capacity, g.expected) << g.capacity << " -> " << g.needed;
        // Compares the bytes of the old capacity; those added by growth have no promised content.
        for (uint32_t i = 0; i < g.capacity * 16; i++) ASSERT_EQ(static_cast<uint8_t*>(a.entries)[i], 0x5A);
        CoreServices_free(engine, a.entries);
    }
}

TEST_F(Array16Test, FailedGrowthLeavesTheArrayIntact) {
    fillNumbered(4);
    void* entries = array.entries;
    clearError();
    failAllocationsAfter(0);
    EXPECT_FALSE(Array16_reserve(engine, &array, 5));
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(array.entries, entries);
    EXPECT_EQ(array.capacity, 4u);
    // The second half of the last entry, so the old contents are still there to the end.
    EXPECT_EQ(Array16_entries<uint64_t[2]>(&array)[3][1], 3u);
}

TEST_F(Array16Test, RemoveAt) {
    struct Case {
        uint32_t index;
        std::vector<uint64_t> left;
    };
    // Later entries move down and keep their order. Indices 4 and 100 are past the end of four
    // entries and remove nothing.
    const Case cases[] = {
        {1, {0, 2, 3}}, {0, {1, 2, 3}}, {3, {0, 1, 2}}, {4, {0, 1, 2, 3}}, {100, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        array.count = 0;
        fillNumbered(4);
        Array16_removeAt(engine, &array, c.index);
        ASSERT_EQ(array.count, c.left.size()) << "index " << c.index;
        auto* entries = Array16_entries<uint64_t[2]>(&array);
        for (uint32_t i = 0; i < array.count; i++) {
            EXPECT_EQ(entries[i][0], c.left[i]);
            EXPECT_EQ(entries[i][1], c.left[i]);
        }
    }
}

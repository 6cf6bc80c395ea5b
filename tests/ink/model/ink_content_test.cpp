// Content records: growth of the item array, release with and without the
// array, the item limit, and appends that fail part way through.
#include "tests/ink/ink_test_support.h"

namespace qu::test {
namespace {

using ContentTest = InkTest;

TEST_F(ContentTest, ItemArrayGrowsByHalf) {
    const struct {
        uint32_t capacity, grown;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {10, 15}};
    for (auto c : cases) {
        InkContent content{};
        for (uint32_t i = 0; i < c.capacity; ++i) ASSERT_NE(InkContent_appendItem(engine, &content, 7), nullptr);
        content.capacity = c.capacity;  // as if grown exactly
        content.items = static_cast<InkItemOf<float>*>(
            CoreServices_reallocate(engine, content.items, sizeof(InkItemOf<float>), c.capacity ? c.capacity : 1));
        ASSERT_NE(InkContent_appendItem(engine, &content, 7), nullptr);
        EXPECT_EQ(content.capacity, c.grown) << c.capacity;
        InkContent_release(engine, &content, false);
    }
}

TEST_F(ContentTest, ReleaseKeepsTheArrayOnlyWhenAsked) {
    InkContent content{};
    const float xy[] = {1, 2};
    const WeightedEntry entries[] = {entry("ab"), entry("c")};
    const uint8_t flags[] = {1, 0};
    ASSERT_TRUE(InkContent_appendStroke<float>(engine, &content, xy, 4, xy + 1, 4, 1, 3, 0.5f));
    ASSERT_TRUE(InkContent_appendCharacterCandidates<float>(engine, &content, entries, 2, {0, 0, 1, 1},
                                                            {5, flags, 6, 7, 8}));
    ASSERT_TRUE(InkContent_appendText(engine, &content, entries, 2));
    content.hasBox = content.hasGuides = 1;
    InkItemOf<float>* items = content.items;
    const uint32_t capacity = content.capacity;
    EXPECT_TRUE(InkContent_release(engine, &content, true));
    EXPECT_EQ(content.count, 0u);
    EXPECT_EQ(content.items, items);
    EXPECT_EQ(content.capacity, capacity);
    EXPECT_EQ(content.hasBox + content.hasGuides, 0);
    EXPECT_TRUE(InkContent_release(engine, &content, false));
    EXPECT_EQ(content.items, nullptr);
    EXPECT_EQ(content.capacity, 0u);
}

TEST_F(ContentTest, NoMoreThanTheItemLimit) {
    InkContent16 content{};
    for (uint32_t i = 0; i < QU_INK_MAX_ITEMS; ++i) ASSERT_NE(InkContent_appendItem(engine, &content, 9), nullptr);
    EXPECT_EQ(InkContent_appendItem(engine, &content, 9), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    EXPECT_EQ(content.count, QU_INK_MAX_ITEMS);
    InkContent_release(engine, &content, false);
}

TEST_F(ContentTest, FailedAppendsLeaveTheContentAsItWas) {
    const WeightedEntry entries[] = {entry("one"), entry("two"), entry("three")};
    const uint8_t flags[] = {1, 2, 3};
    const int16_t xy[] = {1, 2, 3, 4};
    for (int kind = 0; kind < 3; ++kind) {
        bool done = false;
        for (int64_t budget = 0; !done; ++budget) {
            InkContent16 content{};
            ASSERT_NE(InkContent_appendItem(engine, &content, 9), nullptr);
            CountingMemory::failAfter = budget;
            if (kind == 0)
                done = InkContent_appendStroke<int16_t>(engine, &content, xy, 4, xy + 1, 4, 2, 1, 1);
            else if (kind == 1)
                done = InkContent_appendCharacterCandidates<int16_t>(engine, &content, entries, 3, {0, 0, 0, 0},
                                                                     {1, flags, 2, 3, 4});
            else
                done = InkContent_appendText(engine, &content, entries, 3);
            CountingMemory::failAfter = -1;
            EXPECT_EQ(content.count, done ? 2u : 1u);
            if (!done) {
                EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
            }
            InkContent_release(engine, &content, false);
            ASSERT_LT(budget, 20);
        }
    }
}

}  // namespace
}  // namespace qu::test

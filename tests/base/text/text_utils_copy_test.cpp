/*
 * Checks the text helpers that allocate from the engine: copies, joined texts and the edit
 * distance. The caller frees each text it gets, and a failed allocation shows as null, or as -1
 * for the distance.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/text/text_utils.h"
#include "core/engine_test_support.h"

namespace qu {
namespace {

using TextUtilsCopy = test::EngineTest;

TEST_F(TextUtilsCopy, DuplicateCopiesTheRange) {
    const char* text = "abcdef";
    char* all = TextUtils_duplicate(engine, text, nullptr);
    // The end is exclusive: from 1 to 3 gives the two characters `bc`. A null end, as in the call
    // above, takes the text up to its terminator.
    char* part = TextUtils_duplicate(engine, text + 1, text + 3);
    ASSERT_NE(all, nullptr);
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(all, "abcdef");
    EXPECT_STREQ(part, "bc");
    CoreServices_free(engine, all);
    CoreServices_free(engine, part);
}

TEST_F(TextUtilsCopy, ConcatJoinsAtMostTwentyTexts) {
    char* joined = TextUtils_concat(engine, "a", "bc", "", "d", nullptr);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "abcd");
    CoreServices_free(engine, joined);

    // Nine digits and the letters `a` to `k` make twenty texts; the next one is dropped without an
    // error.
    joined = TextUtils_concat(engine, "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c", "d", "e", "f", "g",
                              "h", "i", "j", "k", "IGNORED", nullptr);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "123456789abcdefghijk");
    CoreServices_free(engine, joined);

    // No texts at all still give an allocated empty text, which has to be freed.
    joined = TextUtils_concat(engine, nullptr);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "");
    CoreServices_free(engine, joined);
}

TEST_F(TextUtilsCopy, FailedAllocationsAnswerNullWithTheError) {
    // From here on allocations fail.
    test::CountingMemory::failAfter = 0;
    EXPECT_EQ(TextUtils_duplicate(engine, "abc", nullptr), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
    // Cleared so that the next check sees the error set by the join and not the earlier one.
    clearError();
    EXPECT_EQ(TextUtils_concat(engine, "a", "b", nullptr), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(TextUtils_editDistance(engine, reinterpret_cast<const uint8_t*>("ab"), 2,
                                     reinterpret_cast<const uint8_t*>("ba"), 2),
              -1);
    // The cases that need no rows still answer.
    EXPECT_EQ(TextUtils_editDistance(engine, nullptr, 0, reinterpret_cast<const uint8_t*>("abc"), 3), 3);
    EXPECT_EQ(TextUtils_editDistance(engine, reinterpret_cast<const uint8_t*>("ab"), 2,
                                     reinterpret_cast<const uint8_t*>("ab"), 2),
              0);
}

}  // namespace
}  // namespace qu

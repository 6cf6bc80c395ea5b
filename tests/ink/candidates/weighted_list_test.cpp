// Weighted candidate lists: character candidates are one grapheme cluster
// as ICU counts them, the space rule, entries taken over on success and
// left to the caller on failure, growth by the growth rule, clear keeping
// the array.
#include "ink/candidates/weighted_list.h"

#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include "tests/ink/ink_test_support.h"

namespace qu::test {
namespace {

// Compares the list's verdict on each text with a count taken from ICU itself, so the expected
// result is computed instead of being written out by hand. The fixture holds one character list
// and one string list. Its add() helper allocates a text block, offers it to the matching list and
// checks who owns the block afterwards. The growth failure test makes the same call by hand,
// because it has to inspect the entry after the refusal.
int32_t icuClusters(const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    UChar utf16[64];
    int32_t length = 0;
    u_strFromUTF8(utf16, 64, &length, utf8.data(), int32_t(utf8.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status));
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "en", utf16, length, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    int32_t clusters = 0;
    // The first boundary is position 0 and is not counted; each later boundary closes one cluster.
    // "e\xCC\x81" has boundaries at 0 and 2 and gives 1.
    for (int32_t p = ubrk_first(it); (p = ubrk_next(it)) != UBRK_DONE;) ++clusters;
    ubrk_close(it);
    return clusters;
}

class WeightedListTest : public InkTest {
protected:
    void SetUp() override {
        InkTest::SetUp();
        characters = make<WeightedList>(QU_TYPE_WEIGHTED_CHARACTER_LIST);
        strings = make<WeightedList>(QU_TYPE_WEIGHTED_STRING_LIST);
        ASSERT_NE(characters, nullptr);
        ASSERT_NE(strings, nullptr);
    }
    void TearDown() override {
        destroy(characters);
        destroy(strings);
        InkTest::TearDown();
    }
    // The list's slot with a text block of the engine's own, as the public
    // entry points hand it over; a refused text is freed here.
    bool add(WeightedList* list, const std::string& text, uint8_t allowSpace = 0) {
        // The extra byte keeps the request above zero for an empty text. It is never set, so the
        // block is not terminated and only the length passed in the entry says where the text
        // ends.
        auto* copy = static_cast<uint8_t*>(CoreServices_allocate(engine, text.size() + 1, 1));
        std::memcpy(copy, text.data(), text.size());
        WeightedEntry e{copy, uint32_t(text.size()), 0.5f};
        // The list's address decides which function is called, so allowSpace has no effect for the
        // string list.
        const bool ok = list == characters ? WeightedCharacterList_add(engine, list, &e, allowSpace)
                                           : WeightedStringList_add(engine, list, &e);
        EXPECT_EQ(ok, e.text == nullptr) << "the text is taken over exactly when the entry is";
        if (e.text) CoreServices_free(engine, const_cast<uint8_t*>(e.text));
        return ok;
    }
    WeightedList* characters = nullptr;
    WeightedList* strings = nullptr;
};

TEST_F(WeightedListTest, CharacterCandidatesAreOneClusterAsIcuCountsThem) {
    // Pairs that differ only in order or number matter here: "\r\n" is one cluster but "\n\r" is
    // two, and two regional indicators form one flag while a third starts a second cluster.
    const char* texts[] = {"a", "ab", "e\xCC\x81", "\xC3\xA9", "\xF0\x9F\x91\x8D", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
                           "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB",
                           "\r\n", "\n\r", "\xE1\x84\x80\xE1\x85\xA1", "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7",
                           "a\xCC\x81\xCC\x82", "\xE2\x80\x8D", "1.", "\xEA\xB0\x80"};
    for (const char* text : texts) {
        // Each text has to meet an empty list, or a blank such as "\r\n" could be refused for its
        // place and not for its cluster count.
        WeightedList_clear(engine, characters);
        const bool accepted = add(characters, text);
        EXPECT_EQ(accepted, icuClusters(text) == 1) << text;
        if (!accepted) {
            EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT) << text;
        }
    }
}

TEST_F(WeightedListTest, BlanksOnlyFirstOrWhenAllowed) {
    struct Case {
        const char* text;
        bool asFirst, afterOthers;
    };
    // A space is accepted into the empty list, refused on the second add and accepted on the
    // third, where allowSpace is 1. The tab does not fall under the rule, and "x" shows that a
    // duplicate is no reason for refusal.
    for (const Case& c : {Case{" ", true, false}, Case{"\n", true, false}, Case{"\xC2\xA0", true, false},
                          Case{"\t", true, true}, Case{"x", true, true}}) {
        WeightedList_clear(engine, characters);
        EXPECT_EQ(add(characters, c.text), c.asFirst) << int(c.text[0]);
        EXPECT_EQ(add(characters, c.text), c.afterOthers) << int(c.text[0]);
        if (!c.afterOthers) {
            EXPECT_EQ(lastError(), QU_ERR_INVALID_STATE);
        }
        EXPECT_TRUE(add(characters, c.text, 1));
    }
}

TEST_F(WeightedListTest, ArraysGrowByTheGrowthRuleAndClearKeepsThem) {
    // Indexed by entries already present. The values fit growth by half, rounded down, but by at
    // least one: 1 to 2, 4 to 6, 6 to 9. The sixth entry still fits into 6.
    const uint32_t capacities[] = {1, 2, 3, 4, 6, 6, 9};
    for (uint32_t i = 0; i < 7; ++i) {
        ASSERT_TRUE(add(strings, "entry " + std::to_string(i)));
        EXPECT_EQ(strings->capacity, capacities[i]) << i;
    }
    EXPECT_EQ(textOf(strings->entries[6]), "entry 6");
    const WeightedEntry* array = strings->entries;
    ASSERT_TRUE(WeightedList_clear(engine, strings));
    EXPECT_EQ(strings->count, 0u);
    EXPECT_EQ(strings->capacity, 9u);
    ASSERT_TRUE(add(strings, "again"));
    EXPECT_EQ(strings->entries, array);
}

TEST_F(WeightedListTest, AFailedGrowthLeavesTheEntryToTheCaller) {
    ASSERT_TRUE(add(strings, "one"));
    auto* copy = static_cast<uint8_t*>(CoreServices_allocate(engine, 3, 1));
    std::memcpy(copy, "two", 3);
    WeightedEntry e{copy, 3, 1.0f};
    // The list is full with one entry, so the next add must grow, and a budget of 0 fails that
    // allocation. The text block has to be allocated before this line.
    CountingMemory::failAfter = 0;
    EXPECT_FALSE(WeightedStringList_add(engine, strings, &e));
    CountingMemory::failAfter = -1;
    EXPECT_EQ(e.text, copy);
    EXPECT_EQ(e.length, 3u);
    EXPECT_EQ(strings->count, 1u);
    CoreServices_free(engine, copy);
}

}  // namespace
}  // namespace qu::test

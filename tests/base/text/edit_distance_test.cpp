// Edit distances: of byte strings, and weighted of engine strings.
#include <gtest/gtest.h>

#include <cstring>

#include "base/text/edit_distance.h"
#include "base/text/text_utils.h"
#include "tests/base/string_test_support.h"

namespace qu::test {
namespace {

using EditDistanceTest = StringTest;

// One call and its expected result. Costs are those of turning a into b: insertCost is paid for a
// code point only b has, deleteCost for one only a has.
struct DistanceCase {
    const char* what;
    CodePoints a, b;
    uint8_t ignoreWhiteSpace, ignoreCase, ignoreDiacritics;
    uint32_t insertCost, deleteCost, substituteCost;
    uint32_t expected;
};

TEST_F(EditDistanceTest, Distances) {
    const CodePoints kitten{'k', 'i', 't', 't', 'e', 'n'}, sitting{'s', 'i', 't', 't', 'i', 'n', 'g'};
    // Unequal costs show which edit was charged: three inserts at 2 give 6, three deletes at 5
    // give 15. Turning "a" into "bc" costs 5 + 1 + 1 = 7 by deleting and inserting, against 10 + 1
    // with a substitution. With white space ignored, a string of nothing else counts as empty, so
    // only the insert of x at 3 remains.
    const DistanceCase cases[] = {
        {"empty to three letters", {}, {'a', 'b', 'c'}, 0, 0, 0, 2, 1, 1, 6},
        {"three letters to empty", {'a', 'b', 'c'}, {}, 0, 0, 0, 2, 5, 1, 15},
        {"kitten sitting", kitten, sitting, 0, 0, 0, 1, 1, 1, 3},
        {"sitting kitten", sitting, kitten, 0, 0, 0, 1, 1, 1, 3},
        {"equal", kitten, kitten, 0, 0, 0, 1, 1, 1, 0},
        {"white space ignored", {'a', ' ', 'b'}, {'a', 'b'}, 1, 0, 0, 1, 1, 1, 0},
        {"white space counted", {'a', ' ', 'b'}, {'a', 'b'}, 0, 0, 0, 1, 1, 1, 1},
        {"only white space left", {' ', 0x2028, 0xA0}, {'x'}, 1, 0, 0, 3, 1, 1, 3},
        // a is the row string when both are as long: deleting from a costs 5,
        // inserting into it 1, so two substitutions at 4 are dearer than
        // the insert-and-delete pairs.
        {"costs by side, rows over a", {'a', 'b'}, {'b', 'c'}, 0, 0, 0, 1, 5, 4, 6},
        {"costs by side, rows over b", {'a'}, {'b', 'c'}, 0, 0, 0, 1, 5, 10, 7},
        {"substitution cheaper", {'a', 'b'}, {'c', 'd'}, 0, 0, 0, 3, 3, 1, 2},
        {"case counted", {'A', 'b'}, {'a', 'B'}, 0, 0, 0, 1, 1, 1, 2},
        {"case ignored", {'A', 'b'}, {'a', 'B'}, 0, 1, 0, 1, 1, 1, 0},
        {"diacritics ignored", {0x00E9, 't', 0x00E9}, {'e', 't', 'e'}, 0, 0, 1, 1, 1, 1, 0},
        {"diacritics counted", {0x00E9, 't', 0x00E9}, {'e', 't', 'e'}, 0, 0, 0, 1, 1, 1, 2},
        {"case and diacritics", {0x00C9, 'T'}, {'e', 't'}, 0, 1, 1, 1, 1, 1, 0},
        {"beyond the BMP", {0x1F600, 'a'}, {0x1F601, 'a'}, 0, 0, 0, 1, 1, 1, 1},
    };
    for (const DistanceCase& c : cases) {
        uint32_t d = EngineString_editDistance(engine, utf8(c.a), utf8(c.b), c.ignoreWhiteSpace, c.ignoreCase,
                                               c.ignoreDiacritics, c.insertCost, c.deleteCost, c.substituteCost, 0);
        EXPECT_EQ(d, c.expected) << c.what;
    }
}

TEST_F(EditDistanceTest, TurkishLowering) {
    EngineString* a = utf8({'I'});
    EngineString* b = utf8({0x0131});
    EXPECT_EQ(EngineString_editDistance(engine, a, b, 0, 1, 0, 1, 1, 1, kCasingLanguageTurkish), 0u);
    EXPECT_EQ(EngineString_editDistance(engine, a, b, 0, 1, 0, 1, 1, 1, kCasingLanguageAny), 1u);
}

// The distance counts code points, so the different byte forms of UTF-16 and ISO-8859-1 add
// nothing to the usual 3.
TEST_F(EditDistanceTest, AcrossCodecs) {
    EngineString* a = fromCodePoints(kCharsetUtf16, {'k', 'i', 't', 't', 'e', 'n'});
    EngineString* b = fromCodePoints(kCharsetIso8859_1, {'s', 'i', 't', 't', 'i', 'n', 'g'});
    EXPECT_EQ(EngineString_editDistance(engine, a, b, 0, 0, 0, 1, 1, 1, 0), 3u);
}

TEST_F(EditDistanceTest, NoWorkingMemoryGivesAllOnes) {
    EngineString* a = utf8({'a', 'b'});
    EngineString* b = utf8({'c', 'd', 'e'});
    // Set only after both strings exist, because making them allocates too. The counter is static
    // and outlives the test, so it must go back to -1; the EXPECT checks do not return early and
    // let that line run.
    CountingMemory::failAfter = 0;
    EXPECT_EQ(EngineString_editDistance(engine, a, b, 0, 0, 0, 1, 1, 1, 0), kNoDistance);
    EXPECT_EQ(EngineString_editDistance(engine, a, b, 0, 1, 0, 1, 1, 1, 0), kNoDistance);
    CountingMemory::failAfter = -1;
}

// Each edit costs 1, and the lengths leave out the terminator. "flaw" to "lawn" drops the f and
// adds an n; "ab" to "ba" is 2, since a swap is not a single edit.
TEST_F(EditDistanceTest, ByteDistances) {
    struct Case {
        const char* a;
        const char* b;
        int32_t distance;
    };
    const Case cases[] = {
        {"flaw", "lawn", 2}, {"", "abc", 3},       {"abc", "", 3},          {"same", "same", 0},
        {"kitten", "sitting", 3}, {"sitting", "kitten", 3}, {"abc", "abd", 1}, {"a", "bcdef", 5},
        {"ab", "ba", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextUtils_editDistance(engine, reinterpret_cast<const uint8_t*>(c.a),
                                         static_cast<uint32_t>(std::strlen(c.a)),
                                         reinterpret_cast<const uint8_t*>(c.b),
                                         static_cast<uint32_t>(std::strlen(c.b))),
                  c.distance)
            << c.a << " / " << c.b;
    }
}

}  // namespace
}  // namespace qu::test

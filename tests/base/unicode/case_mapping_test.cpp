// Full case mappings with their language rules and the casing context.
#include <gtest/gtest.h>

#include <vector>

#include "base/unicode/unicode_data.h"

namespace qu {
namespace {

using CodePoints = std::vector<uint32_t>;

// Copies one mapping out of an entry so that rows can be compared by value. A length of 0 gives an
// empty vector, which means that the character is removed.
CodePoints mapping(const CaseMappingEntry& e, uint32_t mode) {
    uint32_t length;
    const uint32_t* cps = CaseMappingEntry_mapping(&e, mode, &length);
    return CodePoints(cps, cps + length);
}

// One entry with its three mappings unpacked, in the order in which the expected tables are
// written.
struct Row {
    uint32_t language, condition;
    CodePoints lower, upper, title;
};

// Reads all rows of a code point, in the order the data gives them.
std::vector<Row> rowsOf(uint32_t codePoint) {
    CaseMappingEntry entries[8];
    uint32_t n = UnicodeData_caseMappings(codePoint, entries, 8);
    std::vector<Row> rows;
    // The count returned can be larger than the room given, so the loop is also bounded by the
    // size of the array.
    for (uint32_t i = 0; i < n && i < 8; ++i)
        rows.push_back({entries[i].language, entries[i].condition, mapping(entries[i], kCaseLower),
                        mapping(entries[i], kCaseUpper), mapping(entries[i], kCaseTitle)});
    return rows;
}

// Compares rows position by position, because their order is part of the contract: the first row
// whose condition holds is the one used.
void expectRows(uint32_t codePoint, const std::vector<Row>& expected) {
    std::vector<Row> got = rowsOf(codePoint);
    // Must stop here on a difference, or the loop would read past the end of the shorter list.
    ASSERT_EQ(got.size(), expected.size()) << std::hex << codePoint;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].language, expected[i].language) << std::hex << codePoint << " row " << i;
        EXPECT_EQ(got[i].condition, expected[i].condition) << std::hex << codePoint << " row " << i;
        EXPECT_EQ(got[i].lower, expected[i].lower) << std::hex << codePoint << " row " << i;
        EXPECT_EQ(got[i].upper, expected[i].upper) << std::hex << codePoint << " row " << i;
        EXPECT_EQ(got[i].title, expected[i].title) << std::hex << codePoint << " row " << i;
    }
}

TEST(CaseMappings, TurkishAzerbaijaniAndLithuanianRows) {
    // Conditional rows of a language come before the row for any language, which is the fallback
    // when no condition holds. U+0307 below has no such fallback; without a matching row it stays
    // as it is.
    expectRows(0x0049, {
                           {kCasingLanguageLithuanian, kCasingMoreAbove, {0x69, 0x307}, {0x49}, {0x49}},
                           {kCasingLanguageTurkish, kCasingNotBeforeDot, {0x131}, {0x49}, {0x49}},
                           {kCasingLanguageAzerbaijani, kCasingNotBeforeDot, {0x131}, {0x49}, {0x49}},
                           {kCasingLanguageAny, 0, {0x69}, {0x49}, {0x49}},
                       });
    expectRows(0x0069, {
                           {kCasingLanguageTurkish, 0, {0x69}, {0x130}, {0x130}},
                           {kCasingLanguageAzerbaijani, 0, {0x69}, {0x130}, {0x130}},
                           {kCasingLanguageAny, 0, {0x69}, {0x49}, {0x49}},
                       });
    // Removed in lower case after I (Turkish) and in upper case after a
    // soft-dotted letter (Lithuanian): empty mappings.
    expectRows(0x0307, {
                           {kCasingLanguageLithuanian, kCasingAfterSoftDotted, {0x307}, {}, {}},
                           {kCasingLanguageTurkish, kCasingAfterI, {}, {0x307}, {0x307}},
                           {kCasingLanguageAzerbaijani, kCasingAfterI, {}, {0x307}, {0x307}},
                       });
}

TEST(CaseMappings, UnconditionalSigmaAndGreekRows) {
    // One character becomes two: SS in upper case and Ss in title case.
    expectRows(0x00DF, {{0, 0, {0xDF}, {0x53, 0x53}, {0x53, 0x73}}});
    // The final form comes first, since the unconditional row behind it would match everywhere.
    expectRows(0x03A3, {{0, kCasingFinalSigma, {0x3C2}, {0x3A3}, {0x3A3}}, {0, 0, {0x3C3}, {0x3A3}, {0x3A3}}});
    // Accented Greek capitals lose the accent outside the first cluster.
    expectRows(0x03AC, {{0, kCasingNotFirstCluster, {0x3AC}, {0x391}, {}}, {0, 0, {0x3AC}, {0x386}, {0x386}}});
    // With a row of the file as well, the engine's conditional row comes
    // first, or it could never be chosen.
    expectRows(0x0390, {{0, kCasingNotFirstCluster, {0x390}, {0x399}, {}},
                        {0, 0, {0x390}, {0x399, 0x308, 0x301}, {0x399, 0x308, 0x301}}});
    expectRows(0x03B0, {{0, kCasingNotFirstCluster, {0x3B0}, {0x3A5}, {}},
                        {0, 0, {0x3B0}, {0x3A5, 0x308, 0x301}, {0x3A5, 0x308, 0x301}}});
    // A title-case digraph: its title mapping is itself, while lower and upper case are two other
    // characters.
    expectRows(0x01C5, {{0, 0, {0x1C6}, {0x1C4}, {0x1C5}}});
    // No row at all means that the character is left alone in every mode.
    expectRows(0x00B5, {});
    expectRows(0x0020, {});
}

TEST(CaseMappings, CountsBeyondTheMaximum) {
    CaseMappingEntry entries[2];
    // A marker behind the one entry allowed in the next call.
    entries[1].language = 77;
    // The result is the full number of rows, while only the given maximum is stored. A caller can
    // thus ask with no room first and size its array afterwards.
    EXPECT_EQ(UnicodeData_caseMappings(0x0049, entries, 1), 4u);
    EXPECT_EQ(entries[0].language, kCasingLanguageLithuanian);
    EXPECT_EQ(entries[1].language, 77u);  // not written
    // Three against four above: specialCasing leaves out the plain row for any language, so for an
    // ordinary letter such as U+0041 it finds nothing.
    EXPECT_EQ(UnicodeData_specialCasing(0x0049, nullptr, 0), 3u);
    EXPECT_EQ(UnicodeData_specialCasing(0x0041, entries, 2), 0u);
    EXPECT_EQ(UnicodeData_caseMappings(0x0041, nullptr, 0), 1u);
    EXPECT_EQ(UnicodeData_caseMappings(0x0041, nullptr, 4), 1u);  // no entries: only the count
    EXPECT_EQ(UnicodeData_caseMappings(0x0049, nullptr, 4), 4u);
}

TEST(CasingContext, ContextsWithinACluster) {
    // I, dot below (220), acute (230), dot above (230 U+0307)
    const uint32_t text[] = {0x0049, 0x0323, 0x0301, 0x0307};
    // One context per code point. The array is used again for the shorter texts below, where just
    // the first elements are written.
    CasingContext c[4];
    UnicodeData_casingContext(text, 4, c);
    EXPECT_EQ(c[0].combiningClass, 0u);
    EXPECT_EQ(c[0].moreAbove, 1);   // the acute follows behind the dot below
    EXPECT_EQ(c[0].beforeDot, 0);   // the acute (230) blocks the dot above
    // The mark directly behind the I, and in the next line the acute with only the dot below
    // between them. A mark of class 220 does not block; one of class 230 does.
    EXPECT_EQ(c[1].afterI, 1);
    EXPECT_EQ(c[2].afterI, 1);
    // Nothing stands between the acute and the dot above, so the condition holds for a mark as
    // well as for a letter.
    EXPECT_EQ(c[2].beforeDot, 1);
    EXPECT_EQ(c[3].afterI, 0);  // blocked by the acute
    // The last code point has nothing behind it.
    EXPECT_EQ(c[3].moreAbove, 0);

    const uint32_t dotted[] = {0x0069, 0x0307};  // Soft_Dotted i, dot above
    UnicodeData_casingContext(dotted, 2, c);
    EXPECT_EQ(c[1].afterSoftDotted, 1);
    EXPECT_EQ(c[0].afterSoftDotted, 0);
    EXPECT_EQ(c[0].beforeDot, 1);
    // U+0590 is an unassigned code point; its combining class comes back as all ones and so
    // differs from class 0, which ordinary letters have.
    const uint32_t unknown[] = {0x0590};
    UnicodeData_casingContext(unknown, 1, c);
    EXPECT_EQ(c[0].combiningClass, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace qu

// Character properties, decompositions and simple case mappings: the edge
// cases that matter, and a cross-check against ICU over every code point
// that Unicode 11.0 assigns.
#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <vector>

#include "base/unicode/unicode_data.h"

namespace qu {
namespace {

// Lies above U+10FFFF, so this "no value" answer can't be mistaken for a code point or a combining
// class.
constexpr uint32_t kNone = 0xFFFFFFFFu;
using CodePoints = std::vector<uint32_t>;

// ICU may know later Unicode versions than the tables here. Age 0 means unassigned, 11.0 is
// accepted, and 11.1 or 12.0 would be left out, so newer characters don't show up as differences.
bool assignedBy11(UChar32 c) {
    UVersionInfo age;
    u_charAge(c, age);
    return age[0] != 0 && (age[0] < 11 || (age[0] == 11 && age[1] == 0));
}

CodePoints mappingOf(const DecompositionResult& r) { return CodePoints(r.mapping, r.mapping + r.length); }

// Keeps two answers apart: 0 is the real class of an assigned starter such as U+0041, while kNone
// says that there is no record at all.
TEST(UnicodeProperties, CombiningClasses) {
    EXPECT_EQ(UnicodeData_combiningClass(0x0301), 230u);
    EXPECT_EQ(UnicodeData_combiningClass(0x0041), 0u);
    EXPECT_EQ(UnicodeData_combiningClass(0x0345), 240u);
    EXPECT_EQ(UnicodeData_combiningClass(0x0590), kNone);  // unassigned, between runs
    EXPECT_EQ(UnicodeData_combiningClass(0x094D), 9u);
}

TEST(UnicodeProperties, Decompositions) {
    struct Case {
        uint32_t codePoint;
        bool found;
        uint32_t tag;
        CodePoints mapping;
    };
    const Case cases[] = {
        {0x00C5, true, kDecompositionCanonical, {0x0041, 0x030A}},
        {0xFB01, true, kDecompositionCompat, {0x0066, 0x0069}},
        {0x00A0, true, kDecompositionNoBreak, {0x0020}},
        {0x00BD, true, kDecompositionFraction, {0x0031, 0x2044, 0x0032}},
        {0x037E, false, 0, {}},
        {0x0387, false, 0, {}},
        {0xAC00, true, kDecompositionCanonical, {0x1100, 0x1161}},
        {0xAC01, true, kDecompositionCanonical, {0x1100, 0x1161, 0x11A8}},
        {0xD7A3, true, kDecompositionCanonical, {0x1112, 0x1175, 0x11C2}},
        {0x1E08, true, kDecompositionCanonical, {0x00C7, 0x0301}},  // single level
        {0x0041, false, 0, {}},
        {0xFDFA, true, kDecompositionIsolated, {0x0635, 0x0644, 0x0649, 0x0020, 0x0627, 0x0644, 0x0644, 0x0647,
                                                0x0020, 0x0639, 0x0644, 0x064A, 0x0647, 0x0020, 0x0648, 0x0633,
                                                0x0644, 0x0645}},  // the longest mapping
    };
    for (const Case& c : cases) {
        DecompositionResult r{};
        // A wrong answer ends the test here, because r can be compared only after a successful
        // lookup.
        ASSERT_EQ(UnicodeData_decompose(c.codePoint, &r), c.found) << std::hex << c.codePoint;
        // For a lookup that finds nothing, the tag and mapping of the case are placeholders and
        // aren't compared.
        if (!c.found) continue;
        EXPECT_EQ(r.tag, c.tag) << std::hex << c.codePoint;
        EXPECT_EQ(mappingOf(r), c.mapping) << std::hex << c.codePoint;
    }
}

// The lookups stand on both sides of a corrected mapping. U+F951 changes from U+96FB to U+964B
// between 0x03010000 and 0x03020000, and U+2F91F changes from U+43AB to U+243AB between 0x03020000
// and 0x04000000. One DecompositionResult is reused, so each call has to replace the previous
// result.
TEST(UnicodeProperties, DecompositionBeforeCorrections) {
    DecompositionResult r{};
    ASSERT_TRUE(UnicodeData_decomposeForVersion(0xF951, 0x03010000, &r));
    EXPECT_EQ(mappingOf(r), CodePoints{0x96FB});
    ASSERT_TRUE(UnicodeData_decomposeForVersion(0xF951, 0x03020000, &r));
    EXPECT_EQ(mappingOf(r), CodePoints{0x964B});
    ASSERT_TRUE(UnicodeData_decomposeForVersion(0x2F91F, 0x03020000, &r));
    EXPECT_EQ(mappingOf(r), CodePoints{0x43AB});
    ASSERT_TRUE(UnicodeData_decomposeForVersion(0x2F91F, 0x04000000, &r));
    EXPECT_EQ(mappingOf(r), CodePoints{0x243AB});
    // The withheld singleton stays withheld when an older version is asked for.
    EXPECT_FALSE(UnicodeData_decomposeForVersion(0x037E, 0x03000000, &r));
}

// Composition is not simply decomposition read backwards. Excluded characters and non-starter
// decompositions have a mapping but must answer kNone when their parts are put together.
TEST(UnicodeProperties, Composition) {
    EXPECT_EQ(UnicodeData_compose(0x0041, 0x030A), 0x00C5u);
    EXPECT_EQ(UnicodeData_compose(0x0915, 0x093C), kNone);  // U+0958 is excluded
    EXPECT_EQ(UnicodeData_compose(0x1100, 0x1161), 0xAC00u);
    // The trailing consonant counts from U+11A7: 0xAC00 + (0x11A8 - 0x11A7) = 0xAC01. U+11A7
    // itself would add 0 and give back the same syllable, which is why the next case must be
    // refused.
    EXPECT_EQ(UnicodeData_compose(0xAC00, 0x11A8), 0xAC01u);
    EXPECT_EQ(UnicodeData_compose(0xAC00, 0x11A7), kNone);  // no trailing consonant
    EXPECT_EQ(UnicodeData_compose(0xAC01, 0x11A8), kNone);  // already LVT
    EXPECT_EQ(UnicodeData_compose(0x0308, 0x0301), kNone);  // U+0344 is a non-starter decomposition
    EXPECT_EQ(UnicodeData_compose(0x0041, 0x0041), kNone);
}

TEST(UnicodeProperties, BreakPropertiesAndScripts) {
    struct Case {
        uint32_t codePoint, grapheme;
    };
    // The expected values pin this table's own grouping: U+0903, a spacing mark, counts as Extend,
    // and U+200D and U+1F1E6 answer the same 0 as the letter U+0041. Code that needs joiners or
    // regional indicators can't tell them from letters by this property.
    const Case grapheme[] = {
        {0x000D, kGraphemeCR},     {0x000A, kGraphemeLF},      {0x0001, kGraphemeControl},
        {0x0301, kGraphemeExtend}, {0x0903, kGraphemeExtend},  {0x1100, kGraphemeL},
        {0x1161, kGraphemeV},      {0x11A8, kGraphemeT},       {0xAC00, kGraphemeLV},
        {0xAC01, kGraphemeLVT},    {0x0600, kGraphemePrepend}, {0x200D, 0},
        {0x1F1E6, 0},              {0x0041, 0},
    };
    for (const Case& c : grapheme) EXPECT_EQ(UnicodeData_graphemeBreak(c.codePoint), c.grapheme) << std::hex << c.codePoint;
    EXPECT_EQ(UnicodeData_wordBreak(0x0020), kWordBreakWSegSpace);
    EXPECT_EQ(UnicodeData_wordBreak(0x4E00), kWordBreakOther);
    EXPECT_EQ(UnicodeData_wordBreak(0x0041), kWordBreakALetter);
    EXPECT_EQ(UnicodeData_wordBreak(0x05D0), kWordBreakHebrewLetter);
    // Word breaking does single out the joiner, unlike the grapheme property above.
    EXPECT_EQ(UnicodeData_wordBreak(0x200D), kWordBreakZWJ);
    // The space, whose script is Common in the Unicode data, answers kScriptNone here.
    EXPECT_EQ(UnicodeData_script(0x0020), kScriptNone);
    EXPECT_EQ(UnicodeData_script(0x0300), kScriptInherited);
    EXPECT_EQ(UnicodeData_script(0x0041), kScriptLatin);
    EXPECT_EQ(UnicodeData_script(0x0915), kScriptDevanagari);
    EXPECT_EQ(UnicodeData_script(0x0B95), kScriptTamil);
    // These two are compared with plain numbers, so renumbering the script values shows up here.
    EXPECT_EQ(UnicodeData_script(0x1E900), 61u);   // Adlam
    EXPECT_EQ(UnicodeData_script(0x11A00), 147u);  // Zanabazar_Square
    EXPECT_TRUE(UnicodeData_isSoftDotted(0x0069));
    EXPECT_TRUE(UnicodeData_isSoftDotted(0x1E2D));
    EXPECT_FALSE(UnicodeData_isSoftDotted(0x0049));
    EXPECT_TRUE(UnicodeData_isExtendedPictographic(0x1F600));
    EXPECT_TRUE(UnicodeData_isExtendedPictographic(0x00A9));
    EXPECT_FALSE(UnicodeData_isExtendedPictographic(0x0041));
}

// A mapping is reported only where one is stored: U+0101 is already lower case, so toLower answers
// kNone and not U+0101. toTitle also answers kNone for U+0061 although it has an upper case, so a
// caller has to fall back to toUpper first and to the character itself last.
TEST(UnicodeProperties, SimpleCaseMappings) {
    EXPECT_EQ(UnicodeData_toLower(0x0100), 0x0101u);
    EXPECT_EQ(UnicodeData_toLower(0x0101), kNone);
    EXPECT_EQ(UnicodeData_toUpper(0x0101), 0x0100u);
    EXPECT_EQ(UnicodeData_toTitle(0x01C4), 0x01C5u);
    EXPECT_EQ(UnicodeData_toTitle(0x0061), kNone);
    // Just behind an alternating range (U+0179-U+017E).
    EXPECT_EQ(UnicodeData_toUpper(0x017E), 0x017Du);
    // Inside the range neighbours pair up, but U+017F maps far away to U+0053, so a range that
    // ends one too late is caught here.
    EXPECT_EQ(UnicodeData_toUpper(0x017F), 0x0053u);
    // Letters that are their own title case.
    EXPECT_EQ(UnicodeData_toTitle(0x01C5), 0x01C5u);
    // Here the fallback from title to upper case would be wrong: U+10D0 has the upper case U+1C90
    // but stays itself in title case, so its title mapping has to be stored explicitly.
    EXPECT_EQ(UnicodeData_toTitle(0x10D0), 0x10D0u);
    EXPECT_EQ(UnicodeData_toUpper(0x10D0), 0x1C90u);
    // The micro sign keeps its case.
    EXPECT_EQ(UnicodeData_toUpper(0x00B5), kNone);
    // The two ends of the input range: the first code point, and the first value past U+10FFFF,
    // which must be answered and not looked up out of bounds.
    EXPECT_EQ(UnicodeData_toUpper(0x0000), kNone);
    EXPECT_EQ(UnicodeData_toLower(0x110000), kNone);
}

// ---- ICU cross-check -------------------------------------------------------

uint32_t orSelf(uint32_t mapped, uint32_t c) { return mapped == kNone ? c : mapped; }

// ICU answers 0 for a starter, never kNone, so this also proves that every code point checked has
// a record in the table.
TEST(UnicodeIcuCrossCheck, CombiningClassesOfAssignedCodePoints) {
    int checked = 0;
    for (UChar32 c = 0; c < 0x110000; ++c) {
        if (!assignedBy11(c)) continue;
        ++checked;
        ASSERT_EQ(UnicodeData_combiningClass(uint32_t(c)), uint32_t(u_getCombiningClass(c))) << std::hex << c;
    }
    // Guards against a filter that rejects nearly everything, which would let the loop pass
    // without comparing much.
    EXPECT_GT(checked, 137000);
}

// Translates by name, so neither side's numeric values have to match the other's. A type without a
// case, U_DT_NONE among them, becomes 0.
uint32_t tagOfIcuType(int32_t type) {
    switch (type) {
        case U_DT_CANONICAL: return kDecompositionCanonical;
        case U_DT_COMPAT: return kDecompositionCompat;
        case U_DT_CIRCLE: return kDecompositionCircle;
        case U_DT_FINAL: return kDecompositionFinal;
        case U_DT_FONT: return kDecompositionFont;
        case U_DT_FRACTION: return kDecompositionFraction;
        case U_DT_INITIAL: return kDecompositionInitial;
        case U_DT_ISOLATED: return kDecompositionIsolated;
        case U_DT_MEDIAL: return kDecompositionMedial;
        case U_DT_NARROW: return kDecompositionNarrow;
        case U_DT_NOBREAK: return kDecompositionNoBreak;
        case U_DT_SMALL: return kDecompositionSmall;
        case U_DT_SQUARE: return kDecompositionSquare;
        case U_DT_SUB: return kDecompositionSub;
        case U_DT_SUPER: return kDecompositionSuper;
        case U_DT_VERTICAL: return kDecompositionVertical;
        case U_DT_WIDE: return kDecompositionWide;
        default: return 0;
    }
}

TEST(UnicodeIcuCrossCheck, DecompositionsOfAssignedCodePoints) {
    UErrorCode error = U_ZERO_ERROR;
    // The NFKC instance knows canonical and compatibility mappings alike, and getRawDecomposition
    // gives one level only, just as UnicodeData_decompose does. A full decomposition would differ
    // for U+1E08, for example.
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(error);
    ASSERT_TRUE(U_SUCCESS(error));
    for (UChar32 c = 0; c < 0x110000; ++c) {
        if (!assignedBy11(c) || (c >= 0xAC00 && c <= 0xD7A3)) continue;  // Hangul: by rule, tested above
        if (c == 0x037E || c == 0x0387) continue;                        // not decomposed on purpose
        icu::UnicodeString raw;
        DecompositionResult r{};
        bool found = UnicodeData_decompose(uint32_t(c), &r);
        // Whether a mapping exists must agree too, so a superfluous entry fails just like a
        // lacking one.
        ASSERT_EQ(found, nfkc->getRawDecomposition(c, raw)) << std::hex << c;
        if (!found) continue;
        EXPECT_EQ(r.tag, tagOfIcuType(u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE))) << std::hex << c;
        CodePoints expected;
        // The ICU string is UTF-16, so the index moves by whole code points. U+243AB takes two
        // units but must become one element of the expected mapping.
        for (int32_t i = 0; i < raw.length(); i = raw.moveIndex32(i, 1)) expected.push_back(uint32_t(raw.char32At(i)));
        ASSERT_EQ(mappingOf(r), expected) << std::hex << c;
    }
}

TEST(UnicodeIcuCrossCheck, SimpleCaseMappingsOfAssignedCodePoints) {
    for (UChar32 c = 0; c < 0x110000; ++c) {
        if (!assignedBy11(c) || c == 0x00B5) continue;  // the micro sign keeps its case on purpose
        uint32_t cp = uint32_t(c);
        // A pair whose partner came after 11.0 (U+0282 and U+A7C5) is newer data.
        auto expect = [&](UChar32 mapped) { return assignedBy11(mapped) ? uint32_t(mapped) : cp; };
        // ICU returns the character itself where the table answers kNone, so both sides are
        // brought to that form. The result is kept because the title check below needs it as well.
        uint32_t upper = orSelf(UnicodeData_toUpper(cp), cp);
        EXPECT_EQ(orSelf(UnicodeData_toLower(cp), cp), expect(u_tolower(c))) << std::hex << c;
        EXPECT_EQ(upper, expect(u_toupper(c))) << std::hex << c;
        // The title mapping falls back to the upper case found above, not to c. U+0061 has no
        // title entry and so gives U+0041, as ICU does, while U+10D0 has its own entry and stays
        // itself.
        EXPECT_EQ(orSelf(UnicodeData_toTitle(cp), upper), expect(u_totitle(c))) << std::hex << c;
    }
}

}  // namespace
}  // namespace qu

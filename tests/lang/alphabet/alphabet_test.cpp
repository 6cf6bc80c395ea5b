// The alphabet base over dynamic alphabets: text and symbol conversion, the
// script tests (against ICU's scripts and blocks) and equality of
// classification.
#include "tests/lang/alphabet/alphabet_test_support.h"

#ifdef QU_HAVE_ICU
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#endif

namespace qu::test {
namespace {

// Checks the alphabet operations on small dynamic alphabets whose symbol numbers follow from the
// order of the texts given to make(). Conversion and classification are first tested on worked
// examples, then the script tests are compared with ICU over whole blocks where ICU is present.
// The equality tests build pairs of alphabets and compare them in both directions. Expected values
// are written as symbol numbers, so the order and distinctness of the texts matter throughout.
class AlphabetBaseTest : public AlphabetTest {};

TEST_F(AlphabetBaseTest, ConstructionLeavesEverySymbolFieldUnset) {
    Alphabet* a = make();
    for (uint16_t field : {a->specialSymbol1, a->specialSymbol2, a->specialSymbol3, a->specialSymbol4,
                           a->lineFeedSymbol, a->spaceSymbol, a->noBreakSpaceSymbol})
        EXPECT_EQ(field, kNoSymbol);
    // head() reads the alphabet as a DynamicAlphabetHead, which fits here because make() creates
    // the dynamic type.
    EXPECT_EQ(head(a)->language, 0u);
    EXPECT_EQ(m(a)->symbolCount(engine, a), 0);
    EXPECT_EQ(TypeRegistry_getVersion(engine, kAlphabetTypeId), 0x01000002u);
    EXPECT_EQ(TypeRegistry_getVersion(engine, kDynamicAlphabetTypeId), 0x01020000u);
    // These three slots of the method table are null for a dynamic alphabet, so code that calls
    // through them has to check first. The compiled alphabets do provide nextAccentVariant.
    EXPECT_EQ(m(a)->nextAccentVariant, nullptr);
    EXPECT_EQ(m(a)->hasWidthVariants, nullptr);
    EXPECT_EQ(m(a)->getWidthVariants, nullptr);
}

TEST_F(AlphabetBaseTest, TextToSymbolsTakesOneSymbolPerCluster) {
    Alphabet* a = make({"a", "b"});
    const std::string eAcute = "e\xCC\x81";  // e U+0301: one cluster
    // Without interning, an unknown cluster yields kNoSymbol in its own place, so the output still
    // lines up with the clusters: a, b, unknown, a gives 0, 1, kNoSymbol, 0.
    EXPECT_EQ(toSymbols(a, "ab" + eAcute + "a", false), (Symbols{0, 1, kNoSymbol, 0}));
    EXPECT_EQ(m(a)->symbolCount(engine, a), 2) << "finding adds nothing";
    // With interning the same cluster gets the next free number, 2, after a at 0 and b at 1.
    EXPECT_EQ(toSymbols(a, "b" + eAcute, true), (Symbols{1, 2}));
    // The text comes back as the two code points that went in, not as the composed é.
    EXPECT_EQ(text(a, 2), eAcute);
    EXPECT_EQ(toSymbols(a, "", true), Symbols{});
    // The array is appended to, not cleared.
    EngineString* s = string("ab");
    SymbolArray out{};
    ASSERT_TRUE(Alphabet_textToSymbols(engine, a, s, false, &out));
    // The second call starts from the count the first one left, giving 0, 1, 0, 1. A caller that
    // wants a fresh result has to reset the array itself.
    ASSERT_TRUE(Alphabet_textToSymbols(engine, a, s, false, &out));
    EXPECT_EQ(Symbols(out.items, out.items + out.count), (Symbols{0, 1, 0, 1}));
    // The capacity stays a multiple of 16, so these four symbols sit in an array with room to
    // spare.
    EXPECT_EQ(out.capacity % 16, 0u);
    CoreServices_free(engine, out.items);
    TypeRegistry_destroyObject(engine, s);
}

TEST_F(AlphabetBaseTest, SymbolsToTextReplacesTheBufferAndStopsAtAFailure) {
    Alphabet* a = make({"x", "", "\xE4\xB8\x80"});
    ByteBuffer b{};
    // Content placed in the buffer beforehand must be gone after the conversion, unlike with the
    // symbol array above, which is appended to.
    ASSERT_TRUE(ByteBuffer_append(engine, 1, &b, reinterpret_cast<const uint8_t*>("old"), 3));
    uint16_t symbols[] = {2, 1, 0, 2};
    ASSERT_TRUE(Alphabet_symbolsToText(engine, a, SymbolSpan{symbols, 4}, &b));
    // Symbols 2, 1, 0, 2 give U+4E00, nothing, x and U+4E00 again: the empty symbol adds no bytes
    // and is no error.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.bytes), b.length), "\xE4\xB8\x80x\xE4\xB8\x80");
    // Symbol 0 is valid, but 7 lies beyond the three symbols of the alphabet, so the call as a
    // whole reports failure.
    uint16_t outside[] = {0, 7};
    EXPECT_FALSE(Alphabet_symbolsToText(engine, a, SymbolSpan{outside, 2}, &b));
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_RANGE);
    // The buffer remains the caller's after the failed call too, and one free covers both
    // conversions.
    CoreServices_free(engine, b.bytes);
}

TEST_F(AlphabetBaseTest, InternStopsAtTheFirstClusterThatCannotBeAdded) {
    Alphabet* a = make({"a"});
    // Starts at 1 because a already takes one place; the loop fills the rest with empty symbols
    // until the alphabet is full.
    for (uint32_t i = 1; i < kMaxSymbols; ++i) ASSERT_NE(m(a)->appendSymbol(engine, a), kNoSymbol);
    bool ok = true;
    // Both a's are found without needing room, so 0, 0 is returned; b would need a new symbol, and
    // the conversion ends there with the limit error.
    EXPECT_EQ(toSymbols(a, "aab", true, kCharsetUtf8, &ok), (Symbols{0, 0}));
    EXPECT_FALSE(ok);
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
}

// The script tests of the base on texts the Part names and on edges of the
// ideographic set; "" is the empty symbol.
TEST_F(AlphabetBaseTest, ScriptTestsOnWorkedExamples) {
    struct Case {
        std::string text;
        // Columns follow the order of the checks in the loop below. The script tests answer 0 for
        // the empty symbol, while the digit tests answer -1 for it.
        int32_t arabicLetter, hebrew, ideographic, thai, devanagari, asciiDigit, arabicDigit, thaiDigit,
            devanagariDigit;
    };
    // A script test looks at the whole text: U+05D0 with U+0301 is Hebrew because the mark
    // inherits, but with a Latin A it is not. The ideographic test goes by the first code point,
    // so U+4E00 followed by U+0083 passes and the reverse order does not. Digit tests want a
    // single code point, so two Arabic digits, or 7 with a keycap mark, are no digit. Neighbouring
    // rows such as U+4DB5 and U+4DB6 pin the last member of a range and the first code point after
    // it.
    const Case cases[] = {
        {utf8({0x0628, 0x064E}), 1, 0, 0, 0, 0, 0, 0, 0, 0},  // the mark inherits Arabic
        {utf8(0x064E), 0, 0, 0, 0, 0, 0, 0, 0, 0},            // a leading mark has no script
        {utf8(0x0661), 0, 0, 0, 0, 0, 0, 1, 0, 0},
        {utf8(0x06F5), 0, 0, 0, 0, 0, 0, 1, 0, 0},
        {utf8({0x0661, 0x0662}), 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, -1, -1, -1, -1},
        {utf8({0x4E00, 0x0083}), 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {utf8({0x0083, 0x4E00}), 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {utf8({0x05D0, 0x05B8}), 0, 1, 0, 0, 0, 0, 0, 0, 0},
        {utf8({0x05D0, 0x0301}), 0, 1, 0, 0, 0, 0, 0, 0, 0},
        {utf8({0x05D0, 0x0041}), 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {utf8(0x0E51), 0, 0, 0, 1, 0, 0, 0, 1, 0},
        {utf8(0x0E3F), 0, 0, 0, 1, 0, 0, 0, 0, 0},
        {utf8({0x0915, 0x093F}), 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {utf8(0x0967), 0, 0, 0, 0, 1, 0, 0, 0, 1},
        {"7", 0, 0, 0, 0, 0, 1, 0, 0, 0},
        {utf8({0x0037, 0x20E3}), 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {utf8(0x02C7), 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {utf8(0x02C8), 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {utf8(0x4DB5), 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {utf8(0x4DB6), 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {utf8(0x9FCF), 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {utf8(0x9FD0), 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {utf8(0x3243), 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {utf8(0x3244), 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {utf8(0xFAD9), 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {utf8(0xFADA), 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {utf8(0xFFEF), 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {utf8(0x2B81D), 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {utf8(0x2B81E), 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {utf8(0x2F9D4), 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {utf8(0x2F9D5), 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {utf8(0x1B0FF), 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {utf8(0xAC00), 0, 0, 1, 0, 0, 0, 0, 0, 0},
    };
    std::vector<std::string> texts;
    for (const Case& c : cases) texts.push_back(c.text);
    Alphabet* a = make(texts);
    // The row index is used as the symbol number, so a new row needs a text that no other row has.
    for (uint16_t s = 0; s < std::size(cases); ++s) {
        const Case& c = cases[s];
        SCOPED_TRACE(testing::Message() << "symbol " << s);
        ByteBuffer scratch{};
        // The direct function takes a scratch buffer from the caller, who frees it; the method
        // below must give the same answer without one.
        EXPECT_EQ(Alphabet_isArabicLetterSymbol(engine, a, s, &scratch), c.arabicLetter);
        CoreServices_free(engine, scratch.bytes);
        EXPECT_EQ(m(a)->testArabicLetter(engine, a, s), c.arabicLetter);
        EXPECT_EQ(m(a)->testHebrew(engine, a, s), c.hebrew);
        EXPECT_EQ(m(a)->testIdeographic(engine, a, s), c.ideographic);
        EXPECT_EQ(m(a)->testThai(engine, a, s), c.thai);
        EXPECT_EQ(m(a)->testDevanagari(engine, a, s), c.devanagari);
        EXPECT_EQ(m(a)->testAsciiDigit(engine, a, s), c.asciiDigit);
        EXPECT_EQ(Alphabet_isArabicDigitSymbol(engine, a, s), c.arabicDigit);
        EXPECT_EQ(Alphabet_isThaiDigitSymbol(engine, a, s), c.thaiDigit);
        EXPECT_EQ(Alphabet_isDevanagariDigitSymbol(engine, a, s), c.devanagariDigit);
    }
    // 999 is past the last symbol, so there is no text to test; -1 sets this apart from the 0 that
    // an empty symbol gets.
    EXPECT_EQ(m(a)->testHebrew(engine, a, 999), -1) << "a symbol without text";
}

#ifdef QU_HAVE_ICU
bool assignedBy11(UChar32 c) {
    UVersionInfo age;
    u_charAge(c, age);
    // Both conditions are needed: ICU reports age 0.0 for an unassigned code point, which would
    // pass the version test. 11.0 is let through and 12.0 is not, so a newer ICU does not widen
    // the set under test.
    return u_charType(c) != U_UNASSIGNED && (age[0] < 11 || (age[0] == 11 && age[1] == 0));
}

// ICU's script with the inherited rule over the code points of a text.
bool allOfIcuScript(const std::vector<UChar32>& text, UScriptCode script) {
    // No script has been seen yet, so a mark at the start inherits an invalid code and matches no
    // script, as with U+064E on its own.
    UScriptCode previous = USCRIPT_INVALID_CODE;
    for (UChar32 c : text) {
        UErrorCode error = U_ZERO_ERROR;
        UScriptCode own = uscript_getScript(c, &error);
        // For U+0628 U+064E the letter is Arabic by itself and the mark takes Arabic from it, so
        // the whole text counts as Arabic.
        UScriptCode effective = own == USCRIPT_INHERITED ? previous : own;
        if (effective != script) return false;
        previous = effective;
    }
    // An empty text never enters the loop and would otherwise count as belonging to any script.
    return !text.empty();
}
#endif

// Holds the ICU side of the comparison: expected answers are worked out from ICU's properties and
// set against those of the alphabet. The texts must be non-empty and stand in symbol order, since
// texts[s] is compared with symbol s and the first code point is read unchecked.
class AlphabetScriptOracleTest : public AlphabetTest {
protected:
#ifdef QU_HAVE_ICU
    void checkScripts(Alphabet* a, const std::vector<std::vector<UChar32>>& texts) {
        auto isArabicIndic = [](UChar32 c) { return (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9); };
        for (uint16_t s = 0; s < texts.size(); ++s) {
            const auto& t = texts[s];
            SCOPED_TRACE(testing::Message() << std::hex << "U+" << t[0] << (t.size() > 1 ? " with a mark" : ""));
            // The digits of both ranges are removed here because the letter test answers 0 for
            // them; U+06F5 is a digit and not a letter.
            bool arabic = allOfIcuScript(t, USCRIPT_ARABIC) && std::none_of(t.begin(), t.end(), isArabicIndic);
            // Thai and Devanagari are decided by block and not by script, so U+0E3F, the baht
            // sign, counts as Thai.
            auto inBlock = [&](UBlockCode block) {
                return std::all_of(t.begin(), t.end(), [&](UChar32 c) { return ublock_getCode(c) == block; });
            };
            EXPECT_EQ(m(a)->testArabicLetter(engine, a, s), arabic ? 1 : 0);
            EXPECT_EQ(m(a)->testHebrew(engine, a, s), allOfIcuScript(t, USCRIPT_HEBREW) ? 1 : 0);
            EXPECT_EQ(m(a)->testThai(engine, a, s), inBlock(UBLOCK_THAI) ? 1 : 0);
            EXPECT_EQ(m(a)->testDevanagari(engine, a, s), inBlock(UBLOCK_DEVANAGARI) ? 1 : 0);
            // A digit with a mark after it is no digit, hence the size check; the four digit tests
            // below differ just in the range they add.
            bool digit = t.size() == 1 && u_charDigitValue(t[0]) >= 0 && u_charType(t[0]) == U_DECIMAL_DIGIT_NUMBER;
            EXPECT_EQ(m(a)->testAsciiDigit(engine, a, s), digit && t[0] < 0x80 ? 1 : 0);
            EXPECT_EQ(Alphabet_isArabicDigitSymbol(engine, a, s), digit && isArabicIndic(t[0]) ? 1 : 0);
            EXPECT_EQ(Alphabet_isThaiDigitSymbol(engine, a, s), digit && inBlock(UBLOCK_THAI) ? 1 : 0);
            EXPECT_EQ(Alphabet_isDevanagariDigitSymbol(engine, a, s), digit && inBlock(UBLOCK_DEVANAGARI) ? 1 : 0);
            // Han ideographs and Hangul syllables of the set's blocks are ideographic.
            UErrorCode error = U_ZERO_ERROR;
            UScriptCode script = uscript_getScript(t[0], &error);
            // This check goes one way: it names code points that must be ideographic and says
            // nothing about the rest. The holes match the edges of the set, which ends at U+9FCF
            // and U+FAD9 within those blocks, so U+9FD0 is Han for ICU but is left out here.
            if (t.size() == 1 && (script == USCRIPT_HAN || script == USCRIPT_HANGUL) && t[0] >= 0x3400 &&
                t[0] != 0x4DB6 && !(t[0] >= 0x9FD0 && t[0] <= 0x9FFF) && !(t[0] >= 0xFADA && t[0] <= 0xFAFF)) {
                EXPECT_EQ(m(a)->testIdeographic(engine, a, s), 1);
            }
            // Below the jamo only four spacing modifiers belong to the set.
            if (t[0] < 0x1100 && (script == USCRIPT_LATIN || script == USCRIPT_ARABIC || script == USCRIPT_HEBREW ||
                                  script == USCRIPT_THAI || script == USCRIPT_DEVANAGARI)) {
                EXPECT_EQ(m(a)->testIdeographic(engine, a, s), 0);
            }
            // Stops at the first symbol that disagrees, as a wrong range would otherwise report
            // thousands of times.
            if (HasFailure()) return;
        }
    }
#endif
};

// Whole blocks of single code points, and each letter of the Arabic and
// Hebrew blocks followed by each of their marks.
TEST_F(AlphabetScriptOracleTest, ScriptTestsAgreeWithIcuOverWholeBlocks) {
#ifndef QU_HAVE_ICU
    GTEST_SKIP() << "ICU (libicu-dev) is not installed";
#else
    struct Block {
        UChar32 first, last;
    };
    const Block blocks[] = {{0x0000, 0x024F}, {0x0590, 0x05FF}, {0x0600, 0x06FF}, {0x0750, 0x077F},
                            {0x08A0, 0x08FF}, {0x0900, 0x097F}, {0x0E00, 0x0E7F}, {0x1100, 0x11FF},
                            {0x2E80, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7AF},
                            {0xF900, 0xFAFF}, {0xFB1D, 0xFDFF}, {0xFE70, 0xFFEF}, {0x1B000, 0x1B0FF},
                            {0x20000, 0x2B81F}};
    // Gathers the assigned code points of a range with a nonzero combining class, which is what
    // makes them marks here.
    auto marksOf = [](UChar32 first, UChar32 last) {
        std::vector<UChar32> marks;
        for (UChar32 c = first; c <= last; ++c)
            if (assignedBy11(c) && u_getCombiningClass(c) != 0) marks.push_back(c);
        return marks;
    };
    std::vector<std::vector<std::vector<UChar32>>> groups;
    // One group for each block, holding its assigned code points as texts of length one.
    for (const Block& b : blocks) {
        groups.emplace_back();
        for (UChar32 c = b.first; c <= b.last; ++c)
            if (assignedBy11(c)) groups.back().push_back({c});
    }
    // The last group pairs five letters with marks: the Hebrew letters, below U+0600, take those
    // of U+0591 to U+05C7 and the Arabic ones those of U+0610 to U+065F.
    groups.emplace_back();
    for (UChar32 letter : {0x0628, 0x0647, 0x06CC, 0x05D0, 0x05E9})
        for (UChar32 mark : marksOf(letter < 0x0600 ? 0x0591 : 0x0610, letter < 0x0600 ? 0x05C7 : 0x065F))
            groups.back().push_back({letter, mark});
    for (const auto& texts : groups) {
        // A new alphabet for each group makes the numbering start at 0, which checkScripts()
        // relies on.
        Alphabet* a = make();
        for (const auto& t : texts) {
            std::string bytes;
            for (UChar32 c : t) bytes += utf8(uint32_t(c));
            ASSERT_NE(intern(a, bytes), kNoSymbol) << std::hex << t[0];
        }
        // Had two texts shared a symbol, the later numbers would shift and checkScripts() would
        // compare the wrong pairs.
        ASSERT_EQ(m(a)->symbolCount(engine, a), texts.size()) << "every text is its own symbol";
        checkScripts(a, texts);
        release(a);
        if (HasFailure()) return;
    }
#endif
}

class AlphabetEqualsTest : public AlphabetTest {};

TEST_F(AlphabetEqualsTest, ComparesClassesNotTexts) {
    struct Case {
        const char* what;
        std::vector<std::string> a, b;
        bool equal;
        // -1 means that both directions agree; 0 or 1 gives the answer of equals(b, a).
        int reversed = -1;  // equals(b, a) when it differs from equal
    };
    const Case cases[] = {
        {"other texts of the same classes", {"a", "b", "1"}, {"x", "y", "7"}, true},
        {"empty symbols alike", {"a", "", "b"}, {"c", "", "d"}, true},
        {"an empty symbol against a text", {"a", "", "b"}, {"c", "e", "d"}, false},
        {"counts differ", {"a", "b"}, {"a"}, false},
        {"a digit against a letter", {"a", "1"}, {"a", "b"}, false},
        {"a cased against an uncased letter", {"a"}, {utf8(0x05D0)}, false},
        {"a space against a letter", {"a", " "}, {"a", "b"}, false},
        {"space against line feed", {" "}, {"\n"}, true},
        {"Hebrew against Arabic", {utf8(0x05D0)}, {utf8(0x0628)}, false},
        {"Arabic letters make variant forms differ", {"a", utf8(0x0628)}, {"a", "b"}, false},
        {"ideographs alike", {utf8(0x4E00)}, {utf8(0x4E8C)}, true},
        {"Thai against Devanagari", {utf8(0x0E01)}, {utf8(0x0915)}, false},
        // Casedness is compared only for single code points without special
        // casing in the first alphabet: ß has such rows, é has none.
        {"a special-cased letter against a dash", {"a", utf8(0x00DF)}, {"a", "-"}, true, false},
        {"a plain cased letter against a dash", {"a", utf8(0x00E9)}, {"a", "-"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Alphabet* a = make(c.a);
        Alphabet* b = make(c.b);
        EXPECT_EQ(Alphabet_equals(engine, a, b), c.equal);
        // Equality is not symmetric. With ß first its casedness is skipped and the dash passes,
        // but with the dash first casedness is compared and ß fails, so that row expects true and
        // then false.
        EXPECT_EQ(Alphabet_equals(engine, b, a), c.reversed < 0 ? c.equal : c.reversed != 0);
        // Comparing an alphabet with itself must succeed even where the pair differs.
        EXPECT_TRUE(Alphabet_equals(engine, a, a));
        release(a);
        release(b);
    }
}

TEST_F(AlphabetEqualsTest, SpecialSymbolsMustMatchAndAreSkipped) {
    Alphabet* a = make({"a", "1"});
    Alphabet* b = make({"a", "b"});
    EXPECT_FALSE(Alphabet_equals(engine, a, b));
    // Symbol 1 is the digit in one alphabet and the letter in the other, the sole difference
    // between them; marking it special in both takes it out of the comparison.
    a->specialSymbol2 = b->specialSymbol2 = 1;
    EXPECT_TRUE(Alphabet_equals(engine, a, b)) << "a special symbol is not classified";
    // The special symbols are now 1 and 0, and this mismatch alone is enough to make the alphabets
    // differ.
    b->specialSymbol2 = 0;
    EXPECT_FALSE(Alphabet_equals(engine, a, b));
    // With specialSymbol4 set, symbol flags decide.
    Alphabet* c = make({"a", "t"});
    Alphabet* d = make({"a", "x"});
    EXPECT_TRUE(Alphabet_equals(engine, c, d));
    // t and x are both plain cased letters and were equal until now; setting the field in both
    // alphabets brings in the flags, in which they differ.
    c->specialSymbol4 = d->specialSymbol4 = 0;
    EXPECT_FALSE(Alphabet_equals(engine, c, d));
}

}  // namespace
}  // namespace qu::test

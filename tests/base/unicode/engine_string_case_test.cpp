// Case mapping of engine strings: the language rows of SpecialCasing
// (Lithuanian, Turkish, Azerbaijani) inside and outside their conditions,
// the engine's own Greek and final-sigma rules, title case by cluster, and
// the limit of a cluster's length.
#include <gtest/gtest.h>

#include <random>

#include "base/unicode/case_mapping.h"
#include "tests/base/string_test_support.h"

namespace qu::test {
namespace {

// Short names that keep each table row on one line.
constexpr uint32_t kAny = kCasingLanguageAny, kLt = kCasingLanguageLithuanian, kTr = kCasingLanguageTurkish,
                   kAz = kCasingLanguageAzerbaijani;

// One mapping to check. The text and the expected result are code points, so the same row can run
// in any codec that can hold them.
struct CaseCase {
    const char* what;
    uint32_t language;
    uint32_t mode;
    CodePoints text;
    CodePoints expected;
};

// Adds one check to the string fixture, used by the table tests.
class CaseMappingTest : public StringTest {
protected:
    // Encodes the text in the given codec, maps it and compares the decoded result. A null result
    // ends this check but not the loop of the caller.
    void check(const CaseCase& c, uint32_t codecId = kCharsetUtf8) {
        EngineString* source = fromCodePoints(codecId, c.text);
        EngineString* mapped = adopt(EngineString_mapCase(engine, source, c.language, c.mode));
        ASSERT_NE(mapped, nullptr) << c.what;
        // The mapping must keep the codec of its source; the pointers are compared, not just the
        // ids.
        EXPECT_EQ(mapped->codec, source->codec);
        // Compared as hex text so that a failure prints readable code points.
        EXPECT_EQ(hexCodePoints(codePointsOf(mapped)), hexCodePoints(c.expected))
            << c.what << " (language " << c.language << ", mode " << c.mode << ")";
    }
};

// One case per language row of SpecialCasing 11.0, with its condition met
// and not met.
TEST_F(CaseMappingTest, LanguageRowsOfSpecialCasing) {
    const CaseCase cases[] = {
        {"lt I more above", kLt, kCaseLower, {0x0049, 0x0300}, {0x0069, 0x0307, 0x0300}},
        {"lt I alone", kLt, kCaseLower, {0x0049}, {0x0069}},
        {"lt J more above", kLt, kCaseLower, {0x004A, 0x0301}, {0x006A, 0x0307, 0x0301}},
        {"lt I ogonek more above", kLt, kCaseLower, {0x012E, 0x0301}, {0x012F, 0x0307, 0x0301}},
        {"lt I ogonek below only", kLt, kCaseLower, {0x012E, 0x0323}, {0x012F, 0x0323}},
        {"lt I grave", kLt, kCaseLower, {0x00CC}, {0x0069, 0x0307, 0x0300}},
        {"lt I acute", kLt, kCaseLower, {0x00CD}, {0x0069, 0x0307, 0x0301}},
        {"lt I tilde", kLt, kCaseLower, {0x0128}, {0x0069, 0x0307, 0x0303}},
        {"lt dot after soft dotted, upper", kLt, kCaseUpper, {0x0069, 0x0307}, {0x0049}},
        {"lt dot after soft dotted, title", kLt, kCaseTitle, {0x006A, 0x0307}, {0x004A}},
        {"lt dot after soft dotted, lower", kLt, kCaseLower, {0x0069, 0x0307}, {0x0069, 0x0307}},
        {"lt dot after a class-230 mark", kLt, kCaseUpper, {0x0069, 0x0301, 0x0307}, {0x0049, 0x0301, 0x0307}},
        {"lt dot alone", kLt, kCaseUpper, {0x0307}, {0x0307}},
        {"no language: I grave", kAny, kCaseLower, {0x00CC}, {0x00EC}},
        {"no language: dot stays", kAny, kCaseUpper, {0x0069, 0x0307}, {0x0049, 0x0307}},
        {"tr dotted I", kTr, kCaseLower, {0x0130}, {0x0069}},
        {"az dotted I", kAz, kCaseLower, {0x0130}, {0x0069}},
        {"tr I", kTr, kCaseLower, {0x0049}, {0x0131}},
        {"az I", kAz, kCaseLower, {0x0049}, {0x0131}},
        {"tr I before dot", kTr, kCaseLower, {0x0049, 0x0307}, {0x0069}},
        {"az I before dot", kAz, kCaseLower, {0x0049, 0x0307}, {0x0069}},
        {"tr I, dot behind a class-220 mark", kTr, kCaseLower, {0x0049, 0x0316, 0x0307}, {0x0069, 0x0316}},
        {"tr dot not after I", kTr, kCaseLower, {0x0041, 0x0307}, {0x0061, 0x0307}},
        {"tr i", kTr, kCaseUpper, {0x0069}, {0x0130}},
        {"az i", kAz, kCaseUpper, {0x0069}, {0x0130}},
        {"tr i title", kTr, kCaseTitle, {0x0069, 0x0069}, {0x0130, 0x0069}},
        {"tr other letters", kTr, kCaseUpper, {0x0061, 0x00E9}, {0x0041, 0x00C9}},
        {"no language: dotted I", kAny, kCaseLower, {0x0130}, {0x0069, 0x0307}},
        {"no language: I", kAny, kCaseLower, {0x0049}, {0x0069}},
        {"no language: i", kAny, kCaseUpper, {0x0069}, {0x0049}},
        {"lt ignores the Turkish rows", kLt, kCaseUpper, {0x0069}, {0x0049}},
    };
    for (const CaseCase& c : cases) check(c);
}

TEST_F(CaseMappingTest, EngineRules) {
    // The final sigma rule asks only whether the sigma lies in the last cluster of the text, so a
    // sigma on its own also takes the final form. Accented Greek capitals depend on the position
    // too: U+03AC gives U+0386 in the first cluster and the bare U+0391 after it. Title case
    // raises the first cluster of the whole text and lowers the rest, so the second word stays in
    // lower case.
    const CaseCase cases[] = {
        {"sharp s", kAny, kCaseUpper, {0x00DF}, {0x0053, 0x0053}},
        {"sharp s title", kAny, kCaseTitle, {0x00DF}, {0x0053, 0x0073}},
        {"final sigma", kAny, kCaseLower, {0x0391, 0x03A3}, {0x03B1, 0x03C2}},
        {"sigma not last", kAny, kCaseLower, {0x03A3, 0x0391}, {0x03C3, 0x03B1}},
        {"sigma alone is last", kAny, kCaseLower, {0x03A3}, {0x03C2}},
        {"accented alpha first", kAny, kCaseUpper, {0x03AC}, {0x0386}},
        {"accented alpha later", kAny, kCaseUpper, {0x0061, 0x03AC}, {0x0041, 0x0391}},
        {"accented omega later", kAny, kCaseUpper, {0x03C9, 0x03CE}, {0x03A9, 0x03A9}},
        {"accented iota later", kAny, kCaseUpper, {0x03B1, 0x03AF}, {0x0391, 0x0399}},
        {"accented alpha lowered later", kAny, kCaseLower, {0x0061, 0x03AC}, {0x0061, 0x03AC}},
        {"iota with dialytika and tonos first", kAny, kCaseUpper, {0x0390}, {0x0399, 0x0308, 0x0301}},
        {"iota with dialytika and tonos later", kAny, kCaseUpper, {0x0061, 0x0390}, {0x0041, 0x0399}},
        {"upsilon with dialytika and tonos later", kAny, kCaseUpper, {0x0061, 0x03B0}, {0x0041, 0x03A5}},
        {"micro sign upper", kAny, kCaseUpper, {0x00B5}, {0x00B5}},
        {"micro sign lower", kAny, kCaseLower, {0x00B5}, {0x00B5}},
        {"micro sign title", kAny, kCaseTitle, {0x00B5}, {0x00B5}},
        {"title by first cluster",
         kAny,
         kCaseTitle,
         {0x68, 0x45, 0x4C, 0x4C, 0x4F, 0x20, 0x77, 0x4F, 0x52, 0x4C, 0x44},
         {0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x20, 0x77, 0x6F, 0x72, 0x6C, 0x64}},
        {"title digraph", kAny, kCaseTitle, {0x01C6, 0x01C6}, {0x01C5, 0x01C6}},
        {"ligature upper", kAny, kCaseUpper, {0xFB01}, {0x0046, 0x0049}},
        {"beyond the BMP", kAny, kCaseLower, {0x10400}, {0x10428}},
        {"empty", kAny, kCaseUpper, {}, {}},
    };
    for (const CaseCase& c : cases) check(c);
}

TEST_F(CaseMappingTest, SameResultInWideCodecs) {
    // U+1F600 takes a surrogate pair in UTF-16 and one unit in UTF-32. It has no case and must
    // pass through whole in front of the mapped letters.
    const CaseCase c{"sigma", kAny, kCaseLower, {0x1F600, 0x0391, 0x03A3}, {0x1F600, 0x03B1, 0x03C2}};
    for (uint32_t id : {kCharsetUtf16, kCharsetUtf16Be, kCharsetUtf32Le}) check(c, id);
    EngineString* ascii = fromCodePoints(kCharsetUsAscii, {0x61});
    EngineString* upper = adopt(EngineString_toUpper(engine, ascii));
    ASSERT_NE(upper, nullptr);
    // Checked as bytes, since one byte per character is what the codec has to write.
    EXPECT_EQ(hex(bytesOf(upper)), hex({0x41}));
}

TEST_F(CaseMappingTest, PublicSlotsSelectModeAndLanguage) {
    // A small i followed by a capital I: with this pair, each mode and the choice of Turkish show
    // up in the result.
    EngineString* s = utf8({0x0069, 0x0049});
    // Pairs a public function with its result, so that a function wired to the wrong mode is
    // noticed.
    struct Slot {
        EngineString* (*map)(EngineCore*, const EngineString*);
        CodePoints expected;
    } plain[] = {
        {EngineString_toUpper, {0x0049, 0x0049}},
        {EngineString_toLower, {0x0069, 0x0069}},
        {EngineString_toTitle, {0x0049, 0x0069}},
    };
    for (const Slot& slot : plain) {
        EngineString* r = adopt(slot.map(engine, s));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(codePointsOf(r), slot.expected);
    }
    EngineString* tr = adopt(EngineString_toUpperForLanguage(engine, s, kTr));
    EXPECT_EQ(codePointsOf(tr), (CodePoints{0x0130, 0x0049}));
    EngineString* trLower = adopt(EngineString_toLowerForLanguage(engine, s, kTr));
    EXPECT_EQ(codePointsOf(trLower), (CodePoints{0x0069, 0x0131}));
    EngineString* trTitle = adopt(EngineString_toTitleForLanguage(engine, s, kTr));
    EXPECT_EQ(codePointsOf(trTitle), (CodePoints{0x0130, 0x0131}));
}

// The definition, cluster by cluster through the character data: every
// code point's entries, the first of the language (then of any language)
// whose condition holds.
CodePoints modelCase(EngineCore* engine, const EngineString* s, uint32_t language, uint32_t mode) {
    // Slow but direct model for the random tests. It walks the clusters, works out the contexts
    // inside each one, picks a row per code point and appends its mapping. It shares the character
    // data with the code under test, so it checks how rows are chosen and applied, not the data
    // itself.
    CodePoints out;
    GraphemeIterator clusters = EngineString_beginGraphemes(engine, s);
    uint32_t cps[kMaxCaseCluster];
    bool first = true;
    while (UnicodeData_graphemesHasNext(engine, &clusters)) {
        uint32_t count = UnicodeData_graphemesNext(engine, &clusters, cps, kMaxCaseCluster);
        // Asked after the cluster has been taken, so the answer is about what follows it. This is
        // what the final sigma condition needs.
        bool last = !UnicodeData_graphemesHasNext(engine, &clusters);
        CasingContext contexts[kMaxCaseCluster];
        // The context covers one cluster only; a mark in the next cluster has no influence.
        UnicodeData_casingContext(cps, count, contexts);
        // In title mode only the first cluster uses the title mapping. Later ones are lowered:
        // "hELLO" becomes "Hello".
        uint32_t clusterMode = mode == kCaseTitle && !first ? kCaseLower : mode;
        for (uint32_t k = 0; k < count; ++k) {
            CaseMappingEntry entries[4];
            // The count can exceed the room given, so it is cut to the four entries that were
            // filled.
            uint32_t found = std::min(UnicodeData_caseMappings(cps[k], entries, 4), 4u);
            // Decides whether a row applies at this place. Two conditions concern the position of
            // the cluster in the text, the others the neighbours inside the cluster. An unknown
            // condition counts as not met, so such a row is passed over.
            auto holds = [&](const CaseMappingEntry& e) {
                const CasingContext& c = contexts[k];
                switch (e.condition) {
                    case 0: return true;
                    case kCasingNotFirstCluster: return !first;
                    case kCasingFinalSigma: return last;
                    case kCasingAfterSoftDotted: return c.afterSoftDotted != 0;
                    case kCasingMoreAbove: return c.moreAbove != 0;
                    case kCasingAfterI: return c.afterI != 0;
                    case kCasingNotBeforeDot: return c.beforeDot == 0;
                    default: return false;
                }
            };
            // The rows of the language are tried first, and those for any language only if none of
            // them applied. With kAny the first loop has already covered them, so the second is
            // skipped. Within each loop the first match wins, which is why conditional rows must
            // come first in the data.
            const CaseMappingEntry* chosen = nullptr;
            for (uint32_t i = 0; i < found && !chosen; ++i)
                if (entries[i].language == language && holds(entries[i])) chosen = &entries[i];
            for (uint32_t i = 0; i < found && !chosen && language != kAny; ++i)
                if (entries[i].language == kAny && holds(entries[i])) chosen = &entries[i];
            // Without a matching row the code point stays as it is, as the micro sign does.
            if (!chosen) {
                out.push_back(cps[k]);
                continue;
            }
            // The mapping may have several code points or none. With length 0 the insert adds
            // nothing, which removes the character, such as the dot after a Turkish I.
            uint32_t length;
            const uint32_t* m = CaseMappingEntry_mapping(chosen, clusterMode, &length);
            out.insert(out.end(), m, m + length);
        }
        // Set after the whole cluster, so all its code points see the same value.
        first = false;
    }
    return out;
}

// Random texts of ASCII (with CR LF), Latin, Greek, Lithuanian and Turkish
// letters with and without marks, Prepend and Hangul, in every language and
// mode: the same as the definition.
constexpr uint32_t kPieces[] = {'a', 'I', 'i', 'J', 'z', ' ', 13, 10, 0xDF, 0xC9, 0x130, 0x131, 0x3A3, 0x3C3,
                                0x399, 0x301, 0x307, 0x300, 0x345, 0x1F00, 0xFB00, 0x110BD, 0x1100, 0x1161,
                                0xAC00, 0x0600, 0x0149, 0x1E9E, 0x01C5, 0xB5, 0x0130, 0x0069, 0x0307};

TEST_F(CaseMappingTest, SameAsClusterByClusterMapping) {
    // A reference keeps the array type, which the sizeof division below needs to get the number of
    // pieces.
    const auto& pieces = kPieces;
    std::mt19937 random(26);
    // 300 texts of 0 to 39 code points and 6 of 9000 to 11999. The empty text can occur among the
    // short ones.
    for (int round = 0; round < 306; ++round) {
        CodePoints text;
        // Short texts, then a few long enough to be mapped in several windows.
        size_t length = round < 300 ? random() % 40 : 9000 + random() % 3000;
        for (size_t i = 0; i < length; ++i)
            text.push_back(random() % 3 ? 'a' + random() % 26 : pieces[random() % (sizeof pieces / sizeof *pieces)]);
        // Alternates between a codec with one to four bytes per character and one with two-byte
        // units in big-endian order.
        EngineString* source = fromCodePoints(round % 2 ? kCharsetUtf8 : kCharsetUtf16Be, text);
        // Four languages and three modes give twelve comparisons per text. The first difference
        // ends the test, and its message names the round, which together with the fixed seed is
        // enough to find the text again.
        for (uint32_t language : {kAny, kLt, kTr, kAz}) {
            for (uint32_t mode : {uint32_t(kCaseLower), uint32_t(kCaseUpper), uint32_t(kCaseTitle)}) {
                EngineString* mapped = adopt(EngineString_mapCase(engine, source, language, mode));
                ASSERT_NE(mapped, nullptr);
                ASSERT_EQ(hexCodePoints(codePointsOf(mapped)), hexCodePoints(modelCase(engine, source, language, mode)))
                    << "round " << round << " language " << language << " mode " << mode;
            }
        }
    }
}

// Long runs that the mapping leaves as they are (lower-case text lowered,
// upper-case text raised) are copied as they lie in UTF-8 and UTF-16; the
// pieces between them, and a mark or final sigma right behind a run, come
// out as the definition says.
TEST_F(CaseMappingTest, UnchangedRunsAgreeWithTheDefinition) {
    std::mt19937 random(27);
    for (int round = 0; round < 160; ++round) {
        // Odd rounds use capitals and even rounds small letters, so that lowering and raising each
        // meet texts that are largely unchanged and texts that change almost everywhere.
        bool upperText = round % 2;
        CodePoints text;
        size_t length = 40 + random() % 300;
        // On average one code point in 16 to 95 comes from kPieces; the rest are letters, blanks
        // and a few others, which leaves runs of varying length between the pieces.
        uint32_t density = 16 + random() % 80;
        for (size_t i = 0; i < length; ++i) {
            // One draw decides the kind. The tests are made in order, so a number divisible by
            // both 7 and 11 gives a blank.
            uint32_t r = random();
            text.push_back(r % density == 0 ? kPieces[random() % (sizeof kPieces / sizeof *kPieces)]
                           : r % 7 == 0     ? ' '
                           : r % 11 == 0    ? (upperText ? 0xC9 : 0xE9)
                           : r % 13 == 0    ? 0x4E2D  // in no block of case data
                                            : (upperText ? 'A' : 'a') + random() % 26);
        }
        // The same text in all three codecs, so a run copied wrongly in one byte order does not
        // hide behind the others.
        for (uint32_t id : {kCharsetUtf8, kCharsetUtf16Le, kCharsetUtf16Be}) {
            EngineString* source = fromCodePoints(id, text);
            for (uint32_t language : {kAny, kLt, kTr}) {
                for (uint32_t mode : {uint32_t(kCaseLower), uint32_t(kCaseUpper)}) {
                    EngineString* mapped = adopt(EngineString_mapCase(engine, source, language, mode));
                    ASSERT_NE(mapped, nullptr);
                    ASSERT_EQ(hexCodePoints(codePointsOf(mapped)),
                              hexCodePoints(modelCase(engine, source, language, mode)))
                        << "round " << round << " codec " << id << " language " << language << " mode " << mode;
                }
            }
        }
    }
    // UTF-16LE text marked big-endian is read in its own order, not copied.
    EngineString* marked = fromBytes(kCharsetUtf16Le, {0xFE, 0xFF, 0, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f',
                                                       0, 'g', 0, 'h', 0, 'i', 0, 'j', 0, 'k', 0, 'l', 0, 'm', 0, 'n',
                                                       0, 'o', 0, 'p', 0, 'q', 0, 'r', 0, 's', 0, 't', 0, 'u', 0, 'v',
                                                       0, 'w', 0, 'x', 0, 'y', 0, 'z', 0, 'a', 0, 'b', 0, 'c', 0, 'd',
                                                       0, 'e', 0, 'f', 0, 'g', 0, 'h'});
    EngineString* lowered = adopt(EngineString_toLower(engine, marked));
    ASSERT_NE(lowered, nullptr);
    // All letters are small already, so lowering must give the same code points. Comparing these
    // and not the bytes leaves the byte order of the result open.
    EXPECT_EQ(hexCodePoints(codePointsOf(lowered)), hexCodePoints(codePointsOf(marked)));
}

// Text mapped where it lies around malformed UTF-8 and lone surrogates
// comes out as the definition maps what the codec decodes, written by the
// codec.
TEST_F(CaseMappingTest, RunsAroundMalformedInputAgreeWithTheDefinition) {
    // Valid letters and marks mixed with broken sequences: a lone continuation byte, a surrogate
    // written as three bytes, a three-byte sequence cut short and an overlong NUL. Pieces are
    // joined at random, so a broken one can stand right in front of a letter or a mark.
    const Bytes utf8Pieces[] = {{'A', 'b', 'C'}, {0xC3, 0x89}, {0xCE, 0xA3}, {0x80}, {0xED, 0xA0, 0x80}, {0xE2, 0x82},
                                {0xC0, 0x80}, {' '}, {0x0A}, {0xF0, 0x9F, 0x98, 0x80}, {0xCC, 0x81}};
    // The two surrogates are separate pieces: they are usually lone, but D800 followed by DC00
    // forms a valid pair.
    const uint16_t utf16Pieces[] = {'A', 'b', 0xC9, 0x3A3, 0xD800, 0xDC00, 0x0301, ' ', 0x0130, 0x10};
    std::mt19937 random(28);
    for (int round = 0; round < 200; ++round) {
        Bytes utf8, utf16;
        // Between 4 and 43 pieces. Both texts are built in the same loop but from separate draws,
        // so they do not correspond to each other.
        for (int k = 0, n = 4 + int(random() % 40); k < n; ++k) {
            const Bytes& piece = utf8Pieces[random() % (sizeof utf8Pieces / sizeof *utf8Pieces)];
            utf8.insert(utf8.end(), piece.begin(), piece.end());
            uint16_t unit = utf16Pieces[random() % (sizeof utf16Pieces / sizeof *utf16Pieces)];
            // Low byte first, to suit the little-endian codec below.
            utf16.insert(utf16.end(), {uint8_t(unit), uint8_t(unit >> 8)});
        }
        for (EngineString* source : {fromBytes(kCharsetUtf8, utf8), fromBytes(kCharsetUtf16Le, utf16)}) {
            for (uint32_t language : {kAny, kTr}) {
                for (uint32_t mode : {uint32_t(kCaseLower), uint32_t(kCaseUpper)}) {
                    EngineString* mapped = adopt(EngineString_mapCase(engine, source, language, mode));
                    ASSERT_NE(mapped, nullptr);
                    // What the codec cannot write (a surrogate in UTF-8) is the text's replacement.
                    EngineString* expected = fromCodePoints(uint32_t(source->codec->id),
                                                            modelCase(engine, source, language, mode));
                    // Compares bytes, not code points, so that the encoding of the replacements is
                    // checked as well.
                    ASSERT_EQ(hex(bytesOf(mapped)), hex(bytesOf(expected)))
                        << "round " << round << " codec " << source->codec->id << " mode " << mode;
                }
            }
        }
    }
}

TEST_F(CaseMappingTest, ClustersOfMoreThan40CodePointsFail) {
    // One letter and 39 combining marks form a single cluster of exactly 40 code points, the
    // largest that is mapped.
    CodePoints cluster{0x0061};
    for (int i = 0; i < 39; ++i) cluster.push_back(0x0301);
    EngineString* forty = utf8(cluster);
    EngineString* upper = adopt(EngineString_toUpper(engine, forty));
    ASSERT_NE(upper, nullptr);
    // The acute is not merged with the letter, so the first code point is the bare capital A.
    EXPECT_EQ(codePointsOf(upper)[0], 0x0041u);

    cluster.push_back(0x0301);
    EngineString* fortyOne = utf8(cluster);
    for (auto map : {EngineString_toUpper, EngineString_toLower, EngineString_toTitle}) {
        // Cleared before each function, or the error left by the one before would satisfy the
        // check.
        clearError();
        EXPECT_EQ(map(engine, fortyOne), nullptr);
        EXPECT_EQ(lastError(), QU_ERR_INTERNAL);
    }
}

TEST_F(CaseMappingTest, FailedGrowthDestroysTheResult) {
    // 200 letters, all of which change.
    EngineString* s = utf8(CodePoints(200, 0x61));
    // Moves the point of failure through the first few allocations, one further in each round.
    for (int64_t allowed = 0; allowed < 4; ++allowed) {
        CountingMemory::failAfter = allowed;
        EngineString* upper = EngineString_toUpper(engine, s);
        // Set back before adopt and the checks, so that the limit applies to the mapping alone.
        CountingMemory::failAfter = -1;
        // Both outcomes are allowed, since how many allocations the mapping needs is not fixed
        // here. If a string does come back it must be complete, not cut off where memory ran out.
        if (upper) {
            adopt(upper);
            EXPECT_EQ(codePointsOf(upper), CodePoints(200, 0x41));
        }
    }
}

}  // namespace
}  // namespace qu::test

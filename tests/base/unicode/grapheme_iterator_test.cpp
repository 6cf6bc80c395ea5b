// Grapheme clusters by the engine's own rules: the cases that show each
// rule, the iterator's bookkeeping, and UCD 11.0 GraphemeBreakTest with the
// cases where the engine's rules deliberately differ listed explicitly.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/unicode/unicode_data.h"
#include "tests/base/codec_test_support.h"
#include "tests/base/unicode_test_data.h"

namespace qu::test {
namespace {

using Clusters = std::vector<CodePoints>;

// The helpers drive the iterator over a whole text and collect its clusters; clusters() encodes
// code points first, while split() takes raw bytes and so also accepts malformed or cut-off text.
class GraphemeIteratorTest : public CodecTest {
protected:
    Clusters clusters(const CodePoints& text, uint32_t charset = kCharsetUtf8) {
        return split(encode(charset, text), charset);
    }
    Clusters split(const Bytes& bytes, uint32_t charset) {
        ByteBuffer* b = buffer(bytes);
        GraphemeIterator it;
        UnicodeData_graphemesBegin(engine, &it, b, codec(charset));
        Clusters out;
        while (UnicodeData_graphemesHasNext(engine, &it)) {
            uint32_t cps[32];
            // The return value is the full length of the cluster, even when it exceeds the 32
            // places offered. That is why the copy below is limited by min; otherwise it would
            // read past cps.
            uint32_t n = UnicodeData_graphemesNext(engine, &it, cps, 32);
            EXPECT_EQ(it.count, n);
            // The position after a cluster may reach the end of the buffer but not pass it, even
            // for cut-off text.
            EXPECT_LE(it.next.offset, b->length);
            out.emplace_back(cps, cps + std::min(n, 32u));
        }
        return out;
    }
};

TEST_F(GraphemeIteratorTest, RulesOfTheEngine) {
    struct Case {
        const char* what;
        CodePoints text;
        Clusters expected;
    };
    // Several pairs show where a rule stops. Regional indicators pair from the left, so a third
    // one stands alone. A virama joins two Devanagari or two Gujarati consonants, but not Bengali
    // ones or letters of two scripts. AC00 has no final consonant and takes 11A8, while AC01 has
    // one and refuses the vowel 1161. A control breaks on both sides, so the mark after it stands
    // alone.
    const Case cases[] = {
        {"CR LF", {0x0D, 0x0A}, {{0x0D, 0x0A}}},
        {"LF CR", {0x0A, 0x0D}, {{0x0A}, {0x0D}}},
        {"mark", {0x61, 0x301}, {{0x61, 0x301}}},
        {"ZWJ after a letter", {0x61, 0x200D}, {{0x61}, {0x200D}}},
        {"emoji ZWJ sequence", {0x1F468, 0x200D, 0x1F469}, {{0x1F468, 0x200D, 0x1F469}}},
        {"emoji ZWJ sequence with modifier", {0x1F468, 0x1F3FB, 0x200D, 0x1F469, 0x200D, 0x1F467},
         {{0x1F468, 0x1F3FB, 0x200D, 0x1F469, 0x200D, 0x1F467}}},
        {"four regional indicators", {0x1F1E6, 0x1F1E8, 0x1F1E9, 0x1F1EA}, {{0x1F1E6, 0x1F1E8}, {0x1F1E9, 0x1F1EA}}},
        {"three regional indicators", {0x1F1E6, 0x1F1E8, 0x1F1E9}, {{0x1F1E6, 0x1F1E8}, {0x1F1E9}}},
        {"lam alef", {0x0644, 0x0627}, {{0x0644, 0x0627}}},
        {"Devanagari conjunct", {0x0915, 0x094D, 0x0937}, {{0x0915, 0x094D, 0x0937}}},
        {"Gujarati conjunct", {0x0A95, 0x0ACD, 0x0AB7}, {{0x0A95, 0x0ACD, 0x0AB7}}},
        {"Bengali: no conjunct", {0x0995, 0x09CD, 0x09B7}, {{0x0995, 0x09CD}, {0x09B7}}},
        {"virama across scripts", {0x0915, 0x094D, 0x0A95}, {{0x0915, 0x094D}, {0x0A95}}},
        {"Thai sara am", {0x0E01, 0x0E33}, {{0x0E01}, {0x0E33}}},
        {"shadda", {0x0628, 0x0651}, {{0x0628}, {0x0651}}},
        {"ZWNJ", {0x0628, 0x200C}, {{0x0628}, {0x200C}}},
        {"prepend", {0x0600, 0x0628}, {{0x0600, 0x0628}}},
        {"Hangul LVT", {0x1100, 0x1161, 0x11A8}, {{0x1100, 0x1161, 0x11A8}}},
        {"Hangul syllables", {0xAC00, 0x11A8, 0xAC01, 0x1161}, {{0xAC00, 0x11A8}, {0xAC01}, {0x1161}}},
        {"control", {0x61, 0x01, 0x301}, {{0x61}, {0x01}, {0x301}}},
        {"U+0083 joins", {0x61, 0x83, 0x62}, {{0x61, 0x83, 0x62}}},
    };
    for (const Case& c : cases) EXPECT_EQ(clusters(c.text), c.expected) << c.what;
}

TEST_F(GraphemeIteratorTest, StoresUpToTheMaximumAndCountsAll) {
    // In UTF-8 the letter takes one byte and the four marks two each, so the first cluster ends at
    // offset 9 and the last letter is the tenth byte.
    ByteBuffer* b = buffer(encode(kCharsetUtf8, {0x61, 0x301, 0x302, 0x303, 0x304, 0x62}));
    GraphemeIterator it;
    UnicodeData_graphemesBegin(engine, &it, b, codec(kCharsetUtf8));
    uint32_t cps[4] = {0, 0, 0, 0xAAAA};
    // With room for two, the call still consumes and counts all five code points and leaves cps[2]
    // untouched.
    EXPECT_EQ(UnicodeData_graphemesNext(engine, &it, cps, 2), 5u);
    EXPECT_EQ(cps[0], 0x61u);
    EXPECT_EQ(cps[1], 0x301u);
    EXPECT_EQ(cps[2], 0u);
    EXPECT_EQ(it.clusterStart.offset, 0u);
    EXPECT_EQ(it.next.offset, 9u);
    ASSERT_TRUE(UnicodeData_graphemesHasNext(engine, &it));
    // A null array is allowed when the maximum is 0; the cluster is then only counted and stepped
    // over.
    EXPECT_EQ(UnicodeData_graphemesNext(engine, &it, nullptr, 0), 1u);
    EXPECT_EQ(it.clusterStart.offset, 9u);
    EXPECT_FALSE(UnicodeData_graphemesHasNext(engine, &it));
}

TEST_F(GraphemeIteratorTest, SkipsTheMarkAndWorksInEveryCodec) {
    const CodePoints text = {0x61, 0x301, 0x1F468, 0x200D, 0x1F469, 0x0D, 0x0A};
    const Clusters expected = {{0x61, 0x301}, {0x1F468, 0x200D, 0x1F469}, {0x0D, 0x0A}};
    // The same clusters must come out whether or not the codec puts a byte-order mark in front:
    // the mark must not appear as a code point of the first cluster.
    for (uint32_t id : {kCharsetUtf8, kCharsetUtf8Bom, kCharsetUtf16, kCharsetUtf16Be, kCharsetUtf16Le, kCharsetUtf32,
                        kCharsetUtf32Be, kCharsetUtf32Le})
        EXPECT_EQ(clusters(text, id), expected) << "charset " << id;
    // Here the mark is in the bytes although the codec is plain UTF-8, and it is skipped as well.
    EXPECT_EQ(split({0xEF, 0xBB, 0xBF, 0x61, 0xCC, 0x81}, kCharsetUtf8), (Clusters{{0x61, 0x301}}));
}

TEST_F(GraphemeIteratorTest, OddLengthsEndInsideTheText) {
    // A trailing partial unit is one more code point, and nothing behind
    // the length is read (the sanitizer would see it).
    EXPECT_EQ(split({0x61, 0x00, 0x01, 0x03, 0x62}, kCharsetUtf16Le), (Clusters{{0x61, 0x301}, {0xFFFD}}));
    // Four bytes make the letter; the two left over are half a unit and come out as one U+FFFD.
    EXPECT_EQ(split({0x61, 0, 0, 0, 0x62, 0}, kCharsetUtf32Le), (Clusters{{0x61}, {0xFFFD}}));
    // This unit is complete but its partner is absent, so the lone surrogate is returned as it is
    // and not as U+FFFD.
    EXPECT_EQ(split({0x3D, 0xD8}, kCharsetUtf16Le), (Clusters{{0xD83D}}));
}

// The cases of GraphemeBreakTest 11.0 where the engine's rules decide
// otherwise, as the test file's clusters (see the .inc file for why).
const std::set<std::string> kDifferences = {
#include "grapheme_break_differences.inc"
};

// Builds the key that is looked up in kDifferences, so its format must match the entries there:
// {0061 0301} {0062} becomes "0061 0301;0062".
std::string lineOf(const CodePointFields& clusters) {
    std::string s;
    char t[16];
    for (size_t i = 0; i < clusters.size(); ++i) {
        if (i) s += ";";
        // The comma joins formatting and appending into one loop body; the space goes before all
        // but the first code point of a cluster.
        for (size_t k = 0; k < clusters[i].size(); ++k) snprintf(t, sizeof t, k ? " %04X" : "%04X", clusters[i][k]), s += t;
    }
    return s;
}

TEST_F(GraphemeIteratorTest, Ucd11GraphemeBreakTest) {
    auto cases = UnicodeTestData_load("GraphemeBreakTest-11.0.0.txt");
    // Guards against a missing or shortened data file, with which the loop would prove nothing.
    ASSERT_GT(cases.size(), 600u);
    std::set<std::string> differing;
    for (const auto& expected : cases) {
        CodePoints text;
        // The expected clusters joined together are the input text, so the case needs no separate
        // source column.
        for (const auto& c : expected) text.insert(text.end(), c.begin(), c.end());
        Clusters got = clusters(text, kCharsetUtf32Le);  // surrogates pass unchanged
        std::string line = lineOf(expected);
        if (got != CodePointFields(expected.begin(), expected.end())) {
            differing.insert(line);
            EXPECT_TRUE(kDifferences.count(line)) << "unexpected difference: " << line << " -> " << lineOf(got);
        }
    }
    // The check also runs the other way: an entry whose case now agrees, or no longer occurs in
    // the data, fails, so the list cannot go stale.
    for (const std::string& line : kDifferences) EXPECT_TRUE(differing.count(line)) << "now agrees: " << line;
}

}  // namespace
}  // namespace qu::test

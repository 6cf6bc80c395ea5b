// Decomposition, normalization and removal of diacritics of engine strings:
// the four normalization forms against UCD 11.0 NormalizationTest, then the
// engine's own cases.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include <unicode/unorm2.h>

#include "base/charset/codec_runs.h"
#include "base/unicode/normalization.h"
#include "tests/base/string_test_support.h"
#include "tests/base/unicode_test_data.h"

namespace qu::test {
namespace {

// The engine keeps these two unchanged (their singleton mappings are not used).
bool involvesUndecomposedPunctuation(const CodePointFields& fields) {
    // The search covers the whole case, so a case is also dropped when one of the two characters
    // stands only in an expected form and not in the source.
    for (const auto& field : fields)
        for (uint32_t c : field)
            if (c == 0x037E || c == 0x0387) return true;
    return false;
}

// The fixture funnels both engine calls, the composing and the decomposing one, through form();
// the four short names below only fix its mask and its compose flag.
class NormalizationTest : public StringTest {
protected:
    // A form of the text, written from a source in one codec into a target
    // in another.
    CodePoints form(const CodePoints& text, uint32_t mask, bool compose, uint32_t sourceId = kCharsetUtf8,
                    uint32_t targetId = kCharsetUtf8) {
        // The source starts as an empty buffer. init must run on it first, because replace takes
        // its write position from the iterator that init sets up.
        ByteBuffer source{nullptr, 0, 0};
        const CharsetCodec* from = codec(sourceId);
        CodecIterator at;
        from->init(engine, &source, &at);
        EXPECT_TRUE(from->replace(engine, &source, &at.offset, &at, text.data(), int32_t(text.size())));
        // The target has no bytes yet, so room for the result comes from the engine call itself.
        EngineString target{nullptr, {nullptr, 0, 0}, codec(targetId)};
        bool ok = compose ? EngineString_normalize(engine, &source, from, mask, &target.buffer, target.codec)
                          : EngineString_decompose(engine, &source, from, mask, &target.buffer, target.codec);
        // EXPECT and not ASSERT, here and above: gtest's fatal assertions return without a value
        // and so do not compile in a function that returns one.
        EXPECT_TRUE(ok);
        // The code points are taken out before the target's bytes are freed two lines below. Both
        // buffers lie outside any adopted string, so form() has to free them itself.
        CodePoints out = codePointsOf(&target);
        CoreServices_free(engine, source.bytes);
        CoreServices_free(engine, target.buffer.bytes);
        return out;
    }
    // The mask picks the mappings (canonical only, or compatibility ones too) and the flag says
    // whether composition follows: U+FB01 stays whole under nfc() but becomes 0066 0069 under
    // nfkc().
    CodePoints nfd(const CodePoints& t) { return form(t, kDecomposeCanonical, false); }
    CodePoints nfc(const CodePoints& t) { return form(t, kDecomposeCanonical, true); }
    CodePoints nfkd(const CodePoints& t) { return form(t, kDecomposeAll, false); }
    CodePoints nfkc(const CodePoints& t) { return form(t, kDecomposeAll, true); }
};

// Checks the equalities between the five columns of a case. As the assertions below use them, c1
// is the source, c2 its NFC, c3 its NFD, c4 its NFKC and c5 its NFKD.
TEST_F(NormalizationTest, FormsOfUcd11NormalizationTest) {
    auto cases = UnicodeTestData_load("NormalizationTest-11.0.0.txt");
    // Without a lower bound, an empty or shortened data file would let the loop pass with little
    // or nothing tested.
    ASSERT_GT(cases.size(), 18000u);
    size_t checked = 0;
    for (const CodePointFields& f : cases) {
        ASSERT_EQ(f.size(), 5u);
        if (involvesUndecomposedPunctuation(f)) continue;
        const CodePoints &c1 = f[0], &c2 = f[1], &c3 = f[2], &c4 = f[3], &c5 = f[4];
        std::string line = hexCodePoints(c1);
        // Only the first three columns share their canonical forms. c4 and c5 may have lost a
        // compatibility distinction that no canonical form brings back: once U+FB01 is 0066 0069,
        // NFC cannot return the ligature.
        for (const CodePoints* c : {&c1, &c2, &c3}) {
            ASSERT_EQ(nfc(*c), c2) << "NFC of " << line;
            ASSERT_EQ(nfd(*c), c3) << "NFD of " << line;
        }
        // The compatibility forms of all five columns coincide, which also shows that normalizing
        // a finished NFKC or NFKD text again changes nothing.
        for (const CodePoints* c : {&c1, &c2, &c3, &c4, &c5}) {
            ASSERT_EQ(nfkc(*c), c4) << "NFKC of " << line;
            ASSERT_EQ(nfkd(*c), c5) << "NFKD of " << line;
        }
        // Counts the cases that got past the punctuation filter; the bound after the loop fails if
        // that filter ever swallows too much.
        ++checked;
    }
    EXPECT_GT(checked, 18000u);
}

// Part 1 of the file lists every code point that some form changes; all
// others are left as they are by every form.
TEST_F(NormalizationTest, CodePointsNotListedStayUnchanged) {
    // U+FEFF alone at the start of UTF-8 text is read as its byte-order
    // mark; U+FFFE and U+FFFF are not written in UTF-8.
    std::set<uint32_t> listed{0x037E, 0x0387, 0xFEFF, 0xFFFE, 0xFFFF};
    // Only sources of a single code point count as listed. A longer source says nothing about its
    // members taken alone.
    for (const CodePointFields& f : UnicodeTestData_load("NormalizationTest-11.0.0.txt"))
        if (f[0].size() == 1) listed.insert(f[0][0]);
    // From U+30000 up to U+E0000 only one code point in 256 is tried, to keep the loop short. The
    // steps start on a multiple of 0x100, so they go from 0xDFF00 exactly to 0xE0000, where single
    // steps resume.
    for (uint32_t c = 0; c <= 0x10FFFF; c += (c >= 0x30000 && c < 0xE0000) ? 0x100 : 1) {
        // Surrogates are skipped because they are not characters and have no well-formed UTF-8.
        if ((c >= 0xD800 && c <= 0xDFFF) || listed.count(c)) continue;
        CodePoints text{c};
        // These two forms together use both masks and both engine calls, so four runs per code
        // point are not needed.
        ASSERT_EQ(nfkc(text), text) << std::hex << c;
        ASSERT_EQ(nfd(text), text) << std::hex << c;
    }
}

// The written form does not depend on the codecs on either side.
TEST_F(NormalizationTest, FormsAreTheSameInEveryUnicodeCodec) {
    // The sample mixes a composed letter followed by a lower mark (1E0A 0323 gives 1E0C 0307 in
    // NFC), a Hangul syllable, marks out of order, a code point that needs a surrogate pair in
    // UTF-16, and a ligature that canonical mappings leave alone.
    const CodePoints text{0x1E0A, 0x0323, 0xAC01, 0x0061, 0x0301, 0x0323, 0x1F600, 0xFB01};
    // The reference is the UTF-8 to UTF-8 result; the twelve codec pairs below are measured
    // against it as code points, so byte order and unit size drop out of the comparison.
    CodePoints expectedNfd = nfd(text), expectedNfc = nfc(text);
    for (uint32_t source : {kCharsetUtf8, kCharsetUtf16, kCharsetUtf32Be}) {
        for (uint32_t target : {kCharsetUtf16, kCharsetUtf16Be, kCharsetUtf32, kCharsetUtf8Bom}) {
            EXPECT_EQ(form(text, kDecomposeCanonical, false, source, target), expectedNfd) << source << "->" << target;
            EXPECT_EQ(form(text, kDecomposeCanonical, true, source, target), expectedNfc) << source << "->" << target;
        }
    }
}

// Masks are written as raw bits here: 1 applies canonical mappings, 0x1FFFF compatibility mappings
// as well, and 0 none, so U+00C5 stays whole. In the Tibetan case U+0F73 maps to 0F71 0F72, of
// classes 129 and 130, and both must move in front of the earlier 0F74, of class 132. Sorting only
// within one mapping would miss that.
TEST_F(NormalizationTest, EngineCases) {
    struct Case {
        const char* what;
        CodePoints text;
        uint32_t mask;
        bool compose;
        CodePoints expected;
    } cases[] = {
        {"A ring", {0x00C5}, 1, false, {0x0041, 0x030A}},
        {"two levels", {0x1E69}, 1, false, {0x0073, 0x0323, 0x0307}},
        {"marks ordered", {0x0061, 0x0301, 0x0323}, 1, false, {0x0061, 0x0323, 0x0301}},
        {"ordered then composed", {0x0061, 0x0301, 0x0323}, 1, true, {0x1EA1, 0x0301}},
        {"Hangul by rule", {0xAC01}, 1, false, {0x1100, 0x1161, 0x11A8}},
        {"Hangul composed back", {0x1100, 0x1161, 0x11A8}, 1, true, {0xAC01}},
        {"Greek question mark kept", {0x037E}, 0x1FFFF, true, {0x037E}},
        {"ano teleia kept", {0x0387}, 1, false, {0x0387}},
        {"ligature is compatibility only", {0xFB01}, 1, true, {0xFB01}},
        {"ligature in compatibility form", {0xFB01}, 0x1FFFF, true, {0x0066, 0x0069}},
        {"leading non-starters stay", {0x0301, 0x0041}, 1, true, {0x0301, 0x0041}},
        {"a mapping of marks joins the marks before it", {0x0F40, 0x0F74, 0x0F73}, 1, false,
         {0x0F40, 0x0F71, 0x0F72, 0x0F74}},
        {"no tag in the mask", {0x00C5}, 0, false, {0x00C5}},
        {"empty text", {}, 1, true, {}},
    };
    // Both sides are compared as hex text, so a failure prints readable code points.
    for (const Case& c : cases)
        EXPECT_EQ(hexCodePoints(form(c.text, c.mask, c.compose)), hexCodePoints(c.expected)) << c.what;
}

// Text already in the form comes back as it is; text that only looks so
// (marks out of order, a mark that composes with the letter before it,
// a letter the form takes apart) does not.
TEST_F(NormalizationTest, QuickCheckLeavesOnlyFinishedText) {
    // A composed letter may stay only if nothing after it joins it: 00E9 0301 has no composite and
    // is kept, while AC00 11A8 becomes AC01, since 11A8 is the first trailing jamo and adds 1 to
    // the LV syllable. U+0958 is a single letter but excluded from composition, so even the
    // composing form returns 0915 093C.
    struct Case {
        const char* what;
        CodePoints text;
        bool compose;
        CodePoints expected;
    } cases[] = {
        {"composed Latin stays", {0x0063, 0x00E9, 0x0301, 0x0041}, true, {0x0063, 0x00E9, 0x0301, 0x0041}},
        {"a second after its letter", {0x0065, 0x0301, 0x0020}, true, {0x00E9, 0x0020}},
        {"marks out of order", {0x0061, 0x0301, 0x0316}, false, {0x0061, 0x0316, 0x0301}},
        {"ordered marks stay", {0x0061, 0x0316, 0x0301}, false, {0x0061, 0x0316, 0x0301}},
        {"a composed letter decomposes", {0x00E9}, false, {0x0065, 0x0301}},
        {"Hangul syllables stay composed", {0xAC00, 0xAC01, 0xD7A3}, true, {0xAC00, 0xAC01, 0xD7A3}},
        {"an LV syllable takes a trailing jamo", {0xAC00, 0x11A8}, true, {0xAC01}},
        {"an excluded composite is taken apart", {0x0958}, true, {0x0915, 0x093C}},
        {"a singleton is replaced", {0x212B}, true, {0x00C5}},
    };
    for (const Case& c : cases) {
        // The source is UTF-8 throughout, so for the two wider targets even text that passes the
        // check has to be encoded anew and cannot simply be copied.
        for (uint32_t target : {kCharsetUtf8, kCharsetUtf16Be, kCharsetUtf32})
            EXPECT_EQ(hexCodePoints(form(c.text, kDecomposeCanonical, c.compose, kCharsetUtf8, target)),
                      hexCodePoints(c.expected))
                << c.what << " into " << target;
    }
}

// UTF-16 text is checked eight units at a time where it lies; text of
// every other codec one code point at a time. Long mixed texts (mostly
// plain, now and then a mark, a jamo, a syllable, a pair or a letter the
// form takes apart, at every place in a group) come out the same.
TEST_F(NormalizationTest, Utf16QuickCheckAgreesWithTheCodePointCheck) {
    // The table holds code points that could end a plain run: composed letters, marks of several
    // classes, jamo and syllables, singletons, an excluded composite, pairs, and starters such as
    // 0B3E that compose with the letter before them. U+00A0 and U+FB01 change only under the
    // compatibility mask.
    const uint32_t rare[] = {0x00E9, 0x00C0, 0x0301, 0x0316, 0x0323, 0x0345, 0xAC00, 0xAC01, 0x1100, 0x1161,
                             0x11A8, 0x0958, 0x212B, 0xFB01, 0x1F600, 0x1D15E, 0x0F73, 0x037E, 0x2126, 0x0B3E,
                             0x0B47, 0x3099, 0x304B, 0x00A0, 0x1E0A};
    // A fixed seed repeats the same texts on each run, so a failure can be reproduced.
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        CodePoints text;
        // Lengths run from 16 to 95 code points, at least two groups of eight units. With density
        // 2 about half the places are rare, with 31 about one in 31, so groups that are wholly
        // plain occur as well as crowded ones.
        uint32_t length = 16 + random() % 80, density = 2 + random() % 30;
        for (uint32_t i = 0; i < length; ++i)
            text.push_back(random() % density == 0 ? rare[random() % (sizeof rare / 4)] : 'a' + random() % 26);
        for (uint32_t mask : {uint32_t(kDecomposeCanonical), uint32_t(kDecomposeAll)}) {
            for (bool compose : {false, true}) {
                // The target stays UTF-16LE for the expected and the tested result, so a
                // difference can come only from how the source was read.
                CodePoints expected = form(text, mask, compose, kCharsetUtf8, kCharsetUtf16Le);
                for (uint32_t source : {kCharsetUtf16Le, kCharsetUtf16Be, kCharsetUtf16})
                    ASSERT_EQ(hexCodePoints(form(text, mask, compose, source, kCharsetUtf16Le)),
                              hexCodePoints(expected))
                        << hexCodePoints(text) << " mask " << mask << " compose " << compose << " from " << source;
            }
        }
    }
}

// UTF-8 and UTF-16 text is normalized stretch by stretch between the code
// points that pass alone. The result is the whole-text road's (the same
// text as UTF-32, decoded once and normalized as a whole), also around
// malformed bytes, lone surrogates, U+FFFE and U+FFFF and a cut-off unit,
// and ICU's for well-formed text.
class StretchTest : public NormalizationTest {
protected:
    // Works on raw bytes where form() takes code points, so malformed text can be passed in as it
    // stands. The source buffer borrows the caller's bytes, hence the const_cast, and must not be
    // freed here; only the target is.
    Bytes normalized(const Bytes& bytes, uint32_t sourceId, uint32_t targetId, uint32_t mask, bool compose) {
        ByteBuffer source{const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), uint32_t(bytes.size())};
        ByteBuffer target{nullptr, 0, 0};
        bool ok = compose ? EngineString_normalize(engine, &source, codec(sourceId), mask, &target, codec(targetId))
                          : EngineString_decompose(engine, &source, codec(sourceId), mask, &target, codec(targetId));
        EXPECT_TRUE(ok);
        Bytes out = contents(&target);
        CoreServices_free(engine, target.bytes);
        return out;
    }
    // Decodes from the iterator's start to the end of the buffer. The result uses the engine's
    // allocator, so it must not outlive the engine.
    EngineVector<uint32_t> decoded(const ByteBuffer* buffer, uint32_t id) {
        CodecIterator it;
        codec(id)->init(engine, buffer, &it);
        EngineVector<uint32_t> points{EngineAllocator<uint32_t>(engine)};
        CodecRun_decodeAll(engine, buffer, codec(id), &it, &points);
        return points;
    }
    Bytes encoded(const EngineVector<uint32_t>& points, uint32_t id) {
        ByteBuffer buffer{nullptr, 0, 0};
        CodecIterator it;
        codec(id)->init(engine, &buffer, &it);
        // Set once init has run, so that nothing init writes to the iterator can undo it. The
        // tests compare bytes, so both roads must write the same replacement.
        it.replacement = kTextReplacement;
        EXPECT_TRUE(codec(id)->replace(engine, &buffer, &it.offset, &it, points.data(), int32_t(points.size())));
        Bytes out = contents(&buffer);
        CoreServices_free(engine, buffer.bytes);
        return out;
    }
    // The slow road used as reference: decode everything, write it as UTF-32, normalize that,
    // decode again and encode for the target. Malformed input has already become code points
    // before normalization starts, so the UTF-32 run meets no broken UTF-8 or UTF-16 sequences.
    Bytes wholeText(const Bytes& bytes, uint32_t sourceId, uint32_t targetId, uint32_t mask, bool compose) {
        ByteBuffer source{const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), uint32_t(bytes.size())};
        Bytes wide = encoded(decoded(&source, sourceId), kCharsetUtf32Le);
        Bytes form = normalized(wide, kCharsetUtf32Le, kCharsetUtf32Le, mask, compose);
        // The local form hides the fixture's method of that name. The buffer only points into it,
        // so it has to live until the decoding in the next line is done.
        ByteBuffer result{form.data(), uint32_t(form.size()), uint32_t(form.size())};
        return encoded(decoded(&result, kCharsetUtf32Le), targetId);
    }
};

// Encodes by hand, without the engine's codec, so a codec error cannot cancel itself out. U+00E9
// gives C3 A9 and U+1F600 gives F0 9F 98 80. Surrogates are not rejected, so callers must pass
// none.
Bytes utf8Bytes(const CodePoints& text) {
    Bytes out;
    for (uint32_t c : text) {
        if (c < 0x80) {
            out.push_back(uint8_t(c));
        } else if (c < 0x800) {
            out.insert(out.end(), {uint8_t(0xC0 | c >> 6), uint8_t(0x80 | (c & 0x3F))});
        } else if (c < 0x10000) {
            out.insert(out.end(),
                       {uint8_t(0xE0 | c >> 12), uint8_t(0x80 | ((c >> 6) & 0x3F)), uint8_t(0x80 | (c & 0x3F))});
        } else {
            out.insert(out.end(), {uint8_t(0xF0 | c >> 18), uint8_t(0x80 | ((c >> 12) & 0x3F)),
                                   uint8_t(0x80 | ((c >> 6) & 0x3F)), uint8_t(0x80 | (c & 0x3F))});
        }
    }
    return out;
}

// U+1F600 shows the split: 0xF600 >> 10 is 0x3D, giving D83D, and the low ten bits 0x200 give
// DE00. The low half needs no subtraction, because 0x10000 has its lowest ten bits clear.
std::vector<uint16_t> utf16Units(const CodePoints& text) {
    std::vector<uint16_t> units;
    for (uint32_t c : text) {
        if (c < 0x10000) {
            units.push_back(uint16_t(c));
        } else {
            units.push_back(uint16_t(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(uint16_t(0xDC00 + (c & 0x3FF)));
        }
    }
    return units;
}

// Takes the units apart by shifts, so the result does not depend on the byte order of the machine:
// 0x00E9 becomes E9 00.
Bytes littleEndian(const std::vector<uint16_t>& units) {
    Bytes out;
    for (uint16_t u : units) out.insert(out.end(), {uint8_t(u), uint8_t(u >> 8)});
    return out;
}

// Mostly letters, now and then a mark, a jamo, a syllable, a pair, a
// letter some form takes apart or a starter that composes backwards.
CodePoints mixedText(std::mt19937& random) {
    // The table holds pairs that can meet by chance and compose though both are starters, such as
    // 0B47 0B3E into 0B4B.
    static const uint32_t rare[] = {0x00E9, 0x00C0, 0x0301, 0x0316, 0x0323, 0x0345, 0xAC00, 0xAC01, 0x1100,
                                    0x1161, 0x11A8, 0x0958, 0x212B, 0xFB01, 0x1F600, 0x1D15E, 0x0F73, 0x2126,
                                    0x0B3E, 0x0B47, 0x3099, 0x304B, 0x00A0, 0x1E0A, 0x0344, 0x1E17, 0x0CCA};
    // The leading x gives the text a plain starter, and the stretch test inserts its broken pieces
    // only after it.
    CodePoints text{'x'};
    uint32_t length = 8 + random() % 120, density = 2 + random() % 12;
    for (uint32_t i = 0; i < length; ++i)
        text.push_back(random() % density == 0 ? rare[random() % (sizeof rare / 4)] : 'a' + random() % 26);
    return text;
}

TEST_F(StretchTest, StretchesGiveWhatTheWholeTextGives) {
    // In order: an encoded surrogate, U+FFFE, U+FFFF, an overlong zero, a lone continuation byte,
    // two lead bytes without their continuation, a value above U+10FFFF and a five-byte form.
    static const Bytes malformedUtf8[] = {{0xED, 0xA0, 0x80}, {0xEF, 0xBF, 0xBE}, {0xEF, 0xBF, 0xBF}, {0xC0, 0x80},
                                          {0x80},             {0xE9},             {0xCC},             {0xF4, 0x90, 0x80, 0x80},
                                          {0xF8, 0x88, 0x80, 0x80, 0x80}};
    static const uint16_t loneUnits[] = {0xD800, 0xDC00, 0xDBFF, 0xFFFE, 0xFFFF};
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        CodePoints text = mixedText(random);
        Bytes utf8 = utf8Bytes(text);
        std::vector<uint16_t> units = utf16Units(text);
        for (int k = 0; k < 3; ++k) {
            const Bytes& piece = malformedUtf8[random() % (sizeof malformedUtf8 / sizeof *malformedUtf8)];
            // The position runs from 1 to the size, so a piece may land at the very end or inside
            // a multi-byte sequence, which then breaks too. Likewise a lone unit may split a
            // surrogate pair.
            utf8.insert(utf8.begin() + 1 + random() % utf8.size(), piece.begin(), piece.end());
            units.insert(units.begin() + 1 + random() % units.size(), loneUnits[random() % 5]);
        }
        Bytes utf16 = littleEndian(units);
        // E2 opens a three-byte sequence that does not follow, and the single 41 leaves half a
        // UTF-16 unit.
        if (round % 4 == 0) utf8.push_back(0xE2), utf16.push_back(0x41);  // cut off at the end
        for (uint32_t mask : {uint32_t(kDecomposeCanonical), uint32_t(kDecomposeAll)}) {
            for (bool compose : {false, true}) {
                // One target equals the source codec and the other differs from it, so both the
                // case where stretches could be carried over and the case where they must be
                // encoded anew are covered.
                for (uint32_t target : {kCharsetUtf8, kCharsetUtf16Be}) {
                    ASSERT_EQ(hex(normalized(utf8, kCharsetUtf8, target, mask, compose)),
                              hex(wholeText(utf8, kCharsetUtf8, target, mask, compose)))
                        << hex(utf8) << " mask " << mask << " compose " << compose << " into " << target;
                }
                for (uint32_t target : {kCharsetUtf16Le, kCharsetUtf8}) {
                    ASSERT_EQ(hex(normalized(utf16, kCharsetUtf16Le, target, mask, compose)),
                              hex(wholeText(utf16, kCharsetUtf16Le, target, mask, compose)))
                        << hex(utf16) << " mask " << mask << " compose " << compose << " into " << target;
                }
            }
        }
    }
}

TEST_F(StretchTest, StretchesGiveWhatIcuGives) {
    UErrorCode status = U_ZERO_ERROR;
    // The order matters: the index below gives the mask (0 and 1 canonical, 2 and 3 compatibility)
    // and its lowest bit says whether the form composes. One status check is enough, because ICU
    // calls do nothing once the status holds an error.
    const UNormalizer2* forms[] = {unorm2_getNFDInstance(&status), unorm2_getNFCInstance(&status),
                                   unorm2_getNFKDInstance(&status), unorm2_getNFKCInstance(&status)};
    ASSERT_TRUE(U_SUCCESS(status));
    std::mt19937 random(9);
    for (int round = 0; round < 300; ++round) {
        CodePoints text = mixedText(random);
        std::vector<uint16_t> units = utf16Units(text);
        for (int form = 0; form < 4; ++form) {
            // If a result did not fit, ICU would report an overflow in the status and the
            // assertion below would stop the test; a shortened text is not compared.
            std::vector<UChar> out(units.size() * 4 + 16);
            status = U_ZERO_ERROR;
            int32_t n = unorm2_normalize(forms[form], reinterpret_cast<const UChar*>(units.data()),
                                         int32_t(units.size()), out.data(), int32_t(out.size()), &status);
            ASSERT_TRUE(U_SUCCESS(status));
            // Only the first n units are the result; the rest of out is unused room.
            Bytes expected = littleEndian(std::vector<uint16_t>(out.begin(), out.begin() + n));
            uint32_t mask = form < 2 ? kDecomposeCanonical : kDecomposeAll;
            EXPECT_EQ(hex(normalized(littleEndian(units), kCharsetUtf16Le, kCharsetUtf16Le, mask, form % 2 == 1)),
                      hex(expected))
                << hexCodePoints(text) << " form " << form;
            // ICU's UTF-16 result is decoded to code points and then encoded by utf8Bytes(), which
            // gives the expected UTF-8 without a second ICU call.
            ByteBuffer icu{expected.data(), uint32_t(expected.size()), uint32_t(expected.size())};
            EngineVector<uint32_t> points = decoded(&icu, kCharsetUtf16Le);
            EXPECT_EQ(hex(normalized(utf8Bytes(text), kCharsetUtf8, kCharsetUtf8, mask, form % 2 == 1)),
                      hex(utf8Bytes(CodePoints(points.begin(), points.end()))))
                << hexCodePoints(text) << " form " << form << " in UTF-8";
        }
    }
}

// A target charset without the marks composes what it holds of the
// decomposition: the marks are its replacement by then.
TEST_F(NormalizationTest, TargetsWithoutMarksComposeWhatTheyHold) {
    // Latin-1 does hold U+00E9, yet the result is not the composed letter: it is first taken apart
    // into 0065 0301, the mark has no place in the charset and is written as 26, and 0065 does not
    // compose with that.
    EXPECT_EQ(form({0x00E9, 0x0041}, kDecomposeCanonical, true, kCharsetUtf8, kCharsetIso8859_1),
              (CodePoints{0x0065, 26, 0x0041}));
    EXPECT_EQ(form({0x0061, 0x0042}, kDecomposeCanonical, true, kCharsetUtf16, kCharsetUsAscii),
              (CodePoints{0x0061, 0x0042}));
}

TEST_F(NormalizationTest, NewStringsKeepTheCodec) {
    EngineString* source = fromCodePoints(kCharsetUtf16Be, {0x0065, 0x0301});
    EngineString* composed = adopt(EngineString_newNormalized(engine, source, kDecomposeCanonical));
    ASSERT_NE(composed, nullptr);
    EXPECT_EQ(composed->codec->id, kCharsetUtf16Be);
    // The bytes are big-endian with no byte-order mark in front, which the code points alone would
    // not show.
    EXPECT_EQ(hex(bytesOf(composed)), hex({0x00, 0xE9}));
    EngineString* decomposed = adopt(EngineString_newDecomposed(engine, composed, kDecomposeCanonical));
    ASSERT_NE(decomposed, nullptr);
    EXPECT_EQ(codePointsOf(decomposed), (CodePoints{0x0065, 0x0301}));
}

// The text is decomposed first, so marks inside composed letters go too: 1E69 becomes 0073 0323
// 0307 and loses both marks. Here marks of classes 220 and 230 are removed, while the nukta (7),
// the Hebrew point (21) and 0345 (240) stay.
TEST_F(NormalizationTest, RemovingDiacritics) {
    struct Case {
        CodePoints text;
        CodePoints expected;
    } cases[] = {
        {{0x00E9}, {0x0065}},
        {{0x1E69}, {0x0073}},
        {{0x0958}, {0x0915, 0x093C}},          // the nukta stays and is not recomposed
        {{0x05D1, 0x05BC}, {0x05D1, 0x05BC}},  // Hebrew points stay
        {{0x0041, 0x0345}, {0x0041, 0x0345}},  // class 240 stays
        {{0x00C5, 0x0301, 0x0062}, {0x0041, 0x0062}},
    };
    for (const Case& c : cases) {
        EngineString* s = adopt(EngineString_removeDiacritics(engine, utf8(c.text)));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(hexCodePoints(codePointsOf(s)), hexCodePoints(c.expected));
    }
}

TEST_F(NormalizationTest, FailedGrowthFailsAndLosesNothing) {
    EngineString* source = utf8({0xAC01, 0x00C5, 0x1E69});
    // Tries limits from 0 to 3, so that memory can run out at different points of the call. Both
    // null and a complete result are accepted, but not a partial one. The text is already in NFKC,
    // so a complete result equals the source.
    for (int64_t allowed = 0; allowed < 4; ++allowed) {
        CountingMemory::failAfter = allowed;
        EngineString* result = EngineString_newNormalized(engine, source, kDecomposeAll);
        // The limit is lifted before the result is looked at, so it strikes the engine call alone.
        CountingMemory::failAfter = -1;
        if (result) {
            adopt(result);
            EXPECT_EQ(codePointsOf(result), (CodePoints{0xAC01, 0x00C5, 0x1E69}));
        }
    }
}

}  // namespace
}  // namespace qu::test

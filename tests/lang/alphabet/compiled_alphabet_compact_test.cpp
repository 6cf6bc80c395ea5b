// The compact transfer form: exact bytes, the choice of encoding against a
// model of its rule, round trips, and damaged or unwritable forms refused.
#include <cstring>

#include "core/object/in_place.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/stream/memory_stream.h"
#include "lang/alphabet/compiled_alphabet.h"
#include "tests/lang/alphabet/alphabet_test_support.h"

namespace qu::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Tests here build an alphabet from UTF-8 texts, write it in the compact form to memory, and
// compare the bytes with a form assembled by hand from head, u16 and u32. Alphabets go through
// track, which also passes a null back, so a refused form reaches the test as nullptr. The size
// call is checked against the bytes really written, since the two results come from separate
// functions that must agree.
class CompactFormTest : public AlphabetTest {
protected:
    Alphabet* compile(const std::vector<std::string>& texts, bool full = true) {
        return track(DynamicAlphabet_compile(engine, make(texts), full));
    }
    // Writes into a fixed 1 MiB buffer and trims it to what the stream took. A refused write is
    // not a test failure here: the caller passes ok to see the result, and the bytes returned are
    // then just what was written before the refusal.
    Bytes write(Alphabet* c, bool* ok = nullptr) {
        Bytes out(1 << 20);
        MemoryOutputStream stream;
        EXPECT_TRUE(MemoryOutputStream_init(engine, &stream, out.data(), out.size()));
        ObjectWriter writer;
        ObjectWriterParams params{&stream.base, 0};
        EXPECT_TRUE(InPlace_constructWith(engine, &writer, sizeof writer, &ObjectWriter_classTable, &params, sizeof params));
        bool written = CompiledAlphabet_writeCompact(engine, c, &writer);
        if (ok) *ok = written;
        // The position belongs to the stream, so it is read before the stream is destroyed.
        out.resize(stream.position);
        // The writer was given a pointer to the stream, so it goes first.
        InPlace_destroy(engine, &writer);
        InPlace_destroy(engine, &stream);
        return out;
    }
    // Returns nullptr when the form is refused and leaves the error for the caller to inspect.
    // Setting up the stream and the reader is expected to succeed even for damaged bytes.
    Alphabet* read(const Bytes& bytes) {
        MemoryInputStream stream;
        EXPECT_TRUE(MemoryInputStream_init(engine, &stream, bytes.data(), bytes.size()));
        ObjectReader reader;
        ObjectReaderParams params{&stream.base, 0};
        EXPECT_TRUE(InPlace_constructWith(engine, &reader, sizeof reader, &ObjectReader_classTable, &params, sizeof params));
        Alphabet* a = CompiledAlphabet_readCompact(engine, &reader);
        InPlace_destroy(engine, &reader);
        InPlace_destroy(engine, &stream);
        return track(a);
    }
    // Expects the size to be computable, so an alphabet without a compact form has to call
    // CompiledAlphabet_compactSize directly.
    uint64_t size(Alphabet* c) {
        uint64_t n = 0;
        EXPECT_TRUE(CompiledAlphabet_compactSize(engine, c, nullptr, &n));
        return n;
    }
    static void u16(Bytes& b, uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    // The shift binds as v >> (8 * i), which gives the lowest byte first.
    static void u32(Bytes& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> 8 * i)); }
    // The head of a form: version 1, no special symbols, the counts.
    static Bytes head(uint16_t count, uint16_t maxCodePoints) {
        // The head takes 13 bytes: the version at 0, four u16 of 0xFFFF at 1 to 8, the symbol
        // count at 9 and maxCodePoints at 11. Tests that index into a form rely on these offsets,
        // and whatever describes the symbols begins at 13.
        Bytes b = {1};
        for (int i = 0; i < 4; ++i) u16(b, 0xFFFF);
        u16(b, count);
        u16(b, maxCodePoints);
        return b;
    }
};

// When no symbol has more than one code point, lengths need not be stored: the form names the
// empty ids and the remaining symbols take one code point apiece, in id order. Here that is 13
// bytes of head, 6 for the list, 8 for charset and text length, 7 of text and the closing flag, 35
// in all.
TEST_F(CompactFormTest, SingleCodePointsListTheEmptySymbols) {
    Alphabet* c = compile({"a", "b", "c", "", "d", "e", "f", "", "g"});
    Bytes expected = head(9, 1);
    // The number of empty symbols comes before their ids, 3 and 7, which must ascend.
    u16(expected, 2);
    u16(expected, 3);
    u16(expected, 7);
    u32(expected, 5);  // ASCII: UTF-8, as short as windows-1252
    u32(expected, 7);
    for (char ch : std::string("abcdefg")) expected.push_back(uint8_t(ch));
    expected.push_back(1);  // built full
    Bytes bytes = write(c);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(size(c), bytes.size());
    Alphabet* back = read(bytes);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(m(back)->symbolCount(engine, back), 9);
    for (uint16_t s = 0; s < 9; ++s) EXPECT_EQ(text(back, s), text(c, s));
    EXPECT_TRUE(m(back)->isEmptySymbol(engine, back, 3));
    EXPECT_TRUE(m(back)->isEmptySymbol(engine, back, 7));
}

// From two code points up, a count for each symbol replaces the list of empty ids, and an empty
// symbol is simply a count of 0. For "ch" and "" the counts are the bytes 2 and 0, and the last 0
// of the form says the build was not full.
TEST_F(CompactFormTest, CountsTakeOneByteBelowEightCodePointsAndTwoAbove) {
    Alphabet* c = compile({"ch", ""}, false);
    Bytes expected = head(2, 2);
    expected.insert(expected.end(), {2, 0});
    u32(expected, 5);
    u32(expected, 2);
    expected.insert(expected.end(), {'c', 'h', 0});
    Bytes bytes = write(c);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(size(c), bytes.size());
    std::string eight = "e";
    // One letter and seven combining acutes (U+0301) make eight code points, the smallest maximum
    // that needs u16 counts.
    for (int i = 0; i < 7; ++i) eight += "\xCC\x81";
    Alphabet* long8 = compile({eight, "x"}, false);
    Bytes b8 = write(long8);
    // Guards the indexing below, which reads up to byte 14.
    ASSERT_GT(b8.size(), 16u);
    EXPECT_EQ(b8[11] | b8[12] << 8, 8) << "maxCodePoints";
    EXPECT_EQ(b8[13] | b8[14] << 8, 8) << "a u16 count";
    EXPECT_EQ(size(long8), b8.size());
    Alphabet* back = read(b8);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(text(back, 0), eight);
}

// The rule: sums of the encoded lengths; windows-1252 only when every code
// point survives it, ties to UTF-16LE.
TEST_F(CompactFormTest, TheEncodingIsTheShortest) {
    struct Case {
        const char* what;
        std::vector<std::string> texts;
        uint32_t charset;
    };
    // Totals in bytes as windows-1252, UTF-8 and UTF-16LE: the Latin-1 letters need 3, 5 and 6;
    // the euro case 2, 4 and 4. The ideographs cannot be written in windows-1252 and need 6 or 4,
    // the mixed case 6 or 8. Greek needs 4 either way, and with no text all three are 0, so both
    // of these go to UTF-16LE.
    const Case cases[] = {
        {"Latin-1 letters", {"a", "\xC3\xA9", "\xC3\xBF"}, kCharsetWindows1252},
        {"the euro sign is in windows-1252", {"\xE2\x82\xAC", "a"}, kCharsetWindows1252},
        {"ideographs", {"\xE4\xB8\x80", "\xE4\xBA\x8C"}, kCharsetUtf16Le},
        {"mostly ASCII with an ideograph", {"a", "b", "c", "\xE4\xB8\x80"}, kCharsetUtf8},
        {"Greek: a tie of UTF-8 and UTF-16LE", {"\xCE\xB1", "\xCE\xB2"}, kCharsetUtf16Le},
        {"no text", {"", ""}, kCharsetUtf16Le},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Alphabet* a = compile(c.texts, false);
        Bytes bytes = write(a);
        // Finds the charset field behind the list of empty ids. The list is a u16 count and that
        // many u16 ids, so one without entries puts the charset at 15, and the two empty symbols
        // of the last case put it at 13 + 2 * 3 = 19. The low byte of the count is enough for such
        // small alphabets.
        uint32_t at = 13 + (bytes[11] < 2 ? 2 * (1 + bytes[13]) : 0);
        if (bytes[11] >= 2) at += 2;  // not reached: every text here is one code point
        // The cast keeps the top byte out of the sign bit of an int.
        uint32_t charset = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
        EXPECT_EQ(charset, c.charset);
        EXPECT_EQ(size(a), bytes.size());
        Alphabet* back = read(bytes);
        ASSERT_NE(back, nullptr);
        for (uint16_t s = 0; s < c.texts.size(); ++s) EXPECT_EQ(text(back, s), c.texts[s]);
    }
}

TEST_F(CompactFormTest, AFullBuildStaysFullThroughTheForm) {
    Alphabet* c = compile({"\xE3\x80\x82", "\xE4\xBA\x8C", "\xE4\xB8\x80"});
    // These two checks set the scene: with neither flags nor case mappings, nothing else in the
    // alphabet hints at a full build, so the closing byte of the form has to carry that fact for
    // the ideographic answers to survive.
    ASSERT_EQ(m(c)->hasSymbolFlags(engine, c), 0);
    ASSERT_EQ(m(c)->hasCaseMappings(engine, c), 0);
    Alphabet* back = read(write(c));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(m(back)->testIdeographic(engine, back, 2), 1) << "一 is still ideographic";
    EXPECT_EQ(m(back)->testIdeographic(engine, back, 1), 1);
    EXPECT_TRUE(Alphabet_equals(engine, back, c));
}

TEST_F(CompactFormTest, DamagedFormsAreRefused) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Completes a form from the charset on. It takes the prefix by value, so one prefix serves
    // several cases, and the stated length is separate from the texts so that the two can
    // disagree.
    auto withTexts = [](Bytes b, uint32_t textBytes, const std::string& texts) {
        u32(b, kCharsetWindows1252);
        u32(b, textBytes);
        b.insert(b.end(), texts.begin(), texts.end());
        b.push_back(0);
        return b;
    };
    // Three symbols of which two are empty, so valid ids are 0 to 2. In the out-of-range case the
    // ids are 0 and 3; the text "ab" would fit symbols 1 and 2, which leaves the id 3 as the only
    // thing wrong.
    Bytes empties = head(3, 1);
    u16(empties, 2);
    Bytes descending = empties, outside = empties;
    u16(descending, 2);
    u16(descending, 1);
    u16(outside, 0);
    u16(outside, 3);
    Bytes newer = head(1, 1);
    newer[0] = 2;
    // Apart from the charset number 13 this form is consistent: one symbol, no empty ids, one byte
    // of text and the closing flag.
    Bytes badCharset = head(1, 1);
    u16(badCharset, 0);
    u32(badCharset, 13);
    u32(badCharset, 1);
    badCharset.push_back('a');
    badCharset.push_back(0);
    // Two symbols with one code point apiece and no empty ids. With "aa" the second text would be
    // found as symbol 0, and the ids of the source could not be kept.
    Bytes plain = head(2, 1);
    u16(plain, 0);
    const Case cases[] = {
        {"a newer format", newer},
        {"empty ids not ascending", withTexts(descending, 1, "a")},
        {"an empty id beyond the count", withTexts(outside, 2, "ab")},
        {"a repeated text would renumber", withTexts(plain, 2, "aa")},
        {"texts shorter than stated", withTexts(plain, 3, "abc")},
        {"texts longer than the symbols", withTexts(plain, 3, "abc")},
        {"a charset beyond the registry", badCharset},
        {"cut short", Bytes(plain.begin(), plain.end() - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An error left by the previous case would otherwise satisfy the check below.
        clearError();
        EXPECT_EQ(read(c.bytes), nullptr);
        EXPECT_NE(lastError(), QU_ERR_NONE);
        // A form that ends early just has to set some error; the other cases must report the I/O
        // failure code.
        if (std::string(c.what) != "cut short") {
            EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
        }
    }
    // Shows that the shared prefix is valid, so the refusals above come from the damage.
    EXPECT_NE(read(withTexts(plain, 2, "ab")), nullptr) << "the same form, whole";
}

TEST_F(CompactFormTest, ASymbolOfMoreThan65535CodePointsHasNoCompactForm) {
    std::string huge = "a";
    // One letter and 65,535 marks are 65,536 code points, one more than the u16 fields of the form
    // can hold. In UTF-8 that is 131,071 bytes, well inside the buffer of write, so the refusal is
    // not a matter of space.
    for (int i = 0; i < 65535; ++i) huge += "\xCD\xA3";  // U+0363
    Alphabet* c = compile({huge}, false);
    ASSERT_NE(c, nullptr);
    bool ok = true;
    write(c, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    // The size call must refuse as well, so that a caller who asks for the size first learns of
    // the limit before writing.
    uint64_t n = 0;
    EXPECT_FALSE(CompiledAlphabet_compactSize(engine, c, nullptr, &n));
}

}  // namespace
}  // namespace qu::test

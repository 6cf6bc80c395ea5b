// Engine strings: construction, terminators, appending across charsets
// (against glibc iconv on valid text), equality, counting and iteration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/base/iconv_oracle.h"
#include "tests/base/string_test_support.h"

namespace qu::test {
namespace {

using EngineStringTest = StringTest;

TEST_F(EngineStringTest, ConstructorsGiveEmptyStringsInTheirCodec) {
    EngineString* s = adopt(EngineString_new(engine, codec(kCharsetUtf16Le)));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->codec->id, kCharsetUtf16Le);
    EXPECT_EQ(s->buffer.length, 0u);

    // Without parameters the string has no codec to take over, so the type's default constructor
    // chooses UTF-8.
    TypeHandle type = TypeRegistry_find(engine, kEngineStringTypeId);
    auto* byDefault = static_cast<EngineString*>(TypeRegistry_createDefault(engine, type));
    ASSERT_NE(byDefault, nullptr);
    adopt(byDefault);
    EXPECT_EQ(byDefault->codec->id, kCharsetUtf8);

    const CharsetCodec* c = codec(kCharsetUtf8);
    // Passes the address of a codec pointer but states a size of 4 bytes. No constructor accepts
    // parameters of that size, so nothing is created.
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, &c, 4), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
}

TEST_F(EngineStringTest, CopyTakesBytesAndCodec) {
    EngineString* source = fromBytes(kCharsetUtf16Be, {0x00, 0x41, 0x00, 0x42});
    TypeHandle type = TypeRegistry_find(engine, kEngineStringTypeId);
    // The instance is just allocated here. EngineString_copy gives it its codec and bytes, and it
    // is handed to adopt once that has succeeded.
    auto* copy = static_cast<EngineString*>(TypeRegistry_allocateInstance(engine, type));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(EngineString_copy(engine, copy, source));
    adopt(copy);
    EXPECT_EQ(copy->codec->id, kCharsetUtf16Be);
    EXPECT_EQ(bytesOf(copy), bytesOf(source));
    // The copy needs its own block, or changing or freeing one string would affect the other.
    EXPECT_NE(copy->buffer.bytes, source->buffer.bytes);
}

TEST_F(EngineStringTest, CStringEndsInOneZeroCodeUnit) {
    struct Case {
        uint32_t id;
        Bytes text;
        uint32_t unit;
    } cases[] = {
        {kCharsetUtf8, {}, 1},          {kCharsetUtf8, {0x41}, 1},          {kCharsetUtf16Le, {}, 2},
        {kCharsetUtf16Le, {0x41, 0}, 2}, {kCharsetUtf32Le, {0x41, 0, 0, 0}, 4},
    };
    for (const Case& c : cases) {
        EngineString* s = fromBytes(c.id, c.text);
        const uint8_t* text = EngineString_cString(engine, s);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(Bytes(text, text + c.text.size()), c.text);
        // The terminator is as wide as the charset's code unit, so UTF-32 text ends in four zero
        // bytes. Empty strings need it as well, and it must not count towards the length checked
        // next.
        for (uint32_t i = 0; i < c.unit; ++i) EXPECT_EQ(text[c.text.size() + i], 0) << c.id;
        EXPECT_EQ(s->buffer.length, c.text.size());
    }
}

TEST_F(EngineStringTest, AppendingBytes) {
    // In the last case 0xC3 announces a second byte that 0x28 cannot be. 0xC3 alone becomes U+FFFD
    // and 0x28 is read again as a character of its own. 0xC3 0xA9 is a single code point, so it
    // leaves one 0x1A and not two.
    struct Case {
        const char* what;
        uint32_t stringId;
        Bytes initial;
        Bytes source;
        int32_t sourceId;  // 0: no codec given
        Bytes expected;
    } cases[] = {
        {"source mark consumed, target mark written", kCharsetUtf16, {}, {0xEF, 0xBB, 0xBF, 0x41}, kCharsetUtf8,
         {0xFF, 0xFE, 0x41, 0x00}},
        {"same codec copies a mark into the middle", kCharsetUtf8, {0x41}, {0xEF, 0xBB, 0xBF, 0x42}, kCharsetUtf8,
         {0x41, 0xEF, 0xBB, 0xBF, 0x42}},
        {"no codec copies unchecked bytes", kCharsetUtf8, {}, {0xC3}, 0, {0xC3}},
        {"the order of an existing mark is kept", kCharsetUtf16, {0xFE, 0xFF, 0x00, 0x41}, {0x42}, kCharsetUsAscii,
         {0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42}},
        {"unencodable becomes 26", kCharsetUsAscii, {}, {0xC3, 0xA9}, kCharsetUtf8, {0x1A}},
        {"malformed input becomes U+FFFD", kCharsetUtf16Le, {}, {0xC3, 0x28}, kCharsetUtf8, {0xFD, 0xFF, 0x28, 0x00}},
    };
    for (const Case& c : cases) {
        EngineString* s = fromBytes(c.stringId, c.initial);
        // A view of the case's own bytes with capacity 0. The cast removes const, so appendBytes
        // must do no more than read the source.
        ByteBuffer source{const_cast<uint8_t*>(c.source.data()), uint32_t(c.source.size()), 0};
        EXPECT_TRUE(EngineString_appendBytes(engine, s, &source, c.sourceId ? codec(uint32_t(c.sourceId)) : nullptr));
        EXPECT_EQ(hex(bytesOf(s)), hex(c.expected)) << c.what;
    }
}

TEST_F(EngineStringTest, AppendingAStringToItselfAcrossCodecsDoublesIt) {
    EngineString* s = fromBytes(kCharsetUtf8, {0x61, 0x62});
    // The source is the string's own buffer, which can move and grow while it is being read. The
    // append has to stop after the two bytes present at the start. Naming another codec makes it
    // convert instead of copying, and both bytes are the same in either charset.
    ASSERT_TRUE(EngineString_appendBytes(engine, s, &s->buffer, codec(kCharsetIso8859_1)));
    EXPECT_EQ(hex(bytesOf(s)), hex({0x61, 0x62, 0x61, 0x62}));
}

// Valid text through every pair of charsets against iconv.
TEST_F(EngineStringTest, AppendingAcrossCharsetsMatchesIconv) {
    for (const CodePoints& text : IconvOracle_texts()) {
        for (const IconvCharset& from : IconvOracle_charsets()) {
            // Hides the fixture's fromBytes helper inside this loop, which is why the target
            // string is created empty and then appended to.
            Bytes fromBytes;
            // A charset that cannot represent the text is skipped as source here and as target
            // below, since the oracle then has nothing to compare with.
            if (!IconvOracle_encode(from, text, &fromBytes)) continue;
            for (const IconvCharset& to : IconvOracle_charsets()) {
                Bytes expected;
                if (!IconvOracle_encode(to, text, &expected)) continue;
                EngineString* s = adopt(EngineString_new(engine, codec(to.id)));
                ByteBuffer source{fromBytes.data(), uint32_t(fromBytes.size()), 0};
                ASSERT_TRUE(EngineString_appendBytes(engine, s, &source, codec(from.id)));
                EXPECT_EQ(hex(bytesOf(s)), hex(expected)) << from.iconvName << " -> " << to.iconvName;
            }
        }
    }
}

TEST_F(EngineStringTest, AppendingCodePointsWritesTheMarkOnce) {
    // U+1F600 lies above 0xFFFF and becomes the pair D83D DE00, written low byte first. The mark
    // appears once, before the first of the two code points.
    EngineString* s = fromCodePoints(kCharsetUtf16, {0x41, 0x1F600});
    EXPECT_EQ(hex(bytesOf(s)), hex({0xFF, 0xFE, 0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}));
    // A charset with a fixed byte order gets no mark.
    EngineString* t = fromCodePoints(kCharsetUtf32Be, {0x41});
    EXPECT_EQ(hex(bytesOf(t)), hex({0, 0, 0, 0x41}));
}

TEST_F(EngineStringTest, EncodingIntoACallerBuffer) {
    EngineString* s = utf8({0x41, 0xE9});
    struct Case {
        uint32_t id;
        Bytes expected;
    } cases[] = {
        {kCharsetUtf16Le, {0x41, 0, 0xE9, 0}},
        {kCharsetUtf16, {0xFF, 0xFE, 0x41, 0, 0xE9, 0}},
        {kCharsetUsAscii, {0x41, 0x1A}},
    };
    for (const Case& c : cases) {
        ByteBuffer target{nullptr, 0, 0};
        // The target already holds text, so the exact comparison below shows that encoding
        // replaces the contents and does not append to them.
        ASSERT_TRUE(ByteBuffer_append(engine, 1, &target, reinterpret_cast<const uint8_t*>("old"), 3));
        EXPECT_TRUE(EngineString_encodeInto(engine, s, &target, codec(c.id)));
        EXPECT_EQ(hex(Bytes(target.bytes, target.bytes + target.length)), hex(c.expected)) << c.id;
        // The buffer belongs to the caller. ByteBuffer_append obtained its memory from the engine,
        // so it goes back there.
        CoreServices_free(engine, target.bytes);
    }
}

TEST_F(EngineStringTest, Equality) {
    struct Case {
        const char* what;
        uint32_t idA;
        Bytes a;
        uint32_t idB;
        Bytes b;
        bool equal;
    } cases[] = {
        {"UTF-8 ignores a leading mark", kCharsetUtf8, {0x41}, kCharsetUtf8, {0xEF, 0xBB, 0xBF, 0x41}, true},
        {"UTF-16LE compares bytes, mark included", kCharsetUtf16Le, {0x41, 0}, kCharsetUtf16Le,
         {0xFF, 0xFE, 0x41, 0}, false},
        {"malformed UTF-8 sequences both read as U+FFFD", kCharsetUtf8, {0x80}, kCharsetUtf8, {0xFF}, true},
        {"across codecs by code points", kCharsetIso8859_1, {0xE9}, kCharsetUtf16Be, {0x00, 0xE9}, true},
        {"a longer text differs", kCharsetUtf8, {0x41}, kCharsetUtf16Le, {0x41, 0, 0x42, 0}, false},
        {"two empty strings", kCharsetUtf32, {}, kCharsetUtf8, {}, true},
    };
    for (const Case& c : cases) {
        EngineString* a = fromBytes(c.idA, c.a);
        EngineString* b = fromBytes(c.idB, c.b);
        EXPECT_EQ(EngineString_equals(engine, a, b), c.equal) << c.what;
        // Asked both ways round, since the answer must not depend on which operand comes first
        // when the codecs or lengths differ.
        EXPECT_EQ(EngineString_equals(engine, b, a), c.equal) << c.what;
    }
}

TEST_F(EngineStringTest, CountingAndIterating) {
    // The three mark bytes are skipped, 0x41 is one code point, and the lone lead byte 0xC3 at the
    // end reads as U+FFFD, which makes two.
    EngineString* s = fromBytes(kCharsetUtf8, {0xEF, 0xBB, 0xBF, 0x41, 0xC3});
    EXPECT_EQ(EngineString_codePointCount(engine, s), 2u);
    EXPECT_EQ(codePointsOf(s), (CodePoints{0x41, 0xFFFD}));
    StringIterator it = EngineString_beginWithReplacement(engine, s);
    // 26 is the 0x1A that stands in for unencodable text in the tests above. Offset 3 shows that
    // the iterator already begins behind the mark.
    EXPECT_EQ(it.position.replacement, 26u);
    EXPECT_EQ(it.position.offset, 3u);

    // U+0301 is a combining accent and joins the letter before it, so three code points make two
    // graphemes.
    EXPECT_EQ(EngineString_graphemeCount(engine, utf8({0x65, 0x301, 0x78})), 2u);
    EXPECT_EQ(EngineString_graphemeCount(engine, utf8({})), 0u);
    // Two Devanagari consonants joined by a virama form a single cluster. The call below passes no
    // output array and still gets the length 3.
    GraphemeIterator g = EngineString_beginGraphemes(engine, utf8({0x0915, 0x094D, 0x0937}));
    ASSERT_TRUE(UnicodeData_graphemesHasNext(engine, &g));
    EXPECT_EQ(UnicodeData_graphemesNext(engine, &g, nullptr, 0), 3u);
    EXPECT_FALSE(UnicodeData_graphemesHasNext(engine, &g));
}

// Odd-length UTF-16 and UTF-32 text: the partial unit counts once and is
// never read past. The bytes lie in a block of exactly their length, so the
// address sanitizer sees any read behind it.
TEST_F(EngineStringTest, PartialUnitsAtTheEndAreNotReadPast) {
    // In the first case 0x41 0x00 is a whole unit and 0x42 a partial one, which makes two. In the
    // second a high surrogate is followed by a single byte, so no pair forms and each part counts
    // once.
    struct Case {
        uint32_t id;
        Bytes bytes;
        uint32_t codePoints;
    } cases[] = {
        {kCharsetUtf16Le, {0x41, 0x00, 0x42}, 2},
        {kCharsetUtf16Le, {0x3D, 0xD8, 0x00}, 2},
        {kCharsetUtf32Le, {0x41, 0, 0, 0, 0x42, 0}, 2},
        {kCharsetUtf32Be, {0, 0}, 1},
    };
    for (const Case& c : cases) {
        auto* block = static_cast<uint8_t*>(std::malloc(c.bytes.size()));
        std::memcpy(block, c.bytes.data(), c.bytes.size());
        // Built directly around the block, with capacity equal to length. The string is never
        // handed to adopt, so the test releases the block itself.
        EngineString s{nullptr, {block, uint32_t(c.bytes.size()), uint32_t(c.bytes.size())}, codec(c.id)};
        EXPECT_EQ(EngineString_codePointCount(engine, &s), c.codePoints) << hex(c.bytes);
        EXPECT_EQ(codePointsOf(&s).size(), c.codePoints) << hex(c.bytes);
        // The replacement for the partial unit does not combine with what precedes it, so
        // graphemes and code points agree here.
        EXPECT_EQ(EngineString_graphemeCount(engine, &s), c.codePoints) << hex(c.bytes);
        std::free(block);
    }
}

TEST_F(EngineStringTest, ClearKeepsTheCapacity) {
    EngineString* s = utf8({0x41, 0x42, 0x43});
    // Noted before clearing, since the block is meant to be kept for later appends and not
    // released.
    uint32_t capacity = s->buffer.capacity;
    EngineString_clear(engine, s);
    EXPECT_EQ(s->buffer.length, 0u);
    EXPECT_EQ(s->buffer.capacity, capacity);
    // Asking for the text afterwards must give a terminator in front, not the old 0x41 still lying
    // in the kept block.
    EXPECT_EQ(EngineString_cString(engine, s)[0], 0);
}

TEST_F(EngineStringTest, FailedGrowthKeepsWhatWasAppended) {
    EngineString* s = utf8({0x41});
    Bytes big(4096, 0x42);
    ByteBuffer source{big.data(), uint32_t(big.size()), 0};
    // Set once the string and the source exist, so that the refusal falls on growing s for the
    // 4096 bytes.
    CountingMemory::failAfter = 0;
    // The codec differs from the string's, so the text is converted, and part of it may have
    // arrived before the growth fails.
    EXPECT_FALSE(EngineString_appendBytes(engine, s, &source, codec(kCharsetIso8859_1)));
    CountingMemory::failAfter = -1;
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
    Bytes kept = bytesOf(s);
    ASSERT_GE(kept.size(), 1u);
    EXPECT_EQ(kept[0], 0x41);
    // How many bytes got in is left open. What stays must be the original text followed by an
    // intact beginning of the source.
    for (size_t i = 1; i < kept.size(); ++i) EXPECT_EQ(kept[i], 0x42);
}

TEST_F(EngineStringTest, ReservedSlotAnswersNothing) {
    EXPECT_EQ(EngineString_functions.reserved(engine, utf8({0x41})), nullptr);
    const auto* table = static_cast<const EngineStringFunctions*>(EngineCore_dispatch(engine)->tables[kSlotEngineString]);
    // The dispatch slot has to hold the exported table itself, so that callers going through the
    // engine reach the same functions as direct ones.
    EXPECT_EQ(table, &EngineString_functions);
}

}  // namespace
}  // namespace qu::test

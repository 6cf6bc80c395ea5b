// The twelve codecs against glibc iconv on valid input: every byte of the
// one-byte charsets both ways, every code point into them, and text of
// every plane through the Unicode forms.
#include <iconv.h>

#include <random>

#include "base/charset/single_byte_codecs.h"
#include "tests/base/codec_test_support.h"
#include "tests/base/iconv_oracle.h"

namespace qu::test {
namespace {

class CodecIconvTest : public CodecTest {};

bool isSingleByte(const IconvCharset& charset) { return charset.id <= kCharsetWindows1252; }

TEST_F(CodecIconvTest, SingleByteDecodingOfEveryByte) {
    for (const IconvCharset& cs : IconvOracle_charsets()) {
        if (!isSingleByte(cs)) continue;
        for (uint32_t b = 0; b < 256; ++b) {
            Bytes out;
            bool defined = IconvOracle_convert("UTF-32LE", cs.iconvName, {uint8_t(b)}, &out);
            CodePoints got = decode(cs.id, {uint8_t(b)});
            ASSERT_EQ(got.size(), 1u);
            uint32_t expected = defined ? uint32_t(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24)
                                        : (cs.id == kCharsetUsAscii ? kDefaultReplacement : kNoCodePoint);
            EXPECT_EQ(got[0], expected) << cs.iconvName << " byte " << b;
        }
    }
}

TEST_F(CodecIconvTest, SingleByteEncodingOfEveryCodePoint) {
    for (const IconvCharset& cs : IconvOracle_charsets()) {
        if (!isSingleByte(cs)) continue;
        CodePoints all;
        Bytes expected;
        iconv_t cd = iconv_open(cs.iconvName, "UTF-32LE");
        ASSERT_NE(cd, iconv_t(-1));
        for (uint32_t c = 0; c < 0x110000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            all.push_back(c);
            Bytes in = IconvOracle_utf32le({c});
            char out[8];
            char* src = reinterpret_cast<char*>(in.data());
            char* dst = out;
            size_t srcLeft = 4, dstLeft = sizeof out;
            bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1);
            expected.push_back(ok && dstLeft == sizeof out - 1 ? uint8_t(out[0]) : uint8_t(kDefaultReplacement));
        }
        iconv_close(cd);
        Bytes got = encode(cs.id, all);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i]) << cs.iconvName << " U+" << std::hex << all[i];
    }
}

TEST_F(CodecIconvTest, UnicodeFormsOnValidText) {
    std::mt19937 random(11);
    CodePoints text;
    // Every plane boundary, then random scalar values of every length.
    for (uint32_t c : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0x10000u, 0x10FFFFu})
        text.push_back(c);
    for (int i = 0; i < 20000; ++i) {
        uint32_t limit = (uint32_t[]){0x80, 0x800, 0x10000, 0x110000}[i % 4];
        uint32_t c;
        do c = random() % limit;
        while ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF || c == 0xFEFF);
        text.push_back(c);
    }
    for (const IconvCharset& f : IconvOracle_charsets()) {
        if (isSingleByte(f)) continue;
        Bytes expected;
        ASSERT_TRUE(IconvOracle_encode(f, text, &expected)) << f.iconvName;
        EXPECT_EQ(encode(f.id, text), expected) << f.iconvName;
        EXPECT_EQ(decode(f.id, expected), text) << f.iconvName;
        EXPECT_EQ(decodeBackward(f.id, expected), text) << f.iconvName;
    }
    // iconv's own UTF-16 and UTF-32 write a mark that our decoders honour.
    for (const auto& [id, name] : {std::pair{kCharsetUtf16, "UTF-16"}, std::pair{kCharsetUtf32, "UTF-32"}}) {
        Bytes marked;
        ASSERT_TRUE(IconvOracle_convert(name, "UTF-32LE", IconvOracle_utf32le(text), &marked));
        EXPECT_EQ(decode(id, marked), text) << name;
    }
}

// A code point the charset lacks is written as the replacement's own byte,
// not as the low byte of the replacement's code point.
TEST_F(CodecIconvTest, SingleByteReplacementIsWrittenInTheCharset) {
    struct Case {
        uint32_t id;
        uint32_t replacement;
        uint8_t byte;
    };
    const Case cases[] = {
        {kCharsetIso8859_15, 0x20AC, 0xA4}, {kCharsetWindows1252, 0x20AC, 0x80},
        {kCharsetIso8859_15, 0x0152, 0xBC}, {kCharsetWindows1252, 0x0152, 0x8C},
        {kCharsetIso8859_1, 0xE9, 0xE9},    {kCharsetUsAscii, '?', '?'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(c.id, {0x41, 0x4E00}, c.replacement), (Bytes{0x41, c.byte})) << c.id;
        CodecStream s{{{0, 0, 0}, 0}, c.replacement};
        VectorOutput out;
        ASSERT_TRUE(codec(c.id)->write(engine, &s.state, 0x4E00, VectorOutput::write, out.stream()));
        EXPECT_EQ(out.bytes, Bytes{c.byte}) << c.id;
    }
}

TEST_F(CodecIconvTest, SingleByteRulesOfTheCharsets) {
    EXPECT_EQ(decode(kCharsetWindows1252, {0x80, 0x81, 0x9F}), (CodePoints{0x20AC, kNoCodePoint, 0x0178}));
    EXPECT_EQ(encode(kCharsetWindows1252, {0x20AC, 0x81, 0xFFFFFFFF}), (Bytes{0x80, 0x1A, 0x1A}));
    EXPECT_EQ(decode(kCharsetIso8859_15, {0xA4, 0xA5}), (CodePoints{0x20AC, 0xA5}));
    EXPECT_EQ(encode(kCharsetIso8859_15, {0xA4, 0x20AC, 0x100}), (Bytes{0x1A, 0xA4, 0x1A}));
    EXPECT_EQ(Iso8859_15Codec_fromCodePoint(0xBD, '?'), '?');
    EXPECT_EQ(Iso8859_15Codec_fromCodePoint(0x0153, '?'), 0xBD);
    EXPECT_EQ(Iso8859_15Codec_fromCodePoint(0xE9, '?'), 0xE9);
    EXPECT_EQ(decode(kCharsetUsAscii, {0x41, 0x80}), (CodePoints{0x41, 26}));
    EXPECT_EQ(encode(kCharsetUsAscii, {0x41, 0xE9}, '?'), (Bytes{0x41, '?'}));
    EXPECT_EQ(encode(kCharsetIso8859_1, {0xFF, 0x100}), (Bytes{0xFF, 0x1A}));
    EXPECT_EQ(decodeBackward(kCharsetWindows1252, {0x41, 0x80}), (CodePoints{0x41, 0x20AC}));
}

TEST_F(CodecIconvTest, SingleByteReplaceAndStreams) {
    const CharsetCodec* c = codec(kCharsetIso8859_1);
    ByteBuffer* b = buffer({'a', 'b', 'c', 'd'});
    CodecIterator it{3, 0, 26};
    uint32_t start = 1;
    const uint32_t x = 'x';
    ASSERT_TRUE(c->replace(engine, b, &start, &it, &x, 1));  // shrinks
    EXPECT_EQ(contents(b), (Bytes{'a', 'x', 'd'}));
    EXPECT_EQ(it.offset, 2u);
    EXPECT_EQ(c->advance(engine, b, &it, 5), 1u);
    EXPECT_EQ(c->terminate(engine, b)[3], 0);

    VectorInput in{{0x80, 0x41}};
    CodecStream s{{{0, 0, 0}, 0}, '?'};
    uint32_t cp;
    ASSERT_TRUE(codec(kCharsetUsAscii)->read(engine, &s.state, &cp, VectorInput::read, in.stream()));
    EXPECT_EQ(cp, uint32_t('?'));
    ASSERT_TRUE(codec(kCharsetWindows1252)->read(engine, &s.state, &cp, VectorInput::read, in.stream()));
    EXPECT_EQ(cp, 0x41u);
    EXPECT_FALSE(codec(kCharsetWindows1252)->read(engine, &s.state, &cp, VectorInput::read, in.stream()));
    VectorOutput out;
    for (uint32_t v : {0x20ACu, 0x41u, 0x3000u})
        ASSERT_TRUE(codec(kCharsetWindows1252)->write(engine, &s.state, v, VectorOutput::write, out.stream()));
    EXPECT_EQ(out.bytes, (Bytes{0x80, 0x41, '?'}));
}

}  // namespace
}  // namespace qu::test

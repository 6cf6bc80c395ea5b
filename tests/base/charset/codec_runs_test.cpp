// Block decoding must give exactly what the codec's next slot gives, on
// valid and damaged bytes, across block ends and with a range end inside
// a sequence.
#include <random>

#include "base/charset/codec_runs.h"
#include "tests/base/codec_test_support.h"

namespace qu::test {
namespace {

class CodecRunTest : public CodecTest {};

// Mostly ASCII with every kind of lead, continuation and surrogate byte.
Bytes damagedText(uint32_t seed, size_t size) {
    std::mt19937 random(seed);
    const uint8_t specials[] = {0x80, 0xBF, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0xF8, 0xFC, 0xFE, 0xFF,
                                0xD8, 0xDC, 0x00, 0xFE, 0xFF, 0xEF, 0xBB};
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = random() % 4 ? uint8_t(0x20 + random() % 0x5F) : specials[random() % sizeof specials];
    return bytes;
}

TEST_F(CodecRunTest, BlocksDecodeAsTheNextSlot) {
    for (uint32_t id = 1; id <= kCharsetUtf32Le; ++id) {
        const CharsetCodec* c = codec(id);
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            Bytes bytes = damagedText(seed * 31 + id, 3001 + seed);
            if (seed == 2) bytes.insert(bytes.begin(), {0xFF, 0xFE, 0, 0});  // a mark in either width
            if (seed == 3) bytes.insert(bytes.begin(), {0xFE, 0xFF});
            CodePoints expected = decode(id, bytes);
            ByteBuffer* b = buffer(bytes);
            CodecIterator it;
            c->init(engine, b, &it);
            it.replacement = '?';
            CodePoints got;
            uint32_t block[37];  // small blocks: many block ends inside sequences
            while (it.offset < b->length) {
                uint32_t n = CodecRun_decode(engine, b, c, &it, b->length, block, 37);
                ASSERT_GT(n, 0u);
                got.insert(got.end(), block, block + n);
            }
            // The ASCII charset decodes high bytes as the iterator's replacement.
            if (id == kCharsetUsAscii)
                for (uint32_t& v : expected) v = v == kDefaultReplacement ? '?' : v;
            EXPECT_EQ(got, expected) << c->name << " seed " << seed;
        }
    }
}

TEST_F(CodecRunTest, RangeEndStopsBeforeTheNextCodePoint) {
    const CharsetCodec* c = codec(kCharsetUtf8);
    ByteBuffer* b = buffer({'a', 0xC3, 0xA9, 'b', 'c'});
    CodecIterator it;
    c->init(engine, b, &it);
    uint32_t out[8];
    // The end falls inside the two-byte form: the form is still read whole.
    EXPECT_EQ(CodecRun_decode(engine, b, c, &it, 2, out, 8), 2u);
    EXPECT_EQ(out[1], 0xE9u);
    EXPECT_EQ(it.offset, 3u);
    EXPECT_EQ(CodecRun_decode(engine, b, c, &it, 3, out, 8), 0u);
}

TEST_F(CodecRunTest, TranscodingAppendsAsOneCodePointAtATime) {
    CodePoints text;
    for (uint32_t i = 0; i < 5000; ++i) text.push_back(i % 7 ? 'a' + i % 26 : (i * 2654435761u) % 0x10FFFF);
    for (uint32_t from = 1; from <= kCharsetUtf32Le; ++from) {
      // Valid text, then damaged bytes with a long replacement for what the
      // target lacks.
      for (int damaged = 0; damaged < 2; ++damaged) {
        Bytes source = damaged ? damagedText(from, 9000) : encode(from, text);
        for (uint32_t to = 1; to <= kCharsetUtf32Le; ++to) {
            ByteBuffer* s = buffer(source);
            ByteBuffer* one = buffer();
            ByteBuffer* runs = buffer();
            CodecIterator in, outOne, outRuns;
            codec(from)->init(engine, s, &in);
            CodecIterator in2 = in;
            codec(to)->init(engine, one, &outOne);
            if (damaged) outOne.replacement = 0x7FFFFFF0;  // six bytes in UTF-8
            outRuns = outOne;
            while (in.offset < s->length) {
                uint32_t cp = codec(from)->next(engine, s, &in);
                ASSERT_TRUE(CodecWriter_insert(engine, one, codec(to), &outOne, &cp, 1));
            }
            ASSERT_TRUE(CodecRun_transcode(engine, s, codec(from), &in2, s->length, runs, codec(to), &outRuns));
            EXPECT_EQ(contents(runs), contents(one)) << codec(from)->name << " -> " << codec(to)->name;
        }
      }
    }
}

}  // namespace
}  // namespace qu::test

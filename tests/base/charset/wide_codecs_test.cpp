// UTF-16 and UTF-32 in buffers and streams: byte-order marks, surrogates,
// replacements and partial units.
#include "tests/base/codec_test_support.h"

namespace qu::test {
namespace {

// Checks the wide codecs by two routes: the buffer tests use the inherited decode, decodeBackward
// and encode, while readAll and writeAll here drive the stream functions over plain vectors. The
// routes follow different rules for marks. In a buffer a mark overrides the byte order of the Be
// and Le codecs, whereas their stream readers fail on a contrary mark.
class WideCodecTest : public CodecTest {
protected:
    // Starts from a zeroed state with 26, or 0x1A, the value the stream writer test expects in
    // place of 0x110000. One such object has to serve a whole run, since the state carries the
    // byte order found at the mark on to later units.
    CodecStream fresh() { return {{{0, 0, 0}, 0}, 26}; }
    // Reads until the stream fails; false entries mark failed reads.
    std::vector<uint32_t> readAll(uint32_t id, const Bytes& bytes, bool* failedBeforeEnd = nullptr) {
        VectorInput in{bytes};
        CodecStream s = fresh();
        std::vector<uint32_t> out;
        uint32_t cp;
        while (codec(id)->read(engine, &s.state, &cp, VectorInput::read, in.stream())) out.push_back(cp);
        // VectorInput does not move its position on a refused read, so true here means that bytes
        // were left over when the codec gave up, as after a contrary mark at the start.
        if (failedBeforeEnd) *failedBeforeEnd = in.position < in.bytes.size();
        return out;
    }
    Bytes writeAll(uint32_t id, const CodePoints& cps) {
        VectorOutput out;
        CodecStream s = fresh();
        // The state is shared by the whole sequence, which is why a mark comes out before the
        // first code point and not before the later ones. A failed write is reported but does not
        // stop the loop.
        for (uint32_t cp : cps) EXPECT_TRUE(codec(id)->write(engine, &s.state, cp, VectorOutput::write, out.stream()));
        return out.bytes;
    }
};

// The surrogate cases turn on whether a high unit is followed by a low one. D83D DE00 joins as
// 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, but D83D 0041 and the reversed DE00 D83D stay two
// values each.
TEST_F(WideCodecTest, DecodesBuffersInTheOrderOfTheMark) {
    const struct {
        uint32_t id;
        Bytes bytes;
        CodePoints expected;
    } cases[] = {
        {kCharsetUtf16, {0xFF, 0xFE, 0x41, 0x00}, {0x41}},
        {kCharsetUtf16, {0xFE, 0xFF, 0x00, 0x41}, {0x41}},
        {kCharsetUtf16, {0x41, 0x00}, {0x41}},  // no mark: little-endian
        {kCharsetUtf16Be, {0x00, 0x41}, {0x41}},
        {kCharsetUtf16Be, {0xFF, 0xFE, 0x41, 0x00}, {0x41}},  // a mark overrides the variant
        {kCharsetUtf16Le, {0xFE, 0xFF, 0x00, 0x41}, {0x41}},
        {kCharsetUtf16Le, {0x3D, 0xD8, 0x00, 0xDE}, {0x1F600}},
        {kCharsetUtf16Le, {0x3D, 0xD8, 0x41, 0x00}, {0xD83D, 0x41}},
        {kCharsetUtf16Le, {0x00, 0xDE, 0x3D, 0xD8}, {0xDE00, 0xD83D}},  // lone surrogates as themselves
        {kCharsetUtf16Le, {0x41, 0x00, 0x42}, {0x41, 0xFFFD}},          // a partial unit at the end
        {kCharsetUtf16Le, {0x3D, 0xD8, 0x00}, {0xD83D, 0xFFFD}},
        {kCharsetUtf32, {0xFF, 0xFE, 0x00, 0x00, 0x41, 0, 0, 0}, {0x41}},
        {kCharsetUtf32, {0x00, 0x00, 0xFE, 0xFF, 0, 0, 0, 0x41}, {0x41}},
        {kCharsetUtf32Be, {0x00, 0x11, 0x00, 0x00}, {0x110000}},  // no validation
        {kCharsetUtf32Le, {0xFF, 0xFF, 0xFF, 0xFF, 0x41}, {0xFFFFFFFF, 0xFFFD}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.id, c.bytes), c.expected) << c.id << ": " << hex(c.bytes);
        // Walking back must give the same split as walking forward. For 41 00 42 the walk starts
        // at offset 3 and has to take the odd byte alone as 0xFFFD before it reaches the whole
        // unit 0x41.
        EXPECT_EQ(decodeBackward(c.id, c.bytes), c.expected) << c.id << " backward: " << hex(c.bytes);
    }
}

TEST_F(WideCodecTest, AdvanceStepsOverPairsAndPartialUnits) {
    ByteBuffer* b = buffer({0x3D, 0xD8, 0x00, 0xDE, 0x41, 0x00, 0x42});
    CodecIterator it;
    const CharsetCodec* c = codec(kCharsetUtf16Le);
    c->init(engine, b, &it);
    // The count asked for is far beyond the text, so advance stops at the end and answers the
    // steps it took: the pair (4 bytes), 0x41 (2 bytes) and the odd byte, making 3 steps over 7
    // bytes.
    EXPECT_EQ(c->advance(engine, b, &it, 0xFFFFFFFF), 3u);
    EXPECT_EQ(it.offset, 7u);
}

// The codecs without a fixed order write a mark themselves, and a mark given as the first code
// point selects the order instead of being written twice. In UTF-32 the big-endian choice is
// 0xFFFE0000, which is 0x0000FEFF with its bytes reversed. The Be codec writes 0xFEFF like other
// text.
TEST_F(WideCodecTest, EncodesBuffersWithTheirMarks) {
    const struct {
        uint32_t id;
        CodePoints cps;
        Bytes expected;
    } cases[] = {
        {kCharsetUtf16, {0x41}, {0xFF, 0xFE, 0x41, 0x00}},
        {kCharsetUtf16, {0xFEFF, 0x41}, {0xFF, 0xFE, 0x41, 0x00}},  // the mark chooses little-endian
        {kCharsetUtf16, {0xFFFE, 0x41}, {0xFE, 0xFF, 0x00, 0x41}},  // U+FFFE stands for the big-endian mark
        {kCharsetUtf16, {0x1F600}, {0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}},
        {kCharsetUtf16Be, {0x41, 0x1F600}, {0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}},
        {kCharsetUtf16Le, {0x41}, {0x41, 0x00}},
        {kCharsetUtf16Be, {0xFEFF, 0x41}, {0xFE, 0xFF, 0x00, 0x41}},
        // Every value above U+10FFFF becomes the replacement.
        {kCharsetUtf16Le, {0x10FFFF, 0x110000, 0x1FFFFF, 0xFFFFFFFF},
         {0xFF, 0xDB, 0xFF, 0xDF, 0x1A, 0x00, 0x1A, 0x00, 0x1A, 0x00}},
        {kCharsetUtf32, {0x41}, {0xFF, 0xFE, 0, 0, 0x41, 0, 0, 0}},
        {kCharsetUtf32, {0xFEFF, 0x41}, {0xFF, 0xFE, 0, 0, 0x41, 0, 0, 0}},
        {kCharsetUtf32, {0xFFFE0000, 0x41}, {0, 0, 0xFE, 0xFF, 0, 0, 0, 0x41}},
        {kCharsetUtf32Be, {0x110000}, {0x00, 0x11, 0x00, 0x00}},
        {kCharsetUtf32Le, {0xFFFFFFFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) EXPECT_EQ(encode(c.id, c.cps), c.expected) << c.id << ": " << std::hex << c.cps[0];
}

TEST_F(WideCodecTest, ReplaceKeepsTheOrderOfExistingText) {
    const CharsetCodec* c = codec(kCharsetUtf16);
    ByteBuffer* b = buffer({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x43});
    CodecIterator it;
    c->init(engine, b, &it);
    // Steps past the A, so the iterator stands at offset 4: two bytes of mark and two of text.
    c->next(engine, b, &it);
    const uint32_t pair[] = {0x42, 0x1F600};
    // The start passed in is the iterator's own offset, so the replaced range is empty and the
    // call inserts. The order must come from the buffer's mark: the codec's choice without a mark
    // would be little-endian.
    ASSERT_TRUE(c->replace(engine, b, &it.offset, &it, pair, 2));
    EXPECT_EQ(contents(b), (Bytes{0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x43}));
    // The insertion adds 2 bytes for 0x42 and 4 for the pair, which moves the offset from 4 to 10,
    // just before the 0x43 that was kept.
    EXPECT_EQ(it.offset, 10u);
    const uint8_t* t = c->terminate(engine, b);
    // The text is 12 bytes long, so the terminator is the full two-byte unit at 12 and 13; a
    // single zero byte would not end UTF-16 text.
    EXPECT_EQ(t[12], 0);
    EXPECT_EQ(t[13], 0);
}

TEST_F(WideCodecTest, StreamReadersHandleMarks) {
    bool early = false;
    EXPECT_EQ(readAll(kCharsetUtf16, {0xFF, 0xFE, 0x41, 0x00}), CodePoints{0x41});
    EXPECT_EQ(readAll(kCharsetUtf16, {0xFE, 0xFF, 0x00, 0x41}), CodePoints{0x41});
    EXPECT_EQ(readAll(kCharsetUtf16, {0x41, 0x00}), CodePoints{0x41});
    EXPECT_EQ(readAll(kCharsetUtf16Be, {0xFE, 0xFF, 0x00, 0x41}), CodePoints{0x41});
    // The mark is consumed and the read fails, leaving 41 00 unread, which is what early reports.
    // The buffer route decodes the same bytes as 0x41.
    EXPECT_EQ(readAll(kCharsetUtf16Be, {0xFF, 0xFE, 0x41, 0x00}, &early), CodePoints{});  // a contrary mark
    EXPECT_TRUE(early);
    EXPECT_EQ(readAll(kCharsetUtf16Le, {0xFE, 0xFF, 0x00, 0x41}, &early), CodePoints{});
    EXPECT_TRUE(early);
    EXPECT_EQ(readAll(kCharsetUtf16, {0x41, 0x00, 0xFF, 0xFE}), (CodePoints{0x41, 0xFEFF}));  // later: text
    EXPECT_EQ(readAll(kCharsetUtf32, {0, 0, 0xFE, 0xFF, 0, 0, 0, 0x41}), CodePoints{0x41});
    // Read as little-endian, 00 00 FE FF is 0xFFFE0000, the contrary mark of UTF-32.
    EXPECT_EQ(readAll(kCharsetUtf32Le, {0, 0, 0xFE, 0xFF, 0x41, 0, 0, 0}, &early), CodePoints{});
    EXPECT_TRUE(early);
    EXPECT_EQ(readAll(kCharsetUtf32Be, {0, 0x11, 0, 0}), CodePoints{0x110000});
}

TEST_F(WideCodecTest, StreamReaderJoinsOnlyRealPairs) {
    EXPECT_EQ(readAll(kCharsetUtf16Le, {0x3D, 0xD8, 0x00, 0xDE, 0x41, 0x00}), (CodePoints{0x1F600, 0x41}));
    // The unit after a lone high surrogate is not lost.
    EXPECT_EQ(readAll(kCharsetUtf16Le, {0x3D, 0xD8, 0x41, 0x00, 0x42, 0x00}), (CodePoints{0xD83D, 0x41, 0x42}));
    // The second D83D is fetched while looking for a partner of the first. It must be kept as a
    // possible high surrogate, not merely returned, or it could not join with DE00 afterwards.
    EXPECT_EQ(readAll(kCharsetUtf16Be, {0xD8, 0x3D, 0xD8, 0x3D, 0xDE, 0x00}), (CodePoints{0xD83D, 0x1F600}));
    // The search for a partner runs out of data here, yet the unit already taken must still be
    // delivered before the reader reports failure.
    EXPECT_EQ(readAll(kCharsetUtf16Le, {0x3D, 0xD8}), (CodePoints{0xD83D}));  // at the end of the data
}

TEST_F(WideCodecTest, StreamWritersHandleMarks) {
    EXPECT_EQ(writeAll(kCharsetUtf16, {0x41}), (Bytes{0xFF, 0xFE, 0x41, 0x00}));
    EXPECT_EQ(writeAll(kCharsetUtf16, {0xFEFF, 0x41}), (Bytes{0xFF, 0xFE, 0x41, 0x00}));
    EXPECT_EQ(writeAll(kCharsetUtf16, {0xFFFE, 0x41}), (Bytes{0xFE, 0xFF, 0x00, 0x41}));
    EXPECT_EQ(writeAll(kCharsetUtf16Be, {0x41}), (Bytes{0x00, 0x41}));
    EXPECT_EQ(writeAll(kCharsetUtf16Le, {0x1F600}), (Bytes{0x3D, 0xD8, 0x00, 0xDE}));
    EXPECT_EQ(writeAll(kCharsetUtf16Le, {0x110000, 0x7FFFFFFF}), (Bytes{0x1A, 0x00, 0x1A, 0x00}));
    EXPECT_EQ(writeAll(kCharsetUtf32, {0x41}), (Bytes{0xFF, 0xFE, 0, 0, 0x41, 0, 0, 0}));
    EXPECT_EQ(writeAll(kCharsetUtf32, {0xFFFE0000, 0x41}), (Bytes{0, 0, 0xFE, 0xFF, 0, 0, 0, 0x41}));
    EXPECT_EQ(writeAll(kCharsetUtf32Be, {0x110000}), (Bytes{0, 0x11, 0, 0}));
    // What is written reads back.
    const CodePoints text = {0x41, 0x1F600, 0xE9};
    // The Be and Le codecs write no mark for this text, so their byte order comes from the id
    // alone. A text starting with 0xFEFF would not come back equal through kCharsetUtf16, because
    // its reader swallows the mark.
    for (uint32_t id : {kCharsetUtf16, kCharsetUtf16Be, kCharsetUtf16Le, kCharsetUtf32, kCharsetUtf32Be, kCharsetUtf32Le})
        EXPECT_EQ(readAll(id, writeAll(id, text)), text) << id;
}

}  // namespace
}  // namespace qu::test

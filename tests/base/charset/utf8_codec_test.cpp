// UTF-8 in buffers and streams: the lenient decoder, stepping back, the
// encoder's replacements and the stream reader's errors.
#include "tests/base/codec_test_support.h"

namespace qu::test {
namespace {

class Utf8CodecTest : public CodecTest {};

TEST_F(Utf8CodecTest, DecodesForwardLeniently) {
    const struct {
        Bytes bytes;
        CodePoints expected;
    } cases[] = {
        {{0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}, {0x41, 0xE9, 0x20AC, 0x1F600}},
        {{0xC3, 0x28}, {0xFFFD, 0x28}},         // the broken sequence's byte is read again
        {{0xE2}, {0xFFFD}},                     // truncated at the end
        {{0x80, 0xBF}, {0xFFFD, 0xFFFD}},       // continuation bytes as leads
        {{0xC0, 0x80}, {0x0000}},               // overlong forms are not checked
        {{0xED, 0xA0, 0x80}, {0xD800}},         // neither are surrogates
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, {0x200000}},
        {{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, {0x7FFFFFFF}},
        {{0xFE, 0x80, 0x80, 0x80, 0x80, 0x80}, {0x0}},  // 0xFE is a six-byte lead going forward
        {{0xEF, 0xBB, 0xBF, 0x41}, {0x41}},             // the mark is skipped
        {{0xEF, 0xBB}, {0xFFFD}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(kCharsetUtf8, c.bytes), c.expected) << hex(c.bytes);
}

TEST_F(Utf8CodecTest, InitReportsTheMark) {
    CodecIterator it;
    codec(kCharsetUtf8)->init(engine, buffer({0xEF, 0xBB, 0xBF}), &it);
    EXPECT_EQ(it.offset, 3u);
    EXPECT_EQ(it.byteOrder, uint32_t(kByteOrderBigEndian));
    EXPECT_EQ(it.replacement, 26u);
    codec(kCharsetUtf8)->init(engine, buffer({0x41}), &it);
    EXPECT_EQ(it.offset, 0u);
    EXPECT_EQ(it.byteOrder, uint32_t(kByteOrderNone));
}

TEST_F(Utf8CodecTest, StepsBack) {
    const struct {
        Bytes bytes;
        CodePoints expected;
    } cases[] = {
        {{0x41, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}, {0x41, 0xE9, 0x1F600}},
        {{0x41, 0xE2, 0x82}, {0x41, 0xFFFD}},           // truncated form covered whole
        {{0x41, 0x82}, {0x41, 0xFFFD}},                 // continuation after ASCII
        {{0x82}, {0xFFFD}},                             // continuation at the start
        {{0xC3}, {0xFFFD}},                             // a lone lead
        {{0xC3, 0x82, 0x82}, {0xC2, 0xFFFD}},  // one continuation too many: only the last is covered
        {{0xFE, 0x80}, {0xFFFD, 0xFFFD}},               // 0xFE is no lead going back
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, {0x7FFFFFFF}},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeBackward(kCharsetUtf8, c.bytes), c.expected) << hex(c.bytes);
}

TEST_F(Utf8CodecTest, AdvanceCountsMalformedUnitsOnce) {
    ByteBuffer* b = buffer({0x41, 0xC3, 0x28, 0xE2, 0x82, 0xAC, 0x80, 0xE2});
    CodecIterator it;
    const CharsetCodec* c = codec(kCharsetUtf8);
    c->init(engine, b, &it);
    EXPECT_EQ(c->advance(engine, b, &it, 2), 2u);
    EXPECT_EQ(it.offset, 2u);
    EXPECT_EQ(c->advance(engine, b, &it, 0xFFFFFFFF), 4u);
    EXPECT_EQ(it.offset, b->length);
    EXPECT_EQ(c->advance(engine, b, &it, 5), 0u);
}

TEST_F(Utf8CodecTest, EncodesWithReplacements) {
    const struct {
        CodePoints cps;
        Bytes expected;
    } cases[] = {
        {{0x41, 0xE9, 0x20AC, 0x1F600}, {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}},
        {{0xD800}, {0x1A}},
        {{0xDFFF, 0xFFFE, 0xFFFF}, {0x1A, 0x1A, 0x1A}},
        {{0x200000}, {0xF8, 0x88, 0x80, 0x80, 0x80}},
        {{0x7FFFFFFF}, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
        {{0xFFFFFFFF}, {0x1A}},  // no form for values of 0x80000000 and above
        {{0xFEFF}, {0xEF, 0xBB, 0xBF}},
    };
    for (const auto& c : cases) EXPECT_EQ(encode(kCharsetUtf8, c.cps), c.expected) << std::hex << c.cps[0];
    EXPECT_EQ(encode(kCharsetUtf8, {0xD800}, 0xFFFD), (Bytes{0xEF, 0xBF, 0xBD}));
    EXPECT_EQ(encode(kCharsetUtf8, {0xD800}, 0xD800), (Bytes{0xEF, 0xBF, 0xBD}));  // an unusable replacement
}

TEST_F(Utf8CodecTest, ReplaceInsertsDeletesAndReplaces) {
    const CharsetCodec* c = codec(kCharsetUtf8);
    ByteBuffer* b = buffer({'a', 'b', 'c'});
    CodecIterator it{1, 0, 26};
    const uint32_t euro = 0x20AC;
    ASSERT_TRUE(c->replace(engine, b, &it.offset, &it, &euro, 1));  // insertion
    EXPECT_EQ(contents(b), (Bytes{'a', 0xE2, 0x82, 0xAC, 'b', 'c'}));
    EXPECT_EQ(it.offset, 4u);
    uint32_t start = 1;
    ASSERT_TRUE(c->replace(engine, b, &start, &it, nullptr, 0));  // deletion
    EXPECT_EQ(contents(b), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(it.offset, 1u);
    const uint32_t xy[] = {'x', 0xE9};
    start = 0;
    it.offset = 3;
    ASSERT_TRUE(c->replace(engine, b, &start, &it, xy, 2));
    EXPECT_EQ(contents(b), (Bytes{'x', 0xC3, 0xA9}));
    EXPECT_GE(b->capacity, b->length + 1);
    EXPECT_EQ(c->terminate(engine, b)[3], 0);
}

TEST_F(Utf8CodecTest, ReplaceRefusesRangesOutsideTheText) {
    const CharsetCodec* c = codec(kCharsetUtf8);
    ByteBuffer* b = buffer({'a', 'b'});
    CodecIterator it{1, 0, 26};
    uint32_t start = 2;  // behind the iterator
    EXPECT_FALSE(c->replace(engine, b, &start, &it, nullptr, 0));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    it.offset = 5;
    start = 0;
    EXPECT_FALSE(c->replace(engine, b, &start, &it, nullptr, 0));
    it.offset = 0;
    EXPECT_FALSE(c->replace(engine, b, &start, &it, nullptr, -1));
    EXPECT_EQ(contents(b), (Bytes{'a', 'b'}));
}

TEST_F(Utf8CodecTest, ReplaceReportsExhaustedMemory) {
    const CharsetCodec* c = codec(kCharsetUtf8);
    ByteBuffer* b = buffer({'a'});
    CodecIterator it{1, 0, 26};
    std::vector<uint32_t> many(4000, 0x20AC);
    CountingMemory::failAfter = 0;
    EXPECT_FALSE(c->replace(engine, b, &it.offset, &it, many.data(), int32_t(many.size())));
    CountingMemory::failAfter = -1;
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(contents(b), (Bytes{'a'}));
}

TEST_F(Utf8CodecTest, TerminatesEmptyBuffersStatically) {
    ByteBuffer empty{};
    const uint8_t* z = codec(kCharsetUtf8)->terminate(engine, &empty);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z[0], 0);
    EXPECT_EQ(empty.bytes, nullptr);
}

struct StreamReader {
    VectorInput in;
    CodecStream stream{{{0, 0, 0}, 0}, 26};
    bool read(EngineCore* engine, uint32_t id, uint32_t* cp) {
        return CharsetRegistry_byId(engine, int32_t(id))->read(engine, &stream.state, cp, VectorInput::read, in.stream());
    }
};

TEST_F(Utf8CodecTest, StreamReaderSkipsLeadingMarksAndFailsOnMalformedInput) {
    StreamReader r{{{0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 0x41, 0xEF, 0xBB, 0xBF, 0xC3, 0x41, 0x80, 0xE2, 0x82, 0xAC}}};
    uint32_t cp = 0;
    ASSERT_TRUE(r.read(engine, kCharsetUtf8, &cp));
    EXPECT_EQ(cp, 0x41u);  // both marks at the start skipped
    ASSERT_TRUE(r.read(engine, kCharsetUtf8, &cp));
    EXPECT_EQ(cp, 0xFEFFu);  // later marks are text
    const char* message = nullptr;
    EXPECT_FALSE(r.read(engine, kCharsetUtf8, &cp));  // C3 41
    EXPECT_EQ(lastError(&message), QU_ERR_INVALID_ARGUMENT);
    EXPECT_STREQ(message, "malformed utf-8 sequence");
    ASSERT_TRUE(r.read(engine, kCharsetUtf8, &cp));  // the pushed-back byte
    EXPECT_EQ(cp, 0x41u);
    EXPECT_FALSE(r.read(engine, kCharsetUtf8, &cp));  // a continuation byte as lead
    ASSERT_TRUE(r.read(engine, kCharsetUtf8, &cp));
    EXPECT_EQ(cp, 0x20ACu);
    EXPECT_FALSE(r.read(engine, kCharsetUtf8, &cp));  // end of data
}

TEST_F(Utf8CodecTest, StreamWriters) {
    for (uint32_t id : {kCharsetUtf8, kCharsetUtf8Bom}) {
        VectorOutput out;
        CodecStream s{{{0, 0, 0}, 0}, 26};
        for (uint32_t cp : {0x41u, 0xD800u, 0x20ACu})
            ASSERT_TRUE(codec(id)->write(engine, &s.state, cp, VectorOutput::write, out.stream()));
        Bytes body = {0x41, 0x1A, 0xE2, 0x82, 0xAC};
        if (id == kCharsetUtf8Bom) body.insert(body.begin(), {0xEF, 0xBB, 0xBF});
        EXPECT_EQ(out.bytes, body) << id;
    }
}

}  // namespace
}  // namespace qu::test

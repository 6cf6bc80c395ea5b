// Text readers and writers over memory streams: the end of text, malformed
// input, surrogates split across reads, and writers that measure what does
// not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/charset/charset_registry.h"
#include "base/codec_test_support.h"
#include "core/engine_test_support.h"
#include "core/object/in_place.h"
#include "core/stream/memory_stream.h"
#include "core/stream/stream_base.h"
#include "core/text/text_reader.h"
#include "core/text/text_writer.h"
#include "core/type/type_registry.h"

namespace qu::test {
namespace {

// Cases keep their charset ids unsigned while the registry takes a signed id, so the cast is made
// here once. The lookup needs no engine, hence the null.
const CharsetCodec* codec(uint32_t id) { return CharsetRegistry_byId(nullptr, int32_t(id)); }

// A fresh stream and reader are built for every readAll, so no position, byte order or held-back
// surrogate carries over from one case to the next.
class TextReaderTest : public EngineTest {
protected:
    // Every code point up to the first failure, and the error of that failure.
    CodePoints readAll(uint32_t id, const void* data, uint64_t size, uint32_t* error) {
        MemoryInputStream stream;
        EXPECT_TRUE(MemoryInputStream_init(engine, &stream, data, size));
        TextReader reader;
        EXPECT_TRUE(TextReader_init(engine, &reader, &stream.base, codec(id), 0));
        CodePoints out;
        uint32_t c;
        // Drops what earlier calls recorded, so the error reported belongs to the read that ended
        // the loop. The cap of 64 stops a reader that never fails; as the read comes first in the
        // condition, a 65th code point would be read and then left out.
        clearError();
        while (TextReader_readCodePoint(engine, &reader, &c) && out.size() < 64) out.push_back(c);
        *error = lastError();
        // The reader was made over stream.base, so it goes before the stream.
        InPlace_destroy(engine, &reader);
        InPlace_destroy(engine, &stream);
        return out;
    }
};

TEST_F(TextReaderTest, EndOfText) {
    uint32_t error;
    // With no size given, a NUL ends the text: the 'c' behind it must not appear.
    const char unknown[] = {'a', 'b', 0, 'c'};
    EXPECT_EQ(readAll(kCharsetUtf8, unknown, kMemoryStreamUnknownSize, &error), (CodePoints{'a', 'b'}));
    EXPECT_EQ(error, QU_ERR_END_OF_DATA);

    // With a size of 3 the same NUL is an ordinary code point, and only the size ends the text.
    const char known[] = {'a', 0, 'b'};
    EXPECT_EQ(readAll(kCharsetUtf8, known, 3, &error), (CodePoints{'a', 0, 'b'}));
    EXPECT_EQ(error, QU_ERR_END_OF_DATA);

    // The end is a whole zero unit, not a zero byte. After the mark FF FE comes 41 00, whose
    // second byte is zero yet belongs to 'A'; the next unit 00 00 ends the text, and 42 00 is
    // never reached.
    const uint8_t wide[] = {0xFF, 0xFE, 0x41, 0x00, 0x00, 0x00, 0x42, 0x00};
    EXPECT_EQ(readAll(kCharsetUtf16, wide, kMemoryStreamUnknownSize, &error), (CodePoints{'A'}));
    EXPECT_EQ(error, QU_ERR_END_OF_DATA);
}

// A high surrogate joins only a following low one; otherwise it is read
// alone and the unit after it is the next code point.
TEST_F(TextReaderTest, SurrogatesInUtf16Streams) {
    // D83D and DE00 join as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. In the third row the reader
    // has to look at the second D83D to find that the first stands alone, and must still be able
    // to pair it with the DE00 after it.
    struct Case {
        uint32_t id;
        Bytes bytes;
        CodePoints expected;
    } cases[] = {
        {kCharsetUtf16Le, {0x3D, 0xD8, 0x00, 0xDE}, {0x1F600}},
        {kCharsetUtf16Le, {0x3D, 0xD8, 0x41, 0x00}, {0xD83D, 0x41}},
        {kCharsetUtf16Le, {0x3D, 0xD8, 0x3D, 0xD8, 0x00, 0xDE}, {0xD83D, 0x1F600}},
        {kCharsetUtf16Le, {0x3D, 0xD8}, {0xD83D}},
        {kCharsetUtf16Be, {0xD8, 0x3D, 0x00, 0x41}, {0xD83D, 0x41}},
        {kCharsetUtf16, {0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x42}, {0x1F600, 0x42}},
        {kCharsetUtf16Le, {0x00, 0xDE, 0x41, 0x00}, {0xDE00, 0x41}},
    };
    for (const Case& c : cases) {
        uint32_t error;
        EXPECT_EQ(readAll(c.id, c.bytes.data(), c.bytes.size(), &error), c.expected) << c.bytes.size();
        // A lone surrogate is no error, even as the last unit: each row runs through to the plain
        // end of the data.
        EXPECT_EQ(error, QU_ERR_END_OF_DATA);
    }
}

TEST_F(TextReaderTest, MalformedUtf8FailsAndResumesAtTheBreakingByte) {
    // C3 opens a two-byte sequence, but 28 is not a continuation byte (80 to BF). The failing read
    // uses up C3 alone, so 28 comes back as the next code point.
    const uint8_t bytes[] = {0xC3, 0x28};
    MemoryInputStream stream;
    ASSERT_TRUE(MemoryInputStream_init(engine, &stream, bytes, sizeof bytes));
    TextReader reader;
    ASSERT_TRUE(TextReader_init(engine, &reader, &stream.base, codec(kCharsetUtf8), 0));
    uint32_t c;
    const char* message = nullptr;
    EXPECT_FALSE(TextReader_readCodePoint(engine, &reader, &c));
    EXPECT_EQ(lastError(&message), QU_ERR_INVALID_ARGUMENT);
    EXPECT_STREQ(message, "malformed utf-8 sequence");
    // The recorded error is not cleared first: a failure does not stick to the reader or block
    // later reads.
    ASSERT_TRUE(TextReader_readCodePoint(engine, &reader, &c));
    EXPECT_EQ(c, 0x28u);
}

// The end of the data inside a UTF-8 sequence is malformed input, as a
// breaking byte is; a UTF-16 or UTF-32 unit cut off there reads as U+FFFD,
// as the buffer decoders give. Nothing is dropped without a trace.
TEST_F(TextReaderTest, TextCutOffByTheEndOfTheData) {
    // Lies above 0x10FFFF, the last code point, so it cannot be mistaken for a decoded one.
    constexpr uint32_t kMalformed = 0xFFFFFFFFu;  // stands for a read failing as malformed input
    // A cut-off rest gives one entry however many bytes it has: E2 82 is one failure, and 1, 2, 3
    // in UTF-32 is one U+FFFD. In 3D D8 41 the high surrogate finds only half a unit behind it, so
    // D83D is read alone and the 41 becomes U+FFFD.
    struct Case {
        uint32_t id;
        Bytes bytes;
        CodePoints expected;
    } cases[] = {
        {kCharsetUtf8, {0x41, 0xE2, 0x82}, {0x41, kMalformed}},
        {kCharsetUtf8, {0xE2}, {kMalformed}},
        {kCharsetUtf8, {0xF0, 0x9F, 0x98, 0x80, 0xC3}, {0x1F600, kMalformed}},
        {kCharsetUtf16Le, {0x41, 0x00, 0x42}, {0x41, 0xFFFD}},
        {kCharsetUtf16Le, {0x3D, 0xD8, 0x41}, {0xD83D, 0xFFFD}},
        {kCharsetUtf16Be, {0x00, 0x41, 0xD8, 0x3D, 0xDE}, {0x41, 0xD83D, 0xFFFD}},
        {kCharsetUtf16, {0xFF}, {0xFFFD}},
        {kCharsetUtf32Le, {0x41, 0, 0, 0, 1, 2, 3}, {0x41, 0xFFFD}},
        {kCharsetUtf32, {0xFF, 0xFE, 0, 0, 0x42}, {0xFFFD}},
        {kCharsetUtf32Be, {0, 0}, {0xFFFD}},
    };
    for (const Case& c : cases) {
        MemoryInputStream stream;
        ASSERT_TRUE(MemoryInputStream_init(engine, &stream, c.bytes.data(), c.bytes.size()));
        TextReader reader;
        ASSERT_TRUE(TextReader_init(engine, &reader, &stream.base, codec(c.id), 0));
        CodePoints got;
        uint32_t cp;
        // Reading goes on after a malformed sequence, which readAll does not do. Should the end of
        // the data never be reported, 16 reads end the loop, and the list is then longer than any
        // expected one.
        for (uint32_t reads = 0; reads < 16; ++reads) {
            // Without this, the code of an earlier failed read could be taken for the result of
            // this one.
            clearError();
            if (TextReader_readCodePoint(engine, &reader, &cp)) {
                got.push_back(cp);
                continue;
            }
            const char* message = nullptr;
            uint32_t error = lastError(&message);
            if (error == QU_ERR_END_OF_DATA) break;
            EXPECT_EQ(error, QU_ERR_INVALID_ARGUMENT) << hex(c.bytes);
            EXPECT_STREQ(message, "malformed utf-8 sequence") << hex(c.bytes);
            got.push_back(kMalformed);
        }
        EXPECT_EQ(got, c.expected) << c.id << ": " << hex(c.bytes);
        InPlace_destroy(engine, &reader);
        InPlace_destroy(engine, &stream);
    }
}

TEST_F(TextReaderTest, AMarkAgainstTheOrderFailsTheRead) {
    uint32_t error;
    // FF FE is the little-endian mark, here under a big-endian codec; the 'A' behind it is not
    // delivered.
    const uint8_t bytes[] = {0xFF, 0xFE, 0x41, 0x00};
    EXPECT_EQ(readAll(kCharsetUtf16Be, bytes, sizeof bytes, &error), CodePoints{});
    // The codec records nothing of its own; the failure still has a code.
    EXPECT_EQ(error, QU_ERR_INVALID_ARGUMENT);
    // The same clash the other way round: 00 00 FE FF is the big-endian UTF-32 mark, read as
    // little-endian.
    const uint8_t wide[] = {0x00, 0x00, 0xFE, 0xFF, 0x41, 0x00, 0x00, 0x00};
    EXPECT_EQ(readAll(kCharsetUtf32Le, wide, sizeof wide, &error), CodePoints{});
    EXPECT_EQ(error, QU_ERR_INVALID_ARGUMENT);
}

TEST_F(TextReaderTest, Construction) {
    MemoryInputStream stream;
    ASSERT_TRUE(MemoryInputStream_init(engine, &stream, "x", 1));
    TextCodecParams params{&stream, codec(kCharsetIso8859_1), 0, 0};
    TypeHandle type = TypeRegistry_find(engine, kTextReaderTypeId);
    auto* reader = static_cast<TextReader*>(TypeRegistry_createWithParams(engine, type, &params, sizeof params));
    ASSERT_NE(reader, nullptr);
    // A replacement of 0 in the params selects the default, 26 (0x1A), which the writer test below
    // sees in its output.
    EXPECT_EQ(reader->streamState.replacement, 26u);
    EXPECT_EQ(reader->nulEnds, 0);
    uint32_t c;
    EXPECT_TRUE(TextReader_readCodePoint(engine, reader, &c));
    EXPECT_EQ(c, uint32_t('x'));
    TypeRegistry_destroyObject(engine, reader);

    // The size handed over takes part in finding a constructor: the params that worked at their
    // full size are refused at 16 bytes, and at 8 for the writer.
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, &params, 16), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
    TypeHandle writerType = TypeRegistry_find(engine, kTextWriterTypeId);
    EXPECT_EQ(TypeRegistry_createWithParams(engine, writerType, &params, 8), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
    params.replacement = '?';
    auto* writer = static_cast<TextWriter*>(TypeRegistry_createWithParams(engine, writerType, &params, sizeof params));
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->streamState.replacement, uint32_t('?'));
    TypeRegistry_destroyObject(engine, writer);
    InPlace_destroy(engine, &stream);

    // The engine's slots must point at the very function tables the modules export, so addresses
    // are compared and not contents.
    const auto* readers = static_cast<const TextReaderFunctions*>(EngineCore_dispatch(engine)->tables[kSlotTextReader]);
    const auto* writers = static_cast<const TextWriterFunctions*>(EngineCore_dispatch(engine)->tables[kSlotTextWriter]);
    EXPECT_EQ(readers, &TextReader_functions);
    EXPECT_EQ(writers, &TextWriter_functions);
}

class TextWriterTest : public EngineTest {
protected:
    // Writes the code points into memory of the capacity; answers the bytes
    // stored and the final position.
    Bytes write(uint32_t id, const CodePoints& text, uint8_t* data, uint64_t capacity, uint64_t* position,
                uint32_t replacement = 0) {
        MemoryOutputStream stream;
        EXPECT_TRUE(MemoryOutputStream_init(engine, &stream, data, capacity));
        TextWriter writer;
        EXPECT_TRUE(TextWriter_init(engine, &writer, &stream.base, codec(id), replacement));
        // Every write has to succeed, even once the stream is full; running out of room shows only
        // in the position.
        for (uint32_t c : text) EXPECT_TRUE(TextWriter_writeCodePoint(engine, &writer, c)) << c;
        *position = OutputStream_position(engine, &stream.base);
        InPlace_destroy(engine, &writer);
        InPlace_destroy(engine, &stream);
        // Returns the whole capacity, including bytes no write reached, so callers fill the memory
        // beforehand where that matters. A measuring run without memory gives an empty result.
        return data ? Bytes(data, data + capacity) : Bytes{};
    }
};

TEST_F(TextWriterTest, AFullMemoryStreamGoesOnCounting) {
    // The stream is told of 4 bytes only; the fifth is a guard that must keep its 0xEE.
    uint8_t memory[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    uint64_t position;
    write(kCharsetUtf8, {'a', 'b', 'c', 'd', 'e'}, memory, 4, &position);
    EXPECT_EQ(position, 5u);
    EXPECT_EQ(hex(Bytes(memory, memory + 5)), hex({'a', 'b', 'c', 'd', 0xEE}));
    EXPECT_EQ(lastError(), QU_ERR_NONE);

    // No memory at all still measures: 1 + 2 + 3 bytes for the three code points.
    write(kCharsetUtf8, {'a', 0xE9, 0x20AC}, nullptr, 0, &position);
    EXPECT_EQ(position, 6u);
}

// The bytes that fit are stored, possibly ending inside a code point, and a
// mark written before the stream ran full is counted once.
TEST_F(TextWriterTest, MeasuredLengthsMatchTheWholeText) {
    // The needed length includes the mark: two UTF-16 units after FF FE make 2 + 4 = 6, although a
    // capacity of 3 cuts the first unit in half.
    struct Case {
        uint32_t id;
        CodePoints text;
        uint64_t capacity;
        Bytes stored;
        uint64_t needed;
    } cases[] = {
        {kCharsetUtf16Le, {0xE9, 'A'}, 2, {0xE9, 0x00}, 4},
        {kCharsetUtf16, {0xE9, 'A'}, 3, {0xFF, 0xFE, 0xE9}, 6},
        {kCharsetUtf16, {0xE9}, 2, {0xFF, 0xFE}, 4},
        {kCharsetUtf8Bom, {'A'}, 2, {0xEF, 0xBB}, 4},
        {kCharsetUtf8, {0x20AC}, 2, {0xE2, 0x82}, 3},
        {kCharsetUtf32, {'A'}, 4, {0xFF, 0xFE, 0, 0}, 8},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> memory(c.capacity, 0xEE);
        uint64_t position;
        EXPECT_EQ(hex(write(c.id, c.text, memory.data(), c.capacity, &position)), hex(c.stored)) << c.id;
        EXPECT_EQ(position, c.needed) << c.id;
    }
}

TEST_F(TextWriterTest, ReplacementOfUnencodableCodePoints) {
    uint8_t memory[2];
    uint64_t position;
    // 0xE9 lies outside US-ASCII, so the replacement is written in its place, and the 'a' after it
    // is unaffected.
    EXPECT_EQ(hex(write(kCharsetUsAscii, {0xE9, 'a'}, memory, 2, &position)), hex({0x1A, 'a'}));
    EXPECT_EQ(hex(write(kCharsetUsAscii, {0xE9, 'a'}, memory, 2, &position, '?')), hex({'?', 'a'}));
}

}  // namespace
}  // namespace qu::test

// Seeded random bytes thrown at every decoder, transformation and parser of
// text: nothing may read outside its input, loop without end or leak. The
// inputs live in blocks of exactly their size, so the sanitizer build sees
// any read behind them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "base/unicode/case_mapping.h"
#include "base/charset/charset_object.h"
#include "base/text/decimal_conversion.h"
#include "base/string/engine_string.h"
#include "base/string_test_support.h"
#include "base/text/text_utils.h"
#include "base/unicode/unicode_data.h"
#include "core/object/in_place.h"
#include "core/stream/memory_stream.h"
#include "core/object/reference_table.h"
#include "core/stream/stream_base.h"
#include "core/text/text_reader.h"
#include "core/type/type_registry.h"

namespace qu::test {
namespace {

// Base count that the tests scale to the cost of one round: a third for the string
// transformations, ten or twenty times for numbers.
constexpr uint32_t kRounds = 300;

// Bytes biased towards what breaks decoders: leads, continuations,
// surrogate halves, byte-order marks, combining marks and zeros.
Bytes hostileBytes(std::mt19937& random, size_t maximum) {
    static constexpr uint8_t kInteresting[] = {0x00, 0x80, 0xBF, 0xC0, 0xC3, 0xCC, 0xE0, 0xE2, 0xED, 0xEF, 0xBB,
                                               0xF0, 0xF4, 0xF8, 0xFC, 0xFE, 0xFF, 0xD8, 0xDB, 0xDC, 0xDF, 0x03,
                                               0x01, 0x0D, 0x0A, 0x20, 0x41, 0x49, 0x69, 0x11, 0xAC, 0x0E, 0x33};
    // The length runs from 0 to maximum inclusive, so empty inputs occur as well.
    Bytes out(random() % (maximum + 1));
    // About two bytes in three come from the table; the rest take any value.
    for (uint8_t& b : out)
        b = random() % 3 ? kInteresting[random() % sizeof kInteresting] : uint8_t(random());
    return out;
}

// A block of exactly the bytes' size, so that a read behind them is caught.
struct ExactBlock {
    // Owns the memory that buffer points into, so buffer must not be used after the block is gone.
    std::unique_ptr<uint8_t[]> bytes;
    ByteBuffer buffer;
    // Empty input still gets one byte, which keeps the pointer valid while the length stays 0. The
    // copy is skipped then, as an empty vector's data may be null.
    explicit ExactBlock(const Bytes& b) : bytes(new uint8_t[b.empty() ? 1 : b.size()]) {
        if (!b.empty()) std::memcpy(bytes.get(), b.data(), b.size());
        buffer = {bytes.get(), uint32_t(b.size()), uint32_t(b.size())};
    }
};

class HostileTextTest : public StringTest {};

// Runs the check on seeded hostile inputs in every charset.
template <class Check>
void forEachHostileInput(uint32_t seed, size_t maximum, Check check) {
    // One generator serves the whole run, so an input depends on the seed and on the rounds before
    // it. The same block goes to each charset id, which count from 1. A failed ASSERT leaves only
    // the current check, and later inputs still run.
    std::mt19937 random(seed);
    for (uint32_t round = 0; round < kRounds; ++round) {
        Bytes bytes = hostileBytes(random, maximum);
        ExactBlock block(bytes);
        for (uint32_t id = 1; id <= kCharsetCount; ++id) check(bytes, block, id);
    }
}

TEST_F(HostileTextTest, BufferDecodersStayInsideTheirBytes) {
    forEachHostileInput(1, 40, [&](const Bytes& bytes, ExactBlock& block, uint32_t id) {
        const CharsetCodec* c = codec(id);
        // The position init sets is kept, because the count starts from it and the backward walk
        // ends there; neither assumes that the text begins at offset 0.
        CodecIterator start;
        c->init(engine, &block.buffer, &start);
        CodecIterator it = start;
        uint32_t forward = 0;
        // Each step has to move forward and stop at or before the end, which bounds the loop by
        // the number of bytes even for malformed input.
        while (it.offset < block.buffer.length) {
            uint32_t before = it.offset;
            c->next(engine, &block.buffer, &it);
            ASSERT_GT(it.offset, before) << id << " " << hex(bytes);
            ASSERT_LE(it.offset, block.buffer.length) << id << " " << hex(bytes);
            ++forward;
        }
        CodecIterator counter = start;
        // Asking for the largest count makes advance run to the end; the number of steps it
        // reports must match the single steps.
        EXPECT_EQ(c->advance(engine, &block.buffer, &counter, 0xFFFFFFFFu), forward) << id << " " << hex(bytes);
        it.offset = block.buffer.length;
        // Backwards each step must lower the offset, so this loop ends too. The number of steps is
        // not compared with the forward walk.
        while (it.offset > start.offset) {
            uint32_t before = it.offset;
            c->previous(engine, &block.buffer, &it);
            ASSERT_LT(it.offset, before) << id << " " << hex(bytes);
        }
        GraphemeIterator clusters;
        UnicodeData_graphemesBegin(engine, &clusters, &block.buffer, c);
        // Room for eight code points per call. The returned counts must still add up to the
        // forward count when a cluster is longer than that.
        uint32_t codePoints[8];
        uint32_t total = 0;
        while (UnicodeData_graphemesHasNext(engine, &clusters)) {
            uint32_t before = clusters.next.offset;
            total += UnicodeData_graphemesNext(engine, &clusters, codePoints, 8);
            ASSERT_GT(clusters.next.offset, before) << id << " " << hex(bytes);
        }
        EXPECT_EQ(total, forward) << id << " " << hex(bytes);
    });
}

TEST_F(HostileTextTest, StringTransformationsTakeAnyBytes) {
    std::mt19937 random(2);
    // Fewer rounds, since each one runs many transformations and its strings stay alive until the
    // fixture is torn down.
    for (uint32_t round = 0; round < kRounds / 3; ++round) {
        uint32_t id = 1 + random() % kCharsetCount;
        EngineString* s = fromBytes(id, hostileBytes(random, 30));
        EngineString* other = fromBytes(1 + random() % kCharsetCount, hostileBytes(random, 12));
        for (uint32_t mask : {1u, 0x1FFFFu}) {
            // adopt passes over null, so a transformation may fail here; what it does return is
            // destroyed with the fixture.
            adopt(EngineString_newDecomposed(engine, s, mask));
            adopt(EngineString_newNormalized(engine, s, mask));
        }
        for (uint32_t language = 0; language <= 3; ++language)
            for (uint32_t mode : {kCaseLower, kCaseUpper, kCaseTitle}) adopt(EngineString_mapCase(engine, s, language, mode));
        adopt(EngineString_removeDiacritics(engine, s));
        // The results of these calls are dropped: random text has no expected value, and what
        // counts is that they return without a bad access.
        EngineString_editDistance(engine, s, other, random() & 1, random() & 1, random() & 1, 1, 2, 3, random() % 4);
        EngineString_equals(engine, s, other);
        EngineString_codePointCount(engine, s);
        EngineString_graphemeCount(engine, s);
        for (uint32_t target = 1; target <= kCharsetCount; ++target) {
            // Starts without memory, so whatever encodeInto allocates belongs to this loop and is
            // freed for each target, whether or not the encoding succeeded.
            ByteBuffer out{nullptr, 0, 0};
            EngineString_encodeInto(engine, s, &out, codec(target));
            CoreServices_free(engine, out.bytes);
        }
        // Comes last because it changes other. Appending must succeed even for malformed bytes and
        // between two different codecs.
        EXPECT_TRUE(EngineString_appendBytes(engine, other, &s->buffer, s->codec));
        EXPECT_NE(EngineString_cString(engine, s), nullptr);
    }
}

TEST_F(HostileTextTest, TextReadersEndOnAnyBytes) {
    forEachHostileInput(3, 24, [&](const Bytes& bytes, ExactBlock& block, uint32_t id) {
        MemoryInputStream stream;
        ASSERT_TRUE(MemoryInputStream_init(engine, &stream, block.bytes.get(), bytes.size()));
        TextReader reader;
        ASSERT_TRUE(TextReader_init(engine, &reader, &stream.base, codec(id), 0));
        uint32_t c, reads = 0;
        // Malformed input fails a read without ending the text; the end
        // of the data must come within one read per byte.
        while (reads <= bytes.size() + 1) {
            // The error is cleared before each read; otherwise an earlier one could be taken for
            // the result of this read.
            clearError();
            if (!TextReader_readCodePoint(engine, &reader, &c) && lastError() == QU_ERR_END_OF_DATA) break;
            ++reads;
        }
        // The loop allows up to two reads more than there are bytes, so a reader that never
        // reports the end stops the loop and fails here. Three bytes may take three reads, and the
        // fourth must report the end.
        EXPECT_LE(reads, bytes.size()) << id << " " << hex(bytes);
        // The reader was set up on the stream, so it is destroyed first.
        InPlace_destroy(engine, &reader);
        InPlace_destroy(engine, &stream);
    });
}

// Caller text of known size, or ending at a zero unit (eight zero bytes
// make one in every unit size), through the charset objects' services.
TEST_F(HostileTextTest, CharsetServicesTakeAnyBytes) {
    static constexpr const char* kNames[] = {"US-ASCII", "ISO-8859-1", "ISO-8859-15", "windows-1252",
                                             "UTF-8",    "UTF-8Y",     "UTF-16",      "UTF-16BE",
                                             "UTF-16LE", "UTF-32",     "UTF-32BE",    "UTF-32LE"};
    TypeHandle type = TypeRegistry_find(engine, kCharsetTypeId);
    std::vector<Charset*> charsets;
    std::vector<ObjectReference*> references;
    for (const char* name : kNames) {
        charsets.push_back(static_cast<Charset*>(TypeRegistry_createWithParams(engine, type, name, 8)));
        ASSERT_NE(charsets.back(), nullptr);
        // Some services below take the charset itself and others a reference to it, so both
        // vectors are filled in the same order and share an index.
        references.push_back(ReferenceTable_makeReference(engine, charsets.back(), kReferenceExternal));
    }
    std::mt19937 random(6);
    for (uint32_t round = 0; round < kRounds; ++round) {
        Bytes bytes = hostileBytes(random, 24);
        bool terminated = random() & 1;
        if (terminated) bytes.insert(bytes.end(), 8, 0);
        ExactBlock block(bytes);
        // Terminated text is passed with unknown size, so the service has to find the zero unit
        // itself; other text gives its exact length.
        MemoryStreamParams source{block.bytes.get(), terminated ? kTextUnknownSize : bytes.size()};
        // These index the vectors from 0, so kNames needs at least kCharsetCount entries. Codec
        // ids start at 1, hence the 1 + to in the decode call.
        uint32_t from = random() % kCharsetCount, to = random() % kCharsetCount;
        std::vector<uint8_t> memory(random() % 16 + 1);
        // The size offered lies between 0 and the whole memory, so targets that are too small, or
        // have no room at all, come up often.
        MemoryStreamParams target{memory.data(), random() % (memory.size() + 1)};
        Charset_transcode(engine, charsets[from], &source, charsets[to], &target);
        uint32_t ends[4];
        Charset_splitGraphemes(engine, charsets[from], &source, ends, 4);
        ByteBuffer decoded{nullptr, 0, 0};
        Charset_decode(engine, references[from], &source, &decoded, codec(1 + to), random() % 16);
        CoreServices_free(engine, decoded.bytes);
        // Filled in again because the transcode call received the struct by pointer; this time the
        // whole memory is offered.
        target = {memory.data(), memory.size()};
        Charset_toUpper(engine, references[from], nullptr, &source, &target);
    }
    // The charsets are let go through their references and not destroyed directly.
    for (ObjectReference* r : references) ReferenceTable_release(engine, r, true);
}

// Texts from the bytes numbers, colours and keywords are made of.
std::string hostileNumberText(std::mt19937& random, size_t maximum) {
    // Digits are repeated to make them likely, with extra nines and zeros for carries and long
    // zero runs. The letters cover exponents, hexadecimal colours and parts of keywords.
    static constexpr char kAlphabet[] = "0123456789999999000000eE+-.  #%(),/xXrgbahsltrufnRGB";
    std::string out(random() % (maximum + 1), ' ');
    // The reduced size leaves out the terminator of the literal.
    for (char& c : out) c = kAlphabet[random() % (sizeof kAlphabet - 1)];
    return out;
}

TEST_F(HostileTextTest, ParsersStayInsideTheirText) {
    std::mt19937 random(4);
    for (uint32_t round = 0; round < 20 * kRounds; ++round) {
        // Each seventh text may have up to 400 characters, far more digits than a double or a
        // 64-bit integer can hold.
        std::string text = hostileNumberText(random, round % 7 == 0 ? 400 : 30);
        std::unique_ptr<char[]> exact(new char[text.size() + 1]);
        std::memcpy(exact.get(), text.data(), text.size());
        exact[text.size()] = '\0';
        // Each text is parsed twice: once bounded by an end pointer, once with a null end, where
        // only the terminating zero stops the parser.
        for (const char* end : {static_cast<const char*>(exact.get()) + text.size(), static_cast<const char*>(nullptr)}) {
            uint32_t flags = random() % 8;
            double d;
            float f;
            int64_t i64;
            int32_t i32;
            uint8_t b;
            uint32_t colour;
            // A non-null result points behind the parsed text, so it must not pass the terminator.
            // The value is looked at only in that case, since d is not initialized here.
            if (const char* after = TextUtils_parseDouble(engine, exact.get(), end, flags, &d)) {
                EXPECT_LE(after, exact.get() + text.size());
                EXPECT_FALSE(std::isnan(d)) << text;
            }
            TextUtils_parseFloat(engine, exact.get(), end, flags, &f);
            // The base runs from 2 to 36, the range that digits and letters can express.
            TextUtils_parseInt64(engine, exact.get(), end, flags, 2 + random() % 35, &i64);
            TextUtils_parseInt32(engine, exact.get(), end, flags, 2 + random() % 35, &i32);
            TextUtils_parseBool(engine, exact.get(), end, flags, &b);
            TextUtils_parseColor(engine, exact.get(), end, flags, &colour);
        }
        // Base64 turns four characters into three bytes, so a target as long as the text has
        // enough room.
        std::unique_ptr<uint8_t[]> decoded(new uint8_t[text.size() + 1]);
        TextUtils_base64Decode(engine, exact.get(), int32_t(text.size()), decoded.get(), int32_t(text.size()));
    }
}

// The two lowest bits choose the case, so about a quarter of the values are tiny, a quarter huge
// and the rest arbitrary patterns, infinities and NaNs included.
double hostileDouble(std::mt19937_64& random) {
    uint64_t raw = random();
    switch (raw % 4) {
        // Clears the exponent and keeps sign and fraction, which gives a subnormal or zero.
        case 0: raw &= 0x800FFFFFFFFFFFFFull; break;  // subnormal
        // Sets the upper ten of the eleven exponent bits. The remaining one decides between the
        // largest finite exponent and an infinity or NaN.
        case 1: raw |= 0x7FE0000000000000ull; break;  // huge
        default: break;
    }
    double d;
    std::memcpy(&d, &raw, sizeof d);
    return d;
}

TEST_F(HostileTextTest, DecimalConversionKeepsToItsBuffer) {
    std::mt19937_64 random(5);
    static constexpr int32_t kCounts[] = {0, 1, 5, 17, 30, 98, 99, 100, 400, -1, -400, INT32_MAX, INT32_MIN};
    for (uint32_t round = 0; round < 10 * kRounds; ++round) {
        double value = hostileDouble(random);
        // Modes from -1 to 9, so unknown ones occur too.
        int32_t mode = int32_t(random() % 11) - 1;
        int32_t ndigits = kCounts[random() % (sizeof kCounts / sizeof kCounts[0])];
        // Only mode 2 is used with a caller's count; the others with sane ones.
        if (mode != 2 && (ndigits > 400 || ndigits < -400)) ndigits %= 400;
        // At least two bytes, one digit and the terminator, because a buffer of one byte gives
        // null and would fail the check below.
        uint32_t size = 2 + uint32_t(random() % kDtoaBufferSize);
        std::unique_ptr<char[]> buffer(new char[size]);
        int32_t dp, sign;
        const char* digits = Dtoa_convert(value, mode, ndigits, &dp, &sign, buffer.get(), size);
        ASSERT_NE(digits, nullptr);
        // The length must leave room for the terminator inside the block.
        EXPECT_LT(std::strlen(digits), size);
        uint32_t room = uint32_t(random() % 40);
        std::unique_ptr<char[]> text(new char[room + 1]);
        uint32_t needed = TextUtils_formatDouble(engine, value, text.get(), room, ndigits);
        // The return value is the length the text needs without its terminator. Only when it is
        // below room is the complete text known to be there, so only then is its length compared.
        if (needed < room) {
            EXPECT_EQ(std::strlen(text.get()), needed);
        }
    }
}

}  // namespace
}  // namespace qu::test

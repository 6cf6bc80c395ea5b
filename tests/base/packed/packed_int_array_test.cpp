// Packed integer arrays against a std::vector<uint32_t> model for every
// width and counts around word boundaries; the stored form at every stream
// offset in both byte orders, cut at every byte, in place and copied.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/packed/packed_int_array.h"
#include "core/object/in_place.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/stream/memory_stream.h"
#include "core/type/type_registry.h"
#include "tests/core/engine_test_support.h"
#include "tests/core/serialization_test_support.h"

namespace qu::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Values = std::vector<uint32_t>;

// putHeader writes this as the first field of each record header it builds by hand. It has to be a
// mark that ObjectReader_beginRecord accepts, because load returns null when that call fails.
constexpr uint16_t kLeafMark = 0xFEA0;

// Shifting a 32-bit value by 32 is undefined in C++, so the full width takes its own branch. Width
// 5 gives 31 and width 0 gives 0.
uint32_t maskOf(uint32_t bits) { return bits >= 32 ? ~0u : (1u << bits) - 1u; }

// The array's bit string read one bit at a time: the model of the layout.
uint32_t modelGet(const PackedIntArray* a, uint32_t i) {
    // Value i starts at bit i * bits, lowest bit first. With width 5, value 6 covers bits 30 to
    // 34: two bits from words[0] and three from words[1]. The position is computed in 64 bits so
    // that a large index cannot wrap.
    uint32_t v = 0;
    for (uint32_t b = 0; b < a->bits; ++b) {
        const uint64_t bit = uint64_t(i) * a->bits + b;
        v |= ((a->words[bit / 32] >> (bit % 32)) & 1u) << b;
    }
    return v;
}

// Overwrites 8 bytes at `at`, which must already exist in the vector: mark (2), version (2) and
// payload length (4). The length does not count these 8 bytes. The fields are copied in host order
// and swapped just for bigEndian, so the plain form assumes a little-endian host.
void putHeader(Bytes& bytes, size_t at, uint32_t length, bool bigEndian) {
    uint8_t header[8];
    const uint16_t mark = kLeafMark, version = 1;
    std::memcpy(header, &mark, 2);
    std::memcpy(header + 2, &version, 2);
    std::memcpy(header + 4, &length, 4);
    // Each field is reversed within itself, not the header as a whole: bytes 0-1, 2-3 and 4-7.
    if (bigEndian) {
        std::swap(header[0], header[1]);
        std::swap(header[2], header[3]);
        std::swap(header[4], header[7]);
        std::swap(header[5], header[6]);
    }
    std::memcpy(bytes.data() + at, header, 8);
}

class PackedIntArrayTest : public EngineTest {
protected:
    // Both are set just before and after PackedIntArray_load. A load that already fails at the
    // skip or at the record header leaves the earlier figures standing.
    uint64_t callsBeforeLoad = 0, callsOfLoad = 0;  // allocations made by the last load

    // The caller owns the array and ends it with PackedIntArray_free.
    PackedIntArray* make(uint8_t bits, uint32_t count) {
        PackedIntArray* a = PackedIntArray_create(engine, bits, count);
        EXPECT_NE(a, nullptr);
        return a;
    }

    // `offset` filler bytes, then a leaf record holding the stored array
    // (when `record`), or the stored array alone.
    Bytes store(const PackedIntArray* a, uint32_t offset, bool bigEndian, bool record = true) {
        // Four bytes for each word, plus 64 spare bytes for the record header, the array's own
        // fields and their padding. The stream writes straight into this memory, so the vector
        // keeps its size until the position reached is known.
        Bytes bytes(offset + 64 + 4 * PackedIntArray_wordsFor(a->bits, a->count));
        MemoryOutputStream out;
        EXPECT_TRUE(MemoryOutputStream_init(engine, &out, bytes.data(), bytes.size()));
        ObjectWriter writer;
        ObjectWriterParams params = {&out.base, bigEndian ? kObjectWriterBigEndian : 0};
        // The writer lives in this stack variable, so it is constructed in place and needs the
        // matching InPlace_destroy below.
        EXPECT_TRUE(InPlace_constructWith(engine, &writer, sizeof writer, &ObjectWriter_classTable, &params,
                                          sizeof params));
        const uint32_t header = record ? 8 : 0;
        // The payload length is unknown until the array is stored, so the header's 8 bytes are
        // first laid down as filler and overwritten by putHeader. They must be in the stream
        // beforehand, because the array's padding depends on the position at which it starts.
        EXPECT_TRUE(OutputStream_fill(engine, &out.base, 1, offset + header));
        EXPECT_TRUE(PackedIntArray_store(engine, a, &writer));
        InPlace_destroy(engine, &writer);
        bytes.resize(out.position);
        // With offset 3 and a 16-byte payload the vector holds 27 bytes, and 27 - 3 - 8 gives the
        // stated length 16.
        if (record) putHeader(bytes, offset, uint32_t(bytes.size() - offset - 8), bigEndian);
        return bytes;
    }

    // Loads from the record (or bare payload) behind `offset` bytes.
    PackedIntArray* load(const Bytes& bytes, uint32_t offset, bool allowBorrow, bool record = true) {
        // A borrowed result points into `bytes`, so the caller must keep that vector alive and
        // unresized for as long as it uses the array. The stream and reader are locals and end
        // with this call.
        MemoryInputStream in;
        EXPECT_TRUE(MemoryInputStream_init(engine, &in, bytes.data(), bytes.size()));
        ObjectReader reader;
        ObjectReaderParams params = {&in.base, uint8_t(allowBorrow)};
        EXPECT_TRUE(InPlace_constructWith(engine, &reader, sizeof reader, &ObjectReader_classTable, &params,
                                          sizeof params));
        PackedIntArray* a = nullptr;
        // The array is tried only when both steps succeed. Otherwise the result stays null, which
        // a caller cannot tell from a refused array except by the last error.
        if (InputStream_skip(engine, &in.base, 1, offset) &&
            (!record || ObjectReader_beginRecord(engine, &reader, nullptr, nullptr))) {
            // Taken after the reader is built and the record opened, so that allocations made by
            // those steps are not charged to the array.
            callsBeforeLoad = engine->statistics.allocationCalls;
            a = PackedIntArray_load(engine, &reader);
            callsOfLoad = engine->statistics.allocationCalls - callsBeforeLoad;
        }
        InPlace_destroy(engine, &reader);
        return a;
    }

    // Goes through the engine's getRun, whereas modelGet picks the bits out of the words itself.
    // The tests use both so that a mistake shared by setRun and getRun still shows.
    Values read(const PackedIntArray* a) {
        Values v(a->count);
        PackedIntArray_getRun(engine, a, 0, v.data(), int32_t(v.size()));
        return v;
    }
};

}  // namespace

TEST_F(PackedIntArrayTest, RunsMatchTheModelAtEveryWidth) {
    std::mt19937 random(7);
    for (uint32_t bits = 0; bits <= 32; ++bits) {
        for (uint32_t count : {1u, 31u, 32u, 33u, 63u, 64u, 65u, 97u}) {
            PackedIntArray* a = make(uint8_t(bits), count);
            // Bits are rounded up to whole words: width 5 with 33 values needs 165 bits, and (165
            // + 31) / 32 is 6. Width 0 gives 31 / 32, which is 0.
            ASSERT_EQ(PackedIntArray_wordCount(engine, a), int64_t((uint64_t(bits) * count + 31) / 32));
            // Starting the model at 0 also tests creation: after the first round the values
            // outside the written run are compared too, so a new array must read as zeros.
            Values model(count, 0);
            for (int round = 0; round < 6; ++round) {
                // Unmasked values: bits above the width must not spill.
                const uint32_t start = random() % count;
                // start is at most count - 1, so the divisor is at least 1 and the run ends no
                // later than the last value.
                const uint32_t n = 1 + random() % (count - start);
                Values run(n);
                for (uint32_t& v : run) v = random();
                PackedIntArray_setRun(engine, a, start, run.data(), int32_t(n));
                for (uint32_t k = 0; k < n; ++k) model[start + k] = run[k] & maskOf(bits);
                for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(modelGet(a, i), model[i]) << bits << " " << count;
                ASSERT_EQ(read(a), model) << bits << " " << count;
                const uint32_t from = random() % count, m = 1 + random() % (count - from), stride = 3;
                // The filler marks the gaps. With stride 3, slots 0, 3, 6 and so on receive
                // values, and the two slots after each must still hold the filler.
                Values strided(m * stride, 0xDEADBEEF);
                PackedIntArray_getRunStrided(engine, a, from, strided.data(), stride, int32_t(m));
                for (uint32_t k = 0; k < m * stride; ++k)
                    ASSERT_EQ(strided[k], k % stride ? 0xDEADBEEF : model[from + k / stride]) << bits;
            }
            // Bits of the last word past the last value stay 0.
            const uint64_t used = uint64_t(bits) * count;
            // When the values end exactly on a word boundary there are no spare bits, and used /
            // 32 would index one word past the block. For 165 used bits the check looks at word 5
            // from bit 5 upwards.
            if (used % 32) {
                EXPECT_EQ(a->words[used / 32] >> (used % 32), 0u) << bits << " " << count;
            }
            PackedIntArray_free(engine, a);
        }
    }
}

// Seven values of 5 bits take 35 bits, hence two words. Value 6 occupies bits 30 to 34 and is the
// one that straddles them, while value 5 ends at bit 29 directly below it.
TEST_F(PackedIntArrayTest, ValueAcrossAWordBoundaryLeavesItsNeighbours) {
    PackedIntArray* a = make(5, 7);
    EXPECT_EQ(PackedIntArray_wordCount(engine, a), 2);
    const uint32_t values[7] = {1, 2, 3, 4, 5, 9, 0};
    PackedIntArray_setRun(engine, a, 0, values, 7);
    const uint32_t big = 31;
    PackedIntArray_setRun(engine, a, 6, &big, 1);
    // 31 is five set bits: the low two land at the top of word 0 (3) and the other three at the
    // bottom of word 1 (7).
    EXPECT_EQ(a->words[0] >> 30, 3u);
    EXPECT_EQ(a->words[1] & 7u, 7u);
    uint32_t out[7];
    PackedIntArray_getRun(engine, a, 0, out, 7);
    EXPECT_EQ(out[6], 31u);
    EXPECT_EQ(out[5], 9u);
    PackedIntArray_free(engine, a);
}

TEST_F(PackedIntArrayTest, WidthZeroTouchesNoWord) {
    PackedIntArray* a = make(0, 100);
    EXPECT_EQ(PackedIntArray_wordCount(engine, a), 0);
    const uint32_t values[3] = {7, 8, 9};
    PackedIntArray_setRun(engine, a, 50, values, 3);  // would write past the block
    // Starts as ones so that the zeros checked below must have been written by getRun. Indexes 97
    // to 99 are the last three of the array.
    uint32_t out[3] = {1, 1, 1};
    PackedIntArray_getRun(engine, a, 97, out, 3);
    EXPECT_EQ(out[0] | out[1] | out[2], 0u);
    PackedIntArray_free(engine, a);
}

TEST_F(PackedIntArrayTest, CreateRefusesWidthsAbove32) {
    EXPECT_EQ(PackedIntArray_create(engine, 33, 4), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    // Freeing null must be accepted. The test with sources of unknown length relies on it when a
    // damaged array does not load.
    PackedIntArray_free(engine, nullptr);
}

TEST_F(PackedIntArrayTest, StoredFormHasTheDocumentedBytes) {
    PackedIntArray* a = make(3, 3);
    const uint32_t values[3] = {1, 2, 3};
    PackedIntArray_setRun(engine, a, 0, values, 3);
    // The packed word is 1 | 2 << 3 | 3 << 6 = 1 + 16 + 192 = 0xD1. Before it stand the version
    // 0x01000001, the count, the width, the borrowed byte and two 0xFF pad bytes that bring the
    // words to a multiple of 4.
    const Bytes stored = store(a, 0, false, false);
    const Bytes expected = {0x01, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x03, 0x01, 0xFF, 0xFF,
                            0xD1, 0x00, 0x00, 0x00};
    EXPECT_EQ(stored, expected);
    // Big-endian: the same fields swapped, the words as 4-byte elements.
    const Bytes big = store(a, 0, true, false);
    // 0x01000001 has the same bytes in either order, so the swap shows just in the count and in
    // the word. Width, borrowed byte and padding are single bytes and stay put.
    const Bytes expectedBig = {0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x03, 0x01, 0xFF, 0xFF,
                               0x00, 0x00, 0x00, 0xD1};
    EXPECT_EQ(big, expectedBig);
    // At an odd position the first pad aligns the count and the second is 2 bytes.
    const Bytes shifted = store(a, 1, false, false);
    // Behind the filler byte the version takes bytes 1 to 4 unaligned, and three pad bytes bring
    // the count to 8. Width and borrowed byte are at 12 and 13, and two more pad bytes bring the
    // word to 16.
    const Bytes expectedShifted = {0x00, 0x01, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00,
                                   0x00, 0x03, 0x01, 0xFF, 0xFF, 0xD1, 0x00, 0x00, 0x00};
    // The comparison leaves out byte 0, which is filler from store and not part of the array.
    EXPECT_EQ(Bytes(shifted.begin() + 1, shifted.end()), Bytes(expectedShifted.begin() + 1, expectedShifted.end()));
    PackedIntArray_free(engine, a);
}

TEST_F(PackedIntArrayTest, StoreAndLoadAtEveryOffsetInBothByteOrders) {
    std::mt19937 random(11);
    for (uint32_t bits : {0u, 1u, 5u, 12u, 17u, 31u, 32u}) {
        PackedIntArray* a = make(uint8_t(bits), 45);
        Values values(45);
        // Masked beforehand because the values read back are compared with these directly, and the
        // array drops bits above its width.
        for (uint32_t& v : values) v = random() & maskOf(bits);
        PackedIntArray_setRun(engine, a, 0, values.data(), 45);
        // Offsets 0 to 7 cover each remainder modulo 4, which decides the padding. The 8-byte
        // record header in front does not change that remainder.
        for (uint32_t offset = 0; offset < 8; ++offset)
            for (bool bigEndian : {false, true})
                for (bool allowBorrow : {false, true}) {
                    const Bytes bytes = store(a, offset, bigEndian);
                    PackedIntArray* b = load(bytes, offset, allowBorrow);
                    ASSERT_NE(b, nullptr) << bits << " " << offset << " " << bigEndian;
                    EXPECT_EQ(b->count, 45u);
                    EXPECT_EQ(b->bits, bits);
                    EXPECT_EQ(read(b), values);
                    // Only the reader's own byte order is usable in place.
                    const bool inPlace = allowBorrow && !bigEndian;
                    EXPECT_EQ(b->borrowed, inPlace ? 1 : 0) << bits << " " << offset << " " << bigEndian;
                    if (inPlace) {
                        // A borrowed array is a pointer into the stored bytes, so it cannot lie
                        // before them. `bytes` stays in scope until b is freed.
                        EXPECT_GE(reinterpret_cast<const uint8_t*>(b), bytes.data());
                    }
                    PackedIntArray_free(engine, b);  // frees nothing when borrowed
                }
        PackedIntArray_free(engine, a);
    }
}

TEST_F(PackedIntArrayTest, EveryTruncationFailsWithIoFailure) {
    PackedIntArray* a = make(7, 20);
    // At offset 3 the version ends at 7, one pad byte follows, and the words start at 16. 20
    // values of 7 bits are 140 bits or 5 words, so the form ends at byte 36.
    const Bytes bytes = store(a, 3, false, false);
    for (bool allowBorrow : {false, true})
        for (size_t cut = 3; cut < bytes.size(); ++cut) {
            // Clearing first ensures that the code checked below comes from this cut and not from
            // the one before.
            clearError();
            // Cuts start at 3 to keep the filler whole, so that the skip succeeds and the failure
            // comes from reading the array itself.
            const Bytes shorter(bytes.begin(), bytes.begin() + cut);
            EXPECT_EQ(load(shorter, 3, allowBorrow, false), nullptr) << cut;
            EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE) << cut;
        }
    PackedIntArray_free(engine, a);
}

TEST_F(PackedIntArrayTest, OlderVersionHasNoPadNorBorrowedByte) {
    // Version 0x01000000: the words follow the width at once, at byte 9, which is not a multiple
    // of 4. The array must therefore be copied even when borrowing is allowed.
    const Bytes bytes = {0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x03, 0xD1, 0x00, 0x00, 0x00};
    for (bool allowBorrow : {false, true}) {
        PackedIntArray* a = load(bytes, 0, allowBorrow, false);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->borrowed, 0);
        EXPECT_EQ(read(a), (Values{1, 2, 3}));
        PackedIntArray_free(engine, a);
    }
}

TEST_F(PackedIntArrayTest, DamagedHeadersAreRefusedBeforeAllocating) {
    // The first case carries the 8 bytes that 33 bits would need, so its width alone is wrong. The
    // last states 0x10000000 values of 32 bits, 1 GiB of words, with four bytes present.
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"width 33", {0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x21, 0x01, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"2^32 - 1 words of 32 bits", {0x01, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0x01, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"old form, many words", {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x20, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        for (bool allowBorrow : {false, true}) {
            clearError();
            EXPECT_EQ(load(c.bytes, 0, allowBorrow, false), nullptr) << c.what;
            EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE) << c.what;
            // The stated size has to be held against what the stream still has before memory is
            // asked for, so even one allocation counts as a failure.
            EXPECT_EQ(callsOfLoad, 0u) << c.what;
        }
}

// From a source that cannot tell its length (a caller's callback), a stated
// count costs memory only as its words arrive; whole arrays still load.
TEST_F(PackedIntArrayTest, CountsFromASourceOfUnknownLengthAskForLittleMemory) {
    const Bytes damaged = {0x01, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0x01, 0xFF, 0xFF, 0, 0, 0, 0};
    PackedIntArray* a = make(5, 300);
    // Writes i unmasked, so the array keeps i modulo 32. The 300 values take 1500 bits, or 47
    // words.
    for (uint32_t i = 0; i < 300; ++i) PackedIntArray_setRun(engine, a, i, &i, 1);
    const Bytes whole = store(a, 0, false, false);
    for (Source source : kAllSources) {
        SCOPED_TRACE(sourceName(source));
        for (const Bytes* bytes : {&damaged, &whole}) {
            clearError();
            // The peak is lowered to the current level, so that peak minus live is what this round
            // adds, stream and reader included.
            engine->statistics.peakBytes = engine->statistics.liveBytes;
            const uint64_t live = engine->statistics.liveBytes;
            PackedIntArray* loaded = nullptr;
            {
                // The inner block ends the stream and the reader before the result is looked at,
                // so a loaded array must not depend on either.
                SourceStream stream(engine, source, *bytes);
                ObjectReader reader;
                ObjectReaderParams params = {stream.stream(), 0};
                ASSERT_TRUE(InPlace_constructWith(engine, &reader, sizeof reader, &ObjectReader_classTable, &params,
                                                  sizeof params));
                loaded = PackedIntArray_load(engine, &reader);
                InPlace_destroy(engine, &reader);
            }
            if (bytes == &damaged) {
                EXPECT_EQ(loaded, nullptr);
                EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
                // The header claims almost 16 GiB of words. Less than 256 KiB may be in use before
                // the missing words are noticed.
                EXPECT_LT(engine->statistics.peakBytes - live, uint64_t{1} << 18);
            } else {
                ASSERT_NE(loaded, nullptr);
                EXPECT_EQ(read(loaded), read(a));
            }
            PackedIntArray_free(engine, loaded);
        }
    }
    PackedIntArray_free(engine, a);
}

TEST_F(PackedIntArrayTest, TheEnclosingRecordBoundsTheWords) {
    PackedIntArray* a = make(32, 16);
    Bytes bytes = store(a, 0, false);
    // The record claims fewer bytes than the words need while the memory
    // behind it still holds them: neither copy nor borrow may read past it.
    putHeader(bytes, 0, uint32_t(bytes.size() - 8 - 8), false);
    // The whole is 84 bytes: 8 of header, 12 of array fields and 64 of words. An honest header
    // would state 76. This one states 68, which leaves the last two words outside the record.
    for (bool allowBorrow : {false, true}) {
        clearError();
        EXPECT_EQ(load(bytes, 0, allowBorrow), nullptr);
        EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
        EXPECT_EQ(callsOfLoad, 0u);
    }
    PackedIntArray_free(engine, a);
}

TEST_F(PackedIntArrayTest, OnlyABlockMarkedBorrowedIsUsedInPlace) {
    PackedIntArray* a = make(8, 4);
    const uint32_t values[4] = {10, 20, 30, 40};
    PackedIntArray_setRun(engine, a, 0, values, 4);
    Bytes bytes = store(a, 0, false, false);
    // Byte 9 follows version (4), count (4) and width (1).
    bytes[9] = 0;  // the stored borrowed byte
    // Borrowing is allowed here and the words are aligned at byte 12, so the cleared byte is the
    // one thing that forces a copy.
    PackedIntArray* b = load(bytes, 0, true, false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->borrowed, 0);
    EXPECT_EQ(read(b), (Values{10, 20, 30, 40}));
    PackedIntArray_free(engine, b);
    PackedIntArray_free(engine, a);
}

TEST_F(PackedIntArrayTest, OutOfMemoryWhileCopying) {
    PackedIntArray* a = make(9, 9);
    const Bytes bytes = store(a, 0, false, false);
    // Set after the array is made and stored, so that the refusal falls on the load. load still
    // expects its reader to be built under this setting.
    CountingMemory::failAfter = 0;
    EXPECT_EQ(load(bytes, 0, false, false), nullptr);
    CountingMemory::failAfter = -1;
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
    PackedIntArray_free(engine, a);
}

TEST_F(PackedIntArrayTest, RegisteredInDispatchSlot17) {
    EXPECT_NE(TypeRegistry_find(engine, 58), nullptr);
    // The same number opens the stored form, so changing it also changes the expected bytes in the
    // tests above.
    EXPECT_EQ(TypeRegistry_getVersion(engine, 58), 0x01000001u);
    EXPECT_EQ(EngineCore_dispatch(engine)->tables[QU_SLOT_PACKED_INT_ARRAY], &PackedIntArray_functions);
}

}  // namespace qu::test

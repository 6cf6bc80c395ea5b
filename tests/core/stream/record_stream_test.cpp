// Record-bounded streams: headers in both byte orders, the padding rule,
// bounds that record why they refused, leaf records and the nesting limit.
#include "core/stream/record_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/object/in_place.h"
#include "core/stream/counting_output_stream.h"
#include "core/engine_test_support.h"
#include "core/stream/memory_stream.h"
#include "core/type/type_registry.h"

using namespace qu;
using namespace qu::test;

namespace {

using Bytes = std::vector<uint8_t>;

// Streams under test are built and destroyed through the registry, while the memory streams
// beneath them live on the test's stack. A record must therefore be destroyed before the memory
// stream it was opened on.
class RecordStreamTest : public EngineTest {
protected:
    // Creation already reads the header from `stream`, so a null result means the header was
    // refused and lastError() tells why. The three out pointers may stay null when a test does not
    // care for the header's fields.
    RecordInputStream* open(InputStream* stream, uint16_t* mark = nullptr, uint16_t* version = nullptr,
                            uint32_t* length = nullptr) {
        RecordInputStreamParams params = {stream, mark, version, length};
        return static_cast<RecordInputStream*>(Stream_create(engine, kRecordInputStreamTypeId, &params, sizeof params));
    }
    // The length is declared up front and goes into the header, ahead of any content. What is
    // written later has to fit into it, and destroy() fills up what is missing.
    RecordOutputStream* begin(OutputStream* stream, uint16_t mark, uint16_t version, uint32_t length) {
        RecordOutputStreamParams params = {stream, mark, version, length};
        return static_cast<RecordOutputStream*>(
            Stream_create(engine, kRecordOutputStreamTypeId, &params, sizeof params));
    }
    // Destroying has effects of its own that the tests look at: an input record moves its source
    // behind the record, an output record pads up to its declared length.
    void destroy(void* stream) { TypeRegistry_destroyObject(engine, stream); }
};

TEST_F(RecordStreamTest, HeaderInEitherByteOrder) {
    // The mark's byte order decides how the rest is read. FE 90 is the mark 0xFE90 with the high
    // byte first, so 10 00 00 00 means 0x10000000; 90 FE is the same mark low byte first, and the
    // same four bytes mean 16. The version bytes 01 01 read alike both ways.
    struct Case {
        Bytes bytes;
        uint32_t length;
        bool swapped;
    } cases[] = {
        {{0xFE, 0x90, 0x01, 0x01, 0x10, 0x00, 0x00, 0x00}, 0x10000000, true},
        {{0x90, 0xFE, 0x01, 0x01, 0x10, 0x00, 0x00, 0x00}, 16, false},
    };
    for (const Case& c : cases) {
        MemoryInputStream in;
        ASSERT_TRUE(MemoryInputStream_init(engine, &in, c.bytes.data(), c.bytes.size()));
        uint16_t mark = 0, version = 0;
        uint32_t length = 0;
        RecordInputStream* record = open(&in.base, &mark, &version, &length);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(mark, 0xFE90);
        EXPECT_EQ(version, 0x0101);
        EXPECT_EQ(length, c.length);
        // For a swapped header `current` is a stream other than the source, and for a plain header
        // it is the source itself.
        EXPECT_EQ(record->current != &in.base, c.swapped);
        EXPECT_EQ(InputStream_isSwapped(engine, &record->base), c.swapped);
        EXPECT_EQ(InputStream_inner(engine, &record->base), &in.base) << "inner is the base stream";
        destroy(record);  // the unread rest cannot be skipped: no error is looked at
        InPlace_destroy(engine, &in);
    }
}

TEST_F(RecordStreamTest, InvalidMarksAreRefused) {
    // 0xFEFE reads the same in both byte orders. 0x90FD and 0xFD90 are each other's swapped form,
    // so that pair is refused whichever way round it is stored.
    const uint16_t marks[] = {0x1234, 0xFEFE, 0x90FD, 0xFD90};
    for (uint16_t mark : marks) {
        // The mark is stored low byte first, so 0x1234 becomes 34 12. The remaining six bytes
        // would make a valid-looking version 1 and length 0, which leaves the mark as the reason
        // for the refusal.
        Bytes bytes = {uint8_t(mark), uint8_t(mark >> 8), 1, 0, 0, 0, 0, 0};
        MemoryInputStream in;
        ASSERT_TRUE(MemoryInputStream_init(engine, &in, bytes.data(), bytes.size()));
        clearError();
        EXPECT_EQ(open(&in.base), nullptr) << std::hex << mark;
        EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
        EXPECT_EQ(in.position, 2u) << "nothing read beyond the mark";
        InPlace_destroy(engine, &in);
    }
    uint8_t buffer[16];
    MemoryOutputStream out;
    ASSERT_TRUE(MemoryOutputStream_init(engine, &out, buffer, sizeof buffer));
    clearError();
    // The mark is checked before the header is written, which is why the position below is still
    // 0.
    EXPECT_EQ(begin(&out.base, 0xFEFE, 1, 0), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
    EXPECT_EQ(out.position, 0u);
    InPlace_destroy(engine, &out);
}

TEST_F(RecordStreamTest, ReadsStayInsideTheRecord) {
    // Mark 0xFE20, version 0 and length 3, then five bytes of data. The last two, 4 and 5, lie
    // behind the record.
    Bytes bytes = {0x20, 0xFE, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5};
    MemoryInputStream in;
    ASSERT_TRUE(MemoryInputStream_init(engine, &in, bytes.data(), bytes.size()));
    RecordInputStream* record = open(&in.base);
    ASSERT_NE(record, nullptr);
    uint8_t out[4];
    // Two elements of two bytes ask for 4 where the record holds 3. The refusal consumes nothing:
    // the next read still starts at the first content byte.
    EXPECT_FALSE(InputStream_read(engine, &record->base, out, 2, 2));
    EXPECT_EQ(lastError(), QU_ERR_END_OF_DATA) << "an overrun says why";
    ASSERT_TRUE(InputStream_read(engine, &record->base, out, 1, 2));
    // The position is 8 header bytes plus 2 read, hence offset 10. Three bytes from there reach
    // offset 12, past the record's end at 11.
    EXPECT_EQ(InputStream_peek(engine, &record->base, 1, 3), bytes.data() + 10) << "peek is not bounded";
    clearError();
    // One byte of room is left, so skipping two is refused, and the byte 3 is still there for the
    // read that follows.
    EXPECT_FALSE(InputStream_skip(engine, &record->base, 1, 2));
    EXPECT_EQ(lastError(), QU_ERR_END_OF_DATA);
    ASSERT_TRUE(InputStream_readByte(engine, &record->base, out));
    EXPECT_EQ(out[0], 3);
    EXPECT_FALSE(InputStream_readByte(engine, &record->base, out));
    destroy(record);
    EXPECT_EQ(in.position, 11u) << "behind the record";
    InPlace_destroy(engine, &in);
}

TEST_F(RecordStreamTest, ShortRecordIsPaddedWithFF) {
    // The buffer starts as zeros, so each 0xFF found later was put there by the stream.
    uint8_t buffer[24] = {};
    MemoryOutputStream out;
    ASSERT_TRUE(MemoryOutputStream_init(engine, &out, buffer, sizeof buffer));
    RecordOutputStream* record = begin(&out.base, 0xFE20, 3, 8);
    ASSERT_NE(record, nullptr);
    const uint8_t three[3] = {1, 2, 3};
    ASSERT_TRUE(OutputStream_write(engine, &record->base, three, 1, 3));
    // The position is that of the underlying stream and includes the header: 8 + 3 = 11.
    EXPECT_EQ(OutputStream_position(engine, &record->base), 11u);
    // Three of the eight bytes are used, so room for 5 is left and a fill of 6 is refused whole;
    // the padding later starts right after the 3.
    EXPECT_FALSE(OutputStream_fill(engine, &record->base, 1, 6));
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE) << "a refused write says why";
    destroy(record);
    EXPECT_EQ(Bytes(buffer, buffer + 16), Bytes({0x20, 0xFE, 3, 0, 8, 0, 0, 0, 1, 2, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(out.position, 16u);
    InPlace_destroy(engine, &out);
}

TEST_F(RecordStreamTest, NoRecordInsideALeaf) {
    // A leaf (mark FEBA) and an object record of the older version 0x0100,
    // each holding what would be a nested header.
    const Bytes leaves[] = {
        {0xBA, 0xFE, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x20, 0xFE, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0x90, 0xFE, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x20, 0xFE, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0x20, 0xFE, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x20, 0xFE, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00},
    };
    // The third entry is the counterpart: mark 0xFE20 with the same contents, in which a nested
    // record may be opened.
    for (int i = 0; i < 3; ++i) {
        MemoryInputStream in;
        ASSERT_TRUE(MemoryInputStream_init(engine, &in, leaves[i].data(), leaves[i].size()));
        RecordInputStream* outer = open(&in.base);
        ASSERT_NE(outer, nullptr);
        clearError();
        // The nested header has a valid mark and length 0 and fits into the outer record's 8
        // bytes, so a refusal comes from the kind of the outer record.
        RecordInputStream* inner = open(&outer->base);
        EXPECT_EQ(inner != nullptr, i == 2) << i;
        if (inner)
            destroy(inner);
        else
            EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
        destroy(outer);
        InPlace_destroy(engine, &in);
    }
}

TEST_F(RecordStreamTest, NestingDepthIsLimited) {
    // Headers of records that each claim to hold everything after them.
    const uint32_t levels = kMaxRecordDepth + 10;
    Bytes bytes;
    for (uint32_t i = 0; i < levels; ++i) {
        // Each length covers exactly the headers that follow, down to 0 for the last, so no record
        // is refused for lack of room. The bytes below hold just the low 16 bits of the length, so
        // (levels - 1) * 8 has to stay under 65536.
        uint32_t length = (levels - 1 - i) * 8;
        bytes.insert(bytes.end(), {0x20, 0xFE, 1, 0, uint8_t(length), uint8_t(length >> 8), 0, 0});
    }
    MemoryInputStream in;
    ASSERT_TRUE(MemoryInputStream_init(engine, &in, bytes.data(), bytes.size()));
    std::vector<RecordInputStream*> open_;
    InputStream* at = &in.base;
    for (uint32_t i = 0; i < levels; ++i) {
        // Each record is opened on the one before it, so the depth grows by one per turn until an
        // open fails.
        RecordInputStream* record = open(at);
        if (!record) break;
        open_.push_back(record);
        at = &record->base;
    }
    EXPECT_EQ(open_.size(), kMaxRecordDepth);
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
    // Innermost first, because each record still uses the one around it when it is destroyed.
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) destroy(*it);
    InPlace_destroy(engine, &in);
}

TEST_F(RecordStreamTest, CountingStreamCountsAndAligns) {
    CountingOutputStream counter;
    // Counting starts at 6, so the next multiple of 4 is 2 bytes away. Asking for the padding does
    // not move the position.
    ASSERT_TRUE(CountingOutputStream_init(engine, &counter, 6));
    EXPECT_EQ(OutputStream_alignPadding(engine, &counter.base, 4), 2u);
    ASSERT_TRUE(OutputStream_writeByte(engine, &counter.base, 1));
    // The data pointer may be null because the bytes are counted and not looked at.
    ASSERT_TRUE(OutputStream_write(engine, &counter.base, nullptr, 4, 3));
    ASSERT_TRUE(OutputStream_fill(engine, &counter.base, 2, 1));
    EXPECT_TRUE(OutputStream_flush(engine, &counter.base));
    // 6 at the start, 1 for the byte, 4 * 3 for the write and 2 * 1 for the fill make 21; 3 more
    // would reach 24, a multiple of 8.
    EXPECT_EQ(OutputStream_position(engine, &counter.base), 21u);
    EXPECT_EQ(OutputStream_alignPadding(engine, &counter.base, 8), 3u);
    InPlace_destroy(engine, &counter);
}

}  // namespace

namespace {

// What a loader may still expect: the least of every open record's room and
// what a memory source of known length holds, whatever the records claim.
TEST_F(RecordStreamTest, BytesLeftIsBoundedByTheRecordsAndTheSource) {
    // An outer record claiming 100 bytes holds a nested record claiming
    // 0x7FFFFFFF, all in 24 bytes of memory.
    Bytes bytes = {0x90, 0xFE, 0x01, 0x01, 100, 0, 0, 0, 0x90, 0xFE, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0x7F};
    // Two headers take 16 of the 24 bytes, which leaves 8 bytes of content.
    bytes.resize(24, 0);
    MemoryInputStream in;
    ASSERT_TRUE(MemoryInputStream_init(engine, &in, bytes.data(), bytes.size()));
    EXPECT_EQ(InputStream_bytesLeft(engine, &in.base), 24u);
    RecordInputStream* outer = open(&in.base);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(InputStream_bytesLeft(engine, &outer->base), 16u) << "the source, not the claimed 100";
    RecordInputStream* inner = open(&outer->base);
    ASSERT_NE(inner, nullptr);
    // 24 bytes less two headers of 8. This is below both what the outer record has left, 92, and
    // what the inner one claims.
    EXPECT_EQ(InputStream_bytesLeft(engine, &inner->base), 8u);
    destroy(inner);
    destroy(outer);
    InPlace_destroy(engine, &in);

    // A source of unknown length leaves the records' own room.
    MemoryInputStream unbounded;
    // UINT64_MAX as the size marks the length as unknown. The data is still just 24 bytes, so this
    // part reads no more than the two headers.
    ASSERT_TRUE(MemoryInputStream_init(engine, &unbounded, bytes.data(), UINT64_MAX));
    outer = open(&unbounded.base);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(InputStream_bytesLeft(engine, &outer->base), 100u);
    inner = open(&outer->base);
    ASSERT_NE(inner, nullptr);
    // The inner header used 8 of the outer record's 100 bytes, and 92 is less than the 0x7FFFFFFF
    // the inner record claims.
    EXPECT_EQ(InputStream_bytesLeft(engine, &inner->base), 92u) << "the outer record's room";
    destroy(inner);
    destroy(outer);
    InPlace_destroy(engine, &unbounded);
}

}  // namespace

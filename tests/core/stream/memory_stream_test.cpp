// Streams over caller memory: all-or-nothing bounds that cannot wrap,
// construction checks, peek in place, count-only output.
#include "core/stream/memory_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/engine_test_support.h"
#include "core/object/in_place.h"
#include "core/type/type_registry.h"

using namespace qu;
using namespace qu::test;

namespace {

using Bytes = std::vector<uint8_t>;
using MemoryStreamTest = EngineTest;

TEST_F(MemoryStreamTest, InputBoundsAreAllOrNothing) {
    const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    MemoryInputStream in;
    ASSERT_TRUE(MemoryInputStream_init(engine, &in, data, sizeof data));
    // 2 * 4 = 8 bytes, so two of the ten remain for the checks below.
    ASSERT_TRUE(InputStream_skip(engine, &in.base, 2, 4));
    uint8_t out[4] = {};
    EXPECT_FALSE(InputStream_read(engine, &in.base, out, 1, 4));
    EXPECT_EQ(lastError(), QU_ERR_END_OF_DATA);
    EXPECT_EQ(in.position, 8u) << "nothing consumed";
    // The pointer leads into the caller's own array, so nothing is copied, and looking does not
    // move the position.
    EXPECT_EQ(InputStream_peek(engine, &in.base, 1, 2), data + 8);
    EXPECT_EQ(in.position, 8u);
    // 8 leaves 2 over a multiple of 3, so one byte is missing.
    EXPECT_EQ(InputStream_alignPadding(engine, &in.base, 3), 1u);
    ASSERT_TRUE(InputStream_read(engine, &in.base, out, 2, 1));
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], 9);
    clearError();
    EXPECT_FALSE(InputStream_readByte(engine, &in.base, out));
    EXPECT_EQ(lastError(), QU_ERR_END_OF_DATA);
    EXPECT_FALSE(InputStream_skip(engine, &in.base, 1, 1));
    // A pointer, not null, so a caller can tell an empty view at the end from a refused one.
    EXPECT_EQ(InputStream_peek(engine, &in.base, 1, 0), data + 10) << "zero bytes at the end are shown";
    InPlace_destroy(engine, &in);
}

// Requests near the top of the 64-bit range must fail, not wrap around.
TEST_F(MemoryStreamTest, HugeRequestsDoNotWrap) {
    const uint8_t data[16] = {};
    MemoryInputStream in;
    ASSERT_TRUE(MemoryInputStream_init(engine, &in, data, sizeof data));
    ASSERT_TRUE(InputStream_skip(engine, &in.base, 1, 8));
    // What plain 64-bit arithmetic would make of these from position 8: 8 + (2^64 - 1) becomes 7,
    // 8 + (2^64 - 8) becomes 0, (2^64 - 1) * 2 becomes 2^64 - 2, and 2^32 * 2^32 becomes 0, which
    // would pass for an empty request. Both the product and the sum need checking.
    struct Case {
        uint64_t elemSize, count;
    } cases[] = {{1, ~uint64_t(0)}, {1, ~uint64_t(0) - 7}, {~uint64_t(0), 2}, {uint64_t(1) << 32, uint64_t(1) << 32}};
    for (const Case& c : cases) {
        clearError();
        EXPECT_FALSE(InputStream_skip(engine, &in.base, c.elemSize, c.count));
        EXPECT_NE(lastError(), QU_ERR_NONE);
        EXPECT_EQ(InputStream_peek(engine, &in.base, c.elemSize, c.count), nullptr);
        EXPECT_FALSE(InputStream_read(engine, &in.base, nullptr, c.elemSize, c.count));
        EXPECT_EQ(in.position, 8u);
    }
    InPlace_destroy(engine, &in);

    uint8_t buffer[16];
    MemoryOutputStream out;
    ASSERT_TRUE(MemoryOutputStream_init(engine, &out, buffer, sizeof buffer));
    // Brings the output to position 8 of 16 too, so the same cases would wrap in the same way.
    ASSERT_TRUE(OutputStream_fill(engine, &out.base, 1, 8));
    for (const Case& c : cases) EXPECT_FALSE(OutputStream_fill(engine, &out.base, c.elemSize, c.count));
    EXPECT_EQ(out.position, 8u);
    InPlace_destroy(engine, &out);
}

TEST_F(MemoryStreamTest, UnknownLengthReadsUntilTheReaderStops) {
    const char text[] = "abc";
    MemoryInputStream in;
    // With this size the stream has no end to check against, so the reader must know when to stop.
    // The read below takes exactly the 4 bytes of the array, terminator included.
    ASSERT_TRUE(MemoryInputStream_init(engine, &in, text, kMemoryStreamUnknownSize));
    uint8_t out[4];
    ASSERT_TRUE(InputStream_read(engine, &in.base, out, 1, 4));
    EXPECT_STREQ(reinterpret_cast<char*>(out), "abc");
    InPlace_destroy(engine, &in);
}

TEST_F(MemoryStreamTest, Construction) {
    const uint8_t data[1] = {};
    // Null data is accepted only together with size 0. The unknown size needs a real pointer,
    // since nothing else would stop a read.
    MemoryStreamParams params[] = {{nullptr, 0}, {nullptr, 1}, {nullptr, kMemoryStreamUnknownSize}, {data, 1}};
    const bool accepted[] = {true, false, false, true};
    for (size_t i = 0; i < 4; ++i) {
        MemoryInputStream in;
        clearError();
        EXPECT_EQ(MemoryInputStream_init(engine, &in, params[i].data, params[i].size), accepted[i]) << i;
        // Only a stream whose init succeeded is destroyed.
        if (accepted[i])
            InPlace_destroy(engine, &in);
        else
            EXPECT_EQ(lastError(), QU_ERR_INVALID_POINTER);
    }
    // The block itself is valid, as the second call shows by succeeding with it; the wrong size
    // alone causes the refusal.
    void* made = Stream_create(engine, kMemoryInputStreamTypeId, &params[3], 8);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
    made = Stream_create(engine, kMemoryInputStreamTypeId, &params[3], sizeof params[3]);
    ASSERT_NE(made, nullptr);
    TypeRegistry_destroyObject(engine, made);
}

TEST_F(MemoryStreamTest, OutputBoundsAndCountOnlyMode) {
    uint8_t buffer[6] = {};
    MemoryOutputStream out;
    ASSERT_TRUE(MemoryOutputStream_init(engine, &out, buffer, sizeof buffer));
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_TRUE(OutputStream_write(engine, &out.base, bytes, 2, 2));
    // Four of the six bytes are used. Three more do not fit, so not even the two that would fit
    // are written.
    EXPECT_FALSE(OutputStream_write(engine, &out.base, bytes, 1, 3));
    EXPECT_EQ(lastError(), QU_ERR_END_OF_DATA);
    EXPECT_EQ(OutputStream_position(engine, &out.base), 4u) << "nothing written";
    ASSERT_TRUE(OutputStream_fill(engine, &out.base, 1, 1));
    ASSERT_TRUE(OutputStream_writeByte(engine, &out.base, 9));
    EXPECT_TRUE(OutputStream_flush(engine, &out.base));
    // The capacity is used to the last byte: four written, one filled with 0xFF, and the 9.
    // Nothing of the refused write shows.
    EXPECT_EQ(Bytes(buffer, buffer + 6), Bytes({1, 2, 3, 4, 0xFF, 9}));
    InPlace_destroy(engine, &out);

    // NULL data: capacity 0 whatever was asked, so the first byte is refused.
    ASSERT_TRUE(MemoryOutputStream_init(engine, &out, nullptr, 100));
    clearError();
    EXPECT_FALSE(OutputStream_writeByte(engine, &out.base, 1));
    EXPECT_EQ(lastError(), QU_ERR_END_OF_DATA);
    // Count-only mode (as a text writer switches a full stream to): bytes are counted.
    out.capacity = kMemoryStreamUnknownSize;
    // The data pointer is still null, so these calls must advance the position without storing
    // anything: 4 + 4 * 3 = 16.
    EXPECT_TRUE(OutputStream_write(engine, &out.base, bytes, 1, 4));
    EXPECT_TRUE(OutputStream_fill(engine, &out.base, 4, 3));
    EXPECT_EQ(OutputStream_position(engine, &out.base), 16u);
    InPlace_destroy(engine, &out);
}

}  // namespace

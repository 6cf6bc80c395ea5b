// Byte-order reversing wrappers: elements reversed, everything else as the
// inner stream does it.
#include "core/stream/swapped_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/engine_test_support.h"
#include "core/object/in_place.h"
#include "core/stream/memory_stream.h"
#include "core/type/type_registry.h"

using namespace qu;
using namespace qu::test;

namespace {

using Bytes = std::vector<uint8_t>;
using SwappedStreamTest = EngineTest;

TEST_F(SwappedStreamTest, ReadReversesEachElement) {
    const uint8_t data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    MemoryInputStream in;
    ASSERT_TRUE(MemoryInputStream_init(engine, &in, data, sizeof data));
    SwappedInputStreamParams params = {&in.base};
    auto* swapped = static_cast<InputStream*>(Stream_create(engine, kSwappedInputStreamTypeId, &params, sizeof params));
    ASSERT_NE(swapped, nullptr);
    EXPECT_EQ(InputStream_inner(engine, swapped), &in.base);
    uint8_t out[8];
    // Two elements of four bytes: each is reversed in itself, while their order stays, so 1 2 3 4
    // becomes 4 3 2 1 and comes first.
    ASSERT_TRUE(InputStream_read(engine, swapped, out, 4, 2));
    EXPECT_EQ(Bytes(out, out + 8), Bytes({4, 3, 2, 1, 8, 7, 6, 5}));
    EXPECT_EQ(InputStream_peek(engine, swapped, 1, 2), data + 8) << "peek shows stream order";
    // Eight bytes are consumed, so 8 more reach the next multiple of 16. The peek before did not
    // move the position.
    EXPECT_EQ(InputStream_alignPadding(engine, swapped, 16), 8u);
    ASSERT_TRUE(InputStream_read(engine, swapped, out, 1, 2)) << "single bytes are not reversed";
    EXPECT_EQ(Bytes(out, out + 2), Bytes({9, 10}));
    // A failing element stops the transfer; earlier elements stay delivered.
    EXPECT_FALSE(InputStream_read(engine, swapped, out, 1, 3));
    // Two bytes were left when three were asked for, and the failed read took neither of them, so
    // 11 is still next.
    ASSERT_TRUE(InputStream_readByte(engine, swapped, out));
    EXPECT_EQ(out[0], 11);
    // Just the byte 12 remains, half of a two-byte element.
    EXPECT_FALSE(InputStream_read(engine, swapped, out, 2, 1));
    EXPECT_EQ(lastError(), QU_ERR_END_OF_DATA);
    TypeRegistry_destroyObject(engine, swapped);
    InPlace_destroy(engine, &in);
}

TEST_F(SwappedStreamTest, WriteReversesEachElement) {
    uint8_t buffer[600] = {};
    MemoryOutputStream out;
    ASSERT_TRUE(MemoryOutputStream_init(engine, &out, buffer, sizeof buffer));
    SwappedOutputStreamParams params = {&out.base};
    auto* swapped =
        static_cast<OutputStream*>(Stream_create(engine, kSwappedOutputStreamTypeId, &params, sizeof params));
    ASSERT_NE(swapped, nullptr);
    // On a little-endian machine these words lie in memory as 02 01 04 03, and reversing each
    // element writes 01 02 03 04.
    const uint16_t words[2] = {0x0102, 0x0304};
    ASSERT_TRUE(OutputStream_write(engine, swapped, words, 2, 2));
    ASSERT_TRUE(OutputStream_writeByte(engine, swapped, 0x55));
    ASSERT_TRUE(OutputStream_fill(engine, swapped, 1, 1));
    // Two words, one byte and one fill byte: 4 + 1 + 1 = 6. The fill byte is 0xFF and has no order
    // to reverse.
    EXPECT_EQ(OutputStream_position(engine, swapped), 6u);
    EXPECT_EQ(OutputStream_alignPadding(engine, swapped, 4), 2u);
    EXPECT_TRUE(OutputStream_flush(engine, swapped));
    EXPECT_EQ(Bytes(buffer, buffer + 6), Bytes({0x01, 0x02, 0x03, 0x04, 0x55, 0xFF}));
    // An element longer than the wrapper's block is still reversed whole.
    Bytes element(300);
    // The values wrap after 255, so element[299] is 43 and has to come out first.
    for (size_t i = 0; i < element.size(); ++i) element[i] = uint8_t(i);
    ASSERT_TRUE(OutputStream_write(engine, swapped, element.data(), element.size(), 1));
    Bytes reversed(element.rbegin(), element.rend());
    // The element follows the 6 bytes written before and ends at 306, within the buffer of 600.
    EXPECT_EQ(Bytes(buffer + 6, buffer + 306), reversed);
    // The wrapper goes before the memory stream it writes to.
    TypeRegistry_destroyObject(engine, swapped);
    InPlace_destroy(engine, &out);
}

}  // namespace

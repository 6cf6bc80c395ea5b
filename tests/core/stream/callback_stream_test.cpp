// Streams over caller callbacks: the 4096-byte buffer, the end of the data,
// callbacks that misbehave, the error rule, and flushing before destruction.
#include "core/stream/callback_stream.h"
#include "core/stream/record_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/engine_test_support.h"
#include "core/type/type_registry.h"

using namespace qu;
using namespace qu::test;

namespace {

// Delivers `chunks` in order, then 0 (end); records every call.
struct Source {
    // Byte count returned by each successive call. It may exceed the buffer size, as the 4097 in
    // ReadCallbackErrors does, to imitate a callback that claims too much.
    std::vector<uint64_t> chunks;
    size_t next = 0;
    // Runs on across chunks and wraps at 256, so byte i of the whole stream is uint8_t(i) however
    // the deliveries are cut.
    uint8_t value = 0;
    int calls = 0;
    EngineCore* recordOnEnd = nullptr;  // the callback records its own code at the end
    static uint64_t read(void* buffer, uint64_t size, void* context) {
        Source* s = static_cast<Source*>(context);
        ++s->calls;
        // The stream has to ask for a whole buffer on every call, even when the caller wants one
        // byte or the read bypasses the buffer.
        EXPECT_EQ(size, kCallbackStreamBufferSize);
        if (s->next == s->chunks.size()) {
            if (s->recordOnEnd) CoreServices_setError(s->recordOnEnd, QU_ERR_CANCELLED, nullptr);
            return 0;
        }
        uint64_t n = s->chunks[s->next++];
        // The copy stops at `size` while the unclamped n is returned, so an oversized chunk lies
        // about its length without writing past the buffer.
        for (uint64_t i = 0; i < n && i < size; ++i) static_cast<uint8_t*>(buffer)[i] = s->value++;
        return n;
    }
};

// Takes what it is given, or one byte less once `refuseAfter` calls passed.
struct Sink {
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> calls;
    // -1 accepts every call; 0 refuses from the first call on.
    int refuseAfter = -1;
    static uint64_t write(const void* buffer, uint64_t n, void* context) {
        Sink* s = static_cast<Sink*>(context);
        s->calls.push_back(n);
        // The count already includes this call, so with refuseAfter = 0 the first call gives 1 > 0
        // and is refused. Refused bytes are not kept in `bytes`, but their size stays in `calls`.
        if (s->refuseAfter >= 0 && int(s->calls.size()) > s->refuseAfter) return n - 1;
        s->bytes.insert(s->bytes.end(), static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + n);
        return n;
    }
};

class CallbackStreamTest : public EngineTest {
protected:
    CallbackInputStream* input(Source* source) {
        // The stream hands `source` back to the callback as its context, so the Source must
        // outlive the stream.
        StreamCallbackParams params = {reinterpret_cast<void*>(&Source::read), source};
        return static_cast<CallbackInputStream*>(
            Stream_create(engine, kCallbackInputStreamTypeId, &params, sizeof params));
    }
    CallbackOutputStream* output(Sink* sink) {
        // The sink is still written to while the stream is being destroyed, so it has to stay
        // alive until destroy() returns.
        StreamCallbackParams params = {reinterpret_cast<void*>(&Sink::write), sink};
        return static_cast<CallbackOutputStream*>(
            Stream_create(engine, kCallbackOutputStreamTypeId, &params, sizeof params));
    }
    void destroy(void* stream) { TypeRegistry_destroyObject(engine, stream); }
};

TEST_F(CallbackStreamTest, EmptySourceEndsAtTheFirstByte) {
    Source source;
    CallbackInputStream* in = input(&source);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(source.calls, 0) << "nothing read before the first access";
    uint8_t byte;
    EXPECT_FALSE(InputStream_readByte(engine, &in->base, &byte));
    EXPECT_EQ(lastError(), QU_ERR_END_OF_DATA);
    // One call returning 0 is enough to settle the end; the failed read does not ask again.
    EXPECT_EQ(source.calls, 1);
    EXPECT_EQ(InputStream_peek(engine, &in->base, 1, 1), nullptr);
    destroy(in);
}

TEST_F(CallbackStreamTest, BytesDeliveredBeforeTheEndStayDelivered) {
    Source source{{100}};
    CallbackInputStream* in = input(&source);
    uint8_t buffer[150] = {};
    EXPECT_FALSE(InputStream_read(engine, &in->base, buffer, 1, 150));
    EXPECT_EQ(lastError(), QU_ERR_END_OF_DATA);
    // The read reports failure for the 150 bytes asked, yet the position counts the 100 that came.
    // A memory input stream consumes nothing in this case.
    EXPECT_EQ(in->position, 100u);
    EXPECT_EQ(buffer[99], 99);
    destroy(in);
}

TEST_F(CallbackStreamTest, TransfersAcrossRefills) {
    // Small and uneven deliveries: reads, skips and alignment see one stream.
    Source source{{1, 3, 4096, 7, 1, 1}};
    CallbackInputStream* in = input(&source);
    uint8_t buffer[4100];
    // 2 * 2050 = 4100 bytes, exactly the first three deliveries: 1 + 3 + 4096.
    ASSERT_TRUE(InputStream_read(engine, &in->base, buffer, 2, 2050));
    for (int i = 0; i < 4100; ++i) ASSERT_EQ(buffer[i], uint8_t(i));
    // 4100 leaves 4 over a multiple of 8, so 4 bytes of padding are missing.
    EXPECT_EQ(InputStream_alignPadding(engine, &in->base, 8), 4u);
    // Takes 5 of the 7 bytes in the fourth delivery. The position becomes 4105, which is also the
    // value of the next byte before it wraps to 9.
    ASSERT_TRUE(InputStream_skip(engine, &in->base, 1, 5));
    ASSERT_TRUE(InputStream_readByte(engine, &in->base, buffer));
    EXPECT_EQ(buffer[0], uint8_t(4105));
    ASSERT_TRUE(InputStream_read(engine, &in->base, nullptr, 1, 3)) << "a NULL buffer discards";
    EXPECT_EQ(in->position, 4109u);
    EXPECT_FALSE(InputStream_readByte(engine, &in->base, buffer));
    destroy(in);
}

TEST_F(CallbackStreamTest, ReadCallbackErrors) {
    // One byte more than the 4096 asked for, which the stream must reject instead of trusting the
    // count.
    Source tooMuch{{4097}};
    CallbackInputStream* in = input(&tooMuch);
    uint8_t byte;
    EXPECT_FALSE(InputStream_readByte(engine, &in->base, &byte));
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
    destroy(in);

    // A code the callback recorded itself stays.
    Source cancelling{{2}};
    // The skip of 3 gets 2 bytes and then the end. Without the recorded code that would be
    // reported as QU_ERR_END_OF_DATA.
    cancelling.recordOnEnd = engine;
    clearError();
    in = input(&cancelling);
    EXPECT_FALSE(InputStream_skip(engine, &in->base, 1, 3));
    EXPECT_EQ(lastError(), QU_ERR_CANCELLED);
    destroy(in);
}

TEST_F(CallbackStreamTest, OutputGoesOutInFullBuffers) {
    Sink sink;
    CallbackOutputStream* out = output(&sink);
    ASSERT_NE(out, nullptr);
    std::vector<uint8_t> bytes(5000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    // 4 * 1250 = 5000 bytes: 4096 go out and 904 stay buffered. The fill and the single byte below
    // bring the rest to 908.
    ASSERT_TRUE(OutputStream_write(engine, &out->base, bytes.data(), 4, 1250));
    ASSERT_TRUE(OutputStream_fill(engine, &out->base, 1, 3));
    ASSERT_TRUE(OutputStream_writeByte(engine, &out->base, 0x42));
    // The position counts bytes accepted, including those the sink has not seen yet.
    EXPECT_EQ(OutputStream_position(engine, &out->base), 5004u);
    EXPECT_EQ(OutputStream_alignPadding(engine, &out->base, 8), 4u);
    EXPECT_EQ(sink.calls, std::vector<uint64_t>({4096}));
    destroy(out);  // flushes the rest
    EXPECT_EQ(sink.calls, std::vector<uint64_t>({4096, 908}));
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, 0x42});
    EXPECT_EQ(sink.bytes, bytes);
}

// Large transfers go straight between the callback and the caller's
// memory: reads still ask for whole buffers, writes send whole buffers at
// once, and the bytes and positions are those of the buffered path.
TEST_F(CallbackStreamTest, LargeTransfersPassStraightThrough) {
    // The first four deliveries give 8297 bytes, so 3703 are missing when the fifth is requested.
    // A whole-buffer request no longer fits the caller's memory there, so that delivery must pass
    // through the stream's own buffer, and the 393 bytes left over serve the next read.
    Source source{{5, 4096, 100, 4096, 4096, 3}};
    CallbackInputStream* in = input(&source);
    std::vector<uint8_t> buffer(12000);
    ASSERT_TRUE(InputStream_read(engine, &in->base, buffer.data(), 1, 12000));
    for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], uint8_t(i)) << i;
    uint8_t byte;
    ASSERT_TRUE(InputStream_readByte(engine, &in->base, &byte));
    EXPECT_EQ(byte, uint8_t(12000));
    EXPECT_EQ(in->position, 12001u);
    destroy(in);

    Sink sink;
    CallbackOutputStream* out = output(&sink);
    std::vector<uint8_t> bytes(3 * 4096 + 10);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13);
    // One buffered byte puts the following writes out of step with the buffer, so they must top it
    // up before anything can go out directly.
    ASSERT_TRUE(OutputStream_writeByte(engine, &out->base, 0x42));
    ASSERT_TRUE(OutputStream_write(engine, &out->base, bytes.data(), 1, bytes.size()));
    ASSERT_TRUE(OutputStream_write(engine, &out->base, bytes.data(), 1, bytes.size()));
    EXPECT_EQ(OutputStream_position(engine, &out->base), 1 + 2 * bytes.size());
    destroy(out);
    // First write of 12298 bytes: 4095 complete the buffer, 8192 go directly, 11 remain. Second
    // write: 4085 complete the buffer, 8192 go directly, 21 remain for the flush on destruction.
    EXPECT_EQ(sink.calls, std::vector<uint64_t>({4096, 8192, 4096, 8192, 21}));
    std::vector<uint8_t> expected{0x42};
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(sink.bytes, expected);
}

TEST_F(CallbackStreamTest, RefusedWritesFail) {
    Sink sink;
    sink.refuseAfter = 0;
    CallbackOutputStream* out = output(&sink);
    ASSERT_TRUE(OutputStream_writeByte(engine, &out->base, 1)) << "still buffered";
    EXPECT_FALSE(OutputStream_flush(engine, &out->base));
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
    // The sink would refuse again, so success here means that nothing was left to send.
    EXPECT_TRUE(OutputStream_flush(engine, &out->base)) << "the refused bytes are gone";
    // More than one buffer, so the sink is called, and refuses, during the write itself and not at
    // a later flush.
    std::vector<uint8_t> block(5000);
    clearError();
    EXPECT_FALSE(OutputStream_write(engine, &out->base, block.data(), 1, block.size()));
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
    destroy(out);
}

TEST_F(CallbackStreamTest, ParameterBlocksOfOtherSizesAreRefused) {
    StreamCallbackParams params = {reinterpret_cast<void*>(&Source::read), nullptr};
    for (uint32_t id : {kCallbackInputStreamTypeId, kCallbackOutputStreamTypeId}) {
        clearError();
        // The two pointers in the block take more than 8 bytes. The size is checked against the
        // constructor before any callback could run.
        EXPECT_EQ(Stream_create(engine, id, &params, 8), nullptr);
        EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
    }
}

}  // namespace

namespace {

// A stored count from a source of unknown length costs memory only as its
// bytes arrive: asking for 1 GB from 10 KB fails with little allocated.
TEST_F(CallbackStreamTest, ReadNewGrowsWithTheBytesThatArrive) {
    Source source;
    source.chunks = {4096, 4096, 2048};
    CallbackInputStream* in = input(&source);
    ASSERT_NE(in, nullptr);
    const uint64_t live = engine->statistics.liveBytes;
    // Lowering the peak to the current level makes the difference checked below measure this one
    // call.
    engine->statistics.peakBytes = live;
    clearError();
    EXPECT_EQ(InputStream_readNew(engine, &in->base, 1, uint64_t(1) << 30), nullptr);
    EXPECT_NE(lastError(), QU_ERR_NONE);
    // The failed call has to give back whatever it had allocated for the bytes that did arrive.
    EXPECT_EQ(engine->statistics.liveBytes, live);
    EXPECT_LE(engine->statistics.peakBytes - live, 256u * 1024);
    destroy(in);

    Source exact;
    // 12288 bytes, exactly 3072 elements of 4, so the growing block must also end up complete and
    // in order.
    exact.chunks = {4096, 4096, 4096};
    in = input(&exact);
    ASSERT_NE(in, nullptr);
    auto* words = static_cast<uint32_t*>(InputStream_readNew(engine, &in->base, 4, 3072));
    ASSERT_NE(words, nullptr);
    const auto* bytes = reinterpret_cast<const uint8_t*>(words);
    for (uint32_t i = 0; i < 3072 * 4; ++i) ASSERT_EQ(bytes[i], uint8_t(i)) << i;
    // The block from InputStream_readNew belongs to the caller and goes back to the engine's
    // allocator.
    CoreServices_free(engine, words);
    destroy(in);
}

}  // namespace

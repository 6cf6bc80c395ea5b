// Helpers for codec tests: buffers owned by the test engine, decoding a
// whole buffer, and byte streams over plain vectors.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/charset/codec_support.h"
#include "base/charset/charset_registry.h"
#include "core/engine_test_support.h"

namespace qu::test {

using Bytes = std::vector<uint8_t>;
using CodePoints = std::vector<uint32_t>;

// Lends codec tests whole-buffer decoding in both directions and encoding, on buffers that the
// fixture owns until TearDown. Helpers hand out plain pointers into that store, so tests do not
// free them.
class CodecTest : public EngineTest {
protected:
    // A deque does not move its elements on push_back, so pointers from buffer() stay valid when
    // later calls add more; a vector could move them.
    std::deque<ByteBuffer> buffers;  // stable addresses

    void TearDown() override {
        // The bytes are freed through the engine, so this has to run before the base class takes
        // the engine down.
        for (ByteBuffer& b : buffers) CoreServices_free(engine, b.bytes);
        buffers.clear();
        EngineTest::TearDown();
    }
    static const CharsetCodec* codec(uint32_t id) { return CharsetRegistry_byId(nullptr, int32_t(id)); }

    // A buffer holding the bytes (with terminator room), owned by the test.
    ByteBuffer* buffer(const Bytes& bytes = {}) {
        buffers.push_back({});
        ByteBuffer* b = &buffers.back();
        EXPECT_TRUE(ByteBuffer_append(engine, 4, b, bytes.data(), uint32_t(bytes.size())));
        return b;
    }
    static Bytes contents(const ByteBuffer* b) { return Bytes(b->bytes, b->bytes + b->length); }

    CodePoints decode(uint32_t id, const Bytes& bytes) {
        const CharsetCodec* c = codec(id);
        ByteBuffer* b = buffer(bytes);
        CodecIterator it;
        // A leading mark is passed over by init, which leaves the offset at the first text unit.
        // The loop below ends only if next moves the offset on each call.
        c->init(engine, b, &it);
        CodePoints out;
        while (it.offset < b->length) out.push_back(c->next(engine, b, &it));
        return out;
    }
    CodePoints decodeBackward(uint32_t id, const Bytes& bytes) {
        const CharsetCodec* c = codec(id);
        ByteBuffer* b = buffer(bytes);
        CodecIterator start;
        c->init(engine, b, &start);
        // The copy keeps what init learned from the mark, so only the offset needs to move to the
        // end. The original offset is the lower bound, which keeps the mark from being decoded as
        // text.
        CodecIterator it = start;
        it.offset = b->length;
        CodePoints out;
        while (it.offset > start.offset) out.insert(out.begin(), c->previous(engine, b, &it));
        return out;
    }
    // Encodes into a fresh buffer through replace from a fresh iterator.
    Bytes encode(uint32_t id, const CodePoints& cps, uint32_t replacement = kDefaultReplacement) {
        const CharsetCodec* c = codec(id);
        ByteBuffer* b = buffer();
        CodecIterator it;
        c->init(engine, b, &it);
        // Set after init, so nothing init writes can displace the caller's replacement.
        it.replacement = replacement;
        // Start and iterator are equal, which makes the replaced range empty: the code points are
        // purely inserted, and the iterator must end at the buffer's length.
        uint32_t start = it.offset;
        EXPECT_TRUE(c->replace(engine, b, &start, &it, cps.data(), int32_t(cps.size())));
        EXPECT_EQ(it.offset, b->length);
        return contents(b);
    }
};

// Byte streams over vectors, in the shape of the stream element functions.
struct VectorInput {
    Bytes bytes;
    size_t position = 0;
    // Reads all or nothing: a request past the end takes no bytes and leaves the position alone.
    // The stream pointer must come from stream(), since it is cast straight back to a VectorInput.
    static bool read(EngineCore*, InputStream* stream, void* buffer, uint64_t size, uint64_t count) {
        auto* in = reinterpret_cast<VectorInput*>(stream);
        if (in->position + size * count > in->bytes.size()) return false;
        std::memcpy(buffer, in->bytes.data() + in->position, size * count);
        in->position += size * count;
        return true;
    }
    InputStream* stream() { return reinterpret_cast<InputStream*>(this); }
};
struct VectorOutput {
    Bytes bytes;
    // Appends and always succeeds, so a failing output stream is not simulated here.
    static bool write(EngineCore*, OutputStream* stream, const void* data, uint64_t size, uint64_t count) {
        auto* out = reinterpret_cast<VectorOutput*>(stream);
        const auto* p = static_cast<const uint8_t*>(data);
        out->bytes.insert(out->bytes.end(), p, p + size * count);
        return true;
    }
    OutputStream* stream() { return reinterpret_cast<OutputStream*>(this); }
};

// Values in hexadecimal for failure messages, each by the printf format.
template <typename T>
std::string hexValues(const std::vector<T>& values, const char* format) {
    std::string s;
    // A 32-bit value takes at most 8 hexadecimal digits, so with a space and the final zero it
    // needs 10 of these 12 bytes.
    char t[12];
    // The comma joins formatting and appending into one loop body, so both run for each value.
    for (T v : values) snprintf(t, sizeof t, format, unsigned(v)), s += t;
    return s;
}
inline std::string hex(const Bytes& bytes) { return hexValues(bytes, "%02X "); }

}  // namespace qu::test

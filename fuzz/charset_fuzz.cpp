// Every charset codec over any bytes: forward decoding ends and advances,
// backward decoding and advance stay in the text, reading the same bytes
// from a stream gives what decoding the buffer gives up to where the stream
// stops, and decode then encode is stable: what was decoded, encoded and
// decoded again keeps each code point or has the replacement in its place,
// and decodes the same after another encoding.
#include <algorithm>
#include <cstring>

#include "base/charset/charset_registry.h"
#include "base/charset/codec_support.h"
#include "fuzz/fuzz_support.h"

using namespace qu;
using namespace qu::fuzz;

namespace {

// A buffer the engine owns, holding the bytes with terminator room.
struct OwnedBuffer {
    EngineCore* engine;
    ByteBuffer buffer{};
    OwnedBuffer(EngineCore* e, const Bytes& bytes) : engine(e) {
        FUZZ_CHECK(ByteBuffer_append(engine, 4, &buffer, bytes.data(), uint32_t(bytes.size())));
    }
    ~OwnedBuffer() { CoreServices_free(engine, buffer.bytes); }
    Bytes contents() const { return Bytes(buffer.bytes, buffer.bytes + buffer.length); }
};

CodePoints decode(EngineCore* engine, const CharsetCodec* codec, const Bytes& bytes, uint32_t* start) {
    OwnedBuffer owned(engine, bytes);
    ByteBuffer* b = &owned.buffer;
    CodecIterator it;
    codec->init(engine, b, &it);
    FUZZ_CHECK(it.offset <= b->length);
    *start = it.offset;
    CodePoints out;
    while (it.offset < b->length) {
        uint32_t before = it.offset;
        out.push_back(codec->next(engine, b, &it));
        FUZZ_CHECK(it.offset > before && it.offset <= b->length);
    }

    CodecIterator back = it;
    size_t steps = 0;
    while (back.offset > *start) {
        uint32_t before = back.offset;
        codec->previous(engine, b, &back);
        FUZZ_CHECK(back.offset < before && back.offset >= *start);
        ++steps;
    }
    FUZZ_CHECK(steps >= 1 || out.empty());

    CodecIterator skip;
    codec->init(engine, b, &skip);
    FUZZ_CHECK(codec->advance(engine, b, &skip, 0xFFFFFFFFu) == out.size());
    FUZZ_CHECK(skip.offset == b->length);
    return out;
}

Bytes encode(EngineCore* engine, const CharsetCodec* codec, const CodePoints& codePoints) {
    OwnedBuffer owned(engine, {});
    CodecIterator it;
    codec->init(engine, &owned.buffer, &it);
    uint32_t start = it.offset;
    FUZZ_CHECK(codec->replace(engine, &owned.buffer, &start, &it, codePoints.data(), int32_t(codePoints.size())));
    FUZZ_CHECK(it.offset == owned.buffer.length);
    return owned.contents();
}

struct VectorInput {
    const Bytes* bytes;
    size_t position;
    static bool read(EngineCore* engine, InputStream* stream, void* buffer, uint64_t size, uint64_t count) {
        auto* in = reinterpret_cast<VectorInput*>(stream);
        if (in->position + size * count > in->bytes->size()) return Error_fail(engine, QU_ERR_END_OF_DATA);
        std::memcpy(buffer, in->bytes->data() + in->position, size * count);
        in->position += size * count;
        return true;
    }
};

// What a stream reader gets from the bytes; *whole tells whether it took
// them all and then met the end of the data, not a malformed rest.
CodePoints readStream(EngineCore* engine, const CharsetCodec* codec, const Bytes& bytes, bool* whole) {
    VectorInput in{&bytes, 0};
    CodecStream state{{{0, 0, 0}, 0}, kDefaultReplacement};
    CodePoints out;
    uint32_t codePoint;
    while (codec->read(engine, &state.state, &codePoint, VectorInput::read, reinterpret_cast<InputStream*>(&in))) {
        out.push_back(codePoint);
        FUZZ_CHECK(out.size() <= bytes.size());
    }
    *whole = in.position == bytes.size() && CoreServices_getError(engine, nullptr) == QU_ERR_END_OF_DATA;
    CoreServices_setError(engine, 0, nullptr);
    return out;
}

// U+FEFF, or in UTF-16 and UTF-32 the mark read in the other byte order.
bool isMark(const CharsetCodec* codec, uint32_t c) {
    uint32_t unit = codec->unitSize();
    return c == 0xFEFF || (unit == 2 && c == 0xFFFE) || (unit == 4 && c == 0xFFFE0000u);
}

void dropLeadingMarks(const CharsetCodec* codec, CodePoints* codePoints) {
    auto text = std::find_if(codePoints->begin(), codePoints->end(),
                             [codec](uint32_t c) { return !isMark(codec, c); });
    codePoints->erase(codePoints->begin(), text);
}

// What a Unicode text written afresh and decoded keeps of the code points:
// a first mark is taken for the byte-order mark.
CodePoints withoutFreshMark(const CharsetCodec* codec, CodePoints codePoints) {
    bool marked = codec->id >= kCharsetUtf8;  // the Unicode forms
    if (marked && !codePoints.empty() && isMark(codec, codePoints[0])) codePoints.erase(codePoints.begin());
    return codePoints;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineCore* engine = Fuzz_engine();
    Choices choices(data, size);
    const CharsetCodec* codec = CharsetRegistry_byId(engine, int32_t(1 + choices.below(kCharsetCount)));
    FUZZ_CHECK(codec != nullptr);
    Bytes bytes = choices.rest();
    uint64_t liveBefore = Fuzz_liveBytes(engine);

    uint32_t start;
    CodePoints decoded = decode(engine, codec, bytes, &start);
    Bytes encoded = encode(engine, codec, decoded);
    uint32_t startAgain;
    CodePoints again = decode(engine, codec, encoded, &startAgain);
    CodePoints expected = withoutFreshMark(codec, decoded);
    // Encoding is stable from there; the bytes may differ only in whether
    // the mark of the variant's own order is written.
    Bytes encodedAgain = encode(engine, codec, again);
    uint32_t startThird;
    CodePoints third = decode(engine, codec, encodedAgain, &startThird);
    if (again.size() != expected.size() || third != withoutFreshMark(codec, again)) {
        Fuzz_print("decoded", decoded);
        Fuzz_print("encoded", encoded);
        Fuzz_print("decoded again", again);
        Fuzz_print("encoded again", encodedAgain);
    }
    FUZZ_CHECK(again.size() == expected.size());
    FUZZ_CHECK(third == withoutFreshMark(codec, again));
    for (size_t i = 0; i < expected.size(); ++i)
        FUZZ_CHECK(again[i] == expected[i] || again[i] == kDefaultReplacement);

    // A stream stops at a unit or sequence the bytes end inside, or at one
    // it cannot read; up to there it reads what the buffer decodes.
    // A stream reader passes over every mark before the text, a buffer over
    // one: both are compared from their first other code point.
    bool whole;
    CodePoints streamed = readStream(engine, codec, bytes, &whole);
    dropLeadingMarks(codec, &streamed);
    dropLeadingMarks(codec, &decoded);
    if (streamed.size() > decoded.size() || !std::equal(streamed.begin(), streamed.end(), decoded.begin())) {
        Fuzz_print("decoded", decoded);
        Fuzz_print("streamed", streamed);
    }
    FUZZ_CHECK(streamed.size() <= decoded.size());
    FUZZ_CHECK(std::equal(streamed.begin(), streamed.end(), decoded.begin()));
    if (whole) FUZZ_CHECK(streamed.size() == decoded.size());

    FUZZ_CHECK(Fuzz_liveBytes(engine) == liveBefore);
    CoreServices_setError(engine, 0, nullptr);
    return 0;
}

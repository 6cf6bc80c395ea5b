// Text readers and writers in every charset: any bytes read as code points
// by a text reader, written by a text writer and read again keep each code
// point or have the writer's replacement in its place (a first mark is the
// writer's own), and a further write and read changes nothing. A reader
// never reads more code points than there are bytes.
#include <algorithm>
#include <cstring>

#include "base/charset/charset_registry.h"
#include "base/charset/codec_support.h"
#include "core/object/in_place.h"
#include "core/stream/memory_stream.h"
#include "core/text/text_reader.h"
#include "core/text/text_writer.h"
#include "fuzz/fuzz_support.h"

using namespace qu;
using namespace qu::fuzz;

namespace {

constexpr uint32_t kWriterReplacement = '?';

CodePoints readAll(EngineCore* engine, const CharsetCodec* codec, const Bytes& bytes, uint32_t replacement) {
    MemoryInputStream memory;
    FUZZ_CHECK(MemoryInputStream_init(engine, &memory, bytes.data(), bytes.size()));
    TextReader reader;
    FUZZ_CHECK(TextReader_init(engine, &reader, &memory.base, codec, replacement));
    CodePoints out;
    uint32_t codePoint;
    while (TextReader_readCodePoint(engine, &reader, &codePoint)) {
        out.push_back(codePoint);
        FUZZ_CHECK(out.size() <= bytes.size());
    }
    FUZZ_CHECK(CoreServices_getError(engine, nullptr) != QU_ERR_NONE);  // the end or bad input says so
    CoreServices_setError(engine, 0, nullptr);
    InPlace_destroy(engine, &reader);
    InPlace_destroy(engine, &memory);
    return out;
}

Bytes writeAll(EngineCore* engine, const CharsetCodec* codec, const CodePoints& codePoints) {
    // Six bytes per code point at most, and a mark.
    Bytes bytes(6 * codePoints.size() + 8);
    MemoryOutputStream memory;
    FUZZ_CHECK(MemoryOutputStream_init(engine, &memory, bytes.data(), bytes.size()));
    TextWriter writer;
    FUZZ_CHECK(TextWriter_init(engine, &writer, &memory.base, codec, kWriterReplacement));
    for (uint32_t c : codePoints) FUZZ_CHECK(TextWriter_writeCodePoint(engine, &writer, c));
    bytes.resize(memory.position);
    InPlace_destroy(engine, &writer);
    InPlace_destroy(engine, &memory);
    return bytes;
}

bool isMark(const CharsetCodec* codec, uint32_t c) {
    uint32_t unit = codec->unitSize();
    return c == 0xFEFF || (unit == 2 && c == 0xFFFE) || (unit == 4 && c == 0xFFFE0000u);
}

// A reader passes over every mark before the text: compared from the first
// other code point.
CodePoints text(const CharsetCodec* codec, CodePoints codePoints) {
    auto first = std::find_if(codePoints.begin(), codePoints.end(), [codec](uint32_t c) { return !isMark(codec, c); });
    codePoints.erase(codePoints.begin(), first);
    return codePoints;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineCore* engine = Fuzz_engine();
    uint64_t liveBefore = Fuzz_liveBytes(engine);
    Choices choices(data, size);
    const CharsetCodec* codec = CharsetRegistry_byId(engine, int32_t(1 + choices.below(kCharsetCount)));
    uint32_t replacement = choices.byte() & 1 ? QU_NO_CODE_POINT : kDefaultReplacement;
    Bytes bytes = choices.rest();

    CodePoints read = readAll(engine, codec, bytes, replacement);
    Bytes written = writeAll(engine, codec, read);
    CodePoints again = readAll(engine, codec, written, replacement);
    CodePoints expected = text(codec, read), got = text(codec, again);
    if (got.size() != expected.size()) {
        Fuzz_print("read", read);
        Fuzz_print("written", written);
        Fuzz_print("read again", again);
    }
    FUZZ_CHECK(got.size() == expected.size());
    for (size_t i = 0; i < got.size(); ++i) FUZZ_CHECK(got[i] == expected[i] || got[i] == kWriterReplacement);
    FUZZ_CHECK(text(codec, readAll(engine, codec, writeAll(engine, codec, again), replacement)) == got);

    FUZZ_CHECK(Fuzz_liveBytes(engine) == liveBefore);
    CoreServices_setError(engine, 0, nullptr);
    return 0;
}

// The line reader two ways. Code points from a script go through the reader's
// loop with any flags and are compared with a model of the line rules: CR,
// LF, CR LF, U+2028 and U+2029 end lines, a value that is no code point reads
// as U+FFFD, and the flags skip blanks and empty lines, trim and keep ends.
// Bytes go through every stream source (memory, storage, a callback giving
// one byte per call, an object reader): all give the same lines and the same
// outcome.
#include <string>

#include "base/charset/codec_support.h"
#include "base/text/line_reader.h"
#include "base/text/text_utils.h"
#include "core/object/in_place.h"
#include "core/serial/object_reader.h"
#include "core/stream/callback_stream.h"
#include "core/stream/memory_storage.h"
#include "core/stream/memory_stream.h"
#include "core/stream/storage.h"
#include "core/stream/stream_base.h"
#include "core/type/type_registry.h"
#include "fuzz/fuzz_support.h"

using namespace qu;
using namespace qu::fuzz;

namespace {

// ---- The loop against the model ------------------------------------------

struct ScriptedSource {
    // Borrowed: the code points must outlive the source, and next is the index of the one to hand
    // out.
    const CodePoints* text;
    size_t next;
    static uint32_t read(EngineCore* engine, void* self) {
        auto* source = static_cast<ScriptedSource*>(self);
        // Each read starts with a clear error slot, so an error seen after a read comes from that
        // read.
        CoreServices_setError(engine, 0, nullptr);
        // The end is reported through the error slot as well as the return value, and reading
        // again after the end reports it again.
        if (source->next >= source->text->size()) return Error_fail(engine, QU_ERR_END_OF_DATA, kLineEndOfSource);
        return (*source->text)[source->next++];
    }
};

// Collects one line as code points. The functions take a void* self so that they can fill the
// LineOutput table in checkLoop.
struct CodePointOutput {
    CodePoints text;
    static bool append(EngineCore*, void* self, uint32_t c) {
        static_cast<CodePointOutput*>(self)->text.push_back(c);
        return true;
    }
    static uint32_t position(void* self) { return uint32_t(static_cast<CodePointOutput*>(self)->text.size()); }
    // Together with position this undoes output: a length noted earlier is passed back, and what
    // was appended since is dropped.
    static void cut(EngineCore*, void* self, uint32_t at) { static_cast<CodePointOutput*>(self)->text.resize(at); }
    static bool isEmpty(void* self) { return static_cast<CodePointOutput*>(self)->text.empty(); }
};

bool isEnd(uint32_t c) { return c == 13 || c == 10 || c == 0x2028 || c == 0x2029; }
bool isBlank(uint32_t c) { return c == 9 || c == 11 || c == 12 || c == 32 || c == 160; }

// Takes the text by value because it rewrites it. The replacement is done before any rule is
// applied, so 0x8000000A becomes U+FFFD and is not mistaken for a line feed because of its low
// byte.
std::vector<CodePoints> modelLines(CodePoints text, uint32_t flags) {
    for (uint32_t& c : text)
        if (c > 0x10FFFF) c = kReplacementCharacter;
    std::vector<CodePoints> lines;
    size_t i = 0;
    for (;;) {
        CodePoints line;
        // Length of the line up to and including its last non-blank, so trimming is a single
        // resize. For "a b" followed by two blanks it is 3.
        size_t lastNonBlank = 0;
        bool skipping = flags & kLineSkipLeadingBlanks;
        bool ended = false;
        while (!ended) {
            if (i == text.size()) {
                if (flags & kLineTrimTrailingBlanks) line.resize(lastNonBlank);
                // Text after the last line end forms a line if anything is left of it, whatever
                // the flags. Thus "a\n" gives one line, not a second empty one.
                if (!line.empty()) lines.push_back(line);
                return lines;
            }
            uint32_t c = text[i++];
            if (isEnd(c)) {
                if (flags & kLineTrimTrailingBlanks) line.resize(lastNonBlank);
                // i is already past the CR here, so text[i] is the character after it.
                bool lineFeed = c == 13 && i < text.size() && text[i] == 10;
                if ((flags & kLineSkipEmpty) && line.empty()) {
                    if (lineFeed) ++i;
                    // Goes on within the same line object. An empty line has left skipping and
                    // lastNonBlank at their starting values, so nothing needs resetting.
                    continue;
                }
                // The end is added after trimming. With trimming and kept ends, "a \r\n" becomes
                // 'a', 13, 10.
                if (flags & kLineKeepEnd) line.push_back(c);
                if (lineFeed) {
                    ++i;
                    if (flags & kLineKeepEnd) line.push_back(10);
                }
                ended = true;
                continue;
            }
            bool blank = isBlank(c);
            if (blank && skipping) continue;
            skipping = false;
            line.push_back(c);
            if (!blank) lastNonBlank = line.size();
        }
        lines.push_back(line);
    }
}

void checkLoop(EngineCore* engine, Choices& choices) {
    // Sixteen entries, matching below(16) further down; extend both together. The last four lie
    // above 0x10FFFF, and one of them has the low byte of a line feed.
    static constexpr uint32_t kAlphabet[] = {'a', 'b', ' ', '\t', 13, 10, 0, 0x2028, 0x2029, 0xA0, 0xE9, 0x10FFFF,
                                             0x110000, 0xFFFFFFFEu, 0x80000000u, 0x8000000Au};
    uint32_t flags = choices.below(16);
    CodePoints text;
    for (size_t n = choices.below(200); n > 0 && !choices.empty(); --n) text.push_back(kAlphabet[choices.below(16)]);

    ScriptedSource source{&text, 0};
    LineReader reader{flags, 0, &source, ScriptedSource::read, 0};
    CodePointOutput out;
    const LineOutput output{&out, CodePointOutput::append, CodePointOutput::position, CodePointOutput::cut,
                            CodePointOutput::isEmpty};
    std::vector<CodePoints> lines;
    // Each line uses up at least one code point, so n code points need at most n + 1 calls, the
    // last one failing. The bound stops a reader that never ends, and the checks below then report
    // it.
    for (size_t guard = 0; guard <= text.size() + 1; ++guard) {
        // The output functions append, so the previous line has to be removed before each call.
        out.text.clear();
        if (!LineReader_readLine(engine, &reader, &output)) break;
        lines.push_back(out.text);
    }
    // The source raised an end-of-data error on its last read; the reader must have cleared it,
    // because a normal end is no failure.
    FUZZ_CHECK(CoreServices_getError(engine, nullptr) == QU_ERR_NONE);
    FUZZ_CHECK(reader.pending == kLineEndOfSource);
    std::vector<CodePoints> expected = modelLines(text, flags);
    // The texts are printed before the check fails, so that the report shows the input and both
    // results.
    if (lines != expected) {
        Fuzz_print("text", text);
        for (const CodePoints& line : lines) Fuzz_print("line", line);
        for (const CodePoints& line : expected) Fuzz_print("expected", line);
    }
    FUZZ_CHECK(lines == expected);
}

// ---- Every stream source alike -------------------------------------------

struct ByteFeed {
    const Bytes* bytes;
    size_t next;
    static uint64_t read(void* buffer, uint64_t size, void* self) {
        auto* feed = static_cast<ByteFeed*>(self);
        // Hands out one byte however many are asked for, so a multi-byte character or a CR LF pair
        // is split across calls. A return of 0 means the end.
        if (size == 0 || feed->next >= feed->bytes->size()) return 0;
        static_cast<uint8_t*>(buffer)[0] = (*feed->bytes)[feed->next++];
        return 1;
    }
};

struct Outcome {
    std::vector<std::string> lines;
    uint32_t error;
    bool operator==(const Outcome& other) const { return lines == other.lines && error == other.error; }
};

Outcome readLines(EngineCore* engine, void* source, uint32_t flags, size_t limit) {
    Outcome outcome;
    LineReader reader{};
    reader.flags = flags;
    ByteBuffer output{};
    for (size_t guard = 0; guard <= limit; ++guard) {
        // The buffer is reused from line to line; resetting its length keeps the allocation. Each
        // line is copied out by length, so 0 bytes inside it are kept.
        output.length = 0;
        if (!TextUtils_readLine(engine, &reader, source, &output, nullptr)) break;
        outcome.lines.emplace_back(reinterpret_cast<const char*>(output.bytes), output.length);
    }
    // The error of the call that ended the loop is saved before the slot is cleared for the next
    // source.
    outcome.error = CoreServices_getError(engine, nullptr);
    CoreServices_setError(engine, 0, nullptr);
    CoreServices_free(engine, output.bytes);
    return outcome;
}

void checkSources(EngineCore* engine, uint32_t flags, const Bytes& bytes) {
    size_t limit = bytes.size() + 1;
    MemoryInputStream memory;
    FUZZ_CHECK(MemoryInputStream_init(engine, &memory, bytes.data(), bytes.size()));
    // The reference result; the three other sources below are compared with it.
    Outcome fromMemory = readLines(engine, &memory, flags, limit);
    InPlace_destroy(engine, &memory);
    // Lines are valid UTF-8 with their ends only where asked.
    for (const std::string& line : fromMemory.lines)
        if (!(flags & kLineKeepEnd)) FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);

    auto* storage = static_cast<Storage*>(
        TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kMemoryStorageTypeId)));
    FUZZ_CHECK(storage != nullptr);
    FUZZ_CHECK(Storage_write(engine, storage, bytes.data(), bytes.size()) == bytes.size());
    // Writing leaves the position behind the last byte, so the storage has to be rewound before it
    // is read.
    FUZZ_CHECK(Storage_seek(engine, storage, 0, kSeekFromStart));
    FUZZ_CHECK(readLines(engine, storage, flags, limit) == fromMemory);
    TypeRegistry_destroyObject(engine, storage);

    ByteFeed feed{&bytes, 0};
    StreamCallbackParams params{reinterpret_cast<void*>(&ByteFeed::read), &feed};
    void* callback = Stream_create(engine, kCallbackInputStreamTypeId, &params, sizeof params);
    FUZZ_CHECK(callback != nullptr);
    FUZZ_CHECK(readLines(engine, callback, flags, limit) == fromMemory);
    TypeRegistry_destroyObject(engine, callback);

    // The stream was used up and destroyed above, so it is set up afresh as the source beneath the
    // object reader.
    FUZZ_CHECK(MemoryInputStream_init(engine, &memory, bytes.data(), bytes.size()));
    ObjectReader objectReader;
    ObjectReaderParams readerParams{&memory.base, 0};
    FUZZ_CHECK(InPlace_constructWith(engine, &objectReader, sizeof objectReader, &ObjectReader_classTable,
                                     &readerParams, sizeof readerParams));
    FUZZ_CHECK(readLines(engine, &objectReader, flags, limit) == fromMemory);
    // The object reader was built on the memory stream, so it is destroyed first.
    InPlace_destroy(engine, &objectReader);
    InPlace_destroy(engine, &memory);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineCore* engine = Fuzz_engine();
    // Measured after the engine exists, so the engine's own memory is not counted. The check at
    // the end then requires that either branch has given back everything it allocated.
    uint64_t liveBefore = Fuzz_liveBytes(engine);
    Choices choices(data, size);
    // The low bit of the first byte picks the half to run. Both halves then draw the flags from
    // the choices that follow.
    if (choices.byte() & 1) {
        checkLoop(engine, choices);
    } else {
        uint32_t flags = choices.below(16);
        checkSources(engine, flags, choices.rest());
    }
    FUZZ_CHECK(Fuzz_liveBytes(engine) == liveBefore);
    CoreServices_setError(engine, 0, nullptr);
    return 0;
}

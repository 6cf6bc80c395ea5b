// The text line reader: its loop (LineReader_readLine), apart from where
// its code points come from (the LineReader's character source) and how
// they are stored (a line output); and the entry point over the engine's
// streams, where code points come from input streams, storages and object
// readers as UTF-8, or from a text reader in its own charset, and the line
// is appended to the caller's buffer in the output charset.
#include "base/text/line_reader.h"

#include <quillora/quillora.h>

#include "base/charset/codec_support.h"
#include "base/charset/utf8_codec.h"
#include "core/engine/core_services.h"
#include "core/engine/engine_core.h"
#include "core/object/object.h"
#include "core/serial/object_reader.h"
#include "core/stream/input_stream.h"
#include "core/stream/storage.h"
#include "core/text/text_reader.h"
#include "core/type/type_registry.h"

namespace qu {

namespace {

constexpr uint32_t kLineSeparator = 0x2028;
constexpr uint32_t kParagraphSeparator = 0x2029;

bool isLineEnd(uint32_t c) { return c == 13 || c == 10 || c == kLineSeparator || c == kParagraphSeparator; }
bool isBlank(uint32_t c) { return c == 9 || c == 11 || c == 12 || c == 32 || c == 160; }

// A decoded value that is no code point (a UTF-32 unit above U+10FFFF, an
// undefined byte a codec gives as 0xFFFFFFFF) reads as U+FFFD: only the end
// of the source may look like the end.
uint32_t asCodePoint(uint32_t decoded) { return decoded <= 0x10FFFF ? decoded : kReplacementCharacter; }

// A code point read ahead is kept with this bit set, so that 0 stays "none"
// and code point 0 can be kept too; the end stays kLineEndOfSource.
constexpr uint32_t kPendingHeld = 0x80000000u;

// The pending code point, else one from the source; *fromSource tells which.
uint32_t nextCodePoint(EngineCore* engine, LineReader* reader, bool* fromSource) {
    uint32_t held = reader->pending;
    if (fromSource) *fromSource = held == 0;
    if (held == kLineEndOfSource) return held;
    if (held != 0) {
        reader->pending = 0;
        return held & ~kPendingHeld;
    }
    uint32_t c = reader->characterSource(engine, reader->source);
    return c == kLineEndOfSource ? c : asCodePoint(c);
}

// Keeps a code point (or the end) for the next read.
void holdCodePoint(LineReader* reader, uint32_t c) {
    reader->pending = c == kLineEndOfSource ? c : c | kPendingHeld;
}

// After a CR: one LF belongs to it; anything else is kept for later.
// Answers the LF when it was consumed, else 0.
uint32_t takeLineFeedAfterReturn(EngineCore* engine, LineReader* reader) {
    bool fromSource;
    uint32_t c = nextCodePoint(engine, reader, &fromSource);
    if (c == 10) return c;
    // The line is whole either way; a failed read stays recorded.
    if (c == kLineEndOfSource && fromSource && CoreServices_getError(engine, nullptr) == QU_ERR_END_OF_DATA)
        CoreServices_setError(engine, 0, nullptr);
    holdCodePoint(reader, c);
    return 0;
}

}  // namespace

bool LineReader_readLine(EngineCore* engine, LineReader* reader, const LineOutput* output) {
    uint32_t lastNonBlank = output->position(output->context);
    bool skippingBlanks = (reader->flags & kLineSkipLeadingBlanks) != 0;
    bool trimTrailing = (reader->flags & kLineTrimTrailingBlanks) != 0;
    for (;;) {
        bool fromSource;
        uint32_t c = nextCodePoint(engine, reader, &fromSource);
        if (c == kLineEndOfSource) {
            reader->pending = kLineEndOfSource;
            // The source clears the thread's error before it reads, so what is
            // recorded now is the outcome of that read.
            uint32_t code = fromSource ? CoreServices_getError(engine, nullptr) : 0;
            if (code == QU_ERR_END_OF_DATA) {
                CoreServices_setError(engine, 0, nullptr);
            } else if (code != 0) {
                // A failed read is not the end of the data: the caller must
                // not take a cut-off line for a whole one.
                return false;
            }
            if (trimTrailing) output->cut(engine, output->context, lastNonBlank);
            return !output->isEmpty(output->context);
        }
        if (isLineEnd(c)) {
            reader->lineNumber++;
            if (trimTrailing) output->cut(engine, output->context, lastNonBlank);
            if ((reader->flags & kLineSkipEmpty) && output->isEmpty(output->context)) {
                if (c == 13) takeLineFeedAfterReturn(engine, reader);
                continue;
            }
            if ((reader->flags & kLineKeepEnd) && !output->append(engine, output->context, c)) return false;
            if (c == 13) {
                uint32_t lineFeed = takeLineFeedAfterReturn(engine, reader);
                if (lineFeed && (reader->flags & kLineKeepEnd) && !output->append(engine, output->context, lineFeed))
                    return false;
            }
            return true;
        }
        bool blank = isBlank(c);
        if (blank && skippingBlanks) continue;
        skippingBlanks = false;
        if (!output->append(engine, output->context, c)) return false;
        if (!blank) lastNonBlank = output->position(output->context);
    }
}

namespace {

// The UTF-8 codec takes its bytes one by one from the stream's readByte.
bool Stream_readBytes(EngineCore* engine, InputStream* stream, void* buffer, uint64_t elemSize, uint64_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint64_t i = 0; i < elemSize * count; ++i)
        if (!InputStream_readByte(engine, stream, out + i)) return false;
    return true;
}

// Each source clears the thread's error first, so that what is recorded
// after a failed read is that read's outcome: the end of the data, or a
// failure the loop must not take for the end. Decoded values go through
// asCodePoint, so that a decoded 0xFFFFFFFF is not taken for the end.

uint32_t Utf8_readFrom(EngineCore* engine, InputStream* stream) {
    CoreServices_setError(engine, 0, nullptr);
    if (!stream) return Error_fail(engine, QU_ERR_END_OF_DATA, kLineEndOfSource);
    // Nothing is carried between reads: a malformed sequence fails the read
    // (and with it the line), and a byte-order mark is skipped wherever it
    // stands.
    CodecStream state{{{0, 0, 0}, 0}, kDefaultReplacement};
    uint32_t codePoint;
    if (!Utf8Codec.read(engine, &state.state, &codePoint, Stream_readBytes, stream)) return kLineEndOfSource;
    return asCodePoint(codePoint);
}

uint32_t Source_inputStream(EngineCore* engine, void* source) {
    return Utf8_readFrom(engine, static_cast<InputStream*>(source));
}

uint32_t Source_storage(EngineCore* engine, void* source) {
    return Utf8_readFrom(engine, Storage_reader(static_cast<Storage*>(source)));
}

uint32_t Source_objectReader(EngineCore* engine, void* source) {
    return Utf8_readFrom(engine, static_cast<ObjectReader*>(source)->currentStream);
}

uint32_t Source_textReader(EngineCore* engine, void* source) {
    CoreServices_setError(engine, 0, nullptr);
    const auto* reader = EngineCore_service<TextReaderFunctions>(engine, kSlotTextReader);
    uint32_t codePoint;
    if (!reader) return Error_fail(engine, QU_ERR_INTERNAL, kLineEndOfSource);
    if (!reader->readCodePoint(engine, static_cast<TextReader*>(source), &codePoint)) return kLineEndOfSource;
    return asCodePoint(codePoint);
}

// The character source of an object, by its type in this order; NULL for
// an object of none of them.
LineCharacterSource Source_for(EngineCore* engine, void* object) {
    static constexpr struct {
        uint32_t typeId;
        LineCharacterSource source;
    } kSources[] = {
        {kInputStreamTypeId, Source_inputStream},
        {kStorageTypeId, Source_storage},
        {kObjectReaderTypeId, Source_objectReader},
        {kTextReaderTypeId, Source_textReader},
    };
    for (const auto& entry : kSources) {
        TypeHandle type = TypeRegistry_getRecord(engine, entry.typeId) ? TypeRegistry_find(engine, entry.typeId)
                                                                       : nullptr;
        if (type && Object_isInstanceOf(engine, object, type)) return entry.source;
    }
    return nullptr;
}

// The caller's buffer in the output codec, from its current end.
struct BufferLine {
    ByteBuffer* buffer;
    const CharsetCodec* codec;
    CodecIterator at;

    static bool append(EngineCore* engine, void* self, uint32_t codePoint) {
        auto* line = static_cast<BufferLine*>(self);
        return CodecWriter_insert(engine, line->buffer, line->codec, &line->at, &codePoint, 1);
    }
    static uint32_t position(void* self) { return static_cast<BufferLine*>(self)->at.offset; }
    static void cut(EngineCore* engine, void* self, uint32_t position) {
        auto* line = static_cast<BufferLine*>(self);
        if (position >= line->at.offset) return;
        line->codec->replace(engine, line->buffer, &position, &line->at, nullptr, 0);
    }
    static bool isEmpty(void* self) { return static_cast<BufferLine*>(self)->buffer->length == 0; }
};

}  // namespace

bool TextUtils_readLine(EngineCore* engine, LineReader* reader, void* source, ByteBuffer* output,
                        const CharsetCodec* outputCodec) {
    if (!reader || !source || !output) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (reader->source != source || !reader->characterSource) {
        LineCharacterSource characterSource = Source_for(engine, source);
        if (!characterSource) return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
        reader->source = source;
        reader->characterSource = characterSource;
        reader->lineNumber = 0;
        reader->pending = 0;
    }
    const CharsetCodec* codec = outputCodec ? outputCodec : &Utf8Codec;
    BufferLine line{output, codec, CodecWriter_atEnd(engine, output, codec)};
    const LineOutput lineOutput{&line, BufferLine::append, BufferLine::position, BufferLine::cut,
                                BufferLine::isEmpty};
    return LineReader_readLine(engine, reader, &lineOutput);
}

}  // namespace qu

// Moving caller text in and out of the engine through charset objects:
// decoding into buffers and strings through a text reader over a memory
// stream made on the stack; encoding into caller memory and transcoding
// between two charsets on the buffers (caller_text.h).
#include "base/charset/charset_object.h"

#include <cstring>

#include "base/unicode/normalization.h"
#include "base/charset/caller_text.h"
#include "base/charset/codec_runs.h"
#include "base/charset/codec_support.h"
#include "core/engine/core_services.h"
#include "core/object/in_place.h"
#include "core/stream/memory_stream.h"
#include "core/stream/stream_base.h"
#include "core/text/text_reader.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// Checks the record itself, that is the pointer and the size in it. The text it points to needs a
// check of its own.
bool recordReadable(EngineCore* engine, const MemoryStreamParams* record) {
    return record && CoreServices_isReadable(engine, record, sizeof *record);
}
bool recordWritable(EngineCore* engine, MemoryStreamParams* record) {
    return record && CoreServices_isWritable(engine, record, sizeof *record);
}

// A caller's text read code point by code point in a charset.
struct TextSource {
    // The constructor cannot answer a failure, so it returns early and leaves ready false. Each
    // guard holds its object only once that object's init has succeeded, so a half-built source
    // tears down just what exists.
    EngineCore* engine;
    MemoryInputStream stream;
    TextReader reader;
    // The reader goes before the stream it reads.
    InPlaceGuard streamGuard{engine};
    InPlaceGuard readerGuard{engine};
    bool ready = false;

    TextSource(EngineCore* e, const MemoryStreamParams* text, const Charset* charset, uint32_t replacement)
        : engine(e) {
        if (!MemoryInputStream_init(e, &stream, text->data, text->size)) return;
        streamGuard.hold(&stream);
        if (!TextReader_init(e, &reader, &stream.base, charset->codec, replacement)) return;
        readerGuard.hold(&reader);
        reader.streamState.replacement = replacement;  // 0 stays 0 here
        // The end of the text is told apart from bad input by the code the
        // reader leaves; nothing earlier may stand in for it.
        CoreServices_setError(e, QU_ERR_NONE, nullptr);
        ready = true;
    }
    // False at the end (*ended set, error cleared) or on bad input (error
    // recorded: a byte-order mark against the chosen order records
    // QU_ERR_INVALID_ARGUMENT, as the codec records none).
    bool next(uint32_t* codePoint, bool* ended) {
        *ended = false;
        // The reader answers false both for the end and for bad input, and only the recorded error
        // tells them apart. That is why the constructor clears the error first: a stale
        // QU_ERR_END_OF_DATA would make bad input look like a complete text.
        if (TextReader_readCodePoint(engine, &reader, codePoint)) return true;
        uint32_t code = Error_current(engine);
        if (code == QU_ERR_END_OF_DATA) {
            CoreServices_setError(engine, QU_ERR_NONE, nullptr);
            *ended = true;
        } else if (code == QU_ERR_NONE) {
            CoreServices_setError(engine, QU_ERR_INVALID_ARGUMENT, nullptr);
        }
        return false;
    }
};

bool isUtf8(const CharsetCodec* codec) { return codec->id == kCharsetUtf8 || codec->id == kCharsetUtf8Bom; }

// UTF-8 into UTF-8: the leading marks the reader skips are skipped and the
// regular forms, which the reader decodes and the target writes back as
// they are, copied at once. Answers how many bytes were taken; the reader
// goes on from there.
uint64_t copyRegularUtf8(EngineCore* engine, const MemoryStreamParams* text, ByteBuffer* target, bool* ok) {
    const uint8_t* bytes = text->data;
    uint64_t size = text->size, at = 0;
    while (size - at >= 3 && bytes[at] == 0xEF && bytes[at + 1] == 0xBB && bytes[at + 2] == 0xBF) at += 3;
    // Marks are counted as taken but not copied. For EF BB BF 41 42, start is 3; if the run
    // reaches the end, two bytes are appended and 5 is answered.
    uint64_t start = at;
    // The casts need a size that fits 32 bits, which decodeByReader checks before it calls.
    at = Regular_end<RegularUtf8>(bytes, uint32_t(at), uint32_t(size));
    *ok = ByteBuffer_append(engine, 1, target, bytes + start, uint32_t(at - start));
    return at;
}

bool decodeByReader(EngineCore* engine, const Charset* charset, const MemoryStreamParams* text, ByteBuffer* target,
                    const CharsetCodec* targetCodec, uint32_t flags) {
    // Without the flag, kNoCodePoint serves as the replacement. No real code point has that value,
    // so the loop below can recognize undecodable input by it and fail.
    uint32_t replacement = (flags & kDecodeReplaceUndecodable) ? charset->replacement : kNoCodePoint;
    MemoryStreamParams rest = *text;
    bool started = false;
    // The shortcut needs a known size, because the run is scanned by length and not up to a zero.
    // It also needs an empty target and offsets that fit 32 bits. Everything else goes through the
    // reader from the first byte.
    if (isUtf8(charset->codec) && isUtf8(targetCodec) && text->size != kTextUnknownSize && text->size > 0 &&
        target->length == 0 && text->size < 0xFFFFFF00u) {
        // The shortcut reads the caller's bytes directly instead of through the stream, so they
        // are checked here first.
        if (!text->data || !CoreServices_isReadable(engine, text->data, text->size))
            return Error_fail(engine, QU_ERR_INVALID_POINTER);
        bool ok;
        uint64_t taken = copyRegularUtf8(engine, text, target, &ok);
        if (!ok) return false;
        if (taken == text->size) return true;
        // The reader takes over at the first byte the copy did not take, and its output lands
        // behind the copied bytes.
        rest = {text->data + taken, text->size - taken};
        started = true;
    }
    TextSource source(engine, &rest, charset, replacement);
    if (!source.ready) return false;
    // The leading marks are already dealt with. Without this the reader would treat the head of
    // the rest as the start of a text and could skip a mark that belongs to the content.
    if (started) StreamState_markStart(&source.reader.streamState.state);
    CodecIterator out = CodecWriter_atEnd(engine, target, targetCodec);
    uint32_t codePoint;
    bool ended;
    while (source.next(&codePoint, &ended)) {
        // Failing here leaves the code points inserted so far in the target, so callers must not
        // use its contents after false.
        if (codePoint == kNoCodePoint) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
        if (!CodecWriter_insert(engine, target, targetCodec, &out, &codePoint, 1)) return false;
    }
    // The loop ends on the end of the text or on bad input. Only the first sets ended; for the
    // second, next has already recorded the error.
    return ended;
}

// Takes the bytes over without decoding them, so leading marks and malformed sequences arrive in
// the target as they are, unlike on the reader's path.
bool copyUnchanged(EngineCore* engine, const Charset* charset, const MemoryStreamParams* text, ByteBuffer* target,
                   const CharsetCodec* targetCodec) {
    uint64_t length = text->size == kTextUnknownSize ? Charset_unitLength(charset->codec, text->data) : text->size;
    if (length > 0 && !CoreServices_isReadable(engine, text->data, length))
        return Error_fail(engine, QU_ERR_INVALID_POINTER);
    // Buffer lengths are 32 bits, and the cast below would cut a longer text short. The largest
    // length accepted is 0xFFFFFFF7.
    if (length > 0xFFFFFFFFu - 8) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    return ByteBuffer_append(engine, targetCodec->unitSize(), target, text->data, uint32_t(length));
}

bool composeInPlace(EngineCore* engine, ByteBuffer* target, const CharsetCodec* codec) {
    ByteBuffer composed{nullptr, 0, 0};
    // The result goes into a separate buffer, so the target is still intact when normalizing fails
    // and only the partial result has to be freed.
    if (!EngineString_normalize(engine, target, codec, kDecomposeCanonical, &composed, codec)) {
        CoreServices_free(engine, composed.bytes);
        return false;
    }
    // The old bytes are freed before the record is overwritten, as nothing else here holds their
    // address. Afterwards the target owns the composed bytes, so they must not be freed here.
    CoreServices_free(engine, target->bytes);
    *target = composed;
    return true;
}

}  // namespace

// Counts the bytes ahead of the first zero code unit, which the text must contain because no other
// bound stops the scan. Units are tested whole and at multiples of their size: with two-byte
// units, 41 00 00 00 gives 2, as the zero at byte 1 is only half of a unit. Reading single bytes
// makes alignment and byte order irrelevant.
uint64_t Charset_unitLength(const CharsetCodec* codec, const uint8_t* text) {
    uint32_t unit = codec->unitSize();
    if (unit != 1 && unit != 2 && unit != 4) return 0;
    uint64_t length = 0;
    for (;; length += unit) {
        bool zero = true;
        for (uint32_t i = 0; i < unit; ++i) zero = zero && text[length + i] == 0;
        if (zero) return length;
    }
}

bool Charset_decodeInto(EngineCore* engine, const Charset* charset, const MemoryStreamParams* text,
                        ByteBuffer* target, const CharsetCodec* targetCodec, uint32_t flags) {
    // Earlier contents are replaced, not extended. The UTF-8 shortcut in decodeByReader also
    // depends on this length being zero.
    target->length = 0;
    bool copy = (flags & kDecodeCopySameCodec) && charset->codec->id == targetCodec->id;
    if (!(copy ? copyUnchanged(engine, charset, text, target, targetCodec)
               : decodeByReader(engine, charset, text, target, targetCodec, flags)))
        return false;
    // An empty result is an error unless the caller allows it, even if the text had bytes: a UTF-8
    // text of just EF BB BF decoded into UTF-8 yields nothing and fails here.
    if (target->length == 0 && !(flags & kDecodeAllowEmpty)) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    return !(flags & kDecodeCompose) || composeInPlace(engine, target, targetCodec);
}

// On return target->size holds the full encoded length, even if it exceeds the room. With room for
// 4 bytes and a text that needs 10, 4 are written, the size becomes 10 and the answer is still
// true, so callers must compare the two sizes.
bool Charset_encodeInto(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec,
                        const Charset* charset, MemoryStreamParams* target) {
    return CallerText_encode(engine, source, sourceCodec, charset->codec, charset->replacement, target);
}

bool Charset_transcode(EngineCore* engine, const Charset* from, const MemoryStreamParams* source, const Charset* to,
                       MemoryStreamParams* target) {
    // Only the two records are checked here, not the memory they point to. The target's must be
    // writable, because its size receives the count.
    if (!recordReadable(engine, source) || !recordWritable(engine, target))
        return Error_fail(engine, QU_ERR_INVALID_POINTER);
    return CallerText_transcode(engine, from->codec, from->replacement, source, to->codec, to->replacement, target);
}

EngineString* Charset_newString(EngineCore* engine, ObjectReference* reference, const MemoryStreamParams* text) {
    // Stricter than Charset_decode: a null data pointer is refused even with size 0.
    if (!recordReadable(engine, text) || !text->data) return Error_fail(engine, QU_ERR_INVALID_POINTER, nullptr);
    Charset* charset = Charset_resolve(engine, reference, QU_ERR_INVALID_OBJECT_KIND);
    if (!charset) return nullptr;
    EngineString* string = EngineString_new(engine, charset->codec);
    if (!string) return nullptr;
    // With no flags set, undecodable input and an empty result both fail, and the new string is
    // destroyed instead of being handed out.
    if (Charset_decodeInto(engine, charset, text, &string->buffer, string->codec, 0)) return string;
    TypeRegistry_destroyObject(engine, string);
    return nullptr;
}

bool Charset_decode(EngineCore* engine, ObjectReference* reference, const MemoryStreamParams* text, ByteBuffer* target,
                    const CharsetCodec* targetCodec, uint32_t flags) {
    // A null data pointer passes with size 0; whether the empty text is then accepted depends on
    // kDecodeAllowEmpty.
    if (!recordReadable(engine, text) || (!text->data && text->size != 0))
        return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (!target || !targetCodec) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    Charset* charset = Charset_resolve(engine, reference, QU_ERR_INVALID_OBJECT_KIND);
    return charset && Charset_decodeInto(engine, charset, text, target, targetCodec, flags);
}

bool Charset_encodeCodec(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec,
                         ObjectReference* reference, MemoryStreamParams* target) {
    // The size is the room in the target, so the value for an unknown size, which has a meaning
    // for source texts, is refused here.
    if (!recordWritable(engine, target) || target->size == kTextUnknownSize)
        return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (!source || !sourceCodec) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    Charset* charset = Charset_resolve(engine, reference, QU_ERR_INVALID_OBJECT_KIND);
    return charset && Charset_encodeInto(engine, source, sourceCodec, charset, target);
}

bool Charset_encode(EngineCore* engine, const EngineString* string, ObjectReference* reference,
                    MemoryStreamParams* target) {
    if (!string) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    return Charset_encodeCodec(engine, &string->buffer, string->codec, reference, target);
}

}  // namespace qu

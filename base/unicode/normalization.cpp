// Decomposition writes through the target codec and orders non-starters by
// insertion from the last starter; composition rewrites the text in place.
#include "base/unicode/normalization.h"

#include "base/charset/codec_support.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// The write side of a decomposition: the output position and where the
// last starter written begins.
struct DecompositionWriter {
    EngineCore* engine;
    ByteBuffer* target;
    const CharsetCodec* codec;
    uint32_t mask;
    CodecIterator end;
    uint32_t lastStarter;
};

bool decomposesInMask(uint32_t codePoint, uint32_t mask, DecompositionResult* result) {
    return UnicodeData_decompose(codePoint, result) && (result->tag & mask) != 0;
}

// Places a non-starter of class k behind the last code point of class at
// most k since the last starter, so equal classes keep their order.
bool EngineString_insertOrderedAt(DecompositionWriter& w, uint32_t codePoint, uint32_t combiningClass) {
    CodecIterator walk = w.end;
    walk.offset = w.lastStarter;
    uint32_t insertion = w.lastStarter;
    while (walk.offset < w.end.offset) {
        uint32_t written = w.codec->next(w.engine, w.target, &walk);
        if (CombiningClass_orStarter(written) <= combiningClass) insertion = walk.offset;
    }
    CodecIterator at = w.end;
    at.offset = insertion;
    if (!CodecWriter_insert(w.engine, w.target, w.codec, &at, &codePoint, 1)) return false;
    w.end.offset += at.offset - insertion;
    w.end.byteOrder = at.byteOrder;
    return true;
}

// Every code point that comes out of the full decomposition goes to its
// canonical place: a starter at the end (remembered as the last starter), a
// non-starter by insertion. A mapping that begins with non-starters (U+0F73)
// is thus ordered with the marks before it too.
bool EngineString_appendDecomposed(DecompositionWriter& w, uint32_t codePoint) {
    DecompositionResult result;
    if (decomposesInMask(codePoint, w.mask, &result)) {
        // Copied: a Hangul mapping lives in the result, which the recursion reuses.
        uint32_t mapping[18];
        uint32_t length = result.length <= 18 ? result.length : 18;
        for (uint32_t i = 0; i < length; ++i) mapping[i] = result.mapping[i];
        for (uint32_t i = 0; i < length; ++i)
            if (!EngineString_appendDecomposed(w, mapping[i])) return false;
        return true;
    }
    uint32_t combiningClass = CombiningClass_orStarter(codePoint);
    if (combiningClass != 0) return EngineString_insertOrderedAt(w, codePoint, combiningClass);
    w.lastStarter = w.end.offset;
    return CodecWriter_insert(w.engine, w.target, w.codec, &w.end, &codePoint, 1);
}

// Replaces the bytes [start, end) by one code point; answers the change in
// length through *shift.
bool replaceRange(EngineCore* engine, ByteBuffer* buffer, const CharsetCodec* codec, const CodecIterator& order,
                  uint32_t start, uint32_t end, uint32_t codePoint, int64_t* shift) {
    CodecIterator at = order;
    at.offset = end;
    if (!codec->replace(engine, buffer, &start, &at, &codePoint, 1)) return false;
    *shift = int64_t(at.offset) - int64_t(end);
    return true;
}

// The last starter seen by composition: its value now, its value in the
// text and the bytes it occupies.
struct ComposingStarter {
    bool known;
    uint32_t current;
    uint32_t original;
    uint32_t start;
    uint32_t end;
};

bool writeBack(EngineCore* engine, ByteBuffer* buffer, const CharsetCodec* codec, CodecIterator* it,
               const ComposingStarter& starter) {
    if (!starter.known || starter.current == starter.original) return true;
    int64_t shift;
    if (!replaceRange(engine, buffer, codec, *it, starter.start, starter.end, starter.current, &shift)) return false;
    it->offset = uint32_t(int64_t(it->offset) + shift);
    return true;
}

EngineString* newTransformed(EngineCore* engine, const EngineString* string, uint32_t mask, bool compose) {
    EngineString* result = EngineString_new(engine, string->codec);
    if (!result) return nullptr;
    bool done = compose ? EngineString_normalize(engine, &string->buffer, string->codec, mask, &result->buffer,
                                                 result->codec)
                        : EngineString_decompose(engine, &string->buffer, string->codec, mask, &result->buffer,
                                                 result->codec);
    if (done) return result;
    TypeRegistry_destroyObject(engine, result);
    return nullptr;
}

}  // namespace

bool EngineString_decompose(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec,
                            uint32_t tagMask, ByteBuffer* target, const CharsetCodec* targetCodec) {
    DecompositionWriter w{engine, target, targetCodec, tagMask, {}, 0};
    targetCodec->init(engine, target, &w.end);
    w.end.replacement = kTextReplacement;
    w.lastStarter = w.end.offset;
    CodecIterator from;
    sourceCodec->init(engine, source, &from);
    while (from.offset < source->length)
        if (!EngineString_appendDecomposed(w, sourceCodec->next(engine, source, &from))) return false;
    return true;
}

bool EngineString_compose(EngineCore* engine, ByteBuffer* buffer, const CharsetCodec* codec) {
    CodecIterator it;
    codec->init(engine, buffer, &it);
    it.replacement = kTextReplacement;
    ComposingStarter starter{};
    int32_t lastClass = -1;
    while (it.offset < buffer->length) {
        uint32_t start = it.offset;
        uint32_t c = codec->next(engine, buffer, &it);
        int32_t k = int32_t(CombiningClass_orStarter(c));
        if (starter.known && k > lastClass) {
            uint32_t composite = UnicodeData_compose(starter.current, c);
            if (composite != kNoCodePoint) {
                starter.current = composite;
                if (!codec->replace(engine, buffer, &start, &it, nullptr, 0)) return false;
                continue;
            }
        }
        if (k == 0) {
            // Writing the previous starter back moves c with the tail.
            uint32_t length = it.offset - start;
            if (!writeBack(engine, buffer, codec, &it, starter)) return false;
            starter = {true, c, c, it.offset - length, it.offset};
            lastClass = -1;
        } else {
            lastClass = k;
        }
    }
    return writeBack(engine, buffer, codec, &it, starter);
}

bool EngineString_normalize(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec,
                            uint32_t tagMask, ByteBuffer* target, const CharsetCodec* targetCodec) {
    return EngineString_decompose(engine, source, sourceCodec, tagMask, target, targetCodec) &&
           EngineString_compose(engine, target, targetCodec);
}

EngineString* EngineString_newDecomposed(EngineCore* engine, const EngineString* string, uint32_t tagMask) {
    return newTransformed(engine, string, tagMask, false);
}

EngineString* EngineString_newNormalized(EngineCore* engine, const EngineString* string, uint32_t tagMask) {
    return newTransformed(engine, string, tagMask, true);
}

bool EngineString_deleteMarks(EngineCore* engine, ByteBuffer* buffer, const CharsetCodec* codec, uint32_t lowest,
                              uint32_t highest) {
    CodecIterator it;
    codec->init(engine, buffer, &it);
    it.replacement = kTextReplacement;
    while (it.offset < buffer->length) {
        uint32_t start = it.offset;
        uint32_t combiningClass = CombiningClass_orStarter(codec->next(engine, buffer, &it));
        if (combiningClass >= lowest && combiningClass <= highest &&
            !codec->replace(engine, buffer, &start, &it, nullptr, 0))
            return false;
    }
    return true;
}

// The attached and non-attached below, above, left and right marks go;
// nukta, virama and the Hebrew and Arabic points stay.
EngineString* EngineString_removeDiacritics(EngineCore* engine, const EngineString* string) {
    EngineString* result = EngineString_newDecomposed(engine, string, kDecomposeCanonical);
    if (!result) return nullptr;
    if (EngineString_deleteMarks(engine, &result->buffer, result->codec, 200, 234) &&
        EngineString_compose(engine, &result->buffer, result->codec))
        return result;
    TypeRegistry_destroyObject(engine, result);
    return nullptr;
}

}  // namespace qu

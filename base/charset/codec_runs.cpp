#include "base/charset/codec_runs.h"

#include <cstring>

#include "base/charset/single_byte_codecs.h"
#include "base/charset/utf8_codec.h"
#include "base/charset/wide_codecs.h"

namespace qu {
namespace {

bool eightAscii(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    return (word & 0x8080808080808080ull) == 0;
}

// ASCII inline; everything else through the codec's own decoder, which
// knows the long and malformed forms.
uint32_t decodeUtf8(EngineCore* engine, const ByteBuffer* buffer, const CharsetCodec* codec, CodecIterator* it,
                    uint32_t end, uint32_t* out, uint32_t max) {
    const uint8_t* bytes = buffer->bytes;
    uint32_t at = it->offset, n = 0;
    while (at < end && n < max) {
        if (end - at >= 8 && max - n >= 8 && eightAscii(bytes + at)) {
            for (int k = 0; k < 8; ++k) out[n + k] = bytes[at + k];
            at += 8, n += 8;
            continue;
        }
        if (bytes[at] < 0x80) {
            out[n++] = bytes[at++];
            continue;
        }
        it->offset = at;
        out[n++] = codec->next(engine, buffer, it);
        at = it->offset;
    }
    it->offset = at;
    return n;
}

// Whole units that are no surrogates inline; pairs, lone surrogates and a
// cut-off unit at the end through the codec.
template <uint32_t Unit>
uint32_t decodeWide(EngineCore* engine, const ByteBuffer* buffer, const CharsetCodec* codec, CodecIterator* it,
                    uint32_t end, uint32_t* out, uint32_t max) {
    const uint8_t* bytes = buffer->bytes;
    bool bigEndian = it->byteOrder == kByteOrderBigEndian;
    uint32_t at = it->offset, n = 0;
    while (at < end && n < max) {
        if (buffer->length - at >= Unit) {
            uint32_t unit = Codec_loadUnit<Unit>(bytes + at, bigEndian);
            if (Unit == 4 || unit - 0xD800 >= 0x800) {
                out[n++] = unit;
                at += Unit;
                continue;
            }
        }
        it->offset = at;
        out[n++] = codec->next(engine, buffer, it);
        at = it->offset;
    }
    it->offset = at;
    return n;
}

uint32_t decodeByNext(EngineCore* engine, const ByteBuffer* buffer, const CharsetCodec* codec, CodecIterator* it,
                      uint32_t end, uint32_t* out, uint32_t max) {
    uint32_t n = 0;
    while (it->offset < end && n < max) out[n++] = codec->next(engine, buffer, it);
    return n;
}

}  // namespace

uint32_t CodecRun_decode(EngineCore* engine, const ByteBuffer* buffer, const CharsetCodec* codec, CodecIterator* it,
                         uint32_t end, uint32_t* out, uint32_t max) {
    if (it->offset >= end || max == 0) return 0;
    if (codec == &Utf8Codec || codec == &Utf8BomCodec) return decodeUtf8(engine, buffer, codec, it, end, out, max);
    if (codec == &Utf16Codec || codec == &Utf16LeCodec || codec == &Utf16BeCodec)
        return decodeWide<2>(engine, buffer, codec, it, end, out, max);
    if (codec == &Utf32Codec || codec == &Utf32LeCodec || codec == &Utf32BeCodec)
        return decodeWide<4>(engine, buffer, codec, it, end, out, max);
    uint32_t n = SingleByteCodec_decodeRun(codec, buffer, it, end, out, max);
    return n != kNoCodePoint ? n : decodeByNext(engine, buffer, codec, it, end, out, max);
}

bool CodecRun_transcode(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec,
                        CodecIterator* from, uint32_t end, ByteBuffer* target, const CharsetCodec* targetCodec,
                        CodecIterator* to) {
    if (from->offset >= end) return true;
    // Units in, units out: exact for text of one width, and the growth
    // rule takes over where a text is wider in the target.
    uint32_t sourceUnit = sourceCodec->unitSize(), targetUnit = targetCodec->unitSize();
    if (sourceUnit != 0 && targetUnit != 0) {
        uint64_t estimate = uint64_t(target->length) + uint64_t(end - from->offset) / sourceUnit * targetUnit;
        if (estimate < 0xFFFFFF00u && !ByteBuffer_reserve(engine, targetUnit, target, uint32_t(estimate)))
            return false;
    }
    uint32_t block[kCodecRunBlock];
    while (from->offset < end) {
        uint32_t n = CodecRun_decode(engine, source, sourceCodec, from, end, block, kCodecRunBlock);
        if (!CodecWriter_insert(engine, target, targetCodec, to, block, int32_t(n))) return false;
    }
    return true;
}

void CodecRun_decodeAll(EngineCore* engine, const ByteBuffer* buffer, const CharsetCodec* codec, CodecIterator* it,
                        EngineVector<uint32_t>* out) {
    uint32_t end = buffer->length;
    // At most one code point per unit.
    uint32_t unit = codec->unitSize() ? codec->unitSize() : 1;
    out->reserve(out->size() + (end > it->offset ? end - it->offset : 0) / unit);
    while (it->offset < end) {
        size_t had = out->size();
        out->resize(had + kCodecRunBlock);
        uint32_t n = CodecRun_decode(engine, buffer, codec, it, end, out->data() + had, kCodecRunBlock);
        out->resize(had + n);
    }
}

}  // namespace qu

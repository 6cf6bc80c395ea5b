#include "base/charset/codec_runs.h"

#include <cstring>

#include "base/charset/single_byte_codecs.h"
#include "base/charset/utf8_codec.h"
#include "base/charset/wide_codecs.h"
#include "core/engine/core_services.h"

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

bool isUtf8(const CharsetCodec* c) { return c == &Utf8Codec || c == &Utf8BomCodec; }
bool isUtf16(const CharsetCodec* c) { return c == &Utf16Codec || c == &Utf16LeCodec || c == &Utf16BeCodec; }

bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Bytes left before end; none once a code point decoded across it.
uint64_t bytesLeft(uint32_t at, uint32_t end) { return at < end ? end - at : 0; }

// UTF-8 straight into UTF-16 units: ASCII, two- and three-byte forms
// inline (accepted as the decoder accepts them), the rest through the
// decoder; code points past U+10FFFF become the replacement as in the
// UTF-16 encoder. Answers the end of the units written.
template <bool BigEndian>
uint8_t* utf8ToUtf16(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* codec, CodecIterator* from,
                     uint32_t end, uint8_t* out, uint32_t replacement) {
    const uint8_t* bytes = source->bytes;
    uint32_t length = source->length, at = from->offset;
    while (at < end) {
        uint8_t b = bytes[at];
        if (b < 0x80) {
            if (end - at >= 8 && eightAscii(bytes + at)) {
                for (int k = 0; k < 8; ++k, out += 2) Codec_storeUnit<2>(out, bytes[at + k], BigEndian);
                at += 8;
                continue;
            }
            Codec_storeUnit<2>(out, b, BigEndian);
            out += 2, ++at;
            continue;
        }
        if ((b & 0xE0) == 0xC0 && length - at >= 2 && isContinuation(bytes[at + 1])) {
            Codec_storeUnit<2>(out, uint32_t(b & 0x1F) << 6 | (bytes[at + 1] & 0x3F), BigEndian);
            out += 2, at += 2;
            continue;
        }
        if ((b & 0xF0) == 0xE0 && length - at >= 3 && isContinuation(bytes[at + 1]) &&
            isContinuation(bytes[at + 2])) {
            uint32_t c = uint32_t(b & 0x0F) << 12 | uint32_t(bytes[at + 1] & 0x3F) << 6 | (bytes[at + 2] & 0x3F);
            Codec_storeUnit<2>(out, c, BigEndian);
            out += 2, at += 3;
            continue;
        }
        from->offset = at;
        uint32_t c = codec->next(engine, source, from);
        at = from->offset;
        if (c > 0x10FFFF) c = replacement <= 0x10FFFF ? replacement : kReplacementCharacter;
        if (c < 0x10000) {
            Codec_storeUnit<2>(out, c, BigEndian);
            out += 2;
        } else {
            Codec_storeUnit<2>(out, ((c - 0x10000) >> 10) | 0xD800, BigEndian);
            Codec_storeUnit<2>(out + 2, (c & 0x3FF) | 0xDC00, BigEndian);
            out += 4;
        }
    }
    from->offset = at;
    return out;
}

// Writes one code point through the target's encoder at `out` (behind the
// target's text) and keeps `room` bytes reserved behind it for the rest of
// the loop; NULL (error recorded) when the buffer cannot grow.
uint8_t* encodeOne(EngineCore* engine, ByteBuffer* target, const CharsetCodec* codec, uint8_t* out, uint32_t c,
                   uint32_t replacement, uint64_t room) {
    uint32_t offset = uint32_t(out - target->bytes);
    CodecIterator write{offset, kByteOrderNone, replacement};
    target->length = offset;
    if (!codec->replace(engine, target, &offset, &write, &c, 1)) return nullptr;
    uint64_t most = uint64_t(write.offset) + room;
    if (most >= 0xFFFFFF00u) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED, nullptr);
    if (!ByteBuffer_reserve(engine, codec->unitSize(), target, uint32_t(most))) return nullptr;
    return target->bytes + write.offset;
}

// UTF-16 units straight into UTF-8: units below U+0800 and the rest of the
// basic plane but the surrogates and the two noncharacters inline, the rest
// through the decoder and the UTF-8 encoder's own rules.
template <bool BigEndian>
uint8_t* utf16ToUtf8(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec,
                     CodecIterator* from, uint32_t end, uint8_t* out, ByteBuffer* target,
                     const CharsetCodec* targetCodec, uint32_t replacement) {
    const uint8_t* bytes = source->bytes;
    uint32_t length = source->length, at = from->offset;
    while (at < end) {
        if (length - at >= 2) {
            uint32_t u = Codec_loadUnit<2>(bytes + at, BigEndian);
            if (u < 0x80) {
                *out++ = uint8_t(u);
                at += 2;
                continue;
            }
            if (u < 0x800) {
                out[0] = uint8_t(0xC0 | u >> 6);
                out[1] = uint8_t(0x80 | (u & 0x3F));
                out += 2, at += 2;
                continue;
            }
            if (u - 0xD800 >= 0x800 && u < 0xFFFE) {
                out[0] = uint8_t(0xE0 | u >> 12);
                out[1] = uint8_t(0x80 | ((u >> 6) & 0x3F));
                out[2] = uint8_t(0x80 | (u & 0x3F));
                out += 3, at += 2;
                continue;
            }
        }
        from->offset = at;
        uint32_t c = sourceCodec->next(engine, source, from);
        at = from->offset;
        out = encodeOne(engine, target, targetCodec, out, c, replacement, bytesLeft(at, end) / 2 * 3 + 8);
        if (!out) return nullptr;
    }
    from->offset = at;
    return out;
}

// One-byte text straight into UTF-8 through the charset's byte table; an
// undefined byte goes through the UTF-8 encoder's own rules.
uint8_t* bytesToUtf8(EngineCore* engine, const ByteBuffer* source, const uint32_t* table, CodecIterator* from,
                     uint32_t end, uint8_t* out, ByteBuffer* target, const CharsetCodec* targetCodec,
                     uint32_t replacement) {
    const uint8_t* bytes = source->bytes;
    uint32_t at = from->offset;
    while (at < end) {
        if (end - at >= 8 && eightAscii(bytes + at)) {
            std::memcpy(out, bytes + at, 8);
            out += 8, at += 8;
            continue;
        }
        uint32_t c = table[bytes[at++]];
        if (c < 0x80) {
            *out++ = uint8_t(c);
        } else if (c < 0x800) {
            out[0] = uint8_t(0xC0 | c >> 6);
            out[1] = uint8_t(0x80 | (c & 0x3F));
            out += 2;
        } else if (c < 0xFFFE && c - 0xD800 >= 0x800) {
            out[0] = uint8_t(0xE0 | c >> 12);
            out[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
            out[2] = uint8_t(0x80 | (c & 0x3F));
            out += 3;
        } else {
            out = encodeOne(engine, target, targetCodec, out, c, replacement, bytesLeft(at, end) * 3);
            if (!out) return nullptr;
        }
    }
    from->offset = at;
    return out;
}

// UTF-8 straight into a one-byte charset: ASCII copied, two-byte forms
// decoded inline and looked up in the charset's table; whatever the table
// does not give goes through the decoder and the charset's own encoder.
uint8_t* utf8ToBytes(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec,
                     const int16_t* table, CodecIterator* from, uint32_t end, uint8_t* out, ByteBuffer* target,
                     const CharsetCodec* targetCodec, uint32_t replacement) {
    const uint8_t* bytes = source->bytes;
    uint32_t length = source->length, at = from->offset;
    while (at < end) {
        if (end - at >= 8 && eightAscii(bytes + at)) {
            std::memcpy(out, bytes + at, 8);
            out += 8, at += 8;
            continue;
        }
        uint8_t b = bytes[at];
        uint32_t c;
        if (b < 0x80) {
            c = b, ++at;
        } else if ((b & 0xE0) == 0xC0 && length - at >= 2 && isContinuation(bytes[at + 1])) {
            c = uint32_t(b & 0x1F) << 6 | (bytes[at + 1] & 0x3F);
            at += 2;
        } else {
            from->offset = at;
            c = sourceCodec->next(engine, source, from);
            at = from->offset;
        }
        if (c < 256 && table[c] >= 0) {
            *out++ = uint8_t(table[c]);
            continue;
        }
        out = encodeOne(engine, target, targetCodec, out, c, replacement, bytesLeft(at, end) + 1);
        if (!out) return nullptr;
    }
    from->offset = at;
    return out;
}

// Transcodes the rest of the source straight into the target's memory
// when both sides have a direct loop and the target is appended to with
// its order settled; false when there is none (nothing done).
bool transcodeDirect(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec,
                     CodecIterator* from, uint32_t end, ByteBuffer* target, const CharsetCodec* targetCodec,
                     CodecIterator* to, bool* ok) {
    bool toUtf16 = isUtf8(sourceCodec) && isUtf16(targetCodec) && to->byteOrder != kByteOrderNone;
    bool toUtf8 = isUtf16(sourceCodec) && isUtf8(targetCodec);
    const uint32_t* byteTable = isUtf8(targetCodec) ? SingleByteCodec_decodeTable(sourceCodec) : nullptr;
    const int16_t* encodeTable = isUtf8(sourceCodec) ? SingleByteCodec_encodeTable(targetCodec) : nullptr;
    if ((!toUtf16 && !toUtf8 && !byteTable && !encodeTable) || to->offset != target->length ||
        target->length == 0 || source == target)
        return false;
    // The most either loop writes: two bytes per UTF-8 byte, or three per
    // UTF-16 unit and a six-byte replacement for a cut-off one.
    // UTF-16 unit and a six-byte replacement for a cut-off one, or six per
    // byte of a one-byte charset.
    uint64_t left = end - from->offset;
    uint64_t room = toUtf16 ? left * 2 : byteTable ? left * 6 : left / 2 * 3 + 8;
    uint64_t most = uint64_t(target->length) + room;
    if (most >= 0xFFFFFF00u) return false;
    *ok = ByteBuffer_reserve(engine, targetCodec->unitSize(), target, uint32_t(most));
    if (!*ok) return true;
    uint8_t* out = target->bytes + target->length;
    if (encodeTable) {
        out = utf8ToBytes(engine, source, sourceCodec, encodeTable, from, end, out, target, targetCodec,
                          to->replacement);
    } else if (byteTable) {
        out = bytesToUtf8(engine, source, byteTable, from, end, out, target, targetCodec, to->replacement);
    } else if (toUtf16) {
        out = to->byteOrder == kByteOrderBigEndian
                  ? utf8ToUtf16<true>(engine, source, sourceCodec, from, end, out, to->replacement)
                  : utf8ToUtf16<false>(engine, source, sourceCodec, from, end, out, to->replacement);
    } else {
        out = from->byteOrder == kByteOrderBigEndian
                  ? utf16ToUtf8<true>(engine, source, sourceCodec, from, end, out, target, targetCodec, to->replacement)
                  : utf16ToUtf8<false>(engine, source, sourceCodec, from, end, out, target, targetCodec,
                                       to->replacement);
    }
    if (!out) return *ok = false, true;
    target->length = uint32_t(out - target->bytes);
    to->offset = target->length;
    return true;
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
        // The first block settles a byte-order mark and the order; the
        // rest may go straight through.
        bool ok = true;
        if (transcodeDirect(engine, source, sourceCodec, from, end, target, targetCodec, to, &ok)) return ok;
        uint32_t n = CodecRun_decode(engine, source, sourceCodec, from, end, block, kCodecRunBlock);
        if (!CodecWriter_insert(engine, target, targetCodec, to, block, int32_t(n))) return false;
    }
    return true;
}

void CodecRun_decodeAll(EngineCore* engine, const ByteBuffer* buffer, const CharsetCodec* codec, CodecIterator* it,
                        EngineVector<uint32_t>* out) {
    uint32_t end = buffer->length;
    // At most one code point per unit (and one for a cut-off unit).
    uint32_t unit = codec->unitSize() ? codec->unitSize() : 1;
    size_t had = out->size();
    size_t most = (end > it->offset ? end - it->offset : 0) / unit + 1;
    out->resize(had + most);
    size_t n = 0;
    while (it->offset < end && n < most) {
        uint32_t step = most - n < 0x40000000 ? uint32_t(most - n) : 0x40000000;
        n += CodecRun_decode(engine, buffer, codec, it, end, out->data() + had + n, step);
    }
    out->resize(had + n);
}

}  // namespace qu

// Code points a block at a time: the built-in codecs decode runs in tight
// loops (ASCII eight bytes at a time) and any codec encodes a block with
// one replace, so transcoding costs no call per code point.
#pragma once

#include <cstring>

#include "base/charset/codec_support.h"
#include "core/memory/engine_allocator.h"

namespace qu {

// Code points on the stack per block.
constexpr uint32_t kCodecRunBlock = 1024;

// Decodes from it->offset while it is below end, at most max code points;
// answers how many. The values are exactly those of the codec's next slot.
uint32_t CodecRun_decode(EngineCore* engine, const ByteBuffer* buffer, const CharsetCodec* codec, CodecIterator* it,
                         uint32_t end, uint32_t* out, uint32_t max);

// Decodes [from->offset, end) of the source and writes it at `to` in the
// target (which may be the source buffer itself: end is fixed first), one
// replace per block, with the room for the whole text reserved once.
bool CodecRun_transcode(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec,
                        CodecIterator* from, uint32_t end, ByteBuffer* target, const CharsetCodec* targetCodec,
                        CodecIterator* to);

// Appends every code point from it->offset to the end of the buffer.
// Throws std::bad_alloc when the vector cannot grow.
void CodecRun_decodeAll(EngineCore* engine, const ByteBuffer* buffer, const CharsetCodec* codec, CodecIterator* it,
                        EngineVector<uint32_t>* out);

// Code points in the forms the UTF-8 and UTF-16 encoders write back unit
// for unit, so that text made of them may be copied as it lies: regular()
// answers the length of the one at p and its value, or 0 for anything else.
// UTF-8: the shortest form, no surrogate, U+FFFE or U+FFFF, nothing past
// U+10FFFF.
struct RegularUtf8 {
    static constexpr uint32_t kUnit = 1;
    static constexpr bool kBigEndian = false;
    static uint32_t regular(const uint8_t* p, uint32_t left, uint32_t* c) {
        uint8_t b = p[0];
        if (b < 0x80) return *c = b, 1;
        if (b < 0xC2 || b >= 0xF5 || left < 2 || (p[1] & 0xC0) != 0x80) return 0;
        if (b < 0xE0) return *c = uint32_t(b & 0x1F) << 6 | (p[1] & 0x3F), 2;
        if (left < 3 || (p[2] & 0xC0) != 0x80) return 0;
        uint32_t v = uint32_t(b & 0x0F) << 12 | uint32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        if (b < 0xF0) return v < 0x800 || v - 0xD800 < 0x800 || v >= 0xFFFE ? 0 : (*c = v, 3);
        if (left < 4 || (p[3] & 0xC0) != 0x80) return 0;
        v = uint32_t(b & 0x07) << 18 | uint32_t(p[1] & 0x3F) << 12 | uint32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
        return v < 0x10000 || v > 0x10FFFF ? 0 : (*c = v, 4);
    }
    // Writes a code point that regular() would accept.
    static uint8_t* write(uint8_t* out, uint32_t c) {
        if (c < 0x80) return *out = uint8_t(c), out + 1;
        if (c < 0x800) return out[0] = uint8_t(0xC0 | c >> 6), out[1] = uint8_t(0x80 | (c & 0x3F)), out + 2;
        if (c < 0x10000) {
            out[0] = uint8_t(0xE0 | c >> 12), out[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
            return out[2] = uint8_t(0x80 | (c & 0x3F)), out + 3;
        }
        out[0] = uint8_t(0xF0 | c >> 18), out[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
        out[2] = uint8_t(0x80 | ((c >> 6) & 0x3F)), out[3] = uint8_t(0x80 | (c & 0x3F));
        return out + 4;
    }
    static bool writable(uint32_t c) { return c <= 0x10FFFF && c - 0xD800 >= 0x800 && c != 0xFFFE && c != 0xFFFF; }
};

// Whole UTF-16 units and pairs; lone surrogates and a cut-off unit are not.
template <bool BigEndian>
struct RegularUtf16 {
    static constexpr uint32_t kUnit = 2;
    static constexpr bool kBigEndian = BigEndian;
    static uint32_t regular(const uint8_t* p, uint32_t left, uint32_t* c) {
        if (left < 2) return 0;
        uint32_t u = Codec_loadUnit<2>(p, BigEndian);
        if (u - 0xD800 >= 0x800) return *c = u, 2;
        if (u >= 0xDC00 || left < 4) return 0;
        uint32_t low = Codec_loadUnit<2>(p + 2, BigEndian);
        if (low - 0xDC00 >= 0x400) return 0;
        return *c = ((u & 0x3FF) << 10 | (low & 0x3FF)) + 0x10000, 4;
    }
    static uint8_t* write(uint8_t* out, uint32_t c) {
        if (c < 0x10000) return Codec_storeUnit<2>(out, c, BigEndian), out + 2;
        Codec_storeUnit<2>(out, ((c - 0x10000) >> 10) | 0xD800, BigEndian);
        Codec_storeUnit<2>(out + 2, (c & 0x3FF) | 0xDC00, BigEndian);
        return out + 4;
    }
    static bool writable(uint32_t c) { return c <= 0x10FFFF && c - 0xD800 >= 0x800; }
};

// The end of the regular code points from `at`, at most `end`.
template <class Form>
uint32_t Regular_end(const uint8_t* p, uint32_t at, uint32_t end) {
    while (at < end) {
        if (Form::kUnit == 1 && end - at >= 8) {
            uint64_t word;
            std::memcpy(&word, p + at, 8);
            uint64_t other = word & 0x8080808080808080ull;
            if (other == 0) {
                at += 8;
                continue;
            }
            at += uint32_t(__builtin_ctzll(other)) / 8;  // the ASCII before the first other byte
        }
        uint32_t c, n = Form::regular(p + at, end - at, &c);
        if (n == 0) break;
        at += n;
    }
    return at;
}

}  // namespace qu

// Normalization of encoded text. UTF-8 and UTF-16 go stretch by stretch:
// the runs that pass the quick check are copied as they are and only the
// stretches around code points that may fail are normalized. Other text is
// checked, then decoded, decomposed and composed as a whole. The
// properties, the decomposer and the composer are normalization_table's.
#include "base/unicode/normalization.h"

#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/charset/codec_runs.h"
#include "base/charset/utf8_codec.h"
#include "base/charset/wide_codecs.h"
#include "base/unicode/normalization_table.h"
#include "base/unicode/unicode_tables.h"
#include "core/engine/core_services.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

using namespace normalization;

// ---- Quick check ------------------------------------------------------------
// Whether normalizing the text with the mask (and composing it, or not)
// would leave it as it is: no code point that the form takes apart or that
// could compose with what precedes it, and non-starters in canonical order.
// One code point of the check; lastClass is the class of the one before.
inline __attribute__((always_inline)) bool staysNormal(const PropertyTable& t, uint32_t c, uint32_t mask,
                                                       bool compose, uint16_t stable, uint32_t& lastClass) {
    uint16_t p = properties(t, c);
    if (p == 0) {
        lastClass = 0;
        return true;
    }
    if (compose && (p & kComposesSecond)) return false;
    DecompositionResult result;
    if ((p & kDecomposes) && !(compose && (p & stable)) && decomposesInMask(c, mask, &result)) return false;
    uint32_t combiningClass = p & kClassMask;
    if (combiningClass != 0 && lastClass > combiningClass) return false;
    lastClass = combiningClass;
    return true;
}

// UTF-16 units checked where they lie, the common ones without decoding.
template <bool BigEndian>
bool quickCheckUtf16(const PropertyTable& t, const uint8_t* bytes, uint32_t at, uint32_t length, uint32_t mask,
                     bool compose) {
    uint16_t stable = stableFlag(mask);
    uint16_t flag = t.complete ? checkFlag(mask, compose) : 0;
    const uint8_t* mayFail = flag ? t.mayFail[checkForm(flag)] : nullptr;
    // Added to each lane, it carries into the lane's top bit from the limit on.
    uint32_t limit = flag ? t.firstMayFail[checkForm(flag)] : 1;
    uint64_t offset = 0x0001000100010001ull * (0x8000 - (limit < 0x8000 ? limit : 0x8000));
    uint32_t lastClass = 0;
    // Eight units that all pass whatever precedes them end on a starter;
    // a group with a unit that may not is checked unit by unit.
    uint32_t exact = at;
    // Four units below U+0080 at once: no high byte, no high bit in the low one.
    constexpr uint64_t kNotAscii = BigEndian ? 0x80FF80FF80FF80FFull : 0xFF80FF80FF80FF80ull;
    while (length - at >= 2) {
        if (flag && at >= exact && length - at >= 16) {
            if (eightBelow<BigEndian>(bytes + at, offset) || eightPass<BigEndian>(mayFail, bytes + at)) {
                at += 16;
                lastClass = 0;
                continue;
            }
            exact = at + 16;
        }
        if (length - at >= 8) {
            uint64_t units;
            std::memcpy(&units, bytes + at, 8);
            if ((units & kNotAscii) == 0) {
                at += 8;
                lastClass = 0;
                continue;
            }
        }
        uint32_t c = Codec_loadUnit<2>(bytes + at, BigEndian);
        at += 2;
        if (c < t.firstWithData) {
            lastClass = 0;
            continue;
        }
        if (c - 0xD800 < 0x400 && length - at >= 2) {
            uint32_t low = Codec_loadUnit<2>(bytes + at, BigEndian);
            if (low - 0xDC00 < 0x400) {
                c = ((c & 0x3FF) << 10 | (low & 0x3FF)) + 0x10000;
                at += 2;
            }
        }
        if (!staysNormal(t, c, mask, compose, stable, lastClass)) return false;
    }
    return true;  // a cut-off unit reads as U+FFFD, which stays
}

// The quick check over the whole text, decoded a block at a time.
bool quickCheck(EngineCore* engine, const PropertyTable& t, const ByteBuffer* source, const CharsetCodec* codec,
                uint32_t mask, bool compose) {
    CodecIterator it;
    codec->init(engine, source, &it);
    if (codec == &Utf16Codec || codec == &Utf16LeCodec || codec == &Utf16BeCodec)
        return it.byteOrder == kByteOrderBigEndian
                   ? quickCheckUtf16<true>(t, source->bytes, it.offset, source->length, mask, compose)
                   : quickCheckUtf16<false>(t, source->bytes, it.offset, source->length, mask, compose);
    uint32_t block[kCodecRunBlock];
    uint16_t stable = stableFlag(mask);
    uint32_t lastClass = 0;
    while (it.offset < source->length) {
        uint32_t n = CodecRun_decode(engine, source, codec, &it, source->length, block, kCodecRunBlock);
        for (uint32_t i = 0; i < n; ++i)
            if (!staysNormal(t, block[i], mask, compose, stable, lastClass)) return false;
    }
    return true;
}

// Whether the source's bytes are exactly what writing its code points into
// the empty target would give: the same fixed-order UTF-16 or UTF-32 codec
// (which writes every decoded value back as it was), whole units, and no
// byte-order mark at the start in either order.
bool copiesUnchanged(const ByteBuffer* source, const CharsetCodec* sourceCodec, const ByteBuffer* target,
                     const CharsetCodec* targetCodec) {
    if (sourceCodec != targetCodec || target->length != 0 || source->length == 0) return false;
    if (sourceCodec == &Utf16LeCodec || sourceCodec == &Utf16BeCodec) {
        if (source->length % 2) return false;
        uint32_t first = Codec_loadUnit<2>(source->bytes, false);
        return first != 0xFEFF && first != 0xFFFE;
    }
    if (sourceCodec == &Utf32LeCodec || sourceCodec == &Utf32BeCodec) {
        if (source->length % 4) return false;
        uint32_t first = Codec_loadUnit<4>(source->bytes, false);
        return first != 0xFEFF && first != 0xFFFE0000u;
    }
    return false;
}

// The Unicode forms hold every code point a decomposition produces, so
// composing the code points equals composing what such a target holds.
bool holdsEveryMark(const CharsetCodec* codec) {
    return codec == &Utf8Codec || codec == &Utf8BomCodec || codec == &Utf16Codec || codec == &Utf16BeCodec ||
           codec == &Utf16LeCodec || codec == &Utf32Codec || codec == &Utf32BeCodec || codec == &Utf32LeCodec;
}

using CodePoints = EngineVector<uint32_t>;

CodePoints decodeFrom(EngineCore* engine, const ByteBuffer* buffer, const CharsetCodec* codec, CodecIterator* it) {
    CodePoints points{EngineAllocator<uint32_t>(engine)};
    CodecRun_decodeAll(engine, buffer, codec, it, &points);
    return points;
}

// Replaces [start, end) of the buffer by the code points (the text's own
// replacement for what the charset lacks); *end ends behind them.
bool replaceWith(EngineCore* engine, ByteBuffer* buffer, const CharsetCodec* codec, CodecIterator* end,
                 uint32_t start, const uint32_t* points, size_t n) {
    if (n > 0x7FFFFFFF) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
    if (n == 0 && start == end->offset) return true;  // an empty text stays without storage
    end->replacement = kTextReplacement;
    return codec->replace(engine, buffer, &start, end, points, int32_t(n));
}

// Composes [start, end) of the buffer as the buffer holds it.
bool composeRange(EngineCore* engine, ByteBuffer* buffer, const CharsetCodec* codec, CodecIterator range,
                  uint32_t end) {
    uint32_t start = range.offset;
    range.replacement = kTextReplacement;
    CodePoints points{EngineAllocator<uint32_t>(engine)};
    ByteBuffer view = *buffer;
    view.length = end;
    CodecRun_decodeAll(engine, &view, codec, &range, &points);
    size_t n = composeRun(propertyTable(), points.data(), points.size());
    if (n == points.size()) return true;  // composition only ever shortens
    range.offset = end;
    return replaceWith(engine, buffer, codec, &range, start, points.data(), n);
}

// ---- Segment by segment -----------------------------------------------------
// Text that passes the check alone is copied as it is; only the stretch from
// the last boundary before a code point that may fail to the next boundary
// after it is decoded, normalized and written. A boundary is a code point
// without the form's check flag (see checkFlags), so normalizing stretch by
// stretch equals normalizing the whole text.

bool isUtf8Codec(const CharsetCodec* c) { return c == &Utf8Codec || c == &Utf8BomCodec; }
bool isUtf16Codec(const CharsetCodec* c) { return c == &Utf16Codec || c == &Utf16LeCodec || c == &Utf16BeCodec; }

// Runs between stretches are short: up to 32 bytes go as two overlapping
// fixed-size copies, the rest through memcpy.
inline void copyBytes(uint8_t* to, const uint8_t* from, uint32_t n) {
    auto two = [&](auto word) {
        constexpr uint32_t k = sizeof word;
        std::memcpy(&word, from, k);
        decltype(word) last;
        std::memcpy(&last, from + n - k, k);
        std::memcpy(to, &word, k);
        std::memcpy(to + n - k, &last, k);
    };
    struct Sixteen {
        uint64_t a, b;
    };
    if (n > 32) return (void)std::memcpy(to, from, n);
    if (n >= 16) return two(Sixteen{});
    if (n >= 8) return two(uint64_t{});
    if (n >= 4) return two(uint32_t{});
    if (n >= 2) return two(uint16_t{});
    if (n == 1) *to = *from;
}

// Writes runs and normalized stretches behind the target's text. Runs are
// copied when the target has the source's form and byte order; the first
// code point of an empty target goes through its codec, which settles the
// byte-order mark. Normalized code points are encoded inline for UTF-8 and
// UTF-16 targets, the rest through the codec.
struct SegmentWriter {
    EngineCore* engine;
    const ByteBuffer* source;
    const CharsetCodec* sourceCodec;
    CodecIterator from;  // the source's order and replacement
    ByteBuffer* target;
    const CharsetCodec* targetCodec;
    CodecIterator* to;
    bool sourceBig() const { return from.byteOrder == kByteOrderBigEndian; }
    bool targetBig() const { return to->byteOrder == kByteOrderBigEndian; }
    bool settled() const { return target->length != 0; }
    bool copies() const {
        if (!settled()) return false;
        if (isUtf8Codec(sourceCodec)) return isUtf8Codec(targetCodec);
        return isUtf16Codec(sourceCodec) && isUtf16Codec(targetCodec) && sourceBig() == targetBig();
    }
    bool transcode(uint32_t start, uint32_t end) {
        CodecIterator it = from;
        it.offset = start;
        return CodecRun_transcode(engine, source, sourceCodec, &it, end, target, targetCodec, to);
    }
    template <class Scan>
    bool run(uint32_t start, uint32_t end) {
        if (start >= end) return true;
        if (!settled()) {
            uint32_t c = 0;
            uint32_t first = Scan::regular(source->bytes + start, end - start, &c);
            if (!transcode(start, start + first)) return false;
            start += first;
        }
        if (!copies()) return transcode(start, end);
        uint32_t n = end - start;
        if (target->capacity - target->length < n + 4) {
            if (!ByteBuffer_append(engine, targetCodec->unitSize(), target, source->bytes + start, n)) return false;
        } else {
            // A run short enough goes as one fixed copy of 64 bytes where both
            // sides have them: no branch on its length.
            if (n <= 64 && source->length - start >= 64 && target->capacity - target->length >= 64)
                std::memcpy(target->bytes + target->length, source->bytes + start, 64);
            else
                copyBytes(target->bytes + target->length, source->bytes + start, n);
            target->length += n;
        }
        to->offset = target->length;
        return true;
    }
    // Bytes already in the target's form, behind a settled text.
    bool bytes(const uint8_t* p, uint32_t n) {
        if (target->capacity - target->length < n + 4 &&
            !ByteBuffer_reserve(engine, targetCodec->unitSize(), target, target->length + n))
            return false;
        if (n <= 24 && target->capacity - target->length >= 24)
            std::memcpy(target->bytes + target->length, p, 24);  // the cache's results have 24 bytes of room
        else
            copyBytes(target->bytes + target->length, p, n);
        target->length += n;
        to->offset = target->length;
        return true;
    }
    bool points(const uint32_t* c, size_t n) {
        if (n == 0) return true;
        if (n > 0x7FFFFFFF) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
        bool utf8 = isUtf8Codec(targetCodec), utf16 = isUtf16Codec(targetCodec);
        if (!settled() || !(utf8 || utf16)) return CodecWriter_insert(engine, target, targetCodec, to, c, int32_t(n));
        uint64_t most = uint64_t(target->length) + uint64_t(n) * 4;
        if (most + 4 > target->capacity) {
            if (most >= 0xFFFFFF00u) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
            if (!ByteBuffer_reserve(engine, targetCodec->unitSize(), target, uint32_t(most))) return false;
        }
        uint8_t* out = target->bytes + target->length;
        bool big = targetBig();
        for (size_t i = 0; i < n; ++i) {
            uint32_t v = c[i];
            if (utf16 && v < 0x10000) {
                Codec_storeUnit<2>(out, v, big), out += 2;
            } else if (utf16 && v <= 0x10FFFF) {
                Codec_storeUnit<2>(out, ((v - 0x10000) >> 10) | 0xD800, big);
                Codec_storeUnit<2>(out + 2, (v & 0x3FF) | 0xDC00, big), out += 4;
            } else if (utf8 && v < 0x80) {
                *out++ = uint8_t(v);
            } else if (utf8 && v < 0x800) {
                out[0] = uint8_t(0xC0 | v >> 6), out[1] = uint8_t(0x80 | (v & 0x3F)), out += 2;
            } else if (utf8 && v < 0xFFFE && v - 0xD800 >= 0x800) {
                out[0] = uint8_t(0xE0 | v >> 12), out[1] = uint8_t(0x80 | ((v >> 6) & 0x3F));
                out[2] = uint8_t(0x80 | (v & 0x3F)), out += 3;
            } else if (utf8 && v - 0x10000 < 0x100000) {
                out[0] = uint8_t(0xF0 | v >> 18), out[1] = uint8_t(0x80 | ((v >> 12) & 0x3F));
                out[2] = uint8_t(0x80 | ((v >> 6) & 0x3F)), out[3] = uint8_t(0x80 | (v & 0x3F)), out += 4;
            } else {
                // What the form has no plain encoding for follows the codec's rules.
                target->length = to->offset = uint32_t(out - target->bytes);
                return CodecWriter_insert(engine, target, targetCodec, to, c + i, 1) && points(c + i + 1, n - i - 1);
            }
        }
        target->length = to->offset = uint32_t(out - target->bytes);
        return true;
    }
};

// How many of the eight UTF-8 bytes in the word pass whatever precedes them
// without a branch per byte: 8 when all are ASCII or whole two-byte forms
// whose lead is at most the highest passing lead (lowLeads is 0x7F minus
// its low seven bits), the ASCII before the first other byte otherwise.
inline uint32_t passingBytes(uint64_t word, uint64_t lowLeads) {
    constexpr uint64_t kHigh = 0x8080808080808080ull, kOnes = 0x0101010101010101ull;
    uint64_t high = word & kHigh;
    if (high == 0) return 8;
    uint64_t bit6 = (word << 1) & kHigh, bit5 = (word << 2) & kHigh;
    uint64_t lead = high & bit6, continuation = high & ~bit6;
    uint64_t low = word & ~kHigh;
    uint64_t overLead = ((low + kOnes * lowLeads) & kHigh) & lead;  // above the highest passing lead
    uint64_t overlong = ~((low + kOnes * (0x80 - 0x42)) & kHigh) & lead;  // 0xC0 and 0xC1
    bool whole = (lead << 8) == continuation && !(lead >> 56);  // each lead followed by its one byte
    if (whole && (lead & bit5) == 0 && overLead == 0 && overlong == 0) return 8;
    return uint32_t(__builtin_ctzll(high)) / 8;
}

// Stretches of up to eight bytes and what they normalize to, by their bytes.
struct SegmentCache {
    struct Slot {
        uint64_t key = 0;
        uint32_t length = 0;  // 0: empty
        uint32_t resultLength = 0;
        uint8_t result[24];
        void keep(const uint8_t* p, uint32_t n, uint32_t readable, const uint8_t* r, uint32_t rn) {
            if (rn > sizeof result) return;
            key = keyOf(p, n, readable);
            length = n;
            resultLength = rn;
            std::memcpy(result, r, rn);
        }
    };
    Slot slots[64];
    // One whole load where eight bytes are there to read: a copy of n bytes
    // into the key would stall the load behind it.
    static uint64_t keyOf(const uint8_t* p, uint32_t n, uint32_t readable) {
        uint64_t key = 0;
        if (readable < 8) return std::memcpy(&key, p, n), key;
        std::memcpy(&key, p, 8);
        return n == 8 ? key : key & ((uint64_t(1) << (8 * n)) - 1);
    }
    Slot* find(const uint8_t* p, uint32_t n, uint32_t readable, bool* hit) {
        uint64_t key = keyOf(p, n, readable);
        Slot* slot = &slots[((key ^ n) * 0x9E3779B97F4A7C15ull) >> 58];
        *hit = slot->length == n && slot->key == key;
        return slot;
    }
};

template <class Scan>
bool normalizeSegments(EngineCore* engine, const PropertyTable& t, const ByteBuffer* source,
                       const CharsetCodec* sourceCodec, CodecIterator from, uint32_t mask, bool compose,
                       ByteBuffer* target, const CharsetCodec* targetCodec, CodecIterator* to) {
    uint16_t flag = checkFlag(mask, compose);
    const uint8_t* mayFail = t.mayFail[checkForm(flag)];
    uint32_t limit = t.firstMayFail[checkForm(flag)];
    auto passes = [&](uint32_t c) {
        if (c < limit) return true;
        if (c < 0x10000) return !((mayFail[c >> 3] >> (c & 7)) & 1);
        return !(properties(t, c) & flag);
    };
    bool asciiPasses = limit >= 0x80;
    // The highest lead byte whose two-byte forms all lie below the limit.
    uint32_t highestLead = limit >= 0x800 ? 0xDF : limit >= 0xC0 ? 0xC0 | ((limit >> 6) - 1) : 0xC1;
    uint64_t lowLeads = 0x7F - (highestLead & 0x7F);
    SegmentWriter writer{engine, source, sourceCodec, from, target, targetCodec, to};
    CodePoints in{EngineAllocator<uint32_t>(engine)};
    CodePoints out{EngineAllocator<uint32_t>(engine)};
    Decomposer<CodePoints> decomposer{t, mask, out, 0, {}};
    SegmentCache cache;
    const uint8_t* bytes = source->bytes;
    uint32_t end = source->length, at = from.offset;
    // Room for the text and some growth at once; the growth rule does the rest.
    uint64_t room = uint64_t(end) + end / 8 + 16;
    if (room < 0xFFFFFF00u && !ByteBuffer_reserve(engine, targetCodec->unitSize(), target, uint32_t(room)))
        return false;
    // The copy resumes at copyFrom; a stretch starts at boundary: the last
    // code point that passed when composing (it may take what follows), the
    // point itself when decomposing.
    uint32_t copyFrom = at, boundary = at;
    uint32_t lastClass = 0;  // of the code point before, for the check in place
    while (at < end) {
        // The runs that pass: whole groups of units below the first that may
        // fail, then code point by code point.
        uint32_t scanned = at, last = 0;
        if constexpr (Scan::kUnit == 2) {
#if defined(__SSE2__)
            // Eight units a step below the limit; the first that is not is
            // looked up, and the scan goes on behind it when it passes.
            const __m128i bias = _mm_set1_epi16(int16_t(0x8000));
            const __m128i below = _mm_set1_epi16(int16_t((limit < 0x10000 ? limit : 0xFFFF) ^ 0x8000));
            while (end - at >= 16) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
                if (Scan::kBigEndian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
                uint32_t under = uint32_t(_mm_movemask_epi8(_mm_cmplt_epi16(_mm_xor_si128(v, bias), below)));
                if (under == 0xFFFF) {
                    at += 16;
                    continue;
                }
                at += uint32_t(__builtin_ctz(~under));  // two mask bits per unit: the unit's byte offset
                uint32_t u = Codec_loadUnit<2>(bytes + at, Scan::kBigEndian);
                if ((mayFail[u >> 3] >> (u & 7)) & 1) break;
                at += 2;
            }
#else
            uint64_t offset = 0x0001000100010001ull * (0x8000 - (limit < 0x8000 ? limit : 0x8000));
            while (end - at >= 16 && eightBelow<Scan::kBigEndian>(bytes + at, offset)) at += 16;
#endif
            while (end - at >= 2) {
                uint32_t u = Codec_loadUnit<2>(bytes + at, Scan::kBigEndian);
                if (u >= limit && ((mayFail[u >> 3] >> (u & 7)) & 1)) break;
                at += 2;
            }
            last = 2;
        } else {
            while (at < end) {
                if (asciiPasses && end - at >= 8) {
                    uint64_t word;
                    std::memcpy(&word, bytes + at, 8);
                    if (uint32_t k = passingBytes(word, lowLeads)) {
                        at += k, last = (word >> (8 * k - 8) & 0x80) ? 2 : 1;
                        continue;
                    }
                }
                uint32_t c = 0, n = Scan::regular(bytes + at, end - at, &c);
                if (!n || !passes(c)) break;
                at += n, last = n;
            }
        }
        if (at != scanned) boundary = compose ? at - last : at, lastClass = 0;
        if (at >= end) break;
        uint32_t c = 0;
        uint32_t n = Scan::regular(bytes + at, end - at, &c);
        if (n && passes(c)) {  // a pair that passes
            boundary = compose ? at : at + n;
            lastClass = 0;
            at += n;
            continue;
        }
        // A mark in canonical order that takes nothing apart and composes
        // with nothing stays in the run; the stretch to normalize, should a
        // later one fail, still starts at the boundary.
        if (n && c >= 0x300) {  // no combining class below U+0300
            uint16_t p = properties(t, c);
            uint32_t combiningClass = p & kClassMask;
            if (combiningClass >= lastClass && combiningClass != 0 && !(p & kDecomposes) &&
                !(compose && (p & kComposesSecond))) {
                lastClass = combiningClass;
                at += n;
                continue;
            }
        }
        uint32_t start = boundary;
        if (!writer.run<Scan>(copyFrom, start)) return false;
        bool malformed = false;
        for (at += n; at < end;) {
            n = Scan::regular(bytes + at, end - at, &c);
            if (n && passes(c)) break;
            at += n;
            malformed |= n == 0;
            if (n == 0) {  // malformed input goes as the codec decodes it
                CodecIterator it = from;
                it.offset = at;
                sourceCodec->next(engine, source, &it);
                at = it.offset;
            }
        }
        copyFrom = boundary = at;
        // Texts repeat their few short stretches: their results are kept.
        uint32_t length = at - start;
        SegmentCache::Slot* slot = nullptr;
        if (!malformed && length <= 8 && writer.copies()) {
            bool hit;
            slot = cache.find(bytes + start, length, end - start, &hit);
            if (hit) {
                if (!writer.bytes(slot->result, slot->resultLength)) return false;
                continue;
            }
        }
        in.resize(length / Scan::kUnit + 1);
        CodecIterator it = from;
        it.offset = start;
        ByteBuffer view = *source;
        view.length = at;
        in.resize(CodecRun_decode(engine, &view, sourceCodec, &it, at, in.data(), uint32_t(in.size())));
        out.clear();
        decomposer.lastStarter = 0;
        for (uint32_t p : in) decomposer.append(p);
        size_t count = compose ? composeRun(t, out.data(), out.size()) : out.size();
        uint32_t written = target->length;
        if (!writer.points(out.data(), count)) return false;
        if (slot) slot->keep(bytes + start, length, end - start, target->bytes + written, target->length - written);
    }
    return writer.run<Scan>(copyFrom, end);
}

// The stretch-by-stretch road: UTF-8 and UTF-16 sources into an empty UTF
// target, with the full table. False when it does not apply (nothing done).
bool normalizeBySegments(EngineCore* engine, const PropertyTable& t, const ByteBuffer* source,
                         const CharsetCodec* sourceCodec, const CodecIterator& from, uint32_t mask, bool compose,
                         ByteBuffer* target, const CharsetCodec* targetCodec, CodecIterator* to, bool* ok) {
    if (!t.complete || !checkFlag(mask, compose) || target->length != 0 || to->offset != 0 ||
        !holdsEveryMark(targetCodec))
        return false;
    if (isUtf8Codec(sourceCodec))
        *ok = normalizeSegments<RegularUtf8>(engine, t, source, sourceCodec, from, mask, compose, target, targetCodec,
                                             to);
    else if (isUtf16Codec(sourceCodec))
        *ok = from.byteOrder == kByteOrderBigEndian
                  ? normalizeSegments<RegularUtf16<true>>(engine, t, source, sourceCodec, from, mask, compose, target,
                                                       targetCodec, to)
                  : normalizeSegments<RegularUtf16<false>>(engine, t, source, sourceCodec, from, mask, compose, target,
                                                        targetCodec, to);
    else
        return false;
    return true;
}

bool normalizeInto(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec, uint32_t mask,
                   ByteBuffer* target, const CharsetCodec* targetCodec, bool compose) try {
    const PropertyTable& table = propertyTable();
    CodecIterator from;
    sourceCodec->init(engine, source, &from);
    // The result goes to the start of the target, behind a byte-order mark.
    CodecIterator at;
    targetCodec->init(engine, target, &at);
    at.replacement = kTextReplacement;
    uint32_t start = at.offset;
    bool direct = holdsEveryMark(targetCodec);
    bool ok = true;
    if (normalizeBySegments(engine, table, source, sourceCodec, from, mask, compose, target, targetCodec, &at, &ok))
        return ok;
    // Text already in the form is copied or transcoded as it is.
    if (direct && quickCheck(engine, table, source, sourceCodec, mask, compose)) {
        if (copiesUnchanged(source, sourceCodec, target, targetCodec))
            return ByteBuffer_append(engine, targetCodec->unitSize(), target, source->bytes, source->length);
        return CodecRun_transcode(engine, source, sourceCodec, &from, source->length, target, targetCodec, &at);
    }
    CodePoints in = decodeFrom(engine, source, sourceCodec, &from);
    CodePoints out{EngineAllocator<uint32_t>(engine)};
    out.reserve(in.size() + in.size() / 4);
    Decomposer<CodePoints> decomposer{table, mask, out, 0, {}};
    for (uint32_t c : in) decomposer.append(c);
    in.clear();
    in.shrink_to_fit();
    size_t n = compose && direct ? composeRun(table, out.data(), out.size()) : out.size();
    if (!replaceWith(engine, target, targetCodec, &at, start, out.data(), n)) return false;
    if (!compose || direct) return true;
    // A charset that lacks some marks composes what it holds of them.
    CodecIterator range = at;
    range.offset = start;
    return composeRange(engine, target, targetCodec, range, at.offset);
} catch (const std::bad_alloc&) {
    return Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
}

EngineString* newTransformed(EngineCore* engine, const EngineString* string, uint32_t mask, bool compose) {
    EngineString* result = EngineString_new(engine, string->codec);
    if (!result) return nullptr;
    if (normalizeInto(engine, &string->buffer, string->codec, mask, &result->buffer, result->codec, compose))
        return result;
    TypeRegistry_destroyObject(engine, result);
    return nullptr;
}

}  // namespace

bool EngineString_decompose(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec,
                            uint32_t tagMask, ByteBuffer* target, const CharsetCodec* targetCodec) {
    return normalizeInto(engine, source, sourceCodec, tagMask, target, targetCodec, false);
}

bool EngineString_normalize(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec,
                            uint32_t tagMask, ByteBuffer* target, const CharsetCodec* targetCodec) {
    return normalizeInto(engine, source, sourceCodec, tagMask, target, targetCodec, true);
}

bool EngineString_compose(EngineCore* engine, ByteBuffer* buffer, const CharsetCodec* codec) try {
    CodecIterator it;
    codec->init(engine, buffer, &it);
    return composeRange(engine, buffer, codec, it, buffer->length);
} catch (const std::bad_alloc&) {
    return Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
}

EngineString* EngineString_newDecomposed(EngineCore* engine, const EngineString* string, uint32_t tagMask) {
    return newTransformed(engine, string, tagMask, false);
}

EngineString* EngineString_newNormalized(EngineCore* engine, const EngineString* string, uint32_t tagMask) {
    return newTransformed(engine, string, tagMask, true);
}

bool EngineString_deleteMarks(EngineCore* engine, ByteBuffer* buffer, const CharsetCodec* codec, uint32_t lowest,
                              uint32_t highest) try {
    const PropertyTable& table = propertyTable();
    CodecIterator it;
    codec->init(engine, buffer, &it);
    it.replacement = kTextReplacement;
    uint32_t start = it.offset;
    CodePoints points = decodeFrom(engine, buffer, codec, &it);
    size_t kept = 0;
    for (uint32_t c : points) {
        uint32_t combiningClass = properties(table, c) & kClassMask;
        if (combiningClass < lowest || combiningClass > highest) points[kept++] = c;
    }
    if (kept == points.size()) return true;
    return replaceWith(engine, buffer, codec, &it, start, points.data(), kept);
} catch (const std::bad_alloc&) {
    return Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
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

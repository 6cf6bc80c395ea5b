#include "base/charset/caller_text.h"

#include <cstring>

#include "base/charset/charset_object.h"
#include "base/charset/codec_runs.h"
#include "core/engine/core_services.h"
#include "core/stream/memory_stream.h"

namespace qu {
namespace {

// Source bytes converted into the scratch block between two copies into
// the caller's memory: the block stays in the cache.
constexpr uint32_t kBlockBytes = 16u << 10;
// Source bytes one buffer view covers at most (buffer lengths are 32 bits).
constexpr uint64_t kViewBytes = 1u << 30;

constexpr uint32_t kMark = 0xFEFF;

bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }
bool isUtf8(const CharsetCodec* codec) { return codec->id == kCharsetUtf8 || codec->id == kCharsetUtf8Bom; }
bool isWide(const CharsetCodec* codec) { return codec->unitSize() > 1; }
bool isUtf16(const CharsetCodec* codec) {
    return codec->id == kCharsetUtf16 || codec->id == kCharsetUtf16Le || codec->id == kCharsetUtf16Be;
}
uint32_t contraryMark(uint32_t unit) { return unit == 2 ? 0xFFFEu : 0xFFFE0000u; }

uint32_t loadUnit(const uint8_t* p, uint32_t unit, uint32_t order) {
    bool bigEndian = order == kByteOrderBigEndian;
    return unit == 2 ? Codec_loadUnit<2>(p, bigEndian) : Codec_loadUnit<4>(p, bigEndian);
}

// One UTF-8 sequence as the stream reader takes it: its length, or 0 when
// it is malformed (a continuation byte first, a byte that does not
// continue it, or the end of the text inside it).
uint32_t utf8Sequence(const uint8_t* p, uint64_t left, uint32_t* value) {
    static constexpr uint8_t kPayload[7] = {0, 0, 0x1F, 0x0F, 0x07, 0x03, 0x01};
    uint8_t b = p[0];
    if (b < 0x80) return *value = b, 1;
    if (isContinuation(b)) return 0;
    uint32_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : (b & 0xFC) == 0xF8 ? 5 : 6;
    uint32_t v = b & kPayload[n];
    for (uint32_t i = 1; i < n; ++i) {
        if (i >= left || !isContinuation(p[i])) return 0;
        v = v << 6 | (p[i] & 0x3F);
    }
    *value = v;
    return n;
}

// Where the well-formed UTF-8 from `at` ends: at the first malformed
// sequence (*malformed set) or, in text that ends at its first zero code
// point, at a longer form of zero.
// How many of the eight bytes from p are ASCII and whole two-byte forms
// (a lead in the last byte is left for the next word), checked without a
// branch per byte; 0 when the word holds anything else.
uint32_t eightWellFormed(const uint8_t* p) {
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    uint64_t w;
    std::memcpy(&w, p, 8);
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte is the lowest");
    uint64_t high = w & kHigh, bit6 = (w << 1) & kHigh, bit5 = (w << 2) & kHigh;
    uint64_t continuation = high & ~bit6, lead = high & bit6 & ~bit5, longer = high & bit6 & bit5;
    uint64_t lastLead = lead & 0x8000000000000000ull;
    lead &= ~lastLead;
    if (longer != 0 || (lead << 8) != continuation) return 0;
    return lastLead ? 7 : 8;
}

uint64_t utf8WellFormedEnd(const uint8_t* p, uint64_t at, uint64_t length, bool nulEnds, bool* malformed) {
    *malformed = false;
    while (at < length) {
        if (length - at >= 8) {
            uint64_t word;
            std::memcpy(&word, p + at, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                at += 8;
                continue;
            }
            // Zero's two-byte form ends text that ends at its first zero.
            if (uint32_t n = nulEnds ? 0 : eightWellFormed(p + at)) {
                at += n;
                continue;
            }
        }
        // Two- and three-byte forms inline; zero has such forms too.
        uint8_t b = p[at];
        if ((b & 0xE0) == 0xC0 && length - at >= 2 && isContinuation(p[at + 1])) {
            if (nulEnds && b == 0xC0 && p[at + 1] == 0x80) return at;
            at += 2;
            continue;
        }
        if ((b & 0xF0) == 0xE0 && length - at >= 3 && isContinuation(p[at + 1]) && isContinuation(p[at + 2])) {
            if (nulEnds && b == 0xE0 && p[at + 1] == 0x80 && p[at + 2] == 0x80) return at;
            at += 3;
            continue;
        }
        uint32_t value;
        uint32_t n = utf8Sequence(p + at, length - at, &value);
        if (n == 0) return *malformed = true, at;
        if (nulEnds && value == 0) return at;
        at += n;
    }
    return at;
}

// Skips the byte-order marks a wide reader skips at the start, settling
// the order; false at a mark against an order already chosen.
bool skipWideMarks(const uint8_t* p, uint64_t length, uint32_t unit, uint64_t* at, uint32_t* order) {
    while (length - *at >= unit) {
        uint32_t u = loadUnit(p + *at, unit, *order);
        if (u == kMark) {
            if (*order == kByteOrderNone) *order = kByteOrderLittleEndian;
        } else if (u == contraryMark(unit)) {
            if (*order != kByteOrderNone) return false;
            *order = kByteOrderBigEndian;
        } else {
            return true;
        }
        *at += unit;
    }
    return true;
}

// Bytes of a view of at most `most` bytes that ends between two code
// points of well-formed text.
uint64_t viewLength(const CharsetCodec* codec, const uint8_t* p, uint64_t most, uint32_t order) {
    uint32_t unit = codec->unitSize();
    if (isUtf8(codec)) {
        while (most > 0 && isContinuation(p[most])) --most;
    } else if (unit > 1) {
        most -= most % unit;
        if (unit == 2 && loadUnit(p + most - 2, 2, order) - 0xD800 < 0x400) most -= 2;  // keep a pair whole
    }
    return most;
}

// Caller memory written as a text writer over a memory stream writes it:
// the target codec's start (a byte-order mark) first, then the code
// points, encoded a block at a time into a scratch buffer and copied; what
// does not fit is only counted.
struct CallerTarget {
    EngineCore* engine;
    uint8_t* data;
    uint64_t capacity;
    uint64_t count = 0;
    const CharsetCodec* codec;
    // The scratch holds one zero unit ahead of the text, so that the
    // codec's replace never takes it for text that starts afresh (and
    // writes a mark of its own); the iterator stays behind it.
    ByteBuffer scratch{nullptr, 0, 0};
    CodecIterator it;
    uint32_t lead;
    bool started = false;

    CallerTarget(EngineCore* e, MemoryStreamParams* target, const CharsetCodec* c, uint32_t replacement)
        : engine(e), data(const_cast<uint8_t*>(target->data)), capacity(target->data ? target->size : 0), codec(c), lead(c->unitSize()) {
        ByteBuffer empty{nullptr, 0, 0};
        codec->init(engine, &empty, &it);  // the order of a fixed-order variant
        it.replacement = replacement;
    }
    ~CallerTarget() { CoreServices_free(engine, scratch.bytes); }
    CallerTarget(const CallerTarget&) = delete;
    CallerTarget& operator=(const CallerTarget&) = delete;

    void put(const uint8_t* bytes, uint64_t n) {
        if (count < capacity) std::memcpy(data + count, bytes, capacity - count < n ? capacity - count : n);
        count += n;
    }
    void flush() {
        put(scratch.bytes + lead, scratch.length - lead);
        scratch.length = it.offset = lead;
    }

    // The writer's start before the first code point; *consumed is 1 when
    // the mark written stands for that code point.
    bool start(uint32_t first, uint32_t* consumed) {
        *consumed = 0;
        if (!ByteBuffer_reserve(engine, lead, &scratch, lead)) return false;
        std::memset(scratch.bytes, 0, lead);
        scratch.length = it.offset = lead;
        if (codec->id == kCharsetUtf8Bom) {
            static constexpr uint8_t kUtf8Mark[3] = {0xEF, 0xBB, 0xBF};
            put(kUtf8Mark, 3);
        } else if (codec->id == kCharsetUtf16 || codec->id == kCharsetUtf32) {
            it.byteOrder = first == contraryMark(lead) ? kByteOrderBigEndian : kByteOrderLittleEndian;
            uint8_t mark[4];
            if (lead == 2)
                Codec_storeUnit<2>(mark, kMark, it.byteOrder == kByteOrderBigEndian);
            else
                Codec_storeUnit<4>(mark, kMark, it.byteOrder == kByteOrderBigEndian);
            put(mark, lead);
            if (first == kMark || first == contraryMark(lead)) *consumed = 1;
        }
        started = true;
        return true;
    }

    bool write(const uint32_t* codePoints, uint32_t n) {
        if (n == 0) return true;
        uint32_t skip = 0;
        if (!started && !start(codePoints[0], &skip)) return false;
        if (!CodecWriter_insert(engine, &scratch, codec, &it, codePoints + skip, int32_t(n - skip))) return false;
        flush();
        return true;
    }

    // Everything from from->offset up to end of the source.
    bool transcode(const ByteBuffer* source, const CharsetCodec* sourceCodec, CodecIterator* from, uint32_t end) {
        if (!started && from->offset < end) {
            uint32_t first;
            CodecRun_decode(engine, source, sourceCodec, from, end, &first, 1);
            if (!write(&first, 1)) return false;
        }
        bool sameForm = (isUtf8(sourceCodec) && isUtf8(codec)) ||
                        (sourceCodec->unitSize() == 2 && lead == 2 && isUtf16(sourceCodec) && isUtf16(codec) &&
                         (from->byteOrder == kByteOrderBigEndian) == (it.byteOrder == kByteOrderBigEndian));
        while (from->offset < end) {
            if (sameForm) {
                // Regular forms come out as they went in: copied, not transcoded.
                bool big = from->byteOrder == kByteOrderBigEndian;
                uint32_t copied = isUtf8(codec) ? Regular_end<RegularUtf8>(source->bytes, from->offset, end)
                                  : big         ? Regular_end<RegularUtf16<true>>(source->bytes, from->offset, end)
                                                : Regular_end<RegularUtf16<false>>(source->bytes, from->offset, end);
                put(source->bytes + from->offset, copied - from->offset);
                if ((from->offset = copied) >= end) break;
                uint32_t one;
                if (!write(&one, CodecRun_decode(engine, source, sourceCodec, from, end, &one, 1))) return false;
                continue;
            }
            uint32_t stop = end - from->offset > kBlockBytes ? from->offset + kBlockBytes : end;
            if (!CodecRun_transcode(engine, source, sourceCodec, from, stop, &scratch, codec, &it)) return false;
            flush();
        }
        return true;
    }
};

// The source bytes [at, end), which hold no bad input, through views the
// buffer decoders can take.
bool writeRange(CallerTarget* out, const CharsetCodec* codec, const uint8_t* data, uint64_t at, uint64_t end,
                uint32_t order, uint32_t replacement) {
    while (at < end) {
        uint64_t size = end - at > kViewBytes ? viewLength(codec, data + at, kViewBytes, order) : end - at;
        ByteBuffer view{const_cast<uint8_t*>(data + at), uint32_t(size), uint32_t(size)};
        CodecIterator from{0, order, replacement};
        if (!out->transcode(&view, codec, &from, uint32_t(size))) return false;
        at += from.offset;
    }
    return true;
}

}  // namespace

bool CallerText_transcode(EngineCore* engine, const CharsetCodec* sourceCodec, uint32_t sourceReplacement,
                          const MemoryStreamParams* source, const CharsetCodec* targetCodec,
                          uint32_t targetReplacement, MemoryStreamParams* target) {
    const uint8_t* data = source->data;
    bool nulEnds = source->size == kMemoryStreamUnknownSize;
    if (!data && source->size != 0) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    CoreServices_setError(engine, QU_ERR_NONE, nullptr);
    CallerTarget out(engine, target, targetCodec, targetReplacement);
    uint64_t length = nulEnds ? Charset_unitLength(sourceCodec, data) : source->size;
    uint64_t at = 0;
    ByteBuffer empty{nullptr, 0, 0};
    CodecIterator initial;
    sourceCodec->init(engine, &empty, &initial);
    uint32_t order = initial.byteOrder;
    bool malformed = false, contrary = false;
    if (isUtf8(sourceCodec)) {
        uint32_t value;
        for (uint32_t n; at < length && (n = utf8Sequence(data + at, length - at, &value)) != 0 && value == kMark;)
            at += n;
        length = utf8WellFormedEnd(data, at, length, nulEnds, &malformed);
    } else if (isWide(sourceCodec)) {
        contrary = !skipWideMarks(data, length, sourceCodec->unitSize(), &at, &order);
        if (contrary) length = at;
    } else if (nulEnds && sourceReplacement == 0 && sourceCodec->id == kCharsetUsAscii) {
        // Every byte above ASCII reads as the replacement, zero: the end.
        uint64_t end = 0;
        while (end < length && data[end] < 0x80) ++end;
        length = end;
    }
    bool written = writeRange(&out, sourceCodec, data, at, length, order, sourceReplacement);
    target->size = out.count;
    if (!written) return false;
    if (malformed) {
        CoreServices_setError(engine, QU_ERR_INVALID_ARGUMENT, "malformed utf-8 sequence");
        return false;
    }
    return !contrary || Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
}

bool CallerText_encode(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec,
                       const CharsetCodec* targetCodec, uint32_t targetReplacement, MemoryStreamParams* target) {
    CallerTarget out(engine, target, targetCodec, targetReplacement);
    CodecIterator from;
    sourceCodec->init(engine, source, &from);
    bool written = out.transcode(source, sourceCodec, &from, source->length);
    target->size = out.count;
    return written;
}

}  // namespace qu

// UTF-16 and UTF-32 with their big- and little-endian variants. Both read
// and write units in the iterator's or stream's byte order (little-endian
// while none is chosen) and share the byte-order-mark rules; UTF-16 adds
// surrogate pairs.
#include "base/charset/wide_codecs.h"

#include "base/charset/codec_support.h"
#include "core/engine/core_services.h"

namespace qu {
namespace {

constexpr uint32_t kMark = 0xFEFF;

bool isHighSurrogate(uint32_t u) { return u - 0xD800 < 0x400; }
bool isLowSurrogate(uint32_t u) { return u - 0xDC00 < 0x400; }
uint32_t joinSurrogates(uint32_t high, uint32_t low) { return ((high & 0x3FF) << 10 | (low & 0x3FF)) + 0x10000; }

struct Utf16Form {
    static constexpr uint32_t kUnit = 2;
    static constexpr uint32_t kContraryMark = 0xFFFE;  // the mark read in the other order
    static constexpr bool kPairs = true;
    // Code points above U+10FFFF have no UTF-16 form.
    static uint32_t encodableOr(uint32_t c, uint32_t replacement) {
        if (c <= 0x10FFFF) return c;
        return replacement <= 0x10FFFF ? replacement : kReplacementCharacter;
    }
    static uint32_t units(uint32_t c, uint32_t out[2]) {
        if (c < 0x10000) return out[0] = c, 1;
        out[0] = (((c - 0x10000) >> 10) | 0xD800) & 0xFFFF;
        out[1] = ((c & 0x3FF) | 0xDC00) & 0xFFFF;
        return 2;
    }
};

struct Utf32Form {
    static constexpr uint32_t kUnit = 4;
    static constexpr uint32_t kContraryMark = 0xFFFE0000;
    static constexpr bool kPairs = false;
    static uint32_t encodableOr(uint32_t c, uint32_t) { return c; }  // no validation
    static uint32_t units(uint32_t c, uint32_t out[2]) { return out[0] = c, 1; }
};

template <class Form>
uint32_t load(const ByteBuffer* buffer, uint32_t offset, uint32_t byteOrder) {
    return Codec_loadUnit<Form::kUnit>(buffer->bytes + offset, byteOrder == kByteOrderBigEndian);
}

template <class Form>
bool initWide(EngineCore*, const ByteBuffer* buffer, CodecIterator* it) {
    *it = {0, kByteOrderNone, kDefaultReplacement};
    if (buffer->length < Form::kUnit) return true;
    uint32_t first = Codec_loadUnit<Form::kUnit>(buffer->bytes, false);
    if (first == kMark)
        *it = {Form::kUnit, kByteOrderLittleEndian, kDefaultReplacement};
    else if (first == Form::kContraryMark)
        *it = {Form::kUnit, kByteOrderBigEndian, kDefaultReplacement};
    return true;
}

// A mark at the start of the text overrides the variant's own order.
template <class Form, uint32_t Order>
bool initOrdered(EngineCore* engine, const ByteBuffer* buffer, CodecIterator* it) {
    initWide<Form>(engine, buffer, it);
    if (it->byteOrder == kByteOrderNone) it->byteOrder = Order;
    return true;
}

// A trailing partial unit (a length that is no multiple of the unit size)
// decodes as U+FFFD; nothing behind the length is read.
template <class Form>
uint32_t nextWide(EngineCore*, const ByteBuffer* buffer, CodecIterator* it) {
    if (buffer->length - it->offset < Form::kUnit) {
        it->offset = buffer->length;
        return kReplacementCharacter;
    }
    uint32_t unit = load<Form>(buffer, it->offset, it->byteOrder);
    it->offset += Form::kUnit;
    if (Form::kPairs && isHighSurrogate(unit) && buffer->length - it->offset >= Form::kUnit) {
        uint32_t low = load<Form>(buffer, it->offset, it->byteOrder);
        if (isLowSurrogate(low)) {
            it->offset += Form::kUnit;
            return joinSurrogates(unit, low);
        }
    }
    return unit;
}

template <class Form>
uint32_t previousWide(EngineCore*, const ByteBuffer* buffer, CodecIterator* it) {
    if (uint32_t partial = it->offset % Form::kUnit) {
        it->offset -= partial;
        return kReplacementCharacter;
    }
    it->offset -= Form::kUnit;
    uint32_t unit = load<Form>(buffer, it->offset, it->byteOrder);
    if (Form::kPairs && isLowSurrogate(unit) && it->offset >= Form::kUnit) {
        uint32_t high = load<Form>(buffer, it->offset - Form::kUnit, it->byteOrder);
        if (isHighSurrogate(high)) {
            it->offset -= Form::kUnit;
            return joinSurrogates(high, unit);
        }
    }
    return unit;
}

// Units the code points take: one each below U+10000, so only the rest
// are looked at closely.
template <class Form>
uint64_t unitCount(const uint32_t* codePoints, int32_t n, uint32_t replacement) {
    uint64_t units = uint64_t(n);
    uint32_t scratch[2];
    for (int32_t i = 0; i < n; ++i)
        if (codePoints[i] >= 0x10000) units += Form::units(Form::encodableOr(codePoints[i], replacement), scratch) - 1;
    return units;
}

// The order is a template argument so that the common case compiles to
// plain stores.
template <class Form, bool BigEndian>
void storeUnits(uint8_t* out, const uint32_t* codePoints, int32_t n, uint32_t replacement) {
    for (int32_t i = 0; i < n; ++i) {
        uint32_t c = codePoints[i];
        if (c < 0x10000) {
            Codec_storeUnit<Form::kUnit>(out, c, BigEndian);
            out += Form::kUnit;
            continue;
        }
        uint32_t units[2];
        uint32_t count = Form::units(Form::encodableOr(c, replacement), units);
        for (uint32_t k = 0; k < count; ++k, out += Form::kUnit) Codec_storeUnit<Form::kUnit>(out, units[k], BigEndian);
    }
}

template <class Form>
bool replaceWide(EngineCore* engine, ByteBuffer* buffer, const uint32_t* start, CodecIterator* it,
                 const uint32_t* codePoints, int32_t n) {
    if (!Codec_checkReplace(engine, buffer, start, it, codePoints, n)) return false;
    uint32_t from = *start;
    // Text that starts afresh begins with the mark of its order: a first
    // U+FEFF or contrary mark stands for it and chooses the order when none
    // is chosen; any other first code point gets a little-endian mark.
    bool writeMark = false;
    int32_t first = 0;
    if (n > 0 && buffer->length - (it->offset - from) == 0) {
        uint32_t c = codePoints[0];
        bool isMark = c == kMark || c == Form::kContraryMark;
        if (it->byteOrder == kByteOrderNone) {
            it->byteOrder = c == Form::kContraryMark ? kByteOrderBigEndian : kByteOrderLittleEndian;
            writeMark = true;
        } else {
            writeMark = isMark;
        }
        if (isMark) first = 1;
    }
    uint64_t units = (writeMark ? 1 : 0) + unitCount<Form>(codePoints + first, n - first, it->replacement);
    uint64_t size = units * Form::kUnit;
    uint8_t* out = Codec_openGap(engine, buffer, from, it->offset, size, Form::kUnit);
    if (!out) return false;
    bool bigEndian = it->byteOrder == kByteOrderBigEndian;
    if (writeMark) Codec_storeUnit<Form::kUnit>(out, kMark, bigEndian), out += Form::kUnit;
    if (bigEndian)
        storeUnits<Form, true>(out, codePoints + first, n - first, it->replacement);
    else
        storeUnits<Form, false>(out, codePoints + first, n - first, it->replacement);
    it->offset = from + uint32_t(size);
    return true;
}

template <class Form>
uint32_t unitSizeWide() {
    return Form::kUnit;
}
template <class Form>
const uint8_t* terminateWide(EngineCore* engine, ByteBuffer* buffer) {
    return Codec_terminate(engine, buffer, Form::kUnit);
}

// Reads one unit byte by byte, pushed-back bytes first; on a failure the
// bytes taken are pushed back and *taken says how many they were.
template <class Form>
bool readUnit(EngineCore* engine, CodecStreamState* state, StreamReadFunction read, InputStream* stream,
              uint8_t raw[Form::kUnit], uint32_t* unit, uint32_t* taken = nullptr) {
    for (uint32_t i = 0; i < Form::kUnit; ++i) {
        if (!StreamState_take(engine, state, read, stream, &raw[i])) {
            if (taken) *taken = i;
            while (i > 0) StreamState_push(state, raw[--i]);
            return false;
        }
    }
    *unit = Codec_loadUnit<Form::kUnit>(raw, StreamState_bigEndian(state));
    return true;
}

// Order: 0 for UTF-16 and UTF-32, else the variant's fixed order bit.
template <class Form, uint8_t Order>
bool readWide(EngineCore* engine, CodecStreamState* state, uint32_t* codePoint, StreamReadFunction read,
              InputStream* stream) {
    uint8_t raw[Form::kUnit];
    uint32_t unit;
    for (;;) {
        if (Order) StreamState_setOrder(state, Order);
        uint32_t taken;
        if (!readUnit<Form>(engine, state, read, stream, raw, &unit, &taken)) {
            if (taken == 0 || CoreServices_getError(engine, nullptr) != QU_ERR_END_OF_DATA) return false;
            // A unit cut off by the end of the data reads as U+FFFD, as in a
            // buffer; its bytes are used up, so the next read ends the text.
            state->flags = uint8_t((state->flags & ~kStreamPendingMask) | (StreamState_pendingCount(state) - taken));
            CoreServices_setError(engine, QU_ERR_NONE, nullptr);
            StreamState_markStart(state);
            *codePoint = kReplacementCharacter;
            return true;
        }
        if (StreamState_startHandled(state)) break;
        if (unit == kMark) {
            if (!StreamState_hasOrder(state)) StreamState_setOrder(state, kStreamLittleEndian);
            continue;
        }
        if (unit == Form::kContraryMark) {
            if (StreamState_hasOrder(state)) return false;  // a mark against the chosen order
            StreamState_setOrder(state, kStreamBigEndian);
            continue;
        }
        StreamState_markStart(state);
        break;
    }
    // A high surrogate takes the next unit only when that is a low
    // surrogate; otherwise the next unit stays for the next read.
    if constexpr (Form::kPairs) {
      if (isHighSurrogate(unit)) {
        uint8_t nextRaw[Form::kUnit];
        uint32_t low;
        if (readUnit<Form>(engine, state, read, stream, nextRaw, &low)) {
            if (isLowSurrogate(low)) {
                *codePoint = joinSurrogates(unit, low);
                return true;
            }
            for (uint32_t i = Form::kUnit; i > 0; --i) StreamState_push(state, nextRaw[i - 1]);
        }
      }
    }
    *codePoint = unit;
    return true;
}

template <class Form>
bool writeUnits(EngineCore* engine, CodecStreamState* state, const uint32_t* units, uint32_t count,
                StreamWriteFunction write, OutputStream* stream) {
    uint8_t bytes[2 * Form::kUnit];
    for (uint32_t k = 0; k < count; ++k)
        Codec_storeUnit<Form::kUnit>(bytes + k * Form::kUnit, units[k], StreamState_bigEndian(state));
    return Codec_writeBytes(engine, write, stream, bytes, count * Form::kUnit);
}

template <class Form, uint8_t Order>
bool writeWide(EngineCore* engine, CodecStreamState* state, uint32_t codePoint, StreamWriteFunction write,
               OutputStream* stream) {
    if (Order) {
        StreamState_setOrder(state, Order);
        StreamState_markStart(state);
    }
    if (!StreamState_startHandled(state)) {
        bool isMark = codePoint == kMark || codePoint == Form::kContraryMark;
        if (!StreamState_hasOrder(state))
            StreamState_setOrder(state, codePoint == Form::kContraryMark ? kStreamBigEndian : kStreamLittleEndian);
        if (!writeUnits<Form>(engine, state, &kMark, 1, write, stream)) return false;
        StreamState_markStart(state);
        if (isMark) return true;  // the mark stands for it
    }
    uint32_t units[2];
    uint32_t count = Form::units(Form::encodableOr(codePoint, CodecStream_replacement(state)), units);
    return writeUnits<Form>(engine, state, units, count, write, stream);
}

template <class Form, uint32_t IteratorOrder, uint8_t StreamOrder>
constexpr CharsetCodec wideCodec(uint64_t id, const char* name) {
    return {id,
            name,
            IteratorOrder ? initOrdered<Form, IteratorOrder> : initWide<Form>,
            nextWide<Form>,
            previousWide<Form>,
            replaceWide<Form>,
            Codec_advanceByDecoding<nextWide<Form>>,
            unitSizeWide<Form>,
            terminateWide<Form>,
            readWide<Form, StreamOrder>,
            writeWide<Form, StreamOrder>};
}

}  // namespace

const CharsetCodec Utf16Codec = wideCodec<Utf16Form, 0, 0>(kCharsetUtf16, "UTF-16");
const CharsetCodec Utf16BeCodec =
    wideCodec<Utf16Form, kByteOrderBigEndian, kStreamBigEndian>(kCharsetUtf16Be, "UTF-16BE");
const CharsetCodec Utf16LeCodec =
    wideCodec<Utf16Form, kByteOrderLittleEndian, kStreamLittleEndian>(kCharsetUtf16Le, "UTF-16LE");
const CharsetCodec Utf32Codec = wideCodec<Utf32Form, 0, 0>(kCharsetUtf32, "UTF-32");
const CharsetCodec Utf32BeCodec =
    wideCodec<Utf32Form, kByteOrderBigEndian, kStreamBigEndian>(kCharsetUtf32Be, "UTF-32BE");
const CharsetCodec Utf32LeCodec =
    wideCodec<Utf32Form, kByteOrderLittleEndian, kStreamLittleEndian>(kCharsetUtf32Le, "UTF-32LE");

}  // namespace qu

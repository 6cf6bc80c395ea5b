// UTF-8 and UTF-8Y (UTF-8 whose stream writer puts a byte-order mark first).
// Decoding accepts the historical forms of up to six bytes and checks
// nothing else; malformed input becomes U+FFFD.
#include "base/charset/utf8_codec.h"

#include <cstring>

#include "base/charset/codec_support.h"
#include "core/engine/core_services.h"

namespace qu {
namespace {

bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Length of the form a lead byte starts (2 to 6) and its payload bits; the
// forward decoder takes 0xFE and 0xFF as six-byte leads too.
uint32_t leadLength(uint8_t b, uint32_t* payload) {
    if ((b & 0xE0) == 0xC0) return *payload = b & 0x1F, 2;
    if ((b & 0xF0) == 0xE0) return *payload = b & 0x0F, 3;
    if ((b & 0xF8) == 0xF0) return *payload = b & 0x07, 4;
    if ((b & 0xFC) == 0xF8) return *payload = b & 0x03, 5;
    return *payload = b & 0x01, 6;
}

// Length of the form a lead starts when stepping back: 0xFE, 0xFF and ASCII
// are no leads there.
uint32_t backwardLeadLength(uint8_t b, uint32_t* payload) {
    if (b < 0x80 || isContinuation(b) || b >= 0xFE) return 0;
    return leadLength(b, payload);
}

// Surrogates, the two noncharacters U+FFFE and U+FFFF, and values the
// signed encoding has no form for become the replacement.
bool encodable(uint32_t c) { return !((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF || c > 0x7FFFFFFF); }
uint32_t encodableOr(uint32_t c, uint32_t replacement) {
    if (encodable(c)) return c;
    return encodable(replacement) ? replacement : kReplacementCharacter;
}

uint32_t encodedLength(uint32_t c) {
    if (c <= 0x7F) return 1;
    if (c <= 0x7FF) return 2;
    if (c <= 0xFFFF) return 3;
    if (c <= 0x1FFFFF) return 4;
    if (c <= 0x3FFFFFF) return 5;
    return 6;
}

uint32_t encode(uint32_t c, uint8_t* out) {
    static constexpr uint8_t kLead[7] = {0, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    uint32_t n = encodedLength(c);
    for (uint32_t i = n - 1; i > 0; --i) {
        out[i] = uint8_t(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = uint8_t(kLead[n] | c);
    return n;
}

bool initUtf8(EngineCore*, const ByteBuffer* buffer, CodecIterator* it) {
    *it = {0, kByteOrderNone, kDefaultReplacement};
    const uint8_t* b = buffer->bytes;
    if (buffer->length >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) *it = {3, kByteOrderBigEndian, kDefaultReplacement};
    return true;
}

uint32_t nextUtf8(EngineCore*, const ByteBuffer* buffer, CodecIterator* it) {
    const uint8_t* bytes = buffer->bytes;
    uint8_t b = bytes[it->offset++];
    if (b < 0x80) return b;
    if (isContinuation(b)) return kReplacementCharacter;
    uint32_t value;
    uint32_t n = leadLength(b, &value);
    for (uint32_t i = 1; i < n; ++i) {
        if (it->offset >= buffer->length) return kReplacementCharacter;
        uint8_t c = bytes[it->offset];
        if (!isContinuation(c)) return kReplacementCharacter;  // read again as the next lead
        value = value << 6 | (c & 0x3F);
        ++it->offset;
    }
    return value;
}

uint32_t previousUtf8(EngineCore*, const ByteBuffer* buffer, CodecIterator* it) {
    const uint8_t* bytes = buffer->bytes;
    uint32_t end = it->offset;
    uint8_t b = bytes[--it->offset];
    if (b < 0x80) return b;
    if (!isContinuation(b) || it->offset == 0) return kReplacementCharacter;
    uint32_t value = b & 0x3F, shift = 6, continuations = 1;
    uint32_t at = it->offset;  // the earliest continuation byte so far
    while (at > 0) {
        uint8_t lead = bytes[at - 1];
        if (isContinuation(lead)) {
            if (continuations == 5) break;
            value |= uint32_t(lead & 0x3F) << shift;
            shift += 6;
            ++continuations;
            --at;
            continue;
        }
        uint32_t payload;
        uint32_t n = backwardLeadLength(lead, &payload);
        if (n == continuations + 1) {
            it->offset = at - 1;
            return value | payload << shift;
        }
        if (n > continuations + 1) {  // a truncated form: covered whole
            it->offset = at - 1;
            return kReplacementCharacter;
        }
        break;
    }
    it->offset = end - 1;  // only the last continuation byte
    return kReplacementCharacter;
}

bool replaceUtf8(EngineCore* engine, ByteBuffer* buffer, const uint32_t* start, CodecIterator* it,
                 const uint32_t* codePoints, int32_t n) {
    if (!Codec_checkReplace(engine, buffer, start, it, codePoints, n)) return false;
    uint32_t from = *start;
    uint64_t size = 0;
    for (int32_t i = 0; i < n; ++i)
        size += codePoints[i] < 0x80 ? 1 : encodedLength(encodableOr(codePoints[i], it->replacement));
    uint8_t* out = Codec_openGap(engine, buffer, from, it->offset, size, 1);
    if (!out) return false;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t c = codePoints[i];
        if (c < 0x80) {
            *out++ = uint8_t(c);
        } else if (c < 0x800) {
            out[0] = uint8_t(0xC0 | c >> 6);
            out[1] = uint8_t(0x80 | (c & 0x3F));
            out += 2;
        } else {
            out += encode(encodableOr(c, it->replacement), out);
        }
    }
    it->offset = from + uint32_t(size);
    return true;
}

constexpr auto advanceUtf8 = Codec_advanceByDecoding<nextUtf8>;
uint32_t unitSizeUtf8() { return 1; }
const uint8_t* terminateUtf8(EngineCore* engine, ByteBuffer* buffer) { return Codec_terminate(engine, buffer, 1); }

void malformed(EngineCore* engine) { CoreServices_setError(engine, QU_ERR_INVALID_ARGUMENT, "malformed utf-8 sequence"); }

bool readUtf8(EngineCore* engine, CodecStreamState* state, uint32_t* codePoint, StreamReadFunction read,
              InputStream* stream) {
    for (;;) {
        uint8_t b;
        if (!StreamState_take(engine, state, read, stream, &b)) return false;
        uint32_t value = b;
        if (b >= 0x80) {
            if (isContinuation(b)) return malformed(engine), false;
            uint32_t n = leadLength(b, &value);
            for (uint32_t i = 1; i < n; ++i) {
                uint8_t c;
                if (!StreamState_take(engine, state, read, stream, &c)) {
                    // Data that ends inside a sequence is malformed too: the
                    // reader must not take the cut-off text for a whole one.
                    if (CoreServices_getError(engine, nullptr) == QU_ERR_END_OF_DATA) malformed(engine);
                    return false;
                }
                if (!isContinuation(c)) {
                    StreamState_push(state, c);  // the next read starts with it
                    return malformed(engine), false;
                }
                value = value << 6 | (c & 0x3F);
            }
        }
        if (!StreamState_startHandled(state)) {
            if (value == 0xFEFF) continue;
            StreamState_markStart(state);
        }
        *codePoint = value;
        return true;
    }
}

bool writeUtf8(EngineCore* engine, CodecStreamState* state, uint32_t codePoint, StreamWriteFunction write,
               OutputStream* stream) {
    uint8_t bytes[6];
    uint32_t n = encode(encodableOr(codePoint, CodecStream_replacement(state)), bytes);
    return Codec_writeBytes(engine, write, stream, bytes, n);
}

bool writeUtf8WithMark(EngineCore* engine, CodecStreamState* state, uint32_t codePoint, StreamWriteFunction write,
                       OutputStream* stream) {
    if (!StreamState_startHandled(state)) {
        static constexpr uint8_t kMark[3] = {0xEF, 0xBB, 0xBF};
        if (!Codec_writeBytes(engine, write, stream, kMark, 3)) return false;
        StreamState_markStart(state);
    }
    return writeUtf8(engine, state, codePoint, write, stream);
}

}  // namespace

const CharsetCodec Utf8Codec = {kCharsetUtf8, "UTF-8", initUtf8, nextUtf8, previousUtf8, replaceUtf8,
                                advanceUtf8, unitSizeUtf8, terminateUtf8, readUtf8, writeUtf8};
const CharsetCodec Utf8BomCodec = {kCharsetUtf8Bom, "UTF-8Y", initUtf8, nextUtf8, previousUtf8, replaceUtf8,
                                   advanceUtf8, unitSizeUtf8, terminateUtf8, readUtf8, writeUtf8WithMark};

bool Utf8_mayHoldOverlongAscii(const uint8_t* bytes, uint32_t length) {
    uint32_t i = 0;
    // Only bytes of 0xC0 and above can lead such a form: eight bytes at a
    // time while none has its two top bits set (most text is ASCII or has
    // few leads).
    for (; length - i >= 8; i += 8) {
        uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        if (w & (w << 1) & 0x8080808080808080ull) break;
    }
    for (; i < length; ++i) {
        uint8_t b = bytes[i];
        if (b == 0xC0 || b == 0xC1 || b == 0xE0 || b == 0xF0 || b == 0xF8 || b == 0xFC || b == 0xFE) return true;
    }
    return false;
}

uint32_t Utf8_formValue(const uint8_t* bytes, uint32_t left, uint32_t* taken) {
    uint32_t value;
    uint32_t n = leadLength(bytes[0], &value);
    for (uint32_t k = 1; k < n; ++k) {
        if (k >= left || !isContinuation(bytes[k])) {
            *taken = k;
            return kReplacementCharacter;
        }
        value = value << 6 | (bytes[k] & 0x3F);
    }
    *taken = n;
    return value;
}

}  // namespace qu

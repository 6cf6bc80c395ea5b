// Charset codecs inside the engine: the public codec records under their
// C++ names, and the pieces the codecs, engine strings and charset objects
// share (buffer splicing, byte-at-a-time stream transfer, unit access in
// either byte order, the terminator, writing code points into a buffer).
#pragma once

#include <quillora/quillora.h>

#include <cstddef>
#include <cstdint>

#include "base/unicode/unicode_data.h"
#include "core/memory/byte_buffer.h"

namespace qu {

using ::CharsetCodec;
using ::CodecIterator;
using ::CodecStream;
using ::CodecStreamState;
using ::StreamReadFunction;
using ::StreamWriteFunction;

constexpr uint32_t kReplacementCharacter = 0xFFFD;
constexpr uint32_t kDefaultReplacement = QU_CODEC_DEFAULT_REPLACEMENT;

enum CharsetId : uint32_t {
    kCharsetUsAscii = QU_CHARSET_US_ASCII,
    kCharsetIso8859_1 = QU_CHARSET_ISO_8859_1,
    kCharsetIso8859_15 = QU_CHARSET_ISO_8859_15,
    kCharsetWindows1252 = QU_CHARSET_WINDOWS_1252,
    kCharsetUtf8 = QU_CHARSET_UTF8,
    kCharsetUtf8Bom = QU_CHARSET_UTF8_BOM,
    kCharsetUtf16 = QU_CHARSET_UTF16,
    kCharsetUtf16Be = QU_CHARSET_UTF16_BE,
    kCharsetUtf16Le = QU_CHARSET_UTF16_LE,
    kCharsetUtf32 = QU_CHARSET_UTF32,
    kCharsetUtf32Be = QU_CHARSET_UTF32_BE,
    kCharsetUtf32Le = QU_CHARSET_UTF32_LE,
    kCharsetCount = QU_CHARSET_COUNT,
};

enum CodecByteOrder : uint32_t {
    kByteOrderNone = QU_BYTE_ORDER_NONE,
    kByteOrderBigEndian = QU_BYTE_ORDER_BIG_ENDIAN,
    kByteOrderLittleEndian = QU_BYTE_ORDER_LITTLE_ENDIAN,
};

enum CodecStreamFlags : uint8_t {
    kStreamPendingMask = QU_CODEC_STREAM_PENDING_MASK,
    kStreamBigEndian = QU_CODEC_STREAM_BIG_ENDIAN,
    kStreamLittleEndian = QU_CODEC_STREAM_LITTLE_ENDIAN,
    kStreamStartHandled = QU_CODEC_STREAM_START_HANDLED,
};

inline uint32_t CodecStream_replacement(const CodecStreamState* state) {
    return reinterpret_cast<const CodecStream*>(state)->replacement;
}

// Turns the bytes [start, end) of the buffer into room for `inserted` bytes,
// moving the tail once and keeping terminatorSize bytes free behind the new
// length. Answers where the inserted bytes go, or NULL (error recorded) when
// the range is not inside the text or the buffer cannot grow.
uint8_t* Codec_openGap(EngineCore* engine, ByteBuffer* buffer, uint32_t start, uint32_t end, uint64_t inserted,
                       uint32_t terminatorSize);

// Checks the arguments every replace shares; records the error and answers
// false when they are unusable.
bool Codec_checkReplace(EngineCore* engine, const ByteBuffer* buffer, const uint32_t* start, const CodecIterator* it,
                        const uint32_t* codePoints, int32_t n);

// One zero code unit behind the text; a static zero unit for an empty buffer.
const uint8_t* Codec_terminate(EngineCore* engine, ByteBuffer* buffer, uint32_t unitSize);

// The advance slot of a codec whose code points vary in length: steps with
// its own decoder over up to n code points and answers how many.
template <uint32_t (*Next)(EngineCore*, const ByteBuffer*, CodecIterator*)>
uint32_t Codec_advanceByDecoding(EngineCore* engine, const ByteBuffer* buffer, CodecIterator* it, uint32_t n) {
    uint32_t stepped = 0;
    while (stepped < n && it->offset < buffer->length) {
        Next(engine, buffer, it);
        ++stepped;
    }
    return stepped;
}

inline bool Codec_readByte(EngineCore* engine, StreamReadFunction read, InputStream* stream, uint8_t* byte) {
    return read(engine, stream, byte, 1, 1);
}
inline bool Codec_writeBytes(EngineCore* engine, StreamWriteFunction write, OutputStream* stream,
                             const uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (!write(engine, stream, bytes + i, 1, 1)) return false;
    return true;
}

// Units of 2 or 4 bytes; big-endian only for kByteOrderBigEndian.
template <uint32_t Size>
uint32_t Codec_loadUnit(const uint8_t* p, bool bigEndian) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < Size; ++i) v |= uint32_t(p[bigEndian ? Size - 1 - i : i]) << (8 * i);
    return v;
}
template <uint32_t Size>
void Codec_storeUnit(uint8_t* p, uint32_t v, bool bigEndian) {
    for (uint32_t i = 0; i < Size; ++i) p[bigEndian ? Size - 1 - i : i] = uint8_t(v >> (8 * i));
}

inline bool StreamState_bigEndian(const CodecStreamState* s) { return (s->flags & kStreamBigEndian) != 0; }
inline bool StreamState_hasOrder(const CodecStreamState* s) {
    return (s->flags & (kStreamBigEndian | kStreamLittleEndian)) != 0;
}
inline void StreamState_setOrder(CodecStreamState* s, uint8_t orderBit) {
    s->flags = uint8_t((s->flags & ~(kStreamBigEndian | kStreamLittleEndian)) | orderBit);
}
inline bool StreamState_startHandled(const CodecStreamState* s) { return (s->flags & kStreamStartHandled) != 0; }
inline void StreamState_markStart(CodecStreamState* s) { s->flags |= kStreamStartHandled; }

// Pushed-back bytes: the last pushed is taken first.
inline uint32_t StreamState_pendingCount(const CodecStreamState* s) { return s->flags & kStreamPendingMask; }
inline bool StreamState_push(CodecStreamState* s, uint8_t byte) {
    uint32_t n = StreamState_pendingCount(s);
    if (n == 3) return false;
    s->pending[n] = byte;
    s->flags = uint8_t((s->flags & ~kStreamPendingMask) | (n + 1));
    return true;
}
// A pushed-back byte if there is one, else one from the stream.
inline bool StreamState_take(EngineCore* engine, CodecStreamState* s, StreamReadFunction read, InputStream* stream,
                             uint8_t* byte) {
    uint32_t n = StreamState_pendingCount(s);
    if (n == 0) return Codec_readByte(engine, read, stream, byte);
    *byte = s->pending[n - 1];
    s->flags = uint8_t((s->flags & ~kStreamPendingMask) | (n - 1));
    return true;
}

// ---- Writing code points into a buffer ----------------------------------------
constexpr uint32_t kTextReplacement = 26;  // what strings write for what a charset cannot hold

// Inserts n code points at the iterator, which ends behind them.
inline bool CodecWriter_insert(EngineCore* engine, ByteBuffer* buffer, const CharsetCodec* codec, CodecIterator* it,
                               const uint32_t* codePoints, int32_t n) {
    uint32_t at = it->offset;
    return codec->replace(engine, buffer, &at, it, codePoints, n);
}

// An iterator over the buffer (byte order learnt from its start) placed at
// the end of the text, ready for appending.
inline CodecIterator CodecWriter_atEnd(EngineCore* engine, const ByteBuffer* buffer, const CharsetCodec* codec) {
    CodecIterator it;
    codec->init(engine, buffer, &it);
    it.replacement = kTextReplacement;
    it.offset = buffer->length;
    return it;
}

// Combining classes compared as signed numbers would put a code point
// without a class (0xFFFFFFFF) before the preceding starter; the engine
// treats such code points as starters, as the Unicode Standard does.
inline uint32_t CombiningClass_orStarter(uint32_t codePoint) {
    uint32_t combiningClass = UnicodeData_combiningClass(codePoint);
    return combiningClass == 0xFFFFFFFFu ? 0 : combiningClass;
}

}  // namespace qu

// Charset codecs: static records that decode and encode code points inside
// byte buffers and through byte streams, one per charset id (1 to 12).
// Malformed buffer contents never fail: they become code points.
#pragma once

#include <quillora/quillora.h>

#include <cstddef>
#include <cstdint>

#include "core/memory/byte_buffer.h"

namespace qu {

struct InputStream;
struct OutputStream;

constexpr uint32_t kNoCodePoint = 0xFFFFFFFFu;
constexpr uint32_t kReplacementCharacter = 0xFFFD;
constexpr uint32_t kDefaultReplacement = 26;  // set by every init

enum CharsetId : uint32_t {
    kCharsetUsAscii = 1,
    kCharsetIso8859_1 = 2,
    kCharsetIso8859_15 = 3,
    kCharsetWindows1252 = 4,
    kCharsetUtf8 = 5,
    kCharsetUtf8Bom = 6,
    kCharsetUtf16 = 7,
    kCharsetUtf16Be = 8,
    kCharsetUtf16Le = 9,
    kCharsetUtf32 = 10,
    kCharsetUtf32Be = 11,
    kCharsetUtf32Le = 12,
    kCharsetCount = 12,
};

enum CodecByteOrder : uint32_t {
    kByteOrderNone = 0,
    kByteOrderBigEndian = 1,  // also: a UTF-8 text whose mark was skipped
    kByteOrderLittleEndian = 2,
};

// A caller-held position inside an encoded buffer.
struct CodecIterator {
    uint32_t offset;       // bytes from the buffer start
    uint32_t byteOrder;    // CodecByteOrder
    uint32_t replacement;  // written in place of what the charset cannot encode
};
static_assert(sizeof(CodecIterator) == 12, "three u32 fields");

// Kept by text readers and writers, followed there by the u32 replacement
// code point that the read and write functions take from behind it.
struct CodecStreamState {
    uint8_t pending[3];  // bytes pushed back by the UTF-8 reader, last pushed taken first
    uint8_t flags;       // CodecStreamFlags
};
static_assert(sizeof(CodecStreamState) == 4, "three bytes and the flags");

enum CodecStreamFlags : uint8_t {
    kStreamPendingMask = 3,
    kStreamBigEndian = 4,
    kStreamLittleEndian = 8,
    kStreamStartHandled = 16,
};

// A stream state as text readers and writers hold it.
struct CodecStream {
    CodecStreamState state;
    uint32_t replacement;
};
static_assert(offsetof(CodecStream, replacement) == 4, "the replacement follows the state");

using StreamReadFunction = bool (*)(EngineCore* engine, InputStream* stream, void* buffer, uint64_t elemSize,
                                    uint64_t count);
using StreamWriteFunction = bool (*)(EngineCore* engine, OutputStream* stream, const void* bytes, uint64_t elemSize,
                                     uint64_t count);

struct CharsetCodec {
    uint64_t id;
    const char* name;
    bool (*init)(EngineCore* engine, const ByteBuffer* buffer, CodecIterator* it);
    // Only while it->offset is below the length.
    uint32_t (*next)(EngineCore* engine, const ByteBuffer* buffer, CodecIterator* it);
    // Only while it->offset is above the start.
    uint32_t (*previous)(EngineCore* engine, const ByteBuffer* buffer, CodecIterator* it);
    // Replaces the bytes from *start up to it->offset by the encoding of n
    // code points; it->offset ends behind them. False only when the buffer
    // cannot grow.
    bool (*replace)(EngineCore* engine, ByteBuffer* buffer, const uint32_t* start, CodecIterator* it,
                    const uint32_t* codePoints, int32_t n);
    // Steps over up to n code points (0xFFFFFFFF: the rest); answers how many.
    uint32_t (*advance)(EngineCore* engine, const ByteBuffer* buffer, CodecIterator* it, uint32_t n);
    uint32_t (*unitSize)();
    // Writes one zero code unit behind the text (in the terminator room).
    const uint8_t* (*terminate)(EngineCore* engine, ByteBuffer* buffer);
    // The state is the head of a CodecStream.
    bool (*read)(EngineCore* engine, CodecStreamState* state, uint32_t* codePoint, StreamReadFunction read,
                 InputStream* stream);
    bool (*write)(EngineCore* engine, CodecStreamState* state, uint32_t codePoint, StreamWriteFunction write,
                  OutputStream* stream);
};
static_assert(sizeof(CharsetCodec) == 11 * sizeof(void*), "id, name and nine functions");
static_assert(offsetof(CharsetCodec, init) == 16 && offsetof(CharsetCodec, write) == 80, "CharsetCodec layout");

inline uint32_t CodecStream_replacement(const CodecStreamState* state) {
    return reinterpret_cast<const CodecStream*>(state)->replacement;
}

}  // namespace qu

/* Quillora engine: charset codecs, the static records that decode and
 * encode code points inside byte buffers and through byte streams, one per
 * charset id. The charset registry hands them out by id or by name.
 * Malformed buffer contents never fail: they become code points. */
#ifndef QUILLORA_CODEC_H
#define QUILLORA_CODEC_H

#include "quillora_streams.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Charset ids ------------------------------------------------------------- */
#define QU_CHARSET_US_ASCII 1u
#define QU_CHARSET_ISO_8859_1 2u
#define QU_CHARSET_ISO_8859_15 3u
#define QU_CHARSET_WINDOWS_1252 4u
#define QU_CHARSET_UTF8 5u
#define QU_CHARSET_UTF8_BOM 6u
#define QU_CHARSET_UTF16 7u
#define QU_CHARSET_UTF16_BE 8u
#define QU_CHARSET_UTF16_LE 9u
#define QU_CHARSET_UTF32 10u
#define QU_CHARSET_UTF32_BE 11u
#define QU_CHARSET_UTF32_LE 12u
#define QU_CHARSET_COUNT 12u

/* Code point meaning "none" throughout the codec functions. */
#define QU_NO_CODE_POINT 0xFFFFFFFFu
/* The replacement character every codec init puts into its iterator. */
#define QU_CODEC_DEFAULT_REPLACEMENT 26u

/* ---- Byte orders (CodecIterator.byteOrder) ------------------------------------ */
#define QU_BYTE_ORDER_NONE 0u
#define QU_BYTE_ORDER_BIG_ENDIAN 1u /* also: a UTF-8 text whose mark was skipped */
#define QU_BYTE_ORDER_LITTLE_ENDIAN 2u

/* A caller-held position inside an encoded buffer. */
typedef struct CodecIterator {
    uint32_t offset;      /* bytes from the buffer start */
    uint32_t byteOrder;   /* QU_BYTE_ORDER_* */
    uint32_t replacement; /* written in place of what the charset cannot encode */
} CodecIterator;

/* Kept by text readers and writers, followed there by the u32 replacement
 * code point that the read and write functions take from behind it. */
typedef struct CodecStreamState {
    uint8_t pending[3]; /* bytes pushed back by the UTF-8 reader, last pushed taken first */
    uint8_t flags;      /* QU_CODEC_STREAM_* */
} CodecStreamState;

/* CodecStreamState.flags */
#define QU_CODEC_STREAM_PENDING_MASK 3u
#define QU_CODEC_STREAM_BIG_ENDIAN 4u
#define QU_CODEC_STREAM_LITTLE_ENDIAN 8u
#define QU_CODEC_STREAM_START_HANDLED 16u

/* A stream state as text readers and writers hold it. */
typedef struct CodecStream {
    CodecStreamState state;
    uint32_t replacement;
} CodecStream;

/* How a codec reads and writes bytes of a stream. */
typedef bool (*StreamReadFunction)(EngineCore* engine, InputStream* stream, void* buffer, uint64_t elemSize,
                                   uint64_t count);
typedef bool (*StreamWriteFunction)(EngineCore* engine, OutputStream* stream, const void* bytes, uint64_t elemSize,
                                    uint64_t count);

typedef struct CharsetCodec {
    uint64_t id; /* QU_CHARSET_* */
    const char* name;
    bool (*init)(EngineCore* engine, const ByteBuffer* buffer, CodecIterator* it);
    /* Only while it->offset is below the length. */
    uint32_t (*next)(EngineCore* engine, const ByteBuffer* buffer, CodecIterator* it);
    /* Only while it->offset is above the start. */
    uint32_t (*previous)(EngineCore* engine, const ByteBuffer* buffer, CodecIterator* it);
    /* Replaces the bytes from *start up to it->offset by the encoding of n
     * code points; it->offset ends behind them. False only when the buffer
     * cannot grow. */
    bool (*replace)(EngineCore* engine, ByteBuffer* buffer, const uint32_t* start, CodecIterator* it,
                    const uint32_t* codePoints, int32_t n);
    /* Steps over up to n code points (0xFFFFFFFF: the rest); answers how many. */
    uint32_t (*advance)(EngineCore* engine, const ByteBuffer* buffer, CodecIterator* it, uint32_t n);
    uint32_t (*unitSize)(void);
    /* Writes one zero code unit behind the text (in the terminator room). */
    const uint8_t* (*terminate)(EngineCore* engine, ByteBuffer* buffer);
    /* The state is the head of a CodecStream. */
    bool (*read)(EngineCore* engine, CodecStreamState* state, uint32_t* codePoint, StreamReadFunction read,
                 InputStream* stream);
    bool (*write)(EngineCore* engine, CodecStreamState* state, uint32_t codePoint, StreamWriteFunction write,
                  OutputStream* stream);
} CharsetCodec;

QU_STATIC_ASSERT(sizeof(CodecIterator) == 12, "three u32 fields");
QU_STATIC_ASSERT(sizeof(CodecStreamState) == 4, "three bytes and the flags");
QU_STATIC_ASSERT(offsetof(CodecStream, replacement) == 4, "the replacement follows the state");
QU_STATIC_ASSERT(sizeof(CharsetCodec) == 11 * sizeof(void*), "id, name and nine functions");
QU_STATIC_ASSERT(offsetof(CharsetCodec, init) == 16 && offsetof(CharsetCodec, write) == 80, "CharsetCodec layout");

#ifdef __cplusplus
}
#endif

#endif /* QUILLORA_CODEC_H */

/* Quillora engine: byte buffers and the two abstract byte streams, whose
 * method-table slots every stream class fills and every caller reads
 * through. */
#ifndef QUILLORA_STREAMS_H
#define QUILLORA_STREAMS_H

#include "quillora_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A growable byte array embedded in its owner. A zeroed record is an empty
 * buffer; the owner frees `bytes` through the engine allocator. */
typedef struct ByteBuffer {
    uint8_t* bytes;    /* NULL while nothing was reserved */
    uint32_t length;   /* bytes in use */
    uint32_t capacity; /* bytes reserved */
} ByteBuffer;

typedef struct InputStream InputStream;
typedef struct OutputStream OutputStream;

/* Word 0 of every input stream. */
typedef struct InputStreamMethods {
    MethodTable header; /* destroy, type record */
    InputStream* (*inner)(EngineCore* engine, InputStream* stream);
    bool (*readByte)(EngineCore* engine, InputStream* stream, uint8_t* out);
    /* A NULL buffer discards the bytes. */
    bool (*read)(EngineCore* engine, InputStream* stream, void* buffer, uint64_t elemSize, uint64_t count);
    uint64_t (*alignPadding)(EngineCore* engine, InputStream* stream, uint64_t alignment);
    bool (*skip)(EngineCore* engine, InputStream* stream, uint64_t elemSize, uint64_t count);
    /* The next elemSize x count bytes in place, not consumed; NULL when the
     * stream cannot show them. */
    const uint8_t* (*peek)(EngineCore* engine, InputStream* stream, uint64_t elemSize, uint64_t count);
} InputStreamMethods;

struct InputStream {
    const InputStreamMethods* methods;
};

/* Word 0 of every output stream. */
typedef struct OutputStreamMethods {
    MethodTable header; /* destroy, type record */
    OutputStream* (*inner)(EngineCore* engine, OutputStream* stream);
    bool (*writeByte)(EngineCore* engine, OutputStream* stream, uint8_t byte);
    bool (*write)(EngineCore* engine, OutputStream* stream, const void* bytes, uint64_t elemSize, uint64_t count);
    uint64_t (*alignPadding)(EngineCore* engine, OutputStream* stream, uint64_t alignment);
    /* Writes elemSize x count bytes of 0xFF. */
    bool (*fill)(EngineCore* engine, OutputStream* stream, uint64_t elemSize, uint64_t count);
    bool (*flush)(EngineCore* engine, OutputStream* stream);
    /* Bytes written so far (for wrappers: the inner stream's position). */
    uint64_t (*position)(EngineCore* engine, OutputStream* stream);
} OutputStreamMethods;

struct OutputStream {
    const OutputStreamMethods* methods;
};

QU_STATIC_ASSERT(sizeof(ByteBuffer) == 16, "ByteBuffer is 16 bytes");
QU_STATIC_ASSERT(offsetof(ByteBuffer, length) == 8 && offsetof(ByteBuffer, capacity) == 12, "ByteBuffer layout");
QU_STATIC_ASSERT(sizeof(InputStreamMethods) == 8 * sizeof(void*), "destroy, record and six slots");
QU_STATIC_ASSERT(offsetof(InputStreamMethods, inner) == 16, "slot 2 follows the header");
QU_STATIC_ASSERT(sizeof(OutputStreamMethods) == 9 * sizeof(void*), "destroy, record and seven slots");
QU_STATIC_ASSERT(offsetof(OutputStreamMethods, inner) == 16, "slot 2 follows the header");
QU_STATIC_ASSERT(sizeof(InputStream) == 8 && sizeof(OutputStream) == 8, "no fields after the method table");

#ifdef __cplusplus
}
#endif

#endif /* QUILLORA_STREAMS_H */

/* Media handlers, the media registry and blobs: what a handler says it
 * answers for, the lists the registry hands out, and the parameter blocks. */
#ifndef QUILLORA_MEDIA_H
#define QUILLORA_MEDIA_H

#include "quillora_files.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A file matches when its first `length` bytes (1 to 16) equal `bytes`. */
typedef struct MagicSignature {
    const uint8_t* bytes;
    uint64_t length;
    const struct MagicSignature* next;
} MagicSignature;
QU_STATIC_ASSERT(sizeof(MagicSignature) == 24, "MagicSignature layout");

#define QU_MAGIC_SIGNATURE_MAX 16u

typedef struct MediaTypeInfo {
    const char* name;       /* display name */
    const char* mediaType;  /* compared lower-cased */
    const char* extensions; /* comma-separated, each with its '.'; "" is the empty extension */
    const MagicSignature* signatures;
} MediaTypeInfo;
QU_STATIC_ASSERT(sizeof(MediaTypeInfo) == 32, "MediaTypeInfo layout");

/* One entry of a registry index: handlers in registration order. */
typedef struct HandlerListNode {
    void* handler;
    struct HandlerListNode* next;
} HandlerListNode;
QU_STATIC_ASSERT(sizeof(HandlerListNode) == 16, "HandlerListNode layout");

/* MediaRegistry parameter blocks: 16 bytes with a file system object, or 8
 * bytes with an exported reference to one (every handler class is then
 * registered). */
typedef struct MediaRegistryParams {
    void* fileSystem;
    uint8_t registerAll;
} MediaRegistryParams;
QU_STATIC_ASSERT(sizeof(MediaRegistryParams) == 16, "MediaRegistryParams layout");

typedef struct MediaHandlerIteratorParams {
    void* registry;
    HandlerListNode* first;
} MediaHandlerIteratorParams;
QU_STATIC_ASSERT(sizeof(MediaHandlerIteratorParams) == 16, "MediaHandlerIteratorParams layout");

/* A Blob owns one block of bytes; with adopt set it takes `bytes`, which must
 * come from the engine allocator. */
typedef struct BlobParams {
    void* bytes;
    uint32_t size;
    uint8_t adopt;
} BlobParams;
QU_STATIC_ASSERT(sizeof(BlobParams) == 16, "BlobParams layout");

/* Memory and references of the media tables: iterators, current and load
 * answer new references the caller releases; texts, paths and printers given
 * are used during the call and not kept (store keeps no reference to the
 * object). The get* texts:
 * Text results go into the caller's record {data, size}: written in the
 * charset asked for (NULL: the engine's default) with no terminating NUL,
 * size set to the text's full length, and true even when the buffer was too
 * small (what fits is written; compare size with the buffer's). */

/* IMediaHandler (213): what applications read of a handler. */
typedef struct IMediaHandlerFunctions {
    bool (*getName)(ObjectReference* engine, ObjectReference* handler, ObjectReference* charset,
                    MemoryStreamParams* output);
    bool (*getMediaType)(ObjectReference* engine, ObjectReference* handler, ObjectReference* charset,
                         MemoryStreamParams* output);
    bool (*getExtensions)(ObjectReference* engine, ObjectReference* handler, ObjectReference* charset,
                          MemoryStreamParams* output);
    int32_t (*getFlag)(ObjectReference* engine, ObjectReference* handler);
    uint32_t (*getObjectType)(ObjectReference* engine, ObjectReference* handler);
    int32_t (*canLoad)(ObjectReference* engine, ObjectReference* handler);
    int32_t (*canStore)(ObjectReference* engine, ObjectReference* handler);
} IMediaHandlerFunctions;
QU_STATIC_ASSERT(sizeof(IMediaHandlerFunctions) == 7 * sizeof(void*), "IMediaHandler has seven entries");

/* IMediaHandlerIterator (214). */
typedef struct IMediaHandlerIteratorFunctions {
    int32_t (*atEnd)(ObjectReference* engine, ObjectReference* iterator);
    bool (*next)(ObjectReference* engine, ObjectReference* iterator);
    int32_t (*equals)(ObjectReference* engine, ObjectReference* iterator, ObjectReference* other);
    ObjectReference* (*current)(ObjectReference* engine, ObjectReference* iterator);
} IMediaHandlerIteratorFunctions;
QU_STATIC_ASSERT(sizeof(IMediaHandlerIteratorFunctions) == 4 * sizeof(void*), "four entries");

/* IMediaRegistry (212): texts come as (charset or NULL, text record). */
typedef struct IMediaRegistryFunctions {
    ObjectReference* (*iterateByObjectType)(ObjectReference* engine, ObjectReference* registry, uint32_t typeId);
    ObjectReference* (*iterateByMediaType)(ObjectReference* engine, ObjectReference* registry,
                                           ObjectReference* charset, const MemoryStreamParams* mediaType);
    ObjectReference* (*iterateByPath)(ObjectReference* engine, ObjectReference* registry, ObjectReference* charset,
                                      const MemoryStreamParams* path);
    ObjectReference* (*load)(ObjectReference* engine, ObjectReference* registry, ObjectReference* charset,
                             const MemoryStreamParams* path, const MemoryStreamParams* mediaType,
                             ObjectReference* printer);
    bool (*store)(ObjectReference* engine, ObjectReference* registry, ObjectReference* object,
                  ObjectReference* charset, const MemoryStreamParams* path, const MemoryStreamParams* mediaType,
                  ObjectReference* printer);
} IMediaRegistryFunctions;
QU_STATIC_ASSERT(sizeof(IMediaRegistryFunctions) == 5 * sizeof(void*), "five entries");

#define QU_DIGEST_SHA1 0u
#define QU_DIGEST_SHA256 1u

#ifdef __cplusplus
}
#endif

#endif

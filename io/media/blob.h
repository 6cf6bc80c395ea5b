// Blocks of bytes as engine objects (Blob, type 229) and the handler that
// loads any file byte for byte into one and stores one back
// (BinaryMediaHandler, type 230, the handler of the empty extension).
#pragma once

#include "io/media/media_handler.h"

namespace qu {

constexpr uint32_t kBlobTypeId = QU_TYPE_BLOB;
constexpr uint32_t kBinaryMediaHandlerTypeId = QU_TYPE_BINARY_MEDIA_HANDLER;

struct Blob {
    RefCountedObject base;
    uint8_t* bytes;  // from the engine allocator, or NULL
    uint32_t size;
};
static_assert(sizeof(Blob) == 32 && offsetof(Blob, bytes) == 16, "blob layout");

using ::BlobParams;

bool Blob_construct(EngineCore* engine, void* blob, const void* params, uint64_t size);
// A new unreferenced blob that adopts the bytes (freed on failure), or NULL.
Blob* Blob_adopt(EngineCore* engine, uint8_t* bytes, uint32_t size);

void* BinaryMediaHandler_loadFromStream(EngineCore* engine, MediaHandler* handler, Storage* storage,
                                        const char* options, TextPrinter* printer, uint8_t* shared);
bool BinaryMediaHandler_storeToStream(EngineCore* engine, MediaHandler* handler, void* blob, Storage* storage,
                                      const char* options, TextPrinter* printer);

extern const TypeRecord Blob_typeRecord;
extern const TypeRecord BinaryMediaHandler_typeRecord;

}  // namespace qu

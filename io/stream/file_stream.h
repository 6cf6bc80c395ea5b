// Storages over driver streams (CallbackStream, type 201) and memory views
// of files (MappedFile, type 207). Every call into the driver's tables goes
// through the callback guard: a throwing callback fails the operation.
#pragma once

#include <quillora/quillora.h>

#include "core/stream/storage.h"

namespace qu {

constexpr uint32_t kCallbackStreamTypeId = QU_TYPE_CALLBACK_STREAM;
constexpr uint32_t kMappedFileTypeId = QU_TYPE_MAPPED_FILE;
constexpr uint32_t kCallbackStreamModeProperty = 0xC90000;
constexpr uint32_t kMappedFileFlagsProperty = 0xCF0000;

struct CallbackStreamParams {
    void* name;  // an engine object copied by clone, or NULL
    uint32_t mode;
    void* handle;
    const StreamFunctions* functions;
};
static_assert(sizeof(CallbackStreamParams) == 32, "callback stream parameter block");

struct CallbackStream {
    Storage base;
    void* name;
    uint32_t mode;
    void* handle;
    const StreamFunctions* functions;
};
static_assert(offsetof(CallbackStream, name) == 32 && sizeof(CallbackStream) == 64, "callback stream layout");

struct MappedFileParams {
    void* name;
    uint32_t flags;
    MappedView view;
    const UnmapFunctions* functions;
};
static_assert(sizeof(MappedFileParams) == 48, "mapped file parameter block");

struct MappedFile {
    RefCountedObject base;
    void* name;
    uint32_t flags;
    MappedView view;
    const UnmapFunctions* functions;
};
static_assert(offsetof(MappedFile, view) == 32 && sizeof(MappedFile) == 64, "mapped file layout");

int64_t CallbackStream_tell(EngineCore* engine, Storage* stream);
bool CallbackStream_seek(EngineCore* engine, Storage* stream, int64_t offset, uint32_t origin);
uint64_t CallbackStream_read(EngineCore* engine, Storage* stream, void* buffer, uint64_t count);
uint64_t CallbackStream_write(EngineCore* engine, Storage* stream, const void* bytes, uint64_t count);
bool CallbackStream_flush(EngineCore* engine, Storage* stream);
// Closes the driver stream now and answers whether the close succeeded;
// the object stays to be released (later calls fail).
bool CallbackStream_close(EngineCore* engine, CallbackStream* stream);
// The Path a storage was opened by, when it is a driver stream that carries
// one; NULL otherwise.
Path* CallbackStream_path(EngineCore* engine, Storage* storage);

extern const ICallbackStreamFunctions ICallbackStream_functions;
extern const IMappedFileFunctions IMappedFile_functions;
extern const TypeRecord CallbackStream_typeRecord;
extern const TypeRecord MappedFile_typeRecord;
extern const TypeRecord ICallbackStream_typeRecord;
extern const TypeRecord IMappedFile_typeRecord;

}  // namespace qu

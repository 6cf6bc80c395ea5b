// The road from a file to an object and back (MediaRegistry, type 202): the
// registered handlers indexed by object type, media type and extension; a
// load or store picks the handler by the media type given, else by the
// path's extension, else by the file's first bytes (loading) or the object's
// type and its bases (storing), and opens the file in the form the handler
// asks for. Each engine has one default registry.
#pragma once

#include "core/text/text_printer.h"
#include "io/filesystem/file_system.h"
#include "io/media/media_handler.h"

namespace qu {

constexpr uint32_t kMediaRegistryTypeId = QU_TYPE_MEDIA_REGISTRY;
constexpr uint32_t kIMediaRegistryTypeId = QU_TYPE_IMEDIA_REGISTRY;
constexpr uint32_t kMediaHandlerIteratorTypeId = QU_TYPE_MEDIA_HANDLER_ITERATOR;
constexpr uint32_t kIMediaHandlerIteratorTypeId = QU_TYPE_IMEDIA_HANDLER_ITERATOR;
// Keys (lower-cased media types and extensions) fit 100 bytes with their NUL.
constexpr uint32_t kMediaKeyCapacity = 100;

struct MediaIndex;

struct MediaRegistry {
    RefCountedObject base;
    FileSystem* fileSystem;  // internally referenced
    MediaHandler** handlers;  // registration order, each internally referenced
    uint32_t count;
    uint32_t capacity;
    StringSet* keys;
    MediaIndex* index;
    uint32_t longestSignature;
};

MediaRegistry* MediaRegistry_getDefault(EngineCore* engine);
FileSystem* MediaRegistry_getFileSystem(EngineCore* engine, MediaRegistry* registry);
bool MediaRegistry_register(EngineCore* engine, MediaRegistry* registry, MediaHandler* handler);
HandlerListNode* MediaRegistry_findByObjectType(EngineCore* engine, MediaRegistry* registry, uint32_t typeId);
HandlerListNode* MediaRegistry_findByMediaType(EngineCore* engine, MediaRegistry* registry, const char* mediaType);
HandlerListNode* MediaRegistry_findByPath(EngineCore* engine, MediaRegistry* registry, const Path* path);
void* MediaRegistry_load(EngineCore* engine, MediaRegistry* registry, Path* path, const char* mediaType,
                         uint8_t* shared, TextPrinter* printer);
void* MediaRegistry_loadWithOptions(EngineCore* engine, MediaRegistry* registry, Path* path, const char* mediaType,
                                    const char* options, uint8_t* shared, TextPrinter* printer);
bool MediaRegistry_store(EngineCore* engine, MediaRegistry* registry, void* object, Path* path,
                         const char* mediaType, TextPrinter* printer);
bool MediaRegistry_storeToPathf(EngineCore* engine, void* object, const char* format, ...);

// Loads and stores by a caller's texts (path and optional media type in a
// charset), as the exported file functions and IMediaRegistry take them.
ObjectReference* MediaFile_load(EngineCore* engine, MediaRegistry* registry, ObjectReference* charset,
                                const MemoryStreamParams* path, const MemoryStreamParams* mediaType,
                                TextPrinter* printer);
bool MediaFile_store(EngineCore* engine, MediaRegistry* registry, void* object, ObjectReference* charset,
                     const MemoryStreamParams* path, const MemoryStreamParams* mediaType, TextPrinter* printer);

struct MediaRegistryFunctions {
    decltype(&MediaRegistry_getDefault) getDefault;
    decltype(&MediaRegistry_getFileSystem) getFileSystem;
    decltype(&MediaRegistry_register) registerHandler;
    decltype(&MediaRegistry_findByObjectType) findByObjectType;
    decltype(&MediaRegistry_findByMediaType) findByMediaType;
    decltype(&MediaRegistry_findByPath) findByPath;
    decltype(&MediaRegistry_load) load;
    decltype(&MediaRegistry_loadWithOptions) loadWithOptions;
    decltype(&MediaRegistry_store) store;
    decltype(&MediaRegistry_storeToPathf) storeToPathf;
};

extern const MediaRegistryFunctions MediaRegistry_functions;
extern const TypeRecord MediaRegistry_typeRecord;
extern const IMediaRegistryFunctions IMediaRegistry_functions;
extern const IMediaHandlerIteratorFunctions IMediaHandlerIterator_functions;
extern const TypeRecord IMediaRegistry_typeRecord;
extern const TypeRecord MediaHandlerIterator_typeRecord;
extern const TypeRecord IMediaHandlerIterator_typeRecord;

}  // namespace qu

// Exported functions: loading and storing objects by file name, through the
// engine's default media registry. They live here because the registry is
// of io, which the core's own entry points cannot reach.
#include "core/api/api_support.h"
#include "io/media/media_registry.h"

using namespace qu;

QU_API ObjectReference* quLoadObjectFromFile(ObjectReference* handle, ObjectReference* charset,
                                             const MemoryStreamParams* path, const MemoryStreamParams* mediaType) {
    ApiCall call(handle);
    if (!call) return nullptr;
    if (!path) return call.fail(QU_ERR_INVALID_POINTER, static_cast<ObjectReference*>(nullptr));
    MediaRegistry* registry = MediaRegistry_getDefault(call.engine());
    if (!registry) return nullptr;
    return MediaFile_load(call.engine(), registry, charset, path, mediaType, nullptr);
}

QU_API bool quStoreObjectToFile(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                                const MemoryStreamParams* path, const MemoryStreamParams* mediaType) {
    ApiCall call(handle);
    void* object = call.object(reference);
    if (!object) return false;
    if (!path) return call.fail(QU_ERR_INVALID_POINTER);
    MediaRegistry* registry = MediaRegistry_getDefault(call.engine());
    return registry && MediaFile_store(call.engine(), registry, object, charset, path, mediaType, nullptr);
}

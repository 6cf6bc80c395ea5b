#include "core/serial/clone_through_storage.h"

#include "core/engine/core_services.h"
#include "core/object/in_place.h"
#include "core/stream/memory_storage.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/serial/serializable.h"

namespace qu {

// The storage, writer and reader live only for the call, in this frame.
void* Object_cloneThroughStorage(EngineCore* engine, void* object) {
    if (!ISerializable_of(engine, object)) return Error_fail(engine, QU_ERR_NOT_SUPPORTED, nullptr);
    MemoryStorage storage;
    if (!MemoryStorage_init(engine, &storage)) return nullptr;
    void* copy = nullptr;
    if (ObjectWriter_storeObject(engine, Storage_writer(&storage.base), object, 0) &&
        Storage_seek(engine, &storage.base, 0, kSeekFromStart))
        copy = ObjectReader_loadObject(engine, Storage_reader(&storage.base), 0);
    InPlace_destroy(engine, &storage);
    if (!copy) Error_recordUnlessHeld(engine, QU_ERR_INTERNAL);
    return copy;
}

}  // namespace qu

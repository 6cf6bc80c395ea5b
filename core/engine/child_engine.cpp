// Child engines: they take their memory from the parent, hold the parent's
// core types and record their errors in the parent's records.
#include "core/engine/core_services.h"
#include "core/engine/engine_core.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// Offers the record the parent registered under the same id, if any.
const TypeRecord* ChildEngine_acceptType(EngineCore*, const TypeRecord* offered, bool, void* user) {
    return TypeRegistry_getRecord(static_cast<EngineCore*>(user), offered->id);
}

}  // namespace

EngineCore* CoreServices_createChildEngine(EngineCore* engine) {
    auto* child = static_cast<EngineCore*>(CoreServices_allocateZeroed(engine, sizeof(EngineCore), 1));
    if (!child) return nullptr;
    child->parent = engine;
    child->memoryFunctions = engine->memoryFunctions;
    uint64_t size = child->memoryFunctions.blockSize ? child->memoryFunctions.blockSize(child) : 0;
    child->statistics = {size, size, 1, 1};
    if (!EngineCore_init(child, ChildEngine_acceptType, engine)) {
        EngineCore_free(child, engine);
        return nullptr;
    }
    return child;
}

void CoreServices_destroyChildEngine(EngineCore* engine, EngineCore* child) {
    if (!child) return;
    if (child->parent != engine) {
        CoreServices_setError(engine, QU_ERR_INVALID_ARGUMENT, nullptr);
        return;
    }
    EngineCore_destroy(child);
}

}  // namespace qu

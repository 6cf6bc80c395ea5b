// Building and taking apart an engine core.
#include "core/engine/engine_core.h"

#include <atomic>

#include "core/engine/core_services.h"
#include "core/object/reference_table.h"
#include "core/type/type_registry.h"
#include "platform/platform.h"

namespace qu {
namespace {

// Shared by every engine; written again with the same values whenever an
// engine is initialized, and never pointed at engine-owned memory.
ServiceDispatch gSharedDispatch = {};

void Core_freeBlock(EngineCore* core, EngineCore* parent, void* block) {
    if (parent) CoreServices_free(parent, block);
    else core->memoryFunctions.free(block);
}

}  // namespace

void ServiceDispatch_store(ServiceDispatch* dispatch, ServiceSlot slot, const void* table) {
    if (std::atomic_ref(dispatch->tables[slot]).load(std::memory_order_relaxed) != table)
        std::atomic_ref(dispatch->tables[slot]).store(table, std::memory_order_relaxed);
}

EngineCore* EngineCore_create(const MemoryFunctions* functions, TypeRegistrationHook hook, void* user) {
    if (!functions) functions = &EngineCore_defaultMemoryFunctions;
    auto* core = static_cast<EngineCore*>(functions->allocateZeroed(1, sizeof(EngineCore)));
    if (!core) return nullptr;
    core->memoryFunctions = *functions;
    core->parent = nullptr;
    uint64_t size = functions->blockSize ? functions->blockSize(core) : 0;
    core->statistics = {size, size, 1, 1};
    if (!EngineCore_init(core, hook, user)) {
        EngineCore_free(core, nullptr);
        return nullptr;
    }
    return core;
}

bool EngineCore_init(EngineCore* core, TypeRegistrationHook hook, void* user) {
    core->services = TaggedWord_make(&gSharedDispatch, false);
    ServiceDispatch_store(&gSharedDispatch, kSlotTypeRegistry, TypeRegistry_typeRecord.publicTable);
    ServiceDispatch_store(&gSharedDispatch, kSlotCoreServices, CoreServices_typeRecord.publicTable);
    ServiceDispatch_store(&gSharedDispatch, kSlotThreadService, ThreadService_typeRecord.publicTable);
    // The mutex comes first: completing a type locks it.
    if (!Mutex_init(&core->mutex)) return false;
    bool ok = TypeRegistry_register(core, &TypeRegistry_typeRecord) &&
              TypeRegistry_register(core, &CoreServices_typeRecord) &&
              TypeRegistry_register(core, &ThreadService_typeRecord) &&
              TypeRegistry_find(core, kTypeRegistryTypeId) && TypeRegistry_find(core, kCoreServicesTypeId) &&
              TypeRegistry_find(core, kThreadServiceTypeId) && EngineCore_registerBuiltinTypes(core, hook, user);
    if (!ok) {
        TypeRegistry_unregisterAll(core);
        Mutex_destroy(&core->mutex);
        return false;
    }
    core->flags = 0;
    core->threadExitHook = nullptr;
    return true;
}

void EngineCore_waitForThreads(EngineCore* engine) {
    while (std::atomic_ref(engine->liveThreads).load() != 0) platform::Thread_sleepMs(1);
}

void EngineCore_destroy(EngineCore* core) {
    if (!core) return;
    // Objects still referenced go first, while every type they use is there.
    if (const TypeRecord* references = TypeRegistry_getRecord(core, kReferenceTableTypeId))
        TypeRegistry_unregister(core, references);
    // No thread the engine started may outlive it: a task that released its
    // last reference may still be destroying itself.
    EngineCore_waitForThreads(core);
    TypeRegistry_unregisterAll(core);
    Mutex_destroy(&core->mutex);
    EngineCore_free(core, core->parent);
}

void EngineCore_free(EngineCore* core, EngineCore* parent) {
    if (!core) return;
    if (!parent) parent = core->parent;
    if (TaggedWord_isOwned(core->services)) Core_freeBlock(core, parent, TaggedWord_pointer(core->services));
    for (uintptr_t word : core->typeCaches)
        if (TaggedWord_isOwned(word)) Core_freeBlock(core, parent, TaggedWord_pointer(word));
    Core_freeBlock(core, parent, core);
}

}  // namespace qu

// Registration, lookup, completion and removal of the per-engine type
// entries, kept in a three-level table indexed by the type id; then what the
// registry does with classes: interface queries along the base chain,
// instance memory, creation and destruction of objects by type.
#include "core/type/type_registry.h"

#include <atomic>

#include "core/engine/core_services.h"
#include "core/engine/engine_core.h"
#include "core/type/class_kit.h"

namespace qu {

// Levels of the table: the root indexed by bits 8-13 of the id, second
// levels by bits 4-7, third levels by bits 0-3.
struct TypeTableLevel3 {
    TypeRegistryEntry* entries[16];
};
struct TypeTableLevel2 {
    TypeTableLevel3* tables[16];
};
struct TypeTableRoot {
    TypeTableLevel2* tables[64];
};

namespace {

// Shared empty levels: lookups never test an intermediate level. They are
// never written.
TypeTableLevel3 gEmptyLevel3 = {};
constexpr TypeTableLevel2 EmptyLevel2_make() {
    TypeTableLevel2 level = {};
    for (auto& table : level.tables) table = &gEmptyLevel3;
    return level;
}
TypeTableLevel2 gEmptyLevel2 = EmptyLevel2_make();

constexpr uint32_t kCompleting = 1;  // entry.reserved0 while its completion runs

TypeRegistryEntry** TypeTable_slot(TypeTableRoot* root, uint32_t id) {
    return &root->tables[id >> 8]->tables[(id >> 4) & 15]->entries[id & 15];
}

uint64_t Entry_stateSize(const TypeRecord* record) {
    if (record->stateDescriptor) return record->stateDescriptor->stateSize();
    return record->publicTable ? sizeof(void*) : 0;
}

// Applies `action` to each entry that the completion of `record` counts a
// use on: the base, then each dependency in force (own id skipped).
template <class Action>
bool Entry_forEachUsed(EngineCore* engine, const TypeRecord* record, Action action) {
    if (record->baseId != QU_TYPE_ID_NONE && !action(TypeRegistry_entry(engine, record->baseId))) return false;
    for (const TypeDependency* node = record->requires_; node; node = node->next) {
        if (node->typeId == record->id || node->sinceVersion > record->version) continue;
        if (!action(TypeRegistry_entry(engine, node->typeId))) return false;
    }
    return true;
}

void Entry_remove(EngineCore* engine, TypeRegistryEntry* entry) {
    TypeTableRoot* root = engine->typeTable;
    uint32_t id = entry->record->id;
    TypeTableLevel2** level2Slot = &root->tables[id >> 8];
    TypeTableLevel3** level3Slot = &(*level2Slot)->tables[(id >> 4) & 15];
    (*level3Slot)->entries[id & 15] = nullptr;
    CoreServices_free(engine, entry);
    for (TypeRegistryEntry* e : (*level3Slot)->entries)
        if (e) return;
    CoreServices_free(engine, *level3Slot);
    *level3Slot = &gEmptyLevel3;
    for (TypeTableLevel3* t : (*level2Slot)->tables)
        if (t != &gEmptyLevel3) return;
    CoreServices_free(engine, *level2Slot);
    *level2Slot = &gEmptyLevel2;
    for (TypeTableLevel2* t : root->tables)
        if (t != &gEmptyLevel2) return;
    CoreServices_free(engine, root);
    engine->typeTable = nullptr;
}

TypeHandle Entry_findCompleted(EngineCore* engine, TypeRegistryEntry* entry) {
    if (!entry) return nullptr;
    if (!std::atomic_ref(entry->completed).load(std::memory_order_acquire)) {
        MutexGuard guard(&engine->mutex);
        if (!TypeRegistry_complete(engine, entry)) return nullptr;
    }
    return TypeRegistryEntry_handle(entry);
}

}  // namespace

TypeRegistryEntry* TypeRegistry_entry(EngineCore* engine, uint32_t id) {
    TypeTableRoot* root = engine->typeTable;
    if (!root || id > QU_TYPE_ID_MAX) return nullptr;
    return *TypeTable_slot(root, id);
}

bool TypeRegistry_register(EngineCore* engine, const TypeRecord* record) {
    if (!record || record->id > QU_TYPE_ID_MAX) return false;
    uint32_t id = record->id;
    TypeTableRoot* root = engine->typeTable;
    TypeTableRoot* newRoot = nullptr;
    TypeTableLevel2* newLevel2 = nullptr;
    TypeTableLevel3* newLevel3 = nullptr;
    auto fail = [&] {
        CoreServices_free(engine, newLevel3);
        CoreServices_free(engine, newLevel2);
        CoreServices_free(engine, newRoot);
        return false;
    };
    if (!root) {
        newRoot = static_cast<TypeTableRoot*>(CoreServices_allocate(engine, sizeof(TypeTableRoot), 1));
        if (!newRoot) return fail();
        for (auto& t : newRoot->tables) t = &gEmptyLevel2;
        root = newRoot;
    }
    TypeTableLevel2* level2 = root->tables[id >> 8];
    if (level2 == &gEmptyLevel2) {
        newLevel2 = static_cast<TypeTableLevel2*>(CoreServices_allocate(engine, sizeof(TypeTableLevel2), 1));
        if (!newLevel2) return fail();
        for (auto& t : newLevel2->tables) t = &gEmptyLevel3;
        level2 = newLevel2;
    }
    TypeTableLevel3* level3 = level2->tables[(id >> 4) & 15];
    if (level3 == &gEmptyLevel3) {
        newLevel3 = static_cast<TypeTableLevel3*>(CoreServices_allocateZeroed(engine, sizeof(TypeTableLevel3), 1));
        if (!newLevel3) return fail();
        level3 = newLevel3;
    }
    // The first record registered under an id stays.
    if (level3->entries[id & 15]) return true;
    auto* entry = static_cast<TypeRegistryEntry*>(
        CoreServices_allocate(engine, sizeof(TypeRegistryEntry) + Entry_stateSize(record), 1));
    if (!entry) return fail();
    entry->record = record;
    entry->completed = 0;
    entry->reserved0 = 0;
    entry->useCount = 1;
    entry->reserved1 = 0;
    level3->entries[id & 15] = entry;
    if (newLevel3) level2->tables[(id >> 4) & 15] = newLevel3;
    if (newLevel2) root->tables[id >> 8] = newLevel2;
    if (newRoot) engine->typeTable = newRoot;
    return true;
}

bool TypeRegistry_complete(EngineCore* engine, TypeRegistryEntry* entry) {
    if (std::atomic_ref(entry->completed).load(std::memory_order_acquire)) return true;
    // A type that (through others) requires itself can never complete.
    if (entry->reserved0 == kCompleting) return false;
    entry->reserved0 = kCompleting;
    const TypeRecord* record = entry->record;
    // Uses taken so far, given back when the completion fails.
    TypeRegistryEntry* taken[64];
    uint32_t takenCount = 0;
    bool ok = Entry_forEachUsed(engine, record, [&](TypeRegistryEntry* used) {
        if (!used || used->useCount == 0xFFFF || takenCount == 64) return false;
        ++used->useCount;
        taken[takenCount++] = used;
        return TypeRegistry_complete(engine, used);
    });
    void* state = TypeRegistryEntry_handle(entry);
    if (ok) {
        if (record->publicTable) *static_cast<const void**>(state) = record->publicTable;
        const TypeStateDescriptor* descriptor = record->stateDescriptor;
        if (descriptor && descriptor->initState) ok = descriptor->initState(engine, state);
    }
    entry->reserved0 = 0;
    if (!ok) {
        while (takenCount > 0) --taken[--takenCount]->useCount;
        return false;
    }
    std::atomic_ref(entry->completed).store(uint8_t(1), std::memory_order_release);
    return true;
}

void TypeRegistry_releaseEntry(EngineCore* engine, TypeRegistryEntry* entry) {
    if (!entry || --entry->useCount != 0) return;
    const TypeRecord* record = entry->record;
    if (entry->completed) {
        const TypeStateDescriptor* descriptor = record->stateDescriptor;
        if (descriptor && descriptor->finiState) descriptor->finiState(engine, TypeRegistryEntry_handle(entry));
        Entry_forEachUsed(engine, record, [&](TypeRegistryEntry* used) {
            TypeRegistry_releaseEntry(engine, used);
            return true;
        });
    }
    Entry_remove(engine, entry);
}

void TypeRegistry_unregisterAll(EngineCore* engine) {
    // Each sweep drops the registration use of every entry; entries that
    // others still use go in a later sweep, after their users.
    while (engine->typeTable) {
        for (uint32_t id = 0; id <= QU_TYPE_ID_MAX && engine->typeTable; ++id)
            TypeRegistry_releaseEntry(engine, TypeRegistry_entry(engine, id));
    }
}

void TypeRegistry_unregister(EngineCore* engine, const TypeRecord* record) {
    if (!record) {
        TypeRegistry_unregisterAll(engine);
        return;
    }
    TypeRegistry_releaseEntry(engine, TypeRegistry_entry(engine, record->id));
}

TypeHandle TypeRegistry_find(EngineCore* engine, uint32_t id) {
    return Entry_findCompleted(engine, TypeRegistry_entry(engine, id));
}

const TypeRecord* TypeRegistry_getRecord(EngineCore* engine, uint32_t id) {
    TypeRegistryEntry* entry = TypeRegistry_entry(engine, id);
    return entry ? entry->record : nullptr;
}

const ConstructorTable* TypeRegistry_getConstructorTable(EngineCore* engine, uint32_t id) {
    const TypeRecord* record = TypeRegistry_getRecord(engine, id);
    return record && record->classTable ? record->classTable->constructorTable : nullptr;
}

const MethodTable* TypeRegistry_getMethodTable(EngineCore* engine, uint32_t id) {
    const TypeRecord* record = TypeRegistry_getRecord(engine, id);
    return record && record->classTable ? record->classTable->methodTable : nullptr;
}

const void* TypeRegistry_getFunctionTable(EngineCore* engine, uint32_t id) {
    const TypeRecord* record = TypeRegistry_getRecord(engine, id);
    return record ? record->publicTable : nullptr;
}

uint32_t TypeRegistry_getVersion(EngineCore* engine, uint32_t id) {
    const TypeRecord* record = TypeRegistry_getRecord(engine, id);
    return record && record->version ? record->version : ClassKit_version(1, 0);
}

const TypeRecord* TypeRegistry_getTypeRecord(EngineCore*, TypeHandle type) {
    return type ? TypeHandle_entry(type)->record : nullptr;
}

const ConstructorTable* TypeRegistry_getConstructors(EngineCore*, TypeHandle type) {
    const TypeRecord* record = type ? TypeHandle_entry(type)->record : nullptr;
    return record && record->classTable ? record->classTable->constructorTable : nullptr;
}

const MethodTable* TypeRegistry_getMethods(EngineCore*, TypeHandle type) {
    const TypeRecord* record = type ? TypeHandle_entry(type)->record : nullptr;
    return record && record->classTable ? record->classTable->methodTable : nullptr;
}

const void* TypeRegistry_getFunctions(EngineCore*, TypeHandle type) {
    return type ? TypeHandle_entry(type)->record->publicTable : nullptr;
}

TypeHandle TypeRegistry_getBase(EngineCore* engine, TypeHandle type) {
    if (!type) return nullptr;
    const TypeRecord* record = TypeHandle_entry(type)->record;
    if (record->baseId == QU_TYPE_ID_NONE) return nullptr;
    TypeRegistryEntry* base = TypeRegistry_entry(engine, record->baseId);
    return base ? TypeRegistryEntry_handle(base) : nullptr;
}

bool TypeRegistry_isCompatible(EngineCore* engine, TypeHandle type, TypeHandle base) {
    // Bounded: a chain longer than the id range would be a loop.
    for (uint32_t steps = 0; type && steps <= QU_TYPE_ID_MAX; ++steps, type = TypeRegistry_getBase(engine, type))
        if (type == base) return true;
    return false;
}

namespace {

template <class Visit>
bool Registry_walk(EngineCore* engine, Visit select, TypeVisitor visitor, void* user) {
    for (uint32_t id = 0; id <= QU_TYPE_ID_MAX; ++id) {
        TypeRegistryEntry* entry = TypeRegistry_entry(engine, id);
        if (!entry || !select(entry->record)) continue;
        TypeHandle handle = Entry_findCompleted(engine, entry);
        if (!handle || !visitor(engine, handle, user)) return false;
    }
    return true;
}

}  // namespace

bool TypeRegistry_forEachDerived(EngineCore* engine, uint32_t baseId, TypeVisitor visitor, void* user) {
    if (!visitor) return false;
    return Registry_walk(
        engine, [&](const TypeRecord* record) { return record->baseId == baseId; }, visitor, user);
}

bool TypeRegistry_forEachImplementing(EngineCore* engine, uint32_t interfaceId, TypeVisitor visitor, void* user) {
    if (!visitor) return false;
    return Registry_walk(
        engine,
        [&](const TypeRecord* record) {
            return TypeRegistry_queryInterfaceChain(engine, record, interfaceId, nullptr, nullptr) != nullptr;
        },
        visitor, user);
}

// ---- Classes: interfaces, instances, creation ------------------------------------
namespace {

const InstanceAllocator* Record_allocator(const TypeRecord* record) {
    const TypeStateDescriptor* descriptor = record->stateDescriptor;
    return descriptor ? descriptor->instanceAllocator : nullptr;
}

}  // namespace

const ConstructorTable* TypeRegistry_prepareCreate(EngineCore* engine, TypeHandle type, bool withParams) {
    if (!type) return Error_fail(engine, QU_ERR_NO_SUCH_TYPE, nullptr);
    const TypeRecord* record = TypeHandle_entry(type)->record;
    if (record->kind != QU_TYPE_CLASS || !record->classTable)
        return Error_fail(engine, QU_ERR_NOT_INSTANTIABLE, nullptr);
    const ConstructorTable* constructors = record->classTable->constructorTable;
    if (!constructors || !(withParams ? constructors->constructWithParams != nullptr : constructors->construct != nullptr))
        return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR, nullptr);
    return constructors;
}

const TypeRecord* TypeRegistry_baseRecord(EngineCore* engine, const TypeRecord* record) {
    return record->baseId == QU_TYPE_ID_NONE ? nullptr : TypeRegistry_getRecord(engine, record->baseId);
}

const void* TypeRegistry_queryInterfaceChain(EngineCore* engine, const TypeRecord* record, uint32_t interfaceId,
                                             void* object, void** inOut) {
    for (uint32_t steps = 0; record && steps <= QU_TYPE_ID_MAX; ++steps, record = TypeRegistry_baseRecord(engine, record)) {
        const ClassTable* classTable = record->classTable;
        if (!classTable || !classTable->queryInterface) continue;
        const void* answer;
        if (record->flags & QU_TYPE_FLAG_INSTANCE_QUERY) {
            // The record's flag says the slot holds the instance-aware form.
            auto query = reinterpret_cast<QueryInterfaceInstanceFunction>(
                reinterpret_cast<void (*)()>(classTable->queryInterface));
            answer = query(engine, interfaceId, object, inOut);
        } else {
            answer = classTable->queryInterface(engine, interfaceId);
        }
        if (answer) return answer == QU_INTERFACE_REFUSED ? nullptr : answer;
    }
    return nullptr;
}

const void* TypeRegistry_queryInterfaceById(EngineCore* engine, uint32_t typeId, uint32_t interfaceId) {
    TypeHandle type = TypeRegistry_find(engine, typeId);
    if (!type) return nullptr;
    return TypeRegistry_queryInterfaceChain(engine, TypeHandle_entry(type)->record, interfaceId, nullptr, nullptr);
}

const void* TypeRegistry_queryInterface(EngineCore* engine, TypeHandle type, uint32_t interfaceId, void* object,
                                        void** inOut) {
    if (!type) return nullptr;
    return TypeRegistry_queryInterfaceChain(engine, TypeHandle_entry(type)->record, interfaceId, object, inOut);
}

TypeHandle TypeRegistry_findAllocatorType(EngineCore* engine, TypeHandle type) {
    for (uint32_t steps = 0; type && steps <= QU_TYPE_ID_MAX; ++steps, type = TypeRegistry_getBase(engine, type)) {
        const InstanceAllocator* allocator = Record_allocator(TypeHandle_entry(type)->record);
        if (allocator && allocator->allocate) return type;
    }
    return nullptr;
}

void* TypeRegistry_allocateInstance(EngineCore* engine, TypeHandle type) {
    if (!type) return nullptr;
    const TypeRecord* record = TypeHandle_entry(type)->record;
    const ClassTable* classTable = record->classTable;
    if (record->kind != QU_TYPE_CLASS || !classTable || !classTable->instanceSize) return nullptr;
    uint64_t size = classTable->instanceSize(engine, type);
    if (size < sizeof(void*)) size = sizeof(void*);  // room for the method table at least
    TypeHandle allocating = TypeRegistry_findAllocatorType(engine, type);
    void* memory = allocating ? Record_allocator(TypeHandle_entry(allocating)->record)->allocate(engine, allocating, size)
                              : CoreServices_allocate(engine, size, 1);
    if (!memory) return nullptr;
    *static_cast<const MethodTable**>(memory) = classTable->methodTable;
    return memory;
}

void TypeRegistry_freeInstance(EngineCore* engine, void* object) {
    if (!object) return;
    TypeRegistryEntry* entry = TypeRegistry_entry(engine, Object_record(object)->id);
    TypeHandle allocating = entry ? TypeRegistry_findAllocatorType(engine, TypeRegistryEntry_handle(entry)) : nullptr;
    const InstanceAllocator* allocator = allocating ? Record_allocator(TypeHandle_entry(allocating)->record) : nullptr;
    if (allocator && allocator->free) allocator->free(engine, allocating, object);
    else CoreServices_free(engine, object);
}

void* TypeRegistry_createDefault(EngineCore* engine, TypeHandle type) {
    const ConstructorTable* constructors = TypeRegistry_prepareCreate(engine, type, false);
    if (!constructors) return nullptr;
    void* object = TypeRegistry_allocateInstance(engine, type);
    if (!object) return nullptr;
    if (!constructors->construct(engine, object)) {
        TypeRegistry_freeInstance(engine, object);
        return nullptr;
    }
    return object;
}

void* TypeRegistry_createWithParams(EngineCore* engine, TypeHandle type, const void* params, uint64_t size) {
    const ConstructorTable* constructors = TypeRegistry_prepareCreate(engine, type, true);
    if (!constructors) return nullptr;
    void* object = TypeRegistry_allocateInstance(engine, type);
    if (!object) return nullptr;
    if (!constructors->constructWithParams(engine, object, params, size)) {
        TypeRegistry_freeInstance(engine, object);
        return nullptr;
    }
    return object;
}

void TypeRegistry_destroyObject(EngineCore* engine, void* object) {
    if (!object) return;
    Object_methodTable(object)->destroy(engine, object);
    TypeRegistry_freeInstance(engine, object);
}

const TypeRegistryFunctions TypeRegistry_functions = {
    TypeRegistry_register,
    TypeRegistry_unregister,
    TypeRegistry_find,
    TypeRegistry_getRecord,
    TypeRegistry_getConstructorTable,
    TypeRegistry_getMethodTable,
    TypeRegistry_getFunctionTable,
    TypeRegistry_queryInterfaceById,
    TypeRegistry_getTypeRecord,
    TypeRegistry_getConstructors,
    TypeRegistry_getMethods,
    TypeRegistry_getFunctions,
    TypeRegistry_queryInterface,
    TypeRegistry_getBase,
    TypeRegistry_isCompatible,
    TypeRegistry_allocateInstance,
    TypeRegistry_freeInstance,
    TypeRegistry_createDefault,
    TypeRegistry_destroyObject,
    TypeRegistry_getVersion,
    TypeRegistry_createWithParams,
    TypeRegistry_forEachDerived,
    TypeRegistry_forEachImplementing,
};

const TypeRecord TypeRegistry_typeRecord = ClassKit_service(kTypeRegistryTypeId, &TypeRegistry_functions);

}  // namespace qu

// What the registry does with classes: interface queries along the base
// chain, instance memory, creation and destruction of objects by type.
#include "core/engine/core_services.h"
#include "core/engine/engine_core.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

const InstanceAllocator* Record_allocator(const TypeRecord* record) {
    const TypeStateDescriptor* descriptor = record->stateDescriptor;
    return descriptor ? descriptor->instanceAllocator : nullptr;
}

}  // namespace

const ConstructorTable* TypeRegistry_prepareCreate(EngineCore* engine, TypeHandle type, bool withParams) {
    if (!type) {
        CoreServices_setError(engine, QU_ERR_NO_SUCH_TYPE, nullptr);
        return nullptr;
    }
    const TypeRecord* record = TypeHandle_entry(type)->record;
    if (record->kind != QU_TYPE_CLASS || !record->classTable) {
        CoreServices_setError(engine, QU_ERR_NOT_INSTANTIABLE, nullptr);
        return nullptr;
    }
    const ConstructorTable* constructors = record->classTable->constructorTable;
    if (!constructors || !(withParams ? constructors->constructWithParams != nullptr : constructors->construct != nullptr)) {
        CoreServices_setError(engine, QU_ERR_NO_SUCH_CONSTRUCTOR, nullptr);
        return nullptr;
    }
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

const TypeRecord TypeRegistry_typeRecord = {
    QU_TYPE_SERVICE, 0, kTypeRegistryTypeId, QU_TYPE_ID_NONE, QU_TYPE_ID_NONE, 0,
    nullptr, &TypeRegistry_functions, nullptr, nullptr, 0x01000000u, 0, nullptr,
};

}  // namespace qu

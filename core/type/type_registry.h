// The per-engine registry of numbered types (TypeRegistry, type 1): one
// entry per id with the record, the type's per-engine state, a completion
// flag and a use count; creation of objects by type and interface queries
// along the base chain.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {


constexpr uint32_t kTypeRegistryTypeId = QU_TYPE_TYPE_REGISTRY;

// Allocated per engine and registered type; the type's state block follows,
// and a TypeHandle is the address of that block.
struct TypeRegistryEntry {
    const TypeRecord* record;
    uint8_t completed;  // 0 until completed; read with acquire, set with release
    uint8_t reserved0;
    uint16_t useCount;  // 1 at registration, + 1 per completed dependent
    uint32_t reserved1;
};
static_assert(sizeof(TypeRegistryEntry) == 16, "a handle is the entry + 16");
static_assert(offsetof(TypeRegistryEntry, completed) == 8, "entry layout");
static_assert(offsetof(TypeRegistryEntry, useCount) == 10, "entry layout");

inline TypeRegistryEntry* TypeHandle_entry(TypeHandle handle) {
    return reinterpret_cast<TypeRegistryEntry*>(static_cast<uint8_t*>(handle) - sizeof(TypeRegistryEntry));
}
inline TypeHandle TypeRegistryEntry_handle(TypeRegistryEntry* entry) { return entry + 1; }

using ::TypeVisitor;

bool TypeRegistry_register(EngineCore* engine, const TypeRecord* record);
void TypeRegistry_unregister(EngineCore* engine, const TypeRecord* record);
TypeHandle TypeRegistry_find(EngineCore* engine, uint32_t id);
const TypeRecord* TypeRegistry_getRecord(EngineCore* engine, uint32_t id);
const ConstructorTable* TypeRegistry_getConstructorTable(EngineCore* engine, uint32_t id);
const MethodTable* TypeRegistry_getMethodTable(EngineCore* engine, uint32_t id);
const void* TypeRegistry_getFunctionTable(EngineCore* engine, uint32_t id);
const void* TypeRegistry_queryInterfaceById(EngineCore* engine, uint32_t typeId, uint32_t interfaceId);
const TypeRecord* TypeRegistry_getTypeRecord(EngineCore* engine, TypeHandle type);
const ConstructorTable* TypeRegistry_getConstructors(EngineCore* engine, TypeHandle type);
const MethodTable* TypeRegistry_getMethods(EngineCore* engine, TypeHandle type);
const void* TypeRegistry_getFunctions(EngineCore* engine, TypeHandle type);
const void* TypeRegistry_queryInterface(EngineCore* engine, TypeHandle type, uint32_t interfaceId, void* object,
                                        void** inOut);
TypeHandle TypeRegistry_getBase(EngineCore* engine, TypeHandle type);
bool TypeRegistry_isCompatible(EngineCore* engine, TypeHandle type, TypeHandle base);
void* TypeRegistry_allocateInstance(EngineCore* engine, TypeHandle type);
void TypeRegistry_freeInstance(EngineCore* engine, void* object);
void* TypeRegistry_createDefault(EngineCore* engine, TypeHandle type);
void TypeRegistry_destroyObject(EngineCore* engine, void* object);
uint32_t TypeRegistry_getVersion(EngineCore* engine, uint32_t id);
void* TypeRegistry_createWithParams(EngineCore* engine, TypeHandle type, const void* params, uint64_t size);
bool TypeRegistry_forEachDerived(EngineCore* engine, uint32_t baseId, TypeVisitor visitor, void* user);
bool TypeRegistry_forEachImplementing(EngineCore* engine, uint32_t interfaceId, TypeVisitor visitor, void* user);

// Internal operations.
bool TypeRegistry_complete(EngineCore* engine, TypeRegistryEntry* entry);
void TypeRegistry_releaseEntry(EngineCore* engine, TypeRegistryEntry* entry);
void TypeRegistry_unregisterAll(EngineCore* engine);
// The registered record of the record's base, or NULL.
const TypeRecord* TypeRegistry_baseRecord(EngineCore* engine, const TypeRecord* record);
// Walks from the record through its bases; an answer of "refused" becomes NULL.
const void* TypeRegistry_queryInterfaceChain(EngineCore* engine, const TypeRecord* record, uint32_t interfaceId,
                                             void* object, void** inOut);
TypeRegistryEntry* TypeRegistry_entry(EngineCore* engine, uint32_t id);  // no completion
// Checks what creating an instance of `type` needs (a class with the
// constructor asked for) and answers its constructor table; NULL with the
// reason recorded.
const ConstructorTable* TypeRegistry_prepareCreate(EngineCore* engine, TypeHandle type, bool withParams);
// The first type from `type` through its bases whose allocator allocates.
TypeHandle TypeRegistry_findAllocatorType(EngineCore* engine, TypeHandle type);

// The method table of an object (word 0) and its class record.
inline const MethodTable* Object_methodTable(const void* object) {
    return *static_cast<const MethodTable* const*>(object);
}
inline const TypeRecord* Object_record(const void* object) { return Object_methodTable(object)->record; }

using ::TypeRegistryFunctions;

extern const TypeRegistryFunctions TypeRegistry_functions;
extern const TypeRecord TypeRegistry_typeRecord;

}  // namespace qu

// The root class of every object (Object, type 3): instance tests,
// interface queries, typed properties, cloning and the reported type id.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kObjectTypeId = QU_TYPE_OBJECT;

bool Object_isInstanceOf(EngineCore* engine, void* object, TypeHandle type);
bool Object_getProperty(EngineCore* engine, void* object, uint32_t id, void* value, uint64_t size);
bool Object_setProperty(EngineCore* engine, void* object, uint32_t id, const void* value, uint64_t size);
void* Object_clone(EngineCore* engine, void* object);
uint32_t Object_getTypeId(EngineCore* engine, const void* object);
bool Object_findProperty(EngineCore* engine, void* object, uint32_t id, const PropertyEntry** entryOut,
                         void** contextOut);
const void* Object_queryInterface(EngineCore* engine, void* object, uint32_t interfaceId);
const void* Object_queryInstanceInterface(EngineCore* engine, void* object, uint32_t interfaceId, void** inOut);

// The checks every property read and write gets, objects' and types' alike:
// QU_ERR_NONE, or the code to record.
uint32_t Property_checkGet(EngineCore* engine, const PropertyEntry* entry, void* value, uint64_t size);
uint32_t Property_checkSet(EngineCore* engine, const PropertyEntry* entry, const void* value, uint64_t size);

// The class's constructors and destructor, run by derived classes first.
bool Object_construct(EngineCore* engine, void* object);
void Object_destroy(EngineCore* engine, void* object);

using ::ObjectFunctions;

// Runs the constructor / destructor of a base class through the base's own
// tables, as every constructor and destructor chain does.
bool Object_constructBase(EngineCore* engine, void* object, uint32_t baseId);
void Object_destroyBase(EngineCore* engine, void* object, uint32_t baseId);

extern const ObjectFunctions Object_functions;
extern const TypeRecord Object_typeRecord;

}  // namespace qu

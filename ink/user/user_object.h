// Objects of the caller inside the engine (UserObject, type 113). Bound: one
// 64-bit caller value, an optional release callback, the engine's handle and
// the object's own reference, attachable to holders (IUserObjectHolder).
// Proxy: stands for another type id around a wrapped engine object. Either
// can answer interfaces attached at run time and take a replaced method
// table.
#pragma once

#include <quillora/quillora.h>

namespace qu {

constexpr uint32_t kUserObjectTypeId = QU_TYPE_USER_OBJECT;
constexpr uint32_t kIUserObjectTypeId = QU_TYPE_IUSER_OBJECT;
constexpr uint32_t kIUserObjectHolderTypeId = QU_TYPE_IUSER_OBJECT_HOLDER;

using ::UserObject;

bool UserObject_construct(EngineCore* engine, void* object, const void* params, uint64_t size);
void UserObject_destroy(EngineCore* engine, void* object);
void* UserObject_getProxyData(EngineCore* engine, UserObject* object, UserObjectProxyData** out);
ObjectReference* UserObject_getBoundData(EngineCore* engine, UserObject* object, UserObjectBoundData** out);
bool UserObject_replaceMethodTable(EngineCore* engine, UserObject* object, const void* table, uint64_t size);
bool UserObject_attachInterface(EngineCore* engine, UserObject* object, uint32_t interfaceId, const void* table,
                                void* context);
void* UserObject_findInterfaceContext(EngineCore* engine, UserObject* object, uint32_t interfaceId);

// The object when it is a user object in bound mode, else NULL.
UserObject* UserObject_bound(EngineCore* engine, void* object);

extern const UserObjectFunctions UserObject_functions;
extern const TypeRecord UserObject_typeRecord;
extern const TypeRecord IUserObject_typeRecord;
extern const TypeRecord IUserObjectHolder_typeRecord;

}  // namespace qu

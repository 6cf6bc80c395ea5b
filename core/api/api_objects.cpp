// Exported functions: creating, referencing, cloning, comparing and
// releasing objects, and their properties.
#include "core/api/api_support.h"
#include "core/engine/default_engine.h"
#include "core/engine/engine_charset.h"
#include "core/object/equatable.h"
#include "core/type/interface_record.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/object/reference_table.h"
#include "core/type/type_registry.h"

using namespace qu;

namespace {

ObjectReference* Api_createObjectDefault(EngineCore* engine, uint32_t typeId) {
    return Api_handOut(engine, TypeRegistry_createDefault(engine, TypeRegistry_find(engine, typeId)));
}

// 1 or 0 from the object's IEquatable, -1 when it has none.
int32_t Equatable_ask(EngineCore* engine, void* object, void* other) {
    auto* equatable =
        static_cast<const IEquatableImplementation*>(Object_queryInterface(engine, object, kEquatableTypeId));
    if (!equatable || !equatable->isSame) return -1;
    return equatable->isSame(engine, object, other) ? 1 : 0;
}

}  // namespace

namespace qu {
constinit const TypeRecord IEquatable_typeRecord = InterfaceRecord(kEquatableTypeId, nullptr);
}

QU_API ObjectReference* quCreateObject(ObjectReference* handle, uint32_t typeId) {
    EngineCore* engine = Engine_resolveAndClear(handle, false);
    return engine ? Api_createObjectDefault(engine, typeId) : nullptr;
}

QU_API ObjectReference* quCreateObjectEx(ObjectReference* handle, uint32_t typeId, const void* params,
                                         uint64_t size) {
    EngineCore* engine = Engine_resolveAndClear(handle, false);
    if (!engine) return nullptr;
    if (size == 0) return Api_createObjectDefault(engine, typeId);
    // The class is checked before the block, as creation checks it.
    TypeHandle type = TypeRegistry_find(engine, typeId);
    if (!TypeRegistry_prepareCreate(engine, type, true)) return nullptr;
    // The Charset parameter constructor reads no block at all.
    if (!params && typeId != kCharsetTypeId) return Api_fail(engine, QU_ERR_INVALID_POINTER, nullptr);
    return Api_handOut(engine, TypeRegistry_createWithParams(engine, type, params, size));
}

QU_API ObjectReference* quAcquireObject(ObjectReference* handle, ObjectReference* reference) {
    EngineCore* engine = Engine_resolveAndClear(handle, false);
    if (!engine) return nullptr;
    void* object = Api_resolveObject(engine, reference);
    if (!object) return nullptr;
    // An object without counts has nowhere to count a second reference.
    if (!RefCountedObject_isInstance(engine, object)) return Api_fail(engine, QU_ERR_NOT_SUPPORTED, nullptr);
    return ReferenceTable_acquire(engine, reference, kReferenceExternal);
}

QU_API ObjectReference* quCloneObject(ObjectReference* handle, ObjectReference* reference) {
    EngineCore* engine = Engine_resolveAndClear(handle, false);
    if (!engine) return nullptr;
    void* object = Api_resolveObject(engine, reference);
    if (!object) return nullptr;
    const ConstructorTable* constructors = Object_record(object)->classTable
                                               ? Object_record(object)->classTable->constructorTable
                                               : nullptr;
    if (!constructors || !constructors->copy) return Api_fail(engine, QU_ERR_NOT_SUPPORTED, nullptr);
    return Api_handOut(engine, Object_clone(engine, object));
}

QU_API bool quReleaseObject(ObjectReference* handle, ObjectReference* reference) {
    EngineCore* engine = Engine_resolveAndClear(handle, false);
    return engine && ReferenceTable_release(engine, reference, true);
}

QU_API uint32_t quGetType(ObjectReference* handle, ObjectReference* reference) {
    EngineCore* engine = Engine_resolveAndClear(handle, false);
    void* object = engine ? Api_resolveObject(engine, reference) : nullptr;
    return object ? Object_getTypeId(engine, object) : QU_TYPE_ID_NONE;
}

QU_API int32_t quIsSame(ObjectReference* handle, ObjectReference* a, ObjectReference* b) {
    EngineCore* engine = Engine_resolveAndClear(handle, true);
    if (!engine) return -1;
    void* first = Api_resolveObject(engine, a);
    if (!first) return -1;
    void* second = Api_resolveObject(engine, b);
    if (!second) return -1;
    if (first == second) return 1;
    int32_t answer = Equatable_ask(engine, first, second);
    if (answer < 0) answer = Equatable_ask(engine, second, first);
    return answer < 0 ? 0 : answer;
}

QU_API bool quGetProperty(ObjectReference* handle, ObjectReference* reference, uint32_t propertyId, void* value,
                          uint64_t size) {
    EngineCore* engine = Engine_resolveAndClear(handle, false);
    void* object = engine ? Api_resolveObject(engine, reference) : nullptr;
    return object && Object_getProperty(engine, object, propertyId, value, size);
}

QU_API bool quSetProperty(ObjectReference* handle, ObjectReference* reference, uint32_t propertyId,
                          const void* value, uint64_t size) {
    EngineCore* engine = Engine_resolveAndClear(handle, false);
    void* object = engine ? Api_resolveObject(engine, reference) : nullptr;
    return object && Object_setProperty(engine, object, propertyId, value, size);
}

// Exported functions: creating, referencing, cloning, comparing and
// releasing objects, and their properties.
#include "core/api/api_support.h"
#include "core/object/equatable.h"
#include "core/type/class_kit.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/object/reference_table.h"
#include "core/type/type_registry.h"

using namespace qu;

namespace {

// The exported functions share one pattern: an ApiCall is opened on the engine handle, references
// are resolved to objects through it, and the work is passed to the object, registry or
// reference-table functions. If the handle or a reference doesn't resolve, the function returns
// its neutral value: null, false, QU_TYPE_ID_NONE or -1. New objects leave through Api_handOut,
// which turns the internal pointer into a reference for the caller. This helper is the
// default-construction path shared by both create functions.
ObjectReference* Api_createObjectDefault(EngineCore* engine, uint32_t typeId) {
    return Api_handOut(engine, TypeRegistry_createDefault(engine, TypeRegistry_find(engine, typeId)));
}

// 1 or 0 from the object's IEquatable, -1 when it has none.
int32_t Equatable_ask(EngineCore* engine, void* object, void* other) {
    auto* equatable =
        static_cast<const IEquatableImplementation*>(Object_queryInterface(engine, object, kEquatableTypeId));
    // A missing interface and an interface without isSame both count as no answer, which lets
    // quIsSame ask the other object.
    if (!equatable || !equatable->isSame) return -1;
    return equatable->isSame(engine, object, other) ? 1 : 0;
}

}  // namespace

namespace qu {
// constinit demands constant initialization, so the record is complete before any dynamic
// initializer runs.
constinit const TypeRecord IEquatable_typeRecord = ClassKit_interface(kEquatableTypeId, nullptr);
}

QU_API ObjectReference* quCreateObject(ObjectReference* handle, uint32_t typeId) {
    ApiCall call(handle);
    return call ? Api_createObjectDefault(call.engine(), typeId) : nullptr;
}

QU_API ObjectReference* quCreateObjectEx(ObjectReference* handle, uint32_t typeId, const void* params,
                                         uint64_t size) {
    ApiCall call(handle);
    if (!call) return nullptr;
    // Size 0 means default construction, even when params is not null.
    if (size == 0) return Api_createObjectDefault(call.engine(), typeId);
    // The class is checked before the block, as creation checks it.
    TypeHandle type = TypeRegistry_find(call.engine(), typeId);
    const ConstructorTable* constructors = TypeRegistry_prepareCreate(call.engine(), type, true);
    if (!constructors) return nullptr;
    // A null block with a nonzero size is accepted only if this class's constructor allows it;
    // otherwise the call fails before anything is created.
    if (!params && !Api_acceptsNullBlock(constructors->constructWithParams))
        return call.fail(QU_ERR_INVALID_POINTER, nullptr);
    return Api_handOut(call.engine(), TypeRegistry_createWithParams(call.engine(), type, params, size));
}

QU_API ObjectReference* quAcquireObject(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    // There is no separate test of call, so this depends on object() returning null when the
    // handle did not resolve.
    void* object = call.object(reference);
    if (!object) return nullptr;
    // An object without counts has nowhere to count a second reference.
    if (!RefCountedObject_isInstance(call.engine(), object)) return call.fail(QU_ERR_NOT_SUPPORTED, nullptr);
    return ReferenceTable_acquire(call.engine(), reference, kReferenceExternal);
}

QU_API ObjectReference* quCloneObject(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    void* object = call.object(reference);
    if (!object) return nullptr;
    // A class may lack the class table or its constructor table, and either case ends as not
    // supported, like a missing copy constructor. Testing this first gives the caller that error
    // without starting a clone.
    const ConstructorTable* constructors = Object_record(object)->classTable
                                               ? Object_record(object)->classTable->constructorTable
                                               : nullptr;
    if (!constructors || !constructors->copy) return call.fail(QU_ERR_NOT_SUPPORTED, nullptr);
    return Api_handOut(call.engine(), Object_clone(call.engine(), object));
}

QU_API bool quReleaseObject(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    // The handle is tested first, so the reference table is never reached without an engine.
    return call && ReferenceTable_release(call.engine(), reference, true);
}

QU_API uint32_t quGetType(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    void* object = call.object(reference);
    // An unresolved reference gives QU_TYPE_ID_NONE.
    return object ? Object_getTypeId(call.engine(), object) : QU_TYPE_ID_NONE;
}

// Returns 1 for same, 0 for different and -1 when either reference doesn't resolve.
QU_API int32_t quIsSame(ObjectReference* handle, ObjectReference* a, ObjectReference* b) {
    ApiCall call(handle, true);
    void* first = call.object(a);
    if (!first) return -1;
    void* second = call.object(b);
    if (!second) return -1;
    // One object behind two references is the same by identity, so its IEquatable isn't asked.
    if (first == second) return 1;
    int32_t answer = Equatable_ask(call.engine(), first, second);
    // Only a missing answer, -1, passes the question to the second object; a 0 from the first is
    // final.
    if (answer < 0) answer = Equatable_ask(call.engine(), second, first);
    // When neither object can compare, two distinct objects count as different, so -1 stays
    // reserved for unresolved references.
    return answer < 0 ? 0 : answer;
}

QU_API bool quGetProperty(ObjectReference* handle, ObjectReference* reference, uint32_t propertyId, void* value,
                          uint64_t size) {
    ApiCall call(handle);
    void* object = call.object(reference);
    // The property is read only after the reference resolves; otherwise value is left untouched
    // and the result is false.
    return object && Object_getProperty(call.engine(), object, propertyId, value, size);
}

QU_API bool quSetProperty(ObjectReference* handle, ObjectReference* reference, uint32_t propertyId,
                          const void* value, uint64_t size) {
    ApiCall call(handle);
    void* object = call.object(reference);
    return object && Object_setProperty(call.engine(), object, propertyId, value, size);
}

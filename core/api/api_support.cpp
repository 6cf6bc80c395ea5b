#include "core/api/api_support.h"

#include "core/engine/default_engine.h"
#include "core/object/object.h"
#include "core/object/reference_table.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// Filled by static entries while the library loads, read-only afterwards.
constinit const NullBlockConstructor* gNullBlockConstructors = nullptr;

}  // namespace

ApiCall::ApiCall(ObjectReference* handle, bool allowDefaultEngine)
    : engine_(Engine_resolveAndClear(handle, allowDefaultEngine)) {}

void* ApiCall::resolve(ObjectReference* reference) const {
    return engine_ ? ReferenceTable_resolve(engine_, reference) : nullptr;
}

void* ApiCall::object(ObjectReference* reference) const {
    return engine_ ? Api_resolveObject(engine_, reference) : nullptr;
}

void* ApiCall::checkInstance(void* object, uint32_t typeId, uint32_t code) const {
    if (!object) return nullptr;
    TypeHandle type = TypeRegistry_find(engine_, typeId);
    if (!type || !Object_isInstanceOf(engine_, object, type)) return fail(code, nullptr);
    return object;
}

const void* ApiCall::serve(ObjectReference* reference, uint32_t interfaceId, void** object, void** served) const {
    *object = resolve(reference);
    if (!*object) return nullptr;
    const void* impl = Object_queryInstanceInterface(engine_, *object, interfaceId, served);
    if (!impl || !*served) return fail(QU_ERR_NOT_SUPPORTED, nullptr);
    return impl;
}

void* Api_resolveObject(EngineCore* engine, ObjectReference* reference) {
    void* object = ReferenceTable_resolve(engine, reference);
    if (object && reference->kind == kReferenceEngine) return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND, nullptr);
    return object;
}

ObjectReference* Api_handOut(EngineCore* engine, void* object) {
    if (!object) return nullptr;
    // The table makes an owned reference for an object without counts.
    ObjectReference* reference = ReferenceTable_makeReference(engine, object, kReferenceExternal);
    if (!reference) TypeRegistry_destroyObject(engine, object);
    return reference;
}

NullBlockConstructor::NullBlockConstructor(ParamsConstructor accepting)
    : constructor(accepting), next(gNullBlockConstructors) {
    gNullBlockConstructors = this;
}

bool Api_acceptsNullBlock(ParamsConstructor constructor) {
    for (const NullBlockConstructor* entry = gNullBlockConstructors; entry; entry = entry->next)
        if (entry->constructor == constructor) return true;
    return false;
}

}  // namespace qu

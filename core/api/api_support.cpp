#include "core/api/api_support.h"

#include "core/object/reference_table.h"
#include "core/type/type_registry.h"

namespace qu {

void* Api_resolveObject(EngineCore* engine, ObjectReference* reference) {
    void* object = ReferenceTable_resolve(engine, reference);
    if (object && reference->kind == kReferenceEngine) return Api_fail(engine, QU_ERR_INVALID_OBJECT_KIND, nullptr);
    return object;
}

ObjectReference* Api_handOut(EngineCore* engine, void* object) {
    if (!object) return nullptr;
    // The table makes an owned reference for an object without counts.
    ObjectReference* reference = ReferenceTable_makeReference(engine, object, kReferenceExternal);
    if (!reference) TypeRegistry_destroyObject(engine, object);
    return reference;
}

}  // namespace qu

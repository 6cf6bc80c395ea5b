// Engine handle objects. Only the default engine makes them: the object's
// destructor destroys the engine it names, so a handle object made from a
// caller's parameter block would destroy whatever pointer the caller chose.
#include "core/engine/engine_handle.h"

#include "core/engine/core_services.h"
#include "core/engine/engine_core.h"
#include "core/type/class_kit.h"

namespace qu {
namespace {

bool EngineHandleObject_construct(EngineCore* engine, void* raw, const void* params, uint64_t size) {
    if (!params || size != sizeof(EngineHandleParams) || !(engine->flags & kEngineFlagDefaultEngine))
        return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    if (!RefCountedObject_construct(engine, raw)) return false;
    auto* handle = static_cast<EngineHandleObject*>(raw);
    handle->core = static_cast<const EngineHandleParams*>(params)->core;
    handle->destroyed = 0;
    return true;
}

void EngineHandleObject_destroy(EngineCore* engine, void* raw) {
    auto* handle = static_cast<EngineHandleObject*>(raw);
    EngineCore_destroy(handle->core);
    handle->core = nullptr;
    RefCountedObject_destroy(engine, raw);
}

const MethodTable EngineHandleObject_methods = {EngineHandleObject_destroy, &EngineHandleObject_typeRecord};
const ConstructorTable EngineHandleObject_constructors = {nullptr, nullptr, EngineHandleObject_construct};
const ClassTable EngineHandleObject_classTable =
    ClassKit_table(ClassKit_instanceSize<EngineHandleObject>, &EngineHandleObject_methods,
                   &EngineHandleObject_constructors);

}  // namespace

const TypeRecord EngineHandleObject_typeRecord =
    ClassKit_class(kEngineHandleObjectTypeId, kRefCountedObjectTypeId, &EngineHandleObject_classTable,
                   {.version = ClassKit_version(1, 0, 1)});

}  // namespace qu

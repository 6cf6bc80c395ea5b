// Exported functions: types and interfaces.
#include "core/api/api_support.h"
#include "core/engine/default_engine.h"
#include "core/engine/error_messages.h"
#include "core/type/type_registry.h"

using namespace qu;

namespace {

// The leading words shared by the engine dispatch table and component
// tables.
struct NamedTable {
    uint32_t magic;
    uint32_t reserved;
    const char* name;
};

TypeHandle Type_findInterface(EngineCore* engine, uint32_t id) {
    TypeHandle type = TypeRegistry_find(engine, id);
    return type && TypeRegistry_getTypeRecord(engine, type)->kind == QU_TYPE_INTERFACE ? type : nullptr;
}

}  // namespace

QU_API const void* quGetInterface(ObjectReference* handle, uint32_t interfaceId) {
    ApiCall call(handle);
    if (!call) return nullptr;
    TypeHandle type = Type_findInterface(call.engine(), interfaceId);
    if (!type) {
        CoreServices_setError(call.engine(), QU_ERR_NO_SUCH_INTERFACE, kMessageNoSuchInterface);
        return nullptr;
    }
    const void* functions = TypeRegistry_getFunctions(call.engine(), type);
    if (!functions) CoreServices_setError(call.engine(), QU_ERR_NOT_SUPPORTED, kMessageNoFunctions);
    return functions;
}

QU_API int32_t quImplements(ObjectReference* handle, uint32_t typeId, uint32_t interfaceId) {
    ApiCall call(handle);
    if (!call) return -1;
    TypeHandle type = TypeRegistry_find(call.engine(), typeId);
    if (!type) return call.fail(QU_ERR_NO_SUCH_TYPE, -1);
    if (!Type_findInterface(call.engine(), interfaceId)) return call.fail(QU_ERR_NO_SUCH_INTERFACE, -1);
    return TypeRegistry_queryInterface(call.engine(), type, interfaceId, nullptr, nullptr) ? 1 : 0;
}

QU_API int32_t quIsCompatible(ObjectReference* handle, uint32_t typeId, uint32_t baseTypeId) {
    ApiCall call(handle);
    if (!call) return -1;
    TypeHandle type = TypeRegistry_find(call.engine(), typeId);
    TypeHandle base = TypeRegistry_find(call.engine(), baseTypeId);
    if (!type || !base) return call.fail(QU_ERR_NO_SUCH_TYPE, -1);
    return TypeRegistry_isCompatible(call.engine(), type, base) ? 1 : 0;
}

QU_API const char* quTypeToServiceName(ObjectReference* handle, uint32_t typeId) {
    ApiCall call(handle);
    if (!call) return nullptr;
    // The component loader sits above core: reach it as components do.
    auto* table = static_cast<const NamedTable*>(QuilloraEngine->findServiceOfType(handle, typeId, true));
    return table ? table->name : nullptr;
}

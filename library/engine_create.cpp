// quCreateEngine's body: checks the request, builds the engine core, makes
// its handle in the default engine, registers the module types, gives the
// engine its default charset and attaches the configured component libraries.
#include "library/engine_create.h"

#include "core/api/api_support.h"
#include "library/component_loader.h"
#include "core/engine/core_services.h"
#include "core/engine/default_engine.h"
#include "core/engine/engine_charset.h"
#include "core/engine/engine_handle.h"
#include "core/engine/error_messages.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

struct VersionRange {
    uint32_t first, last;
};
constexpr VersionRange kSupportedVersions[] = {
    {0x08000000u, 0x08000003u}, {0x08010000u, 0x08010007u}, {0x08020000u, 0x08020004u},
    {0x08030000u, 0x08030000u}, {0x08040000u, 0x08040000u}, {0x08050000u, 0x08050000u},
    {0x08060000u, 0x08060000u}, {0x08070000u, 0x08070001u},
};

bool MemoryFunctions_areValid(const MemoryFunctions* functions) {
    return functions->version == 1 && functions->allocateZeroed && functions->free && functions->allocate &&
           functions->reallocate;
}

// The failing step recorded its error in the engine being built, which is
// about to go: the caller reads errors of a failed creation from the
// default engine.
void Error_keep(EngineCore* defaultEngine, EngineCore* core) {
    const char* message = nullptr;
    uint32_t code = CoreServices_getError(core, &message);
    if (code == QU_ERR_NONE || CoreServices_getError(defaultEngine, nullptr) != QU_ERR_NONE) return;
    if (message && *message) CoreServices_setError(defaultEngine, code, "%s", message);
    else CoreServices_setError(defaultEngine, code, nullptr);
}

ObjectReference* Handle_make(EngineCore* defaultEngine, EngineCore* core) {
    TypeHandle type = TypeRegistry_find(defaultEngine, kEngineHandleObjectTypeId);
    EngineHandleParams params = {core};
    void* object = type ? TypeRegistry_createWithParams(defaultEngine, type, &params, sizeof params) : nullptr;
    if (!object) {
        if (!type) CoreServices_setError(defaultEngine, QU_ERR_INTERNAL, nullptr);
        EngineCore_destroy(core);
        return nullptr;
    }
    return Api_handOut(defaultEngine, object);  // a failure destroys the core with the object
}

}  // namespace

bool Engine_isSupportedVersion(uint32_t version) {
    for (const VersionRange& range : kSupportedVersions)
        if (version >= range.first && version <= range.last) return true;
    return false;
}

ObjectReference* Engine_create(uint32_t version, const void* reserved, uint64_t reservedSize, const void* memory) {
    if (!DefaultEngine_get()) return nullptr;
    EngineCore* defaultEngine = DefaultEngine_core();
    CoreServices_setError(defaultEngine, QU_ERR_NONE, nullptr);
    if (!Engine_isSupportedVersion(version)) {
        CoreServices_setError(defaultEngine, QU_ERR_INVALID_VERSION, kMessageInvalidVersion);
        return nullptr;
    }
    auto* functions = static_cast<const MemoryFunctions*>(memory);
    if (functions && *static_cast<const uint32_t*>(memory) == QU_MEMORY_FUNCTIONS_EX_MARK)
        functions = static_cast<const MemoryFunctionsEx*>(memory)->functions;
    if (functions && !MemoryFunctions_areValid(functions)) {
        CoreServices_setError(defaultEngine, QU_ERR_INVALID_ARGUMENT, kMessageInvalidMemoryFunctions);
        return nullptr;
    }
    EngineCore* core = EngineCore_create(functions, nullptr, nullptr);
    if (!core) return Error_failUnlessHeld(defaultEngine, QU_ERR_INTERNAL, nullptr);
    ObjectReference* handle = Handle_make(defaultEngine, core);
    if (!handle) return nullptr;
    if (!Engine_registerModuleTypes(core)) {
        Error_keep(defaultEngine, core);
        Engine_releaseHandle(handle);
        return nullptr;
    }
    EngineCharset_makeDefault(core);  // without one the engine has no default charset
    if (!Engine_attachConfiguredComponents(handle)) {
        Error_keep(defaultEngine, core);
        Engine_releaseHandle(handle);
        return nullptr;
    }
    return handle;
}

}  // namespace qu

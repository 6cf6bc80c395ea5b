// The engine dispatch table and its data export.
#include "library/engine_dispatch.h"

#include <ffi.h>

#include "library/component_loader.h"
#include "core/engine/default_engine.h"
#include "library/engine_create.h"

namespace qu {

const EngineDispatchTable Engine_dispatchTable = {
    QU_ENGINE_DISPATCH_MAGIC,
    0,
    "Engine",
    QU_ENGINE_VERSION,
    QU_ENGINE_VERSION,
    Engine_enumerateBuiltinTypes,
    Engine_create,
    Engine_destroy,
    Engine_resolveAndClear,
    Engine_findServiceOfType,
    Engine_setError,
    Engine_getError,
    // The primitive types of dynamic calls, for the Java binding.
    {&ffi_type_sint8, &ffi_type_sint16, &ffi_type_sint32, &ffi_type_sint64, &ffi_type_uint8, &ffi_type_uint16,
     &ffi_type_uint32, &ffi_type_float, &ffi_type_double, &ffi_type_pointer, &ffi_type_void},
};

}  // namespace qu

extern "C" {
QU_API_DATA const EngineDispatchTable* const QuilloraEngine;
const EngineDispatchTable* const QuilloraEngine = &qu::Engine_dispatchTable;
}

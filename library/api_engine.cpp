// Exported functions: engines and errors. They forward to the engine
// dispatch table, as component libraries call it.
#include "library/engine_dispatch.h"

QU_API ObjectReference* quCreateEngine(uint32_t version, const void* reserved, const void* memory) {
    return qu::Engine_dispatchTable.createEngine(version, reserved, 16, memory);
}

QU_API bool quDestroyEngine(ObjectReference* engine) { return qu::Engine_dispatchTable.destroyEngine(engine); }

QU_API uint32_t quGetError(ObjectReference* engine) { return qu::Engine_dispatchTable.getError(engine, nullptr); }

QU_API const char* quGetErrorMessage(ObjectReference* engine) {
    const char* message = nullptr;
    qu::Engine_dispatchTable.getError(engine, &message);
    return message ? message : "";
}

QU_API void quSetError(ObjectReference* engine, uint32_t code) { qu::Engine_dispatchTable.setError(engine, code); }

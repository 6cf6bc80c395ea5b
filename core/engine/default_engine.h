// The hidden default engine: it holds one EngineHandleObject per engine that
// quCreateEngine made (what callers get as an engine handle is an external
// reference to it in the default engine's reference table), and it records
// the errors that cannot be recorded in an engine.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "core/engine/engine_core.h"

namespace qu {

// The default engine, NULL until made or after unload.
EngineCore* DefaultEngine_core();
// Whether the default engine exists, making it when needed.
bool DefaultEngine_get();
// Registration hook of the default engine: every dispatched service, and of
// the other built-in types only CryptoService and AssertService.
const TypeRecord* DefaultEngine_acceptType(EngineCore* engine, const TypeRecord* offered, bool dispatched,
                                           void* user);
// At unload, under the loader lock: engines whose handles were never
// released are left alone.
void DefaultEngine_destroy();

// The engine behind a handle (a NULL handle is the default engine when
// allowNull); clears the calling thread's errors in the default engine and
// in the engine when asked. NULL, with QU_ERR_INVALID_ENGINE recorded in the
// default engine, for anything but a live engine handle.
EngineCore* Engine_resolve(ObjectReference* handle, bool allowNull, bool clearErrors);
EngineCore* Engine_resolveAndClear(ObjectReference* handle, bool allowNull);
bool Engine_destroy(ObjectReference* handle);
// Releases the default engine's reference of a handle that is not in the
// callers' hands yet (failed creation): this destroys the engine.
void Engine_releaseHandle(ObjectReference* handle);
void Engine_setError(ObjectReference* handle, uint32_t code);
uint32_t Engine_getError(ObjectReference* handle, const char** message);
bool Engine_enumerateBuiltinTypes(EngineCore* engine, QuTypeVisitor visitor, void* user);

}  // namespace qu

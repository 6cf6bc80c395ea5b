// What the exported functions share: resolving object references and
// handing new objects out as references.
#pragma once

#include <quillora/quillora.h>

#include "core/engine/core_services.h"

namespace qu {

// The object behind a reference of the engine; NULL with the error recorded
// for an invalid reference or one that holds an engine, not an object.
void* Api_resolveObject(EngineCore* engine, ObjectReference* reference);
// A new reference to a new object for the caller: external for a
// reference-counted object, owned otherwise (it has no counts to take).
// When no reference can be made the object is destroyed and NULL answered.
ObjectReference* Api_handOut(EngineCore* engine, void* object);

// Records the code and answers the failure value.
template <class Result>
Result Api_fail(EngineCore* engine, uint32_t code, Result failure) {
    CoreServices_setError(engine, code, nullptr);
    return failure;
}

}  // namespace qu

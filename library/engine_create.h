// Building an engine for a caller: the body of quCreateEngine.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

// The interface versions callers may ask for.
bool Engine_isSupportedVersion(uint32_t version);
// The engine handle (a reference in the default engine) or NULL with the
// error recorded in the default engine. `reserved` is not read.
ObjectReference* Engine_create(uint32_t version, const void* reserved, uint64_t reservedSize, const void* memory);
// The types of the other modules, registered only in engines made here.
bool Engine_registerModuleTypes(EngineCore* core);

}  // namespace qu

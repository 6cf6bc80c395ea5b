// An engine's default charset, reached through the Charset service's public
// table in the dispatch. Engines without the Charset type have none.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

// The Charset type is built above core; core knows it by its id alone.
constexpr uint32_t kCharsetTypeId = 101;

// Whether the engine has the Charset service.
bool EngineCharset_isAvailable(EngineCore* engine);
// The default charset object (no reference added) or NULL.
void* EngineCharset_getDefault(EngineCore* engine);
// Makes the charset (or none, for NULL) the engine's default.
void EngineCharset_setDefault(EngineCore* engine, void* charset);
// Creates a UTF-8 charset and makes it the default; false when it cannot be
// created (the error recorded).
bool EngineCharset_makeDefault(EngineCore* engine);

}  // namespace qu

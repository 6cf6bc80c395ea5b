// An engine's default charset, reached through the Charset service's public
// table in the dispatch. Engines without the Charset type have none.
#pragma once

#include <quillora/quillora.h>

#include "base/charset/charset_object.h"

namespace qu {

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

// An engine's charsets as core reaches them: the default charset through the
// Charset service's public table in the dispatch (engines without the Charset
// type have none), charset objects by their public layout, and codecs through
// the charset registry's table.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

// The Charset type is built above core; core knows it by its id alone.
constexpr uint32_t kCharsetTypeId = QU_TYPE_CHARSET;

// Whether the engine has the Charset service.
bool EngineCharset_isAvailable(EngineCore* engine);
// The default charset object (no reference added) or NULL.
void* EngineCharset_getDefault(EngineCore* engine);
// Makes the charset (or none, for NULL) the engine's default.
void EngineCharset_setDefault(EngineCore* engine, void* charset);
// Creates a UTF-8 charset and makes it the default; false when it cannot be
// created (the error recorded).
bool EngineCharset_makeDefault(EngineCore* engine);

// Whether the object is a Charset object.
bool EngineCharset_isCharset(const void* object);
// The charset behind a reference (NULL: the engine's default, which must
// exist: QU_ERR_INVALID_OBJECT). An object of another class records
// notCharsetError. NULL on failure.
Charset* EngineCharset_resolve(EngineCore* engine, ObjectReference* reference, uint32_t notCharsetError);
// The codec record of a charset id from the charset registry, or NULL.
const CharsetCodec* EngineCharset_codec(EngineCore* engine, uint32_t id);

}  // namespace qu

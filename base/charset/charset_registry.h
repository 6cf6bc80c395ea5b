// CharsetRegistry (type 36, a service): the twelve codec records by id or
// by name.
#pragma once

#include <quillora/quillora.h>

#include "base/charset/codec_support.h"

namespace qu {

constexpr uint32_t kCharsetRegistryTypeId = QU_TYPE_CHARSET_REGISTRY;

// The record of id 1 to 12, else NULL.
const CharsetCodec* CharsetRegistry_byId(EngineCore* engine, int32_t id);
// The record whose name equals the text byte for byte, else NULL.
const CharsetCodec* CharsetRegistry_byName(EngineCore* engine, const char* name);

using ::CharsetRegistryFunctions;

extern const CharsetRegistryFunctions CharsetRegistry_functions;
extern const TypeRecord CharsetRegistry_typeRecord;

}  // namespace qu

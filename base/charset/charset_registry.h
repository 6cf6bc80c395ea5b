// CharsetRegistry (type 36, a service): the twelve codec records by id or
// by name.
#pragma once

#include <quillora/quillora.h>

#include "base/charset/charset_codec.h"

namespace qu {

constexpr uint32_t kCharsetRegistryTypeId = 36;

// The record of id 1 to 12, else NULL.
const CharsetCodec* CharsetRegistry_byId(EngineCore* engine, int32_t id);
// The record whose name equals the text byte for byte, else NULL.
const CharsetCodec* CharsetRegistry_byName(EngineCore* engine, const char* name);

// Public table (ServiceDispatch slot 12), in slot order.
struct CharsetRegistryFunctions {
    const CharsetCodec* (*byId)(EngineCore*, int32_t);
    const CharsetCodec* (*byName)(EngineCore*, const char*);
};

extern const CharsetRegistryFunctions CharsetRegistry_functions;
extern const TypeRecord CharsetRegistry_typeRecord;

}  // namespace qu

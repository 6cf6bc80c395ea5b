/*
 * Looks up codec records in a constant table of pointers, directly by id or by a linear search
 * over the names, and publishes both lookups as a service. The records are shared, so callers do
 * not free them.
 */
#include "base/charset/charset_registry.h"

#include <cstring>

#include "base/charset/single_byte_codecs.h"
#include "base/charset/utf8_codec.h"
#include "base/charset/wide_codecs.h"
#include "core/type/class_kit.h"

namespace qu {
namespace {

// In id order.
const CharsetCodec* const kCodecs[kCharsetCount] = {
    &UsAsciiCodec, &Iso8859_1Codec, &Iso8859_15Codec, &Windows1252Codec, &Utf8Codec,    &Utf8BomCodec,
    &Utf16Codec,   &Utf16BeCodec,   &Utf16LeCodec,    &Utf32Codec,       &Utf32BeCodec, &Utf32LeCodec,
};

}  // namespace

const CharsetCodec* CharsetRegistry_byId(EngineCore*, int32_t id) {
    // Ids start at 1 and the table at 0: id 5 gives kCodecs[4], the UTF-8 record.
    return id >= 1 && id <= int32_t(kCharsetCount) ? kCodecs[id - 1] : nullptr;
}

const CharsetCodec* CharsetRegistry_byName(EngineCore*, const char* name) {
    // strcmp needs a real string, so NULL is turned away first.
    if (!name || !*name) return nullptr;
    for (const CharsetCodec* codec : kCodecs)
        if (std::strcmp(codec->name, name) == 0) return codec;
    return nullptr;
}

const CharsetRegistryFunctions CharsetRegistry_functions = {CharsetRegistry_byId, CharsetRegistry_byName};

const TypeRecord CharsetRegistry_typeRecord = ClassKit_service(kCharsetRegistryTypeId, &CharsetRegistry_functions,
                                                               {.version = ClassKit_version(1, 0, 1)});

}  // namespace qu

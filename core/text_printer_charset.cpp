/*
 * Finds the codec inside a charset object, taking the engine's default charset when none is given.
 * Both entry points test the object's type through the registry before they read it through the
 * field layout declared here. They differ in their input and in failure: the one that resolves a
 * reference records errors, the one that takes a pointer just answers null.
 */
#include "core/text_printer_charset.h"

#include "core/core_services.h"
#include "core/engine_charset.h"
#include "core/object.h"
#include "core/ref_counted_object.h"
#include "core/reference_table.h"
#include "core/type_registry.h"

namespace qu {
namespace {

// The fields of a charset object: the replacement, then the codec.
struct CharsetFields {
    RefCountedObject base;
    uint32_t replacement;
    const CharsetCodec* codec;
};
// Objects are cast to this layout, so a base of another size must stop the build rather than let
// the casts read the wrong bytes.
static_assert(offsetof(CharsetFields, codec) == 24, "the codec follows the replacement");

bool Charset_is(EngineCore* engine, const void* object) {
    // The handle is looked up only once a record for the type is found; without one, no object
    // passes as a charset.
    TypeHandle charsetType = TypeRegistry_getRecord(engine, kCharsetTypeId) ? TypeRegistry_find(engine, kCharsetTypeId)
                                                                            : nullptr;
    return charsetType && Object_isInstanceOf(engine, const_cast<void*>(object), charsetType);
}

}  // namespace

const CharsetCodec* PrinterCharset_resolveCodec(EngineCore* engine, ObjectReference* charset,
                                                uint32_t notCharsetError) {
    void* object = charset ? ReferenceTable_resolve(engine, charset) : EngineCharset_getDefault(engine);
    if (!object) {
        // An error already recorded is kept, and a reference that fails to resolve gets none added
        // here.
        if (!charset && CoreServices_getError(engine, nullptr) == QU_ERR_NONE)
            CoreServices_setError(engine, QU_ERR_INVALID_OBJECT, nullptr);
        return nullptr;
    }
    if (!Charset_is(engine, object)) {
        CoreServices_setError(engine, notCharsetError, nullptr);
        return nullptr;
    }
    return static_cast<CharsetFields*>(object)->codec;
}

const CharsetCodec* PrinterCharset_codec(EngineCore* engine, const void* charset) {
    if (!charset) charset = EngineCharset_getDefault(engine);
    if (!charset || !Charset_is(engine, charset)) return nullptr;
    return static_cast<const CharsetFields*>(charset)->codec;
}

}  // namespace qu

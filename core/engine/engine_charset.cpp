// The default-charset slots of the Charset service's public table.
#include "core/engine/engine_charset.h"

#include "core/engine/core_services.h"
#include "core/engine/engine_core.h"
#include "core/object/reference_table.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// The type is checked first because all engines share one dispatch: a table found there does not
// show that this engine has the Charset type.
const CharsetFunctions* Charset_slots(EngineCore* engine) {
    if (!TypeRegistry_getRecord(engine, kCharsetTypeId)) return nullptr;
    return EngineCore_service<CharsetFunctions>(engine, kSlotCharset);
}

}  // namespace

bool EngineCharset_isAvailable(EngineCore* engine) { return Charset_slots(engine) != nullptr; }

void* EngineCharset_getDefault(EngineCore* engine) {
    const CharsetFunctions* slots = Charset_slots(engine);
    return slots ? slots->getDefault(engine, 0) : nullptr;
}

// Without the Charset service this does nothing and records no error.
void EngineCharset_setDefault(EngineCore* engine, void* charset) {
    if (const CharsetFunctions* slots = Charset_slots(engine)) slots->setDefault(engine, static_cast<Charset*>(charset));
}

bool EngineCharset_makeDefault(EngineCore* engine) {
    const CharsetFunctions* slots = Charset_slots(engine);
    if (!slots) return false;
    void* charset = TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kCharsetTypeId));
    if (!charset) return false;
    // The default holds an internal reference; a charset that nobody holds
    // afterwards would be lost.
    slots->setDefault(engine, static_cast<Charset*>(charset));
    // Reading the default back shows whether the charset was taken; if it was not, it is destroyed
    // here.
    if (slots->getDefault(engine, 0) != charset) TypeRegistry_destroyObject(engine, charset);
    return true;
}

// Compares the type id, not the address of a record. A null object answers false.
bool EngineCharset_isCharset(const void* object) { return object && Object_record(object)->id == kCharsetTypeId; }

// A null reference goes to the default charset and does not touch the reference table. Any other
// reference is resolved there and its class checked before the cast.
Charset* EngineCharset_resolve(EngineCore* engine, ObjectReference* reference, uint32_t notCharsetError) {
    if (!reference) {
        const CharsetFunctions* slots = Charset_slots(engine);
        if (slots) return slots->getDefault(engine, 1);
        return Error_fail(engine, QU_ERR_INVALID_OBJECT, static_cast<Charset*>(nullptr));
    }
    void* object = ReferenceTable_resolve(engine, reference);
    // No code is recorded here; notCharsetError is kept for a reference that does resolve, but to
    // an object of another class.
    if (!object) return nullptr;
    if (!EngineCharset_isCharset(object)) return Error_fail(engine, notCharsetError, static_cast<Charset*>(nullptr));
    return static_cast<Charset*>(object);
}

// The registry's table is read straight from the dispatch, without the type check that
// Charset_slots makes; an empty slot gives null.
const CharsetCodec* EngineCharset_codec(EngineCore* engine, uint32_t id) {
    const auto* registry = EngineCore_service<CharsetRegistryFunctions>(engine, kSlotCharsetRegistry);
    return registry ? registry->byId(engine, int32_t(id)) : nullptr;
}

}  // namespace qu

// The default-charset slots of the Charset service's public table.
#include "core/engine/engine_charset.h"

#include "core/engine/core_services.h"
#include "core/engine/engine_core.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// The leading slots of the Charset public table, as far as this file uses
// them.
struct CharsetDefaultSlots {
    const void* slot0;
    const void* slot1;
    const void* slot2;
    void* (*getDefault)(EngineCore* engine, uint8_t required);
    void (*setDefault)(EngineCore* engine, void* charset);
};

const CharsetDefaultSlots* Charset_slots(EngineCore* engine) {
    if (!TypeRegistry_getRecord(engine, kCharsetTypeId)) return nullptr;
    return EngineCore_service<CharsetDefaultSlots>(engine, kSlotCharset);
}

}  // namespace

bool EngineCharset_isAvailable(EngineCore* engine) { return Charset_slots(engine) != nullptr; }

void* EngineCharset_getDefault(EngineCore* engine) {
    const CharsetDefaultSlots* slots = Charset_slots(engine);
    return slots ? slots->getDefault(engine, 0) : nullptr;
}

void EngineCharset_setDefault(EngineCore* engine, void* charset) {
    if (const CharsetDefaultSlots* slots = Charset_slots(engine)) slots->setDefault(engine, charset);
}

bool EngineCharset_makeDefault(EngineCore* engine) {
    const CharsetDefaultSlots* slots = Charset_slots(engine);
    if (!slots) return false;
    void* charset = TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kCharsetTypeId));
    if (!charset) return false;
    // The default holds an internal reference; a charset that nobody holds
    // afterwards would be lost.
    slots->setDefault(engine, charset);
    if (slots->getDefault(engine, 0) != charset) TypeRegistry_destroyObject(engine, charset);
    return true;
}

}  // namespace qu

#include "ink/candidates/weighted_list.h"

#include <cstring>

#include "base/charset/charset_object.h"
#include "base/charset/charset_registry.h"
#include "base/charset/codec_support.h"
#include "core/api/api_support.h"
#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/type/class_kit.h"
#include "ink/model/ink_text.h"

namespace qu {
namespace {

WeightedList* listOf(void* list) { return static_cast<WeightedList*>(list); }

bool isLoneBlank(const WeightedEntry& entry) {
    if (entry.length == 1) return entry.text[0] == ' ' || entry.text[0] == '\n';
    return entry.length == 2 && entry.text[0] == 0xC2 && entry.text[1] == 0xA0;
}

}  // namespace

bool WeightedList_construct(EngineCore* engine, void* list) {
    if (!RefCountedObject_construct(engine, list)) return false;
    listOf(list)->entries = nullptr;
    listOf(list)->count = listOf(list)->capacity = 0;
    return true;
}

bool WeightedList_clear(EngineCore* engine, void* object) {
    WeightedList* list = listOf(object);
    for (uint32_t i = 0; i < list->count; ++i)
        if (list->entries[i].text) CoreServices_free(engine, const_cast<uint8_t*>(list->entries[i].text));
    list->count = 0;
    return true;
}

void WeightedList_destroy(EngineCore* engine, void* object) {
    WeightedList_clear(engine, object);
    if (listOf(object)->entries) CoreServices_free(engine, listOf(object)->entries);
    listOf(object)->entries = nullptr;
    listOf(object)->capacity = 0;
    RefCountedObject_destroy(engine, object);
}

bool WeightedStringList_add(EngineCore* engine, void* object, WeightedEntry* entry) {
    WeightedList* list = listOf(object);
    if (list->count == list->capacity &&
        !GrowthRule_reserve(engine, list->entries, list->capacity, uint64_t(list->count) + 1))
        return false;
    list->entries[list->count++] = *entry;
    entry->text = nullptr;
    entry->length = 0;
    return true;
}

bool WeightedCharacterList_add(EngineCore* engine, void* object, WeightedEntry* entry, uint8_t allowSpace) {
    if (InkText_countClusters(engine, entry->text, entry->length, 2) != 1) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (!allowSpace && listOf(object)->count && isLoneBlank(*entry)) return Error_fail(engine, QU_ERR_INVALID_STATE);
    return WeightedStringList_add(engine, object, entry);
}

namespace {

const WeightedStringListMethods kStringMethods = {
    {WeightedList_destroy, &WeightedStringList_typeRecord}, WeightedList_clear, WeightedStringList_add};
const WeightedCharacterListMethods kCharacterMethods = {
    {WeightedList_destroy, &WeightedCharacterList_typeRecord}, WeightedList_clear, WeightedCharacterList_add};

// ---- Public entry points ---------------------------------------------------------------

bool publicClear(ObjectReference* handle, ObjectReference* reference, uint32_t typeId) {
    ApiCall call(handle);
    void* list = call.instanceOf(reference, typeId);
    return list && WeightedList_clear(call.engine(), list);
}

// The caller's text as composed UTF-8 in a block of its own length.
using AddSlot = bool (*)(EngineCore*, void*, WeightedEntry*, uint8_t);

bool publicAdd(ObjectReference* handle, ObjectReference* reference, uint32_t typeId, ObjectReference* charset,
               const MemoryStreamParams* text, float weight, AddSlot add, uint8_t allowSpace) {
    ApiCall call(handle);
    void* list = call.instanceOf(reference, typeId);
    if (!list) return false;
    EngineCore* engine = call.engine();
    // NaN fails both comparisons.
    if (!(weight >= 0.0f && weight <= 1.0f)) return call.fail(QU_ERR_INVALID_ARGUMENT);
    ByteBuffer decoded{};
    if (!Charset_decode(engine, charset, text, &decoded, CharsetRegistry_byId(engine, kCharsetUtf8), kDecodeCompose)) {
        if (decoded.bytes) CoreServices_free(engine, decoded.bytes);
        return false;
    }
    bool ok = false;
    auto* copy = static_cast<uint8_t*>(decoded.length ? CoreServices_allocate(engine, decoded.length, 1) : nullptr);
    if (copy || !decoded.length) {
        if (decoded.length) std::memcpy(copy, decoded.bytes, decoded.length);
        WeightedEntry entry{copy, decoded.length, weight};
        ok = add(engine, list, &entry, allowSpace);
        if (entry.text) CoreServices_free(engine, const_cast<uint8_t*>(entry.text));
    }
    if (decoded.bytes) CoreServices_free(engine, decoded.bytes);
    return ok;
}

bool addString(EngineCore* engine, void* list, WeightedEntry* entry, uint8_t) {
    return WeightedStringList_add(engine, list, entry);
}

bool IWeightedStringList_clear(ObjectReference* engine, ObjectReference* list) {
    return publicClear(engine, list, kWeightedStringListTypeId);
}
bool IWeightedStringList_add(ObjectReference* engine, ObjectReference* list, ObjectReference* charset,
                             const MemoryStreamParams* text, float weight) {
    return publicAdd(engine, list, kWeightedStringListTypeId, charset, text, weight, addString, 0);
}
bool IWeightedCharacterList_clear(ObjectReference* engine, ObjectReference* list) {
    return publicClear(engine, list, kWeightedCharacterListTypeId);
}
bool IWeightedCharacterList_add(ObjectReference* engine, ObjectReference* list, ObjectReference* charset,
                                const MemoryStreamParams* text, float weight) {
    return publicAdd(engine, list, kWeightedCharacterListTypeId, charset, text, weight, WeightedCharacterList_add, 0);
}
bool IWeightedCharacterList_addAllowingSpace(ObjectReference* engine, ObjectReference* list,
                                             ObjectReference* charset, const MemoryStreamParams* text,
                                             float weight) {
    return publicAdd(engine, list, kWeightedCharacterListTypeId, charset, text, weight, WeightedCharacterList_add, 1);
}

const IWeightedStringListFunctions IWeightedStringList_functions = {IWeightedStringList_clear,
                                                                    IWeightedStringList_add};
const IWeightedCharacterListFunctions IWeightedCharacterList_functions = {
    IWeightedCharacterList_clear, IWeightedCharacterList_add, IWeightedCharacterList_addAllowingSpace};

const uint8_t kAnswered = 0;
constexpr ConstructorTable kConstructors = {WeightedList_construct, nullptr, nullptr};
// The lists declare their interfaces; the entry points reach the list itself.
const ClassTable kStringClass =
    ClassKit_table(ClassKit_instanceSize<WeightedList>, &kStringMethods.header, &kConstructors,
                   {.queryInterface = ClassKit_queryOne<QU_TYPE_IWEIGHTED_STRING_LIST, &kAnswered>});
const ClassTable kCharacterClass =
    ClassKit_table(ClassKit_instanceSize<WeightedList>, &kCharacterMethods.header, &kConstructors,
                   {.queryInterface = ClassKit_queryOne<QU_TYPE_IWEIGHTED_CHARACTER_LIST, &kAnswered>});

}  // namespace

const TypeRecord WeightedCharacterList_typeRecord =
    ClassKit_class(kWeightedCharacterListTypeId, QU_TYPE_REF_COUNTED_OBJECT, &kCharacterClass);
const TypeRecord WeightedStringList_typeRecord =
    ClassKit_class(kWeightedStringListTypeId, QU_TYPE_REF_COUNTED_OBJECT, &kStringClass);
const TypeRecord IWeightedCharacterList_typeRecord =
    ClassKit_interface(QU_TYPE_IWEIGHTED_CHARACTER_LIST, &IWeightedCharacterList_functions);
const TypeRecord IWeightedStringList_typeRecord =
    ClassKit_interface(QU_TYPE_IWEIGHTED_STRING_LIST, &IWeightedStringList_functions);

}  // namespace qu

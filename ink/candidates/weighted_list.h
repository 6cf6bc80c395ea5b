// Weighted candidate lists (WeightedCharacterList 111, WeightedStringList
// 114): candidate texts in composed UTF-8, each with a weight in [0, 1], in
// the order they were added; and their public interfaces (166, 171).
#pragma once

#include <quillora/quillora.h>

namespace qu {

constexpr uint32_t kWeightedCharacterListTypeId = QU_TYPE_WEIGHTED_CHARACTER_LIST;
constexpr uint32_t kWeightedStringListTypeId = QU_TYPE_WEIGHTED_STRING_LIST;

struct WeightedList {
    RefCountedObject base;
    WeightedEntry* entries;  // texts owned by the list
    uint32_t count;
    uint32_t capacity;
};

struct WeightedStringListMethods {
    MethodTable header;
    bool (*clear)(EngineCore* engine, void* list);
    // Takes over the entry's text (the record then holds NULL and 0).
    bool (*add)(EngineCore* engine, void* list, WeightedEntry* entry);
};

struct WeightedCharacterListMethods {
    MethodTable header;
    bool (*clear)(EngineCore* engine, void* list);
    bool (*add)(EngineCore* engine, void* list, WeightedEntry* entry, uint8_t allowSpace);
};

bool WeightedList_construct(EngineCore* engine, void* list);
void WeightedList_destroy(EngineCore* engine, void* list);
bool WeightedList_clear(EngineCore* engine, void* list);
bool WeightedStringList_add(EngineCore* engine, void* list, WeightedEntry* entry);
bool WeightedCharacterList_add(EngineCore* engine, void* list, WeightedEntry* entry, uint8_t allowSpace);

extern const TypeRecord WeightedCharacterList_typeRecord;
extern const TypeRecord WeightedStringList_typeRecord;
extern const TypeRecord IWeightedCharacterList_typeRecord;
extern const TypeRecord IWeightedStringList_typeRecord;

}  // namespace qu

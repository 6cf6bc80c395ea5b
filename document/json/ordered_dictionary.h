// OrderedDictionary (type 3005): text keys to engine objects (or raw
// pointers) in an AVL tree, remembering the order of first insertion for
// iteration, printing and copying. It answers as a JSON value (dynamic type
// 3000) and prints in the JSON object layout.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kOrderedDictionaryTypeId = QU_TYPE_ORDERED_DICTIONARY;

using ::OrderedDictionary;
using ::OrderedDictionaryEntry;

void OrderedDictionary_writeDigest(EngineCore* engine, OrderedDictionary* d, const HashAlgorithm* sink, void* target);
bool OrderedDictionary_set(EngineCore* engine, OrderedDictionary* d, void* key, void* value, uint32_t flags,
                           void** old);
void* OrderedDictionary_get(EngineCore* engine, OrderedDictionary* d, const void* key);
bool OrderedDictionary_remove(EngineCore* engine, OrderedDictionary* d, const void* key, void** old);
OrderedDictionaryEntry* OrderedDictionary_first(EngineCore* engine, OrderedDictionary* d, void** state);
OrderedDictionaryEntry* OrderedDictionary_next(EngineCore* engine, OrderedDictionary* d, void** state);
void* OrderedDictionary_entryKey(EngineCore* engine, OrderedDictionary* d, OrderedDictionaryEntry* entry);
void* OrderedDictionary_entryValue(EngineCore* engine, OrderedDictionary* d, OrderedDictionaryEntry* entry);
bool OrderedDictionary_forEach(EngineCore* engine, OrderedDictionary* d, OrderedDictionaryCallback callback, void* arg);
bool OrderedDictionary_print(EngineCore* engine, void* dictionary, TextPrinter* printer);

extern const OrderedDictionaryMethods OrderedDictionary_methods;
extern const TypeRecord OrderedDictionary_typeRecord;

}  // namespace qu

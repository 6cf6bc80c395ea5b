// TrieDictionary (type 39): UTF-8 keys in a ternary search trie whose
// siblings form AVL trees; walks in byte order, longest stored prefix, raw
// byte keys (slots 11 to 14, also its public function table). Keys contain
// no zero byte. Removed nodes are never reused; nodes go with the
// dictionary.
#pragma once

#include <quillora/quillora.h>

#include "base/collections/dictionary.h"

namespace qu {

using ::TrieDictionary;
using ::TrieDictionaryFunctions;
using ::TrieDictionaryMethods;
using ::TrieNode;

bool TrieDictionary_construct(EngineCore* engine, void* dictionary);
void TrieDictionary_destroy(EngineCore* engine, void* dictionary);

bool TrieDictionary_isEmpty(EngineCore* engine, Dictionary* dictionary);
DictionaryEntry* TrieDictionary_insert(EngineCore* engine, Dictionary* dictionary, const EngineString* key,
                                       uint8_t* created);
bool TrieDictionary_remove(EngineCore* engine, Dictionary* dictionary, const EngineString* key, uint8_t* removed);
DictionaryEntry* TrieDictionary_find(EngineCore* engine, Dictionary* dictionary, const EngineString* key);
EngineString* TrieDictionary_keyOf(EngineCore* engine, Dictionary* dictionary, DictionaryEntry* entry);
void TrieDictionary_setValue(EngineCore* engine, Dictionary* dictionary, DictionaryEntry* entry, uint64_t value);
uint64_t TrieDictionary_getValue(EngineCore* engine, Dictionary* dictionary, DictionaryEntry* entry);
// Entries in ascending byte order of their keys, each key before its
// extensions; the wrapping sum of the callback results. forEachUntil answers
// stop as soon as a callback returns it.
uint32_t TrieDictionary_forEach(EngineCore* engine, Dictionary* dictionary, DictionaryCallback callback,
                                void* context);
uint32_t TrieDictionary_forEachUntil(EngineCore* engine, Dictionary* dictionary, DictionaryCallback callback,
                                     void* context, uint32_t stop);
DictionaryEntry* TrieDictionary_insertBytes(EngineCore* engine, Dictionary* dictionary, const uint8_t* key,
                                            int32_t length, uint8_t* created);
DictionaryEntry* TrieDictionary_findBytes(EngineCore* engine, Dictionary* dictionary, const uint8_t* key,
                                          int32_t length);
DictionaryEntry* TrieDictionary_findLongestPrefixBytes(EngineCore* engine, Dictionary* dictionary,
                                                       const uint8_t* key, int32_t length);
// False for NULL, for what is not an entry of this dictionary, and for an
// entry already removed (also when its key was inserted again since).
bool TrieDictionary_removeEntry(EngineCore* engine, Dictionary* dictionary, DictionaryEntry* entry);

extern const TrieDictionaryFunctions TrieDictionary_functions;
extern const TrieDictionaryMethods TrieDictionary_methods;
extern const TypeRecord TrieDictionary_typeRecord;

}  // namespace qu

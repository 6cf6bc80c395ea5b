// HashDictionary (type 40): keys in a charset of their own (UTF-8 unless the
// parameter block names one of the registry's codecs) in 16 x 32 x 64
// lazily allocated tables of sorted HashEntry chains, indexed by a 20-bit
// hash. The layouts are public: other subsystems read the chains directly.
#pragma once

#include <quillora/quillora.h>

#include "base/collections/dictionary.h"

namespace qu {

using ::HashDictionary;
using ::HashEntry;

bool HashDictionary_construct(EngineCore* engine, void* dictionary);
// The block is exactly one `const CharsetCodec*`, a record of the charset
// registry.
bool HashDictionary_createWithCodec(EngineCore* engine, void* dictionary, const void* params, uint64_t size);
void HashDictionary_destroy(EngineCore* engine, void* dictionary);

// h = 5381, then h = (h * 33) ^ byte over the key bytes, in 32 bits.
uint32_t HashDictionary_hash(const uint8_t* bytes, uint32_t length);
// The bucket head of the hash, or NULL when its tables are not there.
HashEntry* const* HashDictionary_bucket(const HashDictionary* dictionary, uint32_t hash);

bool HashDictionary_isEmpty(EngineCore* engine, Dictionary* dictionary);
DictionaryEntry* HashDictionary_insert(EngineCore* engine, Dictionary* dictionary, const EngineString* key,
                                       uint8_t* created);
bool HashDictionary_remove(EngineCore* engine, Dictionary* dictionary, const EngineString* key, uint8_t* removed);
DictionaryEntry* HashDictionary_find(EngineCore* engine, Dictionary* dictionary, const EngineString* key);
EngineString* HashDictionary_keyOf(EngineCore* engine, Dictionary* dictionary, DictionaryEntry* entry);
void HashDictionary_setValue(EngineCore* engine, Dictionary* dictionary, DictionaryEntry* entry, uint64_t value);
uint64_t HashDictionary_getValue(EngineCore* engine, Dictionary* dictionary, DictionaryEntry* entry);

extern const DictionaryMethods HashDictionary_methods;
extern const TypeRecord HashDictionary_typeRecord;

}  // namespace qu

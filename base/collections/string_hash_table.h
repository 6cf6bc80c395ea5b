// A chained hash table of byte-string keys: entries in a pool of 24-byte
// slots, key copies of up to 500 bytes in a small-block heap, longer ones in
// blocks of their own. An all-zero record is an empty table. No locks.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

using ::StringHashEntry;
using ::StringHashTable;

// XXH32 with seed 0. The engine is not used.
uint32_t StringHashTable_hashKey(EngineCore* engine, const uint8_t* bytes, int32_t length);

// The entry of the key {bytes, length}, inserted when absent (created 1) or
// found (created 0); `hash` is StringHashTable_hashKey of the key. NULL on an
// allocation failure, with the table as it was.
StringHashEntry* StringHashTable_insert(EngineCore* engine, StringHashTable* table, const ByteBuffer* key,
                                        uint32_t hash, uint8_t* created);
// The entry of the key or NULL.
StringHashEntry* StringHashTable_find(const StringHashTable* table, const uint8_t* bytes, uint32_t length,
                                      uint32_t hash);

// Frees every key copy, the buckets and the entry pool; zero the record
// before reusing it.
void StringHashTable_clear(EngineCore* engine, StringHashTable* table);

}  // namespace qu

// StringPool (type 3054, derived from StringSet): interns byte strings once
// each, with their hash and length in front of the bytes, so that names
// compare by pointer and another pool can reuse the stored hash.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kStringPoolTypeId = QU_TYPE_STRING_POOL;
constexpr uint32_t kStringPoolPageUnits = 512;  // of 8 bytes: 4096-byte pages
constexpr uint32_t kStringPoolShortMax = 500;

using ::StringPool;
using ::StringPoolEntry;
using ::StringPoolMethods;

// XXH32 with the seed first; the pool uses seed 0.
uint32_t XxHash32_hashWithSeed(uint32_t seed, const void* bytes, int32_t length);

// The entry header of a text the pool handed out.
inline const StringPoolEntry* StringPool_entryOf(const uint8_t* text) {
    return reinterpret_cast<const StringPoolEntry*>(text) - 1;
}

const uint8_t* StringPool_intern(EngineCore* engine, StringSet* pool, const uint8_t* begin, const uint8_t* end,
                                 uint8_t* created);
const uint8_t* StringPool_find(EngineCore* engine, StringSet* pool, const uint8_t* begin, const uint8_t* end);
uint32_t StringPool_forEach(EngineCore* engine, StringSet* pool, StringSetCallback callback, void* arg);
uint32_t StringPool_forEachUntil(EngineCore* engine, StringSet* pool, StringSetCallback callback, void* arg,
                                 uint32_t stop);
const uint8_t* StringPool_internEntry(EngineCore* engine, StringPool* pool, const StringPoolEntry* entry,
                                      uint8_t* created);
const uint8_t* StringPool_findEntry(EngineCore* engine, StringPool* pool, const StringPoolEntry* entry);

extern const StringPoolMethods StringPool_methods;
extern const TypeRecord StringPool_typeRecord;

}  // namespace qu

// DomStringMap (type 3052, derived from RefCountedObject): texts to
// pointers through three levels of radix tables over the text's XXH32, each
// chain sorted by key. A document's query cache: expressions to compiled
// queries; it never removes an entry and frees every query when destroyed.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kDomStringMapTypeId = QU_TYPE_DOM_STRING_MAP;

void* DomStringMap_find(EngineCore* engine, DomStringMap* map, const char* key);
bool DomStringMap_insert(EngineCore* engine, DomStringMap* map, const char* key, void* value, uint8_t* inserted);
// The chain a key hashes to (NULL when none), for inspection.
const DomStringMapEntry* DomStringMap_chain(const DomStringMap* map, const char* key);

extern const DomStringMapFunctions DomStringMap_functions;
extern const TypeRecord DomStringMap_typeRecord;

}  // namespace qu

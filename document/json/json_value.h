// JsonValue (type 3000): one JSON value as a handle {store, cell}, printable
// and hashable; JsonIterator (type 3001): the members of an object value in
// insertion order. The iterator notices removals from the object and then
// refuses to go on (QU_ERR_INVALID_STATE) instead of reading a freed member.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "document/json/json_builder.h"

namespace qu {

constexpr uint32_t kJsonIteratorTypeId = QU_TYPE_JSON_ITERATOR;
constexpr uint32_t kIJsonTypeId = QU_TYPE_IJSON;
constexpr uint32_t kIJsonIteratorTypeId = QU_TYPE_IJSON_ITERATOR;

using ::JsonIterator;
using ::JsonValue;

uint32_t JsonValue_getType(EngineCore* engine, JsonValue* value);
uint32_t JsonValue_hash(EngineCore* engine, JsonValue* value);
JsonValue* JsonValue_wrap(EngineCore* engine, JsonStore* store, JsonValue* other);
JsonValue* JsonValue_read(EngineCore* engine, const char* text, TextPrinter* printer);
// The same read through the JSON lexer, parser and builder, token by token:
// the road that streams take, and the reference the whole-text road answers to.
JsonValue* JsonValue_readTokens(EngineCore* engine, const char* text, TextPrinter* printer);
bool JsonValue_printText(EngineCore* engine, void* value, TextPrinter* printer);
// A new value {store, cell}; the cell gets one reference (NULL: failure,
// the cell is left as it was).
JsonValue* JsonValue_make(EngineCore* engine, JsonStore* store, JsonCell* cell);
// A new value on a store of its own holding the cell that `build` makes in
// that store; NULL when either fails.
JsonValue* JsonValue_makeWith(EngineCore* engine, JsonCell* (*build)(EngineCore*, JsonStore*, const void*),
                              const void* arg);

bool JsonIterator_equals(EngineCore* engine, JsonIterator* a, JsonIterator* b);
bool JsonIterator_isAtEnd(EngineCore* engine, JsonIterator* iterator);
bool JsonIterator_next(EngineCore* engine, JsonIterator* iterator);
const char* JsonIterator_key(EngineCore* engine, JsonIterator* iterator);
JsonValue* JsonIterator_value(EngineCore* engine, JsonIterator* iterator);
// A new iterator on the first member of an object value.
JsonIterator* JsonIterator_make(EngineCore* engine, JsonValue* object);

extern const JsonValueMethods JsonValue_methods;
extern const TypeRecord JsonValue_typeRecord;
extern const TypeRecord JsonIterator_typeRecord;

}  // namespace qu

// JsonStore (type 3013): the arena of JSON cells. Numbers, arrays, objects
// and short strings come from page pools; object keys are interned in a
// StringSet that several stores may share. One thread at a time.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kJsonStoreTypeId = QU_TYPE_JSON_STORE;
constexpr uint32_t kJsonTextBufferSize = 50;  // JsonStore_getText's buffer
// objectSet flags: release the given value when the member cannot be made.
constexpr uint64_t kJsonSetReleaseOnFailure = 1;

using ::JsonArrayCell;
using ::JsonCell;
using ::JsonMember;
using ::JsonNumberCell;
using ::JsonObjectCell;
using ::JsonStore;
using ::JsonStoreMethods;
using ::JsonStringCell;

// The store's slots; the method table holds them in this order.
uint8_t* JsonStore_allocString(EngineCore* engine, JsonStore* store, uint32_t length);
void JsonStore_freeString(EngineCore* engine, JsonStore* store, uint8_t* buffer, uint32_t length);
JsonCell* JsonStore_createNull(EngineCore* engine, JsonStore* store);
JsonCell* JsonStore_createBool(EngineCore* engine, JsonStore* store, uint8_t value);
JsonCell* JsonStore_createInt32(EngineCore* engine, JsonStore* store, int32_t value);
JsonCell* JsonStore_createUInt32(EngineCore* engine, JsonStore* store, uint32_t value);
JsonCell* JsonStore_createInt64(EngineCore* engine, JsonStore* store, int64_t value);
JsonCell* JsonStore_createUInt64(EngineCore* engine, JsonStore* store, uint64_t value);
JsonCell* JsonStore_createFloat(EngineCore* engine, JsonStore* store, float value);
JsonCell* JsonStore_createDouble(EngineCore* engine, JsonStore* store, double value);
JsonCell* JsonStore_createString(EngineCore* engine, JsonStore* store, const char* text);
JsonCell* JsonStore_createStringN(EngineCore* engine, JsonStore* store, const uint8_t* bytes, uint32_t length);
uint8_t JsonStore_getBool(EngineCore* engine, JsonStore* store, JsonCell* cell);
int32_t JsonStore_getInt32(EngineCore* engine, JsonStore* store, JsonCell* cell);
uint32_t JsonStore_getUInt32(EngineCore* engine, JsonStore* store, JsonCell* cell);
int64_t JsonStore_getInt64(EngineCore* engine, JsonStore* store, JsonCell* cell);
uint64_t JsonStore_getUInt64(EngineCore* engine, JsonStore* store, JsonCell* cell);
float JsonStore_getFloat(EngineCore* engine, JsonStore* store, JsonCell* cell);
double JsonStore_getDouble(EngineCore* engine, JsonStore* store, JsonCell* cell);
const char* JsonStore_getText(EngineCore* engine, JsonStore* store, JsonCell* cell, char* buffer);
JsonCell* JsonStore_createObject(EngineCore* engine, JsonStore* store);
bool JsonStore_objectSet(EngineCore* engine, JsonStore* store, JsonCell* object, const char* key, JsonCell* value,
                         uint64_t flags, JsonCell** oldValue);
JsonCell* JsonStore_objectGet(EngineCore* engine, JsonStore* store, JsonCell* object, const char* key);
bool JsonStore_objectRemove(EngineCore* engine, JsonStore* store, JsonCell* object, const char* key,
                            JsonCell** oldValue);
JsonMember* JsonStore_objectFirst(EngineCore* engine, JsonStore* store, JsonCell* object, void** state);
JsonMember* JsonStore_objectNext(EngineCore* engine, JsonStore* store, JsonCell* object, void** state);
bool JsonStore_objectForEach(EngineCore* engine, JsonStore* store, JsonCell* object, JsonMemberCallback callback,
                             void* arg);
JsonCell* JsonStore_createArray(EngineCore* engine, JsonStore* store);
bool JsonStore_arrayReserve(EngineCore* engine, JsonStore* store, JsonCell* array, uint32_t n);
void JsonStore_arrayClear(EngineCore* engine, JsonStore* store, JsonCell* array);
bool JsonStore_arrayAssign(EngineCore* engine, JsonStore* store, JsonCell* array, JsonCell* const* values, uint32_t n);
bool JsonStore_arrayAppend(EngineCore* engine, JsonStore* store, JsonCell* array, JsonCell* const* values, uint32_t n);
bool JsonStore_arrayInsert(EngineCore* engine, JsonStore* store, JsonCell* array, uint32_t index,
                           JsonCell* const* values, uint32_t n);
void JsonStore_arrayRemove(EngineCore* engine, JsonStore* store, JsonCell* array, uint32_t index, uint32_t n);
bool JsonStore_arrayReplace(EngineCore* engine, JsonStore* store, JsonCell* array, uint32_t index, uint32_t n,
                            JsonCell* const* values, uint32_t m);
JsonCell* JsonStore_cloneValue(EngineCore* engine, JsonStore* store, JsonCell* cell);
void JsonStore_freeValue(EngineCore* engine, JsonStore* store, JsonCell* cell);
JsonCell* JsonStore_retainValue(EngineCore* engine, JsonStore* store, JsonCell* cell);
void JsonStore_releaseValue(EngineCore* engine, JsonStore* store, JsonCell* cell);
JsonCell* JsonStore_copyValueFrom(EngineCore* engine, JsonStore* store, JsonStore* other, JsonCell* cell);

// Converts a cell to a number of the given subtype (QU_JSON_INT64, ...) or
// to a bool (kind QU_JSON_BOOL, subtype 0); out gets 8 bytes.
bool JsonStore_convert(EngineCore* engine, JsonStore* store, JsonCell* cell, uint32_t kind, uint32_t subtype,
                       void* out);
// objectSet under a key already interned in the store's key set, for readers
// that intern keys straight from their input; false when memory fails (the
// value is then not released). The value must not be at its reference limit.
bool JsonStore_setMember(EngineCore* engine, JsonStore* store, JsonObjectCell* object, const uint8_t* interned,
                         JsonCell* value, JsonCell** oldValue);
// The string bytes of a string cell and their length (NULL for other kinds).
const uint8_t* JsonStore_stringBytes(const JsonCell* cell, uint32_t* length);
// Double to integer, half away from zero; NaN and values outside the signed
// 64-bit range give INT64_MIN.
int64_t JsonStore_roundToInt64(double value);

extern const JsonStoreMethods JsonStore_methods;
extern const TypeRecord JsonStore_typeRecord;

}  // namespace qu

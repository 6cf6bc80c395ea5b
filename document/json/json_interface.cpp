// IJson (3002) and IJsonIterator (3003): JSON for applications. Values are
// JsonValue objects behind references; texts come in a charset of the
// caller's and live as UTF-8 inside the values.
#include "document/json/json_interface.h"

#include <cmath>
#include <cstring>

#include "base/charset/charset_object.h"
#include "base/charset/utf8_argument.h"
#include "base/uuid/uuid.h"
#include "core/api/api_support.h"
#include "core/engine/core_services.h"
#include "core/engine/engine_charset.h"
#include "core/thread/clock.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "document/json/json_store.h"
#include "document/json/json_value.h"

namespace qu {
namespace {

// Serves JSON values and object iterators to applications through references. Each entry point
// opens an ApiCall on its handle, resolves the references it was given to a JsonValue or
// JsonIterator, works on the cells through the JsonStore functions and hands new objects out as
// references. Fresh values go through Made, which passes a Build function and its argument to
// JsonValue_makeWith. A value put into an object or array is first copied into that container's
// store, while reading a member wraps the container's own cell. Failure shows as null, false or
// -1, depending on the return type.
JsonValue* Value_of(ApiCall& call, ObjectReference* reference, uint32_t code = QU_ERR_NOT_SUPPORTED) {
    return call ? call.instanceOf<JsonValue>(reference, kJsonValueTypeId, code) : nullptr;
}

// A value of the kind, or NULL with QU_ERR_NOT_SUPPORTED.
JsonValue* Value_ofKind(ApiCall& call, ObjectReference* reference, uint32_t kind) {
    // A JsonValue may carry no cell at all, so that is tested before the kind is read; such a
    // value matches no kind. When the reference itself is bad, Value_of has already failed the
    // call and null is just passed on.
    JsonValue* value = Value_of(call, reference);
    if (value && (!value->value || value->value->kind != kind)) return call.fail(QU_ERR_NOT_SUPPORTED, nullptr);
    return value;
}

// The key check of the member functions.
bool Key_valid(ApiCall& call, const MemoryStreamParams* key) {
    // A missing pointer and an empty key get different codes. Empty means either size 0, where the
    // data is not read, or an unknown size whose first byte is already the terminator.
    if (!key || !key->data) return call.fail(QU_ERR_INVALID_POINTER);
    if (key->size == 0 || (key->size == kTextUnknownSize && key->data[0] == 0)) return call.fail(QU_ERR_INVALID_ARGUMENT);
    return true;
}

// Lets callers pass on the result of a creation unchecked: null goes through as null.
ObjectReference* Value_handOut(ApiCall& call, JsonValue* value) {
    return value ? Api_handOut(call.engine(), value) : nullptr;
}

// ---- Values made from scratch ---------------------------------------------------------

template <JsonCell* (*Make)(EngineCore*, JsonStore*)>
JsonCell* Build_plain(EngineCore* engine, JsonStore* store, const void*) {
    // Fits a creator that needs nothing but the store to the three-argument form Made expects; the
    // argument is ignored, and callers pass null.
    return Make(engine, store);
}

// The argument travels as an untyped pointer, so the type a Build function casts to must be
// exactly what its caller gave to Made: a uint8_t here, a double and an int64_t in the next two.
JsonCell* Build_bool(EngineCore* engine, JsonStore* store, const void* arg) {
    return JsonStore_createBool(engine, store, *static_cast<const uint8_t*>(arg));
}
JsonCell* Build_double(EngineCore* engine, JsonStore* store, const void* arg) {
    return JsonStore_createDouble(engine, store, *static_cast<const double*>(arg));
}
JsonCell* Build_integer(EngineCore* engine, JsonStore* store, const void* arg) {
    return JsonStore_createInt64(engine, store, *static_cast<const int64_t*>(arg));
}
// Carries pointer and length through the single argument of Build_string. It does not own the
// text, which must stay alive until the value is built.
struct Bytes {
    const char* text;
    uint64_t length;
};
JsonCell* Build_string(EngineCore* engine, JsonStore* store, const void* arg) {
    const auto* bytes = static_cast<const Bytes*>(arg);
    // Checked before the length is narrowed to 32 bits: 4294967294 is the longest accepted, and
    // without the test a length of 4294967296 would turn into 0.
    if (bytes->length > UINT32_MAX - 1) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED, static_cast<JsonCell*>(nullptr));
    return JsonStore_createStringN(engine, store, reinterpret_cast<const uint8_t*>(bytes->text), uint32_t(bytes->length));
}

// Tests the call itself, so creators with nothing to prepare can come here directly. Those that
// convert or check their input first must test the call before that.
ObjectReference* Made(ApiCall& call, JsonCell* (*build)(EngineCore*, JsonStore*, const void*), const void* arg) {
    return call ? Value_handOut(call, JsonValue_makeWith(call.engine(), build, arg)) : nullptr;
}

ObjectReference* Made_text(ApiCall& call, const char* text, uint64_t length) {
    Bytes bytes{text, length};
    return Made(call, Build_string, &bytes);
}

// ---- IJson --------------------------------------------------------------------------

int32_t IJson_getType(ObjectReference* handle, ObjectReference* reference) {
    // Failure is -1, so a caller must check for it before using the result as a type.
    ApiCall call(handle);
    JsonValue* value = Value_of(call, reference);
    return value ? int32_t(JsonValue_getType(call.engine(), value)) : -1;
}

ObjectReference* IJson_createNull(ObjectReference* handle) {
    ApiCall call(handle);
    return Made(call, Build_plain<JsonStore_createNull>, nullptr);
}

ObjectReference* IJson_createString(ObjectReference* handle, ObjectReference* charset, const MemoryStreamParams* text) {
    ApiCall call(handle);
    if (!call) return nullptr;
    // `utf8` has to stay in scope until Made_text returns, since only a pointer to its text is
    // passed on.
    Utf8Argument utf8(call.engine(), charset, text, true);
    return utf8 ? Made_text(call, utf8.text(), utf8.length()) : nullptr;
}

ObjectReference* IJson_createNumber(ObjectReference* handle, double value) {
    ApiCall call(handle);
    if (!call) return nullptr;
    // JSON has no notation for NaN or the infinities, so they are refused here rather than stored.
    if (!std::isfinite(value)) return call.fail(QU_ERR_INVALID_ARGUMENT, static_cast<ObjectReference*>(nullptr));
    return Made(call, Build_double, &value);
}

ObjectReference* IJson_createBoolean(ObjectReference* handle, uint8_t value) {
    ApiCall call(handle);
    return Made(call, Build_bool, &value);
}

ObjectReference* IJson_createObject(ObjectReference* handle) {
    ApiCall call(handle);
    return Made(call, Build_plain<JsonStore_createObject>, nullptr);
}

ObjectReference* IJson_createArray(ObjectReference* handle) {
    ApiCall call(handle);
    return Made(call, Build_plain<JsonStore_createArray>, nullptr);
}

ObjectReference* IJson_parse(ObjectReference* handle, ObjectReference* charset, const MemoryStreamParams* text) {
    ApiCall call(handle);
    if (!call) return nullptr;
    Utf8Argument utf8(call.engine(), charset, text, true);
    if (!utf8) return nullptr;
    // A zero byte inside the text makes the two lengths differ. For the four bytes 1, NUL, space,
    // 2 strlen gives 1, and the text is refused instead of being read as just 1.
    if (utf8.length() != std::strlen(utf8.text()))  // the reader takes NUL-terminated text
        return call.fail(QU_ERR_INVALID_ARGUMENT, static_cast<ObjectReference*>(nullptr));
    JsonValue* value = JsonValue_read(call.engine(), utf8.text(), nullptr);
    if (!value) {
        // Gives a failed read a general code for the case that no more exact error is held yet.
        Error_recordUnlessHeld(call.engine(), QU_ERR_INVALID_ARGUMENT);
        return nullptr;
    }
    return Value_handOut(call, value);
}

bool IJson_getString(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                     MemoryStreamParams* output) {
    ApiCall call(handle);
    JsonValue* value = Value_ofKind(call, reference, QU_JSON_STRING);
    if (!value) return false;
    uint32_t length;
    // The length comes from the cell and goes on to the encoder, so the end of the text is not
    // searched for and a zero byte inside it does not cut the output.
    const uint8_t* bytes = JsonStore_stringBytes(value->value, &length);
    return Utf8Argument_encode(call.engine(), bytes, length, charset, output);
}

template <class T, T (*Get)(EngineCore*, JsonStore*, JsonCell*)>
bool Value_get(ObjectReference* handle, ObjectReference* reference, uint32_t kind, T* out) {
    // Shared body of the scalar getters, with the store function as a template argument. The kind
    // is checked before `out`, so a value of the wrong kind reports QU_ERR_NOT_SUPPORTED even when
    // `out` is null, and `out` is written on success alone.
    ApiCall call(handle);
    JsonValue* value = Value_ofKind(call, reference, kind);
    if (!value) return false;
    if (!out) return call.fail(QU_ERR_INVALID_POINTER);
    *out = Get(call.engine(), value->store, value->value);
    return true;
}

bool IJson_getNumber(ObjectReference* handle, ObjectReference* reference, double* out) {
    return Value_get<double, JsonStore_getDouble>(handle, reference, QU_JSON_NUMBER, out);
}

bool IJson_getBoolean(ObjectReference* handle, ObjectReference* reference, uint8_t* out) {
    return Value_get<uint8_t, JsonStore_getBool>(handle, reference, QU_JSON_BOOL, out);
}

// Asks for the same kind as IJson_getNumber: integers and reals are both QU_JSON_NUMBER, and any
// conversion is left to JsonStore_getInt64.
bool IJson_getInteger(ObjectReference* handle, ObjectReference* reference, int64_t* out) {
    return Value_get<int64_t, JsonStore_getInt64>(handle, reference, QU_JSON_NUMBER, out);
}

ObjectReference* IJson_iterateObject(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    JsonValue* value = Value_ofKind(call, reference, QU_JSON_OBJECT);
    if (!value) return nullptr;
    JsonIterator* iterator = JsonIterator_make(call.engine(), value);
    return iterator ? Api_handOut(call.engine(), iterator) : nullptr;
}

// Null has two meanings here: an error, or a key that is not in the object, which records none. A
// caller has to look at the error state to tell them apart.
ObjectReference* IJson_objectGet(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                                 const MemoryStreamParams* key) {
    ApiCall call(handle);
    JsonValue* object = Value_ofKind(call, reference, QU_JSON_OBJECT);
    if (!object || !Key_valid(call, key)) return nullptr;
    Utf8Argument name(call.engine(), charset, key, false);
    if (!name) return nullptr;
    JsonCell* member = JsonStore_objectGet(call.engine(), object->store, object->value, name.text());
    if (!member) return nullptr;  // an absent key is no error
    // Nothing is copied at this point: the new value is given the object's own store and the
    // member's cell, unlike the setters, which copy.
    return Value_handOut(call, JsonValue_make(call.engine(), object->store, member));
}

bool IJson_objectSet(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                     const MemoryStreamParams* key, ObjectReference* valueRef) {
    ApiCall call(handle);
    JsonValue* object = Value_ofKind(call, reference, QU_JSON_OBJECT);
    if (!object || !Key_valid(call, key)) return false;
    // A bad value reference gets its own code, so the caller can tell it from a bad object
    // reference, which reports QU_ERR_NOT_SUPPORTED.
    JsonValue* value = Value_of(call, valueRef, QU_ERR_INVALID_OBJECT_KIND);
    if (!value) return false;
    Utf8Argument name(call.engine(), charset, key, false);
    if (!name) return false;
    EngineCore* engine = call.engine();
    // Cells belong to a store, so the value is copied into the object's store and the caller's
    // value stays separate. A JsonValue without a cell leaves `copy` null, and that null is what
    // the set receives.
    JsonCell* copy = nullptr;
    if (value->value) {
        copy = JsonStore_copyValueFrom(engine, object->store, value->store, value->value);
        if (!copy) return false;
    }
    if (JsonStore_objectSet(engine, object->store, object->value, name.text(), copy, 0, nullptr)) return true;
    // After a failed set no container holds the copy, so it is returned to the store it was made
    // in.
    if (copy) JsonStore_freeValue(engine, object->store, copy);
    return false;
}

bool IJson_objectRemove(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                        const MemoryStreamParams* key) {
    ApiCall call(handle);
    JsonValue* object = Value_ofKind(call, reference, QU_JSON_OBJECT);
    if (!object || !Key_valid(call, key)) return false;
    Utf8Argument name(call.engine(), charset, key, false);
    if (!name) return false;
    // The outcome is not looked at, so removing a key that is absent also returns true.
    JsonStore_objectRemove(call.engine(), object->store, object->value, name.text(), nullptr);
    return true;
}

// The cast holds only for a cell of kind QU_JSON_ARRAY, so callers must have passed Value_ofKind
// with that kind first.
JsonArrayCell* Array_cell(JsonValue* value) { return reinterpret_cast<JsonArrayCell*>(value->value); }

// An empty array gives 0, which keeps -1 free to mean failure.
int32_t IJson_arrayLength(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    JsonValue* array = Value_ofKind(call, reference, QU_JSON_ARRAY);
    return array ? int32_t(Array_cell(array)->count) : -1;
}

// Both bounds are inclusive. With three elements IJson_arrayInsert passes -1 and 3, and
// IJson_arrayGet passes 0 and 2. The sign is tested before the cast because -1 as uint32_t is
// 4294967295 and would exceed any `high` below that.
bool Index_within(ApiCall& call, int32_t index, int32_t low, uint32_t high) {
    if (index < low || (index >= 0 && uint32_t(index) > high)) return call.fail(QU_ERR_OUT_OF_RANGE);
    return true;
}

ObjectReference* IJson_arrayGet(ObjectReference* handle, ObjectReference* reference, int32_t index) {
    ApiCall call(handle);
    JsonValue* array = Value_ofKind(call, reference, QU_JSON_ARRAY);
    if (!array) return nullptr;
    uint32_t count = Array_cell(array)->count;
    // The empty array is tested first because count - 1 would wrap to 4294967295 and let every
    // index from 0 up pass.
    if (count == 0 || !Index_within(call, index, 0, count - 1)) {
        // Index_within records its own failure, but it was skipped for an empty array, so that
        // case is recorded here.
        if (count == 0) call.fail(QU_ERR_OUT_OF_RANGE);
        return nullptr;
    }
    JsonValue* element = JsonValue_make(call.engine(), array->store, Array_cell(array)->items[index]);
    if (!element) {
        Error_recordUnlessHeld(call.engine(), QU_ERR_AT_END);
        return nullptr;
    }
    return Value_handOut(call, element);
}

bool IJson_arrayInsert(ObjectReference* handle, ObjectReference* reference, int32_t index, ObjectReference* valueRef) {
    ApiCall call(handle);
    JsonValue* array = Value_ofKind(call, reference, QU_JSON_ARRAY);
    // The upper bound is the count itself, not the last index, so that inserting directly behind
    // the last element is allowed.
    if (!array || !Index_within(call, index, -1, Array_cell(array)->count)) return false;
    JsonValue* value = Value_of(call, valueRef, QU_ERR_INVALID_OBJECT_KIND);
    if (!value) return false;
    EngineCore* engine = call.engine();
    JsonCell* copy = nullptr;
    // As in IJson_objectSet, the array receives a copy living in its own store. This happens after
    // all arguments are checked, so a refused call has nothing to undo.
    if (value->value) {
        copy = JsonStore_copyValueFrom(engine, array->store, value->store, value->value);
        if (!copy) return false;
    }
    // -1 stands for the end: with three elements it becomes position 3, the same as passing 3.
    uint32_t at = index < 0 ? Array_cell(array)->count : uint32_t(index);
    if (JsonStore_arrayInsert(engine, array->store, array->value, at, &copy, 1)) return true;
    // The array did not take the copy, so it must be freed here, into the array's store.
    if (copy) JsonStore_freeValue(engine, array->store, copy);
    return false;
}

bool IJson_arrayRemove(ObjectReference* handle, ObjectReference* reference, int32_t index) {
    ApiCall call(handle);
    JsonValue* array = Value_ofKind(call, reference, QU_JSON_ARRAY);
    uint32_t count = array ? Array_cell(array)->count : 0;
    if (!array) return false;
    // Unlike the insertion, -1 is no shorthand for the end here and is refused. An empty array
    // refuses every index, because its count is 0.
    if (index < 0 || uint32_t(index) >= count) return call.fail(QU_ERR_OUT_OF_RANGE);
    JsonStore_arrayRemove(call.engine(), array->store, array->value, uint32_t(index), 1);
    return true;
}

// A timestamp has no JSON kind of its own: the instant is written as text and stored as a string
// value, which IJson_getTimestamp parses back.
ObjectReference* IJson_createTimestamp(ObjectReference* handle, int64_t microseconds) {
    ApiCall call(handle);
    if (!call) return nullptr;
    if (microseconds < 0) return call.fail(QU_ERR_INVALID_ARGUMENT, static_cast<ObjectReference*>(nullptr));
    // One byte more than the text, for a terminator; the value is then built from exactly
    // kClockTextLength characters.
    char text[kClockTextLength + 1];
    // The clock writes only four-digit years: later instants are refused.
    if (!Clock_format(call.engine(), microseconds, text))
        return call.fail(QU_ERR_INVALID_ARGUMENT, static_cast<ObjectReference*>(nullptr));
    return Made_text(call, text, kClockTextLength);
}

// Accepts any string value whose text the clock can parse, not just those made by
// IJson_createTimestamp.
bool IJson_getTimestamp(ObjectReference* handle, ObjectReference* reference, int64_t* out) {
    ApiCall call(handle);
    JsonValue* value = Value_ofKind(call, reference, QU_JSON_STRING);
    if (!value) return false;
    if (!out) return call.fail(QU_ERR_INVALID_POINTER);
    uint32_t length;
    const uint8_t* bytes = JsonStore_stringBytes(value->value, &length);
    int64_t time = Clock_parse(call.engine(), reinterpret_cast<const char*>(bytes), length);
    // A negative result means the text did not parse. It cannot clash with a created timestamp,
    // since IJson_createTimestamp refuses negative instants. `out` is left untouched.
    if (time < 0) return call.fail(QU_ERR_INVALID_STATE);
    *out = time;
    return true;
}

// Keeps all 64 bits, which IJson_createNumber cannot: 9007199254740993 passed as a double becomes
// 9007199254740992.
ObjectReference* IJson_createInteger(ObjectReference* handle, int64_t value) {
    ApiCall call(handle);
    return Made(call, Build_integer, &value);
}

ObjectReference* IJson_createUuid(ObjectReference* handle) {
    ApiCall call(handle);
    if (!call) return nullptr;
    // The 16 raw bytes are turned into text and stored as an ordinary string value. The length is
    // measured from what Uuid_format wrote instead of being assumed.
    uint8_t uuid[16];
    char text[40];
    Uuid_generate(call.engine(), uuid);
    if (!Uuid_format(call.engine(), uuid, text)) return nullptr;
    return Made_text(call, text, std::strlen(text));
}

// ---- IJsonIterator --------------------------------------------------------------------

JsonIterator* Iterator_of(ApiCall& call, ObjectReference* reference, uint32_t code = QU_ERR_NOT_SUPPORTED) {
    // The iterator counterpart of Value_of: a call that failed to open yields null without the
    // reference being looked at.
    return call ? call.instanceOf<JsonIterator>(reference, kJsonIteratorTypeId, code) : nullptr;
}

// An iterator standing on a member; QU_ERR_AT_END otherwise.
JsonIterator* Iterator_onMember(ApiCall& call, ObjectReference* reference) {
    JsonIterator* iterator = Iterator_of(call, reference);
    if (iterator && JsonIterator_isAtEnd(call.engine(), iterator)) return call.fail(QU_ERR_AT_END, nullptr);
    return iterator;
}

int32_t IJsonIterator_isAtEnd(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    JsonIterator* iterator = Iterator_of(call, reference);
    // Three answers: 1 at the end, 0 on a member, -1 when the call or the reference is bad. A loop
    // that tests for nonzero therefore also stops on an error.
    return iterator ? (JsonIterator_isAtEnd(call.engine(), iterator) ? 1 : 0) : -1;
}

bool IJsonIterator_next(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    // Stepping an iterator that already stands at its end fails with QU_ERR_AT_END.
    JsonIterator* iterator = Iterator_onMember(call, reference);
    return iterator && JsonIterator_next(call.engine(), iterator);
}

// A null reference stands for the end position, so comparing an iterator with null tells whether
// it is finished. The result is 1, 0, or -1 on failure.
int32_t IJsonIterator_equals(ObjectReference* handle, ObjectReference* a, ObjectReference* b) {
    ApiCall call(handle);
    if (!call) return -1;
    JsonIterator* iterators[2] = {nullptr, nullptr};
    ObjectReference* references[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        if (!references[i]) continue;
        iterators[i] = Iterator_of(call, references[i], QU_ERR_INVALID_OBJECT_KIND);
        if (!iterators[i]) return -1;
        // Clearing the entry makes finished iterators and null references alike. Two finished
        // iterators therefore compare equal even over different objects, and JsonIterator_equals
        // sees only iterators that stand on a member.
        if (JsonIterator_isAtEnd(call.engine(), iterators[i])) iterators[i] = nullptr;  // at its end: none
    }
    if (!iterators[0] && !iterators[1]) return 1;
    if (!iterators[0] || !iterators[1]) return 0;
    return JsonIterator_equals(call.engine(), iterators[0], iterators[1]) ? 1 : 0;
}

bool IJsonIterator_getKey(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                          MemoryStreamParams* output) {
    ApiCall call(handle);
    JsonIterator* iterator = Iterator_onMember(call, reference);
    if (!iterator) return false;
    const char* key = JsonIterator_key(call.engine(), iterator);
    // The key is NUL-terminated text, so its length is measured here, unlike string values, which
    // carry theirs. A null key returns false before anything is encoded.
    return key && Utf8Argument_encode(call.engine(), reinterpret_cast<const uint8_t*>(key), uint32_t(std::strlen(key)), charset,
                           output);
}

ObjectReference* IJsonIterator_getValue(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    JsonIterator* iterator = Iterator_onMember(call, reference);
    // Each call asks the iterator for a value and hands it out as a reference; a null from either
    // step comes back as null.
    return iterator ? Value_handOut(call, JsonIterator_value(call.engine(), iterator)) : nullptr;
}

}  // namespace

// Entries are matched by position, so a new function must go in at the place its member has in
// IJsonFunctions. IJson_getInteger, for example, stands behind IJson_createInteger and not beside
// the other getters.
const IJsonFunctions IJson_functions = {
    IJson_getType,     IJson_createNull,     IJson_createString,  IJson_createNumber,    IJson_createBoolean,
    IJson_createObject, IJson_createArray,   IJson_parse,         IJson_getString,       IJson_getNumber,
    IJson_getBoolean,  IJson_iterateObject,  IJson_objectGet,     IJson_objectSet,       IJson_objectRemove,
    IJson_arrayLength, IJson_arrayGet,       IJson_arrayInsert,   IJson_arrayRemove,     IJson_createTimestamp,
    IJson_getTimestamp, IJson_createInteger, IJson_getInteger,    IJson_createUuid,
};

const IJsonIteratorFunctions IJsonIterator_functions = {IJsonIterator_isAtEnd, IJsonIterator_next,
                                                        IJsonIterator_equals, IJsonIterator_getKey,
                                                        IJsonIterator_getValue};

// Ties each function table to its interface id, the form in which the type registry describes an
// interface.
const TypeRecord IJson_typeRecord = ClassKit_interface(kIJsonTypeId, &IJson_functions);
const TypeRecord IJsonIterator_typeRecord = ClassKit_interface(kIJsonIteratorTypeId, &IJsonIterator_functions);

}  // namespace qu

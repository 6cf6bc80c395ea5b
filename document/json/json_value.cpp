// JSON values and member iterators.
#include "document/json/json_value.h"

#include <initializer_list>

#include "base/hash/hash_service.h"
#include "base/iterator/iterator.h"
#include "core/engine/core_services.h"
#include "core/object/ref_counted_object.h"
#include "core/text/text_printer.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "document/json/json_lexer.h"
#include "document/json/json_parser.h"
#include "document/json/json_store.h"
#include "document/json/json_text_reader.h"
#include "document/json/json_writer.h"
#include "document/lexer/lexer.h"

namespace qu {
namespace {

// Implements the reference-counted handles through which callers hold JSON cells, and the
// iterators that step through an object's members. A handle pairs a store with a cell and holds
// one reference on each, so the cell stays usable as long as the handle lives; a null cell stands
// for JSON null. The make functions go through the type registry, which leads back to the
// constructors in the tables here. An iterator in turn holds a reference on its handle and
// compares removal counts before it touches a member. Reading, cloning, hashing and printing are
// passed on to the store, reader and writer functions.
constexpr const char* kReadSourceName = "<>";

// Failures leave the cell's count as it was: the caller still owns it.
bool Value_construct(EngineCore* engine, JsonValue* value, JsonStore* store, JsonCell* cell) {
    // Both fields stay null until every step has succeeded, so a failed construction leaves a
    // handle with no store, and JsonValue_destroy then has nothing to give back.
    value->store = nullptr;
    value->value = nullptr;
    if (!store) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (cell && !JsonStore_retainValue(engine, store, cell)) return false;
    bool held = RefCountedObject_addRef(engine, store);
    if (!held || !RefCountedObject_construct(engine, value)) {
        // Undoes only what was done: the cell's count always, the store's only if addRef
        // succeeded. The plain decrement frees nothing, so a cell that came with a count of 0 goes
        // to 1 and back to 0 and still exists for the caller, which may free it itself as
        // JsonValue_copy does.
        if (cell) --cell->referenceCount;
        if (held) RefCountedObject_releaseRef(engine, store, false);
        return false;
    }
    value->store = store;
    value->value = cell;
    return true;
}

bool JsonValue_createWithParams(EngineCore* engine, void* object, const void* params, uint64_t size) {
    // The parameters arrive untyped, and their size is the only check made before the cast below.
    if (size != sizeof(JsonValueParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    const auto* p = static_cast<const JsonValueParams*>(params);
    return Value_construct(engine, static_cast<JsonValue*>(object), p->store, p->value);
}

void JsonValue_destroy(EngineCore* engine, void* object) {
    auto* value = static_cast<JsonValue*>(object);
    if (value->store) {
        // A store that dies with this value frees its pages and blocks whole,
        // cells included; while others hold it, the cell goes back alone.
        uint32_t counts = RefCountedObject_getCounts(engine, value->store);
        if (Counts_internal(counts) != 1 || Counts_external(counts) != 0)
            JsonStore_releaseValue(engine, value->store, value->value);
        // Comes after the cell's release, which still needs the store: this call may drop the last
        // reference to it.
        RefCountedObject_release(engine, value->store);
    }
    value->store = nullptr;
    value->value = nullptr;
    RefCountedObject_destroy(engine, object);
}

// Makes a deep copy: the clone is a separate cell in the same store, so the two handles share the
// store but not the value. A null cell is carried over as null and is not taken for a failed
// clone.
bool JsonValue_copy(EngineCore* engine, void* object, const void* source) {
    const auto* from = static_cast<const JsonValue*>(source);
    JsonCell* clone = from->value ? JsonStore_cloneValue(engine, from->store, from->value) : nullptr;
    if (from->value && !clone) return false;
    if (Value_construct(engine, static_cast<JsonValue*>(object), from->store, clone)) return true;
    // No handle took the clone, so it is freed here; otherwise it would stay in the store with no
    // owner.
    if (clone) JsonStore_freeValue(engine, from->store, clone);
    return false;
}

const IPrintableImplementation JsonValue_printable = {JsonValue_printText};
// IJson is served through its entry points; the query answers that it is.
const uint8_t kIJsonServed = 1;

// Callers get either a table to call through or, for IJson, just a non-null address that means
// yes. The byte behind that address carries no functions.
const void* JsonValue_query(EngineCore*, uint32_t id) {
    if (id == kIPrintableTypeId) return &JsonValue_printable;
    if (id == kIJsonTypeId) return &kIJsonServed;
    return nullptr;
}

const JsonValueFunctions JsonValue_functions = {JsonValue_wrap, JsonValue_read};
const ConstructorTable JsonValue_constructors = {nullptr, JsonValue_copy, JsonValue_createWithParams};
const ClassTable JsonValue_classTable = ClassKit_table(ClassKit_instanceSize<JsonValue>, &JsonValue_methods.header,
                                                       &JsonValue_constructors, {.queryInterface = JsonValue_query});

// ---- Iterators ------------------------------------------------------------------

JsonObjectCell* Iterator_object(JsonIterator* iterator) {
    // The cast holds because JsonIterator_createWithParams accepts a handle only if its cell is of
    // kind QU_JSON_OBJECT.
    return reinterpret_cast<JsonObjectCell*>(iterator->object->value);
}

// The current member may be used: no member of the object went since it
// was taken.
bool Iterator_valid(EngineCore* engine, JsonIterator* iterator) {
    // Any removal counts, not just that of the current member: an iterator that started at 2
    // removals fails once the object reaches 3. At the end there is no member to protect, so the
    // check passes whatever was removed.
    if (iterator->current && Iterator_object(iterator)->removals != iterator->removals)
        return Error_fail(engine, QU_ERR_INVALID_STATE);
    return true;
}

bool JsonIterator_createWithParams(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (size != sizeof(JsonValue*)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    // The parameter block is the handle pointer itself, so params points to a pointer, as
    // JsonIterator_make passes it.
    JsonValue* value = *static_cast<JsonValue* const*>(params);
    auto* iterator = static_cast<JsonIterator*>(object);
    if (!value) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (!value->value || value->value->kind != QU_JSON_OBJECT) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    // The reference is on the handle, which itself holds the store and the cell, so the caller may
    // let go of its handle while the iterator is in use.
    if (!RefCountedObject_addRef(engine, value)) return false;
    if (!RefCountedObject_construct(engine, iterator)) {
        RefCountedObject_releaseRef(engine, value, false);
        return false;
    }
    iterator->object = value;
    iterator->spare = 0;
    iterator->current = JsonStore_objectFirst(engine, value->store, value->value, &iterator->state);
    // The count as of now is the mark that Iterator_valid compares against; it is never refreshed,
    // so an iterator stopped by a removal must be replaced by a new one.
    iterator->removals = Iterator_object(iterator)->removals;
    return true;
}

void JsonIterator_destroy(EngineCore* engine, void* object) {
    auto* iterator = static_cast<JsonIterator*>(object);
    if (iterator->object) RefCountedObject_release(engine, iterator->object);
    iterator->object = nullptr;
    RefCountedObject_destroy(engine, object);
}

const void* JsonIterator_query(EngineCore*, uint32_t id) { return id == kIJsonIteratorTypeId ? &kIJsonServed : nullptr; }

const JsonIteratorMethods JsonIterator_methods = {{JsonIterator_destroy, &JsonIterator_typeRecord},
                                                  JsonIterator_equals, JsonIterator_isAtEnd, JsonIterator_next,
                                                  JsonIterator_key, JsonIterator_value};
// The slot that holds JsonValue_copy in the value's table is empty here: this table offers
// construction from an object handle only.
const ConstructorTable JsonIterator_constructors = {nullptr, nullptr, JsonIterator_createWithParams};
const ClassTable JsonIterator_classTable =
    ClassKit_table(ClassKit_instanceSize<JsonIterator>, &JsonIterator_methods.header, &JsonIterator_constructors,
                   {.queryInterface = JsonIterator_query});

}  // namespace

JsonValue* JsonValue_make(EngineCore* engine, JsonStore* store, JsonCell* cell) {
    JsonValueParams params{store, cell};
    return static_cast<JsonValue*>(
        TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kJsonValueTypeId), &params, sizeof params));
}

JsonValue* JsonValue_makeWith(EngineCore* engine, JsonCell* (*build)(EngineCore*, JsonStore*, const void*),
                              const void* arg) {
    auto* store = static_cast<JsonStore*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kJsonStoreTypeId)));
    if (!store) return nullptr;
    JsonCell* cell = build(engine, store, arg);
    JsonValue* value = cell ? JsonValue_make(engine, store, cell) : nullptr;
    // The cell lives in the store, so it has to go before the store is destroyed. On success
    // neither is touched, as the new handle holds both.
    if (!value && cell) JsonStore_freeValue(engine, store, cell);
    if (!value) TypeRegistry_destroyObject(engine, store);
    return value;
}

uint32_t JsonValue_getType(EngineCore*, JsonValue* value) {
    return value->value ? value->value->kind : uint32_t(QU_JSON_NULL);
}

// Feeds the writer's byte image straight into the hash state, without building a text. Numbers go
// in with their subtype, so a 5 held as int32 (one subtype byte and 4 value bytes) gives other
// input than a 5 held as int64 (one and 8). Members go in by insertion order, so order matters
// too. A null cell feeds the same single byte as an explicit null. Without an algorithm the result
// is 0.
uint32_t JsonValue_hash(EngineCore* engine, JsonValue* value) {
    const HashAlgorithm* algorithm = HashService_algorithm(engine, 0);
    if (!algorithm) return 0;
    HashState state;
    algorithm->init(engine, &state);
    JsonStore_writeBinary(engine, value->value, algorithm, &state);
    return algorithm->digest(engine, &state);
}

bool JsonValue_printText(EngineCore* engine, void* object, TextPrinter* printer) {
    JsonStore_writeText(engine, static_cast<JsonValue*>(object)->value, printer);
    // The writer returns nothing, so the outcome is read from the printer. Its buffered text has
    // been flushed by the time it returns, so a failure in the last block is seen here as well.
    return TextPrinter_isOk(engine, printer);
}

JsonValue* JsonValue_wrap(EngineCore* engine, JsonStore* store, JsonValue* other) {
    if (!store || !other) return nullptr;
    JsonCell* copy = nullptr;
    if (other->value) {
        // A cell belongs to one store, so a value from another store has to be rebuilt in this
        // one; within the same store a clone will do. Either way the new handle shares no cell
        // with the other.
        copy = other->store == store ? JsonStore_cloneValue(engine, store, other->value)
                                     : JsonStore_copyValueFrom(engine, store, other->store, other->value);
        if (!copy) return nullptr;
    }
    JsonValue* value = JsonValue_make(engine, store, copy);
    if (!value && copy) JsonStore_freeValue(engine, store, copy);
    return value;
}

JsonValue* JsonValue_read(EngineCore* engine, const char* text, TextPrinter* printer) {
    return JsonTextReader_read(engine, text, printer, kReadSourceName);
}

JsonValue* JsonValue_readTokens(EngineCore* engine, const char* text, TextPrinter* printer) {
    if (!text) return Error_fail(engine, QU_ERR_INVALID_POINTER, static_cast<JsonValue*>(nullptr));
    auto* lexer = static_cast<Lexer*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kJsonLexerTypeId)));
    auto* builder =
        static_cast<JsonBuilder*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kJsonBuilderTypeId)));
    void* parser = nullptr;
    JsonValue* result = nullptr;
    if (lexer && builder) {
        JsonParserParams params{builder, lexer, printer, kReadSourceName};
        parser = TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kJsonParserTypeId), &params,
                                               sizeof params);
    }
    if (parser && Lexer_scanString(engine, lexer, reinterpret_cast<const uint8_t*>(text))) {
        lexer->printer = printer;
        lexer->sourceName = kReadSourceName;
        if (JsonParser_parse(engine, static_cast<JsonParser*>(parser)))
            result = static_cast<JsonValue*>(JsonBuilder_getResult(engine, builder));
    }
    // Every path after the null check ends here, with whatever was created. The parser was given
    // the builder and the lexer, so it goes before them; the result has already been taken from
    // the builder.
    for (void* object : {parser, static_cast<void*>(builder), static_cast<void*>(lexer)})
        if (object) TypeRegistry_destroyObject(engine, object);
    return result;
}

// Only the current members are compared, so two iterators at their ends are equal even if they
// walk different objects.
bool JsonIterator_equals(EngineCore*, JsonIterator* a, JsonIterator* b) { return a->current == b->current; }

bool JsonIterator_isAtEnd(EngineCore*, JsonIterator* iterator) { return iterator->current == nullptr; }

bool JsonIterator_next(EngineCore* engine, JsonIterator* iterator) {
    if (!Iterator_valid(engine, iterator)) return false;
    // Stepping on from the end succeeds and stays there; false is kept for an iterator made
    // invalid by a removal.
    if (!iterator->current) return true;
    iterator->current = JsonStore_objectNext(engine, iterator->object->store, iterator->object->value, &iterator->state);
    return true;
}

const char* JsonIterator_key(EngineCore* engine, JsonIterator* iterator) {
    // NULL has two meanings: at the end no error is raised, after a removal QU_ERR_INVALID_STATE
    // is. The key handed out is the member's own, not a copy.
    if (!Iterator_valid(engine, iterator) || !iterator->current) return nullptr;
    return reinterpret_cast<const char*>(iterator->current->key);
}

JsonValue* JsonIterator_value(EngineCore* engine, JsonIterator* iterator) {
    if (!Iterator_valid(engine, iterator) || !iterator->current) return nullptr;
    // The new handle refers to the member's own cell and takes its own reference on it, so it does
    // not depend on the iterator's lifetime.
    return JsonValue_make(engine, iterator->object->store, iterator->current->value);
}

JsonIterator* JsonIterator_make(EngineCore* engine, JsonValue* object) {
    return static_cast<JsonIterator*>(
        TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kJsonIteratorTypeId), &object, sizeof object));
}

// The tables form a ring: the methods name the type record, the record names the class table, and
// the class table names the methods. The extern declarations in the header let each address be
// used before its definition.
const JsonValueMethods JsonValue_methods = {{JsonValue_destroy, &JsonValue_typeRecord}, JsonValue_getType,
                                            JsonValue_hash, JsonValue_wrap, JsonValue_read};

const TypeRecord JsonValue_typeRecord = ClassKit_class(kJsonValueTypeId, kRefCountedObjectTypeId, &JsonValue_classTable,
                                                       {.publicTable = &JsonValue_functions});
const TypeRecord JsonIterator_typeRecord =
    ClassKit_class(kJsonIteratorTypeId, kIteratorTypeId, &JsonIterator_classTable);

}  // namespace qu

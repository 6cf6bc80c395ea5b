// The builder: values are pushed as they start, members and elements are
// joined to their container as they end.
#include "document/json/json_builder.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "document/json/json_cell_pool.h"
#include "document/json/json_store.h"

namespace qu {
namespace {

// Turns a stream of JSON parse events into cells of one store, keeping unfinished values on a
// linked stack whose nodes come from the builder's own pool. Scalars, keys and empty containers
// are pushed as they arrive; the end of a member or element pops the finished value and hangs it
// in the container then on top. For {"a":1} the stack grows to object, key, 1 and shrinks back to
// the object. JsonBuilder_getResult takes that last value off and wraps it together with the
// store, while JsonBuilder_reset discards everything and starts on a fresh store.
JsonBuilder* Builder_of(void* sink) { return static_cast<JsonBuilder*>(sink); }

// A builder whose store could not be remade after a reset takes no events.
bool Builder_ready(EngineCore* engine, JsonBuilder* builder) {
    return builder->store || Error_fail(engine, QU_ERR_INVALID_STATE);
}

// Takes over the value: when no stack node can be had the value is freed here, so a handler can
// pass a freshly made cell straight in and return the result.
bool Builder_push(EngineCore* engine, JsonBuilder* builder, JsonCell* value) {
    if (!value) return false;  // the cell could not be made (or the builder has no store)
    auto* node = static_cast<JsonBuilderNode*>(JsonCellPool_alloc(engine, &builder->pool, kJsonArrayUnits, 1));
    if (!node) {
        JsonStore_freeValue(engine, builder->store, value);
        return false;
    }
    node->value = value;
    node->below = builder->top;
    builder->top = node;
    return true;
}

// The value comes off without an owner, so the caller must join it to a container, wrap it or drop
// it. An empty stack gives null.
JsonCell* Builder_pop(JsonBuilder* builder) {
    JsonBuilderNode* node = builder->top;
    if (!node) return nullptr;
    builder->top = node->below;
    // Read before the node is freed: the pool may write a free-run record over the start of the
    // unit, which is where `value` lies.
    JsonCell* value = node->value;
    JsonCellPool_free(&builder->pool, kJsonArrayUnits, node, 1);
    return value;
}

// A value that no container or handle holds is freed, not merely released:
// its own allocations would otherwise outlive the store.
void Builder_drop(EngineCore* engine, JsonStore* store, JsonCell* value) {
    if (value && value->referenceCount == 0) JsonStore_freeValue(engine, store, value);
}

// Values are dropped while the store is still held, because freeing one needs its store; the node
// pages and the builder's reference go afterwards. A builder without a store or with an empty
// stack passes through unharmed, so this serves both destroy and reset.
void Builder_clear(EngineCore* engine, JsonBuilder* builder) {
    while (builder->top) Builder_drop(engine, builder->store, Builder_pop(builder));
    JsonCellPool_freeAll(engine, &builder->pool);
    if (builder->store) RefCountedObject_release(engine, builder->store);
    builder->store = nullptr;
}

bool Builder_newStore(EngineCore* engine, JsonBuilder* builder) {
    auto* store = static_cast<JsonStore*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kJsonStoreTypeId)));
    if (!store) return false;
    // The builder keeps a counted reference. If it cannot be taken, nobody holds the new store, so
    // it is destroyed directly instead of released.
    if (!RefCountedObject_retain(engine, store)) {
        TypeRegistry_destroyObject(engine, store);
        return false;
    }
    builder->store = store;
    return true;
}

bool Events_onBool(EngineCore* engine, void* sink, uint32_t, const void* value) {
    JsonBuilder* b = Builder_of(sink);
    if (!Builder_ready(engine, b)) return false;
    return Builder_push(engine, b, JsonStore_createBool(engine, b->store, *static_cast<const uint8_t*>(value)));
}

bool Events_onInteger(EngineCore* engine, void* sink, uint32_t kind, const void* value) {
    JsonBuilder* b = Builder_of(sink);
    if (!Builder_ready(engine, b)) return false;
    // One slot carries signed and unsigned numbers alike, so the 64 bits are copied out unchanged
    // and `kind` decides how they read: all ones become 18446744073709551615 for QU_VALUE_UINT64
    // and -1 otherwise.
    uint64_t bits;
    std::memcpy(&bits, value, sizeof bits);
    JsonCell* cell = kind == QU_VALUE_UINT64 ? JsonStore_createUInt64(engine, b->store, bits)
                                             : JsonStore_createInt64(engine, b->store, int64_t(bits));
    return Builder_push(engine, b, cell);
}

bool Events_onDouble(EngineCore* engine, void* sink, uint32_t, const void* value) {
    JsonBuilder* b = Builder_of(sink);
    if (!Builder_ready(engine, b)) return false;
    double real;
    std::memcpy(&real, value, sizeof real);
    return Builder_push(engine, b, JsonStore_createDouble(engine, b->store, real));
}

bool Events_onString(EngineCore* engine, void* sink, uint32_t, const JsonStringEvent* value) {
    JsonBuilder* b = Builder_of(sink);
    if (!Builder_ready(engine, b)) return false;
    // The text ends at its first 0 byte: an escaped zero cuts the string.
    return Builder_push(engine, b, JsonStore_createString(engine, b->store, reinterpret_cast<const char*>(value->text)));
}

bool Events_onNull(EngineCore* engine, void* sink, LexerToken*) {
    JsonBuilder* b = Builder_of(sink);
    if (!Builder_ready(engine, b)) return false;
    return Builder_push(engine, b, JsonStore_createNull(engine, b->store));
}

bool Events_onStartObject(EngineCore* engine, void* sink, LexerToken*) {
    JsonBuilder* b = Builder_of(sink);
    if (!Builder_ready(engine, b)) return false;
    return Builder_push(engine, b, JsonStore_createObject(engine, b->store));
}

// The key waits as a string cell on the same stack as the values, directly above its object, until
// Events_onEndMember collects it.
bool Events_onKey(EngineCore* engine, void* sink, const char* key) {
    JsonBuilder* b = Builder_of(sink);
    if (!Builder_ready(engine, b)) return false;
    return Builder_push(engine, b, JsonStore_createString(engine, b->store, key));
}

bool Events_nothing(EngineCore*, void*) { return true; }

bool Events_onEndMember(EngineCore* engine, void* sink) {
    JsonBuilder* b = Builder_of(sink);
    if (!Builder_ready(engine, b)) return false;
    // The value lies above its key, so it is popped first, and the object must then be on top. If
    // the stack held just one value, the key comes back null, the popped value is dropped and the
    // event is refused.
    JsonCell* value = Builder_pop(b);
    JsonCell* key = Builder_pop(b);
    if (!value || !key || !b->top) {
        Builder_drop(engine, b->store, value);
        Builder_drop(engine, b->store, key);
        return Error_fail(engine, QU_ERR_INVALID_STATE);
    }
    char buffer[kJsonTextBufferSize];
    bool ok = JsonStore_objectSet(engine, b->store, b->top->value, JsonStore_getText(engine, b->store, key, buffer), value,
                                  0, nullptr);
    if (!ok) Builder_drop(engine, b->store, value);
    // The object received the key as text, so this cell is spent whether or not the set worked. It
    // is freed after the set because the text may point into it.
    JsonStore_freeValue(engine, b->store, key);
    return ok;
}

bool Events_onStartArray(EngineCore* engine, void* sink, LexerToken*) {
    JsonBuilder* b = Builder_of(sink);
    if (!Builder_ready(engine, b)) return false;
    return Builder_push(engine, b, JsonStore_createArray(engine, b->store));
}

bool Events_onEndElement(EngineCore* engine, void* sink) {
    JsonBuilder* b = Builder_of(sink);
    if (!Builder_ready(engine, b)) return false;
    // In [1,2] the array stays on the stack while 1 and then 2 are each pushed, popped here and
    // appended, so element order follows event order.
    JsonCell* value = Builder_pop(b);
    if (!value || !b->top) {
        Builder_drop(engine, b->store, value);
        return Error_fail(engine, QU_ERR_INVALID_STATE);
    }
    bool ok = JsonStore_arrayAppend(engine, b->store, b->top->value, &value, 1);
    if (!ok) Builder_drop(engine, b->store, value);
    return ok;
}

// Pool and stack are made empty before the store is tried, so Builder_clear meets valid fields
// even when no store could be made.
bool JsonBuilder_create(EngineCore* engine, void* object) {
    auto* builder = static_cast<JsonBuilder*>(object);
    builder->store = nullptr;
    builder->pool = JsonCellPool{};
    builder->top = nullptr;
    return Builder_newStore(engine, builder);
}

void JsonBuilder_destroy(EngineCore* engine, void* object) { Builder_clear(engine, static_cast<JsonBuilder*>(object)); }

const void* JsonBuilder_queryInterface(EngineCore*, uint32_t interfaceId) {
    return interfaceId == QU_TYPE_IJSON_EVENTS ? &JsonBuilder_events : nullptr;
}

const ConstructorTable JsonBuilder_constructors = {JsonBuilder_create, nullptr, nullptr};
const ClassTable JsonBuilder_classTable = ClassKit_table(ClassKit_instanceSize<JsonBuilder>, &JsonBuilder_methods.header,
                                                         &JsonBuilder_constructors,
                                                         {.queryInterface = JsonBuilder_queryInterface});

}  // namespace

// Takes whatever value is on top, so call it once the events of the whole text are through. With
// an empty stack or no store it returns null and records no error.
void* JsonBuilder_getResult(EngineCore* engine, JsonBuilder* builder) {
    if (!builder->store || !builder->top) return nullptr;
    TypeHandle type = TypeRegistry_find(engine, kJsonValueTypeId);
    if (!type) return Error_fail(engine, QU_ERR_NO_SUCH_TYPE, static_cast<void*>(nullptr));
    // Popped after the type lookup, so a missing type leaves the value on the stack. From here
    // until the new object exists nothing else holds the value, hence the drop when creation
    // fails.
    JsonValueParams params{builder->store, Builder_pop(builder)};
    void* value = TypeRegistry_createWithParams(engine, type, &params, sizeof params);
    if (!value) Builder_drop(engine, builder->store, params.value);
    return value;
}

// If no new store can be made, `store` stays null and later events fail in Builder_ready until
// another reset succeeds.
void JsonBuilder_reset(EngineCore* engine, JsonBuilder* builder) {
    Builder_clear(engine, builder);
    Builder_newStore(engine, builder);
}

// Entries are matched by position. The slots filled with Events_nothing need no work because a
// container is pushed when it starts and simply remains on the stack when it ends.
const IJsonEvents JsonBuilder_events = {
    Events_onBool,       Events_onInteger, Events_onDouble,    Events_onString, Events_onNull,
    Events_onStartObject, Events_onKey,    Events_nothing,     Events_onEndMember, Events_nothing,
    Events_onStartArray, Events_nothing,   Events_onEndElement, Events_nothing,
};

const JsonBuilderMethods JsonBuilder_methods = {{JsonBuilder_destroy, &JsonBuilder_typeRecord},
                                                {JsonBuilder_getResult, JsonBuilder_reset}};

const TypeRecord JsonBuilder_typeRecord = ClassKit_class(kJsonBuilderTypeId, kObjectTypeId, &JsonBuilder_classTable,
                                                         {.publicTable = &JsonBuilder_methods.functions});

}  // namespace qu

// Reference counts: one word per object changed only by compare-and-swap
// loops, and a per-engine counter of objects that hold external references.
#include "core/object/ref_counted_object.h"

#include <atomic>
#include <thread>

#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

constexpr uint32_t kExternalOne = 1;
constexpr uint32_t kInternalOne = 1u << 16;

struct RefCountedObjectState {
    const void* publicTable;
    uint64_t liveCounter;  // low 32 bits the limit, high 32 bits the count
};

uint32_t* Counts_word(void* object) { return &static_cast<RefCountedObject*>(object)->counts; }

uint32_t Counter_limit(uint64_t counter) { return static_cast<uint32_t>(counter); }
uint32_t Counter_count(uint64_t counter) { return static_cast<uint32_t>(counter >> 32); }
uint64_t Counter_make(uint32_t limit, uint32_t count) { return (uint64_t(count) << 32) | limit; }

bool Limit_exceeded(EngineCore* engine) {
    return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
}

// One loop checks the limit and counts the object, so concurrent callers
// can never take the counter past its limit or make it drift.
bool Counter_take(uint64_t* counter) {
    uint64_t old = std::atomic_ref(*counter).load();
    for (;;) {
        uint32_t limit = Counter_limit(old), count = Counter_count(old);
        if (count == UINT32_MAX || (limit != 0 && count >= limit)) return false;
        if (std::atomic_ref(*counter).compare_exchange_weak(old, Counter_make(limit, count + 1)))
            return true;
    }
}

void Counter_give(uint64_t* counter) {
    uint64_t old = std::atomic_ref(*counter).load();
    for (;;) {
        uint32_t count = Counter_count(old);
        if (count == 0) return;
        if (std::atomic_ref(*counter).compare_exchange_weak(old, Counter_make(Counter_limit(old), count - 1)))
            return;
    }
}

uint64_t* Object_liveCounter(EngineCore* engine, void* object) {
    return RefCountedObject_findLiveCounter(engine, TypeRegistry_find(engine, Object_getTypeId(engine, object)));
}

// Only a move of an object's external count between 0 and 1 takes or gives
// its room in the live-object counter. Such a move runs under the object's
// latch (its `reserved` word), so that whoever waits for the object's first
// reference sees the outcome of one in flight instead of a full counter; a
// move between other counts needs no latch. The latch is held for a few
// atomic steps only, so waiting threads just yield.
constexpr uint32_t kCountLatched = 1;

uint32_t* Latch_word(void* object) { return &static_cast<RefCountedObject*>(object)->reserved; }

void Latch_acquire(void* object) {
    for (uint32_t free = 0;
         !std::atomic_ref(*Latch_word(object)).compare_exchange_weak(free, kCountLatched, std::memory_order_acquire);
         free = 0)
        std::this_thread::yield();
}

void Latch_release(void* object) { std::atomic_ref(*Latch_word(object)).store(0, std::memory_order_release); }

// Moves the counts word from `old` by `delta` once `keep` holds for it;
// false (word unchanged, *old the value seen) once it does not.
template <typename Keep>
bool Counts_move(uint32_t* word, uint32_t* old, uint32_t delta, Keep keep) {
    while (keep(*old))
        if (std::atomic_ref(*word).compare_exchange_weak(*old, *old + delta)) return true;
    return false;
}

// Drops `one` from the counts; the object when the whole word reached 0.
void* Counts_drop(EngineCore* engine, void* object, uint32_t one, bool destroyAtZero) {
    uint32_t* word = Counts_word(object);
    uint32_t old = std::atomic_ref(*word).load();
    bool external = one == kExternalOne;
    auto part = [external](uint32_t counts) { return external ? Counts_external(counts) : Counts_internal(counts); };
    // Any drop but that of the last external reference moves the word alone.
    bool moved = Counts_move(word, &old, 0 - one,
                             [&](uint32_t counts) { return part(counts) > (external ? 1u : 0u); });
    if (!moved && part(old) != 0) {
        // The last external reference, unless another comes meanwhile.
        Latch_acquire(object);
        old = std::atomic_ref(*word).load();
        moved = Counts_move(word, &old, 0 - one, [](uint32_t counts) { return Counts_external(counts) != 0; });
        if (moved && Counts_external(old - one) == 0)
            if (uint64_t* counter = Object_liveCounter(engine, object)) Counter_give(counter);
        Latch_release(object);
    }
    if (!moved) return Error_fail(engine, QU_ERR_INVALID_STATE, nullptr);  // nothing taken that could be dropped
    uint32_t next = old - one;
    if (next != 0) return nullptr;
    if (!destroyAtZero) return object;
    TypeRegistry_destroyObject(engine, object);
    return nullptr;
}

// Adds an internal reference; with `unlessFree`, not to an object that
// nobody holds.
bool Counts_addInternal(EngineCore* engine, void* object, bool unlessFree) {
    uint32_t* word = Counts_word(object);
    uint32_t old = std::atomic_ref(*word).load();
    do {
        if (unlessFree && old == 0) return false;
        if (Counts_internal(old) == kCountMax) return Limit_exceeded(engine);
    } while (!std::atomic_ref(*word).compare_exchange_weak(old, old + kInternalOne));
    return true;
}

// ---- Properties -------------------------------------------------------------------
bool Property_externalCount(EngineCore* engine, void* object, void* value) {
    *static_cast<uint32_t*>(value) = Counts_external(RefCountedObject_getCounts(engine, object));
    return true;
}
bool Property_internalCount(EngineCore* engine, void* object, void* value) {
    *static_cast<uint32_t*>(value) = Counts_internal(RefCountedObject_getCounts(engine, object));
    return true;
}
bool Property_footprint(EngineCore* engine, void*, void*) {
    return Error_fail(engine, QU_ERR_NOT_SUPPORTED);
}

constexpr PropertyEntry kObjectProperties[] = {
    {QU_PROP_EXTERNAL_REFERENCE_COUNT, 4, Property_externalCount, nullptr, 0},
    {QU_PROP_INTERNAL_REFERENCE_COUNT, 4, Property_internalCount, nullptr, 0},
    {QU_PROP_MEMORY_FOOTPRINT, 8, Property_footprint, nullptr, 0},
};

bool RefCountedObject_findProperty(EngineCore*, void* object, uint32_t id, const PropertyEntry** entryOut,
                                   void** contextOut) {
    for (const PropertyEntry& entry : kObjectProperties)
        if (entry.id == id) {
            *entryOut = &entry;
            *contextOut = object;
            return true;
        }
    return false;
}

RefCountedObjectState* State_of(TypeHandle type) { return static_cast<RefCountedObjectState*>(type); }

bool TypeProperty_getLimit(EngineCore*, void* type, void* value) {
    *static_cast<uint32_t*>(value) = Counter_limit(std::atomic_ref(State_of(type)->liveCounter).load());
    return true;
}
bool TypeProperty_getCount(EngineCore*, void* type, void* value) {
    *static_cast<uint32_t*>(value) = Counter_count(std::atomic_ref(State_of(type)->liveCounter).load());
    return true;
}
// NULL restores the default; other limits round up to a multiple of 16
// (0 stays 0: no limit); limits past the last multiple of 16 stop there.
bool TypeProperty_setLimit(EngineCore*, void* type, const void* value) {
    uint32_t limit = kDefaultLiveObjectLimit;
    if (value) {
        uint32_t asked = *static_cast<const uint32_t*>(value);
        limit = asked > 0xFFFFFFF0u ? 0xFFFFFFF0u : (asked + 15u) & ~15u;
    }
    uint64_t* counter = &State_of(type)->liveCounter;
    uint64_t old = std::atomic_ref(*counter).load();
    while (!std::atomic_ref(*counter).compare_exchange_weak(old, Counter_make(limit, Counter_count(old)))) {
    }
    return true;
}

constexpr PropertyEntry kTypeProperties[] = {
    {kTypePropertyLiveObjectLimit, 4, TypeProperty_getLimit, TypeProperty_setLimit, 0},
    {kTypePropertyLiveObjectCount, 4, TypeProperty_getCount, nullptr, 0},
};

const PropertyEntry* RefCountedObject_findTypeProperty(EngineCore*, TypeHandle, uint32_t id) {
    for (const PropertyEntry& entry : kTypeProperties)
        if (entry.id == id) return &entry;
    return nullptr;
}

// ---- Type state ---------------------------------------------------------------------
uint64_t RefCountedObject_stateSize() { return sizeof(RefCountedObjectState); }
bool RefCountedObject_initState(EngineCore*, void* state) {
    static_cast<RefCountedObjectState*>(state)->liveCounter = Counter_make(kDefaultLiveObjectLimit, 0);
    return true;
}
uint64_t* RefCountedObject_liveCounter(EngineCore*, TypeHandle type) { return &State_of(type)->liveCounter; }

const InstanceAllocator RefCountedObject_allocator = {nullptr, nullptr, RefCountedObject_liveCounter};
const TypeStateDescriptor RefCountedObject_stateDescriptor = {
    RefCountedObject_stateSize, RefCountedObject_initState, nullptr, RefCountedObject_findTypeProperty,
    &RefCountedObject_allocator,
};
const MethodTable RefCountedObject_methods = {RefCountedObject_destroy, &RefCountedObject_typeRecord};
const ConstructorTable RefCountedObject_constructors = {RefCountedObject_construct, nullptr, nullptr};
const ClassTable RefCountedObject_classTable =
    ClassKit_table(ClassKit_instanceSize<RefCountedObject>, &RefCountedObject_methods, &RefCountedObject_constructors,
                   {.findProperty = RefCountedObject_findProperty});

}  // namespace

bool RefCountedObject_construct(EngineCore* engine, void* object) {
    if (!Object_construct(engine, object)) return false;
    static_cast<RefCountedObject*>(object)->counts = 0;
    static_cast<RefCountedObject*>(object)->reserved = 0;
    return true;
}

void RefCountedObject_destroy(EngineCore* engine, void* object) { Object_destroy(engine, object); }

uint64_t* RefCountedObject_findLiveCounter(EngineCore* engine, TypeHandle type) {
    for (uint32_t steps = 0; type && steps <= QU_TYPE_ID_MAX; ++steps, type = TypeRegistry_getBase(engine, type)) {
        const TypeStateDescriptor* descriptor = TypeHandle_entry(type)->record->stateDescriptor;
        const InstanceAllocator* allocator = descriptor ? descriptor->instanceAllocator : nullptr;
        if (allocator && allocator->liveCounter) {
            // A counter lives in the type's state, which needs completion.
            if (!std::atomic_ref(TypeHandle_entry(type)->completed).load(std::memory_order_acquire) &&
                !TypeRegistry_find(engine, TypeHandle_entry(type)->record->id))
                return nullptr;
            return allocator->liveCounter(engine, type);
        }
    }
    return nullptr;
}

bool RefCountedObject_addExternalRef(EngineCore* engine, void* object) {
    uint32_t* word = Counts_word(object);
    uint32_t old = std::atomic_ref(*word).load();
    auto counted = [](uint32_t counts) { return Counts_external(counts) != 0 && Counts_external(counts) < kCountMax; };
    if (Counts_move(word, &old, kExternalOne, counted)) return true;
    if (Counts_external(old) == kCountMax) return Limit_exceeded(engine);
    // The first external reference, unless another takes it meanwhile: under
    // the latch the external count leaves 0 only here.
    Latch_acquire(object);
    old = std::atomic_ref(*word).load();
    bool added = false;
    if (Counts_external(old) == 0) {
        uint64_t* counter = Object_liveCounter(engine, object);
        if (!counter || Counter_take(counter))
            added = Counts_move(word, &old, kExternalOne, [](uint32_t) { return true; });
    } else {
        added = Counts_move(word, &old, kExternalOne, counted);
    }
    Latch_release(object);
    return added || Limit_exceeded(engine);
}

void* RefCountedObject_releaseExternalRef(EngineCore* engine, void* object, bool destroyAtZero) {
    return Counts_drop(engine, object, kExternalOne, destroyAtZero);
}

bool RefCountedObject_addRef(EngineCore* engine, void* object) { return Counts_addInternal(engine, object, false); }

void* RefCountedObject_releaseRef(EngineCore* engine, void* object, bool destroyAtZero) {
    return Counts_drop(engine, object, kInternalOne, destroyAtZero);
}

void* RefCountedObject_retain(EngineCore* engine, void* object) {
    return object && RefCountedObject_addRef(engine, object) ? object : nullptr;
}

void* RefCountedObject_retainOrDestroy(EngineCore* engine, void* object) {
    if (!object) return nullptr;
    if (RefCountedObject_addRef(engine, object)) return object;
    TypeRegistry_destroyObject(engine, object);
    return nullptr;
}

void* RefCountedObject_tryRetain(EngineCore* engine, void* object) {
    return object && Counts_addInternal(engine, object, true) ? object : nullptr;
}

void RefCountedObject_release(EngineCore* engine, void* object) {
    if (object) RefCountedObject_releaseRef(engine, object, true);
}

uint32_t RefCountedObject_getCounts(EngineCore*, void* object) {
    return std::atomic_ref(*Counts_word(object)).load();
}

bool RefCountedObject_isInstance(EngineCore* engine, void* object) {
    TypeHandle refCounted = TypeRegistry_find(engine, kRefCountedObjectTypeId);
    return refCounted && Object_isInstanceOf(engine, object, refCounted);
}

bool RefCountedObject_isHeld(EngineCore* engine, void* object) {
    return RefCountedObject_isInstance(engine, object) &&
           Counts_internal(RefCountedObject_getCounts(engine, object)) != 0;
}

const RefCountedObjectFunctions RefCountedObject_functions = {
    RefCountedObject_addExternalRef, RefCountedObject_releaseExternalRef, RefCountedObject_addRef,
    RefCountedObject_releaseRef,     RefCountedObject_retain,             RefCountedObject_retainOrDestroy,
    RefCountedObject_tryRetain,      RefCountedObject_release,            RefCountedObject_getCounts,
};

const TypeRecord RefCountedObject_typeRecord =
    ClassKit_abstractClass(kRefCountedObjectTypeId, kObjectTypeId, &RefCountedObject_classTable,
                           {.publicTable = &RefCountedObject_functions,
                            .stateDescriptor = &RefCountedObject_stateDescriptor,
                            .version = ClassKit_version(1, 0, 1)});

}  // namespace qu

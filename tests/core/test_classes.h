// Small classes for tests of objects, references and asynchronous
// destruction: a reference-counted class with properties and a copy
// constructor, a class that stays busy until told to stop, and a class
// without reference counts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/object/async_task.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/type/type_registry.h"

namespace qu::test {

// The ids under which registerTestClasses() makes the four classes known; create() takes them.
constexpr uint32_t kSampleId = 9500, kBusyId = 9501, kPlainId = 9502, kAliasedId = 9503;
constexpr uint32_t kPropValue = 0x100, kPropHeldValue = 0x101, kPropWide = 0x102;

// `base` has to stay the first member: the functions below treat one pointer both as a Sample and
// as the RefCountedObject inside it.
struct Sample {
    RefCountedObject base;
    uint32_t value;
    uint32_t heldValue;
};

// A busy object stays busy until release() is called.
struct Busy {
    RefCountedObject base;
};

// The state shared by all Busy objects. `busy` is guarded by `lock`, while the results are atomic
// so that a test can read them while another thread destroys an object.
struct BusyControl {
    std::mutex lock;
    std::condition_variable changed;
    bool busy = true;
    std::atomic<int> destroyed{0};
    std::atomic<bool> destroyedOnOtherThread{false};
    std::thread::id creator;

    // Takes no lock, so call it before another thread can look at the state. Call it on the thread
    // that creates the objects, since the calling thread is noted as `creator`.
    void reset() {
        busy = true;
        destroyed = 0;
        destroyedOnOtherThread = false;
        creator = std::this_thread::get_id();
    }
    // The flag changes under the lock, so a thread in Busy_wait() cannot miss the change between
    // its test and its sleep. All waiters wake, and the state stays released until reset().
    void release() {
        std::lock_guard<std::mutex> guard(lock);
        busy = false;
        changed.notify_all();
    }
};
inline BusyControl gBusy;
// Counts destroyed Sample, aliased and Plain objects together. Nothing in this header sets it
// back, so compare it with a value taken earlier or reset it in the test.
inline std::atomic<int> gSampleDestroyed{0};

inline bool Sample_get(EngineCore*, void* object, void* value) {
    *static_cast<uint32_t*>(value) = static_cast<Sample*>(object)->value;
    return true;
}
// A null value stands for the default, 99. It differs from the 1 set by the constructor, so a test
// can tell a property set to its default from one never touched.
inline bool Sample_set(EngineCore*, void* object, const void* value) {
    static_cast<Sample*>(object)->value = value ? *static_cast<const uint32_t*>(value) : 99;
    return true;
}
inline bool Sample_getHeld(EngineCore*, void* object, void* value) {
    *static_cast<uint32_t*>(value) = static_cast<Sample*>(object)->heldValue;
    return true;
}
// Null sets 0 here, again different from the constructed value, 2.
inline bool Sample_setHeld(EngineCore*, void* object, const void* value) {
    static_cast<Sample*>(object)->heldValue = value ? *static_cast<const uint32_t*>(value) : 0;
    return true;
}
// A constant that needs no object, with eight different bytes, so a value cut short or copied in
// the wrong order shows.
inline bool Sample_getWide(EngineCore*, void*, void* value) {
    *static_cast<uint64_t*>(value) = 0x1122334455667788ull;
    return true;
}

// The second number is the size of what the getter writes, 4 for uint32_t and 8 for uint64_t, and
// has to match it. The wide property has no setter.
inline constexpr PropertyEntry kSampleProperties[] = {
    {kPropValue, 4, Sample_get, Sample_set, 0},
    {kPropHeldValue, 4, Sample_getHeld, Sample_setHeld, 1},
    {kPropWide, 8, Sample_getWide, nullptr, 0},
};

// Hands out the entry together with the object as context, since the getters and setters cast what
// they are given to Sample. For an unknown id both outputs stay untouched.
inline bool Sample_findProperty(EngineCore*, void* object, uint32_t id, const PropertyEntry** entry, void** context) {
    for (const PropertyEntry& candidate : kSampleProperties)
        if (candidate.id == id) {
            *entry = &candidate;
            *context = object;
            return true;
        }
    return false;
}
inline uint64_t Sample_size(EngineCore*, TypeHandle) { return sizeof(Sample); }
// The base is constructed first, and if that fails the object's own fields are not set. The values
// 1 and 2 mark an object made by this constructor.
inline bool Sample_construct(EngineCore* engine, void* object) {
    if (!RefCountedObject_construct(engine, object)) return false;
    static_cast<Sample*>(object)->value = 1;
    static_cast<Sample*>(object)->heldValue = 2;
    return true;
}
// The base is constructed anew, not copied, so the copy does not take over the source's reference
// count. The two values alone come from the source.
inline bool Sample_copy(EngineCore* engine, void* object, const void* source) {
    if (!RefCountedObject_construct(engine, object)) return false;
    static_cast<Sample*>(object)->value = static_cast<const Sample*>(source)->value;
    static_cast<Sample*>(object)->heldValue = static_cast<const Sample*>(source)->heldValue;
    return true;
}
// Counts first and then ends the base, so the counter already shows the object while the base is
// still being taken down.
inline void Sample_destroy(EngineCore* engine, void* object) {
    ++gSampleDestroyed;
    RefCountedObject_destroy(engine, object);
}

// The answer may be outdated as soon as the lock is given up. It holds for good just in one
// direction: once released, the state stays so until reset().
inline bool Busy_isBusy(EngineCore*, void*) {
    std::lock_guard<std::mutex> guard(gBusy.lock);
    return gBusy.busy;
}
inline void Busy_wait(EngineCore*, void*) {
    std::unique_lock<std::mutex> guard(gBusy.lock);
    // Returns at once if release() came first. The condition is tested again after each wake-up,
    // so a spurious one does not end the wait.
    gBusy.changed.wait(guard, [] { return !gBusy.busy; });
}
inline constexpr WaitableFunctions kBusyWaitable = {Busy_isBusy, Busy_wait};
// The waitable functions are the one interface a Busy object offers; any other id gets null.
inline const void* Busy_query(EngineCore*, uint32_t id) { return id == kWaitableTypeId ? &kBusyWaitable : nullptr; }
inline uint64_t Busy_size(EngineCore*, TypeHandle) { return sizeof(Busy); }
inline void Busy_destroy(EngineCore* engine, void* object) {
    // Destroyed only once its work ended.
    EXPECT_FALSE(Busy_isBusy(engine, object));
    // The flag is set before the counter goes up, so a test that sees the count also sees the
    // right flag. The base is ended after both.
    if (std::this_thread::get_id() != gBusy.creator) gBusy.destroyedOnOtherThread = true;
    ++gBusy.destroyed;
    RefCountedObject_destroy(engine, object);
}

// Has a method table and no reference count, unlike the other classes here.
struct Plain {
    const MethodTable* methods;
};
inline uint64_t Plain_size(EngineCore*, TypeHandle) { return sizeof(Plain); }
inline bool Plain_construct(EngineCore*, void*) { return true; }
// Uses the same counter as Sample_destroy().
inline void Plain_destroy(EngineCore*, void*) { ++gSampleDestroyed; }

// Declared ahead because the tables refer to each other in a circle: a record points to its class
// table, that to the method table, and that back to the record.
extern const TypeRecord kSampleRecord, kBusyRecord, kPlainRecord, kAliasedRecord;
inline constexpr MethodTable kSampleMethods = {Sample_destroy, &kSampleRecord};
// Differs from kSampleMethods in the record alone, which is how an object tells its own type.
inline constexpr MethodTable kAliasedMethods = {Sample_destroy, &kAliasedRecord};
inline constexpr MethodTable kBusyMethods = {Busy_destroy, &kBusyRecord};
inline constexpr MethodTable kPlainMethods = {Plain_destroy, &kPlainRecord};
inline constexpr ConstructorTable kSampleConstructors = {Sample_construct, Sample_copy, nullptr};
// Busy adds no fields to its base, so the base's constructor serves as it is. There is no copy
// constructor.
inline constexpr ConstructorTable kBusyConstructors = {RefCountedObject_construct, nullptr, nullptr};
inline constexpr ConstructorTable kPlainConstructors = {Plain_construct, nullptr, nullptr};
inline constexpr ClassTable kSampleClass = {Sample_size, &kSampleMethods, &kSampleConstructors, nullptr,
                                            Sample_findProperty, nullptr};
// An aliased object has the size of a Sample but is built by the base's constructor alone: value
// and heldValue are not set to 1 and 2, and it has neither a copy constructor nor properties.
inline constexpr ClassTable kAliasedClass = {Sample_size, &kAliasedMethods, &kBusyConstructors, nullptr, nullptr,
                                             nullptr};
inline constexpr ClassTable kBusyClass = {Busy_size, &kBusyMethods, &kBusyConstructors, Busy_query, nullptr, nullptr};
inline constexpr ClassTable kPlainClass = {Plain_size, &kPlainMethods, &kPlainConstructors, nullptr, nullptr, nullptr};

inline constexpr TypeRecord kSampleRecord = {QU_TYPE_CLASS, 0, kSampleId, kRefCountedObjectTypeId, QU_TYPE_ID_NONE,
                                             0, &kSampleClass, nullptr, nullptr, nullptr, 0, 0, nullptr};
// The one record that names another type, kSampleId, where the others have QU_TYPE_ID_NONE. Its
// base is still the reference-counted class, not Sample.
inline constexpr TypeRecord kAliasedRecord = {QU_TYPE_CLASS, 0, kAliasedId, kRefCountedObjectTypeId, kSampleId,
                                              0, &kAliasedClass, nullptr, nullptr, nullptr, 0, 0, nullptr};
inline constexpr TypeRecord kBusyRecord = {QU_TYPE_CLASS, 0, kBusyId, kRefCountedObjectTypeId, QU_TYPE_ID_NONE,
                                           0, &kBusyClass, nullptr, nullptr, nullptr, 0, 0, nullptr};
inline constexpr TypeRecord kPlainRecord = {QU_TYPE_CLASS, 0, kPlainId, kObjectTypeId, QU_TYPE_ID_NONE,
                                            0, &kPlainClass, nullptr, nullptr, nullptr, 0, 0, nullptr};

inline void registerTestClasses(EngineCore* engine) {
    // A failed assertion leaves this function but not the test that called it, so the remaining
    // classes stay unregistered and the caller runs on.
    for (const TypeRecord* record : {&kSampleRecord, &kBusyRecord, &kPlainRecord, &kAliasedRecord})
        ASSERT_TRUE(TypeRegistry_register(engine, record));
}

template <class T = void>
inline T* create(EngineCore* engine, uint32_t id) {
    // The cast is not checked: T has to be the struct that belongs to the id. The caller has to
    // destroy or release the object.
    return static_cast<T*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, id)));
}

}  // namespace qu::test

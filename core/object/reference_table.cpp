// Object references: 16-byte slots in pages of ten, validated on every use,
// each pairing an object with a kind that says what taking and dropping the
// reference does to it.
#include "core/object/reference_table.h"

#include <cstring>

#include "core/object/async_task.h"
#include "core/memory/block_pool.h"
#include "core/engine/core_services.h"
#include "core/engine/engine_core.h"
#include "core/memory/growth_rule.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// ---- Reference pool: pages of ten 16-byte slots --------------------------------
constexpr BlockPoolGeometry kReferencePoolGeometry{sizeof(ObjectReference), 10};

struct ReferenceTableState {
    const void* publicTable;
    Mutex mutex;
    BlockPool pool;
    uint8_t finalizing;  // the engine is going: busy objects are waited for here
};

ReferenceTableState* Table_state(EngineCore* engine) {
    return static_cast<ReferenceTableState*>(TypeRegistry_find(engine, kReferenceTableTypeId));
}

ObjectReference* ReferencePool_allocate(EngineCore* engine, ReferenceTableState* table) {
    return static_cast<ObjectReference*>(BlockPool_allocSlots(engine, &table->pool, kReferencePoolGeometry, 1));
}

void ReferencePool_free(ReferenceTableState* table, ObjectReference* reference) {
    reference->object = nullptr;
    BlockPool_freeSlots(&table->pool, kReferencePoolGeometry, reference, 1);
}

bool ReferencePool_contains(const ReferenceTableState* table, const ObjectReference* reference) {
    uint32_t page;
    return reference && BlockPool_slotIndex(&table->pool, kReferencePoolGeometry, reference, &page) >= 0 &&
           reference->object != nullptr;
}

// Visits every slot in use, page by page in address order. The visitor may
// release references (freed slots read as empty) and make new ones.
template <class Visit>
ObjectReference* ReferencePool_find(ReferenceTableState* table, Visit visit) {
    for (uint32_t p = 0; p < table->pool.pageCount; ++p) {
        for (int16_t s = 0; s < table->pool.pages[p].used; ++s) {
            auto* reference = reinterpret_cast<ObjectReference*>(table->pool.pages[p].page) + s;
            if (reference->object && visit(reference)) return reference;
        }
    }
    return nullptr;
}

// ---- Kinds -----------------------------------------------------------------------
struct ReferenceKindOps {
    bool (*acquire)(EngineCore* engine, ObjectReference* reference);
    void* (*release)(EngineCore* engine, ObjectReference* reference);  // the object to destroy, or NULL
};

bool Kind_acquireNothing(EngineCore*, ObjectReference*) { return true; }
bool Kind_acquireExternal(EngineCore* engine, ObjectReference* reference) {
    return RefCountedObject_addExternalRef(engine, reference->object);
}
bool Kind_acquireInternal(EngineCore* engine, ObjectReference* reference) {
    return RefCountedObject_addRef(engine, reference->object);
}
void* Kind_releaseExternal(EngineCore* engine, ObjectReference* reference) {
    return RefCountedObject_releaseExternalRef(engine, reference->object, false);
}
void* Kind_releaseInternal(EngineCore* engine, ObjectReference* reference) {
    return RefCountedObject_releaseRef(engine, reference->object, false);
}
void* Kind_releaseOwned(EngineCore* engine, ObjectReference* reference) {
    TypeRegistry_destroyObject(engine, reference->object);
    return nullptr;
}
void* Kind_releaseEngine(EngineCore*, ObjectReference* reference) {
    EngineCore_destroy(static_cast<EngineCore*>(reference->object));
    return nullptr;
}
void* Kind_releaseNothing(EngineCore*, ObjectReference*) { return nullptr; }

constexpr ReferenceKindOps kReferenceKindOps[kReferenceKindCount] = {
    {Kind_acquireExternal, Kind_releaseExternal}, {Kind_acquireInternal, Kind_releaseInternal},
    {Kind_acquireNothing, Kind_releaseOwned},     {Kind_acquireNothing, Kind_releaseEngine},
    {Kind_acquireNothing, Kind_releaseNothing},
};

// Counts live only in reference-counted objects: a counted reference to any
// other object is an owned one.
uint32_t ReferenceKind_forObject(EngineCore* engine, void* object, uint32_t kind) {
    if (kind != kReferenceExternal && kind != kReferenceInternal) return kind;
    return RefCountedObject_isInstance(engine, object) ? kind : kReferenceOwned;
}

// Takes a slot and the kind's acquire; the caller holds the table mutex.
ObjectReference* Table_make(EngineCore* engine, ReferenceTableState* table, void* object, uint32_t kind) {
    ObjectReference* reference = ReferencePool_allocate(engine, table);
    if (!reference) return nullptr;
    reference->kind = kind;
    reference->reserved = 0;
    reference->object = object;
    if (kReferenceKindOps[kind].acquire(engine, reference)) return reference;
    ReferencePool_free(table, reference);
    return nullptr;
}

// A busy object whose last reference went: its task destroys it later. When
// no task can take it (or the engine is going), the object is waited for
// here, outside the mutex, and destroyed; it is never destroyed busy.
struct PendingDestroy {
    void* object = nullptr;
    const WaitableFunctions* waitOutside = nullptr;

    void run(EngineCore* engine) {
        if (!object) return;
        if (waitOutside) waitOutside->wait(engine, object);
        TypeRegistry_destroyObject(engine, object);
    }
};

// Runs the kind's release of a valid reference; the slot is given back unless
// a task took the reference over. The caller holds the mutex and runs the
// answer after unlocking.
PendingDestroy Table_releaseSlot(EngineCore* engine, ReferenceTableState* table, ObjectReference* reference) {
    PendingDestroy pending;
    if (reference->kind == kReferenceInternal && Object_record(reference->object)->id == kAsyncTaskTypeId)
        AsyncTask_forgetReference(reference->object, reference);
    pending.object = kReferenceKindOps[reference->kind].release(engine, reference);
    if (pending.object) {
        auto* waitable =
            static_cast<const WaitableFunctions*>(Object_queryInterface(engine, pending.object, kWaitableTypeId));
        if (waitable && waitable->isBusy(engine, pending.object)) {
            if (!table->finalizing) {
                AsyncTaskParams params = {pending.object, waitable, reference};
                TypeHandle taskType = TypeRegistry_find(engine, kAsyncTaskTypeId);
                if (taskType && TypeRegistry_createWithParams(engine, taskType, &params, sizeof(params)))
                    return PendingDestroy{};  // the reference now points at the task
            }
            pending.waitOutside = waitable;
        }
    }
    ReferencePool_free(table, reference);
    return pending;
}

// Releases every reference the filter selects, destroying what the releases
// answer outside the mutex.
template <class Filter>
void Table_releaseAll(EngineCore* engine, ReferenceTableState* table, Filter select) {
    for (;;) {
        PendingDestroy pending;
        {
            MutexGuard guard(&table->mutex);
            ObjectReference* reference = ReferencePool_find(table, select);
            if (!reference) return;
            pending = Table_releaseSlot(engine, table, reference);
        }
        pending.run(engine);
    }
}

// Waits for every referenced object that answers IWaitable (tasks included,
// which joins their threads), holding an internal reference meanwhile.
void Table_waitForBusyObjects(EngineCore* engine, ReferenceTableState* table) {
    struct Waiting {
        void* object;
        const WaitableFunctions* waitable;
    };
    Waiting* list = nullptr;
    uint32_t count = 0, capacity = 0;
    {
        MutexGuard guard(&table->mutex);
        ReferencePool_find(table, [&](ObjectReference* reference) {
            if (reference->kind == kReferenceEngine || !RefCountedObject_isInstance(engine, reference->object))
                return false;
            auto* waitable = static_cast<const WaitableFunctions*>(
                Object_queryInterface(engine, reference->object, kWaitableTypeId));
            if (!waitable || !GrowthRule_reserve(engine, list, capacity, uint64_t(count) + 1)) return false;
            if (RefCountedObject_retain(engine, reference->object)) list[count++] = {reference->object, waitable};
            return false;
        });
    }
    for (uint32_t i = 0; i < count; ++i) {
        list[i].waitable->wait(engine, list[i].object);
        RefCountedObject_release(engine, list[i].object);
    }
    CoreServices_free(engine, list);
}

// ---- Type state ----------------------------------------------------------------------
uint64_t ReferenceTable_stateSize() { return sizeof(ReferenceTableState); }

bool ReferenceTable_initState(EngineCore*, void* raw) {
    auto* table = static_cast<ReferenceTableState*>(raw);
    std::memset(&table->pool, 0, sizeof(table->pool));
    table->finalizing = 0;
    return Mutex_init(&table->mutex);
}

// Runs first when the engine is destroyed: every object still referenced
// goes while the types it uses are still registered.
void ReferenceTable_finiState(EngineCore* engine, void* raw) {
    auto* table = static_cast<ReferenceTableState*>(raw);
    table->finalizing = 1;
    if (engine->flags & kEngineFlagDefaultEngine) {
        // Engines whose handles were never released stay: nothing is run.
    } else {
        Table_waitForBusyObjects(engine, table);
        {
            MutexGuard guard(&table->mutex);
            BlockPool_compactAll(&table->pool, kReferencePoolGeometry);
        }
        Table_releaseAll(engine, table, [](ObjectReference* r) { return r->kind == kReferenceExternal; });
        Table_releaseAll(engine, table, [](ObjectReference*) { return true; });
        // A task whose reference a caller already dropped is in no slot, yet
        // it still takes the mutex to release: it ends before the table goes.
        EngineCore_waitForThreads(engine);
    }
    BlockPool_freeAll(engine, &table->pool);
    Mutex_destroy(&table->mutex);
}

const TypeStateDescriptor ReferenceTable_stateDescriptor = {
    ReferenceTable_stateSize, ReferenceTable_initState, ReferenceTable_finiState, nullptr, nullptr,
};

}  // namespace

ObjectReference* ReferenceTable_makeReference(EngineCore* engine, void* object, uint32_t kind) {
    ReferenceTableState* table = Table_state(engine);
    if (!table) return nullptr;
    if (!object) return Error_fail(engine, QU_ERR_INVALID_OBJECT, nullptr);
    if (kind >= kReferenceKindCount) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, nullptr);
    kind = ReferenceKind_forObject(engine, object, kind);
    MutexGuard guard(&table->mutex);
    return Table_make(engine, table, object, kind);
}

ObjectReference* ReferenceTable_acquire(EngineCore* engine, ObjectReference* reference, uint32_t kind) {
    ReferenceTableState* table = Table_state(engine);
    if (!table) return nullptr;
    if (kind >= kReferenceKindCount) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, nullptr);
    MutexGuard guard(&table->mutex);
    if (!ReferencePool_contains(table, reference)) return Error_fail(engine, QU_ERR_INVALID_OBJECT, nullptr);
    // A second owned or engine reference would destroy its object twice, and
    // an object without counts has nowhere to count: such objects can only be
    // borrowed again.
    if (kind != kReferenceBorrowed) {
        bool counted = reference->kind != kReferenceEngine && kind != kReferenceOwned && kind != kReferenceEngine &&
                       RefCountedObject_isInstance(engine, reference->object);
        if (!counted) return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND, nullptr);
    }
    return Table_make(engine, table, reference->object, kind);
}

bool ReferenceTable_release(EngineCore* engine, ObjectReference* reference, bool fromCaller) {
    ReferenceTableState* table = Table_state(engine);
    if (!table) return false;
    PendingDestroy pending;
    {
        MutexGuard guard(&table->mutex);
        if (!ReferencePool_contains(table, reference)) return Error_fail(engine, QU_ERR_INVALID_OBJECT);
        // Callers of the exported functions cannot drop borrowed references.
        if (fromCaller && reference->kind == kReferenceBorrowed) return true;
        pending = Table_releaseSlot(engine, table, reference);
    }
    pending.run(engine);
    return true;
}

void* ReferenceTable_resolve(EngineCore* engine, ObjectReference* reference) {
    ReferenceTableState* table = Table_state(engine);
    if (!table) return nullptr;
    MutexGuard guard(&table->mutex);
    if (!ReferencePool_contains(table, reference)) return Error_fail(engine, QU_ERR_INVALID_OBJECT, nullptr);
    return reference->object;
}

ObjectReference* ReferenceTable_forEach(EngineCore* engine, ReferenceVisitor visitor, void* user) {
    ReferenceTableState* table = Table_state(engine);
    if (!table || !visitor) return nullptr;
    MutexGuard guard(&table->mutex);
    BlockPool_compactAll(&table->pool, kReferencePoolGeometry);
    return ReferencePool_find(table, [&](ObjectReference* reference) { return visitor(engine, reference, user); });
}

void ReferenceTable_shutdown(EngineCore* engine) {
    ReferenceTableState* table = Table_state(engine);
    if (!table) return;
    Table_waitForBusyObjects(engine, table);
    Table_releaseAll(engine, table, [](ObjectReference* r) { return r->kind == kReferenceExternal; });
}

void ReferenceTable_doNothing(EngineCore*) {}

Mutex* ReferenceTable_getMutex(EngineCore* engine) {
    ReferenceTableState* table = Table_state(engine);
    return table ? &table->mutex : nullptr;
}

const ReferenceTableFunctions ReferenceTable_functions = {
    ReferenceTable_makeReference, ReferenceTable_acquire,  ReferenceTable_release,   ReferenceTable_resolve,
    ReferenceTable_forEach,       ReferenceTable_shutdown, ReferenceTable_doNothing, ReferenceTable_getMutex,
};

const TypeRecord ReferenceTable_typeRecord = ClassKit_service(kReferenceTableTypeId, &ReferenceTable_functions,
                                                              {.stateDescriptor = &ReferenceTable_stateDescriptor});

}  // namespace qu

#include "core/object/async_task.h"

#include <atomic>

#include "core/engine/core_services.h"
#include "core/object/reference_table.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

AsyncTask* Task_of(void* task) { return static_cast<AsyncTask*>(task); }

bool AsyncTask_isBusy(EngineCore*, void*) { return false; }  // releasing a task never makes another one

const WaitableFunctions AsyncTask_waitable = {AsyncTask_isBusy, AsyncTask_wait};

const MethodTable AsyncTask_methods = {AsyncTask_destroy, &AsyncTask_typeRecord};
const ConstructorTable AsyncTask_constructors = {nullptr, nullptr, AsyncTask_construct};
const ClassTable AsyncTask_classTable =
    ClassKit_table(ClassKit_instanceSize<AsyncTask>, &AsyncTask_methods, &AsyncTask_constructors,
                   {.queryInterface = ClassKit_queryOne<kWaitableTypeId, &AsyncTask_waitable>});
const TypeDependency AsyncTask_requires = {kThreadServiceTypeId, 0, nullptr};

}  // namespace

bool AsyncTask_construct(EngineCore* engine, void* raw, const void* params, uint64_t size) {
    if (!params || size != sizeof(AsyncTaskParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    if (!RefCountedObject_construct(engine, raw)) return false;
    AsyncTask* task = Task_of(raw);
    auto* p = static_cast<const AsyncTaskParams*>(params);
    task->object = p->object;
    task->waitable = p->waitable;
    task->reference = p->reference;
    task->done = 0;
    task->reserved = 0;
    // From here the table keeps the task alive through the reference, which
    // resolves to the task until the task releases it. The thread holds a
    // reference of its own, so the task outlives an early release of that
    // reference.
    if (!RefCountedObject_retain(engine, task) || !RefCountedObject_retain(engine, task)) return false;
    task->reference->object = task;
    task->reference->kind = kReferenceInternal;
    if (ThreadService_startThread(engine, &task->thread, AsyncTask_run, task)) return true;
    task->reference->object = nullptr;
    return false;
}

void AsyncTask_run(EngineCore* engine, void* raw) {
    AsyncTask* task = Task_of(raw);
    task->waitable->wait(engine, task->object);
    TypeRegistry_destroyObject(engine, task->object);
    uint32_t notDone = 0;
    std::atomic_ref(task->done).compare_exchange_strong(notDone, 1u);
    // Exactly one release: the reference is taken out of the task under the
    // table mutex, where a release by anybody else takes it out too.
    if (Mutex* tableMutex = ReferenceTable_getMutex(engine)) {
        MutexGuard guard(tableMutex);
        ObjectReference* reference = std::atomic_ref(task->reference).exchange(nullptr);
        if (reference) ReferenceTable_release(engine, reference, false);
    }
    // The last release of the task may destroy it here, on its own thread.
    RefCountedObject_release(engine, task);
    // The engine still lives (its destruction waits for this thread); the
    // thread's error record goes back now rather than after the thread ends.
    ErrorRecord_releaseForThread(engine);
}

void AsyncTask_forgetReference(void* task, ObjectReference* reference) {
    std::atomic_ref(Task_of(task)->reference).compare_exchange_strong(reference, nullptr);
}

void AsyncTask_wait(EngineCore*, void* task) { ThreadService_joinThread(&Task_of(task)->thread); }

void AsyncTask_destroy(EngineCore* engine, void* task) {
    ThreadService_closeThread(&Task_of(task)->thread);
    RefCountedObject_destroy(engine, task);
}

const TypeRecord Waitable_typeRecord = ClassKit_interface(kWaitableTypeId, nullptr);

const TypeRecord AsyncTask_typeRecord = ClassKit_class(kAsyncTaskTypeId, kRefCountedObjectTypeId, &AsyncTask_classTable,
                                                       {.requires_ = &AsyncTask_requires});

}  // namespace qu

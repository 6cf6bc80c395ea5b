// Objects that keep working after their last reference is dropped answer
// IWaitable (type 6); the reference table hands their destruction to an
// AsyncTask (type 7), which waits for the object on an engine thread of its
// own, destroys it and releases the reference that pointed to it.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "core/object/ref_counted_object.h"
#include "core/thread/thread_service.h"

namespace qu {

constexpr uint32_t kWaitableTypeId = QU_TYPE_IWAITABLE;
constexpr uint32_t kAsyncTaskTypeId = QU_TYPE_ASYNC_TASK;

using ::WaitableFunctions;

struct AsyncTaskParams {
    void* object;
    const WaitableFunctions* waitable;
    ObjectReference* reference;
};
static_assert(sizeof(AsyncTaskParams) == 24, "AsyncTaskParams is 24 bytes");

struct AsyncTask {
    RefCountedObject base;
    void* object;                       // the busy object
    const WaitableFunctions* waitable;  // its IWaitable table
    ObjectReference* reference;         // handed over by compare-and-swap once the thread runs
    uint32_t done;                      // 1 once the object is destroyed
    uint32_t reserved;
    ThreadRecord thread;
};
static_assert(offsetof(AsyncTask, object) == 16, "derived fields begin at offset 16");

bool AsyncTask_construct(EngineCore* engine, void* task, const void* params, uint64_t size);
void AsyncTask_run(EngineCore* engine, void* task);
void AsyncTask_wait(EngineCore* engine, void* task);
// The reference table releases `reference` to the task: the task's thread
// must not release it again. Called under the table mutex.
void AsyncTask_forgetReference(void* task, ObjectReference* reference);
void AsyncTask_destroy(EngineCore* engine, void* task);

extern const TypeRecord Waitable_typeRecord;
extern const TypeRecord AsyncTask_typeRecord;

}  // namespace qu

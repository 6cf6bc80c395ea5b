// Threads, recursive mutexes, a bounded blocking queue and thread-local keys
// for the engine (the ThreadService, type 56).
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "platform/platform.h"

// Global: the public tables name them; their contents stay inside.
// Recursive: the holder may lock it again and unlocks it as often.
struct Mutex {
    qu::platform::RecursiveMutex lock;
};

// Caller-allocated block of BlockingQueue_byteSize bytes; the ring of
// capacity + 1 slots follows the header. Its own lock is a plain mutex: a
// condition wait on a recursive mutex held twice would deadlock.
struct BlockingQueue {
    qu::platform::PlainMutex lock;
    qu::platform::Condition notEmpty;
    qu::platform::Condition notFull;
    uint64_t capacity;
    uint64_t elementSize;
    uint64_t writeIndex;
    uint64_t readIndex;
};

namespace qu {

constexpr uint32_t kThreadServiceTypeId = QU_TYPE_THREAD_SERVICE;

using ::BlockingQueue;
using ::Mutex;
using ::ThreadFunction;
using ::ThreadRecord;

uint64_t ThreadService_threadRecordSize();
bool ThreadService_startThread(EngineCore* engine, ThreadRecord* record, ThreadFunction function, void* argument);
bool ThreadService_closeThread(ThreadRecord* record);
bool ThreadService_joinThread(ThreadRecord* record);
void ThreadService_doNothing();
void ThreadService_sleep(uint32_t milliseconds);
uint64_t ThreadService_threadIdSize();
uint32_t ThreadService_currentThreadId(uint32_t* out);
uint32_t ThreadService_getThreadId(ThreadRecord* record, uint32_t* out);
bool ThreadService_isSameThread(const uint32_t* a, const uint32_t* b);
uint64_t ThreadService_mutexSize();

bool Mutex_init(Mutex* mutex);
void Mutex_destroy(Mutex* mutex);
void Mutex_lock(Mutex* mutex);
void Mutex_unlock(Mutex* mutex);

uint64_t BlockingQueue_byteSize(uint64_t capacity, uint64_t elementSize);
bool BlockingQueue_init(BlockingQueue* queue, uint64_t capacity, uint64_t elementSize);
void BlockingQueue_destroy(BlockingQueue* queue);
void BlockingQueue_push(BlockingQueue* queue, const void* element);
uint64_t BlockingQueue_pop(BlockingQueue* queue, void* out, uint64_t n, bool wait);
uint64_t BlockingQueue_popVariant(BlockingQueue* queue, void* out, uint64_t n, uint32_t timeoutMs);

bool ThreadKey_create(uint64_t* key, void (*destructor)(void* value));
bool ThreadKey_delete(uint64_t key);
bool ThreadKey_set(uint64_t key, void* value);
void* ThreadKey_get(uint64_t key);

using ::ThreadServiceFunctions;

extern const ThreadServiceFunctions ThreadService_functions;
extern const TypeRecord ThreadService_typeRecord;

// RAII for code inside one function.
class MutexGuard {
public:
    explicit MutexGuard(Mutex* mutex) : mutex_(mutex) { Mutex_lock(mutex_); }
    ~MutexGuard() { Mutex_unlock(mutex_); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    Mutex* mutex_;
};

}  // namespace qu

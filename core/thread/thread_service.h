// Threads, recursive mutexes, a bounded blocking queue and thread-local keys
// for the engine (the ThreadService, type 56).
#pragma once

#include <quillora/quillora_records.h>

#include <cstdint>

#include "platform/platform.h"

namespace qu {

constexpr uint32_t kThreadServiceTypeId = 56;

using ThreadFunction = void (*)(EngineCore* engine, void* argument);

struct ThreadRecord {
    EngineCore* engine;
    uint32_t threadId;     // written by the new thread when it starts
    void* handle;          // platform thread, 0 once closed
    ThreadFunction function;
    void* argument;
};

// Recursive: the holder may lock it again and unlocks it as often.
struct Mutex {
    platform::RecursiveMutex lock;
};

// Caller-allocated block of BlockingQueue_byteSize bytes; the ring of
// capacity + 1 slots follows the header. Its own lock is a plain mutex: a
// condition wait on a recursive mutex held twice would deadlock.
struct BlockingQueue {
    platform::PlainMutex lock;
    platform::Condition notEmpty;
    platform::Condition notFull;
    uint64_t capacity;
    uint64_t elementSize;
    uint64_t writeIndex;
    uint64_t readIndex;
};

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

// Public table, in slot order.
struct ThreadServiceFunctions {
    uint64_t (*threadRecordSize)();
    bool (*startThread)(EngineCore*, ThreadRecord*, ThreadFunction, void*);
    bool (*closeThread)(ThreadRecord*);
    bool (*joinThread)(ThreadRecord*);
    void (*doNothing)();
    void (*sleep)(uint32_t);
    uint64_t (*threadIdSize)();
    uint32_t (*currentThreadId)(uint32_t*);
    uint32_t (*getThreadId)(ThreadRecord*, uint32_t*);
    bool (*isSameThread)(const uint32_t*, const uint32_t*);
    uint64_t (*mutexSize)();
    bool (*mutexInit)(Mutex*);
    void (*mutexDestroy)(Mutex*);
    void (*mutexLock)(Mutex*);
    void (*mutexUnlock)(Mutex*);
    uint64_t (*queueByteSize)(uint64_t, uint64_t);
    bool (*queueInit)(BlockingQueue*, uint64_t, uint64_t);
    void (*queueDestroy)(BlockingQueue*);
    void (*queuePush)(BlockingQueue*, const void*);
    uint64_t (*queuePop)(BlockingQueue*, void*, uint64_t, bool);
    uint64_t (*queuePopVariant)(BlockingQueue*, void*, uint64_t, uint32_t);
    bool (*keyCreate)(uint64_t*, void (*)(void*));
    bool (*keyDelete)(uint64_t);
    bool (*keySet)(uint64_t, void*);
    void* (*keyGet)(uint64_t);
};
static_assert(sizeof(ThreadServiceFunctions) == 25 * sizeof(void*), "25 slots");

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

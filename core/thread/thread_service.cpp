/*
 * Gives the engine threads, recursive mutexes, a bounded blocking queue and thread-local keys,
 * mostly as thin calls into the platform layer. A started thread is counted on its engine from
 * before it runs until its very last step, which is what engine destruction waits for. The queue
 * is a ring in caller-supplied memory: pushers sleep on notFull and poppers on notEmpty, and its
 * indices change only under its lock.
 */
#include "core/thread/thread_service.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/engine/engine_core.h"
#include "core/type/class_kit.h"

namespace qu {
namespace {

void ThreadRecord_main(void* raw) {
    auto* record = static_cast<ThreadRecord*>(raw);
    // Set by the new thread itself, so ThreadService_getThreadId can still answer 0 shortly after
    // the start.
    record->threadId = platform::Thread_currentId();
    EngineCore* engine = record->engine;
    record->function(engine, record->argument);
    // The record may be gone once the body returned; the engine is not.
    if (!engine) return;
    if (engine->threadExitHook) engine->threadExitHook();
    // The thread's error record goes back while the engine surely lives;
    // after the count below drops, the engine may be gone.
    ErrorRecord_releaseForThread(engine);
    // Last step: engine destruction waits for this count to reach 0.
    EngineCore_threadEnded(engine);
}

// Slots begin right behind the header, so the index must lie between 0 and capacity.
uint8_t* BlockingQueue_slot(BlockingQueue* queue, uint64_t index) {
    return reinterpret_cast<uint8_t*>(queue + 1) + index * queue->elementSize;
}

// One slot stays unused, so equal indices mean empty and never full. Adding slots first keeps the
// unsigned difference from wrapping: with capacity 3, write 1 and read 3, (1 + 4 - 3) % 4 is 2.
uint64_t BlockingQueue_count(const BlockingQueue* queue) {
    uint64_t slots = queue->capacity + 1;
    return (queue->writeIndex + slots - queue->readIndex) % slots;
}

// Takes what is queued, up to n; the caller holds the lock.
uint64_t BlockingQueue_take(BlockingQueue* queue, void* out, uint64_t n) {
    uint64_t taken = 0;
    auto* target = static_cast<uint8_t*>(out);
    while (taken < n && BlockingQueue_count(queue) > 0) {
        std::memcpy(target + taken * queue->elementSize, BlockingQueue_slot(queue, queue->readIndex),
                    queue->elementSize);
        queue->readIndex = (queue->readIndex + 1) % (queue->capacity + 1);
        ++taken;
    }
    // Several freed slots may let several pushers on.
    if (taken > 1) platform::Condition_broadcast(&queue->notFull);
    else if (taken == 1) platform::Condition_signal(&queue->notFull);
    return taken;
}

}  // namespace

uint64_t ThreadService_threadRecordSize() { return sizeof(ThreadRecord); }

bool ThreadService_startThread(EngineCore* engine, ThreadRecord* record, ThreadFunction function, void* argument) {
    if (!record || !function) return false;
    record->engine = engine;
    record->threadId = 0;
    record->handle = nullptr;
    record->function = function;
    record->argument = argument;
    // Counted before the thread exists, since it may run to its end before Thread_start returns;
    // counting later could let the number drop too early.
    if (engine) EngineCore_threadStarted(engine);
    record->handle = platform::Thread_start(ThreadRecord_main, record);
    // A thread that never started cannot reach the end of ThreadRecord_main, so its count is taken
    // back here.
    if (!record->handle && engine) EngineCore_threadEnded(engine);
    return record->handle != nullptr;
}

bool ThreadService_closeThread(ThreadRecord* record) {
    if (!record || !record->handle) return false;
    platform::Thread_close(static_cast<platform::Thread*>(record->handle));
    // With the handle cleared, a second close or a later join answers false instead of using a
    // closed handle.
    record->handle = nullptr;
    return true;
}

// Joining leaves the handle in the record, so the thread still has to be closed afterwards.
bool ThreadService_joinThread(ThreadRecord* record) {
    if (!record || !record->handle) return false;
    return platform::Thread_join(static_cast<platform::Thread*>(record->handle));
}

void ThreadService_doNothing() {}

void ThreadService_sleep(uint32_t milliseconds) { platform::Thread_sleepMs(milliseconds); }

uint64_t ThreadService_threadIdSize() { return sizeof(uint32_t); }

uint32_t ThreadService_currentThreadId(uint32_t* out) {
    uint32_t id = platform::Thread_currentId();
    if (out) *out = id;
    return id;
}

uint32_t ThreadService_getThreadId(ThreadRecord* record, uint32_t* out) {
    uint32_t id = record ? record->threadId : 0;
    if (out) *out = id;
    return id;
}

// A null id matches nothing, not even another null.
bool ThreadService_isSameThread(const uint32_t* a, const uint32_t* b) { return a && b && *a == *b; }

uint64_t ThreadService_mutexSize() { return sizeof(Mutex); }

bool Mutex_init(Mutex* mutex) { return mutex && platform::RecursiveMutex_init(&mutex->lock); }
void Mutex_destroy(Mutex* mutex) {
    if (mutex) platform::RecursiveMutex_destroy(&mutex->lock);
}
// Locking and unlocking need a real mutex; unlike Mutex_init and Mutex_destroy, they do not test
// for null.
void Mutex_lock(Mutex* mutex) { platform::RecursiveMutex_lock(&mutex->lock); }
void Mutex_unlock(Mutex* mutex) { platform::RecursiveMutex_unlock(&mutex->lock); }

uint64_t BlockingQueue_byteSize(uint64_t capacity, uint64_t elementSize) {
    // capacity + 1 slots: the largest capacity would wrap to none.
    if (capacity == UINT64_MAX) return 0;
    // Dividing the room left avoids an overflow in the product below, and the test for 0 guards
    // the division. Three elements of 8 bytes need the header plus 4 * 8 = 32 bytes; a size that
    // does not fit is answered with 0.
    if (elementSize != 0 && capacity + 1 > (UINT64_MAX - sizeof(BlockingQueue)) / elementSize) return 0;
    return sizeof(BlockingQueue) + (capacity + 1) * elementSize;
}

// The block must already have the size BlockingQueue_byteSize gives for the same two values. An
// element size of 0 is refused here, although the size function accepts it.
bool BlockingQueue_init(BlockingQueue* queue, uint64_t capacity, uint64_t elementSize) {
    if (!queue || capacity == 0 || capacity == UINT64_MAX || elementSize == 0) return false;
    if (!platform::PlainMutex_init(&queue->lock)) return false;
    platform::Condition_init(&queue->notEmpty);
    platform::Condition_init(&queue->notFull);
    queue->capacity = capacity;
    queue->elementSize = elementSize;
    queue->writeIndex = 0;
    queue->readIndex = 0;
    return true;
}

// Releases the lock and conditions only. The memory stays the caller's, elements still queued are
// dropped unseen, and no thread may be using the queue any more.
void BlockingQueue_destroy(BlockingQueue* queue) {
    if (!queue) return;
    platform::Condition_destroy(&queue->notEmpty);
    platform::Condition_destroy(&queue->notFull);
    platform::PlainMutex_destroy(&queue->lock);
}

// Waits without limit while the queue is full. The element is copied byte by byte, so the caller
// may reuse its own at once, but whatever it points to must live until it is popped.
void BlockingQueue_push(BlockingQueue* queue, const void* element) {
    platform::PlainMutex_lock(&queue->lock);
    while (BlockingQueue_count(queue) == queue->capacity) platform::Condition_wait(&queue->notFull, &queue->lock);
    std::memcpy(BlockingQueue_slot(queue, queue->writeIndex), element, queue->elementSize);
    queue->writeIndex = (queue->writeIndex + 1) % (queue->capacity + 1);
    // One new element can satisfy one popper, so waking a single waiter is enough.
    platform::Condition_signal(&queue->notEmpty);
    platform::PlainMutex_unlock(&queue->lock);
}

uint64_t BlockingQueue_pop(BlockingQueue* queue, void* out, uint64_t n, bool wait) {
    return BlockingQueue_popVariant(queue, out, n, wait ? 0xFFFFFFFFu : 0u);
}

// Returns as soon as it has at least one element, without waiting for all n: with 2 queued and n =
// 5 it answers 2. A result of 0 means the time ran out, or n was 0. A timeout of 0 tries once, and
// the largest value waits for good.
uint64_t BlockingQueue_popVariant(BlockingQueue* queue, void* out, uint64_t n, uint32_t timeoutMs) {
    if (n == 0) return 0;  // nothing asked: never sleep for it
    constexpr uint32_t kForever = 0xFFFFFFFFu;
    uint64_t deadline = 0;
    // A fixed end point, so that repeated wake-ups do not stretch the wait; each millisecond
    // counts as 1000000 counter units.
    if (timeoutMs != kForever) deadline = platform::Clock_counter() + uint64_t(timeoutMs) * 1000000ull;
    platform::PlainMutex_lock(&queue->lock);
    uint64_t taken;
    // Taking is tried again after each wait, since another popper may have emptied the queue
    // first.
    while ((taken = BlockingQueue_take(queue, out, n)) == 0) {
        if (timeoutMs == kForever) {
            platform::Condition_wait(&queue->notEmpty, &queue->lock);
            continue;
        }
        // A wake-up that finds the queue empty waits only for what is left
        // of the time limit.
        uint64_t now = platform::Clock_counter();
        if (timeoutMs == 0 || now >= deadline) break;
        // Rounded up: 1500000 units left wait 2 ms. Rounding down would turn the last part of a
        // millisecond into waits of 0 and a busy loop.
        uint64_t leftMs = (deadline - now + 999999) / 1000000;
        platform::Condition_waitMs(&queue->notEmpty, &queue->lock, static_cast<uint32_t>(leftMs));
    }
    platform::PlainMutex_unlock(&queue->lock);
    return taken;
}

bool ThreadKey_create(uint64_t* key, void (*destructor)(void* value)) {
    return platform::ThreadKey_create(key, destructor);
}
bool ThreadKey_delete(uint64_t key) { return platform::ThreadKey_delete(key); }
bool ThreadKey_set(uint64_t key, void* value) { return platform::ThreadKey_set(key, value); }
void* ThreadKey_get(uint64_t key) { return platform::ThreadKey_get(key); }

// The entries are matched by position, so their order must follow the fields of
// ThreadServiceFunctions. Swapping two of the same signature, such as Mutex_lock and Mutex_unlock,
// would still compile.
const ThreadServiceFunctions ThreadService_functions = {
    ThreadService_threadRecordSize, ThreadService_startThread, ThreadService_closeThread,
    ThreadService_joinThread,       ThreadService_doNothing,   ThreadService_sleep,
    ThreadService_threadIdSize,     ThreadService_currentThreadId, ThreadService_getThreadId,
    ThreadService_isSameThread,     ThreadService_mutexSize,   Mutex_init,
    Mutex_destroy,                  Mutex_lock,                Mutex_unlock,
    BlockingQueue_byteSize,         BlockingQueue_init,        BlockingQueue_destroy,
    BlockingQueue_push,             BlockingQueue_pop,         BlockingQueue_popVariant,
    ThreadKey_create,               ThreadKey_delete,          ThreadKey_set,
    ThreadKey_get,
};

const TypeRecord ThreadService_typeRecord = ClassKit_service(kThreadServiceTypeId, &ThreadService_functions);

}  // namespace qu

// Thread-local keys kept in one process-wide table.
//
// pthread_key_delete runs no destructors and glibc has only 1024 keys, so
// the layer uses a single pthread key whose value is the thread's own table
// of slots. Every thread table is linked into a global list, which lets a
// key deletion hand each thread's value to the destructor.
#include "platform/platform.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace qu::platform {
namespace {

struct KeySlot {
    uint32_t generation;  // odd while the slot is in use
    uint32_t exiting;     // values taken by ending threads whose destructor has not returned yet
    KeyDestructor destructor;
};

struct ThreadValue {
    uint32_t generation;
    void* value;
};

struct ThreadTable {
    ThreadTable* next;
    ThreadTable* prev;
    uint32_t capacity;
    ThreadValue* values;
};

constexpr uint32_t kMaxKeys = 1u << 16;

pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t gExitDone = PTHREAD_COND_INITIALIZER;  // an ending thread's destructor returned
pthread_key_t gProcessKey;
// Written under gLock; false again after shutdown. Read first without the
// lock, so that key reads on the error path take the lock only once.
std::atomic<bool> gProcessKeyReady{false};
KeySlot* gSlots = nullptr;
uint32_t gSlotCapacity = 0;
ThreadTable gThreads = {&gThreads, &gThreads, 0, nullptr};

struct Pending {
    KeyDestructor destructor;
    void* value;
    uint32_t slot;
};

// The destructors this ending thread has yet to finish, from tExitNext on:
// a destructor that deletes a key never waits for this thread's own value.
thread_local const Pending* tExitPending = nullptr;
thread_local uint32_t tExitCount = 0;
thread_local uint32_t tExitNext = 0;

// The caller holds gLock.
uint32_t ownExitingValues(uint32_t slot) {
    uint32_t own = 0;
    for (uint32_t i = tExitNext; tExitPending && i < tExitCount; ++i)
        if (tExitPending[i].slot == slot) ++own;
    return own;
}

void runPending(Pending* pending, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (pending[i].destructor && pending[i].value) pending[i].destructor(pending[i].value);
    std::free(pending);
}

// Runs an ending thread's destructors one by one; each counts as under way
// until it returned, and a deletion of its key waits for that.
void runExitPending(Pending* pending, uint32_t count) {
    tExitPending = pending;
    tExitCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        tExitNext = i;
        if (pending[i].destructor) pending[i].destructor(pending[i].value);
        pthread_mutex_lock(&gLock);
        tExitNext = i + 1;
        if (pending[i].slot < gSlotCapacity) --gSlots[pending[i].slot].exiting;
        pthread_cond_broadcast(&gExitDone);
        pthread_mutex_unlock(&gLock);
    }
    tExitPending = nullptr;
    tExitCount = tExitNext = 0;
    std::free(pending);
}

void threadExit(void* raw) {
    auto* table = static_cast<ThreadTable*>(raw);
    pthread_mutex_lock(&gLock);
    table->prev->next = table->next;
    table->next->prev = table->prev;
    auto* pending = static_cast<Pending*>(std::calloc(table->capacity ? table->capacity : 1, sizeof(Pending)));
    uint32_t count = 0;
    for (uint32_t i = 0; i < table->capacity; ++i) {
        ThreadValue& v = table->values[i];
        if (v.value && i < gSlotCapacity && gSlots[i].generation == v.generation && pending) {
            pending[count++] = {gSlots[i].destructor, v.value, i};
            ++gSlots[i].exiting;
        }
        v.value = nullptr;
    }
    pthread_mutex_unlock(&gLock);
    if (pending) runExitPending(pending, count);
    std::free(table->values);
    std::free(table);
}

bool processKeyReady() {
    if (gProcessKeyReady.load(std::memory_order_acquire)) return true;
    pthread_mutex_lock(&gLock);
    if (!gProcessKeyReady) gProcessKeyReady = pthread_key_create(&gProcessKey, threadExit) == 0;
    bool ready = gProcessKeyReady;
    pthread_mutex_unlock(&gLock);
    return ready;
}

ThreadTable* currentTable(bool create) {
    if (!processKeyReady()) return nullptr;
    auto* table = static_cast<ThreadTable*>(pthread_getspecific(gProcessKey));
    if (table || !create) return table;
    table = static_cast<ThreadTable*>(std::calloc(1, sizeof(ThreadTable)));
    if (!table) return nullptr;
    if (pthread_setspecific(gProcessKey, table) != 0) {
        std::free(table);
        return nullptr;
    }
    pthread_mutex_lock(&gLock);
    table->next = gThreads.next;
    table->prev = &gThreads;
    gThreads.next->prev = table;
    gThreads.next = table;
    pthread_mutex_unlock(&gLock);
    return table;
}

uint32_t slotOf(uint64_t key) { return static_cast<uint32_t>(key & 0xFFFFFFFFu); }
uint32_t generationOf(uint64_t key) { return static_cast<uint32_t>(key >> 32); }

bool keyAlive(uint64_t key) {
    uint32_t slot = slotOf(key);
    return slot < gSlotCapacity && gSlots[slot].generation == generationOf(key) && (generationOf(key) & 1u);
}

}  // namespace

bool ThreadKey_create(uint64_t* key, KeyDestructor destructor) {
    if (!key || !processKeyReady()) return false;
    pthread_mutex_lock(&gLock);
    uint32_t slot = 0;
    while (slot < gSlotCapacity && (gSlots[slot].generation & 1u)) ++slot;
    if (slot == gSlotCapacity) {
        if (gSlotCapacity >= kMaxKeys) {
            pthread_mutex_unlock(&gLock);
            return false;
        }
        uint32_t capacity = gSlotCapacity ? gSlotCapacity * 2 : 16;
        auto* grown = static_cast<KeySlot*>(std::realloc(gSlots, capacity * sizeof(KeySlot)));
        if (!grown) {
            pthread_mutex_unlock(&gLock);
            return false;
        }
        std::memset(grown + gSlotCapacity, 0, (capacity - gSlotCapacity) * sizeof(KeySlot));
        gSlots = grown;
        gSlotCapacity = capacity;
    }
    gSlots[slot].generation += 1;  // now odd: in use
    gSlots[slot].destructor = destructor;
    *key = (static_cast<uint64_t>(gSlots[slot].generation) << 32) | slot;
    pthread_mutex_unlock(&gLock);
    return true;
}

bool ThreadKey_delete(uint64_t key) {
    pthread_mutex_lock(&gLock);
    if (!keyAlive(key)) {
        pthread_mutex_unlock(&gLock);
        return false;
    }
    uint32_t slot = slotOf(key);
    KeyDestructor destructor = gSlots[slot].destructor;
    gSlots[slot].generation += 1;  // even: free, and every stale value is dead
    gSlots[slot].destructor = nullptr;
    uint32_t threads = 0;
    for (ThreadTable* t = gThreads.next; t != &gThreads; t = t->next) ++threads;
    auto* pending = static_cast<Pending*>(std::calloc(threads ? threads : 1, sizeof(Pending)));
    uint32_t count = 0;
    for (ThreadTable* t = gThreads.next; t != &gThreads; t = t->next) {
        if (slot >= t->capacity) continue;
        ThreadValue& v = t->values[slot];
        if (v.generation == generationOf(key) && v.value && pending) pending[count++] = {destructor, v.value, slot};
        v.value = nullptr;
    }
    // Values that ending threads took before the deletion are still on their
    // way to the destructor: the caller may free what it needs once we return.
    uint32_t own = ownExitingValues(slot);
    while (slot < gSlotCapacity && gSlots[slot].exiting > own) pthread_cond_wait(&gExitDone, &gLock);
    pthread_mutex_unlock(&gLock);
    if (pending) runPending(pending, count);
    return true;
}

bool ThreadKey_set(uint64_t key, void* value) {
    ThreadTable* table = currentTable(true);
    if (!table) return false;
    pthread_mutex_lock(&gLock);
    if (!keyAlive(key)) {
        pthread_mutex_unlock(&gLock);
        return false;
    }
    uint32_t slot = slotOf(key);
    if (slot >= table->capacity) {
        uint32_t capacity = table->capacity ? table->capacity : 16;
        while (capacity <= slot) capacity *= 2;
        auto* grown = static_cast<ThreadValue*>(std::realloc(table->values, capacity * sizeof(ThreadValue)));
        if (!grown) {
            pthread_mutex_unlock(&gLock);
            return false;
        }
        std::memset(grown + table->capacity, 0, (capacity - table->capacity) * sizeof(ThreadValue));
        table->values = grown;
        table->capacity = capacity;
    }
    table->values[slot] = {generationOf(key), value};
    pthread_mutex_unlock(&gLock);
    return true;
}

void* ThreadKey_get(uint64_t key) {
    ThreadTable* table = currentTable(false);
    if (!table) return nullptr;
    uint32_t slot = slotOf(key);
    // Only this thread writes its own table outside of a key deletion, which
    // clears the value under the lock; the generation check rejects stale keys.
    pthread_mutex_lock(&gLock);
    void* value = nullptr;
    if (slot < table->capacity && table->values[slot].generation == generationOf(key) && keyAlive(key))
        value = table->values[slot].value;
    pthread_mutex_unlock(&gLock);
    return value;
}

void ThreadKey_shutdown() {
    pthread_mutex_lock(&gLock);
    if (gProcessKeyReady) {
        // After this no thread runs our exit destructor, which lives in code
        // that is about to be unmapped.
        pthread_key_delete(gProcessKey);
        gProcessKeyReady = false;
    }
    while (gThreads.next != &gThreads) {
        ThreadTable* table = gThreads.next;
        table->prev->next = table->next;
        table->next->prev = table->prev;
        std::free(table->values);
        std::free(table);
    }
    std::free(gSlots);
    gSlots = nullptr;
    gSlotCapacity = 0;
    pthread_mutex_unlock(&gLock);
}

}  // namespace qu::platform

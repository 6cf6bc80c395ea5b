// Memory through the caller's functions or a parent engine, with allocation
// statistics; atomics and time; the CoreServices table and type record.
#include "core/engine/core_services.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "core/engine/engine_core.h"
#include "core/type/class_kit.h"
#include "platform/platform.h"

namespace qu {
namespace {

// ---- Statistics --------------------------------------------------------------
// Advisory counters, but updated atomically so that concurrent use of one
// engine does not make them drift.
bool Statistics_on(const EngineCore* engine) { return (engine->flags & kEngineFlagNoStatistics) == 0; }

// Answers 0 for a null pointer, and also when the memory functions carry no blockSize. In the
// second case the byte counters stay as they are while the call and block counters still move.
uint64_t Statistics_blockSize(const EngineCore* engine, void* memory) {
    return memory && engine->memoryFunctions.blockSize ? engine->memoryFunctions.blockSize(memory) : 0;
}

// Relaxed order is enough: each counter only has to be exact in itself, and no other data is
// published through it.
void Statistics_add(uint64_t* counter, uint64_t amount) {
    std::atomic_ref(*counter).fetch_add(amount, std::memory_order_relaxed);
}

// Blocks allocated while the statistics were off are not in the counters;
// freeing them later must not take the counters below 0.
void Statistics_subtract(uint64_t* counter, uint64_t amount) {
    // A failed exchange reloads old with the value now in the counter, so next is worked out
    // afresh on each round.
    uint64_t old = std::atomic_ref(*counter).load(std::memory_order_relaxed);
    uint64_t next;
    do {
        // With old 100 and amount 40 the counter becomes 60; with old 30 and amount 40 it becomes
        // 0 instead of wrapping round to a huge number.
        next = old > amount ? old - amount : 0;
    } while (!std::atomic_ref(*counter).compare_exchange_weak(old, next, std::memory_order_relaxed));
}

// Raises peakBytes to the current liveBytes unless it is already as high. A failed exchange puts
// the stored peak into peak: with live 500 and peak 300, if another thread stores 600 first, the
// loop sees 600 and ends without lowering it.
void Statistics_updatePeak(AllocationStatistics* s) {
    uint64_t live = std::atomic_ref(s->liveBytes).load(std::memory_order_relaxed);
    uint64_t peak = std::atomic_ref(s->peakBytes).load(std::memory_order_relaxed);
    while (live > peak &&
           !std::atomic_ref(s->peakBytes).compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

// Called once the block is in hand, so a failed allocation counts nothing. The live bytes must be
// added before the peak is updated, or the peak would miss this block.
void Statistics_countNew(EngineCore* engine, void* memory) {
    if (!Statistics_on(engine)) return;
    AllocationStatistics* s = &engine->statistics;
    Statistics_add(&s->allocationCalls, 1);
    Statistics_add(&s->liveBlocks, 1);
    Statistics_add(&s->liveBytes, Statistics_blockSize(engine, memory));
    Statistics_updatePeak(s);
}

// size × count, refusing a product that does not fit.
bool Memory_product(EngineCore* engine, uint64_t size, uint64_t count, uint64_t* bytes) {
    // Testing by division avoids the overflow itself, and testing count for 0 first avoids
    // dividing by zero. For size 2^33 and count 2^31 the limit is 2^33 - 1, so the product 2^64 is
    // refused.
    if (count != 0 && size > UINT64_MAX / count) return Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
    // Asking the functions for 0 bytes may answer NULL (or free, for a
    // reallocation); a one-byte block keeps every answer meaningful.
    *bytes = size * count != 0 ? size * count : 1;
    return true;
}

// A child sends its requests through the parent's own service table, so the parent counts the
// block too and passes the request on if it has a parent itself.
const CoreServicesFunctions* Parent_services(const EngineCore* engine) {
    return EngineCore_service<CoreServicesFunctions>(engine->parent, kSlotCoreServices);
}

// Used only where the engine called its own memory functions. In a child the parent's call has
// already recorded the failure, so the callers below just return null there.
void* Memory_failed(EngineCore* engine) {
    return Error_fail(engine, QU_ERR_OUT_OF_MEMORY, nullptr);
}

// ---- Built-in memory functions -------------------------------------------------
void* Default_allocateZeroed(uint64_t count, uint64_t size) { return std::calloc(count, size); }
void Default_free(void* memory) { std::free(memory); }
void* Default_allocate(uint64_t size) { return std::malloc(size); }
void* Default_reallocate(void* memory, uint64_t size) { return std::realloc(memory, size); }
// The usable size can exceed the size asked for, so the byte statistics show what blocks really
// occupy, not the sum of the requests.
uint64_t Default_blockSize(void* memory) { return malloc_usable_size(memory); }

}  // namespace

// EngineCore_create copies this table into an engine whose creator gave no functions. The entries
// are positional and must follow the member order of MemoryFunctions.
const MemoryFunctions EngineCore_defaultMemoryFunctions = {
    1, 0, Default_allocateZeroed, Default_free, Default_allocate, Default_reallocate, Default_blockSize,
};

void* CoreServices_allocate(EngineCore* engine, uint64_t size, uint64_t count) {
    uint64_t bytes;
    if (!Memory_product(engine, size, count, &bytes)) return nullptr;
    // The product has been checked and raised to at least 1 already, so it goes on as one block of
    // that many bytes.
    void* memory = engine->parent ? Parent_services(engine)->allocate(engine->parent, bytes, 1)
                                  : engine->memoryFunctions.allocate(bytes);
    if (!memory) return engine->parent ? nullptr : Memory_failed(engine);
    Statistics_countNew(engine, memory);
    return memory;
}

void* CoreServices_allocateZeroed(EngineCore* engine, uint64_t size, uint64_t count) {
    uint64_t bytes;
    if (!Memory_product(engine, size, count, &bytes)) return nullptr;
    // The two calls take their arguments in opposite order: the parent's service takes size then
    // count, the memory function takes count then size.
    void* memory = engine->parent ? Parent_services(engine)->allocateZeroed(engine->parent, bytes, 1)
                                  : engine->memoryFunctions.allocateZeroed(1, bytes);
    if (!memory) return engine->parent ? nullptr : Memory_failed(engine);
    Statistics_countNew(engine, memory);
    return memory;
}

// Statistics change only after success. A null memory makes this an allocation, and a total of 0
// becomes a one-byte block, so this call does not free.
void* CoreServices_reallocate(EngineCore* engine, void* memory, uint64_t size, uint64_t count) {
    uint64_t bytes;
    if (!Memory_product(engine, size, count, &bytes)) return nullptr;
    // The old size has to be read now, because the old block may be gone after the call. It is 0
    // for a null pointer.
    uint64_t oldSize = Statistics_blockSize(engine, memory);
    void* result;
    // A child passes a null pointer up unchanged; the engine without a parent then picks allocate,
    // so its reallocate function is handed only existing blocks.
    if (engine->parent) result = Parent_services(engine)->reallocate(engine->parent, memory, bytes, 1);
    else if (memory) result = engine->memoryFunctions.reallocate(memory, bytes);
    else result = engine->memoryFunctions.allocate(bytes);
    if (!result) return engine->parent ? nullptr : Memory_failed(engine);
    if (Statistics_on(engine)) {
        AllocationStatistics* s = &engine->statistics;
        // A block resized in place is not counted as a new allocation call; one that moved, or
        // that did not exist before, is.
        if (result != memory) Statistics_add(&s->allocationCalls, 1);
        if (!memory) Statistics_add(&s->liveBlocks, 1);
        // The old size leaves before the new one enters, and the peak is updated last, so this
        // call does not put both sizes into the peak. Growing a block from 64 to 160 usable bytes
        // adds 96 to liveBytes.
        Statistics_subtract(&s->liveBytes, oldSize);
        Statistics_add(&s->liveBytes, Statistics_blockSize(engine, result));
        Statistics_updatePeak(s);
    }
    return result;
}

void CoreServices_free(EngineCore* engine, void* memory) {
    if (!memory) return;
    // The block size can only be asked while the block exists, so the counters are lowered before
    // the memory is given back.
    if (Statistics_on(engine)) {
        Statistics_subtract(&engine->statistics.liveBlocks, 1);
        Statistics_subtract(&engine->statistics.liveBytes, Statistics_blockSize(engine, memory));
    }
    if (engine->parent) Parent_services(engine)->free(engine->parent, memory);
    else engine->memoryFunctions.free(memory);
}

// Null pointers and a block swapped with itself leave memory untouched.
void CoreServices_swapMemory(EngineCore*, void* a, void* b, uint64_t size, uint64_t count) {
    if (!a || !b || a == b) return;
    uint64_t bytes = size * count;
    auto* x = static_cast<uint8_t*>(a);
    auto* y = static_cast<uint8_t*>(b);
    // Copying through memcpy lets both blocks start at any alignment. Of 10 bytes, two rounds here
    // swap 8 and the loop below swaps the last 2 singly.
    for (; bytes >= 4; bytes -= 4, x += 4, y += 4) {
        uint32_t t, u;
        std::memcpy(&t, x, 4);
        std::memcpy(&u, y, 4);
        std::memcpy(x, &u, 4);
        std::memcpy(y, &t, 4);
    }
    for (; bytes > 0; --bytes, ++x, ++y) {
        uint8_t t = *x;
        *x = *y;
        *y = t;
    }
}

bool CoreServices_isReadable(EngineCore*, const void* memory, uint64_t) { return memory != nullptr; }
bool CoreServices_isWritable(EngineCore*, void* memory, uint64_t) { return memory != nullptr; }

// The strong exchange does not fail spuriously, so false means the target held another value. That
// value lands only in the local copy of expected; a caller that wants to retry must read the
// target again.
bool CoreServices_compareAndSwap32(EngineCore*, uint32_t* target, uint32_t expected, uint32_t desired) {
    return std::atomic_ref(*target).compare_exchange_strong(expected, desired);
}
bool CoreServices_compareAndSwap64(EngineCore*, uint64_t* target, uint64_t expected, uint64_t desired) {
    return std::atomic_ref(*target).compare_exchange_strong(expected, desired);
}
bool CoreServices_compareAndSwapPointer(EngineCore*, void** target, void* expected, void* desired) {
    return std::atomic_ref(*target).compare_exchange_strong(expected, desired);
}

// The clock counts in units of 100 ns: 25,000,000 units become 2.5 seconds. A clock that cannot be
// read gives -1.0.
double CoreServices_processCpuSeconds(EngineCore*) {
    uint64_t units;
    if (!platform::Clock_processUserTime100ns(&units)) return -1.0;
    return static_cast<double>(units) * 1e-7;
}

// Both numbers become double before the division, which keeps the fraction: 5,000 ticks at 2,000
// per second give 2.5, not 2. A frequency of 0 gives -1.0 instead of a division by zero.
double CoreServices_counterSeconds(EngineCore*) {
    uint64_t frequency = platform::Clock_counterFrequency();
    if (frequency == 0) return -1.0;
    return static_cast<double>(platform::Clock_counter()) / static_cast<double>(frequency);
}

int64_t CoreServices_currentTime(EngineCore*) { return platform::Clock_currentTimeSeconds(); }

// The entries are positional and must stay in the member order of CoreServicesFunctions; child
// engines reach their parent's memory through this table.
const CoreServicesFunctions CoreServices_functions = {
    CoreServices_allocate,
    CoreServices_free,
    CoreServices_reallocate,
    CoreServices_allocateZeroed,
    CoreServices_swapMemory,
    CoreServices_isReadable,
    CoreServices_isWritable,
    CoreServices_compareAndSwap32,
    CoreServices_compareAndSwap64,
    CoreServices_compareAndSwapPointer,
    CoreServices_processCpuSeconds,
    CoreServices_counterSeconds,
    CoreServices_setError,
    CoreServices_getError,
    CoreServices_currentTime,
    CoreServices_createChildEngine,
    CoreServices_destroyChildEngine,
};

// EngineCore_init puts this record's public table into the shared dispatch before it registers the
// type, so the memory functions can be reached while the types are being set up.
const TypeRecord CoreServices_typeRecord = ClassKit_service(
    kCoreServicesTypeId, &CoreServices_functions,
    {.stateDescriptor = &ErrorRecord_stateDescriptor, .version = ClassKit_version(2, 0, 1)});

}  // namespace qu

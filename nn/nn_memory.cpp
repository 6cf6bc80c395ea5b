/*
 * Routes allocations through one process-wide allocator, held in an atomic pointer that starts at
 * the C heap. The table is not copied, so it must outlive its use.
 */
#include "nn/nn_memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace qu {
namespace {

// A size of 0 yields null, which callers cannot tell from a failure.
void* heapAllocate(EngineCore*, uint64_t size) { return size ? std::malloc(size) : nullptr; }
void heapFree(EngineCore*, void* block) { std::free(block); }

constexpr NeuralAllocator kHeapAllocator = {heapAllocate, heapFree};
std::atomic<const NeuralAllocator*> gAllocator{&kHeapAllocator};

}  // namespace

void* NeuralMemory_allocate(EngineCore* engine, uint64_t size) {
    return gAllocator.load(std::memory_order_acquire)->allocate(engine, size);
}

void* NeuralMemory_allocateZeroed(EngineCore* engine, uint64_t size) {
    void* block = NeuralMemory_allocate(engine, size);
    if (block) std::memset(block, 0, size);
    return block;
}

// Uses the allocator installed now, so blocks must not outlive a change to an incompatible one.
void NeuralMemory_free(EngineCore* engine, void* block) {
    if (block) gAllocator.load(std::memory_order_acquire)->free(engine, block);
}

const NeuralAllocator* NeuralMemory_setAllocator(const NeuralAllocator* allocator) {
    return gAllocator.exchange(allocator ? allocator : &kHeapAllocator, std::memory_order_acq_rel);
}

}  // namespace qu

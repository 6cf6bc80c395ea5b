// Engine memory as the numeric code sees it. Everything the runtime allocates
// goes through these three calls so that the engine's statistics stay true.
#ifndef QU_NN_MEMORY_H
#define QU_NN_MEMORY_H

#include <cstdint>

#include "quillora/quillora_records.h"

namespace qu {

void* NeuralMemory_allocate(EngineCore* engine, uint64_t size);
void* NeuralMemory_allocateZeroed(EngineCore* engine, uint64_t size);
void NeuralMemory_free(EngineCore* engine, void* block);

// Until the engine's core services are linked in, allocations go to the C
// heap; tests install a counting allocator here to see what is given back.
struct NeuralAllocator {
    void* (*allocate)(EngineCore* engine, uint64_t size);
    void (*free)(EngineCore* engine, void* block);
};
// NULL restores the default. Returns the previous allocator.
const NeuralAllocator* NeuralMemory_setAllocator(const NeuralAllocator* allocator);

}  // namespace qu

#endif

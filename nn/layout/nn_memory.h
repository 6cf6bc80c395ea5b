// Engine memory as the numeric code sees it: every block comes from the
// engine allocator, so the engine's statistics stay true.
#ifndef QU_NN_MEMORY_H
#define QU_NN_MEMORY_H

#include <cstdint>

#include "quillora/quillora_records.h"

namespace qu {

void* NeuralMemory_allocate(EngineCore* engine, uint64_t size);
void* NeuralMemory_allocateZeroed(EngineCore* engine, uint64_t size);
void NeuralMemory_free(EngineCore* engine, void* block);

}  // namespace qu

#endif

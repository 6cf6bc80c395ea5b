// Engine memory as the numeric code sees it: every block comes from the
// engine allocator, so the engine's statistics stay true.
#pragma once

#include <cstdint>

#include "quillora/quillora_records.h"

namespace qu {

void* NeuralMemory_allocate(EngineCore* engine, uint64_t size);
void* NeuralMemory_allocateZeroed(EngineCore* engine, uint64_t size);
void NeuralMemory_free(EngineCore* engine, void* block);

}  // namespace qu

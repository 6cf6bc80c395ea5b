/*
 * Passes the numeric code's allocations and releases on to the engine's core services; blocks
 * obtained here go back through NeuralMemory_free.
 */
#include "nn/layout/nn_memory.h"

#include "core/engine/core_services.h"

namespace qu {

void* NeuralMemory_allocate(EngineCore* engine, uint64_t size) { return CoreServices_allocate(engine, size, 1); }

void* NeuralMemory_allocateZeroed(EngineCore* engine, uint64_t size) {
    return CoreServices_allocateZeroed(engine, size, 1);
}

void NeuralMemory_free(EngineCore* engine, void* block) { CoreServices_free(engine, block); }

}  // namespace qu

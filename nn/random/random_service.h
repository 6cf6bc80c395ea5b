// Reproducible pseudo-random numbers (xorshift128+ seeded through
// xorshift64*) and aligned blocks for the numeric code. A service without
// instances: the caller holds the state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillora/quillora_records.h"

namespace qu {

inline constexpr uint32_t kRandomServiceTypeId = QU_TYPE_RANDOM_SERVICE;

struct RandomState {
    uint64_t s0;
    uint64_t s1;
};
static_assert(sizeof(RandomState) == 16 && offsetof(RandomState, s1) == 8, "RandomState is two words");

void RandomService_seed(EngineCore* engine, RandomState* state, uint32_t seed);
uint64_t RandomService_next(EngineCore* engine, RandomState* state);
float RandomService_uniform(EngineCore* engine, RandomState* state);
float RandomService_gaussian(EngineCore* engine, RandomState* state);
uint32_t RandomService_uniformInt(EngineCore* engine, RandomState* state, uint32_t n);
void RandomService_shuffle(EngineCore* engine, RandomState* state, uint32_t* values, uint32_t count);
void* RandomService_alignedAlloc(EngineCore* engine, uint64_t size, uint64_t alignment);
void RandomService_alignedFree(EngineCore* engine, void* block);

// Public function table, in slot order.
struct RandomServiceFunctions {
    void (*seed)(EngineCore*, RandomState*, uint32_t);
    uint64_t (*next)(EngineCore*, RandomState*);
    float (*uniform)(EngineCore*, RandomState*);
    float (*gaussian)(EngineCore*, RandomState*);
    uint32_t (*uniformInt)(EngineCore*, RandomState*, uint32_t);
    void (*shuffle)(EngineCore*, RandomState*, uint32_t*, uint32_t);
    void* (*alignedAlloc)(EngineCore*, uint64_t, uint64_t);
    void (*alignedFree)(EngineCore*, void*);
};
static_assert(sizeof(RandomServiceFunctions) == 8 * sizeof(void*), "eight slots");
static_assert(offsetof(RandomServiceFunctions, alignedAlloc) == 6 * sizeof(void*), "slot order");

extern const RandomServiceFunctions kRandomServiceFunctions;
// The service's type record, registered with the engine's optional types.
extern const TypeRecord kRandomServiceTypeRecord;

}  // namespace qu

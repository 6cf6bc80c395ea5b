/*
 * Steps a two-word xorshift state held by the caller and shapes its output into floats, bounded
 * integers, normal deviates and shuffles, so results depend only on the seed and the order of
 * draws. The state must be seeded before the first draw. The aligned allocator is separate: it
 * keeps the original pointer just before the block, where the matching free reads it.
 */
#include "nn/random/random_service.h"

#include <cmath>

#include "core/type/class_kit.h"
#include "nn/layout/nn_memory.h"

namespace qu {
namespace {

constexpr uint64_t kScrambleMultiplier = 0x2545F4914F6CDD1DULL;

uint64_t scramble(uint64_t x) {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    return x;
}

// Inlined into the draws and the shuffle loop.
inline uint64_t step(RandomState* state) {
    uint64_t a = state->s0;
    const uint64_t b = state->s1;
    state->s0 = b;
    a ^= a << 23;
    state->s1 = a ^ b ^ (a >> 17) ^ (b >> 26);
    return state->s1 + b;
}

inline float uniformFrom(RandomState* state) {
    // The low 22 bits times 2^-22 give a value in [0, 1); 22 bits fit a float exactly, so rounding
    // cannot reach 1.0.
    return static_cast<float>(step(state) & 0x3FFFFFu) * 2.3841858e-7f;
}

inline uint32_t uniformIntFrom(RandomState* state, uint32_t n) {
    const uint32_t k = static_cast<uint32_t>(step(state)) & 0x7FFFFFFFu;
    // The bound is inclusive: n = 4 gives a range of 5, and k = 2^30 scales to 2.5, which
    // truncates to 2.
    const int32_t range = static_cast<int32_t>(n + 1u);
    const double scaled = static_cast<double>(k) * (1.0 / 2147483648.0) * static_cast<double>(range);
    return static_cast<uint32_t>(static_cast<int32_t>(scaled));
}

}  // namespace

void RandomService_seed(EngineCore*, RandomState* state, uint32_t seed) {
    // Adding 1 in 64 bits keeps the scrambled value nonzero for seeds 0 and 0xFFFFFFFF alike; an
    // all-zero state would yield only zeros.
    uint64_t x = scramble(static_cast<uint64_t>(seed) + 1u);
    state->s0 = x * kScrambleMultiplier;
    x = scramble(x);
    state->s1 = x * kScrambleMultiplier;
}

uint64_t RandomService_next(EngineCore*, RandomState* state) { return step(state); }

float RandomService_uniform(EngineCore*, RandomState* state) { return uniformFrom(state); }

float RandomService_gaussian(EngineCore*, RandomState* state) {
    float u, s;
    // Polar method: points outside the unit circle are redrawn, as is s = 0, which the logarithm
    // cannot take, so the number of draws per call varies.
    do {
        u = 2.0f * uniformFrom(state) - 1.0f;
        const float v = 2.0f * uniformFrom(state) - 1.0f;
        s = v * v + u * u;
    } while (s == 0.0f || !(s < 1.0f));
    return u * sqrtf(-2.0f * logf(s) / s);
}

uint32_t RandomService_uniformInt(EngineCore*, RandomState* state, uint32_t n) { return uniformIntFrom(state, n); }

void RandomService_shuffle(EngineCore*, RandomState* state, uint32_t* values, uint32_t count) {
    // Runs from the last index down to 1; counts 0 and 1 draw nothing.
    for (uint32_t i = count; i-- > 1;) {
        const uint32_t j = uniformIntFrom(state, i);
        const uint32_t t = values[i];
        values[i] = values[j];
        values[j] = t;
    }
}

void* RandomService_alignedAlloc(EngineCore* engine, uint64_t size, uint64_t alignment) {
    if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    const uint64_t a = alignment < 8 ? 8 : alignment;
    if (size > UINT64_MAX - 8 - a) return nullptr;
    void* block = NeuralMemory_allocate(engine, size + 8 + a);
    if (!block) return nullptr;
    // With a = 64 and a block at 0x1010, start is 0x1018, the result is 0x1040 and the word at
    // 0x1038 holds the block's address.
    const uintptr_t start = reinterpret_cast<uintptr_t>(block) + 8;
    const uintptr_t aligned = (start + (a - 1)) & ~static_cast<uintptr_t>(a - 1);
    reinterpret_cast<void**>(aligned)[-1] = block;
    return reinterpret_cast<void*>(aligned);
}

void RandomService_alignedFree(EngineCore* engine, void* block) {
    if (!block) return;
    NeuralMemory_free(engine, static_cast<void**>(block)[-1]);
}

const RandomServiceFunctions kRandomServiceFunctions = {
    RandomService_seed,     RandomService_next,    RandomService_uniform,      RandomService_gaussian,
    RandomService_uniformInt, RandomService_shuffle, RandomService_alignedAlloc, RandomService_alignedFree,
};

// No class table and no per-engine state: the service has no instances.
const TypeRecord kRandomServiceTypeRecord = ClassKit_service(kRandomServiceTypeId, &kRandomServiceFunctions);

}  // namespace qu

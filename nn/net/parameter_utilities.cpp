/*
 * Initialises, scales, counts and checksums a network's parameters, stores user data and moves a
 * network to another kernel level. The parameter walks go stack by stack and leave row padding out
 * of their results. The level change is the involved one: build() prepares every buffer that
 * depends on the vector width in a Relayout while the network stays untouched, swapIn() exchanges
 * the two sets without a step that can fail, and release() then frees whichever set the Relayout
 * is left with. Functions that need stacks refuse a network without them.
 */
#include "nn/net/parameter_utilities.h"

#include <cstring>
#include <utility>

#include "core/engine/core_services.h"
#include "nn/kernels/kernel_binding.h"
#include "nn/kernels/simd_level.h"
#include "nn/layout/nn_memory.h"
#include "nn/net/float_mode.h"
#include "nn/update/parameter_blocks.h"

namespace qu {
namespace {

// Everything that depends on the vector width, built for a new width beside
// the network's own buffers.
struct Relayout {
    NeuralKernels kernels{};
    int32_t width = 0;
    NeuralNetStack* stacks = nullptr;
    // Counts the entries that are fully initialised, which are the ones release() may free;
    // framesBuilt does the same for the frames.
    int32_t stacksBuilt = 0;
    NeuralVector* frames = nullptr;
    int32_t framesBuilt = 0;
    NeuralMatrix* embedding = nullptr;
    int32_t embeddingStride = 0;
    uint32_t* outputUnitKinds = nullptr;

    // Serves both outcomes: after a failed build it frees the partial new set, after swapIn() the
    // network's old one. The final reset makes a second call harmless. There is no destructor, so
    // the owner has to call it.
    void release(EngineCore* engine) {
        NeuralMemory_free(engine, kernels.layerActivations);
        NeuralMemory_free(engine, kernels.layerDerivatives);
        for (int32_t s = 0; s < stacksBuilt; ++s) NeuralNetStack_free(engine, &stacks[s], false);
        NeuralMemory_free(engine, stacks);
        for (int32_t t = 0; t < framesBuilt; ++t) NeuralVector_free(engine, &frames[t]);
        NeuralMemory_free(engine, frames);
        if (embedding) NeuralMatrix_free(engine, embedding);
        NeuralMemory_free(engine, embedding);
        NeuralMemory_free(engine, outputUnitKinds);
        *this = Relayout{};
    }
};

void* zeroed(EngineCore* engine, uint64_t size) { return NeuralMemory_allocateZeroed(engine, size); }

// Copies the first n values (and the bias element) of every plane present in
// both vectors.
void copyVector(NeuralVector* to, const NeuralVector* from) {
    const size_t bytes = sizeof(float) * static_cast<size_t>(from->n + 1);
    std::memcpy(to->sums, from->sums, bytes);
    std::memcpy(to->outputs, from->outputs, bytes);
    if (to->deltas && from->deltas) std::memcpy(to->deltas, from->deltas, bytes);
}

// Only reads from `net`. The binding comes first because it yields the new width, and the frames
// come before the stacks because copying the parameter rows takes the new frame 0. Whatever was
// built before a failure stays in `r` for release().
bool build(EngineCore* engine, NeuralNet* net, Relayout* r, uint32_t level) {
    const int32_t L = NeuralNet_layerCount(net);
    const bool training = NeuralNet_isPrepared(net);
    r->kernels.layerActivations = static_cast<NeuralActivationFn*>(zeroed(engine, sizeof(void*) * L));
    r->kernels.layerDerivatives = static_cast<NeuralDerivativeFn*>(zeroed(engine, sizeof(void*) * L));
    uint32_t* kinds = static_cast<uint32_t*>(zeroed(engine, sizeof(uint32_t) * 2 * static_cast<uint64_t>(L)));
    int32_t* sizes = static_cast<int32_t*>(zeroed(engine, sizeof(int32_t) * static_cast<uint64_t>(L)));
    bool ok = r->kernels.layerActivations && r->kernels.layerDerivatives && kinds && sizes;
    NeuralNetConfig config;
    if (ok) {
        NeuralNet_describe(net, kinds, sizes, kinds + L, &config);
        ok = NeuralKernels_bind(&r->kernels, &r->width, level, &config);
        if (!ok) Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    }
    if (ok) {
        // Sized by the capacity, not the frames in use, since swapIn() leaves net->frameCapacity
        // as it is.
        r->frames = static_cast<NeuralVector*>(zeroed(engine, sizeof(NeuralVector) * net->frameCapacity));
        ok = r->frames != nullptr;
        for (; ok && r->framesBuilt < net->frameCapacity; ++r->framesBuilt) {
            // Each frame gets a delta plane only if its old counterpart has one. A failed init
            // breaks out before framesBuilt is raised.
            ok = NeuralVector_init(engine, &r->frames[r->framesBuilt], net->outputSize, r->width,
                                   net->frames[r->framesBuilt].deltas != nullptr);
            if (ok) copyVector(&r->frames[r->framesBuilt], &net->frames[r->framesBuilt]);
            else break;
        }
    }
    if (ok) {
        r->stacks = static_cast<NeuralNetStack*>(zeroed(engine, sizeof(NeuralNetStack) * net->stackCount));
        ok = r->stacks != nullptr;
        for (; ok && r->stacksBuilt < net->stackCount; ++r->stacksBuilt) {
            const NeuralNetStack* old = &net->stacks[r->stacksBuilt];
            ok = NeuralNetStack_init(engine, &r->stacks[r->stacksBuilt], L, old->layerKinds, sizes, old->layerFlags,
                                     old->skipPairs, old->skipPairCount, r->width, training);
            if (!ok) break;
            NeuralNetStack_copyParameterRows(engine, &r->stacks[r->stacksBuilt], old, &r->frames[0]);
        }
    }
    if (ok && net->outputUnitKinds) {
        // The padded length belongs to the new width, so the table is rebuilt; only outputSize
        // entries carry over and the rest stay zero.
        r->outputUnitKinds = static_cast<uint32_t*>(zeroed(engine, sizeof(uint32_t) * r->frames[0].padded));
        ok = r->outputUnitKinds != nullptr;
        if (ok) std::memcpy(r->outputUnitKinds, net->outputUnitKinds, sizeof(uint32_t) * net->outputSize);
    }
    if (ok && net->embedding) {
        // For width 10, vectors of 8 give a stride of 16 and vectors of 4 a stride of 12, which is
        // why the rows are copied one by one with both strides.
        r->embeddingStride = (net->embeddingWidth + r->width - 1) / r->width * r->width;
        r->embedding = static_cast<NeuralMatrix*>(zeroed(engine, sizeof(NeuralMatrix)));
        ok = r->embedding && NeuralMatrix_init(engine, r->embedding,
                                               static_cast<int64_t>(net->embeddingRows) * r->embeddingStride, r->width,
                                               net->embedding->gradients != nullptr);
        if (ok)
            NeuralMatrix_copyRows(engine, r->embedding, net->embedding, net->embeddingWidth - 1, net->embeddingRows,
                                  r->embeddingStride, net->embeddingStride);
    }
    NeuralMemory_free(engine, kinds);
    NeuralMemory_free(engine, sizes);
    // A refused binding has already recorded its own code above; this one is for the allocations.
    if (!ok) Error_recordUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
    return ok;
}

// Hands the new buffers to the network and the old ones to `r`.
void swapIn(NeuralNet* net, Relayout* r, uint32_t level) {
    std::swap(net->kernels, r->kernels);
    net->vectorWidth = r->width;
    net->simdLevel = static_cast<int32_t>(level);
    std::swap(net->stacks, r->stacks);
    // From here `r` owns the old stacks, all of them initialised, so the count must cover them.
    // The same holds for the frames below.
    r->stacksBuilt = net->stackCount;
    std::swap(net->frames, r->frames);
    r->framesBuilt = net->frameCapacity;
    // Optional buffers are exchanged only when a new one was built. The dirty bytes of the
    // embedding need no exchange: there is one per row, whatever the width.
    if (r->outputUnitKinds) std::swap(net->outputUnitKinds, r->outputUnitKinds);
    if (r->embedding) {
        std::swap(net->embedding, r->embedding);
        net->embeddingStride = r->embeddingStride;
    }
}

}  // namespace

// The stacks share the network's one random generator and are filled in order. If the second
// fails, the first already has its new weights.
bool NeuralNet_initWeights(EngineCore* engine, NeuralNet* net, uint32_t method, float scale) {
    if (!NeuralNet_hasStacks(net)) return false;
    for (int32_t s = 0; s < net->stackCount; ++s)
        if (!NeuralNetStack_initWeights(engine, &net->stacks[s], &net->frames[0], method, scale, &net->random))
            return false;
    return true;
}

bool NeuralNet_initEmbedding(EngineCore* engine, NeuralNet* net, uint32_t method, float scale) {
    if (!net || net->embeddingRows <= 0 || !net->embedding || !net->embedding->weights || scale < 0.0f) return false;
    return NeuralMatrix_initWeights(engine, net->embedding->weights, net->embeddingWidth, net->embeddingStride,
                                    net->embeddingRows, method, scale, &net->random);
}

// `scales` needs one factor for each layer except the output. The embedding and the output layer's
// own recurrent side, if there were one, are not scaled.
bool NeuralNet_scaleLayerWeights(EngineCore*, NeuralNet* net, const float* scales) {
    if (!NeuralNet_hasStacks(net) || !scales) return false;
    NeuralFloatMode mode(net);
    for (int32_t s = 0; s < net->stackCount; ++s) {
        const NeuralNetStack* stack = &net->stacks[s];
        NeuralNetStack_forEachBlock(stack, net->outputSize, [&](const NeuralBlock& b) {
            const int32_t i = b.connection;
            const bool inputSide = b.side == NeuralBlockSide::kInput;
            // Connection i runs from layer i to layer i + 1. Its input block reads layer i; its
            // other blocks read layer i + 1 itself. With layers 0 to 3, connection 1 uses
            // scales[1] for the input block and scales[2] for the others, while connection 2 ends
            // in the output layer, for which there is no factor, so 1 is used.
            const float factor = inputSide ? scales[i] : i + 1 < stack->layerCount ? scales[i + 1] : 1.0f;
            if (factor != 1.0f) net->kernels.matrixScale(b.matrix->weights, b.cols, b.rowLength, b.rows, factor);
        });
    }
    return true;
}

// Computes the count from sizes and flags, without padding. Each unit of a layer has `in` weights
// and a bias, and recurrent kinds add `out` weights from the layer itself.
int32_t NeuralNet_getParameterCount(EngineCore*, NeuralNet* net) {
    if (!NeuralNet_hasStacks(net)) return -1;
    int64_t total = 0;
    for (int32_t s = 0; s < net->stackCount; ++s) {
        const NeuralNetStack* stack = &net->stacks[s];
        for (int32_t i = 0; i < stack->layerCount; ++i) {
            const int64_t in = NeuralNetStack_outputVector(stack, i, 0)->n;
            const int64_t out =
                i + 1 == stack->layerCount ? net->outputSize : NeuralNetStack_outputVector(stack, i + 1, 0)->n;
            const uint32_t flags = stack->layerFlags[i + 1];
            switch (stack->layerKinds[i + 1]) {
                case NEURAL_LAYER_DENSE:
                case NEURAL_LAYER_DENSE_SUMMED: total += (in + 1) * out; break;
                case NEURAL_LAYER_RECURRENT: total += (in + 1 + out) * out; break;
                case NEURAL_LAYER_LSTM: {
                    // g is the number of gates, 1 to 3. Each gate and the cell input have a full
                    // row per unit, and each gate adds one peephole weight. For in = 3, out = 4
                    // and all gates: ((3 + 1 + 4) * 4 + 3) * 4 = 140. Without the input gate g is
                    // 2 and the sum is (8 * 3 + 2) * 4 = 104.
                    const int64_t g = 1 + !(flags & NEURAL_LSTM_NO_INPUT_GATE) + !(flags & NEURAL_LSTM_NO_OUTPUT_GATE);
                    total += ((in + 1 + out) * (g + 1) + g) * out;
                    break;
                }
                case NEURAL_LAYER_GRU: total += 3 * (in + 1 + out) * out; break;
                default: return -1;
            }
        }
    }
    if (net->embeddingRows > 0 && net->embedding) total += static_cast<int64_t>(net->inputSize) * net->embeddingRows;
    return total > INT32_MAX ? -1 : static_cast<int32_t>(total);
}

bool NeuralNet_getParameterChecksum(EngineCore*, NeuralNet* net, uint32_t* outChecksum) {
    if (!NeuralNet_hasStacks(net) || !outChecksum) return false;
    NeuralFloatMode mode(net);
    uint32_t sum = 0;
    // XORs the raw bits of the floats, so the order of the values does not matter, two equal
    // values cancel out, and 0.0 and -0.0 count as different.
    const auto fold = [&sum](const float* values, int32_t count) {
        for (int32_t k = 0; k < count; ++k) {
            uint32_t bits;
            std::memcpy(&bits, &values[k], sizeof bits);
            sum ^= bits;
        }
    };
    for (int32_t s = 0; s < net->stackCount; ++s)
        NeuralNetStack_forEachBlock(&net->stacks[s], net->outputSize, [&](const NeuralBlock& b) {
            // Rows carry a bias element behind their columns, except in peephole blocks. Stopping
            // there keeps padding out of the sum.
            const int32_t count = b.side == NeuralBlockSide::kPeephole ? b.cols : b.cols + 1;
            for (int32_t r = 0; r < b.rows; ++r) fold(b.matrix->weights + static_cast<int64_t>(r) * b.rowLength, count);
        });
    if (net->embeddingRows > 0 && net->embedding && net->embedding->weights)
        for (int32_t r = 0; r < net->embeddingRows; ++r)
            fold(net->embedding->weights + static_cast<int64_t>(r) * net->embeddingStride, net->embeddingWidth);
    *outChecksum = sum;
    return true;
}

// Null data or a size of 0 is refused, so this call cannot clear existing data. `data` may point
// into the current user data, as the copy is made before that is freed.
bool NeuralNet_setUserData(EngineCore* engine, NeuralNet* net, const void* data, int32_t size) {
    if (!net || !data || size <= 0) return false;
    // The new bytes exist before the old ones go: a failure keeps them.
    uint8_t* copy = static_cast<uint8_t*>(NeuralMemory_allocate(engine, static_cast<uint64_t>(size)));
    if (!copy) return false;
    std::memcpy(copy, data, static_cast<size_t>(size));
    NeuralMemory_free(engine, net->userData);
    net->userData = copy;
    net->userDataSize = size;
    return true;
}

bool NeuralNet_setSimdLevel(EngineCore* engine, NeuralNet* net, uint32_t level) {
    if (!NeuralNet_hasStacks(net)) return false;
    uint32_t chosen = 0;
    // A number above the highest known level is an invalid argument; a known level that cannot be
    // selected is reported as not supported.
    if (!NeuralSimd_selectLevel(level, &chosen))
        return Error_fail(engine, level > NEURAL_SIMD_AVX16 ? QU_ERR_INVALID_ARGUMENT : QU_ERR_NOT_SUPPORTED);
    Relayout r;
    const bool ok = build(engine, net, &r, chosen);
    if (ok) swapIn(net, &r, chosen);
    // Needed on both paths, and only after the swap: it frees the old buffers on success and the
    // partial new ones on failure.
    r.release(engine);
    return ok;
}

bool NeuralNet_isValid(EngineCore*, NeuralNet* net) { return NeuralNet_hasStacks(net); }

}  // namespace qu

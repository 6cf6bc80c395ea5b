/*
 * Turns gathered gradients into weight changes. The options become an update record, whose fields
 * select one kernel, and that kernel runs on each weight block that has a gradient buffer.
 * Embedding rows take a separate path that reads the options directly and visits only dirty rows,
 * so momentum, weight decay and the norm limit don't affect them.
 */
#include "nn/update/weight_updates.h"

#include <cmath>
#include <cstring>

#include "nn/update/parameter_blocks.h"

namespace qu {

NeuralUpdateParams NeuralUpdate_params(const NeuralTrainingOptions* o, bool accumulate) {
    NeuralUpdateParams p{};
    p.learningRate = o->learningRate;
    p.momentum = o->momentum;
    // A rate of 0.1 with a decay of 0.01 gives 0.999. Zero decay gives exactly 1, which
    // NeuralUpdate_variant tests for; a product below about 3e-8 also rounds to 1.
    p.decayFactor = 1.0f - o->learningRate * o->weightDecay;
    p.maxNorm = o->maxNorm;
    p.rmsDecay = o->rmsDecay;
    p.accumulate = accumulate ? 1 : 0;
    p.backpropToInput = o->backpropToInput;
    p.clipValue = o->clipValue;
    return p;
}

// RMS takes precedence over momentum, and decay over the norm limit: momentum 0.9 with maxNorm 2
// selects kNeuralUpdateMomentum + 2, but + 1 once decay is set too.
int32_t NeuralUpdate_variant(const NeuralUpdateParams* p) {
    const int32_t group = p->rmsDecay != 0.0f  ? kNeuralUpdateRms
                          : p->momentum != 0.0f ? kNeuralUpdateMomentum
                                                : kNeuralUpdateSgd;
    if (p->decayFactor != 1.0f) return group + 1;
    if (p->maxNorm > 0.0f) return group + 2;
    return group;
}

bool NeuralNet_applyStackUpdates(NeuralNet* net, NeuralNetStack* stack, const NeuralUpdateParams* p) {
    const NeuralApplyUpdateFn apply = net->kernels.applyUpdate[NeuralUpdate_variant(p)];
    NeuralNetStack_forEachBlock(stack, net->outputSize, [&](const NeuralBlock& b) {
        if (b.matrix->gradients) apply(b.matrix, b.cols, b.rowLength, b.rows, p);
    });
    return true;
}

void NeuralNet_applyEmbeddingUpdates(NeuralNet* net, const NeuralTrainingOptions* o) {
    NeuralMatrix* e = net->embedding;
    if (!e || !e->gradients || !net->embeddingDirty) return;
    const int32_t stride = net->embeddingStride;
    const float eta = o->embeddingLearningRate;
    const float rho = o->rmsDecay;
    for (int32_t r = 0; r < net->embeddingRows; ++r) {
        if (!net->embeddingDirty[r]) continue;
        const int64_t base = static_cast<int64_t>(r) * stride;
        float* w = e->weights + base;
        float* g = e->gradients + base;
        if (rho != 0.0f) {
            float* m = e->moments + base;
            for (int32_t k = 0; k < stride; ++k) {
                const float gk = g[k];
                g[k] = 0.0f;
                // With rho 0.9, a gradient of 2 and a moment of 0, the moment becomes 0.4 and the
                // weight rises by about 3.16 * eta.
                m[k] = gk * (1.0f - rho) * gk + rho * m[k];
                w[k] += (1.0f / sqrtf(m[k] + kNeuralRmsEpsilon)) * gk * eta;
            }
        } else {
            net->kernels.vectorAxpy(w, g, eta, stride);
            std::memset(g, 0, sizeof(float) * static_cast<size_t>(stride));
        }
        // The steps above cover the full stride, so the padding past embeddingWidth is set back to
        // zero.
        for (int32_t k = net->embeddingWidth; k < stride; ++k) w[k] = 0.0f;
        net->embeddingDirty[r] = 0;
    }
}

}  // namespace qu

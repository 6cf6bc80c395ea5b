// The records every numeric kernel works on: padded vectors, parameter
// blocks and the per-call update parameters. Plain data only, so that the
// vector-instruction files can include it without sharing any code.
#pragma once

#include <cstddef>
#include <cstdint>

#include <quillora/quillora_nn.h>

namespace qu {

// A layer's values: three planes of `padded` floats. Element n of sums and
// outputs is the bias input (1.0 in vectors that feed a weight block);
// elements past n are zero.
struct NeuralVector {
    float* sums;
    float* outputs;
    float* deltas;  // NULL without training state
    int32_t n;
    int32_t padded;
};
static_assert(sizeof(NeuralVector) == 32, "NeuralVector layout");
static_assert(offsetof(NeuralVector, deltas) == 16 && offsetof(NeuralVector, n) == 24 &&
                  offsetof(NeuralVector, padded) == 28,
              "NeuralVector layout");

// One parameter block: weights, gradient accumulator and moment state, each
// row-major with the row length of the block's input vector.
struct NeuralMatrix {
    float* weights;
    float* gradients;  // NULL without training state
    float* moments;    // NULL without training state
};
static_assert(sizeof(NeuralMatrix) == 24 && offsetof(NeuralMatrix, moments) == 16, "NeuralMatrix layout");

struct NeuralUpdateParams {
    float learningRate;
    float momentum;
    float decayFactor;  // 1 - learningRate * weightDecay
    float maxNorm;
    float rmsDecay;
    uint8_t accumulate;
    uint8_t backpropToInput;
    float clipValue;
};
static_assert(sizeof(NeuralUpdateParams) == 28, "NeuralUpdateParams layout");
static_assert(offsetof(NeuralUpdateParams, rmsDecay) == 16 && offsetof(NeuralUpdateParams, accumulate) == 20 &&
                  offsetof(NeuralUpdateParams, backpropToInput) == 21 && offsetof(NeuralUpdateParams, clipValue) == 24,
              "NeuralUpdateParams layout");

// Activation kinds NEURAL_ACT_* come with the public header.
inline constexpr uint32_t kNeuralActivationKindCount = 14;

// Most negative finite float: the start of every maximum search.
inline constexpr float kNeuralLowest = -3.4028235e38f;
// Added to mean squares before their root in the rms updates.
inline constexpr float kNeuralRmsEpsilon = 1e-6f;

}  // namespace qu

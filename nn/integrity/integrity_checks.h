// The fixed values of the padded layout and the soundness of the numbers in
// it: vectors, parameter blocks, a network's current states and parameters,
// and the combination rules of training options. Every check only reads and
// answers true or false.
#pragma once

#include <cstdint>

#include "nn/net/neural_net.h"

namespace qu {

// NaN (v != v) or infinite (v != 0 and v + v == v) fail.
inline bool NeuralValue_isFinite(float v) { return v == v && !(v != 0.0f && v + v == v); }

bool NeuralVector_check(const NeuralVector* v, float bias);
bool NeuralMatrix_check(const float* weights, int32_t cols, int32_t rowLength, int32_t rows, uint8_t hasBias);
bool NeuralNet_checkStates(const NeuralNet* net);
bool NeuralNet_checkParameters(const NeuralNet* net);
// Momentum excludes mean-square updates and weight decay excludes max-norm
// (a NaN counts as set); a decay factor of exactly 0 is refused too, since
// the bias columns are divided by it.
bool NeuralNet_checkTrainingOptions(const NeuralTrainingOptions* options);
bool NeuralNet_checkIntegrity(EngineCore* engine, NeuralNet* net);

}  // namespace qu

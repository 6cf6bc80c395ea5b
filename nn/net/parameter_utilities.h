// The parameter utilities of a network: weight and embedding
// initialisation, the caller's user data, the change of kernel level and the
// validity test, the layer scaling, the parameter count and checksum and
// the integrity check (slots 29 to 33, 37 to 39, 41 and 42).
#pragma once

#include <cstdint>

#include "nn/net/neural_net.h"

namespace qu {

bool NeuralNet_initWeights(EngineCore* engine, NeuralNet* net, uint32_t method, float scale);
bool NeuralNet_initEmbedding(EngineCore* engine, NeuralNet* net, uint32_t method, float scale);
// Factor k multiplies every weight that reads the outputs of layer k.
bool NeuralNet_scaleLayerWeights(EngineCore* engine, NeuralNet* net, const float* scales);
// -1 without stacks, for an unknown layer kind or above INT32_MAX.
int32_t NeuralNet_getParameterCount(EngineCore* engine, NeuralNet* net);
bool NeuralNet_getParameterChecksum(EngineCore* engine, NeuralNet* net, uint32_t* outChecksum);
bool NeuralNet_setUserData(EngineCore* engine, NeuralNet* net, const void* data, int32_t size);
// All or nothing: a refused level or a failed allocation keeps the old level,
// kernels and buffers, and records a code.
bool NeuralNet_setSimdLevel(EngineCore* engine, NeuralNet* net, uint32_t level);
bool NeuralNet_isValid(EngineCore* engine, NeuralNet* net);

}  // namespace qu

// Fills a kernel table for one SIMD level from a network configuration.
#pragma once

#include "nn/kernels/neural_kernels.h"
#include "nn/layout/neural_net_config.h"

namespace qu {

// Binds every slot for `level` and sets *vectorWidth. The per-layer arrays of
// slots 5 and 13 must already hold config->layerCount entries. False for an
// unknown level, an activation kind above 13, an output kind outside 0, 1, 2,
// 3, 7, 8, 10, a gate other than 2 and 10, or a merge arity other than 0, 2,
// 3; the slots bound so far stay in place.
bool NeuralKernels_bind(NeuralKernels* kernels, int32_t* vectorWidth, uint32_t level, const NeuralNetConfig* config);

}  // namespace qu

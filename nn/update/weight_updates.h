// Gathered gradients into weights: the update record built from the
// caller's training options, the kernel choice, the pass over every block of
// a stack and the pass over the dirty embedding rows.
#pragma once

#include <cstdint>

#include "nn/net/neural_net.h"

namespace qu {

NeuralUpdateParams NeuralUpdate_params(const NeuralTrainingOptions* options, bool accumulate);

// The member of an update family the record selects (a NaN counts as set).
int32_t NeuralUpdate_variant(const NeuralUpdateParams* p);

// Applies and clears the gradients of every block of the stack; always true.
bool NeuralNet_applyStackUpdates(NeuralNet* net, NeuralNetStack* stack, const NeuralUpdateParams* p);
// Applies and clears the gradient of every dirty embedding row.
void NeuralNet_applyEmbeddingUpdates(NeuralNet* net, const NeuralTrainingOptions* options);

}  // namespace qu

// Back-propagation through time: one step of a stack through every layer,
// the LSTM and GRU cells' own backward steps, skip and embedding deltas, and
// the drivers over per-frame and sequence-level deltas. The calling methods
// checked sizes and options and allocated the training state and the ring;
// nothing here allocates or fails.
#pragma once

#include <cstdint>

#include "nn/net/neural_net.h"

namespace qu {

// Ring slot s of a stack: one record pointer per layer.
inline void** NeuralNetStack_slot(const NeuralNetStack* stack, int32_t s) {
    return stack->ring + static_cast<int64_t>(s) * stack->layerCount;
}

// One step of one stack, layers top-down; next and prev may be NULL.
void NeuralNet_backwardStep(EngineCore* engine, NeuralNet* net, NeuralNetStack* stack, void** cur, void** next,
                            void** prev, NeuralVector* target, int32_t mode, const NeuralUpdateParams* p);

void NeuralNet_lstmBackwardStep(NeuralNet* net, int32_t layer, uint32_t flags, NeuralLstmState* cur,
                                NeuralLstmState* next, NeuralLstmState* prev, NeuralLstmParams* recurrent, float clip,
                                const float* mask, NeuralBackpropUpdateFn backprop, const NeuralUpdateParams* p);
void NeuralNet_gruBackwardStep(NeuralNet* net, int32_t layer, NeuralGruState* cur, NeuralGruState* next,
                               NeuralGruState* prev, NeuralGruParams* recurrent, float clip, const float* mask,
                               NeuralBackpropUpdateFn backprop, const NeuralUpdateParams* p);
void NeuralNet_addSkipDeltas(void** cur, int32_t layer, uint32_t kind, const NeuralNetStack* stack,
                             const NeuralKernels* kernels);
void NeuralNet_updateEmbeddingRow(EngineCore* engine, NeuralNet* net, NeuralNetStack* stack, NeuralVector* input,
                                  int32_t row, bool accumulating, const NeuralTrainingOptions* options);

// The deltas of frames 0 .. T - 1 through one stack; symbols (one per frame)
// or NULL. Applies the gradients unless the network accumulates.
void NeuralNet_backwardFramesStack(EngineCore* engine, NeuralNet* net, int32_t stackIndex, int32_t T,
                                   const int32_t* symbols, const NeuralTrainingOptions* options);
// One sequence-level delta vector through the steps T, T - 1, ... of one
// stack, at most m of them.
void NeuralNet_backwardSequenceStack(EngineCore* engine, NeuralNet* net, NeuralVector* output, int32_t stackIndex,
                                     int32_t T, int32_t m, const int32_t* symbols,
                                     const NeuralTrainingOptions* options);

}  // namespace qu

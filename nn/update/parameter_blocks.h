// Every parameter block of a stack in the order of its connections, with the
// geometry that updates, checks, scaling and checksums need: the number of
// meaningful columns, the row length, the rows and whether column `cols`
// holds a bias weight.
#pragma once

#include <cstdint>

#include "nn/layout/neural_stack.h"

namespace qu {

enum class NeuralBlockSide : uint8_t { kInput, kRecurrent, kPeephole };

struct NeuralBlock {
    NeuralMatrix* matrix;
    int32_t connection;  // i: from layer i to layer i + 1 (or the output)
    int32_t cols;
    int32_t rowLength;
    int32_t rows;
    NeuralBlockSide side;
    bool hasBias() const { return side == NeuralBlockSide::kInput; }
};

// Calls f(const NeuralBlock&) for every block present; kinds other than the
// known ones are skipped. outputSize gives the rows of the last connection.
template <typename F>
void NeuralNetStack_forEachBlock(const NeuralNetStack* stack, int32_t outputSize, F f) {
    for (int32_t i = 0; i < stack->layerCount; ++i) {
        const uint32_t kind = stack->layerKinds[i + 1];
        const NeuralVector* in = NeuralNetStack_outputVector(stack, i, 0);
        const bool last = i + 1 == stack->layerCount;
        const int32_t units = last ? outputSize : NeuralNetStack_outputVector(stack, i + 1, 0)->n;
        const int32_t unitsPadded = last ? 0 : NeuralNetStack_outputVector(stack, i + 1, 0)->padded;
        const auto input = [&](NeuralMatrix* m) {
            if (m->weights) f(NeuralBlock{m, i, in->n, in->padded, units, NeuralBlockSide::kInput});
        };
        const auto recurrent = [&](NeuralMatrix* m) {
            if (m->weights) f(NeuralBlock{m, i, units, unitsPadded, units, NeuralBlockSide::kRecurrent});
        };
        const auto peephole = [&](NeuralMatrix* m) {
            if (m->weights) f(NeuralBlock{m, i, units, unitsPadded, 1, NeuralBlockSide::kPeephole});
        };
        switch (kind) {
            case NEURAL_LAYER_DENSE:
            case NEURAL_LAYER_DENSE_SUMMED: input(static_cast<NeuralMatrix*>(stack->inputWeights[i])); break;
            case NEURAL_LAYER_RECURRENT:
                input(static_cast<NeuralMatrix*>(stack->inputWeights[i]));
                recurrent(static_cast<NeuralMatrix*>(stack->recurrentWeights[i]));
                break;
            case NEURAL_LAYER_GRU: {
                NeuralGruParams* w = static_cast<NeuralGruParams*>(stack->inputWeights[i]);
                NeuralGruParams* u = static_cast<NeuralGruParams*>(stack->recurrentWeights[i]);
                input(&w->candidate);
                input(&w->resetGate);
                input(&w->updateGate);
                recurrent(&u->candidate);
                recurrent(&u->resetGate);
                recurrent(&u->updateGate);
                break;
            }
            case NEURAL_LAYER_LSTM: {
                NeuralLstmParams* w = static_cast<NeuralLstmParams*>(stack->inputWeights[i]);
                NeuralLstmParams* u = static_cast<NeuralLstmParams*>(stack->recurrentWeights[i]);
                input(&w->candidate);
                input(&w->inputGate);
                input(&w->forgetGate);
                input(&w->outputGate);
                recurrent(&u->candidate);
                recurrent(&u->inputGate);
                recurrent(&u->forgetGate);
                recurrent(&u->outputGate);
                peephole(&u->inputPeephole);
                peephole(&u->forgetPeephole);
                peephole(&u->outputPeephole);
                break;
            }
            default: break;
        }
    }
}

}  // namespace qu

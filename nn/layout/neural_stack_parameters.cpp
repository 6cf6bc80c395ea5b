// The parameter blocks of a stack: allocation, copies between stacks of the
// same or of another width, weight initialisation and moment reset.
#include <initializer_list>
#include <cmath>
#include <cstring>

#include "nn/layout/neural_stack.h"
#include "nn/layout/nn_memory.h"

namespace qu {
namespace {

// Kinds that own a second block in recurrentWeights, with the layer's own size on both sides. The
// output connection may not have one of them.
bool recurrentKind(uint32_t kind) {
    return kind == NEURAL_LAYER_RECURRENT || kind == NEURAL_LAYER_LSTM || kind == NEURAL_LAYER_GRU;
}

// Units and padded length of the vector a connection sends from or feeds.
struct Side {
    // Without the bias, which sits at index units of a vector that feeds a block.
    int32_t units;
    // Also the row stride of the blocks this vector feeds. It is 0 for the output frame, which
    // feeds no block of the stack.
    int32_t padded;
};

// Sizes are read from the vector in ring slot 0, so the states must be set up before any function
// here that walks existing blocks.
Side layerSide(const NeuralNetStack* s, int32_t layer) {
    const NeuralVector* v = NeuralNetStack_outputVector(s, layer, 0);
    return {v->n, v->padded};
}

// The matrices of one side of a connection, absent gates left out.
int32_t sideMatrices(void* block, uint32_t kind, NeuralMatrix** out) {
    // Dense connections keep a null recurrent block and so yield no matrices.
    if (!block) return 0;
    int32_t count = 0;
    if (kind == NEURAL_LAYER_LSTM) {
        NeuralLstmParams* p = static_cast<NeuralLstmParams*>(block);
        // Null weights mark an absent gate. The fixed order lets entry k of one stack pair with
        // entry k of another, and seven is the most any kind yields, the size of the callers'
        // arrays.
        for (NeuralMatrix* m : {&p->candidate, &p->inputGate, &p->forgetGate, &p->outputGate, &p->inputPeephole,
                                &p->forgetPeephole, &p->outputPeephole})
            if (m->weights) out[count++] = m;
    } else if (kind == NEURAL_LAYER_GRU) {
        NeuralGruParams* p = static_cast<NeuralGruParams*>(block);
        for (NeuralMatrix* m : {&p->candidate, &p->resetGate, &p->updateGate}) out[count++] = m;
    } else {
        out[count++] = static_cast<NeuralMatrix*>(block);
    }
    return count;
}

// Tells a peephole by its address inside the block, since a NeuralMatrix carries no shape. A
// peephole is a single row, one weight per unit, where the other recurrent matrices have a row per
// unit.
bool isPeephole(void* block, uint32_t kind, const NeuralMatrix* m) {
    if (kind != NEURAL_LAYER_LSTM) return false;
    const NeuralLstmParams* p = static_cast<const NeuralLstmParams*>(block);
    return m == &p->inputPeephole || m == &p->forgetPeephole || m == &p->outputPeephole;
}

// Calls f(destination matrix, source matrix, units, rows, destination
// stride, source stride) for every block of two stacks of one shape.
template <typename F>
void forEachBlockPair(NeuralNetStack* d, const NeuralNetStack* s, const NeuralVector* outputFrame, F f) {
    for (int32_t i = 0; i < d->layerCount; ++i) {
        // Connection i leads from layer i to layer i + 1 and takes its kind from the entry of the
        // layer it feeds. Only the destination's kinds are read, so the source must have the same
        // ones.
        const uint32_t kind = d->layerKinds[i + 1];
        const bool last = i + 1 == d->layerCount;
        const Side dIn = layerSide(d, i), sIn = layerSide(s, i);
        // The last connection feeds the output frame, which is not a layer of the stack. Its
        // stride of 0 is never used, because initParameters refuses a recurrent block there.
        const Side dOut = last ? Side{outputFrame->n, 0} : layerSide(d, i + 1);
        const Side sOut = last ? Side{outputFrame->n, 0} : layerSide(s, i + 1);
        NeuralMatrix* dm[7];
        NeuralMatrix* sm[7];
        int32_t count = sideMatrices(d->inputWeights[i], kind, dm);
        // When the two sides hold different numbers of matrices the connection is passed over, its
        // recurrent blocks included, as entries would no longer pair up.
        if (sideMatrices(s->inputWeights[i], kind, sm) != count) continue;
        for (int32_t k = 0; k < count; ++k) f(dm[k], sm[k], dIn.units, dOut.units, dIn.padded, sIn.padded);
        count = sideMatrices(d->recurrentWeights[i], kind, dm);
        if (sideMatrices(s->recurrentWeights[i], kind, sm) != count) continue;
        for (int32_t k = 0; k < count; ++k) {
            const int32_t rows = isPeephole(d->recurrentWeights[i], kind, dm[k]) ? 1 : dOut.units;
            f(dm[k], sm[k], dOut.units, rows, dOut.padded, sOut.padded);
        }
    }
}

// Allocates just the record of matrix pointers; initBlock sets it up. Zeroed memory matters,
// because sideMatrices takes null weights for an absent gate.
void* newBlock(EngineCore* engine, uint32_t kind) {
    const uint64_t size = kind == NEURAL_LAYER_LSTM ? sizeof(NeuralLstmParams)
                          : kind == NEURAL_LAYER_GRU ? sizeof(NeuralGruParams)
                                                     : sizeof(NeuralMatrix);
    return NeuralMemory_allocateZeroed(engine, size);
}

// cols is the padded row length, not the unit count. flags and recurrentSide matter to LSTM blocks
// alone.
bool initBlock(EngineCore* engine, void* block, uint32_t kind, uint32_t flags, int32_t cols, int32_t rows,
               int32_t width, bool training, bool recurrentSide) {
    switch (kind) {
        case NEURAL_LAYER_LSTM:
            return NeuralLstmParams_init(engine, static_cast<NeuralLstmParams*>(block), cols, rows, width, flags,
                                         training, recurrentSide);
        case NEURAL_LAYER_GRU:
            return NeuralGruParams_init(engine, static_cast<NeuralGruParams*>(block), cols, rows, width, training);
        default:
            // Widened before the product, which could overflow 32 bits: 65536 columns by 65536
            // rows make 2^32 elements.
            return NeuralMatrix_init(engine, static_cast<NeuralMatrix*>(block), static_cast<int64_t>(cols) * rows,
                                     width, training);
    }
}

// A scale of zero or more is divided by the root of the fan-in, so 1.0 with 4 units gives 0.5. A
// negative scale is taken as absolute, so -0.1 gives 0.1 for any size.
float fanInScale(float scale, int32_t units) { return scale >= 0.0f ? scale / sqrtf(static_cast<float>(units)) : -scale; }

}  // namespace

// Needs layerKinds and layerFlags filled in, and layerCount + 1 sizes. Failure returns at once and
// frees nothing: the blocks made so far stay attached to the stack.
bool NeuralNetStack_initParameters(EngineCore* engine, NeuralNetStack* stack, const int32_t* sizes, int32_t width,
                                   bool training) {
    const int32_t layers = stack->layerCount;
    stack->inputWeights = static_cast<void**>(NeuralMemory_allocateZeroed(engine, sizeof(void*) * layers));
    // Zeroed so that connections without a recurrent block keep a null entry, which sideMatrices
    // relies on.
    stack->recurrentWeights = static_cast<void**>(NeuralMemory_allocateZeroed(engine, sizeof(void*) * layers));
    if (!stack->inputWeights || !stack->recurrentWeights) return false;
    for (int32_t i = 0; i < layers; ++i) {
        const uint32_t kind = stack->layerKinds[i + 1];
        const uint32_t flags = stack->layerFlags[i + 1];
        const bool known = kind == NEURAL_LAYER_DENSE || kind == NEURAL_LAYER_DENSE_SUMMED || recurrentKind(kind);
        // Refuses unknown kinds and a recurrent output connection; forEachBlockPair depends on the
        // latter.
        if (!known || (recurrentKind(kind) && i == layers - 1)) return false;
        const int32_t rows = sizes[i + 1];
        stack->inputWeights[i] = newBlock(engine, kind);
        // One row per receiving unit, each as long as the sending layer's padded vector.
        if (!stack->inputWeights[i] || !initBlock(engine, stack->inputWeights[i], kind, flags,
                                                  NeuralLayout_padded(sizes[i], width), rows, width, training, false))
            return false;
        if (!recurrentKind(kind)) continue;
        stack->recurrentWeights[i] = newBlock(engine, kind);
        // Here the layer feeds itself, so its own size gives both the row count and the padded row
        // length.
        if (!stack->recurrentWeights[i] ||
            !initBlock(engine, stack->recurrentWeights[i], kind, flags, NeuralLayout_padded(rows, width), rows, width,
                       training, true))
            return false;
    }
    return true;
}

void NeuralNetStack_copyParameters(EngineCore* engine, NeuralNetStack* destination, const NeuralNetStack* source,
                                   const NeuralVector* outputFrame) {
    forEachBlockPair(destination, source, outputFrame,
                     [engine](NeuralMatrix* d, NeuralMatrix* s, int32_t, int32_t rows, int32_t stride, int32_t) {
                         // The destination's stride measures both sides, so padded lengths must
                         // agree. Three rows of stride 8 copy 24 elements, padding and bias column
                         // included.
                         NeuralMatrix_copy(engine, d, s, static_cast<int64_t>(rows) * stride);
                     });
}

void NeuralNetStack_copyParameterRows(EngineCore* engine, NeuralNetStack* destination, const NeuralNetStack* source,
                                      const NeuralVector* outputFrame) {
    forEachBlockPair(destination, source, outputFrame,
                     [engine](NeuralMatrix* d, NeuralMatrix* s, int32_t units, int32_t rows, int32_t dStride,
                              int32_t sStride) { NeuralMatrix_copyRows(engine, d, s, units, rows, dStride, sStride); });
}

// Passes the stack as both sides of the walk, so the matrix counts match and no connection is
// skipped.
void NeuralNetStack_resetMoments(EngineCore*, NeuralNetStack* stack, const NeuralVector* outputFrame) {
    forEachBlockPair(stack, stack, outputFrame,
                     [](NeuralMatrix* m, NeuralMatrix*, int32_t, int32_t rows, int32_t stride, int32_t) {
                         // Moments are null without training state. The size is in bytes, 4 per
                         // float: 3 rows of stride 8 clear 96.
                         if (m->moments)
                             std::memset(m->moments, 0, static_cast<size_t>(rows) * static_cast<size_t>(stride) * 4);
                     });
}

// Draws connection by connection, input block before recurrent block, so the loop order decides
// which random values a weight gets. Gradients and moments are left alone.
bool NeuralNetStack_initWeights(EngineCore* engine, NeuralNetStack* stack, const NeuralVector* outputFrame,
                                uint32_t mode, float scale, RandomState* random) {
    // An identity pattern suits the square recurrent blocks; input blocks and the one-row
    // peepholes are drawn as Gaussian instead.
    const uint32_t inputMode = mode == NEURAL_INIT_IDENTITY ? uint32_t{NEURAL_INIT_GAUSSIAN} : mode;
    for (int32_t i = 0; i < stack->layerCount; ++i) {
        const uint32_t kind = stack->layerKinds[i + 1];
        const bool last = i + 1 == stack->layerCount;
        const Side in = layerSide(stack, i);
        const Side out = last ? Side{outputFrame->n, 0} : layerSide(stack, i + 1);
        // Each block is scaled by the units that feed it: the sending layer for input blocks, the
        // layer itself for recurrent ones.
        const float inScale = fanInScale(scale, in.units);
        const float recScale = fanInScale(scale, out.units);
        // Input blocks draw their bias column too; recurrent ones leave it 0.
        const auto inputBlock = [&](NeuralMatrix* m) {
            return NeuralMatrix_initWeights(engine, m->weights, in.units + 1, in.padded, out.units, inputMode, inScale,
                                            random);
        };
        const auto recurrentBlock = [&](NeuralMatrix* m, uint32_t blockMode, int32_t rows) {
            return NeuralMatrix_initWeights(engine, m->weights, out.units, out.padded, rows, blockMode, recScale, random);
        };
        bool ok = true;
        switch (kind) {
            case NEURAL_LAYER_DENSE:
            case NEURAL_LAYER_DENSE_SUMMED:
                ok = inputBlock(static_cast<NeuralMatrix*>(stack->inputWeights[i]));
                break;
            case NEURAL_LAYER_RECURRENT:
                ok = inputBlock(static_cast<NeuralMatrix*>(stack->inputWeights[i])) &&
                     recurrentBlock(static_cast<NeuralMatrix*>(stack->recurrentWeights[i]), mode, out.units);
                break;
            case NEURAL_LAYER_LSTM: {
                NeuralLstmParams* w = static_cast<NeuralLstmParams*>(stack->inputWeights[i]);
                NeuralLstmParams* u = static_cast<NeuralLstmParams*>(stack->recurrentWeights[i]);
                // Once a draw fails, ok keeps the later matrices from being drawn. Absent gates
                // are skipped and use up no random values.
                for (NeuralMatrix* m : {&w->candidate, &w->inputGate, &w->forgetGate, &w->outputGate})
                    if (ok && m->weights) ok = inputBlock(m);
                // A forget gate that starts open, on the first unit only.
                if (w->inputGate.weights) w->forgetGate.weights[in.units] = 1.0f;
                for (NeuralMatrix* m : {&u->candidate, &u->inputGate, &u->forgetGate, &u->outputGate})
                    if (ok && m->weights) ok = recurrentBlock(m, mode, out.units);
                // Peepholes are drawn from the recurrent record, as one row each.
                for (NeuralMatrix* m : {&u->inputPeephole, &u->forgetPeephole, &u->outputPeephole})
                    if (ok && m->weights) ok = recurrentBlock(m, inputMode, 1);
                break;
            }
            case NEURAL_LAYER_GRU: {
                NeuralGruParams* w = static_cast<NeuralGruParams*>(stack->inputWeights[i]);
                NeuralGruParams* u = static_cast<NeuralGruParams*>(stack->recurrentWeights[i]);
                for (NeuralMatrix* m : {&w->candidate, &w->resetGate, &w->updateGate})
                    if (ok) ok = inputBlock(m);
                // These follow the draws, which would overwrite them. Index in.units is the bias
                // column of row 0: with 3 inputs and stride 8 it is element 3, while row 1 has its
                // bias at 11 and keeps the drawn value.
                w->resetGate.weights[in.units] = 1.0f;
                w->updateGate.weights[in.units] = -1.0f;
                for (NeuralMatrix* m : {&u->candidate, &u->resetGate, &u->updateGate})
                    if (ok) ok = recurrentBlock(m, mode, out.units);
                break;
            }
            default: ok = false; break;
        }
        // Connections before the failing one keep their new weights.
        if (!ok) return false;
    }
    return true;
}

}  // namespace qu

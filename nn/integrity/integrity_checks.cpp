/*
 * Tests that stored numbers are finite and that bias and padding elements hold the values the
 * padded layout demands. NeuralNet_checkIntegrity goes through the current states first and then
 * the parameters, and a single bad number fails the whole check. Only the ring slot that states
 * points to is examined, not the rest of the ring.
 */
#include "nn/integrity/integrity_checks.h"

#include "nn/update/parameter_blocks.h"

namespace qu {
namespace {

bool planeFinite(const float* plane, int64_t count) {
    for (int64_t k = 0; k < count; ++k)
        if (!NeuralValue_isFinite(plane[k])) return false;
    return true;
}

// Absent gates have no planes: nothing to check.
bool checkPresent(const NeuralVector* v, float bias) { return !v->sums || NeuralVector_check(v, bias); }

// Gates, candidates and cells carry 0 at element n; the output alone carries 1, because it is the
// vector that serves as input to further products.
bool checkRecord(const void* record, uint32_t kind) {
    switch (kind) {
        case NEURAL_LAYER_LSTM: {
            const NeuralLstmState* s = static_cast<const NeuralLstmState*>(record);
            return checkPresent(&s->candidate, 0.0f) && checkPresent(&s->inputGate, 0.0f) &&
                   checkPresent(&s->forgetGate, 0.0f) && checkPresent(&s->outputGate, 0.0f) &&
                   checkPresent(&s->cell, 0.0f) && checkPresent(&s->output, 1.0f);
        }
        case NEURAL_LAYER_GRU: {
            const NeuralGruState* s = static_cast<const NeuralGruState*>(record);
            return checkPresent(&s->candidate, 0.0f) && checkPresent(&s->resetGate, 0.0f) &&
                   checkPresent(&s->updateGate, 0.0f) && checkPresent(&s->recurrentProduct, 0.0f) &&
                   checkPresent(&s->output, 1.0f);
        }
        default: return checkPresent(static_cast<const NeuralVector*>(record), 1.0f);
    }
}

}  // namespace

// Needs n < padded, since element n is read. With n = 5, padded = 8 and bias 1, element 5 must be
// 1 and elements 6 and 7 must be 0 in both planes.
bool NeuralVector_check(const NeuralVector* v, float bias) {
    const int32_t n = v->n, P = v->padded;
    if (!planeFinite(v->sums, P) || !planeFinite(v->outputs, P)) return false;
    if (v->deltas && !planeFinite(v->deltas, P)) return false;
    if (!(v->sums[n] == bias) || !(v->outputs[n] == bias)) return false;
    for (int32_t k = n + 1; k < P; ++k)
        if (v->sums[k] != 0.0f || v->outputs[k] != 0.0f) return false;
    // Delta padding has no fixed value, except element n of a vector whose bias is 0.
    if (bias == 0.0f && v->deltas && v->deltas[n] != 0.0f) return false;
    return true;
}

// A row holds cols weights, an optional bias weight and zeros. With cols = 5 and rowLength = 8, a
// bias makes element 5 nonzero and leaves 6 and 7 zero; without one, 5 to 7 are all zero.
bool NeuralMatrix_check(const float* w, int32_t cols, int32_t rowLength, int32_t rows, uint8_t hasBias) {
    if (!planeFinite(w, static_cast<int64_t>(rowLength) * rows)) return false;
    for (int32_t r = 0; r < rows; ++r) {
        const float* row = w + static_cast<int64_t>(r) * rowLength;
        if (hasBias && row[cols] == 0.0f) return false;
        for (int32_t j = cols + (hasBias ? 1 : 0); j < rowLength; ++j)
            if (row[j] != 0.0f) return false;
    }
    return true;
}

bool NeuralNet_checkStates(const NeuralNet* net) {
    for (int32_t s = 0; s < net->stackCount; ++s) {
        const NeuralNetStack* stack = &net->stacks[s];
        for (int32_t i = 0; i < stack->layerCount; ++i)
            if (!checkRecord(stack->states[i], stack->layerKinds[i])) return false;
    }
    // Missing frames pass; otherwise frame 0 stands for them all.
    return !net->frames || net->frameCapacity < 1 || NeuralVector_check(&net->frames[0], 1.0f);
}

bool NeuralNet_checkParameters(const NeuralNet* net) {
    for (int32_t s = 0; s < net->stackCount; ++s) {
        bool ok = true;
        NeuralNetStack_forEachBlock(&net->stacks[s], net->outputSize, [&](const NeuralBlock& b) {
            // The walk goes on after a failure, but ok short-circuits the checks of the remaining
            // blocks.
            ok = ok && NeuralMatrix_check(b.matrix->weights, b.cols, b.rowLength, b.rows, b.hasBias() ? 1 : 0);
        });
        if (!ok) return false;
    }
    if (net->embeddingRows > 0 && net->embedding && net->embedding->weights) {
        const int32_t stride = net->embeddingStride;
        for (int32_t r = 0; r < net->embeddingRows; ++r) {
            const float* row = net->embedding->weights + static_cast<int64_t>(r) * stride;
            if (!planeFinite(row, stride)) return false;
            for (int32_t k = net->embeddingWidth; k < stride; ++k)
                if (row[k] != 0.0f) return false;
        }
    }
    return true;
}

bool NeuralNet_checkTrainingOptions(const NeuralTrainingOptions* o) {
    if (o->momentum != 0.0f && o->rmsDecay != 0.0f) return false;
    // A learning rate of 0.5 with a weight decay of 2 gives exactly 0 and is refused.
    if (1.0f - o->learningRate * o->weightDecay == 0.0f) return false;
    if (o->weightDecay == 0.0f) return true;
    return o->maxNorm == 0.0f;
}

bool NeuralNet_checkIntegrity(EngineCore*, NeuralNet* net) {
    // A network without stacks fails instead of passing for want of anything to check.
    if (!NeuralNet_hasStacks(net)) return false;
    return NeuralNet_checkStates(net) && NeuralNet_checkParameters(net);
}

}  // namespace qu

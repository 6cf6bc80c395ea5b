/*
 * Allocates, clears, copies and frees the float planes behind vectors, matrices and the LSTM and
 * GRU records made of them. Each vector or matrix owns one zeroed block cut into planes, and only
 * its first plane pointer is ever freed. A plane that does not exist, such as deltas outside
 * training or a gate switched off by flags, is a null pointer, and clearing and copying test for
 * it. The init functions of the gated records empty the record first and free everything built so
 * far when an allocation fails, so callers get a whole record or an empty one.
 */
#include "nn/layout/neural_layout.h"

#include <cstring>
#include <initializer_list>

#include "nn/layout/neural_net_config.h"

namespace qu {
namespace {

// Planes start on a block boundary of the width (the allocator makes it at
// least 8 bytes).
uint64_t planeAlignment(int32_t width) { return 4u * static_cast<uint64_t>(width); }

// A plane missing on either side is skipped, so copying between a training and a non-training
// matrix moves only the weights. The test for equal pointers avoids memcpy on overlapping memory.
void copyFloats(float* to, const float* from, int64_t count) {
    if (to && from && to != from && count > 0) std::memcpy(to, from, static_cast<size_t>(count) * sizeof(float));
}

// Copies cols + 1 floats per row: the units and the bias element behind them. Padding is not
// written, because its length depends on the stride. With cols 5 and strides 8 and 16, six floats
// move per row, and both strides must be at least cols + 1.
void copyPlaneRows(float* to, const float* from, int32_t cols, int32_t rows, int32_t toStride, int32_t fromStride) {
    if (!to || !from) return;
    for (int32_t r = 0; r < rows; ++r)
        std::memcpy(to + static_cast<int64_t>(r) * toStride, from + static_cast<int64_t>(r) * fromStride,
                    static_cast<size_t>(cols + 1) * sizeof(float));
}

// Gate, candidate, cell and product vectors carry 0 in the bias element.
void clearBiasElement(NeuralVector* v) {
    // A gate left out by the flags has no planes and is skipped.
    if (!v->sums) return;
    v->sums[v->n] = 0.0f;
    v->outputs[v->n] = 0.0f;
}

// The order matters: NeuralVector_clear sets the bias element to 1, and clearBiasElement then puts
// it back to 0.
void clearGateVector(EngineCore* engine, NeuralVector* v) {
    if (!v->sums) return;
    NeuralVector_clear(engine, v);
    clearBiasElement(v);
}

}  // namespace

// Lays out sums, outputs and, for training, deltas in one block, each padded floats long. With n =
// 5 and width 4, padded is 8, so a training block has 24 floats with outputs at 8 and deltas at
// 16. On failure the plane pointers are null, though n and padded are already set.
bool NeuralVector_init(EngineCore* engine, NeuralVector* v, int32_t n, int32_t width, bool training) {
    v->n = n;
    v->sums = v->outputs = v->deltas = nullptr;
    v->padded = NeuralLayout_padded(n, width);
    const int64_t floats = static_cast<int64_t>(training ? 3 : 2) * v->padded;
    float* block = static_cast<float*>(
        RandomService_alignedAlloc(engine, static_cast<uint64_t>(floats) * sizeof(float), planeAlignment(width)));
    if (!block) return false;
    std::memset(block, 0, static_cast<size_t>(floats) * sizeof(float));
    v->sums = block;
    v->outputs = block + v->padded;
    if (training) v->deltas = block + 2 * static_cast<int64_t>(v->padded);
    // The bias element sits right after the units, at index n, and is 1 so that a weight in that
    // column is added unchanged. The bias element of deltas stays 0.
    v->sums[n] = v->outputs[n] = 1.0f;
    return true;
}

// Whether deltas exists tells how many planes the block has, so it must still hold what init
// stored. The vector must have its planes; callers with optional gates check that first.
void NeuralVector_clear(EngineCore*, NeuralVector* v) {
    const int64_t floats = static_cast<int64_t>(v->deltas ? 3 : 2) * v->padded;
    std::memset(v->sums, 0, static_cast<size_t>(floats) * sizeof(float));
    v->sums[v->n] = v->outputs[v->n] = 1.0f;
}

void NeuralVector_free(EngineCore* engine, NeuralVector* v) {
    // sums is the start of the block, so this releases outputs and deltas too.
    RandomService_alignedFree(engine, v->sums);
    *v = NeuralVector{};
}

// count is the floats per plane, padding included. With count 64 a training matrix takes 192
// floats: weights at 0, gradients at 64 and moments at 128; otherwise just the 64 weights.
bool NeuralMatrix_init(EngineCore* engine, NeuralMatrix* m, int64_t count, int32_t width, bool training) {
    *m = NeuralMatrix{};
    const int64_t floats = (training ? 3 : 1) * count;
    float* block = static_cast<float*>(
        RandomService_alignedAlloc(engine, static_cast<uint64_t>(floats) * sizeof(float), planeAlignment(width)));
    if (!block) return false;
    std::memset(block, 0, static_cast<size_t>(floats) * sizeof(float));
    m->weights = block;
    if (training) {
        m->gradients = block + count;
        m->moments = block + 2 * count;
    }
    return true;
}

// Both matrices must share one layout, since count runs straight through padding. Gradients and
// moments of the destination keep their old values if the source has none.
void NeuralMatrix_copy(EngineCore*, NeuralMatrix* destination, const NeuralMatrix* source, int64_t count) {
    copyFloats(destination->weights, source->weights, count);
    copyFloats(destination->gradients, source->gradients, count);
    copyFloats(destination->moments, source->moments, count);
}

// Here cols excludes the bias element, unlike the padded cols given to the init functions; the
// copy adds it. Use this when the two sides were padded for different widths.
void NeuralMatrix_copyRows(EngineCore*, NeuralMatrix* destination, const NeuralMatrix* source, int32_t cols,
                           int32_t rows, int32_t destinationStride, int32_t sourceStride) {
    copyPlaneRows(destination->weights, source->weights, cols, rows, destinationStride, sourceStride);
    copyPlaneRows(destination->gradients, source->gradients, cols, rows, destinationStride, sourceStride);
    copyPlaneRows(destination->moments, source->moments, cols, rows, destinationStride, sourceStride);
}

void NeuralMatrix_free(EngineCore* engine, NeuralMatrix* m) {
    RandomService_alignedFree(engine, m->weights);
    *m = NeuralMatrix{};
}

// Fills the first cols elements of each row; the bias weight and the padding stay 0 from the
// memset. A mismatched identity request fails before anything is written, but an unknown mode
// fails only after the weights have been zeroed.
bool NeuralMatrix_initWeights(EngineCore* engine, float* weights, int32_t cols, int32_t stride, int32_t rows,
                              uint32_t mode, float scale, RandomState* random) {
    if (mode == NEURAL_INIT_IDENTITY && cols != rows) return false;
    std::memset(weights, 0, static_cast<size_t>(rows) * static_cast<size_t>(stride) * sizeof(float));
    for (int32_t r = 0; r < rows; ++r) {
        float* row = weights + static_cast<int64_t>(r) * stride;
        switch (mode) {
            case NEURAL_INIT_GAUSSIAN:
                for (int32_t c = 0; c < cols; ++c) row[c] = RandomService_gaussian(engine, random) * scale;
                break;
            case NEURAL_INIT_UNIFORM:
                // Maps a draw u to (2u - 1) * scale: 0.75 with scale 0.1 gives 0.05.
                for (int32_t c = 0; c < cols; ++c) row[c] = (2.0f * RandomService_uniform(engine, random) - 1.0f) * scale;
                break;
            // In range because cols == rows was checked above.
            case NEURAL_INIT_IDENTITY: row[r] = scale; break;
            default: return false;
        }
    }
    // With no rows the switch never runs, so an unknown mode must be refused here as well.
    return mode <= NEURAL_INIT_IDENTITY;
}

// Builds the members in order, leaving out the input or output gate when its flag is set. The
// forget gate is always built.
bool NeuralLstmState_init(EngineCore* engine, NeuralLstmState* s, int32_t n, int32_t width, uint32_t flags,
                          bool training) {
    *s = NeuralLstmState{};
    NeuralVector* members[] = {&s->candidate, &s->inputGate, &s->forgetGate, &s->outputGate, &s->cell, &s->output};
    const bool present[] = {true, !(flags & NEURAL_LSTM_NO_INPUT_GATE), true, !(flags & NEURAL_LSTM_NO_OUTPUT_GATE),
                            true, true};
    for (int i = 0; i < 6; ++i) {
        // A skipped member stays zeroed, and its null sums is how the clear function later
        // recognises it.
        if (!present[i]) continue;
        if (!NeuralVector_init(engine, members[i], n, width, training)) {
            // Members not yet reached are still zeroed from the start of the function, so the
            // whole record can go to free.
            NeuralLstmState_free(engine, s);
            return false;
        }
        // Init left a 1 in the bias element. Only output keeps it.
        if (members[i] != &s->output) clearBiasElement(members[i]);
    }
    return true;
}

// output is cleared apart from the others because it must keep 1 in its bias element.
void NeuralLstmState_clear(EngineCore* engine, NeuralLstmState* s) {
    for (NeuralVector* v : {&s->candidate, &s->inputGate, &s->forgetGate, &s->outputGate, &s->cell})
        clearGateVector(engine, v);
    NeuralVector_clear(engine, &s->output);
}

// Leaves each member zeroed, so the record holds no stale pointers afterwards.
void NeuralLstmState_free(EngineCore* engine, NeuralLstmState* s) {
    for (NeuralVector* v : {&s->candidate, &s->inputGate, &s->forgetGate, &s->outputGate, &s->cell, &s->output})
        NeuralVector_free(engine, v);
}

// Same scheme as the LSTM state, but no member is optional.
bool NeuralGruState_init(EngineCore* engine, NeuralGruState* s, int32_t n, int32_t width, bool training) {
    *s = NeuralGruState{};
    NeuralVector* members[] = {&s->candidate, &s->resetGate, &s->updateGate, &s->recurrentProduct, &s->output};
    for (NeuralVector* v : members) {
        if (!NeuralVector_init(engine, v, n, width, training)) {
            NeuralGruState_free(engine, s);
            return false;
        }
        if (v != &s->output) clearBiasElement(v);
    }
    return true;
}

void NeuralGruState_clear(EngineCore* engine, NeuralGruState* s) {
    for (NeuralVector* v : {&s->candidate, &s->resetGate, &s->updateGate, &s->recurrentProduct})
        clearGateVector(engine, v);
    NeuralVector_clear(engine, &s->output);
}

void NeuralGruState_free(EngineCore* engine, NeuralGruState* s) {
    for (NeuralVector* v : {&s->candidate, &s->resetGate, &s->updateGate, &s->recurrentProduct, &s->output})
        NeuralVector_free(engine, v);
}

namespace {

// The index order (candidate, input, forget, output) must match gatePresent in
// NeuralLstmParams_init, and copies pair source with destination by the same index.
NeuralMatrix* lstmGates(NeuralLstmParams* p, int i) {
    NeuralMatrix* gates[] = {&p->candidate, &p->inputGate, &p->forgetGate, &p->outputGate};
    return gates[i];
}
// Order is input, forget, output, to match peepholePresent. There is no candidate peephole, so
// index 0 here is not index 0 of lstmGates.
NeuralMatrix* lstmPeepholes(NeuralLstmParams* p, int i) {
    NeuralMatrix* peepholes[] = {&p->inputPeephole, &p->forgetPeephole, &p->outputPeephole};
    return peepholes[i];
}
// The cast only reuses the lookup above; the result is const again and nothing is written through
// it.
const NeuralMatrix* lstmGates(const NeuralLstmParams* p, int i) { return lstmGates(const_cast<NeuralLstmParams*>(p), i); }
const NeuralMatrix* lstmPeepholes(const NeuralLstmParams* p, int i) {
    return lstmPeepholes(const_cast<NeuralLstmParams*>(p), i);
}

}  // namespace

// Each gate block holds cols * rows floats with cols already padded, while a peephole is a single
// row of cols floats. A gate that the flags remove loses its peephole too.
bool NeuralLstmParams_init(EngineCore* engine, NeuralLstmParams* p, int32_t cols, int32_t rows, int32_t width,
                           uint32_t flags, bool training, bool withPeepholes) {
    *p = NeuralLstmParams{};
    const bool hasInput = !(flags & NEURAL_LSTM_NO_INPUT_GATE);
    const bool hasOutput = !(flags & NEURAL_LSTM_NO_OUTPUT_GATE);
    const bool gatePresent[] = {true, hasInput, true, hasOutput};
    const bool peepholePresent[] = {hasInput, true, hasOutput};
    // Widened before multiplying, so a large layer does not overflow 32 bits.
    const int64_t gateCount = static_cast<int64_t>(cols) * rows;
    for (int i = 0; i < 4; ++i)
        if (gatePresent[i] && !NeuralMatrix_init(engine, lstmGates(p, i), gateCount, width, training)) {
            NeuralLstmParams_free(engine, p);
            return false;
        }
    if (withPeepholes)
        for (int i = 0; i < 3; ++i)
            if (peepholePresent[i] && !NeuralMatrix_init(engine, lstmPeepholes(p, i), cols, width, training)) {
                NeuralLstmParams_free(engine, p);
                return false;
            }
    return true;
}

// For two records with the same padded cols. Gates or peepholes absent on either side are skipped
// by the null test in copyFloats.
void NeuralLstmParams_copy(EngineCore* engine, NeuralLstmParams* destination, const NeuralLstmParams* source,
                           int32_t cols, int32_t rows) {
    for (int i = 0; i < 4; ++i)
        NeuralMatrix_copy(engine, lstmGates(destination, i), lstmGates(source, i), static_cast<int64_t>(cols) * rows);
    for (int i = 0; i < 3; ++i) NeuralMatrix_copy(engine, lstmPeepholes(destination, i), lstmPeepholes(source, i), cols);
}

void NeuralLstmParams_copyRows(EngineCore* engine, NeuralLstmParams* destination, const NeuralLstmParams* source,
                               int32_t cols, int32_t rows, int32_t destinationStride, int32_t sourceStride) {
    for (int i = 0; i < 4; ++i)
        NeuralMatrix_copyRows(engine, lstmGates(destination, i), lstmGates(source, i), cols, rows, destinationStride,
                              sourceStride);
    // A peephole counts as one row, so cols + 1 floats are copied and the strides have no effect.
    for (int i = 0; i < 3; ++i)
        NeuralMatrix_copyRows(engine, lstmPeepholes(destination, i), lstmPeepholes(source, i), cols, 1,
                              destinationStride, sourceStride);
}

void NeuralLstmParams_free(EngineCore* engine, NeuralLstmParams* p) {
    for (int i = 0; i < 4; ++i) NeuralMatrix_free(engine, lstmGates(p, i));
    for (int i = 0; i < 3; ++i) NeuralMatrix_free(engine, lstmPeepholes(p, i));
}

// The three matrices have equal size and are all required; a failure part way frees those already
// built.
bool NeuralGruParams_init(EngineCore* engine, NeuralGruParams* p, int32_t cols, int32_t rows, int32_t width,
                          bool training) {
    *p = NeuralGruParams{};
    const int64_t count = static_cast<int64_t>(cols) * rows;
    for (NeuralMatrix* m : {&p->candidate, &p->resetGate, &p->updateGate})
        if (!NeuralMatrix_init(engine, m, count, width, training)) {
            NeuralGruParams_free(engine, p);
            return false;
        }
    return true;
}

// cols is the padded row length, as at init, so whole rows with bias and padding are copied.
void NeuralGruParams_copy(EngineCore* engine, NeuralGruParams* destination, const NeuralGruParams* source,
                          int32_t cols, int32_t rows) {
    const int64_t count = static_cast<int64_t>(cols) * rows;
    NeuralMatrix_copy(engine, &destination->candidate, &source->candidate, count);
    NeuralMatrix_copy(engine, &destination->resetGate, &source->resetGate, count);
    NeuralMatrix_copy(engine, &destination->updateGate, &source->updateGate, count);
}

// cols is the unit count without the bias element, and each side steps by its own stride.
void NeuralGruParams_copyRows(EngineCore* engine, NeuralGruParams* destination, const NeuralGruParams* source,
                              int32_t cols, int32_t rows, int32_t destinationStride, int32_t sourceStride) {
    NeuralMatrix_copyRows(engine, &destination->candidate, &source->candidate, cols, rows, destinationStride,
                          sourceStride);
    NeuralMatrix_copyRows(engine, &destination->resetGate, &source->resetGate, cols, rows, destinationStride,
                          sourceStride);
    NeuralMatrix_copyRows(engine, &destination->updateGate, &source->updateGate, cols, rows, destinationStride,
                          sourceStride);
}

void NeuralGruParams_free(EngineCore* engine, NeuralGruParams* p) {
    NeuralMatrix_free(engine, &p->candidate);
    NeuralMatrix_free(engine, &p->resetGate);
    NeuralMatrix_free(engine, &p->updateGate);
}

}  // namespace qu

// Padded vectors, parameter blocks and the state and parameter records of
// gated layers: allocation, clearing, copies between layouts and weight
// initialisation. Every plane is one aligned block of engine memory.
#pragma once

#include <cstdint>

#include "nn/layout/neural_types.h"
#include "nn/random/random_service.h"

namespace qu {

// (n + 1) rounded up to a multiple of the width: the units, the bias
// element and zero padding.
inline int32_t NeuralLayout_padded(int32_t n, int32_t width) { return (n + 1 + width - 1) / width * width; }

bool NeuralVector_init(EngineCore* engine, NeuralVector* v, int32_t n, int32_t width, bool training);
void NeuralVector_clear(EngineCore* engine, NeuralVector* v);
void NeuralVector_free(EngineCore* engine, NeuralVector* v);

bool NeuralMatrix_init(EngineCore* engine, NeuralMatrix* m, int64_t count, int32_t width, bool training);
void NeuralMatrix_copy(EngineCore* engine, NeuralMatrix* destination, const NeuralMatrix* source, int64_t count);
void NeuralMatrix_copyRows(EngineCore* engine, NeuralMatrix* destination, const NeuralMatrix* source, int32_t cols,
                           int32_t rows, int32_t destinationStride, int32_t sourceStride);
void NeuralMatrix_free(EngineCore* engine, NeuralMatrix* m);

// Modes NEURAL_INIT_* come with the public header.
bool NeuralMatrix_initWeights(EngineCore* engine, float* weights, int32_t cols, int32_t stride, int32_t rows,
                              uint32_t mode, float scale, RandomState* random);

struct NeuralLstmState {
    NeuralVector candidate;
    NeuralVector inputGate;   // empty without an input gate
    NeuralVector forgetGate;
    NeuralVector outputGate;  // empty without an output gate
    NeuralVector cell;
    NeuralVector output;
};
static_assert(sizeof(NeuralLstmState) == 6 * sizeof(NeuralVector), "NeuralLstmState layout");

struct NeuralGruState {
    NeuralVector candidate;
    NeuralVector resetGate;
    NeuralVector updateGate;
    NeuralVector recurrentProduct;
    NeuralVector output;
};
static_assert(sizeof(NeuralGruState) == 5 * sizeof(NeuralVector), "NeuralGruState layout");

struct NeuralLstmParams {
    NeuralMatrix candidate;
    NeuralMatrix inputGate;
    NeuralMatrix forgetGate;
    NeuralMatrix outputGate;
    NeuralMatrix inputPeephole;
    NeuralMatrix forgetPeephole;
    NeuralMatrix outputPeephole;
};
static_assert(sizeof(NeuralLstmParams) == 7 * sizeof(NeuralMatrix), "NeuralLstmParams layout");

struct NeuralGruParams {
    NeuralMatrix candidate;
    NeuralMatrix resetGate;
    NeuralMatrix updateGate;
};
static_assert(sizeof(NeuralGruParams) == 3 * sizeof(NeuralMatrix), "NeuralGruParams layout");

bool NeuralLstmState_init(EngineCore* engine, NeuralLstmState* s, int32_t n, int32_t width, uint32_t flags,
                          bool training);
void NeuralLstmState_clear(EngineCore* engine, NeuralLstmState* s);
void NeuralLstmState_free(EngineCore* engine, NeuralLstmState* s);

bool NeuralGruState_init(EngineCore* engine, NeuralGruState* s, int32_t n, int32_t width, bool training);
void NeuralGruState_clear(EngineCore* engine, NeuralGruState* s);
void NeuralGruState_free(EngineCore* engine, NeuralGruState* s);

// Gate blocks of cols x rows floats (cols is a padded length); peepholes of
// cols floats when withPeepholes. Gates absent by the flags stay empty.
bool NeuralLstmParams_init(EngineCore* engine, NeuralLstmParams* p, int32_t cols, int32_t rows, int32_t width,
                           uint32_t flags, bool training, bool withPeepholes);
void NeuralLstmParams_copy(EngineCore* engine, NeuralLstmParams* destination, const NeuralLstmParams* source,
                           int32_t cols, int32_t rows);
void NeuralLstmParams_copyRows(EngineCore* engine, NeuralLstmParams* destination, const NeuralLstmParams* source,
                               int32_t cols, int32_t rows, int32_t destinationStride, int32_t sourceStride);
void NeuralLstmParams_free(EngineCore* engine, NeuralLstmParams* p);

bool NeuralGruParams_init(EngineCore* engine, NeuralGruParams* p, int32_t cols, int32_t rows, int32_t width,
                          bool training);
void NeuralGruParams_copy(EngineCore* engine, NeuralGruParams* destination, const NeuralGruParams* source,
                          int32_t cols, int32_t rows);
void NeuralGruParams_copyRows(EngineCore* engine, NeuralGruParams* destination, const NeuralGruParams* source,
                              int32_t cols, int32_t rows, int32_t destinationStride, int32_t sourceStride);
void NeuralGruParams_free(EngineCore* engine, NeuralGruParams* p);

}  // namespace qu

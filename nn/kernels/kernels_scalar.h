// Portable kernels (level 1, and everything levels 2 to 4 keep portable).
#pragma once

#include "nn/kernels/neural_kernels.h"

namespace qu {

// Row i of w starts at w + i * in->padded and is multiplied with in->outputs over the full padded
// length, so the entries past in->n must hold valid floats too. The result goes to out->sums for
// out->n rows; out->outputs stays as it was until an activation runs.
void NeuralScalar_matVec(const NeuralVector* in, NeuralVector* out, const float* w);
// Continues from the values already in out->sums, so an earlier product has to have filled them
// for this pass.
void NeuralScalar_matVecAdd(const NeuralVector* in, NeuralVector* out, const float* w);
// The numbers in rows pick both the matrix row and the entry of out->sums that is overwritten;
// sums of unlisted rows keep their old values.
void NeuralScalar_matVecRows(const NeuralVector* in, NeuralVector* out, const float* w, const uint32_t* rows,
                             int32_t count);
// A row listed twice has its product added twice, unlike in the overwriting form, where a repeat
// changes nothing.
void NeuralScalar_matVecRowsAdd(const NeuralVector* in, NeuralVector* out, const float* w, const uint32_t* rows,
                                int32_t count);
// Gives the same sums as matVec with in1 and w1 followed by matVecAdd with in2 and w2. The output
// comes first in the argument list here, and the two matrices may have different row lengths.
void NeuralScalar_matVec2(NeuralVector* out, const NeuralVector* in1, const NeuralVector* in2, const float* w1,
                          const float* w2);

// Indexed by activation kind; NULL where the kind has no such kernel. Entry 3
// of the activations is the softmax over the whole layer.
extern const NeuralActivationFn kNeuralScalarActivations[kNeuralActivationKindCount];
// Kind 0 has a function that does nothing rather than NULL, while entries 3 and 7 are NULL and
// must not be called.
extern const NeuralDerivativeFn kNeuralScalarDerivatives[kNeuralActivationKindCount];
// Filled for kinds 0 to 3, 8 and 10, the same set as in the two delta tables below.
extern const NeuralOutputIndexedFn kNeuralScalarIndexedActivations[kNeuralActivationKindCount];
extern const NeuralClassDeltaFn kNeuralScalarClassDeltas[kNeuralActivationKindCount];
extern const NeuralVectorDeltaFn kNeuralScalarVectorDeltas[kNeuralActivationKindCount];

void NeuralScalar_outputPerUnit(NeuralVector* v, const uint32_t* unitKinds);
// A softmax here is normalised over the listed units alone, so the outputs depend on which units
// are asked for.
void NeuralScalar_outputPerUnitIndexed(NeuralVector* v, const int32_t* units, int32_t count,
                                       const uint32_t* unitKinds);

extern const NeuralBackpropUpdateFn kNeuralScalarBackpropUpdates[kNeuralUpdateVariants];
extern const NeuralUpdateFn kNeuralScalarUpdates[kNeuralUpdateVariants];
// One entry shorter than the two tables above: the accumulate variant has no apply step of its
// own.
extern const NeuralApplyUpdateFn kNeuralScalarApplyUpdates[kNeuralApplyVariants];

// Fills merged->sums from raw->outputs, so the raw outputs must be ready first and the merged
// activation must run afterwards.
void NeuralScalar_mergeOutputs2(const NeuralVector* raw, NeuralVector* merged, const int32_t* table);
void NeuralScalar_mergeOutputs3(const NeuralVector* raw, NeuralVector* merged, const int32_t* table);
void NeuralScalar_mergeOutputsIndexed2(const NeuralVector* raw, NeuralVector* merged, const int32_t* table,
                                       const uint32_t* units, int32_t count);
void NeuralScalar_mergeOutputsIndexed3(const NeuralVector* raw, NeuralVector* merged, const int32_t* table,
                                       const uint32_t* units, int32_t count);
void NeuralScalar_mergeDelta2(NeuralVector* raw, const NeuralVector* merged, const int32_t* table);
void NeuralScalar_mergeDelta3(NeuralVector* raw, const NeuralVector* merged, const int32_t* table);

void NeuralScalar_vectorAdd(float* a, const float* b, int32_t n);
void NeuralScalar_vectorMul(float* a, const float* b, int32_t n);
void NeuralScalar_vectorMulTo(float* c, const float* a, const float* b, int32_t n);
void NeuralScalar_vectorMulAdd(float* c, const float* a, const float* b, int32_t n);
void NeuralScalar_vectorAxpy(float* a, const float* b, float s, int32_t n);
void NeuralScalar_vectorDiffMul(float* c, const float* d, const float* a, const float* b, int32_t n);
void NeuralScalar_vectorScaledDiffMul(float* c, const float* a, const float* b, float s, int32_t n);
void NeuralScalar_matrixScale(float* w, int32_t biasColumn, int32_t rowLength, int32_t rows, float s);
float NeuralScalar_meanAbsDiff(const float* a, const float* b, int32_t n);
float NeuralScalar_rmsDiff(const float* a, const float* b, int32_t n);
void NeuralScalar_vectorGatedMix(float* c, const float* a, const float* b, const float* g, int32_t n);
void NeuralScalar_vectorClamp(float* a, int32_t n, const float* limit);

}  // namespace qu

// Level-3 (8-wide) and level-4 (16-wide) kernels. Declarations only: the
// definitions live in files built with AVX and without FMA.
#pragma once

#include "nn/kernels/neural_kernels.h"

namespace qu {

// Slots 0 to 4 of one width.
struct NeuralProductKernels {
    NeuralMatVecFn matVec;
    NeuralMatVecFn matVecAdd;
    NeuralMatVecRowsFn matVecRows;
    NeuralMatVecRowsFn matVecRowsAdd;
    NeuralMatVec2Fn matVec2;
};

// Slots 47 to 58 of one width (the merges 44 to 46 stay portable).
struct NeuralElementKernels {
    NeuralVector2Fn vectorAdd;
    NeuralVector2Fn vectorMul;
    NeuralVector3Fn vectorMulTo;
    NeuralVector3Fn vectorMulAdd;
    NeuralAxpyFn vectorAxpy;
    NeuralDiffMulFn vectorDiffMul;
    NeuralScaledDiffMulFn vectorScaledDiffMul;
    NeuralMatrixScaleFn matrixScale;
    NeuralDiffStatFn meanAbsDiff;
    NeuralDiffStatFn rmsDiff;
    NeuralGatedMixFn vectorGatedMix;
    NeuralClampFn vectorClamp;
};

extern const NeuralProductKernels kNeuralAvx8Products;
extern const NeuralProductKernels kNeuralAvx16Products;
extern const NeuralElementKernels kNeuralAvx8Elements;
extern const NeuralElementKernels kNeuralAvx16Elements;

// 8-wide activations by kind (entry 3 the softmax); NULL where the kind stays
// portable. They also serve 16-padded data.
extern const NeuralActivationFn kNeuralAvxActivations[kNeuralActivationKindCount];
extern const NeuralDerivativeFn kNeuralAvxDerivatives[kNeuralActivationKindCount];
void NeuralAvx_softmaxClassDelta(NeuralVector* v, uint32_t targetClass);

extern const NeuralBackpropUpdateFn kNeuralAvx8BackpropUpdates[kNeuralUpdateVariants];
extern const NeuralUpdateFn kNeuralAvx8Updates[kNeuralUpdateVariants];
extern const NeuralUpdateFn kNeuralAvx16Updates[kNeuralUpdateVariants];
extern const NeuralApplyUpdateFn kNeuralAvx8ApplyUpdates[kNeuralApplyVariants];

}  // namespace qu

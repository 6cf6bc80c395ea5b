// The 59-slot kernel table that every numeric operation of a network calls,
// and the SIMD levels it can be bound for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nn/layout/neural_types.h"

namespace qu {

// SIMD levels NEURAL_SIMD_* come with the public header.

using NeuralActivationFn = void (*)(NeuralVector* v);
using NeuralDerivativeFn = void (*)(NeuralVector* v);

using NeuralMatVecFn = void (*)(const NeuralVector* in, NeuralVector* out, const float* w);
using NeuralMatVecRowsFn = void (*)(const NeuralVector* in, NeuralVector* out, const float* w, const uint32_t* rows,
                                    int32_t count);
using NeuralMatVec2Fn = void (*)(NeuralVector* out, const NeuralVector* in1, const NeuralVector* in2, const float* w1,
                                 const float* w2);
using NeuralOutputFn = void (*)(NeuralVector* v);
using NeuralOutputPerUnitFn = void (*)(NeuralVector* v, const uint32_t* unitKinds);
using NeuralOutputIndexedFn = void (*)(NeuralVector* v, const int32_t* units, int32_t count);
using NeuralOutputPerUnitIndexedFn = void (*)(NeuralVector* v, const int32_t* units, int32_t count,
                                              const uint32_t* unitKinds);
using NeuralClassDeltaFn = void (*)(NeuralVector* v, uint32_t targetClass);
using NeuralVectorDeltaFn = float (*)(NeuralVector* v, const float* target);
using NeuralBackpropUpdateFn = void (*)(NeuralVector* in, const NeuralVector* out, NeuralMatrix* m, int32_t first,
                                        const NeuralUpdateParams* p);
using NeuralUpdateFn = void (*)(const NeuralVector* in, const NeuralVector* out, NeuralMatrix* m,
                                const NeuralUpdateParams* p);
using NeuralApplyUpdateFn = void (*)(NeuralMatrix* m, int32_t biasColumn, int32_t rowLength, int32_t rows,
                                     const NeuralUpdateParams* p);
using NeuralMergeFn = void (*)(const NeuralVector* raw, NeuralVector* merged, const int32_t* table);
using NeuralMergeIndexedFn = void (*)(const NeuralVector* raw, NeuralVector* merged, const int32_t* table,
                                      const uint32_t* units, int32_t count);
using NeuralMergeDeltaFn = void (*)(NeuralVector* raw, const NeuralVector* merged, const int32_t* table);
using NeuralVector2Fn = void (*)(float* a, const float* b, int32_t n);
using NeuralVector3Fn = void (*)(float* c, const float* a, const float* b, int32_t n);
using NeuralAxpyFn = void (*)(float* a, const float* b, float s, int32_t n);
using NeuralDiffMulFn = void (*)(float* c, const float* d, const float* a, const float* b, int32_t n);
using NeuralScaledDiffMulFn = void (*)(float* c, const float* a, const float* b, float s, int32_t n);
using NeuralMatrixScaleFn = void (*)(float* w, int32_t biasColumn, int32_t rowLength, int32_t rows, float s);
using NeuralDiffStatFn = float (*)(const float* a, const float* b, int32_t n);
using NeuralGatedMixFn = void (*)(float* c, const float* a, const float* b, const float* g, int32_t n);
using NeuralClampFn = void (*)(float* a, int32_t n, const float* limit);

// Offsets inside the update families.
enum NeuralUpdateVariant : int32_t {
    // The offset is added to the first slot of a family: momentum with max norm is 5, so it lies
    // at slot 15 + 5 = 20 for backpropUpdate, 25 + 5 = 30 for update and 35 + 5 = 40 for
    // applyUpdate.
    kNeuralUpdateSgd = 0,
    kNeuralUpdateSgdDecay = 1,
    kNeuralUpdateSgdMaxNorm = 2,
    // Each rule takes three consecutive values in the order plain, decay, max norm, so value = 3 *
    // rule + extra for 0 to 8; RMS with decay is 3 * 2 + 1 = 7.
    kNeuralUpdateMomentum = 3,
    kNeuralUpdateMomentumDecay = 4,
    kNeuralUpdateMomentumMaxNorm = 5,
    kNeuralUpdateRms = 6,
    kNeuralUpdateRmsDecay = 7,
    kNeuralUpdateRmsMaxNorm = 8,
    // Has to stay last: the apply family is cut off just before it by its length of 9.
    kNeuralUpdateAccumulate = 9,
};
inline constexpr int32_t kNeuralUpdateVariants = 10;
inline constexpr int32_t kNeuralApplyVariants = 9;

// A network pass moves through the slots in order: products fill sums, activations turn sums into
// outputs, target deltas compare outputs with targets, and derivatives and updates carry the
// deltas back. The members are all pointers, which lets the table be counted in slots; inserting
// or reordering one shifts the slots after it and trips the assertions below.
struct NeuralKernels {
    NeuralMatVecFn matVec;                                    // 0
    NeuralMatVecFn matVecAdd;                                 // 1
    NeuralMatVecRowsFn matVecRows;                            // 2
    NeuralMatVecRowsFn matVecRowsAdd;                         // 3
    NeuralMatVec2Fn matVec2;                                  // 4
    // Points to an array of function pointers, so one slot reaches a whole set of activations; a
    // call needs an index first, unlike gateActivation.
    NeuralActivationFn* layerActivations;                     // 5
    NeuralActivationFn gateActivation;                        // 6
    NeuralOutputFn outputActivation;                          // 7
    NeuralOutputPerUnitFn outputActivationPerUnit;            // 8
    // Unit lists are signed here but unsigned in matVecRows and mergeOutputsIndexed, so one list
    // does not fit both kinds of slot without a conversion.
    NeuralOutputIndexedFn outputActivationIndexed;            // 9
    NeuralOutputPerUnitIndexedFn outputActivationPerUnitIndexed;  // 10
    // Returns no loss, unlike vectorTargetDelta; a caller that wants one for class targets has to
    // compute it from the outputs.
    NeuralClassDeltaFn classTargetDelta;                      // 11
    NeuralVectorDeltaFn vectorTargetDelta;                    // 12
    NeuralDerivativeFn* layerDerivatives;                     // 13
    NeuralDerivativeFn gateDerivative;                        // 14
    // Needs a writable input vector, since it adds to the input's deltas while changing the
    // weights. In the portable kernels a nonzero `first` clears those deltas beforehand; later
    // blocks fed by the same input pass 0 to add to them.
    NeuralBackpropUpdateFn backpropUpdate[kNeuralUpdateVariants];  // 15-24
    // Takes the input as const and has no `first` argument, because nothing is passed further
    // back.
    NeuralUpdateFn update[kNeuralUpdateVariants];                  // 25-34
    // Works without vectors: the gradients come from the matrix itself, so the caller supplies the
    // bias column, row length and row count.
    NeuralApplyUpdateFn applyUpdate[kNeuralApplyVariants];         // 35-43
    // The signature does not say how many raw units form one merged unit. That width is fixed by
    // the function bound here, so this slot, the indexed one and mergeDelta must be bound for the
    // same width and share one table layout.
    NeuralMergeFn mergeOutputs;                               // 44
    NeuralMergeIndexedFn mergeOutputsIndexed;                 // 45
    NeuralMergeDeltaFn mergeDelta;                            // 46
    NeuralVector2Fn vectorAdd;                                // 47
    NeuralVector2Fn vectorMul;                                // 48
    // From here on the destination is the first argument and is separate from the operands, while
    // vectorAdd and vectorMul have `a` as both operand and destination.
    NeuralVector3Fn vectorMulTo;                              // 49
    NeuralVector3Fn vectorMulAdd;                             // 50
    NeuralAxpyFn vectorAxpy;                                  // 51
    NeuralDiffMulFn vectorDiffMul;                            // 52
    NeuralScaledDiffMulFn vectorScaledDiffMul;                // 53
    NeuralMatrixScaleFn matrixScale;                          // 54
    NeuralDiffStatFn meanAbsDiff;                             // 55
    NeuralDiffStatFn rmsDiff;                                 // 56
    NeuralGatedMixFn vectorGatedMix;                          // 57
    NeuralClampFn vectorClamp;                                // 58
};
// 15 single slots up to gateDerivative, 10 + 10 + 9 for the update families, 3 merges and 12
// vector and matrix helpers make 59.
inline constexpr size_t kNeuralKernelSlots = 59;
// Also relies on function pointers being as wide as void*. A member added without raising the
// count stops the build here.
static_assert(sizeof(NeuralKernels) == kNeuralKernelSlots * sizeof(void*), "59 slots");
static_assert(offsetof(NeuralKernels, layerActivations) == 5 * sizeof(void*), "slot 5");
static_assert(offsetof(NeuralKernels, gateDerivative) == 14 * sizeof(void*), "slot 14");
static_assert(offsetof(NeuralKernels, backpropUpdate) == 15 * sizeof(void*), "slot 15");
static_assert(offsetof(NeuralKernels, update) == 25 * sizeof(void*), "slot 25");
// Follows from the family length: 25 + 10 = 35. Changing kNeuralUpdateVariants moves this slot and
// those after it.
static_assert(offsetof(NeuralKernels, applyUpdate) == 35 * sizeof(void*), "slot 35");
// 35 + 9 = 44, so this check also ties the position of the merges to kNeuralApplyVariants.
static_assert(offsetof(NeuralKernels, mergeOutputs) == 44 * sizeof(void*), "slot 44");
static_assert(offsetof(NeuralKernels, vectorAdd) == 47 * sizeof(void*), "slot 47");
static_assert(offsetof(NeuralKernels, matrixScale) == 54 * sizeof(void*), "slot 54");
static_assert(offsetof(NeuralKernels, vectorClamp) == 58 * sizeof(void*), "slot 58");

}  // namespace qu

/*
 * Builds a kernel table in layers: the merge slots come first, then a full portable set, then the
 * kernels of the requested level written over it. A slot that a level does not replace thus keeps
 * its portable function. The activation step also validates the configuration, and at the AVX
 * levels it runs a second time with the vector tables. Only function pointers are stored and no
 * kernel is called here; the processor is not queried either, so the caller must pass a level it
 * supports.
 */
#include "nn/kernels/kernel_binding.h"

#include "nn/kernels/kernels_avx.h"
#include "nn/kernels/kernels_scalar.h"
#include "nn/kernels/kernels_sse2.h"
#include "nn/kernels/simd_level.h"

namespace qu {
namespace {

// One level's activation kernels, with the portable set behind it.
struct ActivationSet {
    // Both tables are indexed by activation kind and may hold null entries, which activationOf and
    // derivativeOf replace.
    const NeuralActivationFn* activations;
    const NeuralDerivativeFn* derivatives;
    bool vector;  // the vector set: portable kernels fill its gaps
};

// Restricts the last layer only. Hidden layers may use any kind below kNeuralActivationKindCount.
bool outputKindAllowed(uint32_t k) {
    return k == NEURAL_ACT_IDENTITY || k == NEURAL_ACT_TANH || k == NEURAL_ACT_LOGISTIC || k == NEURAL_ACT_SOFTMAX ||
           k == NEURAL_ACT_PER_UNIT || k == NEURAL_ACT_SOFTSIGN || k == NEURAL_ACT_FAST_SIGMOID;
}

// k is not range-checked here; callers must have validated it before the lookup.
NeuralActivationFn activationOf(const ActivationSet& set, uint32_t k) {
    return set.activations[k] ? set.activations[k] : kNeuralScalarActivations[k];
}

NeuralDerivativeFn derivativeOf(const ActivationSet& set, uint32_t k) {
    return set.derivatives[k] ? set.derivatives[k] : kNeuralScalarDerivatives[k];
}

// Layer entries, output slots and gate slots from one activation set.
bool bindActivations(NeuralKernels* k, const NeuralNetConfig* config, const ActivationSet& set) {
    const int32_t layers = config->layerCount;
    // Entry 0 gets no activation, so the loop starts at layer 1.
    for (int32_t l = 1; l < layers; ++l) {
        const uint32_t kind = config->activationKinds[l];
        // This test has to precede the lookups, which would otherwise read past the tables.
        if (kind >= kNeuralActivationKindCount) return false;
        // These two kinds leave the layer's slots as they were. On the last layer they are served
        // by the output slots below.
        if (kind == NEURAL_ACT_SOFTMAX || kind == NEURAL_ACT_PER_UNIT) continue;
        k->layerActivations[l] = activationOf(set, kind);
        k->layerDerivatives[l] = derivativeOf(set, kind);
    }
    const uint32_t out = config->activationKinds[layers - 1];
    // Also covers layerCount = 1, where the loop above has checked nothing.
    if (!outputKindAllowed(out)) return false;
    k->outputActivationPerUnit = NeuralScalar_outputPerUnit;
    k->outputActivationPerUnitIndexed = NeuralScalar_outputPerUnitIndexed;
    // For per-unit outputs the single-kind slots keep their earlier contents, so callers must use
    // the two per-unit slots instead.
    if (out != NEURAL_ACT_PER_UNIT) {
        k->outputActivation = activationOf(set, out);
        // The indexed form comes from the portable table for both sets.
        k->outputActivationIndexed = kNeuralScalarIndexedActivations[out];
        k->classTargetDelta = set.vector && out == NEURAL_ACT_SOFTMAX ? NeuralAvx_softmaxClassDelta
                                                                      : kNeuralScalarClassDeltas[out];
        k->vectorTargetDelta = kNeuralScalarVectorDeltas[out];
    }
    const uint32_t gate = config->gateActivation;
    // Checked for every configuration, whether or not the network has gates.
    if (gate != NEURAL_ACT_LOGISTIC && gate != NEURAL_ACT_FAST_SIGMOID) return false;
    k->gateActivation = activationOf(set, gate);
    k->gateDerivative = derivativeOf(set, gate);
    return true;
}

void bindProducts(NeuralKernels* k, const NeuralProductKernels& p) {
    k->matVec = p.matVec;
    k->matVecAdd = p.matVecAdd;
    k->matVecRows = p.matVecRows;
    k->matVecRowsAdd = p.matVecRowsAdd;
    k->matVec2 = p.matVec2;
}

void bindElements(NeuralKernels* k, const NeuralElementKernels& e) {
    k->vectorAdd = e.vectorAdd;
    k->vectorMul = e.vectorMul;
    k->vectorMulTo = e.vectorMulTo;
    k->vectorMulAdd = e.vectorMulAdd;
    k->vectorAxpy = e.vectorAxpy;
    k->vectorDiffMul = e.vectorDiffMul;
    k->vectorScaledDiffMul = e.vectorScaledDiffMul;
    k->matrixScale = e.matrixScale;
    k->meanAbsDiff = e.meanAbsDiff;
    k->rmsDiff = e.rmsDiff;
    k->vectorGatedMix = e.vectorGatedMix;
    k->vectorClamp = e.vectorClamp;
}

constexpr NeuralProductKernels kScalarProducts = {
    NeuralScalar_matVec, NeuralScalar_matVecAdd, NeuralScalar_matVecRows, NeuralScalar_matVecRowsAdd,
    NeuralScalar_matVec2,
};

constexpr NeuralElementKernels kScalarElements = {
    NeuralScalar_vectorAdd,    NeuralScalar_vectorMul,        NeuralScalar_vectorMulTo,
    NeuralScalar_vectorMulAdd, NeuralScalar_vectorAxpy,       NeuralScalar_vectorDiffMul,
    NeuralScalar_vectorScaledDiffMul, NeuralScalar_matrixScale, NeuralScalar_meanAbsDiff,
    NeuralScalar_rmsDiff,      NeuralScalar_vectorGatedMix,   NeuralScalar_vectorClamp,
};

// N comes from the destination; `from` is a bare pointer, so its table must have at least N
// entries.
template <typename T, size_t N>
void copySlots(T (&to)[N], const T* from) {
    for (size_t i = 0; i < N; ++i) to[i] = from[i];
}

}  // namespace

bool NeuralKernels_bind(NeuralKernels* k, int32_t* vectorWidth, uint32_t level, const NeuralNetConfig* config) {
    // No level replaces the merge kernels, so they are settled once. An unsupported arity returns
    // before *vectorWidth or any other slot is written.
    switch (config->mergeArity) {
        case 0:
            k->mergeOutputs = nullptr;
            k->mergeOutputsIndexed = nullptr;
            k->mergeDelta = nullptr;
            break;
        case 2:
            k->mergeOutputs = NeuralScalar_mergeOutputs2;
            k->mergeOutputsIndexed = NeuralScalar_mergeOutputsIndexed2;
            k->mergeDelta = NeuralScalar_mergeDelta2;
            break;
        case 3:
            k->mergeOutputs = NeuralScalar_mergeOutputs3;
            k->mergeOutputsIndexed = NeuralScalar_mergeOutputsIndexed3;
            k->mergeDelta = NeuralScalar_mergeDelta3;
            break;
        default: return false;
    }

    *vectorWidth = 1;
    bindProducts(k, kScalarProducts);
    copySlots(k->backpropUpdate, kNeuralScalarBackpropUpdates);
    copySlots(k->update, kNeuralScalarUpdates);
    copySlots(k->applyUpdate, kNeuralScalarApplyUpdates);
    bindElements(k, kScalarElements);
    const ActivationSet scalar = {kNeuralScalarActivations, kNeuralScalarDerivatives, false};
    // A bad activation kind fails here for every level, before the level itself is looked at.
    if (!bindActivations(k, config, scalar)) return false;

    switch (level) {
        case NEURAL_SIMD_SCALAR: return true;
        case NEURAL_SIMD_SSE2:
            *vectorWidth = 4;
            // Only these five slots change at this level; the row-list products, updates and
            // activations stay portable.
            k->matVec = NeuralSse2_matVec;
            k->matVecAdd = NeuralSse2_matVecAdd;
            k->matVec2 = NeuralSse2_matVec2;
            k->vectorMulTo = NeuralSse2_vectorMulTo;
            k->vectorMulAdd = NeuralSse2_vectorMulAdd;
            return true;
        case NEURAL_SIMD_AVX8:
        case NEURAL_SIMD_AVX16: {
            const bool wide = level == NEURAL_SIMD_AVX16;
            *vectorWidth = wide ? 16 : 8;
            bindProducts(k, wide ? kNeuralAvx16Products : kNeuralAvx8Products);
            // Backprop and apply kernels exist in the 8-wide form only. They serve both widths,
            // since a row padded to 16 is two blocks of 8 per step.
            copySlots(k->backpropUpdate, kNeuralAvx8BackpropUpdates);
            copySlots(k->update, wide ? kNeuralAvx16Updates : kNeuralAvx8Updates);
            copySlots(k->applyUpdate, kNeuralAvx8ApplyUpdates);
            bindElements(k, wide ? kNeuralAvx16Elements : kNeuralAvx8Elements);
            const ActivationSet avx = {kNeuralAvxActivations, kNeuralAvxDerivatives, true};
            // Writes the same slots as the portable pass, now preferring vector entries and
            // falling back where one is null.
            return bindActivations(k, config, avx);
        }
        // An unknown level is noticed only here, so the table already holds the complete portable
        // set and a width of 1 when false is returned.
        default: return false;
    }
}

}  // namespace qu

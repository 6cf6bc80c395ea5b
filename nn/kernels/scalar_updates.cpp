// Portable update kernels: back-propagation through a block with its
// update, the update alone, and the application of accumulated gradients.
#include <cmath>

#include "nn/kernels/kernels_scalar.h"
#include "nn/kernels/update_variants.h"

namespace qu {
namespace {

using Rule = NeuralUpdateRule;
using Extra = NeuralUpdateExtra;
using Variant = NeuralUpdateVariantInfo;
// The entries are used as template arguments, so the tests on V.rule and V.extra have constant
// outcomes in each instance and the inner loops carry no choice of rule at run time.
constexpr const NeuralUpdateVariantInfo* kVariants = kNeuralUpdateVariantInfo;

// One element's update: etaD is eta * d (times x gives the step), g the
// gradient d * x (d alone for accumulation).
template <Variant V>
inline float updateElement(float w, float* m, float* gAcc, float g, float etaD, float x, const NeuralUpdateParams* p) {
    // Decay shrinks the old weight before the step is added; the step itself is not decayed.
    const float decayed = V.extra == Extra::kDecay ? p->decayFactor * w : w;
    switch (V.rule) {
        case Rule::kSgd:
            // Steps are added, not subtracted, because the output deltas are target minus output
            // and already point towards a lower error.
            return V.extra == Extra::kDecay ? decayed + etaD * x : etaD * x + w;
        case Rule::kMomentum:
            *m = etaD * x + p->momentum * *m;
            // The moment holds the last step. With a new step of 0.1, momentum 0.9 and a stored
            // 0.5 it becomes 0.1 + 0.45 = 0.55, and a weight of 1 moves to 1.55.
            return decayed + *m;
        case Rule::kRms:
            *m = g * (1.0f - p->rmsDecay) * g + p->rmsDecay * *m;
            // The epsilon under the root prevents a division by zero while the running mean square
            // is still 0. With g = 2, rmsDecay 0.9 and a stored 0, the mean becomes 0.4 and the
            // step is about 3.16 times the learning rate.
            return (1.0f / sqrtf(*m + kNeuralRmsEpsilon)) * g * p->learningRate + decayed;
        case Rule::kAccumulate:
            *gAcc = *gAcc + x * g;
            // The weight comes back unchanged; the gradient waits in the matrix for applyUpdate.
            return w;
    }
    return w;
}

// q is the row's squared length and c the longest length allowed. Row 3, 4 has q = 25; with c = 1
// the factor is sqrt(1 / 25) = 0.2 and the row becomes 0.6, 0.8. Shorter rows are left as they
// are.
void rescaleRow(float* row, int32_t L, float q, float c) {
    const float c2 = c * c;
    if (!(q > c2)) return;
    const float s = sqrtf(c2 / q);
    for (int32_t j = 0; j < L; ++j) row[j] = row[j] * s;
}

// Exempts the bias from decay without a branch in the inner loop: dividing here cancels the later
// multiplication, apart from rounding. With a factor of 0.5 a bias of 2 becomes 4, then 2 again.
// It must run once before the rows are updated, and decayFactor must not be 0.
template <Variant V>
void decayBiasColumn(float* w, int32_t biasColumn, int32_t L, int32_t rows, const NeuralUpdateParams* p) {
    if (V.extra != Extra::kDecay) return;
    for (int32_t i = 0; i < rows; ++i) w[static_cast<int64_t>(i) * L + biasColumn] /= p->decayFactor;
}

template <Variant V, bool Backprop>
void updateBlock(NeuralVector* in, const NeuralVector* out, NeuralMatrix* m, int32_t first,
                 const NeuralUpdateParams* p) {
    const int32_t L = in->padded;
    const int32_t rows = out->n;
    const float* x = in->outputs;
    // When several blocks read the same input, the one processed first clears the deltas and the
    // others add their share.
    if (Backprop && first)
        for (int32_t j = 0; j < L; ++j) in->deltas[j] = 0.0f;
    decayBiasColumn<V>(m->weights, in->n, L, rows, p);
    for (int32_t i = 0; i < rows; ++i) {
        const float d = out->deltas[i];
        const float etaD = p->learningRate * d;
        const int64_t base = static_cast<int64_t>(i) * L;
        float* w = m->weights + base;
        const bool usesMoments = V.rule == Rule::kMomentum || V.rule == Rule::kRms;
        // Moments and gradients are addressed only for the rules that use them, so plain SGD never
        // touches either array.
        float* mom = usesMoments ? m->moments + base : nullptr;
        float* acc = V.rule == Rule::kAccumulate ? m->gradients + base : nullptr;
        float q = 0.0f;
        for (int32_t j = 0; j < L; ++j) {
            // Has to come before the weight is written, so that the error is passed back through
            // the weight used in the forward pass and not the updated one.
            if (Backprop) in->deltas[j] += w[j] * d;
            // Accumulation gets d alone because updateElement multiplies by x itself; passing d *
            // x would count x twice.
            const float g = V.rule == Rule::kAccumulate ? d : d * x[j];
            w[j] = updateElement<V>(w[j], mom ? mom + j : nullptr, acc ? acc + j : nullptr, g, etaD, x[j], p);
            // Sums the new weights, bias column included, so the norm is known at the end of the
            // row without a second pass.
            if (V.extra == Extra::kMaxNorm) q += w[j] * w[j];
        }
        if (V.extra == Extra::kMaxNorm) rescaleRow(w, L, q, p->maxNorm);
    }
}

template <Variant V>
void backpropUpdate(NeuralVector* in, const NeuralVector* out, NeuralMatrix* m, int32_t first,
                    const NeuralUpdateParams* p) {
    updateBlock<V, true>(in, out, m, first, p);
}

template <Variant V>
void updateOnly(const NeuralVector* in, const NeuralVector* out, NeuralMatrix* m, const NeuralUpdateParams* p) {
    // The update alone never writes the input's deltas.
    updateBlock<V, false>(const_cast<NeuralVector*>(in), out, m, 0, p);
}

// Uses up the gradients gathered by the accumulate variant, taking each sum as it stands: it is
// not divided by a sample count, so the step grows with the number of samples accumulated.
template <Variant V>
void applyUpdate(NeuralMatrix* m, int32_t biasColumn, int32_t L, int32_t rows, const NeuralUpdateParams* p) {
    decayBiasColumn<V>(m->weights, biasColumn, L, rows, p);
    for (int32_t r = 0; r < rows; ++r) {
        const int64_t base = static_cast<int64_t>(r) * L;
        float* w = m->weights + base;
        float* g = m->gradients + base;
        const bool usesMoments = V.rule == Rule::kMomentum || V.rule == Rule::kRms;
        float* mom = usesMoments ? m->moments + base : nullptr;
        float q = 0.0f;
        for (int32_t j = 0; j < L; ++j) {
            const float gj = g[j];
            // x = 1 turns the per-sample rules into their accumulated forms.
            const float etaG = p->learningRate * gj;
            w[j] = updateElement<V>(w[j], mom ? mom + j : nullptr, nullptr, gj, etaG, 1.0f, p);
            // Zeroed in the same pass so the next accumulation starts afresh; gj was read
            // beforehand.
            g[j] = 0.0f;
            if (V.extra == Extra::kMaxNorm) q += w[j] * w[j];
        }
        if (V.extra == Extra::kMaxNorm) rescaleRow(w, L, q, p->maxNorm);
    }
}

}  // namespace

// The position is the variant number, so the order here must match NeuralUpdateVariant.
const NeuralBackpropUpdateFn kNeuralScalarBackpropUpdates[kNeuralUpdateVariants] = {
    backpropUpdate<kVariants[0]>, backpropUpdate<kVariants[1]>, backpropUpdate<kVariants[2]>,
    backpropUpdate<kVariants[3]>, backpropUpdate<kVariants[4]>, backpropUpdate<kVariants[5]>,
    backpropUpdate<kVariants[6]>, backpropUpdate<kVariants[7]>, backpropUpdate<kVariants[8]>,
    backpropUpdate<kVariants[9]>,
};

const NeuralUpdateFn kNeuralScalarUpdates[kNeuralUpdateVariants] = {
    updateOnly<kVariants[0]>, updateOnly<kVariants[1]>, updateOnly<kVariants[2]>, updateOnly<kVariants[3]>,
    updateOnly<kVariants[4]>, updateOnly<kVariants[5]>, updateOnly<kVariants[6]>, updateOnly<kVariants[7]>,
    updateOnly<kVariants[8]>, updateOnly<kVariants[9]>,
};

// Stops at entry 8. An accumulate instance would receive a null accumulator from applyUpdate and
// write through it.
const NeuralApplyUpdateFn kNeuralScalarApplyUpdates[kNeuralApplyVariants] = {
    applyUpdate<kVariants[0]>, applyUpdate<kVariants[1]>, applyUpdate<kVariants[2]>,
    applyUpdate<kVariants[3]>, applyUpdate<kVariants[4]>, applyUpdate<kVariants[5]>,
    applyUpdate<kVariants[6]>, applyUpdate<kVariants[7]>, applyUpdate<kVariants[8]>,
};

}  // namespace qu

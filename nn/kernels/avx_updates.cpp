// Level-3 and level-4 update kernels over whole blocks of the padded row.
// To keep divisions and square roots out of the loops they differ from the
// portable forms in three points: the bias column is multiplied by 1/decay,
// the rms step uses the approximate reciprocal square root, and max-norm rows
// are rescaled by rsqrt(q / c^2).
#include "nn/kernels/avx_common.h"
#include "nn/kernels/kernels_avx.h"
#include "nn/kernels/update_variants.h"

namespace qu {
namespace {

using Rule = NeuralUpdateRule;
using Extra = NeuralUpdateExtra;
using Variant = NeuralUpdateVariantInfo;
constexpr const NeuralUpdateVariantInfo* kVariants = kNeuralUpdateVariantInfo;

// Every scalar parameter is broadcast once per kernel call. The block loops then only read
// registers or stack slots.
struct Constants {
    __m256 eta, momentum, decay, rho, oneMinusRho, epsilon;
    explicit Constants(const NeuralUpdateParams* p)
        : eta(_mm256_set1_ps(p->learningRate)),
          momentum(_mm256_set1_ps(p->momentum)),
          decay(_mm256_set1_ps(p->decayFactor)),
          rho(_mm256_set1_ps(p->rmsDecay)),
          oneMinusRho(_mm256_set1_ps(1.0f - p->rmsDecay)),
          epsilon(_mm256_set1_ps(kNeuralRmsEpsilon)) {}
};

// One block's new weights. etaD * x is the per-sample step (etaD = eta * d),
// g the gradient; m and acc point at the block's moment and gradient state.
template <Variant V>
QU_AVX_INLINE __m256 updateBlock(__m256 w, float* m, float* acc, __m256 g, __m256 etaDx, const Constants& k) {
    // Decay shrinks the old weight before the step is added, so the step itself is not decayed: w
    // = 2, decay 0.9 and a step of 0.1 give 1.8 + 0.1 = 1.9.
    const __m256 base = V.extra == Extra::kDecay ? _mm256_mul_ps(k.decay, w) : w;
    switch (V.rule) {
        case Rule::kSgd:
            return _mm256_add_ps(base, etaDx);
        case Rule::kMomentum: {
            // The stored moment already contains the learning rate. With momentum 0.9, m = 0.2 and
            // a step of 0.01 the new moment is 0.19, and the weight moves by that whole amount.
            const __m256 mv = _mm256_add_ps(etaDx, _mm256_mul_ps(k.momentum, _mm256_loadu_ps(m)));
            _mm256_storeu_ps(m, mv);
            return _mm256_add_ps(base, mv);
        }
        // Here m holds a running mean of g * g. The learning rate must stay out of g, because it
        // would otherwise enter the mean; that is why this rule ignores etaDx and multiplies by
        // eta last. Epsilon is added under the root, not to the root.
        case Rule::kRms: {
            const __m256 mv = _mm256_add_ps(_mm256_mul_ps(k.rho, _mm256_loadu_ps(m)),
                                            _mm256_mul_ps(_mm256_mul_ps(g, g), k.oneMinusRho));
            _mm256_storeu_ps(m, mv);
            const __m256 step = _mm256_mul_ps(_mm256_mul_ps(g, _mm256_rsqrt_ps(_mm256_add_ps(mv, k.epsilon))), k.eta);
            return _mm256_add_ps(base, step);
        }
        // The weights come back unchanged, without decay, and only the gradient sum grows. This is
        // the one rule that dereferences acc.
        case Rule::kAccumulate:
            _mm256_storeu_ps(acc, _mm256_add_ps(_mm256_loadu_ps(acc), g));
            return w;
    }
    return w;
}

// Cancels in advance the decay that updateBlock applies to every column: with decay 0.5 a bias of
// 3 becomes 6 here and 3 again in the block loop. It must run exactly once before the rows are
// updated, and decayFactor must not be 0.
template <Variant V>
QU_AVX_INLINE void scaleBiasColumn(float* w, int32_t biasColumn, int64_t L, int32_t rows, const NeuralUpdateParams* p) {
    if (V.extra != Extra::kDecay) return;
    const float r = 1.0f / p->decayFactor;
    for (int32_t i = 0; i < rows; ++i) w[i * L + biasColumn] *= r;
}

// qLanes holds the squared sum of the whole padded row, bias included. For c = 2 and q = 25 the
// factor is rsqrt(25 / 4) = 0.4 approximately, which takes the norm from 5 to 2.
QU_AVX_INLINE void rescaleRow(float* row, int32_t L, __m256 qLanes, float c) {
    const float q = avxLaneSum(qLanes);
    const float c2 = c * c;
    // The negated comparison also returns for a NaN sum, so such a row is left as it is.
    if (!(q > c2)) return;
    const __m256 s = _mm256_set1_ps(avxRsqrt(q / c2));
    for (int32_t j = 0; j < L; j += 8) _mm256_storeu_ps(row + j, _mm256_mul_ps(_mm256_loadu_ps(row + j), s));
}

// Blocks of 8 * B columns per step (B = 2 for the 16-wide update-only
// kernels); the max-norm sum takes the halves of a step in column order.
template <Variant V, bool Backprop, int B>
void updateRows(NeuralVector* in, const NeuralVector* out, NeuralMatrix* m, int32_t first, const NeuralUpdateParams* p) {
    const int32_t L = in->padded;
    const int32_t rows = out->n;
    const float* x = in->outputs;
    const Constants k(p);
    // Only a call with `first` set clears the deltas. Later calls add to them, so several matrices
    // reading the same input vector can sum their contributions.
    if (Backprop && first)
        for (int32_t j = 0; j < L; j += 8) _mm256_storeu_ps(in->deltas + j, _mm256_setzero_ps());
    // The bias sits in the column right after the n inputs, so the padded length must exceed
    // in->n.
    scaleBiasColumn<V>(m->weights, in->n, L, rows, p);
    const bool usesMoments = V.rule == Rule::kMomentum || V.rule == Rule::kRms;
    for (int32_t i = 0; i < rows; ++i) {
        const float di = out->deltas[i];
        const __m256 d = _mm256_set1_ps(di);
        const __m256 etaD = _mm256_set1_ps(p->learningRate * di);
        const int64_t base = static_cast<int64_t>(i) * L;
        float* w = m->weights + base;
        float* mom = usesMoments ? m->moments + base : nullptr;
        float* acc = V.rule == Rule::kAccumulate ? m->gradients + base : nullptr;
        __m256 q = _mm256_setzero_ps();
        // Whole steps are written, so L must be a multiple of 8 * B. With L = 24 and B = 2 the
        // step at j = 16 would run to column 31, into the next row.
        for (int32_t j = 0; j < L; j += 8 * B) {
            avxPrefetch(w + j);
            if (mom) avxPrefetch(mom + j);
            if (acc) avxPrefetch(acc + j);
            for (int h = 0; h < B; ++h) {
                const int32_t c = j + 8 * h;
                const __m256 wv = _mm256_loadu_ps(w + c);
                // The deltas need the weights from before this update, so wv is loaded and used
                // here ahead of the store to w.
                if (Backprop)
                    _mm256_storeu_ps(in->deltas + c, _mm256_add_ps(_mm256_loadu_ps(in->deltas + c), _mm256_mul_ps(wv, d)));
                const __m256 xv = _mm256_loadu_ps(x + c);
                const __m256 g = V.rule == Rule::kAccumulate ? _mm256_mul_ps(xv, d) : _mm256_mul_ps(d, xv);
                // The step is grouped as (eta * d) * x, whereas g is d * x without the rate. Each
                // rule uses one of the two.
                const __m256 nw = updateBlock<V>(wv, mom ? mom + c : nullptr, acc ? acc + c : nullptr, g,
                                                 _mm256_mul_ps(etaD, xv), k);
                _mm256_storeu_ps(w + c, nw);
                if (V.extra == Extra::kMaxNorm) q = _mm256_add_ps(q, _mm256_mul_ps(nw, nw));
            }
        }
        if (V.extra == Extra::kMaxNorm) rescaleRow(w, L, q, p->maxNorm);
    }
}

template <Variant V>
void backpropUpdate(NeuralVector* in, const NeuralVector* out, NeuralMatrix* m, int32_t first,
                    const NeuralUpdateParams* p) {
    updateRows<V, true, 1>(in, out, m, first, p);
}

// With Backprop false updateRows does not write to `in`; the const_cast only fits the shared
// signature.
template <Variant V, int B>
void updateOnly(const NeuralVector* in, const NeuralVector* out, NeuralMatrix* m, const NeuralUpdateParams* p) {
    updateRows<V, false, B>(const_cast<NeuralVector*>(in), out, m, 0, p);
}

// Turns the sums gathered by the kAccumulate rule into one weight step. V must not itself be
// kAccumulate, since acc is passed as null.
template <Variant V>
void applyUpdate(NeuralMatrix* m, int32_t biasColumn, int32_t L, int32_t rows, const NeuralUpdateParams* p) {
    const Constants k(p);
    scaleBiasColumn<V>(m->weights, biasColumn, L, rows, p);
    const bool usesMoments = V.rule == Rule::kMomentum || V.rule == Rule::kRms;
    for (int32_t r = 0; r < rows; ++r) {
        const int64_t base = static_cast<int64_t>(r) * L;
        float* w = m->weights + base;
        float* g = m->gradients + base;
        float* mom = usesMoments ? m->moments + base : nullptr;
        __m256 q = _mm256_setzero_ps();
        for (int32_t j = 0; j < L; j += 8) {
            avxPrefetch(w + j);
            avxPrefetch(g + j);
            if (mom) avxPrefetch(mom + j);
            const __m256 gv = _mm256_loadu_ps(g + j);
            const __m256 nw = updateBlock<V>(_mm256_loadu_ps(w + j), mom ? mom + j : nullptr, nullptr, gv,
                                             _mm256_mul_ps(k.eta, gv), k);
            _mm256_storeu_ps(w + j, nw);
            // Clearing in the same pass lets the next round of accumulation start from zero. A
            // second apply without new samples would still decay the weights or move them by
            // momentum.
            _mm256_storeu_ps(g + j, _mm256_setzero_ps());
            if (V.extra == Extra::kMaxNorm) q = _mm256_add_ps(q, _mm256_mul_ps(nw, nw));
        }
        if (V.extra == Extra::kMaxNorm) rescaleRow(w, L, q, p->maxNorm);
    }
}

}  // namespace

// Entry i must be built from kVariants[i], because the position is the variant's index. An entry
// left out at the end would be a null pointer.
const NeuralBackpropUpdateFn kNeuralAvx8BackpropUpdates[kNeuralUpdateVariants] = {
    backpropUpdate<kVariants[0]>, backpropUpdate<kVariants[1]>, backpropUpdate<kVariants[2]>,
    backpropUpdate<kVariants[3]>, backpropUpdate<kVariants[4]>, backpropUpdate<kVariants[5]>,
    backpropUpdate<kVariants[6]>, backpropUpdate<kVariants[7]>, backpropUpdate<kVariants[8]>,
    backpropUpdate<kVariants[9]>,
};

const NeuralUpdateFn kNeuralAvx8Updates[kNeuralUpdateVariants] = {
    updateOnly<kVariants[0], 1>, updateOnly<kVariants[1], 1>, updateOnly<kVariants[2], 1>,
    updateOnly<kVariants[3], 1>, updateOnly<kVariants[4], 1>, updateOnly<kVariants[5], 1>,
    updateOnly<kVariants[6], 1>, updateOnly<kVariants[7], 1>, updateOnly<kVariants[8], 1>,
    updateOnly<kVariants[9], 1>,
};

// These take two blocks per step and therefore need rows padded to a multiple of 16.
const NeuralUpdateFn kNeuralAvx16Updates[kNeuralUpdateVariants] = {
    updateOnly<kVariants[0], 2>, updateOnly<kVariants[1], 2>, updateOnly<kVariants[2], 2>,
    updateOnly<kVariants[3], 2>, updateOnly<kVariants[4], 2>, updateOnly<kVariants[5], 2>,
    updateOnly<kVariants[6], 2>, updateOnly<kVariants[7], 2>, updateOnly<kVariants[8], 2>,
    updateOnly<kVariants[9], 2>,
};

const NeuralApplyUpdateFn kNeuralAvx8ApplyUpdates[kNeuralApplyVariants] = {
    applyUpdate<kVariants[0]>, applyUpdate<kVariants[1]>, applyUpdate<kVariants[2]>,
    applyUpdate<kVariants[3]>, applyUpdate<kVariants[4]>, applyUpdate<kVariants[5]>,
    applyUpdate<kVariants[6]>, applyUpdate<kVariants[7]>, applyUpdate<kVariants[8]>,
};

}  // namespace qu

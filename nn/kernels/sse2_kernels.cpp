// Level-2 kernels. Built with -msse2 only; shares no inline code with the
// rest of the library. Each output row keeps four lane sums (lane k takes the
// columns j with j mod 4 = k, in order) reduced as (l0 + l1) + (l2 + l3).
#include <emmintrin.h>

#include "nn/kernels/kernels_sse2.h"

namespace qu {
namespace {

constexpr int kPrefetchFloats = 512 / 4;

__attribute__((always_inline)) inline float laneSum(__m128 v) {
    const __m128 pairs = _mm_add_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs)));
}

// Adds the products of R rows (row stride L, L/4 blocks) with x into acc.
template <int R>
__attribute__((always_inline)) inline void accumulateRows(__m128* acc, const float* w, int32_t L, const float* x) {
    for (int32_t j = 0; j < L; j += 4) {
        const __m128 xj = _mm_loadu_ps(x + j);
        _Pragma("GCC unroll 16")
        for (int r = 0; r < R; ++r) {
            const float* row = w + static_cast<int64_t>(r) * L + j;
            if ((j & 15) == 0) _mm_prefetch(reinterpret_cast<const char*>(row + kPrefetchFloats), _MM_HINT_NTA);
            acc[r] = _mm_add_ps(acc[r], _mm_mul_ps(_mm_loadu_ps(row), xj));
        }
    }
}

// out.sums[i] for rows [0, rows): lane 0 starts from starts[i] when given.
template <int R>
__attribute__((always_inline)) inline void rowGroup(float* sums, const float* starts, const float* w1, int32_t L1,
                                                    const float* x1, const float* w2, int32_t L2, const float* x2) {
    __m128 acc[R];
    _Pragma("GCC unroll 16")
    for (int r = 0; r < R; ++r) acc[r] = starts ? _mm_set_ss(starts[r]) : _mm_setzero_ps();
    accumulateRows<R>(acc, w1, L1, x1);
    if (w2) accumulateRows<R>(acc, w2, L2, x2);
    _Pragma("GCC unroll 16")
    for (int r = 0; r < R; ++r) sums[r] = laneSum(acc[r]);
}

void products(float* sums, int32_t rows, bool add, const float* w1, int32_t L1, const float* x1, const float* w2,
              int32_t L2, const float* x2) {
    int32_t i = 0;
    for (; i + 4 <= rows; i += 4)
        rowGroup<4>(sums + i, add ? sums + i : nullptr, w1 + static_cast<int64_t>(i) * L1, L1, x1,
                    w2 ? w2 + static_cast<int64_t>(i) * L2 : nullptr, L2, x2);
    for (; i < rows; ++i)
        rowGroup<1>(sums + i, add ? sums + i : nullptr, w1 + static_cast<int64_t>(i) * L1, L1, x1,
                    w2 ? w2 + static_cast<int64_t>(i) * L2 : nullptr, L2, x2);
}

}  // namespace

void NeuralSse2_matVec(const NeuralVector* in, NeuralVector* out, const float* w) {
    products(out->sums, out->n, false, w, in->padded, in->outputs, nullptr, 0, nullptr);
}

void NeuralSse2_matVecAdd(const NeuralVector* in, NeuralVector* out, const float* w) {
    products(out->sums, out->n, true, w, in->padded, in->outputs, nullptr, 0, nullptr);
}

void NeuralSse2_matVec2(NeuralVector* out, const NeuralVector* in1, const NeuralVector* in2, const float* w1,
                        const float* w2) {
    products(out->sums, out->n, false, w1, in1->padded, in1->outputs, w2, in2->padded, in2->outputs);
}

void NeuralSse2_vectorMulTo(float* c, const float* a, const float* b, int32_t n) {
    for (int32_t i = 0; i < n; i += 4) _mm_storeu_ps(c + i, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
}

void NeuralSse2_vectorMulAdd(float* c, const float* a, const float* b, int32_t n) {
    for (int32_t i = 0; i < n; i += 4)
        _mm_storeu_ps(c + i, _mm_add_ps(_mm_loadu_ps(c + i), _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i))));
}

}  // namespace qu

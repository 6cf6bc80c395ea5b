// Level-3 and level-4 matrix-vector products. Lane k of a row's accumulator
// takes the columns j with j mod 8 = k in order (level 4: one accumulator for
// columns 0-7 and one for 8-15 of every 16-column step, added lane by lane at
// the end). Several rows run side by side; each keeps its own order, so the
// results do not depend on how the rows are grouped.
#include "nn/kernels/avx_common.h"
#include "nn/kernels/kernels_avx.h"

namespace qu {
namespace {

// acc[r * B + b]: row r, half b. B = 1 (8-wide) or 2 (16-wide).
template <int R, int B>
QU_AVX_INLINE void accumulateRows(__m256* acc, const float* w, int64_t L, const float* x) {
    const int32_t cols = static_cast<int32_t>(L);
    int32_t j = 0;
    for (; j + 16 <= cols; j += 16) {
        const __m256 x0 = _mm256_loadu_ps(x + j);
        const __m256 x1 = _mm256_loadu_ps(x + j + 8);
        _Pragma("GCC unroll 16")
        for (int r = 0; r < R; ++r) {
            const float* row = w + r * L + j;
            avxPrefetch(row);
            const __m256 p0 = _mm256_mul_ps(_mm256_loadu_ps(row), x0);
            const __m256 p1 = _mm256_mul_ps(_mm256_loadu_ps(row + 8), x1);
            if (B == 1) {
                acc[r] = _mm256_add_ps(_mm256_add_ps(acc[r], p0), p1);
            } else {
                acc[r * B] = _mm256_add_ps(acc[r * B], p0);
                acc[r * B + 1] = _mm256_add_ps(acc[r * B + 1], p1);
            }
        }
    }
    if (B == 1 && j < cols) {  // a last block of 8
        const __m256 x0 = _mm256_loadu_ps(x + j);
        _Pragma("GCC unroll 16")
        for (int r = 0; r < R; ++r) acc[r] = _mm256_add_ps(acc[r], _mm256_mul_ps(_mm256_loadu_ps(w + r * L + j), x0));
    }
}

template <int R, int B>
QU_AVX_INLINE void rowGroup(float* sums, bool add, const float* w1, int64_t L1, const float* x1, const float* w2,
                            int64_t L2, const float* x2) {
    __m256 acc[R * B];
    _Pragma("GCC unroll 16")
    for (int r = 0; r < R; ++r) {
        acc[r * B] = add ? avxFirstLane(sums[r]) : _mm256_setzero_ps();
        if (B == 2) acc[r * B + 1] = _mm256_setzero_ps();
    }
    accumulateRows<R, B>(acc, w1, L1, x1);
    if (w2) accumulateRows<R, B>(acc, w2, L2, x2);
    _Pragma("GCC unroll 16")
    for (int r = 0; r < R; ++r)
        sums[r] = avxLaneSum(B == 2 ? _mm256_add_ps(acc[r * B], acc[r * B + 1]) : acc[r * B]);
}

template <int B>
void products(float* sums, int32_t rows, bool add, const float* w1, int32_t L1, const float* x1, const float* w2,
              int32_t L2, const float* x2) {
    constexpr int G = B == 1 ? 8 : 4;
    int32_t i = 0;
    const auto rowsOf = [](const float* w, int32_t i, int32_t L) { return w ? w + static_cast<int64_t>(i) * L : w; };
    for (; i + G <= rows; i += G)
        rowGroup<G, B>(sums + i, add, rowsOf(w1, i, L1), L1, x1, rowsOf(w2, i, L2), L2, x2);
    for (; i + G / 2 <= rows; i += G / 2)
        rowGroup<G / 2, B>(sums + i, add, rowsOf(w1, i, L1), L1, x1, rowsOf(w2, i, L2), L2, x2);
    for (; i < rows; ++i) rowGroup<1, B>(sums + i, add, rowsOf(w1, i, L1), L1, x1, rowsOf(w2, i, L2), L2, x2);
}

template <int B, bool Add>
void matVec(const NeuralVector* in, NeuralVector* out, const float* w) {
    products<B>(out->sums, out->n, Add, w, in->padded, in->outputs, nullptr, 0, nullptr);
}

template <int B, bool Add>
void matVecRows(const NeuralVector* in, NeuralVector* out, const float* w, const uint32_t* rows, int32_t count) {
    const int64_t L = in->padded;
    for (int32_t k = 0; k < count; ++k) {
        const uint32_t r = rows[k];
        rowGroup<1, B>(out->sums + r, Add, w + r * L, L, in->outputs, nullptr, 0, nullptr);
    }
}

template <int B>
void matVec2(NeuralVector* out, const NeuralVector* in1, const NeuralVector* in2, const float* w1, const float* w2) {
    products<B>(out->sums, out->n, false, w1, in1->padded, in1->outputs, w2, in2->padded, in2->outputs);
}

}  // namespace

const NeuralProductKernels kNeuralAvx8Products = {
    matVec<1, false>, matVec<1, true>, matVecRows<1, false>, matVecRows<1, true>, matVec2<1>,
};

const NeuralProductKernels kNeuralAvx16Products = {
    matVec<2, false>, matVec<2, true>, matVecRows<2, false>, matVecRows<2, true>, matVec2<2>,
};

}  // namespace qu

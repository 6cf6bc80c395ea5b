// Level-3 and level-4 element-wise kernels, block scale and difference
// statistics: ceil(n / w) whole blocks of w = 8 * B floats.
#include "nn/kernels/avx_common.h"
#include "nn/kernels/kernels_avx.h"

namespace qu {
namespace {

// Runs op(offset) over every 8-float block of ceil(n / (8 B)) steps.
template <int B, typename Op>
QU_AVX_INLINE void forBlocks(int32_t n, Op op) {
    // The end is rounded up: n = 20 gives 24 for B = 1 and 32 for B = 2. Every buffer must be
    // accessible that far, and the lanes past n are computed and stored too. For n <= 0 nothing
    // runs.
    const int32_t end = avxBlocks(n, 8 * B) * 8 * B;
    for (int32_t j = 0; j < end; j += 8) op(j);
}

// Relies on a variable named j at the point of use, here the lambda's parameter.
#define QU_LOAD(p) _mm256_loadu_ps((p) + j)

template <int B>
void vectorAdd(float* a, const float* b, int32_t n) {
    forBlocks<B>(n, [=](int32_t j) { _mm256_storeu_ps(a + j, _mm256_add_ps(QU_LOAD(a), QU_LOAD(b))); });
}

template <int B>
void vectorMul(float* a, const float* b, int32_t n) {
    forBlocks<B>(n, [=](int32_t j) { _mm256_storeu_ps(a + j, _mm256_mul_ps(QU_LOAD(a), QU_LOAD(b))); });
}

// c may be the same pointer as a or b, since a block is loaded in full before it is stored.
// Buffers overlapping at another offset would read values already overwritten.
template <int B>
void vectorMulTo(float* c, const float* a, const float* b, int32_t n) {
    forBlocks<B>(n, [=](int32_t j) { _mm256_storeu_ps(c + j, _mm256_mul_ps(QU_LOAD(a), QU_LOAD(b))); });
}

template <int B>
void vectorMulAdd(float* c, const float* a, const float* b, int32_t n) {
    forBlocks<B>(n, [=](int32_t j) {
        _mm256_storeu_ps(c + j, _mm256_add_ps(QU_LOAD(c), _mm256_mul_ps(QU_LOAD(a), QU_LOAD(b))));
    });
}

template <int B>
void vectorAxpy(float* a, const float* b, float s, int32_t n) {
    const __m256 sv = _mm256_set1_ps(s);
    forBlocks<B>(n, [=](int32_t j) { _mm256_storeu_ps(a + j, _mm256_add_ps(_mm256_mul_ps(sv, QU_LOAD(b)), QU_LOAD(a))); });
}

template <int B>
void vectorDiffMul(float* c, const float* d, const float* a, const float* b, int32_t n) {
    forBlocks<B>(n, [=](int32_t j) {
        _mm256_storeu_ps(c + j, _mm256_mul_ps(_mm256_sub_ps(QU_LOAD(a), QU_LOAD(b)), QU_LOAD(d)));
    });
}

// The scalar is the minuend: s = 1, b = 0.25 and a = 0.5 give (1 - 0.25) * 0.5 = 0.375.
template <int B>
void vectorScaledDiffMul(float* c, const float* a, const float* b, float s, int32_t n) {
    const __m256 sv = _mm256_set1_ps(s);
    forBlocks<B>(n, [=](int32_t j) { _mm256_storeu_ps(c + j, _mm256_mul_ps(_mm256_sub_ps(sv, QU_LOAD(b)), QU_LOAD(a))); });
}

// g = 1 selects a and g = 0 selects b; g = 0.25 with a = 8 and b = 4 gives 2 + 3 = 5.
template <int B>
void vectorGatedMix(float* c, const float* a, const float* b, const float* g, int32_t n) {
    const __m256 one = _mm256_set1_ps(1.0f);
    forBlocks<B>(n, [=](int32_t j) {
        const __m256 gv = QU_LOAD(g);
        _mm256_storeu_ps(c + j, _mm256_add_ps(_mm256_mul_ps(gv, QU_LOAD(a)), _mm256_mul_ps(_mm256_sub_ps(one, gv), QU_LOAD(b))));
    });
}

// The limit must not be negative: with -1 the bounds swap and every element becomes 1.
template <int B>
void vectorClamp(float* a, int32_t n, const float* limit) {
    const __m256 hi = _mm256_set1_ps(*limit);
    const __m256 lo = _mm256_set1_ps(-*limit);
    // min(a, L) answers L for a NaN.
    forBlocks<B>(n, [=](int32_t j) { _mm256_storeu_ps(a + j, _mm256_max_ps(_mm256_min_ps(QU_LOAD(a), hi), lo)); });
}

#undef QU_LOAD

// B does not enter the body, as rows padded to 16 are also whole blocks of 8. rowLength must be a
// multiple of 8.
template <int B>
void matrixScale(float* w, int32_t biasColumn, int32_t rowLength, int32_t rows, float s) {
    const __m256 sv = _mm256_set1_ps(s);
    for (int32_t r = 0; r < rows; ++r) {
        float* row = w + static_cast<int64_t>(r) * rowLength;
        // Saving and restoring the bias keeps its exact bits, with no rounding from a scale and
        // its inverse.
        const float bias = row[biasColumn];
        for (int32_t j = 0; j < rowLength; j += 8) _mm256_storeu_ps(row + j, _mm256_mul_ps(_mm256_loadu_ps(row + j), sv));
        row[biasColumn] = bias;
    }
}

// Sum of f(a - b) over the blocks covering n, two accumulators at width 16.
template <int B, bool Square>
QU_AVX_INLINE float diffSum(const float* a, const float* b, int32_t n) {
    // Lanes between n and the end of the last step are summed as well, so a and b must agree there
    // for the result to describe n elements only.
    __m256 acc[B];
    for (int h = 0; h < B; ++h) acc[h] = _mm256_setzero_ps();
    const int32_t end = avxBlocks(n, 8 * B) * 8 * B;
    for (int32_t j = 0; j < end; j += 8 * B)
        for (int h = 0; h < B; ++h) {
            const __m256 e = _mm256_sub_ps(_mm256_loadu_ps(a + j + 8 * h), _mm256_loadu_ps(b + j + 8 * h));
            acc[h] = _mm256_add_ps(acc[h], Square ? _mm256_mul_ps(e, e) : avxAbs(e));
        }
    // The index B - 1 stays within the array when B = 1, where this arm is compiled but not
    // chosen.
    return avxLaneSum(B == 2 ? _mm256_add_ps(acc[0], acc[B - 1]) : acc[0]);
}

template <int B>
float meanAbsDiff(const float* a, const float* b, int32_t n) {
    // The reciprocal is approximate, so the mean is too. n must be positive: n = 0 gives 0 *
    // infinity, a NaN.
    return diffSum<B, false>(a, b, n) * avxRcp(static_cast<float>(n));
}

template <int B>
float rmsDiff(const float* a, const float* b, int32_t n) {
    const float q = diffSum<B, true>(a, b, n) * avxRcp(static_cast<float>(n));
    // The root is formed as q * rsqrt(q), about 9 * 1/3 = 3 for q = 9. Zero needs its own answer
    // because rsqrt(0) is infinite and the product would be NaN.
    return q == 0.0f ? 0.0f : q * avxRsqrt(q);
}

template <int B>
constexpr NeuralElementKernels elementKernels() {
    // The order must follow the struct's fields. Swapping two kernels of one type, such as
    // vectorAdd and vectorMul, would still compile.
    return {vectorAdd<B>,     vectorMul<B>,   vectorMulTo<B>, vectorMulAdd<B>,   vectorAxpy<B>,     vectorDiffMul<B>,
            vectorScaledDiffMul<B>, matrixScale<B>, meanAbsDiff<B>, rmsDiff<B>, vectorGatedMix<B>, vectorClamp<B>};
}

}  // namespace

const NeuralElementKernels kNeuralAvx8Elements = elementKernels<1>();
const NeuralElementKernels kNeuralAvx16Elements = elementKernels<2>();

}  // namespace qu

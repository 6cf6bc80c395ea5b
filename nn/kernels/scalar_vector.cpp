// Portable element-wise kernels, the block scale and difference statistics.
#include <cmath>

#include "nn/kernels/kernels_scalar.h"

namespace qu {

void NeuralScalar_vectorAdd(float* a, const float* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i) a[i] = a[i] + b[i];
}

void NeuralScalar_vectorMul(float* a, const float* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i) a[i] = a[i] * b[i];
}

void NeuralScalar_vectorMulTo(float* c, const float* a, const float* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i) c[i] = a[i] * b[i];
}

void NeuralScalar_vectorMulAdd(float* c, const float* a, const float* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i) c[i] = c[i] + a[i] * b[i];
}

void NeuralScalar_vectorAxpy(float* a, const float* b, float s, int32_t n) {
    for (int32_t i = 0; i < n; ++i) a[i] = s * b[i] + a[i];
}

void NeuralScalar_vectorDiffMul(float* c, const float* d, const float* a, const float* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i) c[i] = (a[i] - b[i]) * d[i];
}

// Computes (s - b) * a, so s = 1 gives a * (1 - b): a = 2 and b = 0.25 yield 1.5.
void NeuralScalar_vectorScaledDiffMul(float* c, const float* a, const float* b, float s, int32_t n) {
    for (int32_t i = 0; i < n; ++i) c[i] = (s - b[i]) * a[i];
}

// Scales in place the first biasColumn elements of each row and leaves the bias and padding after
// them alone. With biasColumn 3 and rowLength 4, elements 0 to 2 change and element 3 keeps its
// value.
void NeuralScalar_matrixScale(float* w, int32_t biasColumn, int32_t rowLength, int32_t rows, float s) {
    for (int32_t r = 0; r < rows; ++r) {
        float* row = w + static_cast<int64_t>(r) * rowLength;
        for (int32_t j = 0; j < biasColumn; ++j) row[j] = row[j] * s;
    }
}

// n must be above 0, since the sum is divided by it.
float NeuralScalar_meanAbsDiff(const float* a, const float* b, int32_t n) {
    float s = 0.0f;
    for (int32_t i = 0; i < n; ++i) s += fabsf(a[i] - b[i]);
    return s / static_cast<float>(n);
}

// Differences of 3 and 4 give sqrt(25 / 2), about 3.54. As with the mean, n must be above 0.
float NeuralScalar_rmsDiff(const float* a, const float* b, int32_t n) {
    float s = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float e = a[i] - b[i];
        s += e * e;
    }
    return sqrtf(s / static_cast<float>(n));
}

// g = 1 selects a and g = 0 selects b; g = 0.25 with a = 8 and b = 4 gives 3 + 2 = 5.
void NeuralScalar_vectorGatedMix(float* c, const float* a, const float* b, const float* g, int32_t n) {
    for (int32_t i = 0; i < n; ++i) c[i] = (1.0f - g[i]) * b[i] + g[i] * a[i];
}

void NeuralScalar_vectorClamp(float* a, int32_t n, const float* limit) {
    // Read once before the loop, so the bound stays fixed even if limit points into a.
    const float L = *limit;
    for (int32_t i = 0; i < n; ++i) {
        float v = a[i] < L ? a[i] : L;  // a NaN becomes L
        if (-L > v) v = -L;
        a[i] = v;
    }
}

}  // namespace qu

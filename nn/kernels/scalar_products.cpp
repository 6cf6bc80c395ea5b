// Portable matrix-vector products. Each row sums its columns strictly in
// order; four rows run side by side only to overlap their latencies.
#include "nn/kernels/kernels_scalar.h"

namespace qu {
namespace {

float rowProduct(const float* row, int32_t L, const float* x, float s) {
    for (int32_t j = 0; j < L; ++j) s += row[j] * x[j];
    return s;
}

// Adds row i of w times x (length L) to starts[i] for `rows` consecutive rows.
void rowProducts(const float* w, int32_t L, const float* x, int32_t rows, const float* starts, float* results) {
    int32_t i = 0;
    for (; i + 4 <= rows; i += 4) {
        const float* r0 = w + static_cast<int64_t>(i) * L;
        const float* r1 = r0 + L;
        const float* r2 = r1 + L;
        const float* r3 = r2 + L;
        float s0 = starts[i], s1 = starts[i + 1], s2 = starts[i + 2], s3 = starts[i + 3];
        for (int32_t j = 0; j < L; ++j) {
            const float xj = x[j];
            s0 += r0[j] * xj;
            s1 += r1[j] * xj;
            s2 += r2[j] * xj;
            s3 += r3[j] * xj;
        }
        results[i] = s0;
        results[i + 1] = s1;
        results[i + 2] = s2;
        results[i + 3] = s3;
    }
    for (; i < rows; ++i) results[i] = rowProduct(w + static_cast<int64_t>(i) * L, L, x, starts[i]);
}

template <bool Add>
void listedRows(const NeuralVector* in, NeuralVector* out, const float* w, const uint32_t* rows, int32_t count) {
    const int32_t L = in->padded;
    for (int32_t k = 0; k < count; ++k) {
        const uint32_t r = rows[k];
        out->sums[r] = rowProduct(w + static_cast<int64_t>(r) * L, L, in->outputs, Add ? out->sums[r] : 0.0f);
    }
}

// Zero starting values for the plain products, read from a block of zeros so
// that both forms share one row loop.
void productFromZero(const float* w, int32_t L, const float* x, int32_t rows, float* results) {
    float zeros[64] = {};
    for (int32_t i = 0; i < rows; i += 64) {
        const int32_t chunk = rows - i < 64 ? rows - i : 64;
        rowProducts(w + static_cast<int64_t>(i) * L, L, x, chunk, zeros, results + i);
    }
}

}  // namespace

void NeuralScalar_matVec(const NeuralVector* in, NeuralVector* out, const float* w) {
    productFromZero(w, in->padded, in->outputs, out->n, out->sums);
}

void NeuralScalar_matVecAdd(const NeuralVector* in, NeuralVector* out, const float* w) {
    rowProducts(w, in->padded, in->outputs, out->n, out->sums, out->sums);
}

void NeuralScalar_matVecRows(const NeuralVector* in, NeuralVector* out, const float* w, const uint32_t* rows,
                             int32_t count) {
    listedRows<false>(in, out, w, rows, count);
}

void NeuralScalar_matVecRowsAdd(const NeuralVector* in, NeuralVector* out, const float* w, const uint32_t* rows,
                                int32_t count) {
    listedRows<true>(in, out, w, rows, count);
}

void NeuralScalar_matVec2(NeuralVector* out, const NeuralVector* in1, const NeuralVector* in2, const float* w1,
                          const float* w2) {
    // The first block's sums become the starting values of the second.
    productFromZero(w1, in1->padded, in1->outputs, out->n, out->sums);
    rowProducts(w2, in2->padded, in2->outputs, out->n, out->sums, out->sums);
}

}  // namespace qu

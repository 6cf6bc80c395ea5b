// Kernel tables bound per level and padded vectors filled with random data,
// for comparing the vector levels with the portable one.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "counting_allocator.h"
#include "nn/kernels/kernel_binding.h"
#include "nn/layout/neural_layout.h"
#include "nn/kernels/simd_level.h"

namespace qu::test {

inline bool levelAvailable(uint32_t level) {
    uint32_t chosen;
    return NeuralSimd_selectLevel(level, &chosen);
}

#define QU_REQUIRE_LEVEL(level) \
    if (!::qu::test::levelAvailable(level)) GTEST_SKIP() << "processor lacks level " << (level)

// A kernel table for a three-layer configuration: input, one hidden layer of
// `hidden` activation, an output layer of `output` activation.
struct BoundKernels {
    NeuralKernels k{};
    int32_t width = 0;
    NeuralActivationFn activations[3] = {};
    NeuralDerivativeFn derivatives[3] = {};

    bool bind(uint32_t level, uint32_t hidden = NEURAL_ACT_TANH, uint32_t output = NEURAL_ACT_IDENTITY,
              uint32_t gate = NEURAL_ACT_LOGISTIC, int32_t mergeArity = 0) {
        const uint32_t kinds[3] = {NEURAL_ACT_IDENTITY, hidden, output};
        NeuralNetConfig config{};
        config.layerCount = 3;
        config.activationKinds = kinds;
        config.gateActivation = gate;
        config.mergeArity = mergeArity;
        k = NeuralKernels{};
        k.layerActivations = activations;
        k.layerDerivatives = derivatives;
        return NeuralKernels_bind(&k, &width, level, &config);
    }
};

// A padded vector with training planes that frees itself.
class TestVector {
public:
    TestVector(int32_t n, int32_t width, bool training = true) {
        EXPECT_TRUE(NeuralVector_init(testEngine(), &v_, n, width, training));
    }
    ~TestVector() { NeuralVector_free(testEngine(), &v_); }
    TestVector(const TestVector&) = delete;
    TestVector& operator=(const TestVector&) = delete;
    NeuralVector* operator->() { return &v_; }
    NeuralVector* get() { return &v_; }
    // Units get values in [-range, range); bias and padding keep the layout.
    void fill(RandomState* r, float range = 1.0f) {
        for (int32_t i = 0; i < v_.n; ++i) {
            v_.sums[i] = (2.0f * RandomService_uniform(testEngine(), r) - 1.0f) * range;
            v_.outputs[i] = (2.0f * RandomService_uniform(testEngine(), r) - 1.0f) * range;
            if (v_.deltas) v_.deltas[i] = (2.0f * RandomService_uniform(testEngine(), r) - 1.0f) * range;
        }
    }
    std::vector<float> plane(const float* p) const { return std::vector<float>(p, p + v_.padded); }

private:
    NeuralVector v_{};
};

// A block of rows x the padded length of its input, padding columns zero.
class TestMatrix {
public:
    TestMatrix(int32_t rows, int32_t inputUnits, int32_t width, bool training = true)
        : rows_(rows), units_(inputUnits), stride_(NeuralLayout_padded(inputUnits, width)) {
        EXPECT_TRUE(NeuralMatrix_init(testEngine(), &m_, static_cast<int64_t>(rows) * stride_, width, training));
    }
    ~TestMatrix() { NeuralMatrix_free(testEngine(), &m_); }
    TestMatrix(const TestMatrix&) = delete;
    TestMatrix& operator=(const TestMatrix&) = delete;
    NeuralMatrix* get() { return &m_; }
    int32_t stride() const { return stride_; }
    int64_t count() const { return static_cast<int64_t>(rows_) * stride_; }
    void fill(float* plane, RandomState* r, float lo, float hi) {
        for (int32_t i = 0; i < rows_; ++i)
            for (int32_t j = 0; j <= units_; ++j)
                plane[static_cast<int64_t>(i) * stride_ + j] = lo + (hi - lo) * RandomService_uniform(testEngine(), r);
    }
    // Copies of the planes in a common layout of units + 1 columns.
    std::vector<float> dense(const float* plane) const {
        std::vector<float> out;
        for (int32_t i = 0; i < rows_; ++i)
            for (int32_t j = 0; j <= units_; ++j) out.push_back(plane[static_cast<int64_t>(i) * stride_ + j]);
        return out;
    }
    void load(float* plane, const std::vector<float>& dense) {
        for (int32_t i = 0; i < rows_; ++i)
            for (int32_t j = 0; j <= units_; ++j)
                plane[static_cast<int64_t>(i) * stride_ + j] = dense[static_cast<size_t>(i) * (units_ + 1) + j];
    }

private:
    NeuralMatrix m_{};
    int32_t rows_, units_, stride_;
};

inline constexpr uint32_t kVectorLevels[] = {NEURAL_SIMD_SSE2, NEURAL_SIMD_AVX8, NEURAL_SIMD_AVX16};
inline constexpr uint32_t kAllLevels[] = {NEURAL_SIMD_SCALAR, NEURAL_SIMD_SSE2, NEURAL_SIMD_AVX8, NEURAL_SIMD_AVX16};
// Unit counts on and off the block boundaries of every width.
inline constexpr int32_t kSizes[] = {1, 3, 7, 8, 15, 16, 17, 31, 40};

}  // namespace qu::test

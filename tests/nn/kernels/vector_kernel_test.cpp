// Element-wise kernels, block scale and statistics at every level against
// the portable level; output deltas, per-unit outputs and merges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/nn/kernel_fixture.h"

namespace qu {
namespace {

using test::BoundKernels;
using test::TestVector;

// Five padded arrays a, b, c, d, g of one width for n units.
struct Arrays {
    // padded is larger than n at every width because of the bias slot. Elements past n start at 0,
    // so a kernel that runs over the padded length reads defined values.
    explicit Arrays(int32_t n, int32_t width) : n(n), padded(NeuralLayout_padded(n, width)) {
        for (auto& p : planes) p.assign(static_cast<size_t>(padded), 0.0f);
    }
    void fill(RandomState* r) {
        // Fills the n units with values from -1 to 1 and leaves the padding at zero.
        for (auto& p : planes)
            for (int32_t i = 0; i < n; ++i) p[i] = 2.0f * RandomService_uniform(test::testEngine(), r) - 1.0f;
    }
    float* operator[](int k) { return planes[k].data(); }
    int32_t n, padded;
    std::vector<float> planes[5];
};

class VectorKernelAtLevel : public ::testing::TestWithParam<uint32_t> {};

TEST_P(VectorKernelAtLevel, ElementWiseKernelsMatchThePortableLevel) {
    const uint32_t level = GetParam();
    QU_REQUIRE_LEVEL(level);
    BoundKernels b, s;
    ASSERT_TRUE(b.bind(level));
    ASSERT_TRUE(s.bind(NEURAL_SIMD_SCALAR));
    RandomState r;
    RandomService_seed(test::testEngine(), &r, 31);
    const float limit = 0.5f;
    using Run = void (*)(const NeuralKernels&, Arrays&, int32_t count, float limit);
    // Each entry wraps one kernel behind a common signature, so the same call can run on either
    // level's table. The lambdas capture nothing, which lets them convert to plain function
    // pointers; limit is passed in for the one kernel that needs it.
    const struct {
        const char* name;
        Run run;
    } kernels[] = {
        {"vectorAdd", [](const NeuralKernels& k, Arrays& x, int32_t c, float) { k.vectorAdd(x[0], x[1], c); }},
        {"vectorMul", [](const NeuralKernels& k, Arrays& x, int32_t c, float) { k.vectorMul(x[0], x[1], c); }},
        {"vectorMulTo", [](const NeuralKernels& k, Arrays& x, int32_t c, float) { k.vectorMulTo(x[2], x[0], x[1], c); }},
        {"vectorMulAdd", [](const NeuralKernels& k, Arrays& x, int32_t c, float) { k.vectorMulAdd(x[2], x[0], x[1], c); }},
        {"vectorAxpy", [](const NeuralKernels& k, Arrays& x, int32_t c, float) { k.vectorAxpy(x[0], x[1], 0.3f, c); }},
        {"vectorDiffMul",
         [](const NeuralKernels& k, Arrays& x, int32_t c, float) { k.vectorDiffMul(x[2], x[3], x[0], x[1], c); }},
        {"vectorScaledDiffMul",
         [](const NeuralKernels& k, Arrays& x, int32_t c, float) { k.vectorScaledDiffMul(x[2], x[0], x[1], 1.0f, c); }},
        {"vectorGatedMix",
         [](const NeuralKernels& k, Arrays& x, int32_t c, float) { k.vectorGatedMix(x[2], x[0], x[1], x[4], c); }},
        {"vectorClamp", [](const NeuralKernels& k, Arrays& x, int32_t c, float l) { k.vectorClamp(x[0], c, &l); }},
    };
    for (int32_t n : test::kSizes) {
        for (const auto& kernel : kernels) {
            // x has the tested level's padding and y is the width 1 reference.
            Arrays x(n, b.width), y(n, 1);
            x.fill(&r);
            x[0][0] = NAN;  // clamps to +limit at every level
            // Copied after the NaN is in place, so both sides start from the same bits. n elements
            // is the part the two layouts share.
            for (int k = 0; k < 5; ++k) std::memcpy(y[k], x[k], sizeof(float) * n);
            // The vector level gets the padded count and may work in whole vectors with no
            // remainder loop, while the portable level gets n. What happens in the padding is not
            // compared.
            kernel.run(b.k, x, x.padded, limit);
            kernel.run(s.k, y, n, limit);
            // All five arrays are compared, not just the destination, so a kernel that writes to
            // one of its inputs fails too.
            for (int k = 0; k < 5; ++k)
                for (int32_t i = 0; i < n; ++i) {
                    // The planted NaN passes through some of the kernels, and NaN never equals
                    // itself. It has to be matched with isnan before the exact comparison.
                    if (std::isnan(y[k][i])) {
                        ASSERT_TRUE(std::isnan(x[k][i])) << kernel.name;
                        continue;
                    }
                    // Exact equality is wanted, so these kernels must round as the portable ones
                    // do. Turning a multiply and add into one fused operation rounds once instead
                    // of twice and can break this.
                    ASSERT_EQ(x[k][i], y[k][i]) << kernel.name << " level " << level << " n " << n << " i " << i;
                }
        }
    }
}

// The x86 min and max instructions return their second operand when either one is NaN, so the
// order of operands decides where a NaN ends up. This test fixes the answer at the upper limit.
TEST_P(VectorKernelAtLevel, ClampSendsNaNToTheUpperLimit) {
    const uint32_t level = GetParam();
    QU_REQUIRE_LEVEL(level);
    BoundKernels b;
    ASSERT_TRUE(b.bind(level));
    Arrays x(3, b.width);
    x[0][0] = NAN;
    x[0][1] = -9.0f;
    x[0][2] = 0.25f;
    const float limit = 1.0f;
    b.k.vectorClamp(x[0], x.padded, &limit);
    EXPECT_EQ(x[0][0], 1.0f);
    EXPECT_EQ(x[0][1], -1.0f);
    EXPECT_EQ(x[0][2], 0.25f);
}

TEST_P(VectorKernelAtLevel, MatrixScaleKeepsBiasAndPadding) {
    const uint32_t level = GetParam();
    QU_REQUIRE_LEVEL(level);
    BoundKernels b;
    ASSERT_TRUE(b.bind(level));
    test::TestMatrix m(3, 5, b.width);
    RandomState r;
    RandomService_seed(test::testEngine(), &r, 1);
    // Values from 0.5 to 1 are never zero, so a bias that was scaled by mistake cannot look
    // unchanged.
    m.fill(m.get()->weights, &r, 0.5f, 1.0f);
    const std::vector<float> before = m.dense(m.get()->weights);
    // The block is scaled in place twice, so the expected factor is the product so far: 0.5 after
    // the first pass, 0 after the second.
    float expectedFactor = 1.0f;
    for (float s : {0.5f, 0.0f}) {
        expectedFactor *= s;
        b.k.matrixScale(m.get()->weights, 5, m.stride(), 3, s);
        const std::vector<float> after = m.dense(m.get()->weights);
        // A dense row has 6 values, 5 weights and the bias at index 5. In the padded block the
        // columns from 6 to the stride must still be 0.
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 5; ++j) EXPECT_EQ(after[i * 6 + j], before[i * 6 + j] * expectedFactor) << s;
            EXPECT_EQ(after[i * 6 + 5], before[i * 6 + 5]);
            for (int j = 6; j < m.stride(); ++j) EXPECT_EQ(m.get()->weights[i * m.stride() + j], 0.0f);
        }
    }
}

TEST_P(VectorKernelAtLevel, DifferenceStatistics) {
    const uint32_t level = GetParam();
    QU_REQUIRE_LEVEL(level);
    BoundKernels b;
    ASSERT_TRUE(b.bind(level));
    RandomState r;
    RandomService_seed(test::testEngine(), &r, 3);
    for (int32_t n : test::kSizes) {
        Arrays x(n, b.width);
        x.fill(&r);
        // The reference sums are kept in double so that their own rounding stays far below the
        // tolerance.
        double absSum = 0, sqSum = 0;
        for (int32_t i = 0; i < n; ++i) {
            const double e = static_cast<double>(x[0][i]) - x[1][i];
            absSum += std::fabs(e);
            sqSum += e * e;
        }
        // The count is n, not the padded length used for the element-wise kernels, because it is
        // also the divisor of the mean.
        EXPECT_NEAR(b.k.meanAbsDiff(x[0], x[1], n), absSum / n, 4e-4 * absSum / n) << n;
        EXPECT_NEAR(b.k.rmsDiff(x[0], x[1], n), std::sqrt(sqSum / n), 4e-4 * std::sqrt(sqSum / n)) << n;
        // Equal arrays must give exactly 0. A root computed as x times an estimated 1 / sqrt(x)
        // would give 0 times infinity here, which is NaN, so zero needs its own handling.
        EXPECT_EQ(b.k.rmsDiff(x[0], x[0], n), 0.0f);
        EXPECT_EQ(b.k.meanAbsDiff(x[0], x[0], n), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, VectorKernelAtLevel, ::testing::ValuesIn(test::kAllLevels));

// Output deltas of each output kind for a vector target and a class target.
TEST(OutputDelta, VectorAndClassTargetsFoldTheOutputDerivative) {
    struct Case {
        uint32_t kind;
        float lo;
    };
    // lo is the target given to the classes that were not named: -1 for kinds 1 and 8, 0 for the
    // rest.
    for (const Case c : {Case{0, 0}, Case{1, -1}, Case{2, 0}, Case{3, 0}, Case{8, -1}, Case{10, 0}}) {
        BoundKernels b;
        ASSERT_TRUE(b.bind(NEURAL_SIMD_SCALAR, NEURAL_ACT_TANH, c.kind));
        TestVector v(4, 1);
        // The outputs are not the activation of these sums. That shows which plane a derivative
        // reads: kinds 1 and 2 take it from the outputs, 8 and 10 from the sums.
        const float sums[4] = {0.0f, 0.5f, -1.0f, 2.0f}, outs[4] = {0.1f, 0.2f, 0.3f, 0.4f};
        const float target[4] = {1.0f, 0.0f, 0.5f, -0.5f};
        std::memcpy(v->sums, sums, sizeof sums);
        std::memcpy(v->outputs, outs, sizeof outs);
        v->deltas[4] = 9.0f;
        // The derivative expected for each kind; kinds 0 and 3 have the factor 1, so their delta
        // is the plain error. For kind 2 and unit 0 the delta is (1.0 - 0.1) * 0.1 * 0.9 = 0.081.
        const auto factor = [&](int i) -> double {
            switch (c.kind) {
                case 1: return 1 - outs[i] * outs[i];
                case 2: return outs[i] * (1 - outs[i]);
                case 8: return 1 / std::pow(1 + std::fabs(sums[i]), 2);
                case 10: return 0.5 / std::pow(1 + std::fabs(sums[i]), 2);
                default: return 1;
            }
        };
        double loss = 0;
        // The return value is the mean squared error without the derivative. The errors 0.9, -0.2,
        // 0.2 and -0.9 give 1.70 / 4 = 0.425 for each kind.
        const float got = b.k.vectorTargetDelta(v.get(), target);
        for (int i = 0; i < 4; ++i) {
            const double e = target[i] - outs[i];
            loss += e * e;
            EXPECT_NEAR(v->deltas[i], e * factor(i), 1e-6) << c.kind;
        }
        EXPECT_NEAR(got, loss / 4, 1e-6);
        // Class 2 gets target 1 and the others get lo. For kind 1 and unit 0 that is (-1 - 0.1) *
        // (1 - 0.01) = -1.089.
        b.k.classTargetDelta(v.get(), 2);
        for (int i = 0; i < 4; ++i) {
            const double t = i == 2 ? 1.0 : c.lo;
            EXPECT_NEAR(v->deltas[i], (t - outs[i]) * factor(i), 1e-6) << c.kind;
        }
        EXPECT_EQ(v->deltas[4], 9.0f);  // past the units nothing is written
    }
}

TEST(OutputDelta, TargetEqualToOutputsGivesZero) {
    BoundKernels b;
    ASSERT_TRUE(b.bind(NEURAL_SIMD_SCALAR, NEURAL_ACT_TANH, NEURAL_ACT_TANH));
    TestVector v(3, 1);
    v->outputs[0] = 0.25f;
    v->outputs[2] = -0.5f;
    // The target pointer is the vector's own output plane. This works as long as the kernel writes
    // to the deltas alone.
    EXPECT_EQ(b.k.vectorTargetDelta(v.get(), v->outputs), 0.0f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v->deltas[i], 0.0f);
}

TEST(OutputDelta, SoftmaxClassDeltasSumToZeroAtEveryLevel) {
    for (uint32_t level : test::kAllLevels) {
        // Skips a missing level and goes on with the others, since one test body covers them all.
        if (!test::levelAvailable(level)) continue;
        BoundKernels b;
        ASSERT_TRUE(b.bind(level, NEURAL_ACT_TANH, NEURAL_ACT_SOFTMAX));
        TestVector v(11, b.width);
        RandomState r;
        RandomService_seed(test::testEngine(), &r, level);
        v.fill(&r, 3.0f);
        // The class delta reads the outputs, so the activation has to run first.
        b.k.outputActivation(v.get());
        b.k.classTargetDelta(v.get(), 4);
        double sum = 0;
        for (int i = 0; i < 11; ++i) {
            sum += v->deltas[i];
            // For softmax the delta is the target minus the output, with no derivative factor. It
            // is a single subtraction, so it can be compared exactly.
            EXPECT_EQ(v->deltas[i], (i == 4 ? 1.0f : 0.0f) - v->outputs[i]) << level;
        }
        // The target sums to 1 and so do the softmax outputs, hence the deltas cancel up to
        // rounding.
        EXPECT_NEAR(sum, 0.0, 1e-5);
    }
}

TEST(PerUnitOutput, KindsPerUnitWithOneSoftmaxGroup) {
    BoundKernels b;
    ASSERT_TRUE(b.bind(NEURAL_SIMD_SCALAR, NEURAL_ACT_TANH, NEURAL_ACT_PER_UNIT));
    // With a per-unit output the four ordinary entries are null, so a caller has to branch to the
    // per-unit functions before using them.
    EXPECT_EQ(b.k.outputActivation, nullptr);
    EXPECT_EQ(b.k.outputActivationIndexed, nullptr);
    EXPECT_EQ(b.k.classTargetDelta, nullptr);
    EXPECT_EQ(b.k.vectorTargetDelta, nullptr);
    TestVector v(6, 1);
    const float sums[6] = {0.5f, 1.0f, 2.0f, 3.0f, -1.0f, 4.0f};
    std::memcpy(v->sums, sums, sizeof sums);
    for (int i = 0; i < 6; ++i) v->outputs[i] = 42.0f;
    // Kind 1 is tanh, 2 is logistic, and all units of kind 3 together form one softmax group. Here
    // the group is units 2 and 3.
    const uint32_t kinds[7] = {1, 2, 3, 3, 0, 5, 0};
    b.k.outputActivationPerUnit(v.get(), kinds);
    EXPECT_FLOAT_EQ(v->outputs[0], tanhf(0.5f));
    EXPECT_FLOAT_EQ(v->outputs[1], 1.0f / (1.0f + expf(-1.0f)));
    EXPECT_FLOAT_EQ(v->outputs[2] + v->outputs[3], 1.0f);
    // The group holds the sums 2 and 3, so unit 2 gets e^2 / (e^2 + e^3) = 1 / (1 + e), about
    // 0.269. The other units' sums play no part.
    EXPECT_FLOAT_EQ(v->outputs[2], 1.0f / (1.0f + expf(1.0f)));
    EXPECT_EQ(v->outputs[4], 42.0f);  // kinds 0 and above 3 keep their outputs
    EXPECT_EQ(v->outputs[5], 42.0f);

    // A group whose values are all the lowest float stops before any exponential.
    const uint32_t groupOnly[7] = {3, 3, 0, 0, 0, 0, 0};
    v->sums[0] = v->sums[1] = kNeuralLowest;
    // 7 would be replaced by any write, even by an equal share of 0.5 for each unit, so these
    // values show that the group is left as it was.
    v->outputs[0] = v->outputs[1] = 7.0f;
    b.k.outputActivationPerUnit(v.get(), groupOnly);
    EXPECT_EQ(v->outputs[0], 7.0f);
    EXPECT_EQ(v->outputs[1], 7.0f);

    // The listed form runs over the listed units only, the group among them.
    const int32_t units[2] = {3, 2};
    // The step before overwrote sums 0 and 1, so the whole plane is restored.
    std::memcpy(v->sums, sums, sizeof sums);
    for (int i = 0; i < 6; ++i) v->outputs[i] = 42.0f;
    b.k.outputActivationPerUnitIndexed(v.get(), units, 2, kinds);
    EXPECT_FLOAT_EQ(v->outputs[2] + v->outputs[3], 1.0f);
    EXPECT_EQ(v->outputs[0], 42.0f);
}

TEST(ListedOutput, SoftmaxAmongListedUnitsOnly) {
    BoundKernels b;
    ASSERT_TRUE(b.bind(NEURAL_SIMD_SCALAR, NEURAL_ACT_TANH, NEURAL_ACT_SOFTMAX));
    TestVector v(5, 1);
    for (int i = 0; i < 5; ++i) {
        v->sums[i] = static_cast<float>(i);
        v->outputs[i] = -1.0f;
    }
    // The list need not be sorted. The softmax runs over the sums 4, 0 and 2 alone, so unit 4 gets
    // e^4 / (e^4 + e^2 + 1), about 0.867, and units 1 and 3 add nothing to the divisor.
    const int32_t units[3] = {4, 0, 2};
    b.k.outputActivationIndexed(v.get(), units, 3);
    EXPECT_FLOAT_EQ(v->outputs[0] + v->outputs[2] + v->outputs[4], 1.0f);
    EXPECT_EQ(v->outputs[1], -1.0f);
    EXPECT_EQ(v->outputs[3], -1.0f);
}

TEST(Merge, PairAndTripleFormsAddOutputsAndSpreadDeltas) {
    for (int32_t arity : {2, 3}) {
        BoundKernels b;
        ASSERT_TRUE(b.bind(NEURAL_SIMD_SCALAR, NEURAL_ACT_TANH, NEURAL_ACT_IDENTITY, NEURAL_ACT_LOGISTIC, arity));
        TestVector raw(4, 1), merged(2, 1);
        for (int i = 0; i < 4; ++i) raw->outputs[i] = static_cast<float>(i + 1) * 10.0f;
        // Unit 0 merges raw 0, 1 (and 4 = the bias input); unit 1 merges raw 1, 3 (and 1 again).
        const int32_t table2[4] = {0, 1, 1, 3}, table3[6] = {0, 1, 4, 1, 3, 1};
        // The table holds arity entries for each merged unit in turn, so unit 1 starts at index 2
        // for pairs and at index 3 for triples.
        const int32_t* table = arity == 2 ? table2 : table3;
        b.k.mergeOutputs(raw.get(), merged.get(), table);
        // Merging writes to the sums. The raw outputs are 10, 20, 30, 40 and the bias 1, so a pair
        // gives 10 + 20 = 30 and a triple 10 + 20 + 1 = 31.
        EXPECT_EQ(merged->sums[0], arity == 2 ? 30.0f : 31.0f);
        // Pairs give 20 + 40 = 60. The triple names raw 1 twice, and it counts twice: 20 + 40 + 20
        // = 80.
        EXPECT_EQ(merged->sums[1], arity == 2 ? 60.0f : 80.0f);
        // Cleared so that the right value can come only from the indexed call, which lists just
        // unit 1.
        merged->sums[1] = 0;
        const uint32_t listed[1] = {1};
        b.k.mergeOutputsIndexed(raw.get(), merged.get(), table, listed, 1);
        EXPECT_EQ(merged->sums[1], arity == 2 ? 60.0f : 80.0f);
        merged->deltas[0] = 1.0f;
        merged->deltas[1] = 2.0f;
        // mergeDelta has to clear the raw deltas before adding to them: the 5s must not show in
        // the results, and raw unit 2, which no entry names, must end at 0.
        for (int j = 0; j < raw->padded; ++j) raw->deltas[j] = 5.0f;
        b.k.mergeDelta(raw.get(), merged.get(), table);
        EXPECT_EQ(raw->deltas[0], 1.0f);
        // Raw 1 collects from each entry that names it: 1 + 2 = 3 for pairs, 1 + 2 + 2 = 5 for
        // triples.
        EXPECT_EQ(raw->deltas[1], arity == 2 ? 3.0f : 5.0f);
        EXPECT_EQ(raw->deltas[2], 0.0f);  // named by no entry
        EXPECT_EQ(raw->deltas[3], 2.0f);
        // In the triple form the bias slot is a named source like any other and gets unit 0's
        // delta of 1.
        EXPECT_EQ(raw->deltas[4], arity == 2 ? 0.0f : 1.0f);
    }
}

}  // namespace
}  // namespace qu

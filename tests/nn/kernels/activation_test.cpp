// Activations and derivatives of every kind at every level against double
// precision, with the tolerances of each level's approximations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/nn/kernel_fixture.h"

namespace qu {
namespace {

using test::BoundKernels;
using test::TestVector;

// Runs each kernel over a small padded vector and compares the result with formulas evaluated in
// double. Each test binds a BoundKernels for one level, fills sums, runs the activation and, where
// derivatives are covered, runs the derivative on the same vector, because it scales deltas in
// place using the sums and outputs left there. The expected values come from a pair of reference
// functions, and the allowed error from a pair of tolerance functions keyed by kind and level.
// Parameterized tests cover random and regular inputs at every level, and the plain tests at the
// end pin exact edge values at one level.
double reference(uint32_t kind, double x) {
    switch (kind) {
        case NEURAL_ACT_IDENTITY: return x;
        case NEURAL_ACT_TANH: return std::tanh(x);
        case NEURAL_ACT_LOGISTIC: return 1 / (1 + std::exp(-x));
        // From 50 on, exp(-x) is too small to change x in double, so returning x loses nothing and
        // keeps exp from overflowing for large x.
        case NEURAL_ACT_SOFTPLUS: return x < 50 ? std::log1p(std::exp(x)) : x;
        case NEURAL_ACT_RELU: return x > 0 ? x : 0;
        case NEURAL_ACT_SIGN: return x > 0 ? 1 : -1;
        case NEURAL_ACT_SOFTSIGN: return x / (1 + std::fabs(x));
        case NEURAL_ACT_SOFTSIGN_TANH: return 2 * x / (1 + std::fabs(2 * x));
        case NEURAL_ACT_FAST_SIGMOID: return 0.5 * x / (1 + std::fabs(x)) + 0.5;
        case NEURAL_ACT_ELU: return x >= 0 ? x : std::expm1(x);
        case NEURAL_ACT_LEAKY_RELU: return x > 0 ? x : 0.01 * x;
        case NEURAL_ACT_SWISH: return x / (1 + std::exp(-x));
    }
    // A kind without a formula gives NaN, and ASSERT_NEAR fails on NaN, so a kind added to
    // kHiddenKinds but not here cannot pass unnoticed.
    return NAN;
}

// Factor by which a derivative kernel must multiply each delta. The caller passes the kernel's own
// output as y, so an error already allowed in the activation is not counted again here.
double referenceFactor(uint32_t kind, double x, double y) {
    switch (kind) {
        case NEURAL_ACT_IDENTITY: return 1;
        case NEURAL_ACT_TANH: return 1 - y * y;
        case NEURAL_ACT_LOGISTIC: return y * (1 - y);
        // With y = ln(1 + e^x) this equals the logistic of x: x = 0 gives y = 0.693 and a factor
        // of 0.5.
        case NEURAL_ACT_SOFTPLUS: return 1 - std::exp(-y);
        case NEURAL_ACT_RELU: return x > 0 ? 1 : 0;
        // The step itself has slope zero, so this kind uses the slope of tanh, computed from x
        // because y is only 1 or -1.
        case NEURAL_ACT_SIGN: return 1 - std::tanh(x) * std::tanh(x);
        case NEURAL_ACT_SOFTSIGN: return 1 / ((1 + std::fabs(x)) * (1 + std::fabs(x)));
        case NEURAL_ACT_SOFTSIGN_TANH: return 2 / ((1 + std::fabs(2 * x)) * (1 + std::fabs(2 * x)));
        case NEURAL_ACT_FAST_SIGMOID: return 0.5 / ((1 + std::fabs(x)) * (1 + std::fabs(x)));
        case NEURAL_ACT_ELU: return y > 0 ? 1 : y + 1;
        case NEURAL_ACT_LEAKY_RELU: return x > 0 ? 1 : 0.01;
        // y / x recovers the logistic of x, which would be 0 / 0 at x = 0; the limit there is 0.5.
        case NEURAL_ACT_SWISH: return x != 0 ? (1 - y) * y / x + y : 0.5;
    }
    return NAN;
}

bool approximatedAtAvx(uint32_t kind) {
    return kind == NEURAL_ACT_TANH || kind == NEURAL_ACT_LOGISTIC || kind == NEURAL_ACT_SOFTSIGN ||
           kind == NEURAL_ACT_SOFTSIGN_TANH || kind == NEURAL_ACT_FAST_SIGMOID;
}

// Allowed error of an activation.
double activationTolerance(uint32_t kind, uint32_t level, double ref) {
    // These limits are wider than the float rounding limit below, which still applies to the same
    // kinds at the lower levels. For tanh and logistic they are absolute, whatever the size of the
    // value.
    if (level >= NEURAL_SIMD_AVX8 && approximatedAtAvx(kind)) {
        switch (kind) {
            case NEURAL_ACT_TANH: return 6e-4;
            case NEURAL_ACT_LOGISTIC: return 4e-4;
            // The reciprocal's error scales the term before the + 0.5.
            case NEURAL_ACT_FAST_SIGMOID: return 1.5 * std::ldexp(1.0, -12) * std::fabs(ref - 0.5) + 1e-7;
            // Relative error plus a small floor, so that a reference of 0 does not demand an exact
            // result. Softsign at x = 1 has ref 0.5 and may be off by about 1.8e-4.
            default: return 1.5 * std::ldexp(1.0, -12) * std::fabs(ref) + 1e-7;
        }
    }
    // A few float steps of the value, or of 1 where the formula adds 1
    // before a logarithm or subtracts it after an exponential.
    return 4 * std::numeric_limits<float>::epsilon() * (std::fabs(ref) + 0.5);
}

// Allowed error of a derivative factor f at output y; formulas such as
// 1 - y^2 lose the bits of y^2 and are held to those.
double factorTolerance(uint32_t kind, uint32_t level, double f, double y) {
    const bool rcp = kind == NEURAL_ACT_SOFTSIGN || kind == NEURAL_ACT_SOFTSIGN_TANH || kind == NEURAL_ACT_FAST_SIGMOID;
    // Tanh and logistic are absent here although their activations are approximated: their factor
    // is a short polynomial in y, and y is taken as the kernel produced it.
    if (level >= NEURAL_SIMD_AVX8 && rcp) return 1.5 * std::ldexp(1.0, -12) * std::fabs(f) + 1e-7;
    // For a saturated tanh, f = 0 and y = 1, which allows about 1.9e-6 instead of nothing.
    return 8 * std::numeric_limits<float>::epsilon() * (std::fabs(f) + 1 + y * y);
}

constexpr uint32_t kHiddenKinds[] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 11, 12, 13};

class ActivationAtLevel : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ActivationAtLevel, EveryHiddenKindMatchesTheReference) {
    const uint32_t level = GetParam();
    // The macro skips by returning from the test body, so it has to stand before the first bind or
    // kernel call.
    QU_REQUIRE_LEVEL(level);
    RandomState r;
    RandomService_seed(test::testEngine(), &r, 21);
    for (uint32_t kind : kHiddenKinds) {
        BoundKernels b;
        ASSERT_TRUE(b.bind(level, kind));
        // Seven units and the bias make exactly 8 values, while 8 units push the bias into a
        // ninth.
        for (int32_t n : {1, 7, 8, 9, 33}) {
            TestVector v(n, b.width);
            v.fill(&r, 6.0f);
            v->sums[0] = 0.0f;  // the special point of several kinds
            // Slot 1 is the hidden layer, which bind gives the kind under test; slots 0 and 2 are
            // input and output.
            b.activations[1](v.get());
            for (int32_t i = 0; i < n; ++i) {
                const double ref = reference(kind, v->sums[i]);
                ASSERT_NEAR(v->outputs[i], ref, activationTolerance(kind, level, ref))
                    << "kind " << kind << " level " << level << " x " << v->sums[i];
            }
            // The bias input and the padding keep their layout values.
            EXPECT_EQ(v->outputs[n], 1.0f) << "kind " << kind << " level " << level;
            // Products sum over the padded length, so a nonzero value left here could leak into
            // the next layer's sums.
            for (int32_t j = n + 1; j < v->padded; ++j) ASSERT_EQ(v->outputs[j], 0.0f);

            // The derivative overwrites deltas, so the old values must be copied first. A delta of
            // 2 at a tanh output of 0.5 becomes 2 * 0.75 = 1.5.
            std::vector<float> deltas = v.plane(v->deltas);
            b.derivatives[1](v.get());
            for (int32_t i = 0; i < n; ++i) {
                const double f = referenceFactor(kind, v->sums[i], v->outputs[i]);
                ASSERT_NEAR(v->deltas[i], deltas[i] * f,
                            std::fabs(deltas[i]) * factorTolerance(kind, level, f, v->outputs[i]))
                    << "kind " << kind << " level " << level << " x " << v->sums[i];
            }
            // Only up to this level must the deltas of the bias and padding stay unchanged; above
            // it the test leaves them open.
            if (level <= NEURAL_SIMD_SSE2) {
                for (int32_t j = n; j < v->padded; ++j) ASSERT_EQ(v->deltas[j], deltas[j]);
            }
        }
    }
}

TEST_P(ActivationAtLevel, SoftmaxSumsToOneAndRestoresTheLayout) {
    const uint32_t level = GetParam();
    QU_REQUIRE_LEVEL(level);
    RandomState r;
    RandomService_seed(test::testEngine(), &r, 5);
    BoundKernels b;
    ASSERT_TRUE(b.bind(level, NEURAL_ACT_TANH, NEURAL_ACT_SOFTMAX));
    for (int32_t n : {1, 5, 8, 13, 16, 40}) {
        TestVector v(n, b.width);
        v.fill(&r, 8.0f);
        // Subtracting the maximum leaves the quotients unchanged and keeps every exponent at or
        // below 0. For sums 1 and 3 the terms are 0.135 and 1, giving 0.119 and 0.881.
        double m = -1e300, s = 0;
        for (int32_t i = 0; i < n; ++i) m = std::max(m, static_cast<double>(v->sums[i]));
        for (int32_t i = 0; i < n; ++i) s += std::exp(v->sums[i] - m);
        b.k.outputActivation(v.get());
        double total = 0;
        for (int32_t i = 0; i < n; ++i) {
            const double ref = std::exp(v->sums[i] - m) / s;
            // The absolute floor outweighs the relative part once ref falls below about 3.3e-5,
            // which the range of 8 easily reaches.
            ASSERT_NEAR(v->outputs[i], ref, 3e-5 * ref + 1e-9) << "level " << level << " n " << n;
            total += v->outputs[i];
        }
        EXPECT_NEAR(total, 1.0, 1e-5);
        EXPECT_EQ(v->outputs[n], 1.0f);
        // Sums are checked as well as outputs, since a softmax that works on whole blocks may
        // alter the bias and padding in either plane.
        EXPECT_EQ(v->sums[n], 1.0f);
        for (int32_t j = n + 1; j < v->padded; ++j) {
            ASSERT_EQ(v->outputs[j], 0.0f);
            ASSERT_EQ(v->sums[j], 0.0f);
        }
    }
}

TEST_P(ActivationAtLevel, SoftmaxOfEqualValuesIsUniform) {
    const uint32_t level = GetParam();
    QU_REQUIRE_LEVEL(level);
    BoundKernels b;
    ASSERT_TRUE(b.bind(level, NEURAL_ACT_TANH, NEURAL_ACT_SOFTMAX));
    TestVector v(10, b.width);
    for (int32_t i = 0; i < 10; ++i) v->sums[i] = 2.5f;
    b.k.outputActivation(v.get());
    // Counting the bias value 1 as an eleventh unit would add e^-1.5 = 0.223 to the total of 10
    // and give 0.098, far outside this limit.
    for (int32_t i = 0; i < 10; ++i) EXPECT_NEAR(v->outputs[i], 0.1f, 4 * std::ldexp(0.1f, -23));
}

TEST_P(ActivationAtLevel, GateKernelsFollowTheConfiguredKind) {
    const uint32_t level = GetParam();
    QU_REQUIRE_LEVEL(level);
    for (uint32_t gate : {NEURAL_ACT_LOGISTIC, NEURAL_ACT_FAST_SIGMOID}) {
        BoundKernels b;
        ASSERT_TRUE(b.bind(level, NEURAL_ACT_TANH, NEURAL_ACT_IDENTITY, gate));
        TestVector v(9, b.width);
        // Covers -4 to 4 in steps of 1, so zero and both signs are included.
        for (int32_t i = 0; i < 9; ++i) v->sums[i] = static_cast<float>(i) - 4.0f;
        b.k.gateActivation(v.get());
        for (int32_t i = 0; i < 9; ++i) {
            const double ref = reference(gate, v->sums[i]);
            EXPECT_NEAR(v->outputs[i], ref, activationTolerance(gate, level, ref)) << gate;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ActivationAtLevel, ::testing::ValuesIn(test::kAllLevels));

TEST(ScalarActivation, EdgeValuesOfTheKinds) {
    struct Case {
        // A factor of NAN marks a case whose derivative is not checked.
        uint32_t kind;
        float x, y, factor;
    };
    // Outputs are compared exactly, so the expected value is built in float with expf; a double
    // exponential could round differently.
    const float e1 = expf(-1.0f);
    const Case cases[] = {
        {NEURAL_ACT_SOFTPLUS, 50.0f, 50.0f, NAN},
        {NEURAL_ACT_SIGN, 0.0f, -1.0f, 1.0f},
        {NEURAL_ACT_SWISH, 0.0f, 0.0f, 0.5f},
        {NEURAL_ACT_ELU, -1.0f, e1 - 1.0f, e1},
        {NEURAL_ACT_LEAKY_RELU, 0.0f, 0.0f, 0.01f},
        {NEURAL_ACT_RELU, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        BoundKernels b;
        ASSERT_TRUE(b.bind(NEURAL_SIMD_SCALAR, c.kind));
        TestVector v(1, 1);
        v->sums[0] = c.x;
        // With a delta of 1, the derivative leaves the bare factor in its place.
        v->deltas[0] = 1.0f;
        b.activations[1](v.get());
        EXPECT_EQ(v->outputs[0], c.y) << c.kind;
        if (std::isnan(c.factor)) continue;
        b.derivatives[1](v.get());
        EXPECT_FLOAT_EQ(v->deltas[0], c.factor) << c.kind;
    }
    // The exponential linear unit passes -0.0 through as x >= 0.
    BoundKernels b;
    ASSERT_TRUE(b.bind(NEURAL_SIMD_SCALAR, NEURAL_ACT_ELU));
    TestVector v(1, 1);
    v->sums[0] = -0.0f;
    b.activations[1](v.get());
    // -0.0 == 0.0 holds, so only signbit can tell that the sign survived.
    EXPECT_TRUE(v->outputs[0] == 0.0f && std::signbit(v->outputs[0]));
    // The rectifier passes a NaN through.
    ASSERT_TRUE(b.bind(NEURAL_SIMD_SCALAR, NEURAL_ACT_RELU));
    v->sums[0] = NAN;
    b.activations[1](v.get());
    // The reference formula would give 0 here because NaN > 0 is false, so this case needs its own
    // check.
    EXPECT_TRUE(std::isnan(v->outputs[0]));
}

TEST(AvxActivation, SaturatesExactlyAndApproximatesZero) {
    QU_REQUIRE_LEVEL(NEURAL_SIMD_AVX8);
    BoundKernels tanhK, logK;
    ASSERT_TRUE(tanhK.bind(NEURAL_SIMD_AVX8, NEURAL_ACT_TANH));
    ASSERT_TRUE(logK.bind(NEURAL_SIMD_AVX8, NEURAL_ACT_LOGISTIC));
    TestVector v(4, 8);
    const float xs[4] = {0.0f, 20.0f, -20.0f, 1e30f};
    for (int i = 0; i < 4; ++i) v->sums[i] = xs[i];
    tanhK.activations[1](v.get());
    // Zero may come out as a small nonzero value, while the saturated inputs below must give
    // exactly 1 or -1.
    EXPECT_LE(std::fabs(v->outputs[0]), 1.5f * std::ldexp(1.0f, -12));
    EXPECT_EQ(v->outputs[1], 1.0f);
    EXPECT_EQ(v->outputs[2], -1.0f);
    EXPECT_EQ(v->outputs[3], 1.0f);
    // Only elements 1 and 2 change; element 0 is still 0 for the logistic check at 0.5.
    v->sums[1] = 40.0f;
    v->sums[2] = -40.0f;
    logK.activations[1](v.get());
    EXPECT_NEAR(v->outputs[0], 0.5f, 0.5f * 1.5f * std::ldexp(1.0f, -12));
    EXPECT_EQ(v->outputs[1], 1.0f);
    EXPECT_EQ(v->outputs[2], 0.0f);
}

TEST(AvxDerivative, RectifierLetsNaNThroughAsOne) {
    QU_REQUIRE_LEVEL(NEURAL_SIMD_AVX8);
    BoundKernels b;
    ASSERT_TRUE(b.bind(NEURAL_SIMD_AVX8, NEURAL_ACT_RELU));
    TestVector v(3, 8);
    v->sums[0] = NAN;
    v->sums[1] = -1.0f;
    v->sums[2] = 2.0f;
    for (int i = 0; i < 3; ++i) v->deltas[i] = 3.0f;
    b.derivatives[1](v.get());
    // The delta is kept, as for a positive sum, whereas referenceFactor would return 0 for NaN.
    EXPECT_EQ(v->deltas[0], 3.0f);
    EXPECT_EQ(v->deltas[1], 0.0f);
    EXPECT_EQ(v->deltas[2], 3.0f);
}

}  // namespace
}  // namespace qu

// Update kernels: the portable rules on hand-checked values, and every
// vector level against the portable level on random data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/nn/kernel_fixture.h"

namespace qu {
namespace {

using test::BoundKernels;
using test::TestMatrix;
using test::TestVector;

// A variant number is read as group times 3 plus extra. Group 1 adds momentum and group 2 the rms
// average; extra 1 adds decay and extra 2 the norm limit. Variant 7, for example, is group 2 with
// extra 1, so it gets rmsDecay 0.9 and decayFactor 0.99.
NeuralUpdateParams paramsFor(int32_t variant) {
    NeuralUpdateParams p{};
    p.learningRate = 0.1f;
    // Decay is a multiplier, so its neutral value is 1, while the zeros from p{} serve for the
    // fields that are left unset.
    p.decayFactor = 1.0f;
    const int32_t group = variant / 3, extra = variant % 3;
    if (variant == kNeuralUpdateAccumulate) return p;
    if (group == 1) p.momentum = 0.9f;
    if (group == 2) p.rmsDecay = 0.9f;
    if (extra == 1) p.decayFactor = 0.99f;
    if (extra == 2) p.maxNorm = 0.5f;
    return p;
}

// Picks the tolerance in expectClose. Vector levels may use a reciprocal square root estimate in
// these variants, so their weights cannot match the portable ones to the last bits.
bool approximated(int32_t variant) {
    return variant >= kNeuralUpdateRms || variant % 3 == 2;  // rsqrt in the rms step or the row rescale
}

// One block's planes in both layouts, the vector level's and the portable one.
struct BlockPair {
    // The names ending in 1 are the width 1 copies that the portable kernels work on; the others
    // have the tested level's padding.
    TestVector in, in1, out, out1;
    TestMatrix m, m1;
    BlockPair(int32_t inUnits, int32_t rows, int32_t width, RandomState* r)
        : in(inUnits, width), in1(inUnits, 1), out(rows, width), out1(rows, 1), m(rows, inUnits, width),
          m1(rows, inUnits, 1) {
        in.fill(r);
        out.fill(r);
        // Inputs and their deltas are copied with one extra element for the bias slot, and the
        // output deltas with the rows alone. Copying padded lengths would overrun the shorter
        // width 1 planes.
        std::memcpy(in1->outputs, in->outputs, sizeof(float) * (inUnits + 1));
        std::memcpy(in1->deltas, in->deltas, sizeof(float) * (inUnits + 1));
        std::memcpy(out1->deltas, out->deltas, sizeof(float) * rows);
        NeuralMatrix* a = m.get();
        m.fill(a->weights, r, -1, 1);
        m.fill(a->gradients, r, -1, 1);
        m.fill(a->moments, r, 0, 1);  // mean squares are never negative
        // The strides differ, so a block cannot be copied in one piece: dense() drops the padding
        // and load() lays the rows out again at the other stride.
        m1.load(m1.get()->weights, m.dense(a->weights));
        m1.load(m1.get()->gradients, m.dense(a->gradients));
        m1.load(m1.get()->moments, m.dense(a->moments));
    }
    // start holds the weights from before the kernel ran. It is needed because an error in the
    // estimated root scales with the size of the step, and the step can be recovered only from old
    // and new weight together.
    void expectClose(const char* what, int32_t variant, const std::vector<float>& start) {
        const std::vector<float> w = m.dense(m.get()->weights), w1 = m1.dense(m1.get()->weights);
        for (size_t i = 0; i < w.size(); ++i) {
            const double change = std::fabs(w1[i] - start[i]);
            // With a new weight of 0.5 and an old one of 0.8 the approximated bound is 4e-4 * (0.5
            // + 0.3) = 3.2e-4. The other variants get about float rounding, with the + 1 keeping
            // the bound above zero for weights near 0.
            const double tol = approximated(variant) ? 4e-4 * (std::fabs(w1[i]) + change) : 2e-7 * (std::fabs(w1[i]) + 1);
            ASSERT_NEAR(w[i], w1[i], tol) << what << " variant " << variant << " element " << i;
        }
        const std::vector<float> g = m.dense(m.get()->gradients), g1 = m1.dense(m1.get()->gradients);
        const std::vector<float> mo = m.dense(m.get()->moments), mo1 = m1.dense(m1.get()->moments);
        // Gradients and moments keep a tight bound in every variant: the estimate may reach the
        // weights but not the state that carries over to the next step.
        for (size_t i = 0; i < g.size(); ++i) {
            ASSERT_NEAR(g[i], g1[i], 1e-6 * (std::fabs(g1[i]) + 1)) << what << " variant " << variant;
            ASSERT_NEAR(mo[i], mo1[i], 2e-6 * (std::fabs(mo1[i]) + 1)) << what << " variant " << variant;
        }
    }
};

class UpdateAtLevel : public ::testing::TestWithParam<uint32_t> {};

TEST_P(UpdateAtLevel, EveryVariantAgreesWithThePortableLevel) {
    const uint32_t level = GetParam();
    QU_REQUIRE_LEVEL(level);
    BoundKernels b, scalar;
    ASSERT_TRUE(b.bind(level));
    ASSERT_TRUE(scalar.bind(NEURAL_SIMD_SCALAR));
    RandomState r;
    // The fixed seed makes a failing element come up again on the next run.
    RandomService_seed(test::testEngine(), &r, 13);
    // A row holds inUnits + 1 values because of the bias. 7 units therefore fill one 8-wide vector
    // exactly, 8 units spill into a second, 16 do the same at width 16, and 23 fill three 8-wide
    // vectors.
    for (int32_t inUnits : {1, 7, 8, 16, 23}) {
        for (int32_t variant = 0; variant < kNeuralUpdateVariants; ++variant) {
            const NeuralUpdateParams p = paramsFor(variant);
            for (int first : {0, 1}) {
                BlockPair bp(inUnits, 5, b.width, &r);
                // Taken before either kernel runs, since both change the weights in place.
                const std::vector<float> start = bp.m1.dense(bp.m1.get()->weights);
                b.k.backpropUpdate[variant](bp.in.get(), bp.out.get(), bp.m.get(), first, &p);
                scalar.k.backpropUpdate[variant](bp.in1.get(), bp.out1.get(), bp.m1.get(), first, &p);
                bp.expectClose("backpropUpdate", variant, start);
                // Back-propagated deltas add the same products in the same order;
                // only the bias column differs under decay (times 1/decay there,
                // divided by decay here).
                for (int32_t j = 0; j < inUnits; ++j) ASSERT_EQ(bp.in->deltas[j], bp.in1->deltas[j]) << variant;
                ASSERT_NEAR(bp.in->deltas[inUnits], bp.in1->deltas[inUnits], 1e-6) << variant;
            }
            BlockPair bp(inUnits, 5, b.width, &r);
            const std::vector<float> start = bp.m1.dense(bp.m1.get()->weights);
            // update has no back-propagation step, so the input deltas must come out exactly as
            // they went in. The copy is what the check after the calls compares with.
            const std::vector<float> deltas = bp.in.plane(bp.in->deltas);
            b.k.update[variant](bp.in.get(), bp.out.get(), bp.m.get(), &p);
            scalar.k.update[variant](bp.in1.get(), bp.out1.get(), bp.m1.get(), &p);
            bp.expectClose("update", variant, start);
            EXPECT_EQ(bp.in.plane(bp.in->deltas), deltas);
        }
        for (int32_t variant = 0; variant < kNeuralApplyVariants; ++variant) {
            const NeuralUpdateParams p = paramsFor(variant);
            BlockPair bp(inUnits, 5, b.width, &r);
            const std::vector<float> start = bp.m1.dense(bp.m1.get()->weights);
            // applyUpdate takes no input or output vectors. It works from the gradient plane
            // alone, which the BlockPair constructor filled with random values.
            b.k.applyUpdate[variant](bp.m.get(), inUnits, bp.m.stride(), 5, &p);
            scalar.k.applyUpdate[variant](bp.m1.get(), inUnits, bp.m1.stride(), 5, &p);
            bp.expectClose("applyUpdate", variant, start);
            // The gathered gradient has to be exactly zero afterwards, or the next accumulation
            // would add to one that has already been applied.
            for (int64_t i = 0; i < bp.m.count(); ++i) ASSERT_EQ(bp.m.get()->gradients[i], 0.0f);
        }
    }
}

TEST_P(UpdateAtLevel, MaxNormRowAtTheLimitStaysAndAboveItEndsAtTheLimit) {
    const uint32_t level = GetParam();
    QU_REQUIRE_LEVEL(level);
    BoundKernels b;
    ASSERT_TRUE(b.bind(level));
    TestVector in(3, b.width), out(2, b.width);
    TestMatrix m(2, 3, b.width);
    // Zero deltas leave the weights; row 0 has norm 0.5 = c exactly, row 1 norm 1.
    const float rows[2][4] = {{0.3f, 0.4f, 0, 0}, {0.6f, 0.8f, 0, 0}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j) m.get()->weights[i * m.stride() + j] = rows[i][j];
    NeuralUpdateParams p = paramsFor(kNeuralUpdateSgdMaxNorm);
    // The limit is computed from row 0 in float rather than written as 0.5f, so that the row's
    // norm does not land just above it through rounding. Row 0 must then stay bit for bit, which a
    // rescale by an estimated root would not promise.
    p.maxNorm = std::sqrt(0.3f * 0.3f + 0.4f * 0.4f);
    b.k.update[kNeuralUpdateSgdMaxNorm](in.get(), out.get(), m.get(), &p);
    EXPECT_EQ(m.get()->weights[0], 0.3f);
    EXPECT_EQ(m.get()->weights[1], 0.4f);
    const float* row1 = m.get()->weights + m.stride();
    // Row 1 has norm 1 and is scaled by about 0.5, to roughly 0.3 and 0.4. The tolerance leaves
    // room for the estimated root.
    EXPECT_NEAR(std::sqrt(row1[0] * row1[0] + row1[1] * row1[1]), p.maxNorm, 4e-4 * p.maxNorm);
}

TEST_P(UpdateAtLevel, DecayKeepsTheBiasWeight) {
    const uint32_t level = GetParam();
    QU_REQUIRE_LEVEL(level);
    BoundKernels b;
    ASSERT_TRUE(b.bind(level));
    TestVector in(2, b.width), out(1, b.width);
    TestMatrix m(1, 2, b.width);
    m.get()->weights[0] = 1.0f;
    m.get()->weights[2] = 0.5f;  // the bias column
    NeuralUpdateParams p = paramsFor(kNeuralUpdateSgdDecay);
    p.decayFactor = 0.9f;
    // The deltas are zero, so the gradient step adds nothing and decay acts alone: 1.0 * 0.9 = 0.9
    // for the input weight, while column 2, the bias of a 2-unit input, stays at 0.5.
    b.k.update[kNeuralUpdateSgdDecay](in.get(), out.get(), m.get(), &p);
    EXPECT_FLOAT_EQ(m.get()->weights[0], 0.9f);
    EXPECT_FLOAT_EQ(m.get()->weights[2], 0.5f);
}

INSTANTIATE_TEST_SUITE_P(Levels, UpdateAtLevel, ::testing::ValuesIn(test::kAllLevels));

// A block of one input, one bias and one output unit at width 1, small enough to work out each
// result by hand. GoogleTest builds a new fixture for each test, so the weights a test changes do
// not reach the next.
class ScalarUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(b.bind(NEURAL_SIMD_SCALAR));
        in->outputs[0] = 2.0f;  // x; outputs[1] is the bias input 1.0
        out->deltas[0] = 0.5f;  // d
        m.get()->weights[0] = 1.0f;
        m.get()->weights[1] = -1.0f;
    }
    BoundKernels b;
    TestVector in{1, 1}, out{1, 1};
    TestMatrix m{1, 1, 1};
};

TEST_F(ScalarUpdate, SgdStepsAlongDeltaTimesInputAndBackpropagatesTheOldWeight) {
    NeuralUpdateParams p = paramsFor(kNeuralUpdateSgd);
    in->deltas[0] = 10.0f;
    // The back-propagated delta must use the weight from before this step: 10 + 1.0 * 0.5 = 10.5.
    // Using the updated weight 1.1 would give 10.55.
    b.k.backpropUpdate[kNeuralUpdateSgd](in.get(), out.get(), m.get(), 0, &p);
    EXPECT_FLOAT_EQ(in->deltas[0], 10.0f + 1.0f * 0.5f);  // first = 0 adds
    EXPECT_FLOAT_EQ(m.get()->weights[0], 1.0f + 0.1f * 0.5f * 2.0f);
    EXPECT_FLOAT_EQ(m.get()->weights[1], -1.0f + 0.1f * 0.5f);
    // This second call starts from the weight 1.1 left by the first, which is where the 1.1 * 0.5
    // = 0.55 comes from.
    b.k.backpropUpdate[kNeuralUpdateSgd](in.get(), out.get(), m.get(), 1, &p);
    EXPECT_FLOAT_EQ(in->deltas[0], 1.1f * 0.5f);  // first = 1 overwrites
}

TEST_F(ScalarUpdate, RmsFirstStepFromZeroState) {
    NeuralUpdateParams p = paramsFor(kNeuralUpdateRms);
    in->outputs[0] = 1.0f;
    out->deltas[0] = 1.0f;  // g = 1
    b.k.update[kNeuralUpdateRms](in.get(), out.get(), m.get(), &p);
    // The mean square starts at 0, so the first step leaves 0.9 * 0 + (1 - 0.9) * 1 = 0.1.
    EXPECT_FLOAT_EQ(m.get()->moments[0], 1.0f - 0.9f);
    // The step divides by the root of the new mean square, with 1e-6 added inside the root: 0.1 /
    // sqrt(0.100001) is about 0.316, so the weight ends near 1.316.
    EXPECT_FLOAT_EQ(m.get()->weights[0], 1.0f + 0.1f / std::sqrt(0.1f + 1e-6f));
}

TEST_F(ScalarUpdate, AccumulateGathersGradientAndLeavesWeights) {
    // All parameters are zero, the learning rate too. Gathering x * d uses none of them; the rate
    // comes in when the gradient is applied.
    NeuralUpdateParams p{};
    b.k.backpropUpdate[kNeuralUpdateAccumulate](in.get(), out.get(), m.get(), 1, &p);
    b.k.update[kNeuralUpdateAccumulate](in.get(), out.get(), m.get(), &p);
    // Both entry points gather in the same way, so the two calls add 2.0 * 0.5 = 1 each. The bias
    // input is 1, which gives 0.5 per call.
    EXPECT_EQ(m.get()->gradients[0], 2.0f);  // twice x * d
    EXPECT_EQ(m.get()->gradients[1], 1.0f);
    EXPECT_EQ(m.get()->weights[0], 1.0f);
    EXPECT_EQ(m.get()->moments[0], 0.0f);
    // Only the backpropUpdate call wrote this: with first = 1 it stored 1.0 * 0.5, and update left
    // it alone.
    EXPECT_EQ(in->deltas[0], 0.5f);
    // Applying the gathered gradient with momentum moves W and clears G.
    p = paramsFor(kNeuralUpdateMomentum);
    m.get()->moments[0] = 1.0f;
    // The arguments after the block are input units, stride and rows; the stride is 2 for one unit
    // and its bias. The learning rate goes into the moment, 0.1 * 2 + 0.9 * 1 = 1.1, and the
    // weight then moves by the whole moment.
    b.k.applyUpdate[kNeuralUpdateMomentum](m.get(), 1, 2, 1, &p);
    EXPECT_FLOAT_EQ(m.get()->moments[0], 0.1f * 2.0f + 0.9f);
    EXPECT_FLOAT_EQ(m.get()->weights[0], 1.0f + 1.1f);
    EXPECT_EQ(m.get()->gradients[0], 0.0f);
    EXPECT_EQ(m.get()->gradients[1], 0.0f);
}

}  // namespace
}  // namespace qu

// Matrix-vector products at every level, held bit for bit to the lane order
// each level sums in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/nn/kernel_fixture.h"

namespace qu {
namespace {

using test::BoundKernels;
using test::TestMatrix;
using test::TestVector;

// Sums terms the way a level's lanes do: lane k takes the terms j with
// j mod width = k (width 16 as two halves of 8 added lane by lane), then the
// lanes are reduced in the level's fixed order.
class LaneSum {
public:
    // The start value enters lane 0 alone, ahead of that lane's first term. Float addition is not
    // associative, so adding it after the reduction could change the last bits.
    LaneSum(int32_t width, float start) : width_(width) {
        lanes_[0] = start;
    }
    // Terms must arrive in column order, because the running count alone picks the lane. At width
    // 4, terms 0 and 4 go to lane 0 and terms 1 and 5 to lane 1.
    void add(float term) {
        const int32_t k = static_cast<int32_t>(count_++ % width_);
        lanes_[k] += term;
    }
    float result() const {
        const float* l = lanes_;
        switch (width_) {
            case 1: return l[0];
            case 4: return (l[0] + l[1]) + (l[2] + l[3]);
            case 8: return reduce8(l);
            // Every width other than 1, 4 and 8 is handled as 16, the size of lanes_.
            default: {
                float m[8];
                for (int k = 0; k < 8; ++k) m[k] = l[k] + l[k + 8];
                return reduce8(m);
            }
        }
    }

private:
    // Adds the upper four lanes to the lower four, then reduces those four sums in the same order
    // as width 4.
    static float reduce8(const float* l) { return ((l[0] + l[4]) + (l[1] + l[5])) + ((l[2] + l[6]) + (l[3] + l[7])); }
    int32_t width_;
    int64_t count_ = 0;
    float lanes_[16] = {};
};

// Expected sum of one row, starting from the old sum for the adding kernels and from 0 for the
// others. It runs over padded rather than n, so the bias weight is included. Pass null for w2 when
// there is one input; in2 is then not read.
float expectedRow(int32_t width, float start, const float* w1, const NeuralVector* in1, const float* w2,
                  const NeuralVector* in2) {
    LaneSum s(width, start);
    for (int32_t j = 0; j < in1->padded; ++j) s.add(w1[j] * in1->outputs[j]);
    if (w2)
        for (int32_t j = 0; j < in2->padded; ++j) s.add(w2[j] * in2->outputs[j]);
    return s.result();
}

class ProductAtLevel : public ::testing::TestWithParam<uint32_t> {};

// Results are compared with ASSERT_EQ, so a kernel that adds the same terms in another order can
// fail even though its sum is just as accurate.
TEST_P(ProductAtLevel, EverySlotSumsInTheLevelsLaneOrder) {
    const uint32_t level = GetParam();
    QU_REQUIRE_LEVEL(level);
    BoundKernels b;
    ASSERT_TRUE(b.bind(level));
    const int32_t w = b.width;
    RandomState r;
    RandomService_seed(test::testEngine(), &r, 77);
    for (int32_t inUnits : test::kSizes) {
        for (int32_t rows : {1, 3, 4, 8, 13, 21}) {
            TestVector in(inUnits, w), in2(rows, w), out(rows, w);
            in.fill(&r);
            in2.fill(&r);
            out.fill(&r);
            TestMatrix m(rows, inUnits, w), m2(rows, rows, w);
            m.fill(m.get()->weights, &r, -1, 1);
            m2.fill(m2.get()->weights, &r, -1, 1);
            // Padding columns meet zero inputs and must not matter.
            for (int32_t i = 0; i < rows; ++i)
                for (int32_t j = inUnits + 1; j < m.stride(); ++j) m.get()->weights[i * m.stride() + j] = 7.0f;
            // Taken after fill and before any product: it holds the start values for matVecAdd and
            // the bias and padding values checked further down.
            const std::vector<float> before = out.plane(out->sums);
            const float* W = m.get()->weights;
            const float* W2 = m2.get()->weights;

            // This has to run first, since it is the call that needs the filled sums; matVec then
            // overwrites them.
            b.k.matVecAdd(in.get(), out.get(), W);
            for (int32_t i = 0; i < rows; ++i)
                ASSERT_EQ(out->sums[i], expectedRow(w, before[i], W + i * m.stride(), in.get(), nullptr, nullptr))
                    << "matVecAdd level " << level << " in " << inUnits << " rows " << rows << " row " << i;
            b.k.matVec(in.get(), out.get(), W);
            for (int32_t i = 0; i < rows; ++i)
                ASSERT_EQ(out->sums[i], expectedRow(w, 0.0f, W + i * m.stride(), in.get(), nullptr, nullptr))
                    << "matVec level " << level << " in " << inUnits << " rows " << rows;
            // Both inputs go through one set of lanes with a single reduction at the end, which
            // can differ in the last bits from adding two finished products. The output comes
            // first in the argument list, unlike in the other kernels.
            b.k.matVec2(out.get(), in.get(), in2.get(), W, W2);
            for (int32_t i = 0; i < rows; ++i)
                ASSERT_EQ(out->sums[i], expectedRow(w, 0.0f, W + i * m.stride(), in.get(), W2 + i * m2.stride(), in2.get()))
                    << "matVec2 level " << level << " in " << inUnits << " rows " << rows;
            // Products never touch the bias element or the padding.
            for (int32_t j = rows; j < out->padded; ++j) ASSERT_EQ(out->sums[j], before[j]);

            // Listed rows: only those change (slots 2 and 3 stay portable at level 2).
            const int32_t rowWidth = level == NEURAL_SIMD_SSE2 ? 1 : w;
            // The rows are listed last to first, so the list is not ascending. With one row both
            // entries are 0, and the call below passes a count of 1 so that row 0 is not added
            // twice.
            const uint32_t listed[2] = {static_cast<uint32_t>(rows - 1), 0};
            // The earlier products changed sums, so the start values are copied again.
            const std::vector<float> sums = out.plane(out->sums);
            b.k.matVecRowsAdd(in.get(), out.get(), W, listed, rows > 1 ? 2 : 1);
            for (int32_t i = 0; i < rows; ++i) {
                const bool isListed = i == 0 || i == rows - 1;
                const float expect =
                    isListed ? expectedRow(rowWidth, sums[i], W + i * m.stride(), in.get(), nullptr, nullptr) : sums[i];
                ASSERT_EQ(out->sums[i], expect) << "matVecRowsAdd level " << level;
            }
            // A count of 1 selects only the last row, which must now start from 0 instead of its
            // old sum.
            b.k.matVecRows(in.get(), out.get(), W, listed, 1);
            ASSERT_EQ(out->sums[rows - 1], expectedRow(rowWidth, 0.0f, W + (rows - 1) * m.stride(), in.get(), nullptr, nullptr));
        }
    }
}

// Levels add in different orders and cannot match bit for bit, so this checks closeness, using one
// set of inputs and weights in two layouts.
TEST_P(ProductAtLevel, AgreesWithTheScalarLevel) {
    const uint32_t level = GetParam();
    QU_REQUIRE_LEVEL(level);
    BoundKernels b, scalar;
    ASSERT_TRUE(b.bind(level));
    ASSERT_TRUE(scalar.bind(NEURAL_SIMD_SCALAR));
    RandomState r;
    RandomService_seed(test::testEngine(), &r, 8);
    for (int32_t inUnits : test::kSizes) {
        const int32_t rows = 11;
        TestVector in(inUnits, b.width), in1(inUnits, 1), out(rows, b.width), out1(rows, 1);
        in.fill(&r);
        // The extra element is the bias input; the padding is left out because its length depends
        // on the width.
        std::memcpy(in1->outputs, in->outputs, sizeof(float) * (inUnits + 1));
        TestMatrix m(rows, inUnits, b.width), m1(rows, inUnits, 1);
        m.fill(m.get()->weights, &r, -1, 1);
        // Strides differ between the widths, so the weights pass through the dense form of units +
        // 1 columns.
        m1.load(m1.get()->weights, m.dense(m.get()->weights));
        b.k.matVec(in.get(), out.get(), m.get()->weights);
        scalar.k.matVec(in1.get(), out1.get(), m1.get()->weights);
        for (int32_t i = 0; i < rows; ++i) {
            // Rounding error grows with the sizes of the terms, not with their sum, which may
            // nearly cancel. With 3 inputs and a bound of 2 the limit is 8e-6.
            double bound = 0;
            for (int32_t j = 0; j <= inUnits; ++j)
                bound += std::fabs(m1.get()->weights[i * m1.stride() + j] * in1->outputs[j]);
            EXPECT_NEAR(out->sums[i], out1->sums[i], 1e-6 * bound * (inUnits + 1));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ProductAtLevel, ::testing::ValuesIn(test::kAllLevels));

TEST(Sse2Product, NoRowsWriteNothingAndNoColumnsStoreTheStart) {
    QU_REQUIRE_LEVEL(NEURAL_SIMD_SSE2);
    BoundKernels b;
    ASSERT_TRUE(b.bind(NEURAL_SIMD_SSE2));
    float sums[4] = {5, 6, 7, 8}, x[4] = {1, 1, 1, 1}, w[4] = {1, 1, 1, 1};
    // Vectors are set up by hand over plain arrays so that the row count and padded length can be
    // zero.
    NeuralVector in = {x, x, nullptr, 3, 4};
    NeuralVector out = {sums, sums, nullptr, 0, 4};
    b.k.matVec(&in, &out, w);
    EXPECT_EQ(sums[0], 5.0f);
    // With no columns there are no terms: matVecAdd must leave 5 and 6 as they are, while matVec
    // still writes its start value of 0 to each row.
    in.padded = 0;
    out.n = 2;
    b.k.matVecAdd(&in, &out, w);
    EXPECT_EQ(sums[0], 5.0f);
    EXPECT_EQ(sums[1], 6.0f);
    b.k.matVec(&in, &out, w);
    EXPECT_EQ(sums[0], 0.0f);
}

}  // namespace
}  // namespace qu

// The quantizer's worked examples, and a brute-force check of what every
// result must satisfy over random inputs, extreme spreads included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "base/quantizer/quantizer.h"
#include "core/type/type_registry.h"
#include "tests/core/engine_test_support.h"

namespace qu::test {
namespace {

// count is -1 when the quantizer refuses. centres keeps all k slots, but just the first count of
// them hold results. rms starts at -1, which no real root mean square can be.
struct Result {
    int32_t count;
    std::vector<uint32_t> centres;
    std::vector<int32_t> assignment;
    uint32_t distinct = 0;
    double rms = -1;
};

class QuantizerTest : public EngineTest {
protected:
    Result run(uint32_t method, const std::vector<int32_t>& values, int32_t k, uint32_t stride = 1) {
        // The gaps get a filler that reads as a large negative number, so a quantizer that ignored
        // the stride would find other centres.
        std::vector<uint32_t> laid(values.size() * stride, 0xAAAAAAAA);
        for (size_t i = 0; i < values.size(); ++i) laid[i * stride] = uint32_t(values[i]);
        Result r;
        r.centres.assign(size_t(k), 0xFFFFFFFF);
        // -2 is neither a valid index nor the failure answer, so an entry left unwritten is
        // recognisable.
        r.assignment.assign(values.size(), -2);
        r.count = Quantizer_quantize(engine, method, laid.data(), stride, int32_t(values.size()), r.centres.data(),
                                     r.assignment.data(), k, &r.distinct, &r.rms);
        return r;
    }
};

// Recomputes the error from the centres and assignments returned, independently of the quantizer.
// It needs at least one value, and each assignment must be a valid index into centres.
double rmsOf(const std::vector<int32_t>& values, const Result& r) {
    double sum = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        // The centre is read back as signed and widened first, because INT32_MAX - INT32_MIN is
        // 2^32 - 1 and does not fit in 32 bits.
        const double d = double(int64_t(int32_t(r.centres[r.assignment[i]])) - values[i]);
        sum += d * d;
    }
    return std::sqrt(sum / values.size());
}

}  // namespace

TEST_F(QuantizerTest, WorkedExamples) {
    Result same = run(1, {5, 5, 5}, 4);
    EXPECT_EQ(same.count, 1);
    EXPECT_EQ(same.centres[0], 5u);
    EXPECT_EQ(same.assignment, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(same.distinct, 1u);
    EXPECT_EQ(same.rms, 0.0);

    // Method 0 makes equal-width bins. The step is (10 - 1) / (2 - 1) = 9, so 1, 2 and 3 fall in
    // bin 0 and 10 in bin 1.
    Result bins = run(0, {1, 2, 3, 10}, 2);
    EXPECT_EQ(bins.count, 2);
    EXPECT_EQ(bins.centres, (std::vector<uint32_t>{1, 10}));
    EXPECT_EQ(bins.assignment, (std::vector<int32_t>{0, 0, 0, 1}));

    // Method 1 uses cluster means: {1, 2, 3} has mean 2 and 10 stands alone. The squared errors 1,
    // 0, 1, 0 give the root of 2 / 4.
    Result means = run(1, {1, 2, 3, 10}, 2);
    EXPECT_EQ(means.count, 2);
    EXPECT_EQ(means.centres, (std::vector<uint32_t>{2, 10}));
    EXPECT_EQ(means.assignment, (std::vector<int32_t>{0, 0, 0, 1}));
    EXPECT_DOUBLE_EQ(means.rms, std::sqrt(2.0 / 4));

    // The same values in reverse, two filler slots after each. Centres still come out ascending,
    // while assignments follow the input order.
    Result strided = run(1, {10, 3, 2, 1}, 2, 3);
    EXPECT_EQ(strided.centres, (std::vector<uint32_t>{2, 10}));
    EXPECT_EQ(strided.assignment, (std::vector<int32_t>{1, 0, 0, 0}));
}

TEST_F(QuantizerTest, NegativeValuesSortFirst) {
    // Three distinct values fit into four centres, so the centres are the values themselves in
    // signed order. Compared as unsigned, -3 would come last.
    Result r = run(0, {7, -3, 7, -3, 0}, 4);
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(r.centres[0], uint32_t(-3));
    EXPECT_EQ(r.centres[1], 0u);
    EXPECT_EQ(r.centres[2], 7u);
    EXPECT_EQ(r.assignment, (std::vector<int32_t>{2, 0, 2, 0, 1}));
}

TEST_F(QuantizerTest, RefusesBadArguments) {
    uint32_t values[2] = {1, 2}, centres[2];
    int32_t assignment[2];
    // Two distinct values cannot share a single centre under either method. The calls after these
    // two each spoil one argument: method, values, stride, count, then k.
    EXPECT_EQ(Quantizer_quantize(engine, 0, values, 1, 2, centres, assignment, 1, nullptr, nullptr), -1);
    EXPECT_EQ(Quantizer_quantize(engine, 1, values, 1, 2, centres, assignment, 1, nullptr, nullptr), -1);
    EXPECT_EQ(Quantizer_quantize(engine, 2, values, 1, 2, centres, assignment, 2, nullptr, nullptr), -1);
    EXPECT_EQ(Quantizer_quantize(engine, 0, nullptr, 1, 2, centres, assignment, 2, nullptr, nullptr), -1);
    EXPECT_EQ(Quantizer_quantize(engine, 0, values, 0, 2, centres, assignment, 2, nullptr, nullptr), -1);
    EXPECT_EQ(Quantizer_quantize(engine, 0, values, 1, 0, centres, assignment, 2, nullptr, nullptr), -1);
    EXPECT_EQ(Quantizer_quantize(engine, 0, values, 1, 2, centres, assignment, 0, nullptr, nullptr), -1);
    // The control call: the same arguments with nothing spoiled succeed, which also shows that the
    // distinct and rms outputs may be null.
    EXPECT_EQ(Quantizer_quantize(engine, 0, values, 1, 2, centres, assignment, 2, nullptr, nullptr), 2);
}

TEST_F(QuantizerTest, SpreadsBeyond2To31StayInTheirBins) {
    // The range is 2^32 - 1 and the step 2147483647.5. 0 lies 2^31 above the minimum, just past
    // one step, so it falls in bin 1. INT32_MAX - 10 stays just short of bin 2.
    const std::vector<int32_t> values = {INT32_MIN, INT32_MIN + 10, 0, 5, INT32_MAX - 10, INT32_MAX};
    Result bins = run(0, values, 3);
    ASSERT_EQ(bins.count, 3);
    EXPECT_EQ(bins.centres, (std::vector<uint32_t>{uint32_t(INT32_MIN), 0u, uint32_t(INT32_MAX)}));
    EXPECT_EQ(bins.assignment, (std::vector<int32_t>{0, 0, 1, 1, 1, 2}));
    EXPECT_DOUBLE_EQ(bins.rms, rmsOf(values, bins));
    Result wide = run(0, {INT32_MIN, INT32_MIN + 10, INT32_MAX}, 2);
    EXPECT_EQ(wide.assignment, (std::vector<int32_t>{0, 0, 1}));
    EXPECT_NEAR(wide.rms, 5.77, 0.01);  // sqrt(100 / 3)
    // The means pair up neighbours. Squared errors are 50, 13 and 50 for the three pairs, so the
    // rms is about 4.3.
    Result means = run(1, values, 3);
    ASSERT_EQ(means.count, 3);
    EXPECT_DOUBLE_EQ(means.rms, rmsOf(values, means));
    EXPECT_LT(means.rms, 10.0);
}

// 9,000,000 copies of v and one v + 1: the cluster's mean rounds to v and
// its SSE to 2^33, so seeding splits it at v and leaves it empty.
TEST_F(QuantizerTest, AClusterEmptiedByRoundingIsNeverDividedBy) {
    constexpr int32_t v = 2147483600;
    std::vector<int32_t> values(9000000, v);
    // 0 and 1 raise the distinct values to four, above k = 3, so clusters really have to be
    // sought.
    values.insert(values.end(), {0, 1, v + 1});
    Result r = run(1, values, 3);
    ASSERT_EQ(r.count, 3);
    EXPECT_TRUE(std::isfinite(r.rms));
    EXPECT_DOUBLE_EQ(r.rms, rmsOf(values, r));
    // 0 and 1 together average 0.5, which truncates to 0. The other centres must stay with the
    // large values, even one whose cluster ended up empty.
    for (int32_t j = 0; j < 3; ++j) EXPECT_TRUE(int32_t(r.centres[j]) == 0 || int32_t(r.centres[j]) >= v) << j;
}

TEST_F(QuantizerTest, RandomInputsSatisfyEveryProperty) {
    std::mt19937 random(3);
    for (int trial = 0; trial < 400; ++trial) {
        const int32_t n = 1 + int32_t(random() % 60);
        const int32_t k = 1 + int32_t(random() % 8);
        // One trial in four draws from the whole 32-bit range. The rest draw from at most 40
        // neighbouring values starting at -10, which yields many duplicates and cases with no more
        // distinct values than centres.
        const uint32_t spread = trial % 4 == 0 ? 0xFFFFFFFFu : 1u + random() % 40;
        std::vector<int32_t> values(static_cast<size_t>(n));
        for (int32_t& v : values) v = spread == 0xFFFFFFFFu ? int32_t(random()) : int32_t(random() % spread) - 10;
        const std::set<int32_t> distinct(values.begin(), values.end());
        const int32_t d = int32_t(distinct.size());
        const int32_t lo = *distinct.begin(), hi = *distinct.rbegin();
        for (uint32_t method : {0u, 1u}) {
            Result r = run(method, values, k);
            // The one combination refused here: several distinct values and a single centre.
            // Leaving early also keeps k - 1 below from being zero.
            if (d > k && k == 1) {
                EXPECT_EQ(r.count, -1);
                continue;
            }
            ASSERT_EQ(r.count, std::min(d, k)) << trial;
            EXPECT_EQ(r.distinct, uint32_t(d));
            EXPECT_DOUBLE_EQ(r.rms, rmsOf(values, r)) << trial;
            for (int32_t a : r.assignment) ASSERT_TRUE(a >= 0 && a < r.count) << trial;
            for (int32_t j = 0; j < r.count; ++j) {
                EXPECT_GE(int32_t(r.centres[j]), lo);
                EXPECT_LE(int32_t(r.centres[j]), hi);
                // Equal neighbours are allowed, so the centres are ascending but not strictly.
                if (j) {
                    EXPECT_LE(int32_t(r.centres[j - 1]), int32_t(r.centres[j])) << trial;
                }
            }
            // With enough centres each distinct value gets its own, so the error must be exactly
            // 0.
            if (d <= k) {
                EXPECT_EQ(r.rms, 0.0);
                continue;
            }
            if (method == 0) {
                // Equal-width bins, recomputed in 64 bits.
                const double step = double(int64_t(hi) - lo) / (k - 1);
                for (int32_t i = 0; i < n; ++i) {
                    // The largest value lands on bin k - 1, and the minimum guards against
                    // rounding past it. With lo -10, hi 29 and k 4 the step is 13, so 15 gives 25
                    // / 13 and falls in bin 1.
                    const int64_t bin = std::min<int64_t>(int64_t((int64_t(values[i]) - lo) / step), k - 1);
                    ASSERT_EQ(r.assignment[i], bin) << trial;
                }
            } else {
                // Every used centre is the truncated mean of its values.
                for (int32_t c = 0; c < k; ++c) {
                    // Truncation goes towards zero, so -3 and -2 average to -2. Sixty 32-bit
                    // values sum exactly in a double.
                    double sum = 0;
                    int64_t count = 0;
                    for (int32_t i = 0; i < n; ++i)
                        if (r.assignment[i] == c) sum += values[i], ++count;
                    // A cluster may end without values. It has no mean to compare, so just the
                    // range and order checks above apply to it.
                    if (count) {
                        EXPECT_EQ(int32_t(r.centres[c]), int32_t(std::trunc(sum / count))) << trial;
                    }
                }
            }
        }
    }
}

TEST_F(QuantizerTest, OutOfMemoryAnswersMinusOne) {
    uint32_t values[4] = {1, 2, 3, 10}, centres[2];
    int32_t assignment[4];
    // With 1 instead of 0 the refusal is meant to come after an allocation has succeeded, partway
    // through the work.
    CountingMemory::failAfter = 1;
    EXPECT_EQ(Quantizer_quantize(engine, 1, values, 1, 4, centres, assignment, 2, nullptr, nullptr), -1);
    CountingMemory::failAfter = -1;
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
}

TEST_F(QuantizerTest, FoundByIdWithItsTable) {
    EXPECT_NE(TypeRegistry_find(engine, 28), nullptr);
    // Compares addresses, not contents: a lookup by id must lead to the very table that the header
    // exports.
    EXPECT_EQ(TypeRegistry_getFunctionTable(engine, 28), &Quantizer_functions);
}

}  // namespace qu::test

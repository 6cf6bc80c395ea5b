#include "nn/random/random_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/nn/counting_allocator.h"

namespace qu {
namespace {

constexpr EngineCore* kNoEngine = nullptr;

TEST(RandomService, SeedZeroGivesTheKnownStateAndFirstDraw) {
    RandomState s;
    RandomService_seed(kNoEngine, &s, 0);
    EXPECT_EQ(s.s0, 0x47E4CE4B896CDD1DULL);
    EXPECT_EQ(s.s1, 0xABCFA6A8E079651DULL);
    EXPECT_EQ(RandomService_next(kNoEngine, &s), 0x75BF966008E7F6EBULL);

    RandomService_seed(kNoEngine, &s, 0);
    EXPECT_FLOAT_EQ(RandomService_uniform(kNoEngine, &s), 0.6244456768035889f);
}

TEST(RandomService, SameSeedSameSequenceOtherSeedOtherState) {
    RandomState a, b, c;
    RandomService_seed(kNoEngine, &a, 7);
    RandomService_seed(kNoEngine, &b, 7);
    RandomService_seed(kNoEngine, &c, 1);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    RandomState zero;
    RandomService_seed(kNoEngine, &zero, 0);
    EXPECT_NE(std::memcmp(&c, &zero, sizeof c), 0);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(RandomService_next(kNoEngine, &a), RandomService_next(kNoEngine, &b));
}

TEST(RandomService, UniformStaysBelowOneAndUniformIntInRange) {
    RandomState s;
    RandomService_seed(kNoEngine, &s, 3);
    for (int i = 0; i < 100000; ++i) {
        const float u = RandomService_uniform(kNoEngine, &s);
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        ASSERT_LE(RandomService_uniformInt(kNoEngine, &s, 9), 9u);
    }
    // The largest 22-bit draw still maps below 1.
    EXPECT_LT(static_cast<float>(0x3FFFFF) * 2.3841858e-7f, 1.0f);
}

TEST(RandomService, UniformIntOfZeroIsZeroAndAdvances) {
    RandomState s, ref;
    RandomService_seed(kNoEngine, &s, 5);
    ref = s;
    EXPECT_EQ(RandomService_uniformInt(kNoEngine, &s, 0), 0u);
    RandomService_next(kNoEngine, &ref);
    EXPECT_EQ(std::memcmp(&s, &ref, sizeof s), 0);
}

TEST(RandomService, UniformIntFollowsTheScaledLowBits) {
    RandomState s, ref;
    RandomService_seed(kNoEngine, &s, 11);
    ref = s;
    for (uint32_t n : {1u, 6u, 1000u, 0x7FFFFFFDu}) {
        const uint64_t r = RandomService_next(kNoEngine, &ref);
        const double k = static_cast<double>(r & 0x7FFFFFFFu);
        EXPECT_EQ(RandomService_uniformInt(kNoEngine, &s, n),
                  static_cast<uint32_t>(k * (1.0 / 2147483648.0) * static_cast<double>(n + 1)));
    }
}

TEST(RandomService, GaussianHasUnitSpreadAndTakesTwoDrawsPerAttempt) {
    RandomState s;
    RandomService_seed(kNoEngine, &s, 9);
    double sum = 0, sumSq = 0;
    const int count = 200000;
    for (int i = 0; i < count; ++i) {
        const double g = RandomService_gaussian(kNoEngine, &s);
        sum += g;
        sumSq += g * g;
    }
    EXPECT_NEAR(sum / count, 0.0, 0.01);
    EXPECT_NEAR(sumSq / count, 1.0, 0.02);

    // The first accepted pair of seed 0 gives the value by the polar formula.
    RandomService_seed(kNoEngine, &s, 0);
    RandomState ref = s;
    float u, v, q;
    do {
        u = 2.0f * RandomService_uniform(kNoEngine, &ref) - 1.0f;
        v = 2.0f * RandomService_uniform(kNoEngine, &ref) - 1.0f;
        q = v * v + u * u;
    } while (q == 0.0f || q >= 1.0f);
    EXPECT_EQ(RandomService_gaussian(kNoEngine, &s), u * sqrtf(-2.0f * logf(q) / q));
    EXPECT_EQ(std::memcmp(&s, &ref, sizeof s), 0);
}

TEST(RandomService, ShuffleIsAPermutationAndLeavesShortArraysAlone) {
    RandomState s;
    RandomService_seed(kNoEngine, &s, 2);
    uint32_t values[4] = {0, 1, 2, 3};
    RandomService_shuffle(kNoEngine, &s, values, 4);
    uint32_t sorted[4];
    std::copy(values, values + 4, sorted);
    std::sort(sorted, sorted + 4);
    EXPECT_EQ(sorted[0], 0u);
    EXPECT_EQ(sorted[3], 3u);
    EXPECT_TRUE(std::adjacent_find(sorted, sorted + 4) == sorted + 4);

    const RandomState before = s;
    uint32_t one = 42;
    RandomService_shuffle(kNoEngine, &s, &one, 1);
    RandomService_shuffle(kNoEngine, &s, nullptr, 0);
    EXPECT_EQ(one, 42u);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
}

TEST(RandomService, ShuffleDrawsFromTheEnd) {
    RandomState s, ref;
    RandomService_seed(kNoEngine, &s, 4);
    ref = s;
    uint32_t values[6] = {0, 1, 2, 3, 4, 5}, expect[6] = {0, 1, 2, 3, 4, 5};
    RandomService_shuffle(kNoEngine, &s, values, 6);
    for (uint32_t i = 5; i >= 1; --i) std::swap(expect[i], expect[RandomService_uniformInt(kNoEngine, &ref, i)]);
    EXPECT_TRUE(std::equal(values, values + 6, expect));
}

TEST(RandomService, AlignedAllocRefusesBadArguments) {
    test::CountingAllocator counter;
    EngineCore* engine = test::testEngine();
    EXPECT_EQ(RandomService_alignedAlloc(engine, 16, 3), nullptr);
    EXPECT_EQ(RandomService_alignedAlloc(engine, 16, 0), nullptr);
    EXPECT_EQ(RandomService_alignedAlloc(engine, 0, 8), nullptr);
    // A size whose header and slack would wrap around is refused, not shrunk.
    EXPECT_EQ(RandomService_alignedAlloc(engine, UINT64_MAX - 4, 8), nullptr);
    EXPECT_EQ(counter.live(), 0);
    counter.failAfter(0);
    EXPECT_EQ(RandomService_alignedAlloc(engine, 16, 8), nullptr);
    counter.failAfter(-1);
    RandomService_alignedFree(engine, nullptr);
}

TEST(RandomService, AlignedAllocAlignsAndGivesEverythingBack) {
    test::CountingAllocator counter;
    EngineCore* engine = test::testEngine();
    struct Case {
        uint64_t alignment, expected;
    };
    for (const Case c : {Case{4, 8}, Case{8, 8}, Case{32, 32}, Case{64, 64}}) {
        char* block = static_cast<char*>(RandomService_alignedAlloc(engine, 100, c.alignment));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.expected, 0u) << c.alignment;
        // The allocation's address sits just below the block, at most a + 8 bytes down.
        char* base = static_cast<char*>(reinterpret_cast<void**>(block)[-1]);
        EXPECT_LE(base + 8, block);
        EXPECT_GE(base + 8 + c.expected, block);
        std::memset(block, 0xAB, 100);  // the whole size is usable
        EXPECT_EQ(counter.live(), 1);
        RandomService_alignedFree(engine, block);
        EXPECT_EQ(counter.live(), 0);
    }
}

TEST(RandomService, PublicTableAndTypeRecord) {
    EXPECT_EQ(kRandomServiceTypeRecord.kind, static_cast<uint32_t>(QU_TYPE_SERVICE));
    EXPECT_EQ(kRandomServiceTypeRecord.id, 73u);
    EXPECT_EQ(kRandomServiceTypeRecord.baseId, QU_TYPE_ID_NONE);
    EXPECT_EQ(kRandomServiceTypeRecord.version, 0x01000000u);
    EXPECT_EQ(kRandomServiceTypeRecord.publicTable, &kRandomServiceFunctions);
    EXPECT_EQ(kRandomServiceFunctions.seed, &RandomService_seed);
    EXPECT_EQ(kRandomServiceFunctions.uniformInt, &RandomService_uniformInt);
    EXPECT_EQ(kRandomServiceFunctions.alignedFree, &RandomService_alignedFree);
}

}  // namespace
}  // namespace qu

/*
 * Checks the random service against a second generator written out in the test, and its aligned
 * allocation against a counting allocator. Most tests seed a RandomState and compare draws
 * exactly, so state and model must advance by the same calls in the same order. Others copy the
 * state, replay the expected draws on the copy and compare the bytes, which also shows how many
 * draws a call took. The last test repeats the main checks through the public function table.
 */
#include "nn/random/random_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/nn/counting_allocator.h"

namespace qu {
namespace {

// The generator keeps all it needs in the RandomState, so its tests pass no engine. The allocation
// tests need a real one.
constexpr EngineCore* kNoEngine = nullptr;

// The generator written out: the seed plus one scrambled by xorshift64
// (shifts 12, 25, 27) and multiplied into each state word, then
// xorshift128+ (shifts 23, 17, 26) for every draw.
struct ModelGenerator {
    uint64_t s0, s1;
    static uint64_t xorshift(uint64_t x) {
        x ^= x >> 12;
        x ^= x << 25;
        return x ^ (x >> 27);
    }
    explicit ModelGenerator(uint32_t seed) {
        constexpr uint64_t kMultiplier = 2685821657736338717ULL;
        // Widened before the addition, so seed 0xFFFFFFFF gives 2^32 and doesn't wrap to 0. Zero
        // has to be avoided: xorshift maps it to itself, and a state of two zero words would yield
        // zeros forever.
        const uint64_t first = xorshift(uint64_t{seed} + 1);
        s0 = first * kMultiplier;
        // Scrambles first itself, before the multiplication, not the finished s0.
        s1 = xorshift(first) * kMultiplier;
    }
    uint64_t next() {
        uint64_t a = s0;
        const uint64_t b = s1;
        s0 = b;
        a ^= a << 23;
        s1 = a ^ b ^ (a >> 17) ^ (b >> 26);
        // The sum of the new word and the previous s1, wrapping modulo 2^64.
        return s1 + b;
    }
    // The low 22 bits as a fraction of 2^22.
    float uniform() { return std::ldexp(static_cast<float>(next() & 0x3FFFFF), -22); }
    // The low 31 bits scaled to 0..n: floor(k (n + 1) / 2^31), exactly.
    uint32_t uniformInt(uint32_t n) {
        // The product stays below 2^63, so 64 bits hold it. With n = 9, k = 2^30 gives 5 and the
        // largest k, 2^31 - 1, gives 9, so n itself can be drawn but never exceeded.
        return static_cast<uint32_t>(((next() & 0x7FFFFFFF) * (uint64_t{n} + 1)) >> 31);
    }
};

TEST(RandomService, SeedsAndDrawsAsTheModel) {
    // The ends of the seed range are included for the plus one in seeding.
    for (uint32_t seed : {0u, 1u, 12345u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seed);
        RandomState s;
        RandomService_seed(kNoEngine, &s, seed);
        ModelGenerator model(seed);
        EXPECT_EQ(s.s0, model.s0);
        EXPECT_EQ(s.s1, model.s1);
        for (int i = 0; i < 50; ++i) EXPECT_EQ(RandomService_next(kNoEngine, &s), model.next());
        // Exact comparison is fair here: 22 bits fit a float's 24-bit significand, so the
        // conversion doesn't round.
        for (int i = 0; i < 50; ++i) EXPECT_EQ(RandomService_uniform(kNoEngine, &s), model.uniform());
    }
}

TEST(RandomService, SameSeedSameSequenceOtherSeedOtherState) {
    RandomState a, b, c;
    RandomService_seed(kNoEngine, &a, 7);
    RandomService_seed(kNoEngine, &b, 7);
    RandomService_seed(kNoEngine, &c, 1);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    RandomState zero;
    RandomService_seed(kNoEngine, &zero, 0);
    // Seeds 0 and 1 must already differ in state, before any draw.
    EXPECT_NE(std::memcmp(&c, &zero, sizeof c), 0);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(RandomService_next(kNoEngine, &a), RandomService_next(kNoEngine, &b));
}

TEST(RandomService, UniformStaysBelowOneAndUniformIntInRange) {
    RandomState s;
    RandomService_seed(kNoEngine, &s, 3);
    for (int i = 0; i < 100000; ++i) {
        const float u = RandomService_uniform(kNoEngine, &s);
        ASSERT_GE(u, 0.0f);
        // The largest value is (2^22 - 1) / 2^22, just below one.
        ASSERT_LT(u, 1.0f);
        ASSERT_LE(RandomService_uniformInt(kNoEngine, &s, 9), 9u);
    }
}

TEST(RandomService, UniformIntOfZeroIsZeroAndAdvances) {
    RandomState s, ref;
    RandomService_seed(kNoEngine, &s, 5);
    ref = s;
    // Only one result is possible, yet a draw is still taken, so the position in the sequence
    // doesn't depend on n.
    EXPECT_EQ(RandomService_uniformInt(kNoEngine, &s, 0), 0u);
    RandomService_next(kNoEngine, &ref);
    EXPECT_EQ(std::memcmp(&s, &ref, sizeof s), 0);
}

TEST(RandomService, UniformIntScalesTheLowBitsAsTheModel) {
    RandomState s;
    RandomService_seed(kNoEngine, &s, 11);
    ModelGenerator model(11);
    // The largest n gives nearly every 31-bit value its own result, so a calculation that dropped
    // low bits would show.
    for (uint32_t n : {1u, 6u, 1000u, 0x7FFFFFFDu})
        for (int i = 0; i < 20; ++i) EXPECT_EQ(RandomService_uniformInt(kNoEngine, &s, n), model.uniformInt(n)) << n;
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
    // The mean of 200000 unit draws has a standard error of about 0.0022 and their mean square one
    // of about 0.0032, so the bounds leave several times that. The fixed seed makes the outcome
    // repeatable.
    EXPECT_NEAR(sum / count, 0.0, 0.01);
    EXPECT_NEAR(sumSq / count, 1.0, 0.02);

    // The first accepted pair of seed 0 gives the value by the polar formula.
    RandomService_seed(kNoEngine, &s, 0);
    // Replays the draws on a copy: u first, then v, both again after a rejected pair.
    RandomState ref = s;
    float u, v, q;
    do {
        u = 2.0f * RandomService_uniform(kNoEngine, &ref) - 1.0f;
        v = 2.0f * RandomService_uniform(kNoEngine, &ref) - 1.0f;
        q = v * v + u * u;
    } while (q == 0.0f || q >= 1.0f);
    EXPECT_EQ(RandomService_gaussian(kNoEngine, &s), u * sqrtf(-2.0f * logf(q) / q));
    // Equal states show that no further draws were taken.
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
    // Sorted, running from 0 to 3 and without equal neighbours, the four values can only be 0, 1,
    // 2, 3.
    EXPECT_TRUE(std::adjacent_find(sorted, sorted + 4) == sorted + 4);

    const RandomState before = s;
    uint32_t one = 42;
    // With fewer than two elements there is nothing to swap: no draw is taken, and the null array
    // of length 0 is accepted.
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
    // Each position from the last down to 1 swaps with one drawn from 0 to i, itself included, so
    // six elements take five draws. Another direction or range would give a different order from
    // the same seed.
    for (uint32_t i = 5; i >= 1; --i) std::swap(expect[i], expect[RandomService_uniformInt(kNoEngine, &ref, i)]);
    EXPECT_TRUE(std::equal(values, values + 6, expect));
}

TEST(RandomService, AlignedAllocRefusesBadArguments) {
    test::CountingAllocator counter;
    EngineCore* engine = test::testEngine();
    // Refused in turn: an alignment that is no power of two, an alignment of zero and a size of
    // zero.
    EXPECT_EQ(RandomService_alignedAlloc(engine, 16, 3), nullptr);
    EXPECT_EQ(RandomService_alignedAlloc(engine, 16, 0), nullptr);
    EXPECT_EQ(RandomService_alignedAlloc(engine, 0, 8), nullptr);
    // A size whose header and slack would wrap around is refused, not shrunk.
    EXPECT_EQ(RandomService_alignedAlloc(engine, UINT64_MAX - 4, 8), nullptr);
    EXPECT_EQ(counter.live(), 0);
    counter.failAfter(0);
    // These arguments are valid, so the null comes from the failing allocator underneath.
    EXPECT_EQ(RandomService_alignedAlloc(engine, 16, 8), nullptr);
    counter.failAfter(-1);
    // Freeing null must do nothing, so callers needn't test for it.
    RandomService_alignedFree(engine, nullptr);
}

TEST(RandomService, AlignedAllocAlignsAndGivesEverythingBack) {
    test::CountingAllocator counter;
    EngineCore* engine = test::testEngine();
    struct Case {
        uint64_t alignment, expected;
    };
    // An alignment of 4 is held to 8, as the address stored in front of the block must be aligned
    // itself.
    for (const Case c : {Case{4, 8}, Case{8, 8}, Case{32, 32}, Case{64, 64}}) {
        char* block = static_cast<char*>(RandomService_alignedAlloc(engine, 100, c.alignment));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.expected, 0u) << c.alignment;
        // The allocation's address sits just below the block, at most a + 8 bytes down.
        char* base = static_cast<char*>(reinterpret_cast<void**>(block)[-1]);
        // Leaves room for the 8-byte address between the start of the allocation and the block.
        // With alignment 32 the block starts 8 to 40 bytes above base.
        EXPECT_LE(base + 8, block);
        EXPECT_GE(base + 8 + c.expected, block);
        std::memset(block, 0xAB, 100);  // the whole size is usable
        // One allocation per block; the address kept in front of it takes none of its own.
        EXPECT_EQ(counter.live(), 1);
        RandomService_alignedFree(engine, block);
        EXPECT_EQ(counter.live(), 0);
    }
}

// Components reach the service through its table: the record names it and
// its slots draw as the model does.
TEST(RandomService, ThePublicTableDrawsAsTheModel) {
    EXPECT_EQ(kRandomServiceTypeRecord.kind, static_cast<uint32_t>(QU_TYPE_SERVICE));
    EXPECT_EQ(kRandomServiceTypeRecord.id, 73u);
    EXPECT_EQ(kRandomServiceTypeRecord.baseId, QU_TYPE_ID_NONE);
    EXPECT_EQ(kRandomServiceTypeRecord.version, 0x01000000u);
    const auto* table = static_cast<const RandomServiceFunctions*>(kRandomServiceTypeRecord.publicTable);
    ASSERT_NE(table, nullptr);
    RandomState s;
    table->seed(kNoEngine, &s, 21);
    ModelGenerator model(21);
    // Each call takes one draw from both sides, so a slot bound to the wrong function would also
    // put the later comparisons out of step.
    EXPECT_EQ(table->next(kNoEngine, &s), model.next());
    EXPECT_EQ(table->uniform(kNoEngine, &s), model.uniform());
    EXPECT_EQ(table->uniformInt(kNoEngine, &s, 99), model.uniformInt(99));
    test::CountingAllocator counter;
    void* block = table->alignedAlloc(test::testEngine(), 24, 32);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
    table->alignedFree(test::testEngine(), block);
    EXPECT_EQ(counter.live(), 0);
}

}  // namespace
}  // namespace qu

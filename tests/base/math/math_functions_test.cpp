// The math service against glibc (the real slots bit for bit), its tables
// regenerated here in double precision from their rules, and the spot
// values of the fixed-point functions.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "base/math/math_functions.h"
#include "base/math/math_tables.h"
#include "core/type/type_registry.h"
#include "tests/core/engine_test_support.h"

namespace qu::test {
namespace {

using namespace mathtables;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Comparing bits tells 0.0 from -0.0, which == would not, while NaNs match each other whatever
// their payload.
bool sameBits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

// Includes both zeros, a subnormal (1e-310), 710 where exp overflows to infinity, -745.5 where it
// underflows to zero, and 1e22 where cos and tan need a long argument reduction.
const double kArguments[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 3.0, -3.5, 1e-310, 1e300, -1e300, 710.0, -745.5,
                             kInf, -kInf, kNaN, 3.141592653589793, 1.5707963267948966, 1e22, -7.25};

const MathFunctionsFunctions& math() { return MathFunctions_functions; }

}  // namespace

// Calls go through the service table, so a function in the wrong slot shows up too. A null engine
// must do for them.
TEST(MathFunctions, RealSlotsAreTheCRuntimesBitForBit) {
    EngineCore* e = nullptr;
    for (double x : kArguments) {
        EXPECT_TRUE(sameBits(math().exp(e, x), std::exp(x))) << x;
        EXPECT_TRUE(sameBits(math().log(e, x), std::log(x))) << x;
        EXPECT_TRUE(sameBits(math().sqrt(e, x), std::sqrt(x))) << x;
        EXPECT_TRUE(sameBits(math().cos(e, x), std::cos(x))) << x;
        EXPECT_TRUE(sameBits(math().tan(e, x), std::tan(x))) << x;
        EXPECT_TRUE(sameBits(math().floor(e, x), std::floor(x))) << x;
        EXPECT_TRUE(sameBits(math().fabs(e, x), std::fabs(x))) << x;
        for (double y : kArguments) {
            EXPECT_TRUE(sameBits(math().hypot(e, x, y), std::hypot(x, y))) << x << " " << y;
            EXPECT_TRUE(sameBits(math().pow(e, x, y), std::pow(x, y))) << x << " " << y;
            EXPECT_TRUE(sameBits(math().fmod(e, x, y), std::fmod(x, y))) << x << " " << y;
            EXPECT_TRUE(sameBits(math().atan2(e, x, y), std::atan2(x, y))) << x << " " << y;
        }
    }
}

TEST(MathFunctions, FabsClearsOnlyTheSignBit) {
    // The payload 0x1234 must survive: just the top hex digit changes, F to 7.
    const double negativeNaN = std::bit_cast<double>(0xFFF8000000001234ull);
    EXPECT_EQ(std::bit_cast<uint64_t>(MathFunctions_fabs(nullptr, negativeNaN)), 0x7FF8000000001234ull);
    EXPECT_EQ(std::bit_cast<uint64_t>(MathFunctions_fabs(nullptr, -0.0)), 0u);
}

TEST(MathFunctions, TablesFollowTheirRules) {
    for (uint32_t i = 0; i < kExpTableSize; ++i)
        ASSERT_EQ(kExpTable[i], int32_t(std::floor(1641499228.0 * std::exp(22.0 * (int(i) - 351) / 351.0)))) << i;
    for (uint32_t i = 0; i < kTanhTableSize; ++i)
        ASSERT_EQ(kTanhTable[i], int32_t(std::floor(1024.0 * std::tanh(3.0 * i / 47.0)))) << i;
    for (uint32_t i = 0; i + 1 < kSigmoidTableSize; ++i)
        ASSERT_EQ(kSigmoidTable[i], int32_t(std::floor(1024.0 / (1.0 + std::exp(-8.0 * i / 127.0))))) << i;
    // The rule would give 1024 / (1 + e^-8) = 1023.66, floored to 1023. This last entry is set to
    // full scale instead, which lets the sigmoid reach exactly 1024.
    EXPECT_EQ(kSigmoidTable[127], 1024);
    EXPECT_EQ(kLogTable[0], -(1 << 26));
    // Truncation, not floor, for these negative values: entry 1 is 8192 * ln(1/2048) = -62460.9
    // and is stored as -62460. ln(0) is not finite, so entry 0 is a fixed low number, -2^26.
    for (uint32_t i = 1; i <= 2048; ++i) ASSERT_EQ(kLogTable[i], int32_t(std::trunc(8192.0 * std::log(i / 2048.0)))) << i;
    for (uint32_t i = 2049; i < kLogTableSize; ++i) EXPECT_EQ(kLogTable[i], 0);
    for (uint32_t i = 0; i < kSqrtTableSize; ++i) ASSERT_EQ(kSqrtTable[i], uint8_t(std::floor(std::sqrt(i) + 0.5))) << i;
    // Entries step by 0.02 from e^-2 to e^2. Entry 201 repeats entry 200, so blending the two
    // still gives e^2.
    for (uint32_t i = 0; i <= 200; ++i) ASSERT_NEAR(kFastExpTable[i], std::exp((int(i) - 100) / 50.0), 1e-15 * kFastExpTable[i]);
    EXPECT_EQ(kFastExpTable[201], kFastExpTable[200]);
    // The spot values the rules promise.
    EXPECT_EQ(kExpTable[12], 0);
    // 22 * (13 - 351) / 351 = -21.19 gives 1.03 after scaling, while entry 12 gives 0.97; floor
    // makes them 1 and 0.
    EXPECT_EQ(kExpTable[13], 1);
    EXPECT_EQ(kExpTable[351], 1641499228);
    EXPECT_EQ(kTanhTable[1], 65);
    EXPECT_EQ(kTanhTable[2], 130);
    EXPECT_EQ(kTanhTable[47], 1018);
    EXPECT_EQ(kSigmoidTable[0], 512);
    EXPECT_EQ(kLogTable[1], -62460);
    EXPECT_EQ(kLogTable[2048], 0);
    EXPECT_EQ(kSqrtTable[16383], 128);
}

// The arguments are x, shift and bias. Shifted x plus bias is the table index; a negative one
// answers 0 and one above 351 answers entry 351.
TEST(MathFunctions, FixedExp) {
    EXPECT_EQ(MathFunctions_fixedExp(nullptr, 5, 0, uint32_t(-10)), 0);  // x + bias < 0
    EXPECT_EQ(MathFunctions_fixedExp(nullptr, 351 << 4, 4, 0), 1641499228);
    EXPECT_EQ(MathFunctions_fixedExp(nullptr, 352 << 4, 4, 0), 1641499228);
    EXPECT_EQ(MathFunctions_fixedExp(nullptr, 100000, 0, 0), 1641499228);
    EXPECT_EQ(MathFunctions_fixedExp(nullptr, 200, 0, 13), kExpTable[213]);
    // 35 modulo 32 is 3, and 104 >> 3 = 13.
    EXPECT_EQ(MathFunctions_fixedExp(nullptr, 13 << 3, 35, 0), kExpTable[13]);  // shift modulo 32
    // The sum of two large operands wraps to a negative signed sum.
    EXPECT_EQ(MathFunctions_fixedExp(nullptr, 0x7FFFFFFFu, 0, 1), 0);
    // The sum wraps to 0xFFFFFFFE, which is -2 when read as signed.
    EXPECT_EQ(MathFunctions_fixedExp(nullptr, 0xFFFFFFFFu, 0, 0xFFFFFFFFu), 0);
}

TEST(MathFunctions, FixedTanhAndSigmoid) {
    EXPECT_EQ(MathFunctions_fixedTanh(nullptr, 0, 0), 0);
    EXPECT_EQ(MathFunctions_fixedTanh(nullptr, 1 << 30, 0), 1018);
    EXPECT_EQ(MathFunctions_fixedTanh(nullptr, -(1 << 30), 0), -1018);
    EXPECT_EQ(MathFunctions_fixedTanh(nullptr, INT32_MIN, 0), -1018);
    // 2^31 does not fit a positive int32_t, so the magnitude has to be unsigned: 2^31 >> 26 = 32
    // picks entry 32, and the sign is put back.
    EXPECT_EQ(MathFunctions_fixedTanh(nullptr, INT32_MIN, 26), -kTanhTable[32]);
    for (int32_t x = 1; x < 2000; x += 7) {
        // x >> 5 runs up to 62, past tanh entry 47, so the symmetry is checked in the table and in
        // the clamped part.
        EXPECT_EQ(MathFunctions_fixedTanh(nullptr, -x, 5), -MathFunctions_fixedTanh(nullptr, x, 5)) << x;
        EXPECT_EQ(MathFunctions_fixedSigmoid(nullptr, -x, 5), 1024 - MathFunctions_fixedSigmoid(nullptr, x, 5)) << x;
    }
    EXPECT_EQ(MathFunctions_fixedSigmoid(nullptr, 0, 3), 512);
    // Below zero the sigmoid is 1024 minus the entry for the magnitude, so the 1024 in entry 127
    // gives exactly 0.
    EXPECT_EQ(MathFunctions_fixedSigmoid(nullptr, -(1 << 30), 0), 0);
    EXPECT_EQ(MathFunctions_fixedSigmoid(nullptr, 1 << 30, 0), 1024);
    EXPECT_EQ(MathFunctions_fixedSigmoid(nullptr, INT32_MIN, 0), 0);
    EXPECT_EQ(MathFunctions_fixedSigmoid(nullptr, INT32_MIN, 25), 1024 - kSigmoidTable[64]);
}

TEST(MathFunctions, LogTableAndFixedLog) {
    EXPECT_EQ(MathFunctions_logTable(nullptr, 0), -(1 << 26));
    EXPECT_EQ(MathFunctions_logTable(nullptr, 2051), 0);
    EXPECT_EQ(MathFunctions_logTable(nullptr, 1024), kLogTable[1024]);
    for (int32_t outside : {-1, 2052, 100000, INT32_MIN, INT32_MAX}) EXPECT_EQ(MathFunctions_logTable(nullptr, outside), 0);

    EXPECT_EQ(MathFunctions_fixedLog(nullptr, 32768), 0);
    // 32768 counts as 1.0 and 16 steps share a table entry: 16384 uses entry 1024, 8192 * ln(0.5)
    // = -5678.3.
    EXPECT_EQ(MathFunctions_fixedLog(nullptr, 16384), -5678);
    // Below 16, x itself is the index, and 22713, which is 8192 * ln(16), is taken off to make up
    // for the undivided x.
    EXPECT_EQ(MathFunctions_fixedLog(nullptr, 1), kLogTable[1] - 22713);
    EXPECT_EQ(MathFunctions_fixedLog(nullptr, 15), kLogTable[15] - 22713);
    EXPECT_EQ(MathFunctions_fixedLog(nullptr, 0), -(1 << 26));
    EXPECT_EQ(MathFunctions_fixedLog(nullptr, -5), -(1 << 26));
    // A half rounds down: 1608 stays at entry 100, and 1609 goes to 101.
    EXPECT_EQ(MathFunctions_fixedLog(nullptr, 16 * 100 + 8), kLogTable[100]);
    EXPECT_EQ(MathFunctions_fixedLog(nullptr, 16 * 100 + 9), kLogTable[101]);
    // 32825..32831 would read one past the table; they and everything above answer 0.
    for (int32_t x = 32769; x <= 32831; ++x) EXPECT_EQ(MathFunctions_fixedLog(nullptr, x), 0) << x;
    for (int32_t x : {32832, 1 << 20, INT32_MAX}) EXPECT_EQ(MathFunctions_fixedLog(nullptr, x), 0) << x;
}

TEST(MathFunctions, FixedSqrtFollowsTheSmallestShiftRule) {
    // Below 16384 the rounded root comes straight from the table: 1.41 gives 1 and 1.73 gives 2.
    // For 4294967295 k is 9: the shifted value 16383 gives 128, and 128 << 9 = 65536.
    const uint32_t small[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {16383, 128}, {16384, 128}, {4294967295u, 65536}};
    for (const auto& c : small) EXPECT_EQ(MathFunctions_fixedSqrt(nullptr, c[0]), c[1]) << c[0];
    // The rule itself: the smallest k >= 2 with (x >> 2k) < 16384.
    for (uint64_t x = 16384; x <= 0xFFFFFFFFull; x = x * 3 / 2 + 17) {
        // Starts at 2 although k = 1 would already bring 16384 below the limit.
        uint32_t k = 2;
        while ((x >> (2 * k)) >= 16384) ++k;
        ASSERT_EQ(MathFunctions_fixedSqrt(nullptr, uint32_t(x)), uint32_t(kSqrtTable[x >> (2 * k)]) << k) << x;
    }
}

TEST(MathFunctions, FastExpStaysWithinItsBound) {
    EXPECT_EQ(MathFunctions_fastExp(nullptr, 0.0), 1.0);
    // The table covers -2 to 2, so 1.0 lands on entry (1.0 + 2) * 50 = 150. Outside that range, as
    // for 3.0 and -2.5, the result is that of std::exp.
    EXPECT_EQ(MathFunctions_fastExp(nullptr, 1.0), kFastExpTable[150]);
    EXPECT_EQ(MathFunctions_fastExp(nullptr, 2.0), kFastExpTable[200]);
    EXPECT_EQ(MathFunctions_fastExp(nullptr, -2.0), kFastExpTable[0]);
    EXPECT_TRUE(sameBits(MathFunctions_fastExp(nullptr, 3.0), std::exp(3.0)));
    EXPECT_TRUE(sameBits(MathFunctions_fastExp(nullptr, -2.5), std::exp(-2.5)));
    EXPECT_TRUE(std::isnan(MathFunctions_fastExp(nullptr, kNaN)));
    double worst = 0;
    for (int i = 0; i <= 400000; ++i) {
        const double x = -2.0 + i * 1e-5;
        worst = std::fmax(worst, std::fabs(MathFunctions_fastExp(nullptr, x) / std::exp(x) - 1.0));
    }
    // Linear interpolation of exp over a step h has a relative error of up to about h * h / 8:
    // 0.02 * 0.02 / 8 = 5e-5, which lies between the two limits.
    EXPECT_LT(worst, 5.1e-5);
    EXPECT_GT(worst, 4.9e-5);  // the interpolation's own error, not a looser table
}

TEST(MathFunctions, RegisteredInDispatchSlot15) {
    EngineCore* engine = EngineCore_create(&CountingMemory::functions, nullptr, nullptr);
    ASSERT_NE(engine, nullptr);
    EXPECT_NE(TypeRegistry_find(engine, 12), nullptr);
    EXPECT_EQ(TypeRegistry_getVersion(engine, 12), 0x01000004u);
    // The test registers nothing itself: creating the engine must have done it, and the slot must
    // hold the very table tested above.
    EXPECT_EQ(EngineCore_dispatch(engine)->tables[QU_SLOT_MATH_FUNCTIONS], &MathFunctions_functions);
    EngineCore_destroy(engine);
}

TEST(ServiceDispatch, EverySlotHoldsItsTable) {
    EngineCore* engine = EngineCore_create(&CountingMemory::functions, nullptr, nullptr);
    ASSERT_NE(engine, nullptr);
    // Walks the slots by number, so a service added without its table fails here with the number
    // of its slot.
    for (uint32_t slot = 0; slot < QU_SERVICE_SLOT_COUNT; ++slot)
        EXPECT_NE(EngineCore_dispatch(engine)->tables[slot], nullptr) << slot;
    EngineCore_destroy(engine);
}

}  // namespace qu::test

/*
 * Checks the digits, decimal point and sign that Dtoa_convert produces against std::to_chars, and
 * exercises the big integers it works with. The tests call it through convert, which packs the
 * outputs into a Digits value; oracle and directedOracle build the same form from to_chars text,
 * so one comparison covers all three outputs. sampleDoubles feeds the broad comparisons with a
 * fixed list, powers of two and ten, and seeded random bit patterns. The rounding direction of the
 * floating-point environment is shared state: the parameterized fixture sets it for each test and
 * puts it back to nearest afterwards.
 */
#include "base/text/decimal_conversion.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace qu {
namespace {

// A decimal result as 0.digits times ten to the power dp, with sign 1 for negative. 123.456 is
// {"123456", 3, 0} and 0.1 is {"1", 0, 0}. Trailing zeros are not kept, so equal values compare
// equal field by field.
struct Digits {
    std::string digits;
    int32_t dp = 0;
    int32_t sign = 0;
    bool operator==(const Digits&) const = default;
};

// Lets a failed comparison print readable values: 123.456 comes out as +0.123456e3.
std::ostream& operator<<(std::ostream& out, const Digits& d) {
    return out << (d.sign ? "-" : "+") << "0." << d.digits << "e" << d.dp;
}

// The local array has the full kDtoaBufferSize; bufferSize is only what the converter is told, so
// it must not be larger. A null result is recorded as a failure and leaves digits empty.
Digits convert(double value, int mode, int ndigits, uint32_t bufferSize = kDtoaBufferSize) {
    char buffer[kDtoaBufferSize];
    Digits d;
    const char* text = Dtoa_convert(value, mode, ndigits, &d.dp, &d.sign, buffer, bufferSize);
    EXPECT_NE(text, nullptr);
    if (text) d.digits = text;
    return d;
}

// Copies the bits rather than converting the number, so subnormals, infinities and NaNs can come
// out too.
double fromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Digits of std::to_chars in scientific form: all of them when precision is
// 0, else that many significant digits correctly rounded (ties to even).
Digits oracle(double value, int precision) {
    // Has room for the 800 significant digits directedOracle asks for, plus sign, point and
    // exponent.
    char text[1200];
    // In scientific form to_chars counts the places after the point, one fewer than the
    // significant digits. Precision 0 picks the overload without a count, which gives the shortest
    // text that reads back to the same double.
    auto result = precision > 0
                      ? std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, precision - 1)
                      : std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    std::string s(text, result.ptr);
    Digits d;
    // Negative zero prints its minus as well, so its sign is kept.
    if (s[0] == '-') {
        d.sign = 1;
        s.erase(0, 1);
    }
    size_t e = s.find('e');
    for (size_t i = 0; i < e; ++i)
        if (s[i] != '.') d.digits += s[i];
    // Scientific text has one digit before the point and Digits has none, hence the extra one:
    // 1.23456e+02 gives dp 3.
    d.dp = std::stoi(s.substr(e + 1)) + 1;
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits == "0") d.dp = 1;
    return d;
}

// The exact expansion cut to n significant digits, moved up by one unit in
// the last place when `away` and anything nonzero was cut.
Digits directedOracle(double value, int n, bool away) {
    // With the whole expansion written out to_chars has nothing to round, so the current rounding
    // direction does not affect the expected digits.
    Digits exact = oracle(value, 800);  // every double's expansion is shorter
    Digits d = exact;
    // oracle strips trailing zeros, so a string longer than n ends in a nonzero digit and the
    // length alone shows that something nonzero is cut.
    if (static_cast<int>(d.digits.size()) > n) {
        d.digits.resize(n);
        if (away) {
            // Nines turn to zeros while the carry moves left. For 0.999 to two digits, "99"
            // becomes "00", then "100", is cut back to "10" with dp one higher, and loses its zero
            // to end as "1" with dp 1.
            int i = n - 1;
            while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
            if (i < 0) {
                d.digits.insert(d.digits.begin(), '1');
                d.digits.pop_back();
                d.dp++;
            } else {
                d.digits[i]++;
            }
        }
        while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    }
    return d;
}

// Finite doubles over the whole range: random bit patterns, and the ends.
std::vector<double> sampleDoubles(size_t count) {
    // The fixed seed gives the same patterns on each run, so a failing value comes up again.
    std::mt19937_64 random(20240611);
    std::vector<double> values = {
        std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
        std::numeric_limits<double>::max(),        1.0,
        0.1,                                       5e-324 * 3,
        9007199254740993.0,                        1e23,
        8.41e21,                                   5e-310,
        2.2250738585072009e-308,                   123456789012345678.0,
        315125888930705.0,                         0.5,
        4.35,                                      2.5,
    };
    // Runs from the smallest subnormal, 2^-1074, to below the overflow at 2^1024. At a normal
    // power of two the next double below is usually half as far away as the next above, which
    // makes the shortest digits harder to choose.
    for (int e = -1074; e < 1024; e += 37) values.push_back(std::ldexp(1.0, e));  // powers of two
    for (int e = -300; e <= 300; e += 7) values.push_back(std::pow(10.0, e));
    // Patterns with an all-ones exponent are infinities or NaNs and are drawn again. The fixed
    // entries are kept even when count is smaller than their number.
    while (values.size() < count) {
        double v = fromBits(random());
        if (std::isfinite(v)) values.push_back(v);
    }
    return values;
}

// dp 9999 marks a result that is no number, and zero keeps its sign. For NaN only the text and dp
// are compared, not the sign.
TEST(DecimalConversion, SpecialValues) {
    EXPECT_EQ(convert(0.0, 2, 8), (Digits{"0", 1, 0}));
    EXPECT_EQ(convert(-0.0, 2, 8), (Digits{"0", 1, 1}));
    EXPECT_EQ(convert(INFINITY, 2, 8), (Digits{"Infinity", 9999, 0}));
    EXPECT_EQ(convert(-INFINITY, 0, 0), (Digits{"Infinity", 9999, 1}));
    EXPECT_EQ(convert(std::nan(""), 2, 8).digits, "NaN");
    EXPECT_EQ(convert(std::nan(""), 2, 8).dp, 9999);
}

TEST(DecimalConversion, ModeTwoCases) {
    struct Case {
        double value;
        int ndigits;
        Digits expected;
    };
    const Case cases[] = {
        {1.0, 8, {"1", 1, 0}},         {0.1, 8, {"1", 0, 0}},       {123.456, 8, {"123456", 3, 0}},
        {2.0 / 3.0, 3, {"667", 0, 0}}, {-2.5, 1, {"2", 1, 1}},      {9.5, 1, {"1", 2, 0}},
        {0.999, 2, {"1", 1, 0}},       {1234.0, 0, {"1", 4, 0}},    {315125888930705.0, 14, {"3151258889307", 15, 0}},
        {1e22, 5, {"1", 23, 0}},       {5e-324, 3, {"494", -323, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(convert(c.value, 2, c.ndigits), c.expected) << c.value;
}

// Mode 0 must find the same shortest digits as to_chars, for each sample and its negation. The
// hexfloat output identifies a failing double exactly.
TEST(DecimalConversion, ShortestMatchesToChars) {
    for (double v : sampleDoubles(40000)) {
        ASSERT_EQ(convert(v, 0, 0), oracle(v, 0)) << std::hexfloat << v;
        ASSERT_EQ(convert(-v, 0, 0), oracle(-v, 0)) << std::hexfloat << -v;
    }
}

TEST(DecimalConversion, SignificantDigitsMatchToChars) {
    const int counts[] = {1, 2, 3, 5, 8, 12, 14, 15, 16, 17, 18, 25, 40, 99};
    for (double v : sampleDoubles(4000)) {
        for (int n : counts) {
            ASSERT_EQ(convert(v, 2, n), oracle(v, n)) << std::hexfloat << v << " digits " << n;
            // Without the floating-point fast path the digits are the same.
            ASSERT_EQ(convert(v, 6, n), oracle(v, n)) << std::hexfloat << v << " digits " << n;
        }
    }
}

// In mode 3 ndigits counts places after the point, so how many digits come out depends on the size
// of the value.
TEST(DecimalConversion, DigitsAfterThePointMatchToChars) {
    std::mt19937_64 random(5);
    // From about 1e-12 to 2e20, so that some values vanish at the requested place and others have
    // long integer parts.
    std::uniform_real_distribution<double> exponent(-12, 20);
    for (int i = 0; i < 3000; ++i) {
        double v = std::pow(10.0, exponent(random)) * (1 + (random() % 1000) / 1000.0);
        for (int n : {0, 1, 2, 5, 10, 17}) {
            char text[400];
            auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, n).ptr;
            std::string fixed(text, end);
            Digits expected;
            size_t point = fixed.find('.');
            std::string all = fixed;
            if (point != std::string::npos) all.erase(point, 1);
            // The point's index is the number of integer digits, and each leading zero lowers dp
            // by one. "0.00123" gives "000123" with one integer digit and three leading zeros, so
            // dp is -2 and the value 0.123e-2.
            int intDigits = static_cast<int>(point == std::string::npos ? fixed.size() : point);
            size_t first = all.find_first_not_of('0');
            if (first == std::string::npos) {
                expected = {"", -n, 0};  // nothing at that place: no digits
            } else {
                expected.digits = all.substr(first);
                expected.dp = intDigits - static_cast<int>(first);
                while (expected.digits.size() > 1 && expected.digits.back() == '0') expected.digits.pop_back();
            }
            ASSERT_EQ(convert(v, 3, n), expected) << std::hexfloat << v << " places " << n;
        }
    }
}

// Mode 4 gives the shortest digits if they fit into n, else n correctly rounded ones. 0.1 to 17
// digits stays "1", where plain rounding would give 10000000000000001.
TEST(DecimalConversion, ShortestRefinementNeverLongerThanShortest) {
    for (double v : sampleDoubles(3000)) {
        Digits shortest = oracle(v, 0);
        for (int n : {3, 8, 17, 30}) {
            Digits refined = convert(v, 4, n);
            if (static_cast<int>(shortest.digits.size()) <= n) {
                EXPECT_EQ(refined, shortest) << std::hexfloat << v;
            } else {
                EXPECT_EQ(refined, oracle(v, n)) << std::hexfloat << v;
            }
        }
    }
}

// Runs each test under one directed rounding mode. TearDown restores nearest, since a mode left
// behind would change the results of later tests in the same thread.
class DirectedRounding : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ASSERT_EQ(std::fesetround(GetParam()), 0); }
    void TearDown() override { std::fesetround(FE_TONEAREST); }
};

TEST_P(DirectedRounding, DigitsFollowTheRoundingDirection) {
    const int counts[] = {1, 2, 5, 9, 14, 17, 30, 60};
    for (double v : sampleDoubles(1500)) {
        for (double signed_ : {v, -v}) {
            bool negative = std::signbit(signed_);
            // Upward moves only positive values away from zero and downward only negative ones;
            // toward zero moves neither, so cutting the digits is then the whole rounding.
            bool away = (GetParam() == FE_UPWARD && !negative) || (GetParam() == FE_DOWNWARD && negative);
            for (int n : counts) {
                Digits expected = directedOracle(signed_, n, away);
                ASSERT_EQ(convert(signed_, 2, n), expected) << std::hexfloat << signed_ << " digits " << n;
            }
        }
    }
}

// Mode 0 must not follow the rounding direction: its digits are those that read back under
// round-to-nearest, so the ordinary oracle still applies.
TEST_P(DirectedRounding, ShortestDigitsStillReadBackToNearest) {
    for (double v : sampleDoubles(3000)) ASSERT_EQ(convert(v, 0, 0), oracle(v, 0)) << std::hexfloat << v;
}

TEST_P(DirectedRounding, ValuesBelowTheLastPlace) {
    // 0.001 to 2 places: away from zero it is one unit of the last place.
    bool up = GetParam() == FE_UPWARD;
    EXPECT_EQ(convert(0.001, 3, 2), up ? (Digits{"1", -1, 0}) : (Digits{"", -2, 0}));
    EXPECT_EQ(convert(-0.001, 3, 2), GetParam() == FE_DOWNWARD ? (Digits{"1", -1, 1}) : (Digits{"", -2, 1}));
    // Negative places round to the left of the point. With -3 the unit is 1000, so 42 becomes 1000
    // when rounding up, else no digits with dp 3, the negated count.
    EXPECT_EQ(convert(42.0, 3, -3), up ? (Digits{"1", 4, 0}) : (Digits{"", 3, 0}));
}

// The generated suffix replaces the numeric FE_ value in the test names; it has to be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(Directions, DirectedRounding, ::testing::Values(FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == FE_UPWARD     ? "Upward"
                                                : info.param == FE_DOWNWARD ? "Downward"
                                                                            : "TowardZero");
                         });

// Under nearest the half unit decides: 0.004 is below 0.005 and leaves no digits, 0.006 becomes
// 0.01. In the same way 420 is below 500 and vanishes, while 600 becomes 1000.
TEST(DecimalConversion, NearestValuesBelowTheLastPlace) {
    EXPECT_EQ(convert(0.004, 3, 2), (Digits{"", -2, 0}));
    EXPECT_EQ(convert(0.006, 3, 2), (Digits{"1", -1, 0}));
    EXPECT_EQ(convert(420.0, 3, -3), (Digits{"", 3, 0}));
    EXPECT_EQ(convert(600.0, 3, -3), (Digits{"1", 4, 0}));
}

// One byte goes to the terminator, so a size of 6 leaves five digits and 4 leaves three, the last
// one rounded. "Infinity" shortens to "Inf" when it does not fit. Size 1 has no room for a digit
// and gives null, which is why that call bypasses convert.
TEST(DecimalConversion, SmallBuffersBoundTheDigits) {
    EXPECT_EQ(convert(1.0 / 3.0, 0, 0, 6), (Digits{"33333", 0, 0}));
    EXPECT_EQ(convert(0.1, 0, 0, 6), (Digits{"1", 0, 0}));
    EXPECT_EQ(convert(2.0 / 3.0, 2, 40, 4), (Digits{"667", 0, 0}));
    EXPECT_EQ(convert(INFINITY, 2, 8, 4), (Digits{"Inf", 9999, 0}));
    char buffer[1];
    int32_t dp, sign;
    EXPECT_EQ(Dtoa_convert(1.0, 2, 8, &dp, &sign, buffer, 1), nullptr);
}

TEST(DecimalConversion, UnknownModesCountAsShortest) {
    EXPECT_EQ(convert(0.3, 12, 1), oracle(0.3, 0));
    EXPECT_EQ(convert(0.3, -1, 1), oracle(0.3, 0));
}

// poolNext must point at the pool before the first allocation. Getting the same address back with
// poolNext unmoved shows that the freed integer was used and no new pool space.
TEST(DecimalBigint, FreedIntegersAreReusedBeforeThePool) {
    DtoaContext context{};
    context.poolNext = context.pool;
    DtoaBigint* a = Dtoa_allocBigint(&context, 1);
    EXPECT_EQ(context.poolNext - context.pool, 5);
    Dtoa_freeBigint(&context, a);
    EXPECT_EQ(Dtoa_allocBigint(&context, 1), a);
    EXPECT_EQ(context.poolNext - context.pool, 5);
}

TEST(DecimalBigint, ArithmeticAgreesWithWideIntegers) {
    DtoaContext context{};
    context.poolNext = context.pool;
    // 5^27 still fits into 64 bits, so two 32-bit words, lowest first, can be checked against a
    // plain integer.
    DtoaBigint* b = Dtoa_multiplyPow5(&context, Dtoa_fromInt(&context, 1), 27);
    EXPECT_EQ(b->words, 2);
    EXPECT_EQ((static_cast<uint64_t>(b->x[1]) << 32) | b->x[0], 7450580596923828125ull);
    const uint64_t p = 7450580596923828125ull;
    // Shifting by 40 is one whole word and 8 bits: the lowest word becomes zero and the other
    // three hold p shifted by 8.
    b = Dtoa_shiftLeft(&context, b, 40);
    ASSERT_EQ(b->words, 4);
    EXPECT_EQ(b->x[0], 0u);
    EXPECT_EQ(b->x[1], static_cast<uint32_t>(p << 8));
    EXPECT_EQ(b->x[2], static_cast<uint32_t>(p >> 24));
    EXPECT_EQ(b->x[3], static_cast<uint32_t>(p >> 56));
    // 9 * b + 7 divided by b is 9 with 7 left.
    DtoaBigint* scaled = Dtoa_multiplyAdd(&context, Dtoa_shiftLeft(&context, Dtoa_multiply(&context, b, Dtoa_fromInt(&context, 1)), 0), 9, 7);
    // The quotient is returned and scaled itself becomes the remainder, shrunk to a single word.
    EXPECT_EQ(Dtoa_quotientRemainder(scaled, b), 9u);
    EXPECT_EQ(scaled->words, 1);
    EXPECT_EQ(scaled->x[0], 7u);
    // The difference is stored as a magnitude, with sign 1 because 3 is smaller than b.
    DtoaBigint* c = Dtoa_subtract(&context, Dtoa_fromInt(&context, 3), b);
    EXPECT_EQ(c->sign, 1);
    // With unequal lengths the result here is the difference in words, four less one.
    EXPECT_EQ(Dtoa_compare(b, Dtoa_fromInt(&context, 1)), 3);
    // 0x50 is binary 1010000: the four low zeros are counted and also shifted out of the word,
    // leaving 5. Zero has no set bit and counts as 32 high zeros.
    uint32_t word = 0x50;
    EXPECT_EQ(Dtoa_lowZeroBits(&word), 4);
    EXPECT_EQ(word, 5u);
    EXPECT_EQ(Dtoa_highZeroBits(1), 31);
    EXPECT_EQ(Dtoa_highZeroBits(0), 32);
}

}  // namespace
}  // namespace qu

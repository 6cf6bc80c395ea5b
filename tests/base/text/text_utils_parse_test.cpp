/*
 * Checks the TextUtils parsers for integers, floating-point numbers, keywords and booleans. A
 * successful parse returns the position behind the text it consumed and stores the result through
 * the last fixed pointer; a failed one returns null. The tests therefore compare two things, the
 * returned position and the stored value, which starts out as a marker number where an untouched
 * output matters. Integers and doubles run through tables, and doubles also through a random round
 * trip by way of snprintf. A null end means that the text runs to its NUL.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "base/text/text_utils.h"

namespace qu {
namespace {

// One row of an integer table. For a row with ok false, value and consumed are placeholders that
// checkIntegers does not read.
struct IntCase {
    const char* text;
    // The tests give the bits these meanings: 1 skips leading blanks, 2 ignores letter case, 4
    // takes an unsigned number and refuses a sign. They combine, so 3 is 1 and 2 together.
    uint32_t flags;
    uint32_t base;
    bool ok;
    int64_t value;
    int consumed;  // bytes before the answered position
};

// Runs the cases through one integer parser; a failed parse must leave the
// output untouched.
template <class T, size_t N>
void checkIntegers(const IntCase (&cases)[N],
                   const char* (*parse)(EngineCore*, const char*, const char*, uint32_t, uint32_t, T*)) {
    for (const IntCase& c : cases) {
        // 77 is the marker for an untouched output. No successful row expects 77, so a parser that
        // forgets to store its result is caught as well.
        T value = 77;
        const char* after = parse(nullptr, c.text, nullptr, c.flags, c.base, &value);
        // A mismatch here leaves the helper at once, so the rows after it are not run; the value
        // checks below let the loop go on.
        ASSERT_EQ(after != nullptr, c.ok) << c.text;
        if (c.ok) {
            // The cast lets one int64_t column serve both widths and both signs: an unsigned
            // 4294967295 read into int32_t has the bits of -1, which is what the table holds.
            EXPECT_EQ(value, static_cast<T>(c.value)) << c.text;
            EXPECT_EQ(after - c.text, c.consumed) << c.text;
        } else {
            EXPECT_EQ(value, 77) << "left untouched: " << c.text;
        }
    }
}

TEST(TextUtilsParse, Int64Table) {
    // Rows worth tracing: "zz" in base 36 is 35 * 36 + 35 = 1295. "0x10" in base 16 gets no prefix
    // treatment, so the parse ends at the x with value 0 and one byte consumed. "+7x" consumes the
    // sign and the digit. A sign without digits fails, just like the empty text.
    const IntCase cases[] = {
        {"ff", 0, 16, true, 255, 2},
        {"zz", 0, 36, true, 1295, 2},
        {"0x10", 0, 16, true, 0, 1},
        {"  -42", 1, 10, true, -42, 5},
        {"  -42", 0, 10, false, 0, 0},
        {"+7x", 0, 10, true, 7, 2},
        {"+7", 4, 10, false, 0, 0},
        {"-", 0, 10, false, 0, 0},
        {"", 0, 10, false, 0, 0},
        {"9223372036854775807", 0, 10, true, INT64_MAX, 19},
        {"-9223372036854775808", 0, 10, true, INT64_MIN, 20},
        // Outside the signed range fails, flag 4 widening it to the unsigned
        // one, in every base; the limits themselves parse.
        {"18446744073709551615", 0, 10, false, 0, 0},
        {"18446744073709551615", 4, 10, true, -1, 20},
        {"9223372036854775808", 0, 10, false, 0, 0},
        {"9223372036854775808", 4, 10, true, INT64_MIN, 19},
        {"-9223372036854775809", 0, 10, false, 0, 0},
        {"-18446744073709551615", 0, 10, false, 0, 0},
        {"-18446744073709551616", 0, 10, false, 0, 0},
        {"7fffffffffffffff", 0, 16, true, INT64_MAX, 16},
        {"-8000000000000000", 0, 16, true, INT64_MIN, 17},
        {"8000000000000000", 0, 16, false, 0, 0},
        {"-8000000000000001", 0, 16, false, 0, 0},
        {"1000000000000000000000000000000000000000000000000000000000000000", 0, 2, false, 0, 0},
        {"1000000000000000000000000000000000000000000000000000000000000000", 4, 2, true, INT64_MIN, 64},
        {"-1y2p0ij32e8e8", 0, 36, true, INT64_MIN, 14},
        {"-1y2p0ij32e8e9", 0, 36, false, 0, 0},
        // More than 64 bits fails instead of wrapping to 42.
        {"18446744073709551658", 0, 10, false, 0, 0},
        {"ffffffffffffffff1", 0, 16, false, 0, 0},
        {"17", 0, 8, true, 15, 2},
        {"78", 0, 8, true, 7, 1},  // a digit at or above the base ends the number
        {"101", 0, 2, true, 5, 3},
    };
    // T is deduced from the parser's output pointer, here int64_t, so the table needs no type of
    // its own.
    checkIntegers(cases, TextUtils_parseInt64);
}

TEST(TextUtilsParse, Int32Ranges) {
    // The limits follow the 32-bit type although the digits would fit in 64 bits: 2147483648 fails
    // without flag 4, and 4294967296 fails even with it. The negative side reaches one further
    // than the positive, as -2147483648 parses. "-1" with flag 4 fails because of the sign, not
    // because of its size.
    const IntCase cases[] = {
        {"  -42", 1, 10, true, -42, 5},
        {"4294967295", 0, 10, false, 0, 0},
        {"4294967295", 4, 10, true, -1, 10},  // 0xFFFFFFFF
        {"4294967296", 4, 10, false, 0, 0},
        {"-1", 4, 10, false, 0, 0},
        {"-2147483648", 0, 10, true, INT32_MIN, 11},
        {"2147483647", 0, 10, true, INT32_MAX, 10},
        {"2147483648", 0, 10, false, 0, 0},
        {"-2147483649", 0, 10, false, 0, 0},
        {"18446744073709551658", 0, 10, false, 0, 0},
        // a magnitude that wraps at the sign is out of range, not 1
        {"-18446744073709551615", 0, 10, false, 0, 0},
        {"-80000000", 0, 16, true, INT32_MIN, 9},
        {"-80000001", 0, 16, false, 0, 0},
    };
    checkIntegers(cases, TextUtils_parseInt32);
}

TEST(TextUtilsParse, RangeEndStopsTheDigits) {
    const char* text = "12345";
    int32_t value = 0;
    // The end is exclusive: with text + 3 the digits 4 and 5 are not looked at, although no other
    // character separates them from the 3.
    EXPECT_EQ(TextUtils_parseInt32(nullptr, text, text + 3, 0, 10, &value), text + 3);
    EXPECT_EQ(value, 123);
    // An empty range has no digit and fails like an empty text.
    EXPECT_EQ(TextUtils_parseInt32(nullptr, text, text, 0, 10, &value), nullptr);
}

// One row of the double table; value and consumed count only when ok is true.
struct DoubleCase {
    const char* text;
    bool ok;
    double value;
    int consumed;
};

TEST(TextUtilsParse, DoubleTable) {
    // An exponent marker is treated in two ways. Where the text ends behind it, as in "2e", the
    // parse fails. Where some other character follows, the marker and its sign are consumed
    // without effect: "2ex" gives 2 with 2 bytes, "1e+x" gives 1 with 3 bytes. Digits may be
    // missing on one side of the point but not on both. Results too large or too small still
    // succeed, as infinity or zero.
    const DoubleCase cases[] = {
        {"1.5e3", true, 1500, 5},
        {".5", true, 0.5, 2},
        {"5.", true, 5, 2},
        {".", false, 0, 0},
        {"-0", true, -0.0, 2},
        {"2e", false, 0, 0},
        {"2ex", true, 2, 2},
        {"1e+x", true, 1, 3},
        {"1E-2", true, 0.01, 4},
        {"  +3.25", false, 0, 0},  // blanks only with flag 1
        {"inf", false, 0, 0},
        {"0x1p3", true, 0, 1},
        // Zero with a huge exponent is zero, not NaN.
        {"0e600", true, 0, 5},
        {"-0e600", true, -0.0, 6},
        {"0.000e-900", true, 0, 10},
        {"1e400", true, INFINITY, 5},
        {"1e-400", true, 0, 6},
        {"1e4294967297", true, INFINITY, 12},  // the exponent does not wrap around to 1
        {"1e-4294967297", true, 0, 13},
    };
    for (const DoubleCase& c : cases) {
        // 99 marks an untouched output; no row expects it as a result.
        double value = 99;
        const char* after = TextUtils_parseDouble(nullptr, c.text, nullptr, 0, &value);
        ASSERT_EQ(after != nullptr, c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(value, 99) << c.text;
            continue;
        }
        EXPECT_EQ(after - c.text, c.consumed) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        // Needed beside the comparison above, since -0.0 == 0.0 holds and a lost sign in "-0"
        // would pass there.
        EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text;
        // The same with the end of the text given.
        double bounded = 99;
        // The end lies exactly on the NUL, so both ways of ending the text must stop at the same
        // byte and give the same bits.
        const char* end = c.text + std::strlen(c.text);
        EXPECT_EQ(TextUtils_parseDouble(nullptr, c.text, end, 0, &bounded), after) << c.text;
        // Comparing the bytes also tells -0.0 from 0.0.
        EXPECT_EQ(std::memcmp(&bounded, &value, sizeof value), 0) << c.text;
    }
}

TEST(TextUtilsParse, MarkerBeforeANulFailsAlsoWithAnEnd) {
    // The literal is split because "\05" would be read as a single octal escape. The array holds
    // 2, e, NUL, 5 and the closing NUL.
    const char text[] = "2e\0" "5";
    double value = 0;
    // The range reaches past the NUL to the 5, yet a NUL right behind the marker fails as the end
    // of the text does. The second call ends the range directly behind the marker, with the same
    // outcome.
    EXPECT_EQ(TextUtils_parseDouble(nullptr, text, text + 4, 0, &value), nullptr);
    EXPECT_EQ(TextUtils_parseDouble(nullptr, text, text + 2, 0, &value), nullptr);
}

TEST(TextUtilsParse, LongMantissasScaleInsteadOfTurningNaN) {
    // 400 digits: 1.234... x 10^399, then scaled back by 10^-420.
    std::string digits = "1234";
    // Four digits and 396 zeros make the 400 digits, whose value alone is far above the largest
    // double, about 1.8e308.
    digits += std::string(396, '0');
    double value = 0;
    std::string text = digits + "e-420";
    ASSERT_NE(TextUtils_parseDouble(nullptr, text.c_str(), nullptr, 0, &value), nullptr);
    // The quotient makes the tolerance relative. A plain difference of 1e-12 would accept 0 for a
    // value near 1e-21.
    EXPECT_NEAR(value / 1.234e-21, 1.0, 1e-12);

    // Here the digits fit in a double but the factor 1e-600 does not; applied as one double it
    // would be 0 and so would the result.
    text = "1" + std::string(300, '0') + "e-600";  // 1e300 x 1e-600
    ASSERT_NE(TextUtils_parseDouble(nullptr, text.c_str(), nullptr, 0, &value), nullptr);
    EXPECT_NEAR(value / 1e-300, 1.0, 1e-12);

    // The opposite direction: 500 zeros behind the point put the digits at 15 * 10^-502, and the
    // exponent of +500 brings them back to 0.15.
    text = "0." + std::string(500, '0') + "15e+500";
    ASSERT_NE(TextUtils_parseDouble(nullptr, text.c_str(), nullptr, 0, &value), nullptr);
    EXPECT_NEAR(value, 0.15, 1e-15);

    // About 1e400 without any exponent: too many digits overflow to infinity and count as a
    // successful parse.
    text = std::string(400, '9');
    ASSERT_NE(TextUtils_parseDouble(nullptr, text.c_str(), nullptr, 0, &value), nullptr);
    EXPECT_EQ(value, INFINITY);
}

// Every double printed with 17 significant digits must come back exactly;
// accumulating digits and scaling by powers of ten misses most of them.
TEST(TextUtilsParse, DoublesRoundCorrectly) {
    struct ExactCase {
        const char* text;
        double value;
    };
    // The extremes of the type, both signs of the largest value, the smallest subnormal and the
    // smallest normal number, plus two rounding cases. 9007199254740993 is 2^53 + 1, which lies
    // midway between two doubles, 2^53 and 2^53 + 2.
    const ExactCase cases[] = {
        {"3.141592653589793", 3.141592653589793},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"-1.7976931348623157e308", -std::numeric_limits<double>::max()},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
        {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
        {"0.1", 0.1},
        {"9007199254740993", 9007199254740992.0},  // the halfway point rounds to even
        {"1.7976931348623159e308", INFINITY},      // past the rounding boundary
    };
    for (const ExactCase& c : cases) {
        double value = 0;
        ASSERT_NE(TextUtils_parseDouble(nullptr, c.text, nullptr, 0, &value), nullptr) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    // The fixed seed makes each run test the same numbers, so a failure can be repeated.
    std::mt19937_64 random(25);
    uint32_t wrong = 0;
    for (int i = 0; i < 200000; ++i) {
        // Random bits instead of random values spread the samples over the whole exponent range,
        // with subnormals and both signs.
        uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // NaN and infinity have no decimal digits to print, and the parser refuses "inf" anyway.
        if (!std::isfinite(d)) continue;
        // The longest output is 24 characters, as in -1.2345678901234567e-308, plus the NUL.
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", d);
        double back = 0;
        const char* after = TextUtils_parseDouble(nullptr, text, nullptr, 0, &back);
        // Failures are counted instead of reported one by one, so a broken parser does not flood
        // the log. A number may count twice, once for each way of ending the text.
        if (!after || *after != '\0' || std::memcmp(&back, &d, sizeof d) != 0) ++wrong;
        const char* end = text + std::strlen(text);
        if (TextUtils_parseDouble(nullptr, text, end, 0, &back) != end || std::memcmp(&back, &d, sizeof d) != 0)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(TextUtilsParse, FloatIsTheDoubleRounded) {
    float value = 0;
    const char* text = " 0.1";
    // Flag 1 skips the blank, and the returned position includes it: one blank and three
    // characters make 4.
    EXPECT_EQ(TextUtils_parseFloat(nullptr, text, nullptr, 1, &value), text + 4);
    EXPECT_EQ(value, 0.1f);
    // Flag 4 refuses the sign here as it does for integers.
    EXPECT_EQ(TextUtils_parseFloat(nullptr, "-1", nullptr, 4, &value), nullptr);
}

TEST(TextUtilsParse, KeywordsMatchByPrefixInOrder) {
    uint32_t index = 99;
    const char* text = "30";
    // Keywords are tried in the order given, and the closing nullptr ends the list. The empty
    // keyword matches any text without consuming it, so put last it serves as a default: "30"
    // starts with no unit, hence index 4 and the unchanged position.
    EXPECT_EQ(TextUtils_matchKeyword(nullptr, text, nullptr, 0, &index, "deg", "grad", "rad", "turn", "", nullptr),
              text);
    EXPECT_EQ(index, 4u);
    text = "rgba(";
    // A keyword needs no word boundary behind it: "rgb" matches in "rgba(". A longer keyword with
    // the same start would have to stand before the shorter one to be found.
    EXPECT_EQ(TextUtils_matchKeyword(nullptr, text, nullptr, 0, &index, "hsl", "rgb", nullptr), text + 3);
    EXPECT_EQ(index, 1u);
    index = 99;
    // A text that ends inside the keyword is no match, and neither is anything against an empty
    // list. Both leave the index alone, which the 99 shows.
    EXPECT_EQ(TextUtils_matchKeyword(nullptr, "ra", nullptr, 0, &index, "rad", nullptr), nullptr);
    EXPECT_EQ(TextUtils_matchKeyword(nullptr, "x", nullptr, 0, &index, nullptr), nullptr);
    EXPECT_EQ(index, 99u);
    text = "  TuRn";
    // Flag 3 skips the two blanks and ignores case, so the position is 2 + 4 = 6.
    EXPECT_EQ(TextUtils_matchKeyword(nullptr, text, nullptr, 3, &index, "turn", nullptr), text + 6);
    EXPECT_EQ(index, 0u);
    // The range end cuts the text before the keyword does.
    text = "grad";
    EXPECT_EQ(TextUtils_matchKeyword(nullptr, text, text + 3, 0, &index, "grad", nullptr), nullptr);
}

TEST(TextUtilsParse, Booleans) {
    // 7 is neither of the two results, so it shows that the failed parse stored nothing.
    uint8_t value = 7;
    EXPECT_EQ(TextUtils_parseBool(nullptr, "TRUE", nullptr, 0, &value), nullptr);
    EXPECT_EQ(value, 7);
    const char* text = "TRUE";
    // The same word that failed above passes with flag 2, as only the letter case was in the way.
    EXPECT_EQ(TextUtils_parseBool(nullptr, text, nullptr, 2, &value), text + 4);
    EXPECT_EQ(value, 1);
    text = " false!";
    // One blank and five letters are consumed; the exclamation mark is left for the caller and
    // does no harm.
    EXPECT_EQ(TextUtils_parseBool(nullptr, text, nullptr, 1, &value), text + 6);
    EXPECT_EQ(value, 0);
}

}  // namespace
}  // namespace qu

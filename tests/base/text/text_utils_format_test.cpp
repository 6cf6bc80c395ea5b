/*
 * Checks how numbers and booleans are written into a buffer of a given size, terminator included.
 * The answer is a length without the terminator, so a result not below the size means that the
 * text did not fit. Doubles give up digits to fit, while integers and booleans are written whole
 * or not at all.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "base/text/text_utils.h"

namespace qu {
namespace {

// The buffer is filled with `x` first, so a missing terminator or an unwanted write shows. `size`
// must not exceed the 200 bytes here. With size 0 there is no text to return, so the answer only
// says whether the first byte was touched.
std::string formatDouble(double value, int32_t precision, uint32_t size, uint32_t* length = nullptr) {
    char buffer[200];
    std::memset(buffer, 'x', sizeof buffer);
    uint32_t n = TextUtils_formatDouble(nullptr, value, buffer, size, precision);
    if (length) *length = n;
    if (size == 0) return buffer[0] == 'x' ? "<untouched>" : "<written>";
    EXPECT_LT(std::strlen(buffer), size);
    return buffer;
}

TEST(TextUtilsFormat, DoubleLayouts) {
    struct Case {
        double value;
        int32_t precision;
        const char* text;
    };
    // The precision counts significant digits, and zeros at the end of a fraction are dropped. The
    // layout is chosen after rounding: 999999.5 at 6 digits becomes 1000000, which has one digit
    // left and is written `1e6`. 12345678 stays fixed because its eight digits reach the units
    // place.
    const Case cases[] = {
        {0.001, 8, "0.001"},
        {0.0001, 8, "1e-4"},
        {1e5, 8, "100000"},
        {1e6, 8, "1e6"},
        {1.25e10, 8, "1.25e10"},
        {-0.0, 8, "-0"},
        {0.0, 8, "0"},
        {123.45, 8, "123.45"},
        {12345678, 8, "12345678"},
        {123456789, 8, "1.2345679e8"},
        {1.5e-7, 8, "1.5e-7"},
        {-2.5, 8, "-2.5"},
        {0.1 + 0.2, 8, "0.3"},
        {0.1 + 0.2, 17, "0.30000000000000004"},
        {2.0 / 3.0, 3, "0.667"},
        {999999.5, 6, "1e6"},
        {1e-300, 8, "1e-300"},
        {INFINITY, 8, "Infinity"},
        {-INFINITY, 8, "-Infinity"},
        {std::nan(""), 8, "NaN"},
    };
    for (const Case& c : cases) {
        uint32_t length;
        EXPECT_EQ(formatDouble(c.value, c.precision, 100, &length), c.text) << c.value;
        EXPECT_EQ(length, std::strlen(c.text)) << c.value;
    }
}

TEST(TextUtilsFormat, DoubleShortensItsDigitsToFit) {
    struct Case {
        double value;
        uint32_t size;
        const char* text;
        uint32_t length;
    };
    // Each size includes the terminator: `1.8e10` has 6 characters and needs 7 bytes, so with 5
    // only `2e10` is left. The rows with an empty text have a length equal to or above the size,
    // which is how a caller tells them from a fit.
    const Case cases[] = {
        {1.75e10, 5, "2e10", 4},  // precision falls to 1 and 175 rounds up
        {1.75e10, 7, "1.8e10", 6},
        {1.75e10, 8, "1.75e10", 7},
        {123.45, 4, "123", 3},  // the largest digit count that fits
        {123.45, 6, "123.5", 5},
        {0.12345, 5, "0.12", 4},
        {9.96, 3, "10", 2},  // 996 rounds to "1" one place higher
        {1.75e10, 4, "", 4},   // not even one digit fits: empty, the one-digit length
        {-1.75e10, 5, "", 5},
        {123456, 4, "", 6},    // the fixed layout keeps its zeros
        {INFINITY, 8, "", 8},  // needs 9 bytes
        {-INFINITY, 10, "-Infinity", 9},
    };
    for (const Case& c : cases) {
        uint32_t length;
        EXPECT_EQ(formatDouble(c.value, 8, c.size, &length), c.text) << c.value << " in " << c.size;
        EXPECT_EQ(length, c.length) << c.value << " in " << c.size;
    }
    EXPECT_EQ(formatDouble(1.5, 8, 0), "<untouched>");
    // Without a buffer nothing is written, whatever the size says: the answer
    // is that of a buffer with no room.
    char none[1];
    for (double value : {1.5, -double(INFINITY), 1.75e10})
        EXPECT_EQ(TextUtils_formatDouble(nullptr, value, nullptr, 100, 8),
                  TextUtils_formatDouble(nullptr, value, none, 0, 8)) << value;
}

TEST(TextUtilsFormat, IntegersAndBooleansWriteOnlyWhenTheyFit) {
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(TextUtils_formatUnsigned(nullptr, 255, buffer, 3, 16), 2u);
    EXPECT_STREQ(buffer, "ff");
    std::memset(buffer, 'x', sizeof buffer);
    // `ff` needs 3 bytes with its terminator, so with 2 the buffer stays untouched, yet the answer
    // is still 2.
    EXPECT_EQ(TextUtils_formatUnsigned(nullptr, 255, buffer, 2, 16), 2u);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(TextUtils_formatUnsigned(nullptr, 0, buffer, 32, 10), 1u);
    EXPECT_STREQ(buffer, "0");
    // 64 binary digits do not fit into 32 bytes; the answer is the length needed.
    EXPECT_EQ(TextUtils_formatUnsigned(nullptr, UINT64_MAX, buffer, 32, 2), 64u);
    EXPECT_EQ(TextUtils_formatUnsigned(nullptr, UINT64_MAX, buffer, 32, 10), 20u);
    EXPECT_STREQ(buffer, "18446744073709551615");
    EXPECT_EQ(TextUtils_formatUnsigned(nullptr, 8, buffer, 32, 8), 2u);
    EXPECT_STREQ(buffer, "10");

    // The magnitude, 2^63, is one more than INT64_MAX, so negating the value as int64_t would
    // overflow. Its 20 characters need 21 bytes, which is why size 20 below writes nothing.
    EXPECT_EQ(TextUtils_formatSigned(nullptr, INT64_MIN, buffer, 32), 20u);
    EXPECT_STREQ(buffer, "-9223372036854775808");
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(TextUtils_formatSigned(nullptr, INT64_MIN, buffer, 20), 20u);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(TextUtils_formatSigned(nullptr, -7, buffer, 3), 2u);
    EXPECT_STREQ(buffer, "-7");
    // A null buffer with size 0 serves to ask for the length alone.
    EXPECT_EQ(TextUtils_formatSigned(nullptr, 0, nullptr, 0), 1u);

    EXPECT_EQ(TextUtils_formatBool(nullptr, 1, buffer, 5), 4u);
    EXPECT_STREQ(buffer, "true");
    std::memset(buffer, 'x', sizeof buffer);
    // `false` is one character longer than `true`, so the 5 bytes that held `true` are too few.
    EXPECT_EQ(TextUtils_formatBool(nullptr, 0, buffer, 5), 5u);
    EXPECT_EQ(buffer[0], 'x');
}

}  // namespace
}  // namespace qu

// Formatters of booleans, integers and doubles. Each answers the length the
// text needs; the integer and boolean ones write nothing into a buffer that
// cannot hold the text and its NUL.
#include <cstring>

#include "base/text/decimal_conversion.h"
#include "base/text/text_utils.h"

namespace qu {

namespace {

uint32_t writeIfRoom(const char* text, uint32_t length, char* buffer, uint32_t size) {
    if (buffer && size >= length + 1) {
        std::memcpy(buffer, text, length);
        buffer[length] = '\0';
    }
    return length;
}

// Digits of the value in the radix, most significant first, at the end of
// `scratch`; answers the first.
char* unsignedDigits(uint64_t value, uint32_t radix, char* scratchEnd) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char* at = scratchEnd;
    do {
        *--at = kDigits[value % radix];
        value /= radix;
    } while (value);
    return at;
}

// A double's text from its digits kept to n: the layout rules of
// TextUtils_formatDouble. Answers the length; `text` has room for 140 bytes.
uint32_t layoutDigits(const char* digits, int32_t n, int32_t dp, bool negative, char* text) {
    char* at = text;
    if (negative) *at++ = '-';
    if ((dp >= 0 && dp <= n) || (dp >= -2 && dp <= 6)) {
        if (dp <= 0) {
            *at++ = '0';
            *at++ = '.';
            for (int32_t i = 0; i < -dp; ++i) *at++ = '0';
            std::memcpy(at, digits, static_cast<size_t>(n));
            at += n;
        } else if (dp < n) {
            std::memcpy(at, digits, static_cast<size_t>(dp));
            at += dp;
            *at++ = '.';
            std::memcpy(at, digits + dp, static_cast<size_t>(n - dp));
            at += n - dp;
        } else {
            std::memcpy(at, digits, static_cast<size_t>(n));
            at += n;
            for (int32_t i = n; i < dp; ++i) *at++ = '0';
        }
    } else {
        *at++ = digits[0];
        if (n > 1) {
            *at++ = '.';
            std::memcpy(at, digits + 1, static_cast<size_t>(n - 1));
            at += n - 1;
        }
        *at++ = 'e';
        int32_t x = dp - 1;
        if (x < 0) *at++ = '-';
        char scratch[12];
        char* end = scratch + sizeof scratch;
        char* first = unsignedDigits(static_cast<uint64_t>(x < 0 ? -static_cast<int64_t>(x) : x), 10, end);
        std::memcpy(at, first, static_cast<size_t>(end - first));
        at += end - first;
    }
    *at = '\0';
    return static_cast<uint32_t>(at - text);
}

// Rounds digits[0..count) to p digits, half up on the first dropped digit;
// answers the kept count without trailing zeros. A carry out of the first
// digit leaves "1" and raises dp.
int32_t roundDigits(char* digits, int32_t count, int32_t p, int32_t* dp) {
    if (p >= count) return count;
    bool up = digits[p] >= '5';
    int32_t kept = p;
    if (up) {
        int32_t i = p - 1;
        while (i >= 0 && digits[i] == '9') --i;
        if (i < 0) {
            digits[0] = '1';
            ++*dp;
            return 1;
        }
        ++digits[i];
        kept = i + 1;
    }
    while (kept > 1 && digits[kept - 1] == '0') --kept;
    return kept;
}

}  // namespace

uint32_t TextUtils_formatBool(EngineCore*, uint8_t value, char* buffer, uint32_t size) {
    return value ? writeIfRoom("true", 4, buffer, size) : writeIfRoom("false", 5, buffer, size);
}

uint32_t TextUtils_formatUnsigned(EngineCore*, uint64_t value, char* buffer, uint32_t size, uint32_t radix) {
    if (radix < 2 || radix > 16) radix = 10;
    char scratch[64];
    char* end = scratch + sizeof scratch;
    char* first = unsignedDigits(value, radix, end);
    return writeIfRoom(first, static_cast<uint32_t>(end - first), buffer, size);
}

uint32_t TextUtils_formatSigned(EngineCore*, int64_t value, char* buffer, uint32_t size) {
    char scratch[24];
    char* end = scratch + sizeof scratch;
    // The magnitude in unsigned arithmetic, so that -2^63 has one.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char* first = unsignedDigits(magnitude, 10, end);
    if (value < 0) *--first = '-';
    return writeIfRoom(first, static_cast<uint32_t>(end - first), buffer, size);
}

// Fitting: the text uses the largest number of significant digits, at most
// the precision, whose text fits with its NUL (1.75e10 with precision 8 in 5
// bytes is "2e10"). The digits are those of the conversion rounded half up.
// When not even one digit fits, an empty text is written and the answer is
// the length of that one-digit text.
uint32_t TextUtils_formatDouble(EngineCore*, double value, char* buffer, uint32_t size, int32_t precision) {
    if (!buffer) size = 0;  // no buffer: only the length is asked for
    if (precision < 1) precision = 1;
    char converted[kDtoaBufferSize];
    int32_t dp;
    int32_t sign;
    const char* digits = Dtoa_convert(value, 2, precision, &dp, &sign, converted, sizeof converted);
    char text[kDtoaBufferSize + 40];
    uint32_t length = 0;
    if (dp == kDtoaSpecialExponent) {
        length = static_cast<uint32_t>(std::strlen(digits)) + (sign ? 1 : 0);
        if (size >= length + 1) {
            text[0] = '-';
            std::strcpy(text + (sign ? 1 : 0), digits);
            std::memcpy(buffer, text, length + 1);
        } else if (size >= 1) {
            buffer[0] = '\0';
        }
        return length;
    }
    int32_t count = static_cast<int32_t>(std::strlen(digits));
    if (count > precision) count = precision;
    for (int32_t p = count; p >= 1; --p) {
        char kept[kDtoaBufferSize];
        std::memcpy(kept, digits, static_cast<size_t>(count));
        int32_t keptDp = dp;
        int32_t n = roundDigits(kept, count, p, &keptDp);
        length = layoutDigits(kept, n, keptDp, sign != 0, text);
        if (size >= length + 1) {
            std::memcpy(buffer, text, length + 1);
            return length;
        }
    }
    if (size >= 1) buffer[0] = '\0';
    return length;
}

}  // namespace qu

// Keyword matching and the parsers of booleans, integers and reals.
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "base/string/text_range.h"
#include "base/text/text_utils.h"

namespace qu {

namespace {

uint8_t lowerAscii(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

// The keyword at the range's position, or NULL; the text must not end first.
const char* matchOne(TextRange range, const char* keyword, bool ignoreCase) {
    for (; *keyword; ++keyword, ++range.at) {
        if (range.atEnd()) return nullptr;
        uint8_t a = static_cast<uint8_t>(*range.at);
        uint8_t b = static_cast<uint8_t>(*keyword);
        if (ignoreCase ? lowerAscii(a) != lowerAscii(b) : a != b) return nullptr;
    }
    return range.at;
}

const char* matchKeywords(const char* start, const char* end, uint32_t flags, uint32_t* index, va_list keywords) {
    if (!start) return nullptr;
    TextRange range{start, end};
    if (flags & kParseSkipBlanks) range.skipBlanks();
    uint32_t i = 0;
    for (const char* keyword; (keyword = va_arg(keywords, const char*)) != nullptr; ++i) {
        if (const char* after = matchOne(range, keyword, flags & kParseIgnoreCase)) {
            if (index) *index = i;
            return after;
        }
    }
    return nullptr;
}

// Value of a digit byte, or 36 for a byte that is none.
uint32_t digitValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 36;
}

// Skips blanks (flag 1) and reads a sign; false when flag 4 meets one.
bool readSign(TextRange& range, uint32_t flags, bool* negative) {
    if (flags & kParseSkipBlanks) range.skipBlanks();
    *negative = false;
    uint8_t c = range.peek();
    if (c == '+' || c == '-') {
        if (flags & kParseUnsigned) return false;
        *negative = c == '-';
        ++range.at;
    }
    return true;
}

// Digits of the base into 64 bits and the sign apart. A magnitude that does
// not fit in 64 bits fails rather than wrapping into a wrong one.
const char* parseMagnitude(const char* start, const char* end, uint32_t flags, uint32_t base, uint64_t* magnitude,
                           bool* negative) {
    if (!start || base < 2 || base > 36) return nullptr;
    TextRange range{start, end};
    if (!readSign(range, flags, negative)) return nullptr;
    uint64_t v = 0;
    const char* first = range.at;
    for (uint32_t d; !range.atEnd() && (d = digitValue(static_cast<uint8_t>(*range.at))) < base; ++range.at) {
        if (__builtin_mul_overflow(v, base, &v) || __builtin_add_overflow(v, d, &v)) return nullptr;
    }
    if (range.at == first) return nullptr;
    *magnitude = v;
    return range.at;
}

// The value in two's complement when it lies in the range of `bits` bits,
// signed or (flag 4) unsigned; NULL when it does not.
const char* parseInRange(const char* start, const char* end, uint32_t flags, uint32_t base, uint32_t bits,
                         uint64_t* value) {
    uint64_t magnitude;
    bool negative;
    const char* after = parseMagnitude(start, end, flags, base, &magnitude, &negative);
    if (!after) return nullptr;
    const uint64_t signedMax = (uint64_t{1} << (bits - 1)) - 1;
    const uint64_t unsignedMax = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
    if (flags & kParseUnsigned) {
        if (magnitude > unsignedMax) return nullptr;
    } else if (magnitude > signedMax + (negative ? 1 : 0)) {
        return nullptr;
    }
    *value = negative ? 0 - magnitude : magnitude;
    return after;
}

// Exponent digits beyond this make every nonzero mantissa overflow or
// vanish; stopping there keeps the count from wrapping.
constexpr int64_t kExponentLimit = 1000000;

bool isDecimalDigit(const TextRange& range) { return !range.atEnd() && *range.at >= '0' && *range.at <= '9'; }

}  // namespace

const char* TextUtils_matchKeyword(EngineCore*, const char* start, const char* end, uint32_t flags,
                                   uint32_t* index, ...) {
    va_list keywords;
    va_start(keywords, index);
    const char* after = matchKeywords(start, end, flags, index, keywords);
    va_end(keywords);
    return after;
}

const char* TextUtils_parseBool(EngineCore* engine, const char* start, const char* end, uint32_t flags,
                                uint8_t* value) {
    uint32_t index;
    const char* after = TextUtils_matchKeyword(engine, start, end, flags, &index, "false", "true", nullptr);
    if (after) *value = static_cast<uint8_t>(index);
    return after;
}

const char* TextUtils_parseInt64(EngineCore*, const char* start, const char* end, uint32_t flags, uint32_t base,
                                 int64_t* value) {
    uint64_t v;
    const char* after = parseInRange(start, end, flags, base, 64, &v);
    if (after) *value = static_cast<int64_t>(v);
    return after;
}

const char* TextUtils_parseInt32(EngineCore*, const char* start, const char* end, uint32_t flags, uint32_t base,
                                 int32_t* value) {
    uint64_t v;
    const char* after = parseInRange(start, end, flags, base, 32, &v);
    if (after) *value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return after;
}

// The syntax is scanned here; the value comes from std::from_chars on the
// same bytes, which rounds correctly and ignores the host's locale.
const char* TextUtils_parseDouble(EngineCore*, const char* start, const char* end, uint32_t flags, double* value) {
    if (!start) return nullptr;
    TextRange range{start, end};
    bool negative;
    if (!readSign(range, flags, &negative)) return nullptr;
    const char* number = range.at;
    // With an end, std::from_chars finds the end of an ordinary number by
    // itself; what it leaves to decide (an 'e' without digits behind it,
    // values out of range, text that is no number here) takes the scan.
    if (end && number < end && ((*number >= '0' && *number <= '9') || *number == '.')) {
        double v = 0;
        auto [ptr, ec] = std::from_chars(number, end, v, std::chars_format::general);
        if (ec == std::errc() && (ptr == end || (*ptr != 'e' && *ptr != 'E' && *ptr != '\0'))) {
            *value = negative ? -v : v;
            return ptr;
        }
    }
    // Where the first nonzero digit stands: 10^magnitude is the value's order.
    int64_t magnitude = 0;
    bool anyDigit = false, anyNonzero = false;
    for (; isDecimalDigit(range); ++range.at) {
        anyDigit = true;
        anyNonzero |= *range.at != '0';
        if (anyNonzero) ++magnitude;
    }
    if (range.take('.')) {
        for (; isDecimalDigit(range); ++range.at) {
            anyDigit = true;
            if (!anyNonzero && *range.at != '0') anyNonzero = true;
            if (!anyNonzero) --magnitude;
        }
    }
    if (!anyDigit) return nullptr;
    const char* numberEnd = range.at;
    int64_t exponent = 0;
    uint8_t marker = range.peek();
    if (marker == 'e' || marker == 'E') {
        ++range.at;
        if (range.atEnd() || *range.at == '\0') return nullptr;
        bool negativeExponent = false;
        uint8_t c = range.peek();
        if (c == '+' || c == '-') {
            negativeExponent = c == '-';
            ++range.at;
        }
        const char* digits = range.at;
        for (; isDecimalDigit(range); ++range.at) {
            if (exponent < kExponentLimit) exponent = exponent * 10 + (*range.at - '0');
        }
        if (range.at != digits) numberEnd = range.at;  // "2ex" is 2 followed by "ex"
        if (negativeExponent) exponent = -exponent;
    }
    double v = 0;
    if (anyNonzero) {
        auto [ptr, ec] = std::from_chars(number, numberEnd, v, std::chars_format::general);
        // Out of range leaves v alone: past the largest double it is
        // infinite, below the smallest it is zero.
        if (ec == std::errc::result_out_of_range) v = magnitude + exponent > 0 ? INFINITY : 0;
    }
    *value = negative ? -v : v;
    return range.at;
}

const char* TextUtils_parseFloat(EngineCore* engine, const char* start, const char* end, uint32_t flags,
                                 float* value) {
    double v;
    const char* after = TextUtils_parseDouble(engine, start, end, flags, &v);
    if (after) *value = static_cast<float>(v);
    return after;
}

}  // namespace qu

// Gay's correctly rounded double-to-decimal conversion, in the variant that
// follows the processor's rounding direction, with its state kept in a
// context on the stack.
#include "base/text/decimal_conversion.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qu {

namespace {

constexpr uint32_t kSignBit = 0x80000000u;
constexpr uint32_t kExponentMask = 0x7FF00000u;
constexpr uint32_t kExponentUnit = 0x100000u;  // one step of the exponent in the high word
constexpr uint32_t kFractionMask = 0xFFFFFu;
constexpr uint32_t kExponentOfOne = 0x3FF00000u;
constexpr int32_t kBias = 1023;
constexpr int32_t kPrecision = 53;
constexpr int32_t kTenPowerMax = 22;  // the largest exact power of ten
constexpr int32_t kIntegerMax = 14;   // small integers converted in floating point
constexpr int32_t kQuickMax = 14;     // digit counts the fast path tries

constexpr double kTens[kTenPowerMax + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr double kBigTens[] = {1e16, 1e32, 1e64, 1e128, 1e256};
constexpr int kBigTenCount = 5;

uint32_t highWord(double d) {
    uint64_t raw;
    std::memcpy(&raw, &d, sizeof raw);
    return static_cast<uint32_t>(raw >> 32);
}
uint32_t lowWord(double d) {
    uint64_t raw;
    std::memcpy(&raw, &d, sizeof raw);
    return static_cast<uint32_t>(raw);
}
double withWords(uint32_t high, uint32_t low) {
    uint64_t raw = (static_cast<uint64_t>(high) << 32) | low;
    double d;
    std::memcpy(&d, &raw, sizeof d);
    return d;
}

// Rounding of the magnitude: 0 toward zero, 1 to nearest, 2 away from zero.
int magnitudeRounding(int32_t negative) {
    switch (std::fegetround()) {
        case FE_TOWARDZERO:
            return 0;
        case FE_UPWARD:
            return negative ? 0 : 2;
        case FE_DOWNWARD:
            return negative ? 2 : 0;
        default:
            return 1;
    }
}

void releaseHeapBlocks(DtoaContext* context) {
    void* block = context->heapBlocks;
    while (block) {
        void* next = *static_cast<void**>(block);
        std::free(block);
        block = next;
    }
    context->heapBlocks = nullptr;
}

}  // namespace

// The body follows the published routine closely, gotos included: its
// stopping and rounding rules are easiest to check against it that way.
static char* convertDigits(DtoaContext* ctx, double dd, int32_t mode, int32_t ndigits, int32_t* decpt,
                           int32_t* sign, char* buffer, uint32_t bufferSize) {
    int32_t bbits, b2, b5, be, dig, i, ieps, ilim, ilim0, ilim1, j, j1, k, k0, k_check, leftright, m2, m5, s2, s5,
        spec_case, try_quick, denorm, rounding;
    int64_t L;
    uint32_t x;
    DtoaBigint *b, *b1, *delta, *mlo, *mhi, *S;
    double d2, eps, u, ds;
    char *s, *s0;
    const int32_t maxDigits = static_cast<int32_t>(bufferSize) - 1;

    u = dd;
    if (highWord(u) & kSignBit) {
        *sign = 1;
        u = withWords(highWord(u) & ~kSignBit, lowWord(u));
    } else {
        *sign = 0;
    }
    if ((highWord(u) & kExponentMask) == kExponentMask) {
        *decpt = kDtoaSpecialExponent;
        if (!lowWord(u) && !(highWord(u) & kFractionMask)) return Dtoa_copyText("Infinity", buffer, bufferSize);
        return Dtoa_copyText("NaN", buffer, bufferSize);
    }
    if (u == 0) {
        *decpt = 1;
        return Dtoa_copyText("0", buffer, bufferSize);
    }
    rounding = magnitudeRounding(*sign);

    b = Dtoa_fromDouble(ctx, u, &be, &bbits);
    i = static_cast<int32_t>(highWord(u) >> 20 & (kExponentMask >> 20));
    if (i) {
        d2 = withWords((highWord(u) & kFractionMask) | kExponentOfOne, lowWord(u));
        // log10(d) ~ (i - bias) log10(2) + log10(d2) with d2 in [1, 2), the
        // latter by its tangent at 1.5; an estimate that may be one too high.
        i -= kBias;
        denorm = 0;
    } else {
        i = bbits + be + (kBias + (kPrecision - 1) - 1);
        x = i > 32 ? highWord(u) << (64 - i) | lowWord(u) >> (i - 32) : lowWord(u) << (32 - i);
        d2 = x;
        d2 = withWords(highWord(d2) - 31 * kExponentUnit, lowWord(d2));
        i -= (kBias + (kPrecision - 1) - 1) + 1;
        denorm = 1;
    }
    ds = (d2 - 1.5) * 0.289529654602168 + 0.1760912590558 + i * 0.301029995663981;
    k = static_cast<int32_t>(ds);
    if (ds < 0. && ds != k) k--;  // floor
    k_check = 1;
    if (k >= 0 && k <= kTenPowerMax) {
        if (u < kTens[k]) k--;
        k_check = 0;
    }
    j = bbits - i - 1;
    if (j >= 0) {
        b2 = 0;
        s2 = j;
    } else {
        b2 = -j;
        s2 = 0;
    }
    if (k >= 0) {
        b5 = 0;
        s5 = k;
        s2 += k;
    } else {
        b2 -= k;
        b5 = -k;
        s5 = 0;
    }
    if (mode < 0 || mode > 9) mode = 0;
    // The floating-point estimate is only sound when rounding to nearest.
    try_quick = rounding == 1;
    if (mode > 5) {
        mode -= 4;
        try_quick = 0;
    }
    // Shortest digits can run to 17; a smaller buffer gets the shortest
    // digits that fit, rounded there.
    if (mode <= 1 && maxDigits < 17) {
        mode = 4;
        ndigits = maxDigits;
    }
    leftright = 1;
    ilim = ilim1 = -1;
    switch (mode) {
        case 0:
        case 1:
            ndigits = 0;
            break;
        case 2:
            leftright = 0;
            [[fallthrough]];
        case 4:
            if (ndigits <= 0) ndigits = 1;
            ilim = ilim1 = ndigits;
            break;
        case 3:
            leftright = 0;
            [[fallthrough]];
        case 5:
            i = ndigits + k + 1;
            ilim = i;
            ilim1 = i - 1;
            break;
    }
    // The caller's buffer bounds the digits; the last one kept is rounded.
    if (ilim > maxDigits) ilim = maxDigits;
    if (ilim1 > maxDigits) ilim1 = maxDigits;
    s = s0 = buffer;
    mhi = S = nullptr;

    // Directed rounding of a digit count: the shortest-digits tests do not
    // apply. The shortest modes keep the digits that read back to nearest.
    if (mode > 1 && rounding != 1) leftright = 0;
    if (mode <= 1) rounding = 1;

    if (ilim >= 0 && ilim <= kQuickMax && try_quick && !leftright) {
        // Try to get by with floating-point arithmetic.
        i = 0;
        d2 = u;
        k0 = k;
        ilim0 = ilim;
        ieps = 2;  // conservative
        if (k > 0) {
            ds = kTens[k & 0xf];
            j = k >> 4;
            if (j & 0x10) {
                // prevent overflows
                j &= 0x10 - 1;
                u /= kBigTens[kBigTenCount - 1];
                ieps++;
            }
            for (; j; j >>= 1, i++) {
                if (j & 1) {
                    ieps++;
                    ds *= kBigTens[i];
                }
            }
            u /= ds;
        } else if ((j1 = -k) != 0) {
            u *= kTens[j1 & 0xf];
            for (j = j1 >> 4; j; j >>= 1, i++) {
                if (j & 1) {
                    ieps++;
                    u *= kBigTens[i];
                }
            }
        }
        if (k_check && u < 1. && ilim > 0) {
            if (ilim1 <= 0) goto fast_failed;
            ilim = ilim1;
            k--;
            u *= 10.;
            ieps++;
        }
        eps = ieps * u + 7.;
        eps = withWords(highWord(eps) - (kPrecision - 1) * kExponentUnit, lowWord(eps));
        if (ilim == 0) {
            u -= 5.;
            if (u > eps) goto one_digit;
            if (u < -eps) goto no_digits;
            goto fast_failed;
        }
        // Generate ilim digits, then fix them up.
        eps *= kTens[ilim - 1];
        for (i = 1;; i++, u *= 10.) {
            L = static_cast<int64_t>(u);
            if (!(u -= L)) ilim = i;
            *s++ = static_cast<char>('0' + L);
            if (i == ilim) {
                if (u > 0.5 + eps) goto bump_up;
                if (u < 0.5 - eps) {
                    while (*--s == '0') {
                    }
                    s++;
                    goto ret1;
                }
                break;
            }
        }
    fast_failed:
        s = s0;
        u = d2;
        k = k0;
        ilim = ilim0;
    }

    // Do we have a "small" integer?
    if (be >= 0 && k <= kIntegerMax) {
        ds = kTens[k];
        if (ndigits < 0 && ilim <= 0) {
            if (rounding == 2) goto one_digit_at_limit;
            if (ilim < 0 || rounding == 0 || u <= 5 * ds) goto no_digits;
            goto one_digit;
        }
        for (i = 1;; i++, u *= 10.) {
            L = static_cast<int64_t>(u / ds);
            u -= L * ds;
            if (u < 0) {  // a quotient rounded up
                L--;
                u += ds;
            }
            *s++ = static_cast<char>('0' + L);
            if (!u) break;
            if (i == ilim) {
                if (rounding == 2) goto bump_up;
                u += u;
                if (rounding == 1 && (u > ds || (u == ds && (L & 1)))) {
                bump_up:
                    while (*--s == '9') {
                        if (s == s0) {
                            k++;
                            *s = '0';
                            break;
                        }
                    }
                    ++*s++;
                } else {
                    // Kept digits may end in zeros that the remainder hid.
                    while (*--s == '0') {
                    }
                    s++;
                }
                break;
            }
        }
        goto ret1;
    }

    m2 = b2;
    m5 = b5;
    mhi = mlo = nullptr;
    if (leftright) {
        i = denorm ? be + (kBias + (kPrecision - 1) - 1 + 1) : 1 + kPrecision - bbits;
        b2 += i;
        s2 += i;
        mhi = Dtoa_fromInt(ctx, 1);
    }
    if (m2 > 0 && s2 > 0) {
        i = m2 < s2 ? m2 : s2;
        b2 -= i;
        m2 -= i;
        s2 -= i;
    }
    if (b5 > 0) {
        if (leftright) {
            if (m5 > 0) {
                mhi = Dtoa_multiplyPow5(ctx, mhi, m5);
                b1 = Dtoa_multiply(ctx, mhi, b);
                Dtoa_freeBigint(ctx, b);
                b = b1;
            }
            if ((j = b5 - m5) != 0) b = Dtoa_multiplyPow5(ctx, b, j);
        } else {
            b = Dtoa_multiplyPow5(ctx, b, b5);
        }
    }
    S = Dtoa_fromInt(ctx, 1);
    if (s5 > 0) S = Dtoa_multiplyPow5(ctx, S, s5);

    // A normalized power of two has a lower neighbour half as far away.
    spec_case = 0;
    if ((mode < 2 || leftright) && rounding == 1) {
        if (!lowWord(u) && !(highWord(u) & kFractionMask) && (highWord(u) & (kExponentMask & ~kExponentUnit))) {
            b2 += 1;
            s2 += 1;
            spec_case = 1;
        }
    }

    // Shift so that the divisor has 4 leading zero bits in its top word,
    // which keeps the quotient estimates simple.
    i = Dtoa_highZeroBits(S->x[S->words - 1]) - 4;
    if (s2 > 0) i -= s2;
    i &= 0x1f;
    b2 += i;
    m2 += i;
    s2 += i;
    if (b2 > 0) b = Dtoa_shiftLeft(ctx, b, b2);
    if (s2 > 0) S = Dtoa_shiftLeft(ctx, S, s2);
    if (k_check) {
        if (Dtoa_compare(b, S) < 0) {
            k--;
            b = Dtoa_multiplyAdd(ctx, b, 10, 0);  // the estimate was one too high
            if (leftright) mhi = Dtoa_multiplyAdd(ctx, mhi, 10, 0);
            ilim = ilim1;
        }
    }
    if (ilim <= 0 && (mode == 3 || mode == 5)) {
        if (rounding == 2) goto one_digit_at_limit;
        if (ilim < 0 || rounding == 0 || Dtoa_compare(b, S = Dtoa_multiplyAdd(ctx, S, 5, 0)) <= 0) {
        no_digits:
            // no digits, fcvt style
            k = -1 - ndigits;
            goto ret;
        }
    one_digit:
        *s++ = '1';
        k++;
        goto ret;
    one_digit_at_limit:
        // Away from zero, any value below the last place becomes one unit of it.
        k = -1 - ndigits;
        goto one_digit;
    }
    if (leftright) {
        if (m2 > 0) mhi = Dtoa_shiftLeft(ctx, mhi, m2);
        mlo = mhi;
        if (spec_case) {
            mhi = Dtoa_allocBigint(ctx, mhi->k);
            mhi->sign = mlo->sign;
            mhi->words = mlo->words;
            std::memcpy(mhi->x, mlo->x, sizeof(uint32_t) * static_cast<size_t>(mlo->words));
            mhi = Dtoa_shiftLeft(ctx, mhi, 1);
        }
        for (i = 1;; i++) {
            dig = static_cast<int32_t>(Dtoa_quotientRemainder(b, S)) + '0';
            // Do we yet have the shortest decimal string that will round to d?
            j = Dtoa_compare(b, mlo);
            delta = Dtoa_subtract(ctx, S, mhi);
            j1 = delta->sign ? 1 : Dtoa_compare(b, delta);
            Dtoa_freeBigint(ctx, delta);
            if (j1 == 0 && mode != 1 && !(lowWord(u) & 1)) {
                if (dig == '9') goto round_9_up;
                if (j > 0) dig++;
                *s++ = static_cast<char>(dig);
                goto ret;
            }
            if (j < 0 || (j == 0 && mode != 1 && !(lowWord(u) & 1))) {
                if (!b->x[0] && b->words <= 1) goto accept_dig;
                if (j1 > 0) {
                    b = Dtoa_shiftLeft(ctx, b, 1);
                    j1 = Dtoa_compare(b, S);
                    if ((j1 > 0 || (j1 == 0 && (dig & 1))) && dig++ == '9') goto round_9_up;
                }
            accept_dig:
                *s++ = static_cast<char>(dig);
                goto ret;
            }
            if (j1 > 0) {
                if (dig == '9') {  // possible if i == 1
                round_9_up:
                    *s++ = '9';
                    goto roundoff;
                }
                *s++ = static_cast<char>(dig + 1);
                goto ret;
            }
            *s++ = static_cast<char>(dig);
            if (i == ilim) break;
            b = Dtoa_multiplyAdd(ctx, b, 10, 0);
            if (mlo == mhi) {
                mlo = mhi = Dtoa_multiplyAdd(ctx, mhi, 10, 0);
            } else {
                mlo = Dtoa_multiplyAdd(ctx, mlo, 10, 0);
                mhi = Dtoa_multiplyAdd(ctx, mhi, 10, 0);
            }
        }
    } else {
        for (i = 1;; i++) {
            *s++ = static_cast<char>(dig = static_cast<int32_t>(Dtoa_quotientRemainder(b, S)) + '0');
            if (!b->x[0] && b->words <= 1) goto ret;  // exact
            if (i >= ilim) break;
            b = Dtoa_multiplyAdd(ctx, b, 10, 0);
        }
    }

    // Round off the last digit.
    if (rounding == 0) goto trimzeros;
    if (rounding == 2) goto roundoff;
    b = Dtoa_shiftLeft(ctx, b, 1);
    j = Dtoa_compare(b, S);
    if (j > 0 || (j == 0 && (dig & 1))) {
    roundoff:
        while (*--s == '9') {
            if (s == s0) {
                k++;
                *s++ = '1';
                goto ret;
            }
        }
        ++*s++;
    } else {
    trimzeros:
        while (*--s == '0') {
        }
        s++;
    }
ret:
    // The context is dropped whole; nothing needs to go back to the lists.
ret1:
    *s = '\0';
    *decpt = k + 1;
    return s0;
}

namespace {

// The rounding mode that fegetround reports, read where it reads it
// without the call.
inline bool roundsToNearest() {
#if defined(__x86_64__) && defined(__GLIBC__)
    uint16_t control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return (control & 0xC00) == 0;
#else
    return std::fegetround() == FE_TONEAREST;
#endif
}

// Shortest digits (mode 0) and a count of significant digits (mode 2) of a
// finite nonzero value rounded to nearest are what std::to_chars writes in
// scientific form (Ryu: no big integers); the directed modes and the other
// modes stay on the big-integer path. False when this does not apply.
bool convertByToChars(double value, int32_t mode, int32_t ndigits, int32_t* dp, int32_t* sign, char* buffer,
                      uint32_t bufferSize) {
    if (mode < 0 || mode > 9) mode = 0;
    if (mode != 0 && mode != 2) return false;
    if (mode == 2 && ndigits <= 0) ndigits = 1;
    int32_t maxDigits = int32_t(bufferSize) - 1;
    if ((mode == 0 && maxDigits < 17) || (mode == 2 && (ndigits > 17 || ndigits > maxDigits))) return false;
    if (!std::isfinite(value) || value == 0 || !roundsToNearest()) return false;
    char text[40];
    double magnitude = std::fabs(value);
    std::to_chars_result r = mode == 0 ? std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific)
                                       : std::to_chars(text, text + sizeof text, magnitude,
                                                       std::chars_format::scientific, ndigits - 1);
    if (r.ec != std::errc()) return false;
    // "d.ddde+XX" or "de-XXX": the digits without the point, then the
    // exponent of two or three digits.
    const char* e = r.ptr[-4] == 'e' ? r.ptr - 4 : r.ptr - 5;
    uint32_t count = 1;
    buffer[0] = text[0];
    if (e > text + 1) {
        // At most 16 digits follow the point: a fixed copy where the buffer holds it.
        if (bufferSize >= 18)
            std::memcpy(buffer + 1, text + 2, 16);
        else
            std::memcpy(buffer + 1, text + 2, size_t(e - text - 2));
        count = uint32_t(e - text - 1);
    }
    // Shortest digits never end in a zero; a count of digits may.
    while (mode == 2 && count > 1 && buffer[count - 1] == '0') --count;
    buffer[count] = '\0';
    int32_t exponent = 0;
    for (const char* d = e + 2; d < r.ptr; ++d) exponent = exponent * 10 + (*d - '0');
    if (e[1] == '-') exponent = -exponent;
    *dp = exponent + 1;
    *sign = std::signbit(value) ? 1 : 0;
    return true;
}

}  // namespace

char* Dtoa_convert(double value, int32_t mode, int32_t ndigits, int32_t* dp, int32_t* sign, char* buffer,
                   uint32_t bufferSize) {
    if (!buffer || bufferSize < 2) return nullptr;
    int32_t ignoredDp;
    int32_t ignoredSign;
    if (convertByToChars(value, mode, ndigits, dp ? dp : &ignoredDp, sign ? sign : &ignoredSign, buffer, bufferSize))
        return buffer;
    DtoaContext context;
    std::memset(&context, 0, sizeof context);
    context.poolNext = context.pool;
    char* digits = convertDigits(&context, value, mode, ndigits, dp ? dp : &ignoredDp, sign ? sign : &ignoredSign,
                                 buffer, bufferSize);
    releaseHeapBlocks(&context);
    return digits;
}

}  // namespace qu

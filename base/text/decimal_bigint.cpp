// Big integers of the decimal conversion: carved from the context pool,
// recycled through free lists by size class.
#include "base/text/decimal_conversion.h"

#include <cstdlib>
#include <cstring>

namespace qu {

namespace {

// Supplies the arithmetic on non-negative magnitudes that the exact digit loop runs on:
// little-endian arrays of 32-bit words, with carries and borrows held in 64-bit variables.
// Dtoa_fromDouble splits a double into an integer and a power of two, the multiply and shift
// functions scale it, and Dtoa_quotientRemainder then yields one digit per call. All storage
// belongs to the DtoaContext, so its pool pointer must be set before the first allocation.
// Functions that take a non-const number along with the context may free it and return another, so
// callers must continue with the returned pointer.
constexpr uint64_t kLowWord = 0xFFFFFFFFu;

// Pool units of 8 bytes that a big integer of class k occupies.
constexpr uint32_t unitsForClass(int32_t k) { return (4u * ((1u << k) - 1u) + 39u) / 8u; }
static_assert(unitsForClass(1) == 5, "class 1 takes 5 units");

// Leaves k, maxWords and next alone, since they describe the target's own block; the target must
// have room for from->words words.
void copyBigint(DtoaBigint* to, const DtoaBigint* from) {
    to->sign = from->sign;
    to->words = from->words;
    std::memcpy(to->x, from->x, sizeof(uint32_t) * static_cast<size_t>(from->words));
}

// Drops high zero words, keeping at least one.
void trimWords(DtoaBigint* b) {
    while (b->words > 1 && b->x[b->words - 1] == 0) --b->words;
}

}  // namespace

// The words in x are not cleared, and a recycled block still holds old digits, so the caller fills
// x and sets words.
DtoaBigint* Dtoa_allocBigint(DtoaContext* context, int32_t k) {
    DtoaBigint* b = nullptr;
    if (k <= kDtoaMaxSizeClass && (b = context->freeLists[k]) != nullptr) {
        context->freeLists[k] = b->next;
    } else {
        uint32_t units = unitsForClass(k);
        if (k <= kDtoaMaxSizeClass && context->poolNext + units <= context->pool + kDtoaPoolUnits) {
            b = reinterpret_cast<DtoaBigint*>(context->poolNext);
            context->poolNext += units;
        } else {
            // Never reached for doubles with the pool as sized; kept so that
            // a conversion cannot run out of room. One word links the block
            // into the context's heap list.
            void** block = static_cast<void**>(std::malloc(sizeof(void*) + units * sizeof(uint64_t)));
            // Aborting here means no caller has to check for NULL.
            if (!block) std::abort();
            block[0] = context->heapBlocks;
            context->heapBlocks = block;
            b = reinterpret_cast<DtoaBigint*>(block + 1);
        }
        // Only a fresh block needs these two; a recycled one comes from the list of its own class
        // and already has them.
        b->k = k;
        b->maxWords = 1 << k;
    }
    // Dtoa_multiplyPow5 relies on this NULL to recognise the end of its chain of powers.
    b->next = nullptr;
    b->sign = 0;
    b->words = 0;
    return b;
}

// The free list reuses next, so a number still linked in the powersOfFive chain must not be passed
// here.
void Dtoa_freeBigint(DtoaContext* context, DtoaBigint* b) {
    if (!b) return;
    // Heap blocks above the largest class are released with the context.
    if (b->k > kDtoaMaxSizeClass) return;
    b->next = context->freeLists[b->k];
    context->freeLists[b->k] = b;
}

// Computes b * m + a in place, moving to a block of the next class only when the final carry has
// no room.
DtoaBigint* Dtoa_multiplyAdd(DtoaContext* context, DtoaBigint* b, uint32_t m, uint32_t a) {
    uint64_t carry = a;
    for (int32_t i = 0; i < b->words; ++i) {
        // Cannot overflow: (2^32 - 1)^2 + (2^32 - 1) is still below 2^64.
        uint64_t y = static_cast<uint64_t>(b->x[i]) * m + carry;
        carry = y >> 32;
        b->x[i] = static_cast<uint32_t>(y & kLowWord);
    }
    if (carry) {
        if (b->words >= b->maxWords) {
            DtoaBigint* grown = Dtoa_allocBigint(context, b->k + 1);
            copyBigint(grown, b);
            Dtoa_freeBigint(context, b);
            b = grown;
        }
        b->x[b->words++] = static_cast<uint32_t>(carry);
    }
    return b;
}

// The zero case is separate because __builtin_clz is undefined for 0.
int Dtoa_highZeroBits(uint32_t x) { return x ? __builtin_clz(x) : 32; }

// Also shifts the counted zeros out of *x: 12 becomes 3 and the result is 2. Zero stays zero and
// gives 32.
int Dtoa_lowZeroBits(uint32_t* x) {
    if (*x == 0) return 32;
    int k = __builtin_ctz(*x);
    *x >>= k;
    return k;
}

DtoaBigint* Dtoa_fromInt(DtoaContext* context, uint32_t value) {
    DtoaBigint* b = Dtoa_allocBigint(context, 1);
    b->x[0] = value;
    b->words = 1;
    return b;
}

// Schoolbook multiplication into a new number; both operands stay with the caller, and may be the
// same number, as when a power is squared.
DtoaBigint* Dtoa_multiply(DtoaContext* context, const DtoaBigint* a, const DtoaBigint* b) {
    if (a->words < b->words) {
        const DtoaBigint* t = a;
        a = b;
        b = t;
    }
    int32_t k = a->k;
    int32_t wc = a->words + b->words;
    // With a the longer operand, the product has at most twice a's words, so one class up is
    // enough.
    if (wc > a->maxWords) ++k;
    DtoaBigint* c = Dtoa_allocBigint(context, k);
    std::memset(c->x, 0, sizeof(uint32_t) * static_cast<size_t>(wc));
    for (int32_t j = 0; j < b->words; ++j) {
        uint64_t y = b->x[j];
        if (!y) continue;
        uint64_t carry = 0;
        uint32_t* xc = c->x + j;
        for (int32_t i = 0; i < a->words; ++i) {
            // y is 64 bits wide, so the product is too; even with both additions the maximum is
            // exactly 2^64 - 1.
            uint64_t z = a->x[i] * y + xc[i] + carry;
            carry = z >> 32;
            xc[i] = static_cast<uint32_t>(z & kLowWord);
        }
        xc[a->words] = static_cast<uint32_t>(carry);
    }
    while (wc > 0 && c->x[wc - 1] == 0) --wc;
    c->words = wc;
    return c;
}

// Multiplies by 5^k: the low two bits of k use the small table, the rest use 5^4, 5^8, 5^16 and so
// on. For k = 13, b is multiplied by 5, then 625, then 625 squared (1 + 4 + 8 = 13).
DtoaBigint* Dtoa_multiplyPow5(DtoaContext* context, DtoaBigint* b, int32_t k) {
    static constexpr uint32_t kSmallPowers[3] = {5, 25, 125};
    if (int32_t i = k & 3) b = Dtoa_multiplyAdd(context, b, kSmallPowers[i - 1], 0);
    if (!(k >>= 2)) return b;
    DtoaBigint* p5 = context->powersOfFive;
    if (!p5) p5 = context->powersOfFive = Dtoa_fromInt(context, 625);
    for (;;) {
        if (k & 1) {
            DtoaBigint* product = Dtoa_multiply(context, b, p5);
            Dtoa_freeBigint(context, b);
            b = product;
        }
        if (!(k >>= 1)) break;
        // Squares are made on first need and stay linked in the context, so later calls reuse
        // them.
        if (!p5->next) p5->next = Dtoa_multiply(context, p5, p5);
        p5 = p5->next;
    }
    return b;
}

DtoaBigint* Dtoa_shiftLeft(DtoaContext* context, DtoaBigint* b, int32_t k) {
    int32_t n = k >> 5;
    int32_t k1 = b->k;
    // Counts one spare word for bits pushed out of the top; it is dropped again below if it stays
    // zero.
    int32_t n1 = n + b->words + 1;
    for (int32_t i = b->maxWords; n1 > i; i <<= 1) ++k1;
    DtoaBigint* b1 = Dtoa_allocBigint(context, k1);
    uint32_t* x1 = b1->x;
    for (int32_t i = 0; i < n; ++i) *x1++ = 0;
    const uint32_t* x = b->x;
    const uint32_t* xe = x + b->words;
    // A shift by whole words takes the other branch, because back would be 32 and shifting a
    // 32-bit word by 32 is undefined.
    if (k &= 0x1f) {
        int32_t back = 32 - k;
        uint32_t z = 0;
        do {
            *x1++ = *x << k | z;
            z = *x++ >> back;
        } while (x < xe);
        if ((*x1 = z) != 0) ++n1;
    } else {
        do *x1++ = *x++;
        while (x < xe);
    }
    b1->words = n1 - 1;
    Dtoa_freeBigint(context, b);
    return b1;
}

// Ignores sign, and decides by length first, so both numbers must have no high zero words.
int Dtoa_compare(const DtoaBigint* a, const DtoaBigint* b) {
    int32_t i = a->words;
    int32_t j = b->words;
    if (i != j) return i - j;
    while (j-- > 0) {
        if (a->x[j] != b->x[j]) return a->x[j] < b->x[j] ? -1 : 1;
    }
    return 0;
}

// Gives the absolute difference, with sign set to 1 when a < b; the operands are not changed.
DtoaBigint* Dtoa_subtract(DtoaContext* context, const DtoaBigint* a, const DtoaBigint* b) {
    int order = Dtoa_compare(a, b);
    if (order == 0) {
        DtoaBigint* c = Dtoa_allocBigint(context, 0);
        c->words = 1;
        c->x[0] = 0;
        return c;
    }
    int32_t negative = 0;
    if (order < 0) {
        const DtoaBigint* t = a;
        a = b;
        b = t;
        negative = 1;
    }
    DtoaBigint* c = Dtoa_allocBigint(context, a->k);
    c->sign = negative;
    uint64_t borrow = 0;
    int32_t i = 0;
    for (; i < b->words; ++i) {
        uint64_t y = static_cast<uint64_t>(a->x[i]) - b->x[i] - borrow;
        // A negative difference wraps around in 64 bits, which sets bit 32; that bit is the
        // borrow.
        borrow = y >> 32 & 1;
        c->x[i] = static_cast<uint32_t>(y & kLowWord);
    }
    for (; i < a->words; ++i) {
        uint64_t y = static_cast<uint64_t>(a->x[i]) - borrow;
        borrow = y >> 32 & 1;
        c->x[i] = static_cast<uint32_t>(y & kLowWord);
    }
    c->words = a->words;
    trimWords(c);
    return c;
}

// Yields an odd integer b with |value| = b * 2^exponent for nonzero input, and its length in bits.
// For 1.0 the 52 trailing zeros are removed, leaving b = 1, exponent 0 and bits 1.
DtoaBigint* Dtoa_fromDouble(DtoaContext* context, double value, int32_t* exponent, int32_t* bits) {
    constexpr int32_t kBias = 1023;
    constexpr int32_t kPrecision = 53;
    uint64_t raw;
    std::memcpy(&raw, &value, sizeof raw);
    uint32_t high = static_cast<uint32_t>(raw >> 32) & 0x7FFFFFFFu;
    uint32_t low = static_cast<uint32_t>(raw);
    DtoaBigint* b = Dtoa_allocBigint(context, 1);
    uint32_t z = high & 0xFFFFFu;
    int32_t biased = static_cast<int32_t>(high >> 20);
    // Normal numbers have an implicit leading one; subnormals do not.
    if (biased) z |= 0x100000u;
    int32_t k;
    int32_t words;
    uint32_t y = low;
    if (y) {
        if ((k = Dtoa_lowZeroBits(&y)) != 0) {
            // The low k bits of the high part move into the top of the low word. k = 0 is handled
            // apart to avoid a shift by 32.
            b->x[0] = y | z << (32 - k);
            z >>= k;
        } else {
            b->x[0] = y;
        }
        b->x[1] = z;
        words = z ? 2 : 1;
    } else {
        k = Dtoa_lowZeroBits(&z);
        b->x[0] = z;
        words = 1;
        k += 32;
    }
    b->words = words;
    // Subnormals use the exponent of biased value 1, hence the extra 1, and their length must be
    // measured from the top word.
    if (biased) {
        *exponent = biased - kBias - (kPrecision - 1) + k;
        *bits = kPrecision - k;
    } else {
        *exponent = biased - kBias - (kPrecision - 1) + 1 + k;
        *bits = 32 * words - Dtoa_highZeroBits(b->x[words - 1]);
    }
    return b;
}

// Returns b / s and leaves the remainder in b. Only the word at the divisor's top position is
// divided, so b must have no more words than s and the quotient must stay small, as in digit
// generation where it is below 10.
uint32_t Dtoa_quotientRemainder(DtoaBigint* b, const DtoaBigint* s) {
    int32_t n = s->words;
    if (b->words < n) return 0;
    --n;
    const uint32_t* sx = s->x;
    uint32_t* bx = b->x;
    // An estimate that never exceeds the true quotient; the divisor's top
    // word has four leading zero bits, so it is off by at most one.
    uint32_t q = bx[n] / (sx[n] + 1);
    if (q) {
        uint64_t borrow = 0;
        uint64_t carry = 0;
        for (int32_t i = 0; i <= n; ++i) {
            uint64_t ys = sx[i] * static_cast<uint64_t>(q) + carry;
            carry = ys >> 32;
            uint64_t y = bx[i] - (ys & kLowWord) - borrow;
            borrow = y >> 32 & 1;
            bx[i] = static_cast<uint32_t>(y & kLowWord);
        }
        // The comparison below goes by word count, so high zeros must be gone first.
        if (!bx[n]) {
            b->words = n + 1;
            trimWords(b);
        }
    }
    // Makes up for a low estimate: when b equals s, the estimate is 0, and this step makes it 1
    // with remainder 0.
    if (Dtoa_compare(b, s) >= 0) {
        ++q;
        uint64_t borrow = 0;
        for (int32_t i = 0; i <= n; ++i) {
            uint64_t y = bx[i] - static_cast<uint64_t>(sx[i]) - borrow;
            borrow = y >> 32 & 1;
            bx[i] = static_cast<uint32_t>(y & kLowWord);
        }
        if (!bx[n]) {
            b->words = n + 1;
            trimWords(b);
        }
    }
    return q;
}

char* Dtoa_copyText(const char* text, char* buffer, uint32_t bufferSize) {
    uint32_t i = 0;
    // Keeps a byte for the terminator, so "Infinity" in a buffer of 4 becomes "Inf"; bufferSize
    // must be at least 1.
    for (; text[i] && i + 1 < bufferSize; ++i) buffer[i] = text[i];
    buffer[i] = '\0';
    return buffer;
}

}  // namespace qu

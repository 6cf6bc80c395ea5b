// Correctly rounded conversion of doubles to decimal digits (Gay's dtoa
// algorithm), honouring the processor's rounding direction. All state lives
// in a context on the converting thread's stack: no locks, no heap in
// practice (see the pool notes in the source).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qu {

constexpr uint32_t kDtoaBufferSize = 100;    // what callers supply
constexpr int32_t kDtoaSpecialExponent = 9999;  // dp of "Infinity" and "NaN"

// An unsigned big integer in 32-bit words, least significant first, carved
// from the context pool. x has room for maxWords = 2^k words.
struct DtoaBigint {
    DtoaBigint* next;  // free list or powers-of-five cache
    int32_t k;
    int32_t maxWords;
    int32_t sign;      // 1 for a negative difference
    int32_t words;
    uint32_t x[1];
};
static_assert(offsetof(DtoaBigint, x) == 24, "DtoaBigint header");

constexpr uint32_t kDtoaPoolUnits = 313;
constexpr int32_t kDtoaMaxSizeClass = 7;

struct DtoaContext {
    uint64_t* poolNext;
    uint64_t pool[kDtoaPoolUnits];
    DtoaBigint* freeLists[kDtoaMaxSizeClass + 1];
    DtoaBigint* powersOfFive;  // 5^4, 5^8, 5^16, ... linked through next
    // Blocks taken from the heap once the pool is used up; all of them are
    // freed when the conversion ends.
    void* heapBlocks;
};

// Digits of value into buffer (NUL-terminated, no trailing zeros) and a
// pointer to the first one; the value is 0.d1d2... x 10^dp. sign is 1 when
// the sign bit is set (also for zero and NaN). Modes 0/1 shortest round
// trip, 2 max(1, ndigits) significant digits, 3 ndigits after the point,
// 4/5 as 2/3 with the shortest refinement, 6-9 as 2-5 without the
// floating-point fast path; other modes count as 0. At most bufferSize - 1
// digits are produced (the count is rounded there correctly); a buffer
// smaller than 2 bytes gives NULL.
char* Dtoa_convert(double value, int32_t mode, int32_t ndigits, int32_t* dp, int32_t* sign, char* buffer,
                   uint32_t bufferSize);

// Big-integer operations on one context.
DtoaBigint* Dtoa_allocBigint(DtoaContext* context, int32_t k);
void Dtoa_freeBigint(DtoaContext* context, DtoaBigint* b);
DtoaBigint* Dtoa_multiplyAdd(DtoaContext* context, DtoaBigint* b, uint32_t m, uint32_t a);
int Dtoa_highZeroBits(uint32_t x);
int Dtoa_lowZeroBits(uint32_t* x);
DtoaBigint* Dtoa_fromInt(DtoaContext* context, uint32_t value);
DtoaBigint* Dtoa_multiply(DtoaContext* context, const DtoaBigint* a, const DtoaBigint* b);
DtoaBigint* Dtoa_multiplyPow5(DtoaContext* context, DtoaBigint* b, int32_t k);
DtoaBigint* Dtoa_shiftLeft(DtoaContext* context, DtoaBigint* b, int32_t k);
int Dtoa_compare(const DtoaBigint* a, const DtoaBigint* b);
DtoaBigint* Dtoa_subtract(DtoaContext* context, const DtoaBigint* a, const DtoaBigint* b);
DtoaBigint* Dtoa_fromDouble(DtoaContext* context, double value, int32_t* exponent, int32_t* bits);
uint32_t Dtoa_quotientRemainder(DtoaBigint* b, const DtoaBigint* s);
char* Dtoa_copyText(const char* text, char* buffer, uint32_t bufferSize);

}  // namespace qu

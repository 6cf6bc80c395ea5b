#include "base/math/math_functions.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/math/math_tables.h"

namespace qu {

using namespace mathtables;

namespace {

static_assert(kExpTableSize == 352 && kTanhTableSize == 48 && kSigmoidTableSize == 128);
constexpr int32_t kLogOfZero = -(1 << 26);
constexpr int32_t kLogOf16 = 22713;  // 8192 x ln 16, rounded
constexpr uint32_t kSqrtDirect = kSqrtTableSize;

// |x| for every i32, -2^31 included, without signed overflow.
inline uint32_t magnitude(int32_t x) { return 0u - static_cast<uint32_t>(x); }

}  // namespace

double MathFunctions_exp(EngineCore*, double x) { return std::exp(x); }
double MathFunctions_log(EngineCore*, double x) { return std::log(x); }
double MathFunctions_sqrt(EngineCore*, double x) { return std::sqrt(x); }
double MathFunctions_hypot(EngineCore*, double x, double y) { return std::hypot(x, y); }
double MathFunctions_fabs(EngineCore*, double x) {
    return std::bit_cast<double>(std::bit_cast<uint64_t>(x) & ~(uint64_t(1) << 63));
}
double MathFunctions_pow(EngineCore*, double x, double y) { return std::pow(x, y); }
double MathFunctions_fmod(EngineCore*, double x, double y) { return std::fmod(x, y); }
double MathFunctions_atan2(EngineCore*, double y, double x) { return std::atan2(y, x); }
double MathFunctions_cos(EngineCore*, double x) { return std::cos(x); }
double MathFunctions_tan(EngineCore*, double x) { return std::tan(x); }
double MathFunctions_floor(EngineCore*, double x) { return std::floor(x); }

// Above the grid the last entry of each table is its top value, so the
// index is clamped instead of tested: no branch but the argument's sign.
int32_t MathFunctions_fixedExp(EngineCore*, uint32_t x, int32_t shift, uint32_t bias) {
    // The sum wraps as the signed 32-bit sum would, without its overflow.
    const int32_t s = static_cast<int32_t>(x + bias);
    const uint32_t k = std::min(static_cast<uint32_t>(s) >> (static_cast<uint32_t>(shift) & 31u), kExpTableSize - 1);
    return s < 0 ? 0 : kExpTable[k];
}

int32_t MathFunctions_fixedTanh(EngineCore*, int32_t x, uint32_t shift) {
    const uint32_t k = std::min((x >= 1 ? static_cast<uint32_t>(x) : magnitude(x)) >> (shift & 31u), kTanhTableSize - 1);
    return x >= 1 ? kTanhTable[k] : -kTanhTable[k];
}

int32_t MathFunctions_fixedSigmoid(EngineCore*, int32_t x, uint32_t shift) {
    const uint32_t k =
        std::min((x >= 1 ? static_cast<uint32_t>(x) : magnitude(x)) >> (shift & 31u), kSigmoidTableSize - 1);
    return x >= 1 ? kSigmoidTable[k] : 1024 - kSigmoidTable[k];
}

int32_t MathFunctions_logTable(EngineCore*, int32_t index) {
    return static_cast<uint32_t>(index) < kLogTableSize ? kLogTable[index] : 0;
}

int32_t MathFunctions_fixedLog(EngineCore*, int32_t x) {
    if (x <= 0) return kLogOfZero;
    const int32_t q = x / 16, r = x % 16;
    if (q == 0) return kLogTable[r] - kLogOf16;
    // Remainders 9 to 15 round up; 32825..32831 would reach one past the
    // table, whose last entries (like everything above) answer 0.
    const uint32_t index = static_cast<uint32_t>(q) + (r >= 9 ? 1u : 0u);
    return index < kLogTableSize ? kLogTable[index] : 0;
}

uint32_t MathFunctions_fixedSqrt(EngineCore*, uint32_t x) {
    if (x < kSqrtDirect) return kSqrtTable[x];
    // The smallest k >= 2 with (x >> 2k) < 16384: x has bitWidth - 2k <= 14.
    const uint32_t width = static_cast<uint32_t>(std::bit_width(x));
    const uint32_t k = width <= 17 ? 2u : (width - 13u) / 2u;
    return static_cast<uint32_t>(kSqrtTable[x >> (2u * k)]) << k;
}

double MathFunctions_fastExp(EngineCore*, double x) {
    if (!(std::fabs(x) <= 2.0)) return std::exp(x);  // NaN included
    const double t = 50.0 * x + 100.0;
    const int i = static_cast<int>(t);
    const double f = t - i;
    return kFastExpTable[i] + f * (kFastExpTable[i + 1] - kFastExpTable[i]);
}

const MathFunctionsFunctions MathFunctions_functions = {
    MathFunctions_exp,       MathFunctions_log,          MathFunctions_sqrt,     MathFunctions_hypot,
    MathFunctions_fabs,      MathFunctions_pow,          MathFunctions_fmod,     MathFunctions_atan2,
    MathFunctions_fixedExp,  MathFunctions_fixedTanh,    MathFunctions_fixedSigmoid, MathFunctions_logTable,
    MathFunctions_fixedLog,  MathFunctions_fixedSqrt,    MathFunctions_cos,      MathFunctions_fastExp,
    MathFunctions_tan,       MathFunctions_floor,
};

const TypeRecord MathFunctions_typeRecord =
    ClassKit_service(kMathFunctionsTypeId, &MathFunctions_functions, {.version = kMathFunctionsVersion});

}  // namespace qu

// Numeric functions every engine object reaches through dispatch slot 15
// (MathFunctions, type 12): the C runtime's double-precision functions, and
// fixed-point lookups in constant tables for integer arithmetic. Stateless;
// none records an error.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "core/type/class_kit.h"

namespace qu {

constexpr uint32_t kMathFunctionsTypeId = QU_TYPE_MATH_FUNCTIONS;
constexpr uint32_t kMathFunctionsVersion = ClassKit_version(1, 0, 4);

double MathFunctions_exp(EngineCore* engine, double x);
double MathFunctions_log(EngineCore* engine, double x);
double MathFunctions_sqrt(EngineCore* engine, double x);
double MathFunctions_hypot(EngineCore* engine, double x, double y);
// Clears the sign bit: -0.0 gives +0.0 and a NaN keeps its payload.
double MathFunctions_fabs(EngineCore* engine, double x);
double MathFunctions_pow(EngineCore* engine, double x, double y);
double MathFunctions_fmod(EngineCore* engine, double x, double y);
double MathFunctions_atan2(EngineCore* engine, double y, double x);
double MathFunctions_cos(EngineCore* engine, double x);
double MathFunctions_tan(EngineCore* engine, double x);
double MathFunctions_floor(EngineCore* engine, double x);

// Index (x + bias) >> shift into the exponential table, whose step is 22/351
// of a natural-log unit: 0 below the grid, 1641499228 above it. Shift counts
// are taken modulo 32 throughout.
int32_t MathFunctions_fixedExp(EngineCore* engine, uint32_t x, int32_t shift, uint32_t bias);
// tanh and the logistic sigmoid in units of 1/1024; one index step is 3/47
// and 8/127 of the argument.
int32_t MathFunctions_fixedTanh(EngineCore* engine, int32_t x, uint32_t shift);
int32_t MathFunctions_fixedSigmoid(EngineCore* engine, int32_t x, uint32_t shift);
// The logarithm table's entry; 0 outside 0..2051.
int32_t MathFunctions_logTable(EngineCore* engine, int32_t index);
// ln(x / 32768) in units of 1/8192 for x from 1 to 32831; -2^26 for x <= 0,
// 0 above.
int32_t MathFunctions_fixedLog(EngineCore* engine, int32_t x);
uint32_t MathFunctions_fixedSqrt(EngineCore* engine, uint32_t x);
// e^x by linear interpolation on a 0.02 grid over [-2, 2] (relative error
// within 5.1e-5), the C runtime's exp elsewhere.
double MathFunctions_fastExp(EngineCore* engine, double x);

using ::MathFunctionsFunctions;

extern const MathFunctionsFunctions MathFunctions_functions;
extern const TypeRecord MathFunctions_typeRecord;

}  // namespace qu

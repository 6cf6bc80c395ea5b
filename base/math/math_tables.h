// The constant tables of the fixed-point math functions, written by
// tools/mathtables/generate.py into math_tables.cpp.
#pragma once

#include <cstdint>

// Reached from this library only: no lookup through the symbol table.
#pragma GCC visibility push(hidden)
namespace qu::mathtables {

constexpr uint32_t kExpTableSize = 352;
constexpr uint32_t kTanhTableSize = 48;
constexpr uint32_t kSigmoidTableSize = 128;
constexpr uint32_t kLogTableSize = 2052;
constexpr uint32_t kSqrtTableSize = 16384;
constexpr uint32_t kFastExpTableSize = 202;

extern const int32_t kExpTable[kExpTableSize];
extern const int32_t kTanhTable[kTanhTableSize];
extern const int32_t kSigmoidTable[kSigmoidTableSize];
extern const int32_t kLogTable[kLogTableSize];
extern const uint8_t kSqrtTable[kSqrtTableSize];
extern const double kFastExpTable[kFastExpTableSize];

}  // namespace qu::mathtables
#pragma GCC visibility pop

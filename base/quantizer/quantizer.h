// Reduces a list of 32-bit signed values to at most k centres (Quantizer,
// type 28, found by id): equal-width bins, or k-means seeded by splitting the
// widest cluster. Work after the sort runs on the distinct values weighted by
// their counts.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "core/type/class_kit.h"

namespace qu {

constexpr uint32_t kQuantizerTypeId = QU_TYPE_QUANTIZER;
constexpr uint32_t kQuantizerKMeansRounds = 30;

// The number of centres written (min(distinct values, k)), or -1 for bad
// arguments, an unknown method, k = 1 with several distinct values, or
// exhausted memory (QU_ERR_OUT_OF_MEMORY).
int32_t Quantizer_quantize(EngineCore* engine, uint32_t method, const uint32_t* values, uint32_t stride, int32_t n,
                           uint32_t* centres, int32_t* assignment, int32_t k, uint32_t* distinctOut, double* rmsOut);

using ::QuantizerFunctions;

extern const QuantizerFunctions Quantizer_functions;
extern const TypeRecord Quantizer_typeRecord;

}  // namespace qu

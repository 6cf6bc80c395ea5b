// Weighted edit distance over the code points of two engine strings. The
// byte edit distance of the text utilities (TextUtils_editDistance, in
// text_utils.h) shares its dynamic program.
#pragma once

#include "base/string/engine_string.h"

namespace qu {

constexpr uint32_t kNoDistance = 0xFFFFFFFFu;  // working memory could not be had

// The classic dynamic program with two rows sized by the shorter string;
// deleting a code point of a costs deleteCost, inserting one of b insertCost.
uint32_t EngineString_weightedDistance(EngineCore* engine, const EngineString* a, const EngineString* b,
                                       bool ignoreWhiteSpace, uint32_t insertCost, uint32_t deleteCost,
                                       uint32_t substituteCost);

}  // namespace qu

// Full Unicode case mapping of engine strings with the language rules for
// Lithuanian, Turkish and Azerbaijani and the engine's own Greek rule.
#pragma once

#include "base/string/engine_string.h"

namespace qu {

// Code points of one grapheme cluster that case mapping holds at a time;
// a longer cluster fails the mapping with QU_ERR_INTERNAL.
constexpr uint32_t kMaxCaseCluster = 40;

// A new string in the source's codec; mode is a CaseMode, language a
// SpecialCasingLanguage. NULL with the error recorded.
EngineString* EngineString_mapCase(EngineCore* engine, const EngineString* string, uint32_t language, uint32_t mode);

}  // namespace qu

// Canonical and compatibility decomposition with canonical ordering, and
// canonical composition of encoded text.
#pragma once

#include "base/string/engine_string.h"

namespace qu {

// Tag masks: canonical decompositions only, or every decomposition.
constexpr uint32_t kDecomposeCanonical = 1;
constexpr uint32_t kDecomposeAll = 0x1FFFF;

// Canonical composition of the text in place.
bool EngineString_compose(EngineCore* engine, ByteBuffer* buffer, const CharsetCodec* codec);

// Deletes every code point whose combining class lies in [lowest, highest].
bool EngineString_deleteMarks(EngineCore* engine, ByteBuffer* buffer, const CharsetCodec* codec, uint32_t lowest,
                              uint32_t highest);

}  // namespace qu

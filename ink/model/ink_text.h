// Texts of ink objects and candidate lists are UTF-8: what they ask of them.
#pragma once

#include <quillora/quillora.h>

namespace qu {

// The grapheme clusters of the UTF-8 text, counted up to `limit`.
uint32_t InkText_countClusters(EngineCore* engine, const uint8_t* text, uint32_t length, uint32_t limit);

}  // namespace qu

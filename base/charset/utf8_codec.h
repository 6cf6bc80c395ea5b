#pragma once

#include "base/charset/codec_support.h"

namespace qu {

extern const CharsetCodec Utf8Codec;     // id 5, the engine default
extern const CharsetCodec Utf8BomCodec;  // id 6, "UTF-8Y"

// The codec reads overlong forms as their value (C0 BE is '>', C0 8A a line
// feed): writers that escape ASCII byte by byte must see those values too.
// True when bytes hold a lead byte that can start a form of a value below
// 0x80: C0, C1, and E0, F0, F8, FC and FE (payload bits all zero).
bool Utf8_mayHoldOverlongAscii(const uint8_t* bytes, uint32_t length);
// The value the codec decodes from the form starting at bytes (lead byte
// 0xC0 or above) and the bytes it takes; U+FFFD for a form cut short or
// broken by a byte that is no continuation.
uint32_t Utf8_formValue(const uint8_t* bytes, uint32_t left, uint32_t* taken);

}  // namespace qu

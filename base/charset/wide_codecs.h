#pragma once

#include "base/charset/codec_support.h"

namespace qu {

extern const CharsetCodec Utf16Codec;    // id 7
extern const CharsetCodec Utf16BeCodec;  // id 8
extern const CharsetCodec Utf16LeCodec;  // id 9
extern const CharsetCodec Utf32Codec;    // id 10
extern const CharsetCodec Utf32BeCodec;  // id 11
extern const CharsetCodec Utf32LeCodec;  // id 12

}  // namespace qu

#pragma once

#include "base/charset/codec_support.h"

namespace qu {

extern const CharsetCodec Utf8Codec;     // id 5, the engine default
extern const CharsetCodec Utf8BomCodec;  // id 6, "UTF-8Y"

}  // namespace qu

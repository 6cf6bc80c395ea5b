// The one-byte charsets and the slots they share.
#pragma once

#include "base/charset/codec_support.h"

namespace qu {

// Skips the smaller of n and the remaining bytes; answers that number.
uint32_t CharsetCodec_advanceBytes(EngineCore* engine, const ByteBuffer* buffer, CodecIterator* it, uint32_t n);
const uint8_t* CharsetCodec_terminateBytes(EngineCore* engine, ByteBuffer* buffer);
// The ISO-8859-15 byte of a code point, else the replacement byte.
uint8_t Iso8859_15Codec_fromCodePoint(uint32_t codePoint, uint8_t replacement);

extern const CharsetCodec UsAsciiCodec;
extern const CharsetCodec Iso8859_1Codec;
extern const CharsetCodec Iso8859_15Codec;
extern const CharsetCodec Windows1252Codec;

}  // namespace qu

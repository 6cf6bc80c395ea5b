// The one-byte charsets and the slots they share.
#pragma once

#include "base/charset/codec_support.h"

namespace qu {

// Skips the smaller of n and the remaining bytes; answers that number.
uint32_t CharsetCodec_advanceBytes(EngineCore* engine, const ByteBuffer* buffer, CodecIterator* it, uint32_t n);
const uint8_t* CharsetCodec_terminateBytes(EngineCore* engine, ByteBuffer* buffer);
// The ISO-8859-15 byte of a code point, else the replacement byte.
// Decodes [it->offset, end) into out (at most max code points) when the
// codec is one of the four; answers how many, or kNoCodePoint for another
// codec.
uint32_t SingleByteCodec_decodeRun(const CharsetCodec* codec, const ByteBuffer* buffer, CodecIterator* it,
                                   uint32_t end, uint32_t* out, uint32_t max);
// The code point of every byte for ISO-8859-1, ISO-8859-15 and
// windows-1252 (whose five undefined bytes hold kNoCodePoint); NULL for
// another codec.
const uint32_t* SingleByteCodec_decodeTable(const CharsetCodec* codec);
// The byte of every code point below 256 (-1: none) for the four codecs;
// NULL for another codec.
const int16_t* SingleByteCodec_encodeTable(const CharsetCodec* codec);
uint8_t Iso8859_15Codec_fromCodePoint(uint32_t codePoint, uint8_t replacement);

extern const CharsetCodec UsAsciiCodec;
extern const CharsetCodec Iso8859_1Codec;
extern const CharsetCodec Iso8859_15Codec;
extern const CharsetCodec Windows1252Codec;

}  // namespace qu

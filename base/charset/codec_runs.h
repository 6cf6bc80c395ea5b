// Code points a block at a time: the built-in codecs decode runs in tight
// loops (ASCII eight bytes at a time) and any codec encodes a block with
// one replace, so transcoding costs no call per code point.
#pragma once

#include "base/charset/codec_support.h"
#include "core/memory/engine_allocator.h"

namespace qu {

// Code points on the stack per block.
constexpr uint32_t kCodecRunBlock = 1024;

// Decodes from it->offset while it is below end, at most max code points;
// answers how many. The values are exactly those of the codec's next slot.
uint32_t CodecRun_decode(EngineCore* engine, const ByteBuffer* buffer, const CharsetCodec* codec, CodecIterator* it,
                         uint32_t end, uint32_t* out, uint32_t max);

// Decodes [from->offset, end) of the source and writes it at `to` in the
// target (which may be the source buffer itself: end is fixed first), one
// replace per block, with the room for the whole text reserved once.
bool CodecRun_transcode(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec,
                        CodecIterator* from, uint32_t end, ByteBuffer* target, const CharsetCodec* targetCodec,
                        CodecIterator* to);

// Appends every code point from it->offset to the end of the buffer.
// Throws std::bad_alloc when the vector cannot grow.
void CodecRun_decodeAll(EngineCore* engine, const ByteBuffer* buffer, const CharsetCodec* codec, CodecIterator* it,
                        EngineVector<uint32_t>* out);

}  // namespace qu

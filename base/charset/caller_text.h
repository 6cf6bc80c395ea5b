// Text in caller memory, converted on the buffers: what a text reader over
// a memory stream would read from the source and a text writer over a
// memory stream would write into the target, byte for byte, with blocks of
// code points in between instead of one call per byte.
#pragma once

#include "base/charset/codec_support.h"

namespace qu {

// Reads the source record as a text reader in the source codec does (all
// leading byte-order marks skipped, a mark against the chosen order and
// malformed UTF-8 refused, a size of all ones ending the text at its first
// zero code point) and writes it into the target record as a text writer
// in the target codec does (its byte-order mark first; what does not fit
// only counted). The target's size receives the count. False on bad input
// with the error recorded and the text before it written, or when a
// scratch block cannot be had.
bool CallerText_transcode(EngineCore* engine, const CharsetCodec* sourceCodec, uint32_t sourceReplacement,
                          const MemoryStreamParams* source, const CharsetCodec* targetCodec,
                          uint32_t targetReplacement, MemoryStreamParams* target);

// Writes the whole buffer, decoded from the codec's init position, into
// the target record as CallerText_transcode does.
bool CallerText_encode(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec,
                       const CharsetCodec* targetCodec, uint32_t targetReplacement, MemoryStreamParams* target);

}  // namespace qu

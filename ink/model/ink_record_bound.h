// How many payload bytes the record a loader reads from has left, so that a
// stored count is checked against them before it is allocated.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

// UINT64_MAX when nothing bounds the reader's stream (see InputStream_bytesLeft).
uint64_t InkRecord_bytesLeft(EngineCore* engine, const ObjectReader* reader);

// Fails with QU_ERR_IO_FAILURE unless count elements of at least elemSize
// bytes each can still follow in the record and count <= limit.
bool InkRecord_checkCount(EngineCore* engine, const ObjectReader* reader, uint64_t count, uint64_t elemSize,
                          uint64_t limit = UINT64_MAX);

}  // namespace qu

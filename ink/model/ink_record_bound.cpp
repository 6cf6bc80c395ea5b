/*
 * Bounds a stored element count by a caller's limit and by the bytes its record still holds.
 */
#include "ink/model/ink_record_bound.h"

#include "core/engine/core_services.h"
#include "core/stream/record_stream.h"
#include "core/stream/stream_base.h"

namespace qu {

uint64_t InkRecord_bytesLeft(EngineCore* engine, const ObjectReader* reader) {
    return reader->currentStream ? InputStream_bytesLeft(engine, reader->currentStream) : UINT64_MAX;
}

bool InkRecord_checkCount(EngineCore* engine, const ObjectReader* reader, uint64_t count, uint64_t elemSize,
                          uint64_t limit) {
    if (count > limit) return Error_fail(engine, QU_ERR_IO_FAILURE);
    const uint64_t left = InkRecord_bytesLeft(engine, reader);
    // Dividing avoids the overflow that count * elemSize could have: with 100 bytes left and
    // 8-byte elements, 12 pass and 13 fail.
    if (left != UINT64_MAX && elemSize && count > left / elemSize) return Error_fail(engine, QU_ERR_IO_FAILURE);
    return true;
}

}  // namespace qu

#include "ink/model/ink_record_bound.h"

#include "core/engine/core_services.h"
#include "core/stream/record_stream.h"
#include "core/stream/stream_base.h"

namespace qu {

uint64_t InkRecord_bytesLeft(const ObjectReader* reader) {
    const InputStream* stream = reader->currentStream;
    if (!stream || !Stream_isA(stream, kRecordInputStreamTypeId)) return UINT64_MAX;
    const auto* record = reinterpret_cast<const RecordInputStream*>(stream);
    return record->length - record->consumed;
}

bool InkRecord_checkCount(EngineCore* engine, const ObjectReader* reader, uint64_t count, uint64_t elemSize,
                          uint64_t limit) {
    if (count > limit) return Error_fail(engine, QU_ERR_IO_FAILURE);
    const uint64_t left = InkRecord_bytesLeft(reader);
    if (left != UINT64_MAX && elemSize && count > left / elemSize) return Error_fail(engine, QU_ERR_IO_FAILURE);
    return true;
}

}  // namespace qu

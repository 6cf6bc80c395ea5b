/*
 * Does the buffer work that codecs share: a replace has its arguments checked, then has a gap of
 * the exact encoded size opened, and writes its bytes there. Opening the gap also reserves room
 * behind the text, so a later terminate can usually write its zero unit without growing the
 * buffer. The length counts text bytes only, never that zero unit.
 */
#include "base/charset/codec_support.h"

#include <cstring>

#include "core/engine/core_services.h"

namespace qu {

uint8_t* Codec_openGap(EngineCore* engine, ByteBuffer* buffer, uint32_t start, uint32_t end, uint64_t inserted,
                       uint32_t terminatorSize) {
    uint64_t newLength = uint64_t(buffer->length) - (end - start) + inserted;
    // The sum is 64-bit, so a huge insertion is caught here instead of wrapping to a small length.
    if (newLength + terminatorSize > 0xFFFFFFFFu) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED, nullptr);
    if (!ByteBuffer_reserve(engine, terminatorSize, buffer, uint32_t(newLength))) return nullptr;
    uint8_t* bytes = buffer->bytes;
    // An empty tail or a gap of unchanged size needs no move.
    if (bytes && end != buffer->length && end - start != inserted)
        std::memmove(bytes + start + inserted, bytes + end, buffer->length - end);
    buffer->length = uint32_t(newLength);
    return bytes + start;  // terminatorSize >= 1: storage exists
}

bool Codec_checkReplace(EngineCore* engine, const ByteBuffer* buffer, const uint32_t* start, const CodecIterator* it,
                        const uint32_t* codePoints, int32_t n) {
    if (!buffer || !start || !it || n < 0 || (n > 0 && !codePoints) || *start > it->offset ||
        it->offset > buffer->length) {
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    }
    return true;
}

const uint8_t* Codec_terminate(EngineCore* engine, ByteBuffer* buffer, uint32_t unitSize) {
    static const uint8_t kZeroUnit[4] = {0, 0, 0, 0};
    if (!buffer->bytes || buffer->length == 0) return kZeroUnit;
    // A buffer that somebody filled without the terminator room gets it now.
    if (buffer->capacity - buffer->length < unitSize &&
        !ByteBuffer_reserve(engine, unitSize, buffer, buffer->length))
        return nullptr;
    std::memset(buffer->bytes + buffer->length, 0, unitSize);
    return buffer->bytes;
}

}  // namespace qu

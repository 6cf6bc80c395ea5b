#include "core/memory/byte_buffer.h"

#include <cstring>

#include "core/memory/growth_rule.h"

namespace qu {

bool ByteBuffer_reserve(EngineCore* engine, uint32_t terminatorSize, ByteBuffer* buffer, uint32_t length) {
    return GrowthRule_reserve(engine, buffer->bytes, buffer->capacity, uint64_t(length) + terminatorSize);
}

bool ByteBuffer_append(EngineCore* engine, uint32_t terminatorSize, ByteBuffer* buffer, const uint8_t* bytes,
                       uint32_t n) {
    // A source inside the buffer's own storage moves with it when the
    // storage is reallocated: keep it as an offset across the growth.
    uintptr_t source = reinterpret_cast<uintptr_t>(bytes);
    uintptr_t start = reinterpret_cast<uintptr_t>(buffer->bytes);
    bool inside = bytes && buffer->bytes && source >= start && source - start < buffer->capacity;
    uint64_t needed = uint64_t(buffer->length) + n;
    if (needed > UINT32_MAX) needed = uint64_t(UINT32_MAX) + 1;  // refused by the reserve below
    if (!GrowthRule_reserve(engine, buffer->bytes, buffer->capacity, needed + terminatorSize)) return false;
    if (inside) bytes = buffer->bytes + (source - start);
    uint8_t* destination = buffer->bytes + buffer->length;
    if (!bytes) {
        if (n) std::memset(destination, 0, n);
    } else if (bytes != destination && n) {
        std::memmove(destination, bytes, n);  // the ranges may overlap
    }
    buffer->length += n;
    return true;
}

}  // namespace qu

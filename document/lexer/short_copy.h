// Copies of the few bytes that names, values and lexemes mostly hold,
// without a call: overlapping words for 4 to 16 bytes, a loop below.
#pragma once

#include <cstdint>
#include <cstring>

namespace qu {

inline void ShortCopy_bytes(uint8_t* to, const uint8_t* from, uint32_t length) {
    if (length >= 8 && length <= 16) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + length - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + length - 8, &tail, 8);
    } else if (length >= 4 && length < 8) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + length - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + length - 4, &tail, 4);
    } else if (length < 4) {
        for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
    } else {
        std::memcpy(to, from, length);
    }
}

}  // namespace qu

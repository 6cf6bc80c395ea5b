// Whether bytes are well-formed UTF-8: shortest forms only, no surrogates,
// nothing past U+10FFFF. Script arguments and the texts callers hand in are
// checked so, never passed on with replacements.
#pragma once

#include <cstdint>

namespace qu {

inline bool Utf8_isWellFormed(const uint8_t* p, const uint8_t* end) {
    while (p < end) {
        uint8_t c = *p++;
        if (c < 0x80) continue;
        uint32_t more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 4;
        if (more == 4 || uint64_t(end - p) < more) return false;
        uint8_t low = 0x80, high = 0xBF;
        if (c == 0xE0) low = 0xA0;
        else if (c == 0xED) high = 0x9F;
        else if (c == 0xF0) low = 0x90;
        else if (c == 0xF4) high = 0x8F;
        if (p[0] < low || p[0] > high) return false;
        for (uint32_t i = 1; i < more; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += more;
    }
    return true;
}

}  // namespace qu

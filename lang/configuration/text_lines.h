// Lines of a UTF-8 text held in memory: a line ends at LF, CR, CR LF,
// U+2028 or U+2029, the terminator is not part of the line, and a last
// line without a terminator still counts. Bundles and scripts are split by
// this one rule.
#pragma once

#include <cstdint>

namespace qu {

struct TextLines {
    const uint8_t* at;
    const uint8_t* end;

    // The next line as [begin, end); false at the end of the text.
    bool next(const uint8_t** lineBegin, const uint8_t** lineEnd) {
        if (at >= end) return false;
        const uint8_t* p = at;
        while (p < end) {
            uint8_t c = *p;
            if (c == '\n' || c == '\r') {
                *lineBegin = at;
                *lineEnd = p;
                at = p + (c == '\r' && p + 1 < end && p[1] == '\n' ? 2 : 1);
                return true;
            }
            if (c == 0xE2 && end - p >= 3 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
                *lineBegin = at;
                *lineEnd = p;
                at = p + 3;
                return true;
            }
            ++p;
        }
        *lineBegin = at;
        *lineEnd = end;
        at = end;
        return true;
    }
};

}  // namespace qu

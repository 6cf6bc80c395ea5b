// A read position in a text range: with an end the text is the bytes before
// it, without one it stops at the NUL.
#pragma once

#include <cstdint>

namespace qu {

inline bool TextUtils_isBlank(uint8_t byte) { return byte == ' ' || (byte >= 9 && byte <= 13); }

struct TextRange {
    const char* at;
    const char* end;  // NULL: the text ends at its NUL

    bool atEnd() const { return end ? at >= end : *at == '\0'; }
    // The next byte, or 0 at the end.
    uint8_t peek() const { return atEnd() ? 0 : static_cast<uint8_t>(*at); }
    bool take(char byte) {
        if (atEnd() || *at != byte) return false;
        ++at;
        return true;
    }
    void skipBlanks() {
        while (!atEnd() && TextUtils_isBlank(static_cast<uint8_t>(*at))) ++at;
    }
};

}  // namespace qu

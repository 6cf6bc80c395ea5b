// Base64 with the RFC 4648 alphabet, '=' padding and no line breaks.
#include <cstdint>

#include "base/text/text_utils.h"

namespace qu {

namespace {

// Converts bytes to base64 text and back, three bytes to four characters through a 24-bit group.
// Both directions compute the exact result size first and return it with the buffer untouched when
// size is smaller, so a caller can ask, allocate and call again. A return of -1 means refused
// input.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a base64 character ('=' counts as 0), or -1.
int32_t sextet(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return 0;
    return -1;
}

}  // namespace

int32_t TextUtils_base64Encode(EngineCore*, const uint8_t* bytes, int32_t length, char* buffer, int32_t size) {
    if (length < 0) length = 0;
    // Computed in 64 bits because the text is a third longer than the input; 4 bytes need 4 + 4 =
    // 8 characters.
    int64_t needed = 4 * (static_cast<int64_t>(length) / 3) + (length % 3 ? 4 : 0);
    if (needed > INT32_MAX) return -1;  // a length the result cannot express
    if (size < needed) return static_cast<int32_t>(needed);
    char* out = buffer;
    int32_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t group = static_cast<uint32_t>(bytes[i]) << 16 | static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) *out++ = kAlphabet[(group >> shift) & 63];
    }
    if (int32_t rest = length - i) {
        uint32_t group = static_cast<uint32_t>(bytes[i]) << 16 | (rest == 2 ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0);
        *out++ = kAlphabet[(group >> 18) & 63];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        *out++ = '=';
    }
    // The NUL is not counted in the result, so a buffer of exactly that size is left unterminated.
    if (size > needed) *out = '\0';
    return static_cast<int32_t>(needed);
}

int32_t TextUtils_base64Decode(EngineCore*, const char* text, int32_t length, uint8_t* buffer, int32_t size) {
    if (length <= 0 || length % 4 != 0) return -1;
    int32_t needed = 3 * (length / 4);
    if (text[length - 1] == '=') needed -= text[length - 2] == '=' ? 2 : 1;
    // Characters are not checked yet, so a size returned here can still be followed by -1.
    if (size < needed) return needed;
    int32_t written = 0;
    for (int32_t i = 0; i < length; i += 4) {
        uint32_t group = 0;
        for (int32_t j = 0; j < 4; ++j) {
            int32_t v = sextet(static_cast<uint8_t>(text[i + j]));
            // Groups decoded before the bad character stay in the buffer.
            if (v < 0) return -1;
            group = group << 6 | static_cast<uint32_t>(v);
        }
        // The bound drops padding bytes: "TQ==" gives group 0x4D0000 and needed 1, so only 0x4D is
        // written.
        for (int shift = 16; shift >= 0 && written < needed; shift -= 8)
            buffer[written++] = static_cast<uint8_t>(group >> shift);
    }
    return needed;
}

}  // namespace qu

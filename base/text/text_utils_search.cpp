// Lengths, searches, comparisons, trimming and ASCII case copies of byte
// texts.
#include <cstring>

#include "base/string/text_range.h"
#include "base/text/text_utils.h"

namespace qu {

namespace {

// Works on texts given either as a start and end or, with a NULL end, up to their NUL; rangeLength
// settles which for the prefix and suffix tests and the bounded case copies. The trimming
// functions change the caller's text in place, the case copies write to a separate buffer
// argument, and the rest only read.
size_t rangeLength(const char* start, const char* end) {
    return end ? static_cast<size_t>(end > start ? end - start : 0) : std::strlen(start);
}

// Copies with each byte mapped; see TextUtils_toLowerAscii for the rules.
template <char First, char Last, int Shift>
uint32_t copyMapped(const char* start, const char* end, char* buffer, uint32_t size) {
    if (size == 0 || !start) return 0xFFFFFFFFu;
    // Bytes from 0x80 up lie outside both letter ranges, so UTF-8 sequences pass unchanged.
    auto map = [](char c) { return c >= First && c <= Last ? static_cast<char>(c + Shift) : c; };
    if (end) {
        size_t length = rangeLength(start, end);
        // The bounded form checks the room before writing, so a refusal leaves the buffer
        // untouched; the form without an end may have filled part of it.
        if (length + 1 > size) return 0xFFFFFFFFu;
        for (size_t i = 0; i < length; ++i) buffer[i] = map(start[i]);
        buffer[length] = '\0';
        return static_cast<uint32_t>(length);
    }
    uint32_t i = 0;
    // Keeps one byte for the NUL: with size 4, "abc" fits and answers 3, while "abcd" stops at 'd'
    // and is refused.
    for (; i + 1 < size && start[i]; ++i) buffer[i] = map(start[i]);
    if (start[i]) return 0xFFFFFFFFu;  // longer than the buffer: no NUL written
    buffer[i] = '\0';
    return i;
}

}  // namespace

uint32_t TextUtils_length(EngineCore*, const char* text) {
    return text ? static_cast<uint32_t>(std::strlen(text)) : 0;
}

const char* TextUtils_findChar(EngineCore*, const char* text, int byte) {
    // Byte 0 finds the text's own NUL, not NULL.
    return text ? std::strchr(text, static_cast<char>(byte)) : nullptr;
}

const char* TextUtils_findText(EngineCore*, const char* text, const char* pattern) {
    if (!text || !pattern) return nullptr;
    return std::strstr(text, pattern);
}

int32_t TextUtils_compare(EngineCore*, const char* a, const char* b) {
    int order = std::strcmp(a, b);
    // strcmp promises only a sign, so the answer is brought to -1, 0 or 1; TextUtils_compareN
    // passes its result on as it comes.
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int32_t TextUtils_compareN(EngineCore*, const char* a, const char* b, uint32_t n) { return std::strncmp(a, b, n); }

const char* TextUtils_skipBlanks(EngineCore*, const char* text) {
    TextRange range{text, nullptr};
    range.skipBlanks();
    return range.at;
}

const char* TextUtils_skipBlanksBounded(EngineCore*, const char* start, const char* end) {
    TextRange range{start, end};
    range.skipBlanks();
    return range.at;
}

// Cuts by writing a NUL into the text, which must therefore be writable.
char* TextUtils_trimEnd(EngineCore*, char* text) {
    size_t length = std::strlen(text);
    while (length > 0 && TextUtils_isBlank(static_cast<uint8_t>(text[length - 1]))) --length;
    text[length] = '\0';
    return text;
}

// The answer may point inside the text: " ab " gives "ab" one byte further on. A caller that owns
// the memory must keep the original pointer to free it.
char* TextUtils_trim(EngineCore* engine, char* text) {
    TextUtils_trimEnd(engine, text);
    while (TextUtils_isBlank(static_cast<uint8_t>(*text))) ++text;
    return text;
}

bool TextUtils_startsWith(EngineCore*, const char* start, const char* end, const char* prefix,
                          const char* prefixEnd) {
    size_t length = rangeLength(start, end);
    size_t patternLength = rangeLength(prefix, prefixEnd);
    // The lengths are compared first so that memcmp stays within the text; an empty prefix
    // matches.
    return patternLength <= length && std::memcmp(start, prefix, patternLength) == 0;
}

bool TextUtils_endsWith(EngineCore*, const char* start, const char* end, const char* suffix,
                        const char* suffixEnd) {
    size_t length = rangeLength(start, end);
    size_t patternLength = rangeLength(suffix, suffixEnd);
    // The length test also keeps the subtraction from going below the start: for "ab.cpp" and
    // ".cpp" the comparison begins at offset 2.
    return patternLength <= length && std::memcmp(start + length - patternLength, suffix, patternLength) == 0;
}

uint32_t TextUtils_toLowerAscii(EngineCore*, const char* start, const char* end, char* buffer, uint32_t size) {
    return copyMapped<'A', 'Z', 32>(start, end, buffer, size);
}

uint32_t TextUtils_toUpperAscii(EngineCore*, const char* start, const char* end, char* buffer, uint32_t size) {
    return copyMapped<'a', 'z', -32>(start, end, buffer, size);
}

}  // namespace qu

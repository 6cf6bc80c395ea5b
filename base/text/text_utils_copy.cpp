// Copies and joins of texts into memory from the engine allocator; the
// caller frees them with the engine's free.
#include <cstdarg>
#include <cstring>

#include "base/text/text_utils.h"
#include "core/engine/core_services.h"

namespace qu {

namespace {
// Both functions measure first, allocate one byte more than the text and copy. They write no NUL
// themselves but rely on the zeroed allocation for it, and answer NULL when that fails.
constexpr int kConcatMaxTexts = 20;
}

char* TextUtils_duplicate(EngineCore* engine, const char* start, const char* end) {
    if (!start) return nullptr;
    // Without an end the text runs to its NUL; an end before the start gives an empty copy.
    size_t length = end ? static_cast<size_t>(end > start ? end - start : 0) : std::strlen(start);
    auto* copy = static_cast<char*>(CoreServices_allocateZeroed(engine, length + 1, 1));
    if (copy) std::memcpy(copy, start, length);
    return copy;
}

char* TextUtils_concat(EngineCore* engine, const char* text, ...) {
    const char* texts[kConcatMaxTexts];
    size_t lengths[kConcatMaxTexts];
    int count = 0;
    size_t total = 0;
    va_list rest;
    va_start(rest, text);
    // The list ends at the first NULL, or at kConcatMaxTexts texts. Lengths are kept so that the
    // copy need not measure again.
    for (const char* t = text; t && count < kConcatMaxTexts; t = va_arg(rest, const char*)) {
        texts[count] = t;
        lengths[count] = std::strlen(t);
        total += lengths[count++];
    }
    va_end(rest);
    auto* joined = static_cast<char*>(CoreServices_allocateZeroed(engine, total + 1, 1));
    if (!joined) return nullptr;
    char* at = joined;
    for (int i = 0; i < count; ++i) {
        std::memcpy(at, texts[i], lengths[i]);
        at += lengths[i];
    }
    return joined;
}

}  // namespace qu

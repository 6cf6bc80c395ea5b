// Base64 both ways: any bytes encode to a text that decodes to them again;
// any text either fails to decode (-1) or decodes to bytes whose encoding
// decodes to the same bytes. Sizes too small for the result write nothing.
#include <cstring>

#include "base/text/text_utils.h"
#include "fuzz/fuzz_support.h"

using namespace qu;
using namespace qu::fuzz;

namespace {

constexpr uint8_t kUnwritten = 0xA5;

// Encodes into a buffer of exactly the answered size plus the NUL.
std::vector<char> encode(EngineCore* engine, const Bytes& bytes) {
    int32_t needed = TextUtils_base64Encode(engine, bytes.data(), int32_t(bytes.size()), nullptr, 0);
    FUZZ_CHECK(needed >= 0 && needed % 4 == 0 && size_t(needed) <= (bytes.size() + 2) / 3 * 4);
    std::vector<char> text(size_t(needed) + 1, char(kUnwritten));
    FUZZ_CHECK(TextUtils_base64Encode(engine, bytes.data(), int32_t(bytes.size()), text.data(),
                                      int32_t(text.size())) == needed);
    FUZZ_CHECK(text[size_t(needed)] == '\0');
    text.resize(size_t(needed));
    return text;
}

// Decodes into a buffer of exactly the answered size; -1 as an empty result
// with ok false.
Bytes decode(EngineCore* engine, const char* text, size_t length, bool* ok) {
    int32_t needed = TextUtils_base64Decode(engine, text, int32_t(length), nullptr, 0);
    *ok = needed >= 0;
    if (!*ok) return {};
    FUZZ_CHECK(size_t(needed) <= length / 4 * 3);
    if (needed > 0) {
        // One byte short: nothing may be written.
        Bytes tooSmall(size_t(needed) - 1 + 1, kUnwritten);
        FUZZ_CHECK(TextUtils_base64Decode(engine, text, int32_t(length), tooSmall.data(), needed - 1) == needed);
        for (uint8_t b : tooSmall) FUZZ_CHECK(b == kUnwritten);
    }
    Bytes bytes(size_t(needed), kUnwritten);
    int32_t written = TextUtils_base64Decode(engine, text, int32_t(length), bytes.data(), needed);
    *ok = written >= 0;
    if (!*ok) return {};
    FUZZ_CHECK(written == needed);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineCore* engine = Fuzz_engine();
    Bytes input(data, data + size);

    std::vector<char> text = encode(engine, input);
    bool ok;
    FUZZ_CHECK(decode(engine, text.data(), text.size(), &ok) == input || input.empty());
    if (!input.empty()) FUZZ_CHECK(ok);

    // The input as a text, on the heap at its exact length.
    HeapCopy raw(data, size);
    Bytes decoded = decode(engine, raw.start(), size, &ok);
    if (ok) {
        std::vector<char> again = encode(engine, decoded);
        bool okAgain;
        FUZZ_CHECK(decode(engine, again.data(), again.size(), &okAgain) == decoded);
        FUZZ_CHECK(okAgain || decoded.empty());
    }
    return 0;
}

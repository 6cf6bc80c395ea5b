// The byte-text utilities over two texts cut from the input, held in blocks
// of exactly their size: the edit distance is the classic one (a small
// dynamic program here is the model) and the same both ways; prefix and
// suffix tests, bounded blank skipping and the ASCII case copies read only
// inside their texts and answer what the models answer.
#include <algorithm>
#include <cstring>

#include "base/text/text_utils.h"
#include "fuzz/fuzz_support.h"

using namespace qu;
using namespace qu::fuzz;

namespace {

uint32_t modelDistance(const Bytes& a, const Bytes& b) {
    std::vector<uint32_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = uint32_t(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        uint32_t diagonal = row[0];
        row[0] = uint32_t(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            uint32_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0u : 1u)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Blanks of byte texts: the space and the controls TAB to CR.
bool isBlank(uint8_t c) { return c == 32 || (c >= 9 && c <= 13); }

void checkCaseCopy(EngineCore* engine, const Bytes& text, bool upper) {
    HeapCopy block(text);
    std::vector<char> exact(text.size() + 1, 'x');
    uint32_t n = upper ? TextUtils_toUpperAscii(engine, block.start(), block.end(), exact.data(), uint32_t(exact.size()))
                       : TextUtils_toLowerAscii(engine, block.start(), block.end(), exact.data(), uint32_t(exact.size()));
    FUZZ_CHECK(n == text.size() && exact[n] == '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t c = text[i];
        uint8_t mapped = upper ? (c >= 'a' && c <= 'z' ? c - 32 : c) : (c >= 'A' && c <= 'Z' ? c + 32 : c);
        FUZZ_CHECK(uint8_t(exact[i]) == mapped);
    }
    // One byte short: refused, nothing past the buffer written.
    std::vector<char> small(text.size(), 'x');
    uint32_t refused = upper ? TextUtils_toUpperAscii(engine, block.start(), block.end(), small.data(), uint32_t(small.size()))
                             : TextUtils_toLowerAscii(engine, block.start(), block.end(), small.data(), uint32_t(small.size()));
    FUZZ_CHECK(refused == 0xFFFFFFFFu);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineCore* engine = Fuzz_engine();
    uint64_t liveBefore = Fuzz_liveBytes(engine);
    Choices choices(data, size);
    Bytes a = choices.take(choices.below(100));
    Bytes b = choices.take(100);

    HeapCopy first(a), second(b);
    auto* x = first.bytes();
    auto* y = second.bytes();
    int32_t distance = TextUtils_editDistance(engine, x, uint32_t(a.size()), y, uint32_t(b.size()));
    FUZZ_CHECK(distance >= 0 && uint32_t(distance) == modelDistance(a, b));
    FUZZ_CHECK(TextUtils_editDistance(engine, y, uint32_t(b.size()), x, uint32_t(a.size())) == distance);

    bool prefix = b.size() <= a.size() && std::equal(b.begin(), b.end(), a.begin());
    bool suffix = b.size() <= a.size() && std::equal(b.rbegin(), b.rend(), a.rbegin());
    FUZZ_CHECK(TextUtils_startsWith(engine, first.start(), first.end(), second.start(), second.end()) == prefix);
    FUZZ_CHECK(TextUtils_endsWith(engine, first.start(), first.end(), second.start(), second.end()) == suffix);

    size_t blanks = 0;
    while (blanks < a.size() && isBlank(a[blanks])) ++blanks;
    FUZZ_CHECK(TextUtils_skipBlanksBounded(engine, first.start(), first.end()) == first.start() + blanks);

    checkCaseCopy(engine, a, true);
    checkCaseCopy(engine, b, false);
    FUZZ_CHECK(Fuzz_liveBytes(engine) == liveBefore);
    CoreServices_setError(engine, 0, nullptr);
    return 0;
}

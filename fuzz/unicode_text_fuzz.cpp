// Text through the charset object's Unicode services, in the engine's
// default charset (UTF-8): grapheme splitting gives rising ends that cover
// the text and writes no more of them than asked; a language tag parses to a
// language or fails with a code; upper- and lowercasing in that language
// succeed on any text, and casing the result again changes nothing.
#include <cstring>

#include "base/charset/charset_object.h"
#include "fuzz/fuzz_support.h"

using namespace qu;
using namespace qu::fuzz;

namespace {

using CaseMapping = bool (*)(EngineCore*, ObjectReference*, const MemoryStreamParams*, const MemoryStreamParams*,
                             MemoryStreamParams*);

// The mapped text, measured first and then written into a block of exactly
// its size; false when the mapping fails.
bool mapCase(EngineCore* engine, CaseMapping mapping, const MemoryStreamParams* language, const Bytes& text,
             Bytes* out) {
    MemoryStreamParams source{text.data(), text.size()};
    MemoryStreamParams measure{nullptr, ~uint64_t(0)};
    if (!mapping(engine, nullptr, language, &source, &measure)) return false;
    uint8_t* block = static_cast<uint8_t*>(std::malloc(measure.size ? measure.size : 1));
    MemoryStreamParams target{block, measure.size};
    FUZZ_CHECK(mapping(engine, nullptr, language, &source, &target));
    FUZZ_CHECK(target.size == measure.size);
    out->assign(block, block + target.size);
    std::free(block);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineCore* engine = Fuzz_engine();
    uint64_t liveBefore = Fuzz_liveBytes(engine);
    Choices choices(data, size);
    Bytes tag = choices.take(choices.below(8));
    Bytes text = choices.rest();
    Charset* utf8 = Charset_getDefault(engine, 1);
    FUZZ_CHECK(utf8 != nullptr);

    // Graphemes, into an array of exactly the size asked for.
    HeapCopy block(text);
    MemoryStreamParams exact{block.bytes(), block.size()};
    uint32_t count = Charset_splitGraphemes(engine, utf8, &exact, nullptr, 0);
    // Only an empty text, or one of just the byte-order mark, has none.
    static const Bytes kMark = {0xEF, 0xBB, 0xBF};
    FUZZ_CHECK((count == 0) == (text.empty() || text == kMark));
    FUZZ_CHECK(count <= text.size());
    std::vector<uint32_t> ends(count);
    FUZZ_CHECK(Charset_splitGraphemes(engine, utf8, &exact, ends.data(), int32_t(count)) == count);
    for (uint32_t i = 0; i < count; ++i) FUZZ_CHECK(ends[i] > (i ? ends[i - 1] : 0) && ends[i] <= text.size());
    if (count) FUZZ_CHECK(ends.back() == text.size());
    if (count > 1) {
        std::vector<uint32_t> fewer(count / 2);
        FUZZ_CHECK(Charset_splitGraphemes(engine, utf8, &exact, fewer.data(), int32_t(fewer.size())) == count);
        FUZZ_CHECK(std::equal(fewer.begin(), fewer.end(), ends.begin()));
    }

    MemoryStreamParams language{tag.data(), tag.size()};
    CoreServices_setError(engine, 0, nullptr);
    if (Charset_parseLanguage(engine, nullptr, &language) == kNoLanguage) {
        FUZZ_CHECK(CoreServices_getError(engine, nullptr) != QU_ERR_NONE);
    } else {
        for (CaseMapping mapping : {CaseMapping(Charset_toUpper), CaseMapping(Charset_toLower)}) {
            Bytes once, twice;
            if (!mapCase(engine, mapping, &language, text, &once)) {
                FUZZ_CHECK(CoreServices_getError(engine, nullptr) != QU_ERR_NONE);
                continue;
            }
            FUZZ_CHECK(mapCase(engine, mapping, &language, once, &twice));
            if (twice != once) {
                Fuzz_print("text", text);
                Fuzz_print("once", once);
                Fuzz_print("twice", twice);
            }
            FUZZ_CHECK(twice == once);
        }
    }
    CoreServices_setError(engine, 0, nullptr);
    FUZZ_CHECK(Fuzz_liveBytes(engine) == liveBefore);
    return 0;
}

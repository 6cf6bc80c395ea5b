// The number, boolean, keyword and colour parsers of the text utilities over
// texts that end at a bound (no NUL), with every flag combination. A parse
// stays inside the text and leaves the output alone when it fails; an
// integer or real it reads, printed and read again, gives the same value.
#include <cmath>
#include <cstring>

#include "base/text/text_utils.h"
#include "fuzz/fuzz_support.h"

using namespace qu;
using namespace qu::fuzz;

namespace {

void checkInside(const char* after, const char* start, const char* end) {
    if (after) FUZZ_CHECK(after >= start && after <= end);
}

// What an output holds before the parse; a failed parse leaves it so.
template <typename T>
T sentinel() {
    T value;
    std::memset(&value, 0xA5, sizeof value);
    return value;
}

template <typename T>
bool untouched(const T& value) {
    T unset = sentinel<T>();
    return std::memcmp(&value, &unset, sizeof value) == 0;
}

void checkIntegers(EngineCore* engine, const char* start, const char* end, uint32_t flags, uint32_t base) {
    int64_t wide = sentinel<int64_t>();
    const char* after = TextUtils_parseInt64(engine, start, end, flags, base, &wide);
    checkInside(after, start, end);
    if (!after) {
        FUZZ_CHECK(untouched(wide));
    } else {
        char text[32];
        uint32_t n = TextUtils_formatSigned(engine, wide, text, sizeof text);
        FUZZ_CHECK(n < sizeof text && std::strlen(text) == n);
        int64_t again = 0;
        FUZZ_CHECK(TextUtils_parseInt64(engine, text, text + n, 0, 10, &again) == text + n);
        FUZZ_CHECK(again == wide);
    }
    int32_t narrow = sentinel<int32_t>();
    const char* afterNarrow = TextUtils_parseInt32(engine, start, end, flags, base, &narrow);
    checkInside(afterNarrow, start, end);
    if (!afterNarrow) {
        FUZZ_CHECK(untouched(narrow));
    } else {
        FUZZ_CHECK(afterNarrow == after);  // the same digits, only the range differs
    }
}

void checkReals(EngineCore* engine, const char* start, const char* end, uint32_t flags) {
    double value = sentinel<double>();
    const char* after = TextUtils_parseDouble(engine, start, end, flags, &value);
    checkInside(after, start, end);
    if (!after) {
        FUZZ_CHECK(untouched(value));
        float single = sentinel<float>();
        FUZZ_CHECK(TextUtils_parseFloat(engine, start, end, flags, &single) == nullptr && untouched(single));
        return;
    }
    FUZZ_CHECK(!std::isnan(value));
    if (!std::isfinite(value)) return;
    char text[64];
    uint32_t n = TextUtils_formatDouble(engine, value, text, sizeof text, 17);
    FUZZ_CHECK(n < sizeof text && std::strlen(text) == n);
    double again = 0;
    FUZZ_CHECK(TextUtils_parseDouble(engine, text, text + n, 0, &again) == text + n);
    double magnitude = std::fabs(value);
    if (magnitude == 0) {
        FUZZ_CHECK(again == 0);
    } else if (magnitude > 1e-300 && magnitude < 1e300) {
        FUZZ_CHECK(std::fabs(again - value) <= 1e-9 * magnitude);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineCore* engine = Fuzz_engine();
    Choices choices(data, size);
    uint32_t flags = choices.below(8);
    uint32_t base = choices.below(40);
    // An exact copy on the heap: a read past the end is a finding.
    HeapCopy text(choices.rest());
    const char* start = text.start();
    const char* end = text.end();

    checkIntegers(engine, start, end, flags, base);
    checkReals(engine, start, end, flags);

    uint8_t boolean = sentinel<uint8_t>();
    const char* after = TextUtils_parseBool(engine, start, end, flags, &boolean);
    checkInside(after, start, end);
    FUZZ_CHECK(after ? boolean <= 1 : untouched(boolean));

    uint32_t index = sentinel<uint32_t>();
    after = TextUtils_matchKeyword(engine, start, end, flags, &index, "rgb", "rgba", "", nullptr);
    FUZZ_CHECK(after != nullptr && after >= start && after <= end && index <= 2);

    uint32_t colour = sentinel<uint32_t>();
    after = TextUtils_parseColor(engine, start, end, flags, &colour);
    checkInside(after, start, end);
    if (!after) FUZZ_CHECK(untouched(colour));

    CoreServices_setError(engine, 0, nullptr);
    return 0;
}

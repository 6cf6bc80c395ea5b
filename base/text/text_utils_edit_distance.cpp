// Levenshtein distance of two byte strings with unit costs, over two rows
// of the shorter length.
#include <algorithm>
#include <cstring>
#include <utility>

#include "base/text/text_utils.h"
#include "core/engine/core_services.h"

namespace qu {

int32_t TextUtils_editDistance(EngineCore* engine, const uint8_t* a, uint32_t lengthA, const uint8_t* b,
                               uint32_t lengthB) {
    if (lengthA == 0) return static_cast<int32_t>(lengthB);
    if (lengthB == 0) return static_cast<int32_t>(lengthA);
    if (lengthA == lengthB && std::memcmp(a, b, lengthA) == 0) return 0;
    if (lengthA > lengthB) {
        std::swap(a, b);
        std::swap(lengthA, lengthB);
    }
    // a is the shorter string: the rows run over it.
    auto* rows = static_cast<uint32_t*>(CoreServices_allocateZeroed(engine, sizeof(uint32_t), 2 * (lengthA + 1ull)));
    if (!rows) return -1;
    uint32_t* previous = rows;
    uint32_t* current = rows + lengthA + 1;
    for (uint32_t i = 0; i <= lengthA; ++i) previous[i] = i;
    for (uint32_t j = 1; j <= lengthB; ++j) {
        current[0] = j;
        for (uint32_t i = 1; i <= lengthA; ++i) {
            uint32_t step = std::min(previous[i], current[i - 1]) + 1;
            uint32_t substitute = previous[i - 1] + (a[i - 1] != b[j - 1] ? 1 : 0);
            current[i] = std::min(step, substitute);
        }
        std::swap(previous, current);
    }
    uint32_t distance = previous[lengthA];
    CoreServices_free(engine, rows);
    return static_cast<int32_t>(distance);
}

}  // namespace qu

// The element sort of the crypto service: the quicksort that the DER
// encoding of sets uses for its elements.
#include <cstring>

#include "base/crypto/crypto_service.h"
#include "core/engine/core_services.h"

namespace qu {
namespace {

constexpr uint64_t kPivotRoom = 64;

uint8_t* Element_at(void* base, int64_t index, uint64_t size) {
    return static_cast<uint8_t*>(base) + static_cast<uint64_t>(index) * size;
}

void Elements_sort(EngineCore* engine, void* base, int64_t high, uint64_t size, CryptoCompare compare) {
    while (high > 0) {
        uint8_t pivot[kPivotRoom];
        std::memcpy(pivot, Element_at(base, high / 2, size), size);
        int64_t left = 0;
        int64_t right = high;
        while (left <= right) {
            // The bounds keep a comparison that is not a consistent order
            // from walking off the elements.
            while (left < high && compare(Element_at(base, left, size), pivot) < 0) ++left;
            while (right > 0 && compare(Element_at(base, right, size), pivot) > 0) --right;
            if (left <= right) {
                CoreServices_swapMemory(engine, Element_at(base, left, size), Element_at(base, right, size), size, 1);
                ++left;
                --right;
            }
        }
        // The smaller part recursively, the larger in this loop: the stack
        // stays logarithmic.
        if (right < high - left) {
            if (right > 0) Elements_sort(engine, base, right, size, compare);
            base = Element_at(base, left, size);
            high -= left;
        } else {
            if (left < high) Elements_sort(engine, Element_at(base, left, size), high - left, size, compare);
            high = right;
        }
    }
}

}  // namespace

bool CryptoService_sortElements(EngineCore* engine, void* base, int64_t highIndex, uint64_t elementSize,
                                CryptoCompare compare) {
    if (elementSize > kPivotRoom || (highIndex > 0 && (!base || !compare || elementSize == 0)))
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (highIndex > 0) Elements_sort(engine, base, highIndex, elementSize, compare);
    return true;
}

}  // namespace qu

#include "core/memory/growth_rule.h"

#include <quillora/quillora.h>

#include "core/engine/core_services.h"

namespace qu {

bool GrowthRule_reserve(EngineCore* engine, void** storage, uint32_t* capacity, uint64_t needed,
                        uint64_t elementSize) {
    if (needed <= *capacity) return true;
    if (needed > UINT32_MAX) {
        // Counts are 32-bit: such a need cannot be held by any record.
        return Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
    }
    uint64_t grown = GrowthRule_capacity(*capacity, needed);
    if (grown > UINT32_MAX) grown = UINT32_MAX;
    void* block = CoreServices_reallocate(engine, *storage, elementSize, grown);
    if (!block) return false;  // the allocator recorded the error
    *storage = block;
    *capacity = static_cast<uint32_t>(grown);
    return true;
}

}  // namespace qu

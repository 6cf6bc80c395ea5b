// Page pools of fixed-size units for JSON cells, strings and builder stack
// nodes: bump allocation in 4096-byte pages (4080 for 24-byte units), then
// run-length free lists kept inside the free units. No locks.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

using ::JsonCellPool;
using ::JsonCellPage;

struct JsonCellGeometry {
    uint32_t unitBytes;
    uint32_t unitsPerPage;
    constexpr uint32_t pageBytes() const { return unitBytes * unitsPerPage; }
};
constexpr JsonCellGeometry kJsonObjectUnits{32, 128};
constexpr JsonCellGeometry kJsonArrayUnits{24, 170};
constexpr JsonCellGeometry kJsonNumberUnits{16, 256};
constexpr JsonCellGeometry kJsonStringUnits{4, 1024};

// n units (1 to the units of a page) or NULL.
void* JsonCellPool_alloc(EngineCore* engine, JsonCellPool* pool, JsonCellGeometry geometry, uint32_t n);
// Gives n units back; a pointer that is no handed-out unit start is ignored.
void JsonCellPool_free(JsonCellPool* pool, JsonCellGeometry geometry, void* block, uint32_t n);
// Frees every page and the directory; the record is empty afterwards.
void JsonCellPool_freeAll(EngineCore* engine, JsonCellPool* pool);

}  // namespace qu

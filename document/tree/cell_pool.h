// The tree's cell pools: the JSON store's page pools with the geometries
// of node records, strings and namespace trees, so that nodes come from
// fixed cells in per-kind pages and never from the general allocator.
#pragma once

#include <quillora/quillora.h>

#include "document/json/json_cell_pool.h"

namespace qu {

using CellGeometry = JsonCellGeometry;

constexpr CellGeometry kDomUnitCells{4, 1024};
constexpr CellGeometry kDomElementCells{64, 128};
constexpr CellGeometry kDomAttributeCells{48, 341};
constexpr CellGeometry kDomTextCells{48, 85};
constexpr CellGeometry kDomNamespaceTreeCells{40, 102};
constexpr CellGeometry kDomNamespaceNodeCells{40, 4};

inline void* CellPool_alloc(EngineCore* engine, CellPool* pool, CellGeometry geometry, uint32_t n) {
    return JsonCellPool_alloc(engine, pool, geometry, n);
}
inline void CellPool_free(CellPool* pool, CellGeometry geometry, void* cell, uint32_t n) {
    JsonCellPool_free(pool, geometry, cell, n);
}
inline void CellPool_freeAll(EngineCore* engine, CellPool* pool) { JsonCellPool_freeAll(engine, pool); }

// Calls visit(cell) for every cell of the pool that is handed out (not in a
// free run); the pool is not changed.
template <class Visit>
void CellPool_forEachLive(const CellPool* pool, CellGeometry geometry, Visit visit) {
    constexpr uint32_t kMaxCells = 1024;
    for (uint32_t p = 0; p < pool->pageCount; ++p) {
        const CellPoolPage& page = pool->pages[p];
        bool isFree[kMaxCells] = {};
        for (int16_t run = page.firstFreeRun; run >= 0;) {
            const auto* head = reinterpret_cast<const int16_t*>(page.page + uint64_t(run) * geometry.unitBytes);
            auto length = uint16_t(head[1]);
            for (uint32_t i = 0; i < length && uint32_t(run) + i < kMaxCells; ++i) isFree[run + i] = true;
            run = head[0];
        }
        for (uint32_t i = 0; i < page.bump; ++i)
            if (!isFree[i]) visit(page.page + uint64_t(i) * geometry.unitBytes);
    }
}

}  // namespace qu

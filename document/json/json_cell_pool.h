// Page pools of fixed-size units for JSON cells, strings and builder stack
// nodes: bump allocation in 4096-byte pages (4080 for 24-byte units) carved
// from 16-page blocks, then run-length free lists kept inside the free
// units; and large blocks that die with the pool. No locks.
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
// Frees every page, every large block and the directory; the record is
// empty afterwards.
void JsonCellPool_freeAll(EngineCore* engine, JsonCellPool* pool);

// Blocks of any size from the engine allocator that die with the pool (or
// one by one): what does not fit a page, kept in a list so that freeing the
// pool visits no cells. 16-byte aligned.
struct JsonLargeBlock {
    JsonLargeBlock* previous;
    JsonLargeBlock* next;
};
void* JsonCellPool_allocLarge(EngineCore* engine, JsonCellPool* pool, uint64_t bytes);
void JsonCellPool_freeLarge(EngineCore* engine, JsonCellPool* pool, void* block);
// NULL when memory fails; the block is then left as it was.
void* JsonCellPool_reallocLarge(EngineCore* engine, JsonCellPool* pool, void* block, uint64_t bytes);

}  // namespace qu

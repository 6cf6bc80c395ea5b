// Small-block heaps: blocks of fixed-size units handed out from pages, first
// by bumping, then from free runs listed inside the free units themselves.
// Two geometries share the algorithms: 4-byte units in 4096-byte pages (key
// copies, the document string pool) and 40-byte units in 16,360-byte pages
// (trie nodes). No locks: the owner serializes all use.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

using ::SmallBlockHeap;
using ::SmallBlockPage;

struct SmallBlockGeometry {
    uint32_t unitBytes;
    uint32_t unitsPerPage;
    constexpr uint32_t pageBytes() const { return unitBytes * unitsPerPage; }
};
constexpr SmallBlockGeometry kStringHeapGeometry{QU_SMALL_BLOCK_UNIT_BYTES, QU_SMALL_BLOCK_UNITS_PER_PAGE};
constexpr SmallBlockGeometry kTrieNodeHeapGeometry{QU_TRIE_NODE_UNIT_BYTES, QU_TRIE_NODE_UNITS_PER_PAGE};
static_assert(kStringHeapGeometry.pageBytes() == QU_SMALL_BLOCK_PAGE_BYTES, "1024 x 4 = 4096");
static_assert(kTrieNodeHeapGeometry.pageBytes() == QU_TRIE_NODE_PAGE_BYTES, "409 x 40 = 16,360");
constexpr uint16_t kListEnd = QU_SMALL_BLOCK_LIST_END;

// ---- 4-byte units -----------------------------------------------------------

// Allocates a page and inserts it at its address place; *index is its
// directory index. A page that would lie inside an existing one is freed
// again and the call fails.
bool SmallBlockHeap_addPage(EngineCore* engine, SmallBlockHeap* heap, uint32_t* index);
// A block of `units` units (1 to 1024), or NULL (no error code above 1024).
void* SmallBlockHeap_alloc(EngineCore* engine, SmallBlockHeap* heap, uint32_t units);
void* SmallBlockHeap_takeFreeRun(EngineCore* engine, SmallBlockHeap* heap, uint32_t units, SmallBlockPage* page);
void* SmallBlockHeap_takeFromAnyPage(EngineCore* engine, SmallBlockHeap* heap, uint32_t units);
void SmallBlockHeap_sortFreeRuns(EngineCore* engine, SmallBlockHeap* heap, SmallBlockPage* page);
void SmallBlockHeap_compactPage(EngineCore* engine, SmallBlockHeap* heap, SmallBlockPage* page);
// Gives a block of `units` units back to its page's free list. A block that
// does not lie inside a page's handed-out units changes nothing (false).
bool SmallBlockHeap_free(EngineCore* engine, SmallBlockHeap* heap, void* block, uint32_t units);
// Frees every page and the directory and zeroes the record.
void SmallBlockHeap_freeAll(EngineCore* engine, SmallBlockHeap* heap);

// ---- 40-byte units (the trie's nodes) ------------------------------------------
bool TrieNodeHeap_addPage(EngineCore* engine, SmallBlockHeap* heap, uint32_t* index);
void* TrieNodeHeap_alloc(EngineCore* engine, SmallBlockHeap* heap, uint32_t units);
// One unit, for a heap that is only ever given single-unit requests and
// never takes a block back (the trie's): then every page but the current one
// is full and has no free runs, so the general search over the pages can
// only fail and is skipped. The result is what TrieNodeHeap_alloc(.., 1)
// gives, in constant time.
void* TrieNodeHeap_allocNode(EngineCore* engine, SmallBlockHeap* heap);
void TrieNodeHeap_compactPage(EngineCore* engine, SmallBlockHeap* heap, SmallBlockPage* page);
bool TrieNodeHeap_free(EngineCore* engine, SmallBlockHeap* heap, void* block, uint32_t units);
void TrieNodeHeap_freeAll(EngineCore* engine, SmallBlockHeap* heap);
// Whether the pointer is the start of a handed-out unit of the heap.
bool TrieNodeHeap_holds(const SmallBlockHeap* heap, const void* pointer);

// Directory index of the page whose bytes contain the pointer, or -1.
int32_t SmallBlockHeap_findPage(const SmallBlockHeap* heap, const void* pointer, uint32_t pageBytes);

}  // namespace qu

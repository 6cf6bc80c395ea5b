// Fixed-size slot allocators that take whole pages from the engine
// allocator: BlockPool24 (170 slots of 24 bytes a page) and BlockPool40 (102
// slots of 40 bytes), both 4080-byte pages.
//
// A BlockPool record is embedded in its owner; a zeroed record is an empty
// pool. It has no destroy operation: the owner frees every page and then the
// directory through the engine allocator (BlockPool_freeAll does both). The
// pool takes no lock: its owner serializes all access.
//
// Pages are listed in a directory sorted by page address, so that a slot's
// page is found by binary search. Within a page, slots below `used` have been
// handed out at least once (the fresh area starts at `used`); freed slots
// are chained through their first two 16-bit words:
//   word 0 `next`: i16 index of the next free slot, -1 at the end;
//   word 1 `runLength`: u16 count of consecutive free slots that begin at
//          this slot, as last computed (1 for a slot that was just freed).
// Everything else in a slot is the user's; the pool never clears slots.
//
// Pools of other geometries (the reference table's 160-byte pages of ten
// 16-byte slots, taken n consecutive slots at a time, or cell pools of other
// slot sizes) use the same record and the BlockPoolGeometry functions below.
#pragma once

#include <cstddef>
#include <cstdint>

struct EngineCore;

namespace qu {

constexpr uint32_t kBlockPoolPageBytes = 4080;
// The mark table of the free-list sort covers this many slots of a page.
constexpr uint32_t kBlockPoolMaxSlotsPerPage = 256;

// One directory entry.
struct BlockPoolPage {
    uint8_t* page;
    int16_t used;       // slots handed out from the start of the page so far
    int16_t freeHead;   // first slot of the free list, -1 when it is empty
    int16_t freeCount;  // slots on the free list
};
static_assert(sizeof(BlockPoolPage) == 16, "a directory entry is one Array16 entry");
static_assert(offsetof(BlockPoolPage, used) == 8 && offsetof(BlockPoolPage, freeHead) == 10 &&
                  offsetof(BlockPoolPage, freeCount) == 12,
              "BlockPoolPage layout");

// The directory's first three words are laid out as an Array16.
struct BlockPool {
    BlockPoolPage* pages;
    uint32_t pageCount;
    uint32_t pageCapacity;
    uint32_t currentPage;  // page the last allocation came from
    uint32_t freeSlots;    // sum of the pages' freeCount
};
static_assert(sizeof(BlockPool) == 24, "BlockPool is 24 bytes");
static_assert(offsetof(BlockPool, pageCount) == 8 && offsetof(BlockPool, pageCapacity) == 12 &&
                  offsetof(BlockPool, currentPage) == 16 && offsetof(BlockPool, freeSlots) == 20,
              "BlockPool layout");

struct BlockPoolGeometry {
    uint32_t slotSize;      // bytes, at least 4 (the two list words)
    uint32_t slotsPerPage;  // at most kBlockPoolMaxSlotsPerPage
    constexpr uint32_t pageBytes() const { return slotSize * slotsPerPage; }
};
constexpr BlockPoolGeometry kBlockPool24Geometry{24, 170};
constexpr BlockPoolGeometry kBlockPool40Geometry{40, 102};
static_assert(kBlockPool24Geometry.pageBytes() == kBlockPoolPageBytes, "170 x 24 = 4080");
static_assert(kBlockPool40Geometry.pageBytes() == kBlockPoolPageBytes, "102 x 40 = 4080");

// ---- Operations of the 24- and 40-byte pools --------------------------------

// Inserts a new empty 4080-byte page at its address place; *indexOut is its
// directory index. Indices of later pages grow by one; currentPage is left to
// the caller. A new block that would overlap an existing page is freed again
// and the call fails without an error code.
bool BlockPool_addPage(EngineCore* engine, BlockPool* pool, uint32_t* indexOut);

// A slot, NULL on failure (QU_ERR_OUT_OF_MEMORY recorded).
void* BlockPool24_alloc(EngineCore* engine, BlockPool* pool);
void* BlockPool40_alloc(EngineCore* engine, BlockPool* pool);

// Gives a slot back to the free list of its page (a 4080-byte page of
// slotSize-byte slots, so cell pools of other sizes use it too). A pointer
// that is not a slot of the pool, or lies in a page's fresh area, changes
// nothing. Freeing a slot twice is not detected (that would cost a walk of
// the page's list).
void BlockPool_free(BlockPool* pool, void* slot, uint32_t slotSize);

// A slot from the page's free list (a run of length 1 first, else the first
// slot of the shortest run), or NULL.
void* BlockPool24_takeFree(EngineCore* engine, BlockPool* pool, BlockPoolPage* page);
void* BlockPool40_takeFree(EngineCore* engine, BlockPool* pool, BlockPoolPage* page);
// A freed slot from the first page that can give one (which becomes
// currentPage), or NULL.
void* BlockPool24_takeFreeAnyPage(EngineCore* engine, BlockPool* pool);
void* BlockPool40_takeFreeAnyPage(EngineCore* engine, BlockPool* pool);

// Relinks the page's free list in ascending slot order (runLength words are
// left as they are). Allocates nothing.
void BlockPool24_sortFreeList(EngineCore* engine, BlockPool* pool, BlockPoolPage* page);
void BlockPool40_sortFreeList(EngineCore* engine, BlockPool* pool, BlockPoolPage* page);

// Resets a page whose handed-out slots are all free; otherwise sorts its
// free list, recomputes the run lengths and gives the run just below the
// fresh area back to the fresh area.
void BlockPool24_compactPage(EngineCore* engine, BlockPool* pool, BlockPoolPage* page);
void BlockPool40_compactPage(EngineCore* engine, BlockPool* pool, BlockPoolPage* page);

// Frees every page and the directory and zeroes the record.
void BlockPool_freeAll(EngineCore* engine, BlockPool* pool);

// ---- Any geometry ------------------------------------------------------------
// A reference pool is geometry {16, 10}: allocate with
// BlockPool_allocSlots(engine, pool, g, n) (n 1 to 10; more answers NULL),
// free with BlockPool_freeSlots(pool, g, slot, n), test a pointer with
// BlockPool_slotIndex, and compact with BlockPool_compactAll before visiting
// slots in order (a compacted page's free list is sorted, so the slots in use
// are those below `used` between its runs).

// Directory index of the page that holds the pointer
// (0 <= pointer - page < pageBytes), or -1.
int32_t BlockPool_findPage(const BlockPool* pool, const void* pointer, uint32_t pageBytes);

// Index of the slot that starts exactly at pointer and lies below its page's
// fresh area, with its page's directory index in *pageIndexOut; -1 when the
// pointer is no such slot (free slots below `used` are included).
int32_t BlockPool_slotIndex(const BlockPool* pool, BlockPoolGeometry geometry, const void* pointer,
                            uint32_t* pageIndexOut);

// Inserts a new empty page of pageBytes bytes, as BlockPool_addPage.
bool BlockPool_addPageOfSize(EngineCore* engine, BlockPool* pool, uint32_t pageBytes, uint32_t* indexOut);

// n consecutive slots (1 <= n <= slotsPerPage): the current page's fresh
// area or free list, then the fresh area of the last page that has room,
// then the free lists (compacting every page once when they fail), then a
// new page. NULL when n is out of range or no page can be added.
void* BlockPool_allocSlots(EngineCore* engine, BlockPool* pool, BlockPoolGeometry geometry, uint32_t n);

// n consecutive slots from the page's free list: the first run of exactly n,
// else the first n slots of the first shortest run longer than n and shorter
// than a page. NULL when no run fits.
void* BlockPool_takeFreeSlots(BlockPool* pool, BlockPoolGeometry geometry, BlockPoolPage* page, uint32_t n);
void* BlockPool_takeFreeSlotsAnyPage(BlockPool* pool, BlockPoolGeometry geometry, uint32_t n);

// Pushes n consecutive slots from `slot` on as one run at the head of their
// page's free list. Slots that are not all handed out change nothing.
void BlockPool_freeSlots(BlockPool* pool, BlockPoolGeometry geometry, void* slot, uint32_t n);

void BlockPool_sortFreeList(BlockPoolPage* page, BlockPoolGeometry geometry);
void BlockPool_compactPage(BlockPool* pool, BlockPoolGeometry geometry, BlockPoolPage* page);
// Compacts every page, first to last.
void BlockPool_compactAll(BlockPool* pool, BlockPoolGeometry geometry);

}  // namespace qu

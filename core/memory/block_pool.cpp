#include "core/memory/block_pool.h"

#include <cstring>

#include "core/memory/sorted_search.h"
#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"

namespace qu {

namespace {

constexpr int16_t kEndOfList = -1;

// The two list words at the start of a free slot.
struct FreeSlotWords {
    int16_t next;
    uint16_t runLength;
};

uint8_t* slotAt(const BlockPoolPage* page, BlockPoolGeometry g, int32_t index) {
    return page->page + uint32_t(index) * g.slotSize;
}
FreeSlotWords readWords(const BlockPoolPage* page, BlockPoolGeometry g, int32_t index) {
    FreeSlotWords words;
    std::memcpy(&words, slotAt(page, g, index), sizeof words);
    return words;
}
void writeNext(BlockPoolPage* page, BlockPoolGeometry g, int32_t index, int32_t next) {
    int16_t word = int16_t(next);
    std::memcpy(slotAt(page, g, index), &word, sizeof word);
}
void writeRunLength(BlockPoolPage* page, BlockPoolGeometry g, int32_t index, uint32_t runLength) {
    uint16_t word = uint16_t(runLength);
    std::memcpy(slotAt(page, g, index) + sizeof(int16_t), &word, sizeof word);
}

// The link that points at a run: the page's head, or the `next` word of the
// previous run's last slot.
void setLink(BlockPoolPage* page, BlockPoolGeometry g, int32_t linkSlot, int32_t target) {
    if (linkSlot == kEndOfList)
        page->freeHead = int16_t(target);
    else
        writeNext(page, g, linkSlot, target);
}

// Walks the free list run by run: visit(first, runLength, linkSlot) for each
// run, stopping when it answers true. The walk is bounded by freeCount and
// steps over run lengths that do not fit the page one slot at a time, so
// that a damaged list cannot make it loop or leave the page.
template <class Visit>
void forEachRun(const BlockPoolPage* page, BlockPoolGeometry g, Visit visit) {
    int32_t slot = page->freeHead;
    int32_t link = kEndOfList;
    int32_t remaining = page->freeCount;
    while (slot >= 0 && slot < page->used && remaining > 0) {
        uint32_t runLength = readWords(page, g, slot).runLength;
        if (visit(slot, runLength, link)) return;
        uint32_t step = (runLength == 0 || slot + runLength > uint32_t(page->used)) ? 1 : runLength;
        link = slot + int32_t(step) - 1;
        remaining -= int32_t(step);
        slot = readWords(page, g, link).next;
    }
}

// Hands out the first n slots of the run at `first`; the rest stays listed.
uint8_t* takeFromRun(BlockPool* pool, BlockPoolPage* page, BlockPoolGeometry g, int32_t first,
                     uint32_t runLength, int32_t link, uint32_t n) {
    int32_t last = first + int32_t(n) - 1;
    if (runLength > n) writeRunLength(page, g, last + 1, runLength - n);
    setLink(page, g, link, readWords(page, g, last).next);
    page->freeCount = int16_t(page->freeCount - int32_t(n));
    pool->freeSlots -= n;
    return slotAt(page, g, first);
}

uint8_t* takeFresh(BlockPoolPage* page, BlockPoolGeometry g, uint32_t n) {
    uint8_t* slot = slotAt(page, g, page->used);
    page->used = int16_t(page->used + int32_t(n));
    return slot;
}

bool hasFreshRoom(const BlockPoolPage* page, BlockPoolGeometry g, uint32_t n) {
    return uint32_t(page->used) + n <= g.slotsPerPage;
}

// Index of the first directory entry whose page starts above the address.
uint32_t upperBound(const BlockPool* pool, uintptr_t address) {
    return SortedSearch_lowerBound(pool->pages, pool->pageCount, address + 1, [](const BlockPoolPage& entry) {
        return reinterpret_cast<uintptr_t>(entry.page);
    });
}

// Marks the listed slots in a table of kBlockPoolMaxSlotsPerPage bits.
struct SlotMarks {
    uint64_t words[kBlockPoolMaxSlotsPerPage / 64] = {};
    void set(int32_t i) { words[i / 64] |= uint64_t(1) << (i % 64); }
    bool test(int32_t i) const { return (words[i / 64] >> (i % 64)) & 1; }
};

// Relinks the free list in ascending order; with recomputeRuns each slot's
// runLength becomes the number of consecutive free slots from it on.
void relinkAscending(BlockPoolPage* page, BlockPoolGeometry g, bool recomputeRuns) {
    if (uint32_t(page->used) > kBlockPoolMaxSlotsPerPage) return;  // beyond the mark table
    SlotMarks marks;
    int32_t slot = page->freeHead;
    for (int32_t listed = 0; slot >= 0 && slot < page->used && listed < page->freeCount; listed++) {
        marks.set(slot);
        slot = readWords(page, g, slot).next;
    }
    int32_t head = kEndOfList;
    uint32_t runLength = 0;
    for (int32_t i = page->used - 1; i >= 0; i--) {
        if (!marks.test(i)) continue;
        runLength = head == i + 1 ? runLength + 1 : 1;
        writeNext(page, g, i, head);
        if (recomputeRuns) writeRunLength(page, g, i, runLength);
        head = i;
    }
    page->freeHead = int16_t(head);
}

}  // namespace

// ---- Directory ---------------------------------------------------------------

int32_t BlockPool_findPage(const BlockPool* pool, const void* pointer, uint32_t pageBytes) {
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    uint32_t place = upperBound(pool, address);
    if (place == 0) return -1;
    uintptr_t start = reinterpret_cast<uintptr_t>(pool->pages[place - 1].page);
    return address - start < pageBytes ? int32_t(place - 1) : -1;
}

int32_t BlockPool_slotIndex(const BlockPool* pool, BlockPoolGeometry g, const void* pointer,
                            uint32_t* pageIndexOut) {
    int32_t pageIndex = BlockPool_findPage(pool, pointer, g.pageBytes());
    if (pageIndex < 0) return -1;
    const BlockPoolPage* page = &pool->pages[pageIndex];
    uintptr_t offset = reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(page->page);
    if (offset % g.slotSize != 0 || offset / g.slotSize >= uint32_t(page->used)) return -1;
    if (pageIndexOut) *pageIndexOut = uint32_t(pageIndex);
    return int32_t(offset / g.slotSize);
}

bool BlockPool_addPageOfSize(EngineCore* engine, BlockPool* pool, uint32_t pageBytes, uint32_t* indexOut) {
    if (!GrowthRule_reserve(engine, pool->pages, pool->pageCapacity, uint64_t(pool->pageCount) + 1)) return false;
    uint8_t* block = static_cast<uint8_t*>(CoreServices_allocate(engine, pageBytes, 1));
    if (!block) return false;
    uintptr_t address = reinterpret_cast<uintptr_t>(block);
    uint32_t place = upperBound(pool, address);
    // Pages never overlap: a block that starts inside the page before it, or
    // reaches into the page after it, is refused.
    bool overlaps =
        (place > 0 && address - reinterpret_cast<uintptr_t>(pool->pages[place - 1].page) < pageBytes) ||
        (place < pool->pageCount && reinterpret_cast<uintptr_t>(pool->pages[place].page) - address < pageBytes);
    if (overlaps) {
        CoreServices_free(engine, block);
        return false;
    }
    std::memmove(&pool->pages[place + 1], &pool->pages[place], (pool->pageCount - place) * sizeof(BlockPoolPage));
    pool->pages[place] = BlockPoolPage{block, 0, kEndOfList, 0};
    pool->pageCount++;
    *indexOut = place;
    return true;
}

bool BlockPool_addPage(EngineCore* engine, BlockPool* pool, uint32_t* indexOut) {
    return BlockPool_addPageOfSize(engine, pool, kBlockPoolPageBytes, indexOut);
}

void BlockPool_freeAll(EngineCore* engine, BlockPool* pool) {
    for (uint32_t i = 0; i < pool->pageCount; i++) CoreServices_free(engine, pool->pages[i].page);
    CoreServices_free(engine, pool->pages);
    *pool = BlockPool{};
}

// ---- Free lists ----------------------------------------------------------------

void* BlockPool_takeFreeSlots(BlockPool* pool, BlockPoolGeometry g, BlockPoolPage* page, uint32_t n) {
    if (n == 0 || page->freeCount < int32_t(n) || page->freeHead == kEndOfList) return nullptr;
    // A run that fits exactly is taken at once; otherwise the first of the
    // shortest runs, so that long runs stay whole for larger requests.
    int32_t best = kEndOfList, bestLink = kEndOfList;
    uint32_t bestLength = 0;
    bool exact = false;
    forEachRun(page, g, [&](int32_t first, uint32_t runLength, int32_t link) {
        bool fits = first + int32_t(runLength) <= page->used;
        bool candidate = fits && (runLength == n || (runLength > n && runLength < g.slotsPerPage &&
                                                     (best == kEndOfList || runLength < bestLength)));
        if (candidate) {
            best = first, bestLink = link, bestLength = runLength;
            exact = runLength == n;
        }
        return exact;
    });
    if (best == kEndOfList) return nullptr;
    return takeFromRun(pool, page, g, best, bestLength, bestLink, n);
}

void* BlockPool_takeFreeSlotsAnyPage(BlockPool* pool, BlockPoolGeometry g, uint32_t n) {
    for (uint32_t i = 0; i < pool->pageCount; i++) {
        BlockPoolPage* page = &pool->pages[i];
        if (page->freeCount < int32_t(n)) continue;
        if (void* slot = BlockPool_takeFreeSlots(pool, g, page, n)) {
            pool->currentPage = i;
            return slot;
        }
    }
    return nullptr;
}

void BlockPool_freeSlots(BlockPool* pool, BlockPoolGeometry g, void* slot, uint32_t n) {
    uint32_t pageIndex = 0;
    int32_t first = BlockPool_slotIndex(pool, g, slot, &pageIndex);
    if (first < 0 || n == 0) return;
    BlockPoolPage* page = &pool->pages[pageIndex];
    if (uint32_t(first) + n > uint32_t(page->used)) return;
    for (uint32_t k = 0; k < n; k++) {
        int32_t index = first + int32_t(k);
        writeNext(page, g, index, k + 1 < n ? index + 1 : page->freeHead);
        writeRunLength(page, g, index, n - k);
    }
    page->freeHead = int16_t(first);
    page->freeCount = int16_t(page->freeCount + int32_t(n));
    pool->freeSlots += n;
}

void BlockPool_free(BlockPool* pool, void* slot, uint32_t slotSize) {
    // Pools of other slot sizes keep 4080-byte pages too, with as many
    // whole slots as fit.
    if (slotSize < sizeof(FreeSlotWords) || slotSize > kBlockPoolPageBytes) return;
    BlockPool_freeSlots(pool, BlockPoolGeometry{slotSize, kBlockPoolPageBytes / slotSize}, slot, 1);
}

void BlockPool_sortFreeList(BlockPoolPage* page, BlockPoolGeometry g) { relinkAscending(page, g, false); }

void BlockPool_compactPage(BlockPool* pool, BlockPoolGeometry g, BlockPoolPage* page) {
    if (page->freeCount == 0) return;
    if (page->freeCount == page->used) {
        pool->freeSlots -= uint32_t(page->freeCount);
        page->used = 0;
        page->freeHead = kEndOfList;
        page->freeCount = 0;
        return;
    }
    relinkAscending(page, g, true);
    // In the sorted list the run that ends at the fresh area is the last one.
    int32_t lastFirst = kEndOfList, lastLink = kEndOfList;
    uint32_t lastLength = 0;
    forEachRun(page, g, [&](int32_t first, uint32_t runLength, int32_t link) {
        lastFirst = first, lastLink = link, lastLength = runLength;
        return false;
    });
    if (lastFirst == kEndOfList || lastFirst + int32_t(lastLength) != page->used) return;
    setLink(page, g, lastLink, kEndOfList);
    page->used = int16_t(lastFirst);
    page->freeCount = int16_t(page->freeCount - int32_t(lastLength));
    pool->freeSlots -= lastLength;
}

void BlockPool_compactAll(BlockPool* pool, BlockPoolGeometry g) {
    for (uint32_t i = 0; i < pool->pageCount; i++) BlockPool_compactPage(pool, g, &pool->pages[i]);
}

// ---- Allocation ------------------------------------------------------------------

void* BlockPool_allocSlots(EngineCore* engine, BlockPool* pool, BlockPoolGeometry g, uint32_t n) {
    if (n == 0 || n > g.slotsPerPage) return nullptr;
    // The current page's fresh area first: slots go out in address order
    // without list walks while a page fills.
    if (pool->currentPage < pool->pageCount) {
        BlockPoolPage* page = &pool->pages[pool->currentPage];
        if (hasFreshRoom(page, g, n)) return takeFresh(page, g, n);
        if (page->freeCount >= int32_t(n))
            if (void* slot = BlockPool_takeFreeSlots(pool, g, page, n)) return slot;
    }
    for (uint32_t i = pool->pageCount; i-- > 0;) {
        if (hasFreshRoom(&pool->pages[i], g, n)) {
            pool->currentPage = i;
            return takeFresh(&pool->pages[i], g, n);
        }
    }
    if (pool->freeSlots > 0) {
        if (void* slot = BlockPool_takeFreeSlotsAnyPage(pool, g, n)) return slot;
        BlockPool_compactAll(pool, g);
        if (void* slot = BlockPool_takeFreeSlotsAnyPage(pool, g, n)) return slot;
    }
    uint32_t index = 0;
    if (!BlockPool_addPageOfSize(engine, pool, g.pageBytes(), &index)) return nullptr;
    pool->currentPage = index;
    return takeFresh(&pool->pages[index], g, n);
}

// ---- The 24- and 40-byte pools ---------------------------------------------------

void* BlockPool24_alloc(EngineCore* engine, BlockPool* pool) {
    return BlockPool_allocSlots(engine, pool, kBlockPool24Geometry, 1);
}
void* BlockPool40_alloc(EngineCore* engine, BlockPool* pool) {
    return BlockPool_allocSlots(engine, pool, kBlockPool40Geometry, 1);
}
void* BlockPool24_takeFree(EngineCore*, BlockPool* pool, BlockPoolPage* page) {
    return BlockPool_takeFreeSlots(pool, kBlockPool24Geometry, page, 1);
}
void* BlockPool40_takeFree(EngineCore*, BlockPool* pool, BlockPoolPage* page) {
    return BlockPool_takeFreeSlots(pool, kBlockPool40Geometry, page, 1);
}
void* BlockPool24_takeFreeAnyPage(EngineCore*, BlockPool* pool) {
    return BlockPool_takeFreeSlotsAnyPage(pool, kBlockPool24Geometry, 1);
}
void* BlockPool40_takeFreeAnyPage(EngineCore*, BlockPool* pool) {
    return BlockPool_takeFreeSlotsAnyPage(pool, kBlockPool40Geometry, 1);
}
void BlockPool24_sortFreeList(EngineCore*, BlockPool*, BlockPoolPage* page) {
    BlockPool_sortFreeList(page, kBlockPool24Geometry);
}
void BlockPool40_sortFreeList(EngineCore*, BlockPool*, BlockPoolPage* page) {
    BlockPool_sortFreeList(page, kBlockPool40Geometry);
}
void BlockPool24_compactPage(EngineCore*, BlockPool* pool, BlockPoolPage* page) {
    BlockPool_compactPage(pool, kBlockPool24Geometry, page);
}
void BlockPool40_compactPage(EngineCore*, BlockPool* pool, BlockPoolPage* page) {
    BlockPool_compactPage(pool, kBlockPool40Geometry, page);
}

}  // namespace qu

#include "document/json/json_cell_pool.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"

namespace qu {
namespace {

constexpr int16_t kNoRun = -1;

struct FreeRun {
    int16_t next;     // first unit of the next run, -1 at the end
    uint16_t length;  // units of this run
};

FreeRun* Run_at(uint8_t* page, JsonCellGeometry g, int32_t unit) {
    return reinterpret_cast<FreeRun*>(page + uint64_t(unit) * g.unitBytes);
}

void* Page_bump(JsonCellPage* page, JsonCellGeometry g, uint32_t n) {
    void* block = page->page + uint64_t(page->bump) * g.unitBytes;
    page->bump = uint16_t(page->bump + n);
    return block;
}

// The exact run of n units, else the front of the smallest longer one.
void* Page_takeRun(JsonCellPool* pool, JsonCellPage* page, JsonCellGeometry g, uint32_t n) {
    if (page->freeUnits < n) return nullptr;
    int16_t* bestLink = nullptr;
    uint32_t bestLength = UINT32_MAX;
    for (int16_t* link = &page->firstFreeRun; *link != kNoRun; link = &Run_at(page->page, g, *link)->next) {
        uint32_t length = Run_at(page->page, g, *link)->length;
        if (length == n) {
            bestLink = link;
            bestLength = length;
            break;
        }
        if (length > n && length < bestLength) {
            bestLink = link;
            bestLength = length;
        }
    }
    if (!bestLink) return nullptr;
    int16_t start = *bestLink;
    FreeRun* run = Run_at(page->page, g, start);
    if (bestLength == n) {
        *bestLink = run->next;
    } else {
        int16_t rest = int16_t(start + n);
        FreeRun* tail = Run_at(page->page, g, rest);
        tail->next = run->next;
        tail->length = uint16_t(bestLength - n);
        *bestLink = rest;
    }
    page->freeUnits = uint16_t(page->freeUnits - n);
    pool->freeUnits -= n;
    return run;
}

// Pages are carved from blocks of kPagesPerBlock pages, one page at a time
// as the pool needs it, so a pool of n pages costs n / 16 large requests.
// A page record's spare word says whether its page starts a block (freed
// with the pool) and, on the block's last carved page, how many pages of
// the block are still to carve behind it.
constexpr uint32_t kPagesPerBlock = 16;
constexpr uint16_t kBlockStart = 0x8000;
constexpr uint16_t kUncarvedMask = 0x1F;

// In front of the page directory: the head of the pool's large blocks, and
// how many pages at the front of the directory count as full (looking for
// bump room passes over them).
struct DirectoryHeader {
    JsonLargeBlock* firstLarge;
    uint32_t fullPrefix;
    uint32_t carving;  // the last carved page of a block with pages left to carve, else kNotCarving
};
constexpr uint32_t kNotCarving = UINT32_MAX;
static_assert(sizeof(DirectoryHeader) == 16, "keeps the page records 16-byte aligned");

DirectoryHeader* Directory_header(JsonCellPool* pool) {
    return reinterpret_cast<DirectoryHeader*>(pool->pages) - 1;
}

// Room for `needed` page records (the header comes with the first).
bool Directory_reserve(EngineCore* engine, JsonCellPool* pool, uint64_t needed) {
    if (pool->pages && needed <= pool->pageCapacity) return true;
    if (needed > UINT32_MAX / 2) return Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
    uint64_t grown = GrowthRule_capacity(pool->pageCapacity, needed);
    void* base = pool->pages ? static_cast<void*>(Directory_header(pool)) : nullptr;
    auto* header = static_cast<DirectoryHeader*>(
        CoreServices_reallocate(engine, base, 1, sizeof(DirectoryHeader) + grown * sizeof(JsonCellPage)));
    if (!header) return false;
    if (!base) *header = DirectoryHeader{nullptr, 0, kNotCarving};
    pool->pages = reinterpret_cast<JsonCellPage*>(header + 1);
    pool->pageCapacity = uint32_t(grown);
    return true;
}

// A page that may have bump room again lies at `at`: the full prefix ends there at most.
void Directory_opened(JsonCellPool* pool, uint32_t at) {
    uint32_t& full = Directory_header(pool)->fullPrefix;
    if (at < full) full = at;
}

void Directory_insert(JsonCellPool* pool, uint32_t at, const JsonCellPage& page) {
    Directory_opened(pool, at);
    uint32_t& carving = Directory_header(pool)->carving;
    if (carving != kNotCarving && at <= carving) ++carving;
    std::memmove(pool->pages + at + 1, pool->pages + at, sizeof(JsonCellPage) * (pool->pageCount - at));
    pool->pages[at] = page;
    ++pool->pageCount;
}

bool Pool_addPage(EngineCore* engine, JsonCellPool* pool, JsonCellGeometry g, uint32_t* index) {
    if (!Directory_reserve(engine, pool, uint64_t(pool->pageCount) + 1)) return false;
    DirectoryHeader* header = Directory_header(pool);
    if (header->carving != kNotCarving) {  // the next page of the block being carved
        uint32_t i = header->carving;
        JsonCellPage& last = pool->pages[i];
        auto uncarved = uint16_t(last.spare & kUncarvedMask);
        last.spare = uint16_t(last.spare & ~kUncarvedMask);
        header->carving = uncarved > 1 ? i + 1 : kNotCarving;
        JsonCellPage page{last.page + g.pageBytes(), 0, kNoRun, 0, uint16_t(uncarved - 1)};
        uint32_t carving = header->carving;
        header->carving = kNotCarving;  // the insertion must not move it
        Directory_insert(pool, i + 1, page);
        header->carving = carving;
        *index = i + 1;
        return true;
    }
    auto* memory = static_cast<uint8_t*>(CoreServices_allocate(engine, uint64_t(g.pageBytes()) * kPagesPerBlock, 1));
    if (!memory) return false;
    uint32_t at = pool->pageCount;
    while (at > 0 && pool->pages[at - 1].page > memory) --at;
    Directory_insert(pool, at, JsonCellPage{memory, 0, kNoRun, 0, uint16_t(kBlockStart | (kPagesPerBlock - 1))});
    Directory_header(pool)->carving = at;
    *index = at;
    return true;
}

int32_t Pool_findPage(const JsonCellPool* pool, const void* pointer, uint32_t pageBytes) {
    auto* p = static_cast<const uint8_t*>(pointer);
    uint32_t low = 0, high = pool->pageCount;
    while (low < high) {
        uint32_t mid = (low + high) / 2;
        if (pool->pages[mid].page <= p) low = mid + 1;
        else high = mid;
    }
    if (low == 0) return -1;
    const JsonCellPage& page = pool->pages[low - 1];
    return p < page.page + pageBytes ? int32_t(low - 1) : -1;
}

}  // namespace

void* JsonCellPool_alloc(EngineCore* engine, JsonCellPool* pool, JsonCellGeometry g, uint32_t n) {
    if (n == 0 || n > g.unitsPerPage) return nullptr;
    if (pool->currentPage < pool->pageCount) {
        JsonCellPage* page = &pool->pages[pool->currentPage];
        if (page->bump + n <= g.unitsPerPage) return Page_bump(page, g, n);
        if (void* block = Page_takeRun(pool, page, g, n)) return block;
    }
    if (pool->pages) {
        // The pages passed over here count as full until one empties: the
        // few units left at their ends are not worth a scan per page.
        uint32_t& full = Directory_header(pool)->fullPrefix;
        for (uint32_t i = pool->pageCount; i-- > full;) {
            if (pool->pages[i].bump + n <= g.unitsPerPage) {
                pool->currentPage = i;
                return Page_bump(&pool->pages[i], g, n);
            }
        }
        full = pool->pageCount;
    }
    if (pool->freeUnits >= n)
        for (uint32_t i = 0; i < pool->pageCount; ++i)
            if (void* block = Page_takeRun(pool, &pool->pages[i], g, n)) return block;
    uint32_t index;
    if (!Pool_addPage(engine, pool, g, &index)) return nullptr;
    pool->currentPage = index;
    return Page_bump(&pool->pages[index], g, n);
}

void JsonCellPool_free(JsonCellPool* pool, JsonCellGeometry g, void* block, uint32_t n) {
    if (!block || n == 0) return;
    auto* p = static_cast<uint8_t*>(block);
    int32_t index = -1;
    if (pool->currentPage < pool->pageCount) {  // most frees hit the page of the last allocation
        uint8_t* current = pool->pages[pool->currentPage].page;
        if (p >= current && p < current + g.pageBytes()) index = int32_t(pool->currentPage);
    }
    if (index < 0) index = Pool_findPage(pool, block, g.pageBytes());
    if (index < 0) return;
    JsonCellPage* page = &pool->pages[index];
    uint64_t offset = uint64_t(static_cast<uint8_t*>(block) - page->page);
    if (offset % g.unitBytes || offset / g.unitBytes + n > page->bump) return;
    auto unit = int16_t(offset / g.unitBytes);
    page->freeUnits = uint16_t(page->freeUnits + n);
    pool->freeUnits += n;
    if (page->freeUnits == page->bump) {  // every handed-out unit is back: the page is empty again
        Directory_opened(pool, uint32_t(index));
        pool->freeUnits -= page->freeUnits;
        page->bump = 0;
        page->freeUnits = 0;
        page->firstFreeRun = kNoRun;
        return;
    }
    FreeRun* run = Run_at(page->page, g, unit);
    run->next = page->firstFreeRun;
    run->length = uint16_t(n);
    page->firstFreeRun = unit;
}

void JsonCellPool_freeAll(EngineCore* engine, JsonCellPool* pool) {
    if (pool->pages) {
        for (uint32_t i = 0; i < pool->pageCount; ++i)
            if (pool->pages[i].spare & kBlockStart) CoreServices_free(engine, pool->pages[i].page);
        for (JsonLargeBlock* large = Directory_header(pool)->firstLarge; large;) {
            JsonLargeBlock* next = large->next;
            CoreServices_free(engine, large);
            large = next;
        }
        CoreServices_free(engine, Directory_header(pool));
    }
    *pool = JsonCellPool{};
}

void* JsonCellPool_allocLarge(EngineCore* engine, JsonCellPool* pool, uint64_t bytes) {
    if (bytes > UINT64_MAX - sizeof(JsonLargeBlock)) return Error_fail(engine, QU_ERR_OUT_OF_MEMORY, static_cast<void*>(nullptr));
    if (!Directory_reserve(engine, pool, 1)) return nullptr;
    auto* large = static_cast<JsonLargeBlock*>(CoreServices_allocate(engine, sizeof(JsonLargeBlock) + bytes, 1));
    if (!large) return nullptr;
    DirectoryHeader* header = Directory_header(pool);
    large->previous = nullptr;
    large->next = header->firstLarge;
    if (large->next) large->next->previous = large;
    header->firstLarge = large;
    return large + 1;
}

void JsonCellPool_freeLarge(EngineCore* engine, JsonCellPool* pool, void* block) {
    if (!block) return;
    JsonLargeBlock* large = static_cast<JsonLargeBlock*>(block) - 1;
    (large->previous ? large->previous->next : Directory_header(pool)->firstLarge) = large->next;
    if (large->next) large->next->previous = large->previous;
    CoreServices_free(engine, large);
}

void* JsonCellPool_reallocLarge(EngineCore* engine, JsonCellPool* pool, void* block, uint64_t bytes) {
    if (!block) return JsonCellPool_allocLarge(engine, pool, bytes);
    if (bytes > UINT64_MAX - sizeof(JsonLargeBlock)) return Error_fail(engine, QU_ERR_OUT_OF_MEMORY, static_cast<void*>(nullptr));
    JsonLargeBlock* old = static_cast<JsonLargeBlock*>(block) - 1;
    auto* large = static_cast<JsonLargeBlock*>(CoreServices_reallocate(engine, old, 1, sizeof(JsonLargeBlock) + bytes));
    if (!large) return nullptr;
    (large->previous ? large->previous->next : Directory_header(pool)->firstLarge) = large;
    if (large->next) large->next->previous = large;
    return large + 1;
}

}  // namespace qu

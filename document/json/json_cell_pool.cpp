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

bool Pool_addPage(EngineCore* engine, JsonCellPool* pool, JsonCellGeometry g, uint32_t* index) {
    if (!GrowthRule_reserve(engine, pool->pages, pool->pageCapacity, uint64_t(pool->pageCount) + 1)) return false;
    auto* memory = static_cast<uint8_t*>(CoreServices_allocate(engine, g.pageBytes(), 1));
    if (!memory) return false;
    uint32_t at = pool->pageCount;
    while (at > 0 && pool->pages[at - 1].page > memory) --at;
    std::memmove(pool->pages + at + 1, pool->pages + at, sizeof(JsonCellPage) * (pool->pageCount - at));
    pool->pages[at] = JsonCellPage{memory, 0, kNoRun, 0, 0};
    ++pool->pageCount;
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
    for (uint32_t i = pool->pageCount; i-- > 0;) {
        if (pool->pages[i].bump + n <= g.unitsPerPage) {
            pool->currentPage = i;
            return Page_bump(&pool->pages[i], g, n);
        }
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
    for (uint32_t i = 0; i < pool->pageCount; ++i) CoreServices_free(engine, pool->pages[i].page);
    CoreServices_free(engine, pool->pages);
    *pool = JsonCellPool{};
}

}  // namespace qu

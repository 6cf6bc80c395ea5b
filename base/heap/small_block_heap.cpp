// The small-block heap's algorithms, written once for both unit sizes.
#include "base/heap/small_block_heap.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/memory/array16.h"

namespace qu {
namespace {

// Array16_reserve grows the page directory through the cast in Heap_directory, so these three
// fields must keep the offsets Array16 gives them.
static_assert(offsetof(SmallBlockHeap, pages) == offsetof(Array16, entries) &&
                  offsetof(SmallBlockHeap, pageCount) == offsetof(Array16, count) &&
                  offsetof(SmallBlockHeap, pageCapacity) == offsetof(Array16, capacity),
              "the directory is an Array16");

Array16* Heap_directory(SmallBlockHeap* heap) { return reinterpret_cast<Array16*>(heap); }

// The two list words of a free unit.
template <const SmallBlockGeometry& G>
struct Units {
    // Every free unit carries both words. Word 0 links to the next free unit, word 1 counts the
    // units from this one to the end of its run. Freeing units 5 to 7 stores the lengths 3, 2, 1
    // and the links 6, 7 and the former head. Handed-out units hold the caller's data instead.
    uint8_t* page;
    uint16_t* at(uint32_t unit) const { return reinterpret_cast<uint16_t*>(page + unit * G.unitBytes); }
    uint32_t next(uint32_t unit) const { return at(unit)[0]; }
    uint32_t length(uint32_t unit) const { return at(unit)[1]; }
    void setNext(uint32_t unit, uint32_t next) const { at(unit)[0] = uint16_t(next); }
    void setLength(uint32_t unit, uint32_t length) const { at(unit)[1] = uint16_t(length); }
};

// Keeps the directory sorted by page address, which the binary search in SmallBlockHeap_findPage
// relies on.
template <const SmallBlockGeometry& G>
bool Heap_addPage(EngineCore* engine, SmallBlockHeap* heap, uint32_t* index) {
    // Room in the directory is reserved before the page is allocated, so the insertion below
    // cannot fail and leave a page without an entry.
    if (!Array16_reserve(engine, Heap_directory(heap), heap->pageCount + 1)) return false;
    auto* page = static_cast<uint8_t*>(CoreServices_allocate(engine, G.pageBytes(), 1));
    if (!page) return false;
    // Ends with low at the first page whose address is not below the new one, which is the
    // insertion place.
    uint32_t low = 0, high = heap->pageCount;
    while (low < high) {
        uint32_t mid = (low + high) / 2;
        if (heap->pages[mid].page < page) low = mid + 1;
        else high = mid;
    }
    // Only a page inside an existing one (or holding one) is refused; an
    // adjacent page is fine.
    bool overlaps = (low > 0 && page < heap->pages[low - 1].page + G.pageBytes()) ||
                    (low < heap->pageCount && heap->pages[low].page < page + G.pageBytes());
    if (overlaps) {
        CoreServices_free(engine, page);
        return false;
    }
    // Entries from low on move up by one, so directory indexes held from before may name another
    // page. Heap_alloc therefore sets currentPage after this call.
    std::memmove(heap->pages + low + 1, heap->pages + low, (heap->pageCount - low) * sizeof(SmallBlockPage));
    heap->pages[low] = SmallBlockPage{page, 0, -1, 0, 0};
    ++heap->pageCount;
    *index = low;
    return true;
}

// The caller has checked that top + units stays within the page. Units below top have been handed
// out and may since have been freed; those from top on hold no list words.
template <const SmallBlockGeometry& G>
void* Heap_bump(SmallBlockPage* page, uint32_t units) {
    uint8_t* block = page->page + uint32_t(page->top) * G.unitBytes;
    page->top = int16_t(page->top + units);
    return block;
}

// Walks the list run by run. A run of exactly the wanted length ends the search; otherwise the
// shortest longer run is split, the earlier one on a tie.
template <const SmallBlockGeometry& G>
void* Heap_takeFreeRun(SmallBlockHeap* heap, uint32_t units, SmallBlockPage* page) {
    // A cheap refusal only: enough free units in total does not mean that one run is long enough.
    if (uint32_t(page->freeUnits) < units || page->freeRunHead < 0) return nullptr;
    Units<G> u{page->page};
    // The link that points at a run: freeRunHead or the last unit of the
    // run before it (kListEnd stands for freeRunHead).
    uint32_t previousLast = kListEnd, bestPreviousLast = kListEnd, best = kListEnd, bestLength = 0;
    uint32_t run = uint32_t(page->freeRunHead);
    uint32_t taken = kListEnd, takenPreviousLast = kListEnd, after = kListEnd;
    while (run != kListEnd) {
        uint32_t length = u.length(run);
        // The link to the next run stands in a run's last unit, because the units inside a run
        // link to one another.
        uint32_t last = run + length - 1;
        if (length == units) {
            taken = run;
            takenPreviousLast = previousLast;
            after = u.next(last);
            break;
        }
        // A run that fills the whole page is not split here; Heap_compactPage resets such a page
        // to empty.
        if (length > units && length < G.unitsPerPage && (best == kListEnd || length < bestLength)) {
            best = run;
            bestLength = length;
            bestPreviousLast = previousLast;
        }
        previousLast = last;
        run = u.next(last);
    }
    if (taken == kListEnd) {
        if (best == kListEnd) return nullptr;
        taken = best;
        takenPreviousLast = bestPreviousLast;
        // Taking the front needs no rewriting of the rest. With 2 units taken from a run 10 to 14
        // of lengths 5, 4, 3, 2, 1, the list goes on at unit 12, which already says 3.
        after = best + units;  // the rest of the run stays listed
    }
    // An empty list is -1 in the signed freeRunHead but kListEnd in a unit's link, so the value is
    // translated here.
    if (takenPreviousLast == kListEnd) page->freeRunHead = after == kListEnd ? int16_t(-1) : int16_t(after);
    else u.setNext(takenPreviousLast, after);
    // The heap's freeUnits is the sum over its pages, so both counts must change together.
    page->freeUnits = int16_t(page->freeUnits - units);
    heap->freeUnits -= units;
    return page->page + taken * G.unitBytes;
}

// Takes from the first page in address order that can serve the request, not from the best fit
// among pages, and makes it current so that the next request starts there.
template <const SmallBlockGeometry& G>
void* Heap_takeFromAnyPage(SmallBlockHeap* heap, uint32_t units) {
    for (uint32_t i = 0; i < heap->pageCount; ++i) {
        if (void* block = Heap_takeFreeRun<G>(heap, units, &heap->pages[i])) {
            heap->currentPage = i;
            return block;
        }
    }
    return nullptr;
}

// Relists the page's free units in address order; lengths stay.
template <const SmallBlockGeometry& G>
void Heap_sortFreeRuns(SmallBlockPage* page) {
    // An empty list must leave here, because the last link below is written through a unit that
    // was found.
    if (page->freeRunHead < 0) return;
    Units<G> u{page->page};
    // One bit per unit, 16 words for 1024 units and 7 for 409. Reading the bits from low to high
    // gives address order without comparing units.
    uint64_t marks[(G.unitsPerPage + 63) / 64] = {};
    for (uint32_t unit = uint32_t(page->freeRunHead); unit != kListEnd; unit = u.next(unit))
        marks[unit / 64] |= uint64_t(1) << (unit % 64);
    uint32_t previous = kListEnd;
    for (uint32_t word = 0; word < sizeof marks / sizeof marks[0]; ++word) {
        for (uint64_t bits = marks[word]; bits; bits &= bits - 1) {
            uint32_t unit = word * 64 + uint32_t(__builtin_ctzll(bits));
            if (previous == kListEnd) page->freeRunHead = int16_t(unit);
            else u.setNext(previous, unit);
            previous = unit;
        }
    }
    u.setNext(previous, kListEnd);
}

// Joins neighbouring free runs and returns a run that touches top to the bump region. Handed-out
// blocks do not move.
template <const SmallBlockGeometry& G>
void Heap_compactPage(SmallBlockHeap* heap, SmallBlockPage* page) {
    if (page->freeUnits == 0) return;
    // Everything handed out is free again, so the page starts over. Its units leave the heap's
    // count because bump space is not counted as free.
    if (page->freeUnits == page->top) {
        heap->freeUnits -= uint32_t(page->freeUnits);
        page->top = 0;
        page->freeRunHead = -1;
        page->freeUnits = 0;
        return;
    }
    // Joining looks only at links to the following unit, so the order must come first. If 4 to 5
    // and 2 to 3 were freed separately, sorting links 2, 3, 4, 5, and the lengths then become 4,
    // 3, 2, 1.
    Heap_sortFreeRuns<G>(page);
    Units<G> u{page->page};
    // Lengths of the runs of consecutive units, counted back from each end.
    uint32_t unit = uint32_t(page->freeRunHead);
    while (unit != kListEnd) {
        uint32_t first = unit, last = unit;
        while (u.next(last) == last + 1) last = u.next(last);
        for (uint32_t v = first; v <= last; ++v) u.setLength(v, last - v + 1);
        unit = u.next(last);
    }
    // The run that ends at top goes back to the bump region; sorted, it is
    // the last run.
    uint32_t previousLast = kListEnd;
    unit = uint32_t(page->freeRunHead);
    while (unit != kListEnd) {
        uint32_t last = unit + u.length(unit) - 1;
        // With top at 10 and a free run 7 to 9, top drops to 7 and both free counts fall by 3. The
        // run before it, if there is one, then ends the list.
        if (last + 1 == uint32_t(page->top)) {
            uint32_t length = u.length(unit);
            page->top = int16_t(unit);
            page->freeUnits = int16_t(page->freeUnits - length);
            heap->freeUnits -= length;
            if (previousLast == kListEnd) page->freeRunHead = -1;
            else u.setNext(previousLast, kListEnd);
            return;
        }
        previousLast = last;
        unit = u.next(last);
    }
}

// Tries the cheap sources first: bump space and then free runs of the current page, bump space of
// the other pages, free runs of all pages, the same after compaction, and last a new page. Zero
// units or more than a page holds gives NULL.
template <const SmallBlockGeometry& G>
void* Heap_alloc(EngineCore* engine, SmallBlockHeap* heap, uint32_t units) {
    if (units == 0 || units > G.unitsPerPage) return nullptr;
    // Fails for a heap without pages, whose currentPage names no entry.
    if (heap->currentPage < heap->pageCount) {
        SmallBlockPage* page = &heap->pages[heap->currentPage];
        if (uint32_t(page->top) + units <= G.unitsPerPage) return Heap_bump<G>(page, units);
        if (uint32_t(page->freeUnits) >= units)
            if (void* block = Heap_takeFreeRun<G>(heap, units, page)) return block;
    }
    for (uint32_t i = heap->pageCount; i-- > 0;) {
        if (uint32_t(heap->pages[i].top) + units <= G.unitsPerPage) {
            heap->currentPage = i;
            return Heap_bump<G>(&heap->pages[i], units);
        }
    }
    // A count of zero spares the walk over all pages.
    if (heap->freeUnits != 0) {
        if (void* block = Heap_takeFromAnyPage<G>(heap, units)) return block;
        if (heap->freeUnits != 0) {
            // Separately freed neighbours remain separate runs until now. Free runs 2 to 3 and 4
            // to 5, with unit 6 still in use, can serve a request for 4 units only once joined.
            for (uint32_t i = 0; i < heap->pageCount; ++i) Heap_compactPage<G>(heap, &heap->pages[i]);
            if (void* block = Heap_takeFromAnyPage<G>(heap, units)) return block;
        }
    }
    uint32_t index;
    if (!Heap_addPage<G>(engine, heap, &index)) return nullptr;
    heap->currentPage = index;
    return Heap_bump<G>(&heap->pages[index], units);
}

// The caller must pass the same unit count it allocated, since the block does not record it. The
// units become a new run at the head of the list; joining it with its neighbours is left to
// Heap_compactPage.
template <const SmallBlockGeometry& G>
bool Heap_free(SmallBlockHeap* heap, void* block, uint32_t units) {
    int32_t index = SmallBlockHeap_findPage(heap, block, G.pageBytes());
    if (index < 0 || units == 0) return false;
    SmallBlockPage* page = &heap->pages[index];
    uint64_t offset = uint64_t(static_cast<uint8_t*>(block) - page->page);
    if (offset % G.unitBytes != 0) return false;
    uint32_t first = uint32_t(offset / G.unitBytes);
    // Units from top on were not handed out, so a block reaching past top is refused.
    if (first + units > uint32_t(page->top)) return false;
    Units<G> u{page->page};
    // This overwrites the start of every unit, so the block's contents are gone once it is given
    // back.
    for (uint32_t i = 0; i < units; ++i) {
        u.setNext(first + i, first + i + 1);
        u.setLength(first + i, units - i);
    }
    // Replaces the link the loop left in the last unit, which would otherwise lead past the run.
    u.setNext(first + units - 1, page->freeRunHead < 0 ? kListEnd : uint32_t(page->freeRunHead));
    page->freeRunHead = int16_t(first);
    page->freeUnits = int16_t(page->freeUnits + units);
    heap->freeUnits += units;
    return true;
}

// The pages go first because their addresses are stored in the directory. The zeroed record is an
// empty heap that can be used again.
void Heap_freeAll(EngineCore* engine, SmallBlockHeap* heap) {
    for (uint32_t i = 0; i < heap->pageCount; ++i) CoreServices_free(engine, heap->pages[i].page);
    CoreServices_free(engine, heap->pages);
    *heap = SmallBlockHeap{};
}

}  // namespace

// Pages are sorted and do not overlap, so only the last page starting at or before the pointer can
// contain it. With 4096-byte pages at 0x1000 and 0x5000, pointer 0x2010 selects the first, which
// ends at 0x2000, and the answer is -1.
int32_t SmallBlockHeap_findPage(const SmallBlockHeap* heap, const void* pointer, uint32_t pageBytes) {
    auto* p = static_cast<const uint8_t*>(pointer);
    uint32_t low = 0, high = heap->pageCount;
    while (low < high) {
        uint32_t mid = (low + high) / 2;
        if (heap->pages[mid].page <= p) low = mid + 1;
        else high = mid;
    }
    if (low == 0) return -1;
    const SmallBlockPage& page = heap->pages[low - 1];
    return p < page.page + pageBytes ? int32_t(low - 1) : -1;
}

// The functions from here on only fix the geometry. A heap must stay with one family,
// SmallBlockHeap or TrieNodeHeap, because nothing checks which unit size its pages were made with.
bool SmallBlockHeap_addPage(EngineCore* engine, SmallBlockHeap* heap, uint32_t* index) {
    return Heap_addPage<kStringHeapGeometry>(engine, heap, index);
}
void* SmallBlockHeap_alloc(EngineCore* engine, SmallBlockHeap* heap, uint32_t units) {
    return Heap_alloc<kStringHeapGeometry>(engine, heap, units);
}
void* SmallBlockHeap_takeFreeRun(EngineCore*, SmallBlockHeap* heap, uint32_t units, SmallBlockPage* page) {
    return Heap_takeFreeRun<kStringHeapGeometry>(heap, units, page);
}
void* SmallBlockHeap_takeFromAnyPage(EngineCore*, SmallBlockHeap* heap, uint32_t units) {
    return Heap_takeFromAnyPage<kStringHeapGeometry>(heap, units);
}
void SmallBlockHeap_sortFreeRuns(EngineCore*, SmallBlockHeap*, SmallBlockPage* page) {
    Heap_sortFreeRuns<kStringHeapGeometry>(page);
}
void SmallBlockHeap_compactPage(EngineCore*, SmallBlockHeap* heap, SmallBlockPage* page) {
    Heap_compactPage<kStringHeapGeometry>(heap, page);
}
bool SmallBlockHeap_free(EngineCore*, SmallBlockHeap* heap, void* block, uint32_t units) {
    return Heap_free<kStringHeapGeometry>(heap, block, units);
}
void SmallBlockHeap_freeAll(EngineCore* engine, SmallBlockHeap* heap) { Heap_freeAll(engine, heap); }

bool TrieNodeHeap_addPage(EngineCore* engine, SmallBlockHeap* heap, uint32_t* index) {
    return Heap_addPage<kTrieNodeHeapGeometry>(engine, heap, index);
}
void* TrieNodeHeap_alloc(EngineCore* engine, SmallBlockHeap* heap, uint32_t units) {
    return Heap_alloc<kTrieNodeHeapGeometry>(engine, heap, units);
}
void* TrieNodeHeap_allocNode(EngineCore* engine, SmallBlockHeap* heap) {
    if (heap->currentPage < heap->pageCount) {
        SmallBlockPage* page = &heap->pages[heap->currentPage];
        // A page takes 409 nodes; the next request adds a page.
        if (uint32_t(page->top) < kTrieNodeHeapGeometry.unitsPerPage) return Heap_bump<kTrieNodeHeapGeometry>(page, 1);
    }
    uint32_t index;
    if (!Heap_addPage<kTrieNodeHeapGeometry>(engine, heap, &index)) return nullptr;
    heap->currentPage = index;
    return Heap_bump<kTrieNodeHeapGeometry>(&heap->pages[index], 1);
}

void TrieNodeHeap_compactPage(EngineCore*, SmallBlockHeap* heap, SmallBlockPage* page) {
    Heap_compactPage<kTrieNodeHeapGeometry>(heap, page);
}
bool TrieNodeHeap_free(EngineCore*, SmallBlockHeap* heap, void* block, uint32_t units) {
    return Heap_free<kTrieNodeHeapGeometry>(heap, block, units);
}
void TrieNodeHeap_freeAll(EngineCore* engine, SmallBlockHeap* heap) { Heap_freeAll(engine, heap); }

// An address 80 bytes into a page is unit 2 and is held once top is at least 3; 84 bytes in is no
// unit start. A freed unit below top still counts as held.
bool TrieNodeHeap_holds(const SmallBlockHeap* heap, const void* pointer) {
    int32_t index = SmallBlockHeap_findPage(heap, pointer, kTrieNodeHeapGeometry.pageBytes());
    if (index < 0) return false;
    const SmallBlockPage& page = heap->pages[index];
    uint64_t offset = uint64_t(static_cast<const uint8_t*>(pointer) - page.page);
    return offset % kTrieNodeHeapGeometry.unitBytes == 0 &&
           offset / kTrieNodeHeapGeometry.unitBytes < uint64_t(page.top);
}

}  // namespace qu

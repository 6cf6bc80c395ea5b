/*
 * Tests a pool that hands out fixed-size slots from pages kept in address order. In a page, the
 * slots from `used` upward are fresh; free slots below it form a list whose links and run lengths
 * lie in the free slots themselves, where the fixture reads them. One test plays long seeded
 * sequences against a model of the live allocations and compares contents, lists and counters. The
 * others build small known layouts and check the exact slot, list or counter that follows, also
 * when memory runs out or a page is refused.
 */
#include "core/memory/block_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "core/scripted_memory.h"

using namespace qu;
using qu::test::ScriptedMemory;
using qu::test::ScriptedEngineTest;

namespace {

// Slots of 16 bytes, ten to a page, so a page is 160 bytes and slot 2 starts at byte 32. That is
// small enough to write whole free lists out by hand.
constexpr BlockPoolGeometry kReferenceGeometry{16, 10};

// One slot size with the functions made for it, so that the same test body can run on both sizes.
struct PoolKind {
    const char* name;
    BlockPoolGeometry geometry;
    void* (*alloc)(EngineCore*, BlockPool*);
    void* (*takeFree)(EngineCore*, BlockPool*, BlockPoolPage*);
    void (*sortFreeList)(EngineCore*, BlockPool*, BlockPoolPage*);
    void (*compactPage)(EngineCore*, BlockPool*, BlockPoolPage*);
};
const PoolKind kPoolKinds[] = {
    {"24", kBlockPool24Geometry, BlockPool24_alloc, BlockPool24_takeFree, BlockPool24_sortFreeList,
     BlockPool24_compactPage},
    {"40", kBlockPool40Geometry, BlockPool40_alloc, BlockPool40_takeFree, BlockPool40_sortFreeList,
     BlockPool40_compactPage},
};

// The first two bytes of a free slot hold the index of the next free one, and -1 ends the list.
// The word is signed for that reason. Slots are raw bytes, hence memcpy.
int16_t nextWord(const uint8_t* slot) {
    int16_t next;
    memcpy(&next, slot, 2);
    return next;
}
// Bytes 2 and 3 tell how many free slots lie in a row from this one upward, itself included. A
// single free writes 1 even beside another free slot; compaction measures the real runs.
uint16_t runLengthWord(const uint8_t* slot) {
    uint16_t length;
    memcpy(&length, slot + 2, 2);
    return length;
}

class BlockPoolTest : public ScriptedEngineTest {
protected:
    BlockPool pool{};

    void TearDown() override {
        // The pool needs the engine to give its pages back, so this comes before the base class's
        // TearDown.
        BlockPool_freeAll(engine, &pool);
        ScriptedEngineTest::TearDown();
    }

    // Runs the body on a fresh pool of each slot size.
    template <class Body>
    void forEachKind(Body body) {
        for (const PoolKind& kind : kPoolKinds) {
            SCOPED_TRACE(kind.name);
            // Pages laid out for one slot size cannot be read with another, so the pool is emptied
            // between kinds. A failed ASSERT in the body leaves only that call; the loop goes on
            // with the next kind.
            BlockPool_freeAll(engine, &pool);
            body(kind);
        }
    }
    uint8_t* slot(BlockPoolGeometry g, uint32_t page, uint32_t index) {
        return pool.pages[page].page + index * g.slotSize;
    }
    // Frees slots of page 0 in the order given. A freed slot goes to the head of the list, so
    // after {7, 2} slot 2 is handed out first.
    void freeSlots(const PoolKind& kind, std::initializer_list<uint32_t> indices) {
        for (uint32_t i : indices) BlockPool_free(&pool, slot(kind.geometry, 0, i), kind.geometry.slotSize);
    }
    // A failed ASSERT only returns from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    void allocate(const PoolKind& kind, uint32_t count) {
        for (uint32_t i = 0; i < count; i++) ASSERT_NE(kind.alloc(engine, &pool), nullptr);
    }
    // The free list of a page as (index, runLength) pairs.
    std::vector<std::pair<int, int>> freeList(BlockPoolGeometry g, uint32_t page) {
        std::vector<std::pair<int, int>> list;
        // The size limit ends the walk if a broken list loops: with ten slots it stops at eleven
        // entries, and the comparison fails instead of hanging.
        for (int i = pool.pages[page].freeHead; i != -1 && list.size() <= g.slotsPerPage;) {
            const uint8_t* s = slot(g, page, i);
            list.emplace_back(i, runLengthWord(s));
            i = nextWord(s);
        }
        return list;
    }
    std::vector<int> freeIndices(BlockPoolGeometry g, uint32_t page) {
        std::vector<int> indices;
        for (auto [index, run] : freeList(g, page)) indices.push_back(index);
        return indices;
    }
};

}  // namespace

// ---- Against a model under a seeded random sequence --------------------------

namespace {

struct Allocation {
    uint32_t n;
    uint32_t stamp;
};

// Keeps the expected live allocations by address and only reads the pool. It must be told of each
// allocation and free, or its checks compare against a stale picture.
class PoolModel {
public:
    PoolModel(BlockPool* pool, BlockPoolGeometry g) : pool_(pool), g_(g) {}

    void handedOut(uint8_t* p, uint32_t n, uint32_t stamp) {
        ASSERT_NE(p, nullptr);
        // Finds a repeated start address only. Runs that overlap but start at different slots are
        // found by checkStructure.
        ASSERT_EQ(live_.count(p), 0u) << "a slot handed out twice";
        live_[p] = {n, stamp};
        // Fills the whole allocation, not just its start: three 16-byte slots take 12 words. A
        // list link or another stamp written into a live slot then shows up in checkContents.
        for (uint32_t i = 0; i < n * g_.slotSize / 4; i++) memcpy(p + 4 * i, &stamp, 4);
    }
    // Content of every live allocation is as written: no slot is shared.
    void checkContents() const {
        for (auto& [p, a] : live_)
            for (uint32_t i = 0; i < a.n * g_.slotSize / 4; i++) {
                uint32_t word;
                memcpy(&word, p + 4 * i, 4);
                ASSERT_EQ(word, a.stamp);
            }
    }
    // Goes first over the model's allocations, then over the pool's pages, so that the second pass
    // can compare each page with the live slots found on it.
    void checkStructure() const {
        uint64_t freeTotal = 0;
        std::map<uint32_t, uint32_t> liveOnPage;
        std::set<std::pair<uint32_t, uint32_t>> liveSlots;
        for (auto& [p, a] : live_) {
            uint32_t page = 0;
            int32_t index = BlockPool_slotIndex(pool_, g_, p, &page);
            // Must come before the next check, where the index is added to an unsigned number and
            // -1 would turn into a huge value.
            ASSERT_GE(index, 0);
            ASSERT_LE(index + a.n, uint32_t(pool_->pages[page].used));
            // Claims each slot of the run. A run of 3 at slot 2 and a run of 2 at slot 4 both
            // claim slot 4, and the second insert fails.
            for (uint32_t k = 0; k < a.n; k++) ASSERT_TRUE(liveSlots.insert({page, index + k}).second);
            liveOnPage[page] += a.n;
        }
        for (uint32_t i = 0; i < pool_->pageCount; i++) {
            const BlockPoolPage& page = pool_->pages[i];
            if (i > 0) {
                // Checks order and distance at once: the difference is signed, so a page out of
                // order gives a negative number, and overlapping pages give less than a page size.
                ASSERT_GE(page.page - pool_->pages[i - 1].page, ptrdiff_t(g_.pageBytes()));
            }
            ASSERT_GE(page.used, 0);
            ASSERT_LE(uint32_t(page.used), g_.slotsPerPage);
            std::set<int> listed;
            for (int s = page.freeHead; s != -1;) {
                // Tested before the link is read, since slots from `used` upward hold no list
                // words. The insert below ends the walk if an index comes up twice.
                ASSERT_LT(s, page.used);
                ASSERT_TRUE(listed.insert(s).second) << "free list loops";
                ASSERT_EQ(liveSlots.count({i, uint32_t(s)}), 0u) << "a live slot is listed free";
                s = nextWord(page.page + s * g_.slotSize);
            }
            ASSERT_EQ(listed.size(), size_t(page.freeCount));
            // Each slot below `used` is either live or listed free: with 10 used and 3 free, the
            // model must know 7 live slots here. A page without live slots gets 0 from the map.
            ASSERT_EQ(uint32_t(page.used - page.freeCount), liveOnPage[i]);
            freeTotal += page.freeCount;
        }
        ASSERT_EQ(freeTotal, pool_->freeSlots);
    }
    // Needs at least one live allocation, as the remainder by zero is undefined. The choice is by
    // rank in address order.
    uint8_t* pick(std::mt19937& random, uint32_t* n) const {
        auto it = live_.begin();
        std::advance(it, random() % live_.size());
        *n = it->second.n;
        return it->first;
    }
    void freed(uint8_t* p) { live_.erase(p); }
    size_t size() const { return live_.size(); }
    // Returns a copy, because the caller erases from the map while it goes through the result.
    std::vector<std::pair<uint8_t*, uint32_t>> all() const {
        std::vector<std::pair<uint8_t*, uint32_t>> result;
        for (auto& [p, a] : live_) result.emplace_back(p, a.n);
        return result;
    }

private:
    const BlockPool* pool_;
    BlockPoolGeometry g_;
    std::map<uint8_t*, Allocation> live_;
};

struct RandomCase {
    const char* name;
    BlockPoolGeometry geometry;
    uint32_t maxRun;  // slots a request may take
    uint32_t seed;
    void* (*alloc)(EngineCore*, BlockPool*);  // single slots; NULL: runs of up to maxRun
};

}  // namespace

TEST_F(BlockPoolTest, RandomAllocationsAndFreesMatchAModel) {
    const RandomCase cases[] = {
        {"24-byte slots", kBlockPool24Geometry, 1, 1201, BlockPool24_alloc},
        {"40-byte slots", kBlockPool40Geometry, 1, 4002, BlockPool40_alloc},
        {"runs of 16-byte slots", kReferenceGeometry, 10, 1610, nullptr},
        {"short runs of 16-byte slots", kReferenceGeometry, 3, 77, nullptr},
    };
    for (const RandomCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left pages of another geometry behind.
        BlockPool_freeAll(engine, &pool);
        std::mt19937 random(c.seed);
        PoolModel model(&pool, c.geometry);
        uint32_t stamp = 0;
        for (int step = 0; step < 30000; step++) {
            // Phases that fill and drain, so that pages empty and compact.
            bool filling = (step / 3000) % 2 == 0;
            // An empty model forces an allocation, since pick has nothing to choose from. Steps 0
            // to 2999 allocate 65 times in 100, steps 3000 to 5999 only 35 times, and so on in
            // turn.
            bool allocate = model.size() == 0 || random() % 100 < (filling ? 65u : 35u);
            if (allocate) {
                // With maxRun 1 the remainder is 0 and n is 1, which is what the single-slot
                // functions hand out.
                uint32_t n = 1 + random() % c.maxRun;
                auto* p = static_cast<uint8_t*>(c.alloc ? c.alloc(engine, &pool)
                                                        : BlockPool_allocSlots(engine, &pool, c.geometry, n));
                // A new stamp per allocation makes two allocations that share a slot differ in
                // content.
                ASSERT_NO_FATAL_FAILURE(model.handedOut(p, n, ++stamp));
            } else {
                uint32_t n = 0;
                uint8_t* p = model.pick(random, &n);
                if (c.alloc)
                    BlockPool_free(&pool, p, c.geometry.slotSize);
                else
                    BlockPool_freeSlots(&pool, c.geometry, p, n);
                model.freed(p);
            }
            // Compaction may come at any moment between other calls. The model is not told,
            // because live slots must neither move nor change.
            if (random() % 200 == 0 && pool.pageCount)
                BlockPool_compactPage(&pool, c.geometry, &pool.pages[random() % pool.pageCount]);
            if (step % 250 == 0) {
                ASSERT_NO_FATAL_FAILURE(model.checkStructure()) << "step " << step;
                ASSERT_NO_FATAL_FAILURE(model.checkContents()) << "step " << step;
            }
        }
        ASSERT_NO_FATAL_FAILURE(model.checkContents());
        for (auto [p, n] : model.all()) {
            // Single slots are given back here as runs of length 1, so this path also meets slots
            // that came from the single-slot functions.
            BlockPool_freeSlots(&pool, c.geometry, p, n);
            model.freed(p);
        }
        ASSERT_NO_FATAL_FAILURE(model.checkStructure());
        BlockPool_compactAll(&pool, c.geometry);
        // With nothing live, each free slot joins the fresh area of its page: the lists are empty
        // and `used` is 0, while the pages themselves may stay.
        EXPECT_EQ(pool.freeSlots, 0u);
        for (uint32_t i = 0; i < pool.pageCount; i++) EXPECT_EQ(pool.pages[i].used, 0) << "page " << i;
    }
}

// ---- Allocation --------------------------------------------------------------

TEST_F(BlockPoolTest, FullPagesGetANewPageAtItsAddressPlace) {
    forEachKind([&](const PoolKind& kind) {
        std::vector<uint8_t*> slots;
        for (uint32_t i = 0; i < 3 * kind.geometry.slotsPerPage; i++)
            slots.push_back(static_cast<uint8_t*>(kind.alloc(engine, &pool)));
        ASSERT_EQ(pool.pageCount, 3u);
        ASSERT_EQ(pool.freeSlots, 0u);
        // A fresh page fills in address order.
        for (uint32_t i = 1; i < kind.geometry.slotsPerPage; i++)
            EXPECT_EQ(slots[i], slots[i - 1] + kind.geometry.slotSize);
        auto* p = static_cast<uint8_t*>(kind.alloc(engine, &pool));
        ASSERT_EQ(pool.pageCount, 4u);
        // The new page is found through currentPage and not as number 3, because its address may
        // place it before older pages.
        const BlockPoolPage& page = pool.pages[pool.currentPage];
        EXPECT_EQ(p, page.page);
        EXPECT_EQ(page.used, 1);
        for (uint32_t i = 1; i < pool.pageCount; i++) EXPECT_LT(pool.pages[i - 1].page, pool.pages[i].page);
    });
}

TEST_F(BlockPoolTest, FreedSlotsAreReusedBeforeANewPage) {
    forEachKind([&](const PoolKind& kind) {
        ASSERT_NO_FATAL_FAILURE(allocate(kind, kind.geometry.slotsPerPage));
        freeSlots(kind, {7, 2});
        EXPECT_EQ(pool.freeSlots, 2u);
        EXPECT_EQ(kind.alloc(engine, &pool), slot(kind.geometry, 0, 2));  // the head of the list
        EXPECT_EQ(kind.alloc(engine, &pool), slot(kind.geometry, 0, 7));
        EXPECT_EQ(pool.pageCount, 1u);
        EXPECT_EQ(pool.freeSlots, 0u);
    });
}

TEST_F(BlockPoolTest, FailedPageAdditionLeavesThePoolIntact) {
    const PoolKind& kind = kPoolKinds[0];
    clearError();
    failAllocationsAfter(0);  // the directory cannot grow
    EXPECT_EQ(kind.alloc(engine, &pool), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(pool.pageCount, 0u);
    EXPECT_EQ(pool.pages, nullptr);

    failAllocationsAfter(-1);
    ASSERT_NO_FATAL_FAILURE(allocate(kind, kind.geometry.slotsPerPage));
    // The page is full and has no free list, so overwriting it destroys no links. The pattern then
    // shows whether the failed allocation wrote into it.
    memset(pool.pages[0].page, 0x3C, kBlockPoolPageBytes);
    clearError();
    failAllocationsAfter(1);  // the directory grows, the page cannot be had
    EXPECT_EQ(kind.alloc(engine, &pool), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
    ASSERT_EQ(pool.pageCount, 1u);
    // 170 slots of 24 bytes are 4080 bytes, so the page is still exactly full.
    EXPECT_EQ(pool.pages[0].used, 170);
    for (uint32_t i = 0; i < kBlockPoolPageBytes; i++) ASSERT_EQ(pool.pages[0].page[i], 0x3C);

    failAllocationsAfter(-1);
    EXPECT_NE(kind.alloc(engine, &pool), nullptr);
    EXPECT_EQ(pool.pageCount, 2u);
}

TEST_F(BlockPoolTest, APageThatWouldOverlapIsRefusedWithoutAnError) {
    uint32_t index = 0;
    ASSERT_TRUE(BlockPool_addPage(engine, &pool, &index));
    uint8_t* page = pool.pages[0].page;
    // The same block, a block that starts inside the page, one that shares just its last byte, and
    // one that starts 16 bytes before it and runs into it.
    for (ptrdiff_t offset : {ptrdiff_t(0), ptrdiff_t(8), ptrdiff_t(4079), ptrdiff_t(-16)}) {
        SCOPED_TRACE(offset);
        ScriptedMemory::overrideBlock = page + offset;  // never written: the pool refuses it
        clearError();
        EXPECT_FALSE(BlockPool_addPage(engine, &pool, &index));
        // The refusal shows in the result alone; a failed allocation would also set the
        // out-of-memory error.
        EXPECT_EQ(lastError(), QU_ERR_NONE);
        EXPECT_EQ(pool.pageCount, 1u);
        EXPECT_EQ(pool.pages[0].page, page);
        ScriptedMemory::overrideBlock = nullptr;
    }
}

// ---- Free lists ----------------------------------------------------------------

TEST_F(BlockPoolTest, FreeOfAPointerThatIsNoHandedOutSlotChangesNothing) {
    const PoolKind& kind = kPoolKinds[0];
    ASSERT_NO_FATAL_FAILURE(allocate(kind, 10));
    freeSlots(kind, {4});
    // Copies of the pool and of its page entry, compared byte by byte below, so a change to any
    // counter, list head or pointer shows.
    BlockPool before = pool;
    BlockPoolPage pageBefore = pool.pages[0];
    uint8_t* page = pool.pages[0].page;
    int outside = 0;
    // Offsets 1 and 23 lie within slot 0 but not at its start. With ten slots handed out, offset
    // 240 is the first fresh slot. The last ones lie just outside the page, or are null.
    for (void* p : {static_cast<void*>(&outside), static_cast<void*>(page + 1), static_cast<void*>(page + 23),
                    static_cast<void*>(page + 10 * 24),  // the fresh area
                    static_cast<void*>(page + kBlockPoolPageBytes), static_cast<void*>(page - 24),
                    static_cast<void*>(nullptr)}) {
        BlockPool_free(&pool, p, 24);
        EXPECT_EQ(memcmp(&pool, &before, sizeof pool), 0);
        EXPECT_EQ(memcmp(&pool.pages[0], &pageBefore, sizeof pageBefore), 0);
    }
    EXPECT_EQ(freeIndices(kind.geometry, 0), std::vector<int>{4});
}

TEST_F(BlockPoolTest, SortFreeListOrdersTheListAndKeepsRunLengths) {
    forEachKind([&](const PoolKind& kind) {
        uint32_t top = kind.geometry.slotsPerPage - 1;
        ASSERT_NO_FATAL_FAILURE(allocate(kind, kind.geometry.slotsPerPage));
        // Slots on both sides of 128, the last one included.
        std::vector<uint32_t> order = {top, 3, 90, 0, 1};
        // With 170 slots top is 169 and these three exist. A page with too few slots goes without
        // them.
        if (top >= 128) order.insert(order.end(), {128, 127, 150});
        for (uint32_t i : order) BlockPool_free(&pool, slot(kind.geometry, 0, i), kind.geometry.slotSize);
        kind.sortFreeList(engine, &pool, &pool.pages[0]);
        std::vector<int> expected(order.begin(), order.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(freeIndices(kind.geometry, 0), expected);
        // Slots 0 and 1 are neighbours and still have length 1: sorting changes the order and
        // leaves measuring to compaction.
        for (auto [index, run] : freeList(kind.geometry, 0)) EXPECT_EQ(run, 1) << index;
        EXPECT_EQ(pool.pages[0].freeCount, int(order.size()));
    });
}

// Free slots just below the fresh area go back to it; a page whose
// handed-out slots are all free becomes empty.
TEST_F(BlockPoolTest, CompactionGivesFreeSlotsBackToTheFreshArea) {
    struct Case {
        uint32_t handedOut;
        std::vector<uint32_t> freed;
        int16_t used;
    };
    // In the first case slots 3 to 5 reach up to the fresh area at 6, so `used` falls to 3. In the
    // second all nine are free and it falls to 0, whatever the order of the frees.
    const Case cases[] = {{6, {5, 3, 4}, 3}, {9, {8, 0, 4, 2, 6, 1, 3, 5, 7}, 0}};
    for (const Case& c : cases) {
        forEachKind([&](const PoolKind& kind) {
            ASSERT_NO_FATAL_FAILURE(allocate(kind, c.handedOut));
            for (uint32_t i : c.freed) BlockPool_free(&pool, slot(kind.geometry, 0, i), kind.geometry.slotSize);
            kind.compactPage(engine, &pool, &pool.pages[0]);
            EXPECT_EQ(pool.pages[0].used, c.used);
            EXPECT_EQ(pool.pages[0].freeHead, -1);
            EXPECT_EQ(pool.pages[0].freeCount, 0);
            EXPECT_EQ(pool.freeSlots, 0u);
            // The next allocation takes the first slot of the enlarged fresh area.
            EXPECT_EQ(kind.alloc(engine, &pool), slot(kind.geometry, 0, c.used));
        });
    }
}

TEST_F(BlockPoolTest, CompactionSortsAndMeasuresRuns) {
    const PoolKind& kind = kPoolKinds[1];
    ASSERT_NO_FATAL_FAILURE(allocate(kind, 8));  // slot 7 stays handed out
    freeSlots(kind, {6, 1, 3, 4, 5});
    kind.compactPage(engine, &pool, &pool.pages[0]);
    // Slots 3 to 6 form one run, so their lengths count down 4, 3, 2, 1. Slot 7 is live and cuts
    // them off from the fresh area, which is why `used` stays at 8.
    std::vector<std::pair<int, int>> expected = {{1, 1}, {3, 4}, {4, 3}, {5, 2}, {6, 1}};
    EXPECT_EQ(freeList(kind.geometry, 0), expected);
    EXPECT_EQ(pool.pages[0].used, 8);
    EXPECT_EQ(pool.freeSlots, 5u);
}

TEST_F(BlockPoolTest, TakeFreePrefersASingleSlotThenTheFirstShortestRun) {
    forEachKind([&](const PoolKind& kind) {
        ASSERT_NO_FATAL_FAILURE(allocate(kind, 10));
        freeSlots(kind, {0, 1, 2, 4, 5, 7, 8});  // runs of 3, 2 and 2 once compacted
        kind.compactPage(engine, &pool, &pool.pages[0]);
        BlockPoolPage* page = &pool.pages[0];
        // Slot 2 also has length 1, but as the tail of the run from 0 it is passed over; taking it
        // would not use up a short run. Of the two runs of 2, the one at 4 comes first.
        EXPECT_EQ(kind.takeFree(engine, &pool, page), slot(kind.geometry, 0, 4));
        EXPECT_EQ(kind.takeFree(engine, &pool, page), slot(kind.geometry, 0, 5));  // its run has 1 left
        EXPECT_EQ(kind.takeFree(engine, &pool, page), slot(kind.geometry, 0, 7));
        BlockPool_free(&pool, slot(kind.geometry, 0, 9), kind.geometry.slotSize);  // a single slot at the head
        EXPECT_EQ(kind.takeFree(engine, &pool, page), slot(kind.geometry, 0, 9));
        EXPECT_EQ(pool.freeSlots, 4u);
        // Seven free slots less three taken, plus slot 9 freed and taken again, leave four. Slot 8
        // is the rest of the run that began at 7.
        EXPECT_EQ(freeIndices(kind.geometry, 0), (std::vector<int>{0, 1, 2, 8}));
    });
}

TEST_F(BlockPoolTest, TakeFreeAnyPageMovesTheCurrentPage) {
    const PoolKind& kind = kPoolKinds[0];
    ASSERT_NO_FATAL_FAILURE(allocate(kind, 3 * 170));
    // All three pages are full. This function looks for free slots only and returns null without
    // adding a page.
    EXPECT_EQ(BlockPool24_takeFreeAnyPage(engine, &pool), nullptr);
    uint8_t* freed = pool.pages[1].page + 24 * 17;
    BlockPool_free(&pool, freed, 24);
    // Points away from the page with the free slot, so the search has to move on to page 1.
    pool.currentPage = 0;
    EXPECT_EQ(BlockPool24_takeFreeAnyPage(engine, &pool), freed);
    EXPECT_EQ(pool.currentPage, 1u);
    EXPECT_EQ(pool.freeSlots, 0u);
}

// ---- Runs of slots (the reference table's geometry) ------------------------------

TEST_F(BlockPoolTest, RunsAreTakenExactlyOrFromTheShortestLongerRun) {
    const BlockPoolGeometry g = kReferenceGeometry;
    for (int i = 0; i < 10; i++) ASSERT_NE(BlockPool_allocSlots(engine, &pool, g, 1), nullptr);
    ASSERT_EQ(pool.pageCount, 1u);
    BlockPool_freeSlots(&pool, g, slot(g, 0, 0), 4);
    BlockPool_freeSlots(&pool, g, slot(g, 0, 5), 2);
    BlockPool_freeSlots(&pool, g, slot(g, 0, 8), 1);
    // A freed run goes to the front of the list as a whole, in address order and with its lengths
    // measured at once, so the run freed last comes first.
    EXPECT_EQ(freeList(g, 0), (std::vector<std::pair<int, int>>{{8, 1}, {5, 2}, {6, 1}, {0, 4}, {1, 3}, {2, 2}, {3, 1}}));
    BlockPoolPage* page = &pool.pages[0];
    // The exact fit at 5 wins over the run of 4. The request for 5 fails because no run is that
    // long.
    EXPECT_EQ(BlockPool_takeFreeSlots(&pool, g, page, 2), slot(g, 0, 5));
    EXPECT_EQ(BlockPool_takeFreeSlots(&pool, g, page, 5), nullptr);
    EXPECT_EQ(BlockPool_takeFreeSlots(&pool, g, page, 3), slot(g, 0, 0));  // 3 stays listed
    EXPECT_EQ(freeList(g, 0), (std::vector<std::pair<int, int>>{{8, 1}, {3, 1}}));
    EXPECT_EQ(pool.freeSlots, 2u);
    // A run cannot cross pages, so 11 slots do not fit a page of ten. Neither this request nor the
    // one for 0 adds a page, as the count of 2 below confirms.
    EXPECT_EQ(BlockPool_allocSlots(engine, &pool, g, 11), nullptr);
    EXPECT_EQ(BlockPool_allocSlots(engine, &pool, g, 0), nullptr);
    // Two single free slots cannot give a run of two: a page of 160 bytes is added.
    auto* p = static_cast<uint8_t*>(BlockPool_allocSlots(engine, &pool, g, 2));
    ASSERT_EQ(pool.pageCount, 2u);
    EXPECT_EQ(p, pool.pages[pool.currentPage].page);
    EXPECT_EQ(pool.pages[pool.currentPage].used, 2);
}

TEST_F(BlockPoolTest, SlotIndexFindsHandedOutSlotsOnly) {
    const BlockPoolGeometry g = kReferenceGeometry;
    ASSERT_NE(BlockPool_allocSlots(engine, &pool, g, 3), nullptr);
    uint8_t* page = pool.pages[0].page;
    // A value that no page has here, so the check below proves that the index was written.
    uint32_t pageIndex = 99;
    EXPECT_EQ(BlockPool_slotIndex(&pool, g, page + 32, &pageIndex), 2);
    EXPECT_EQ(pageIndex, 0u);
    // Offset 8 is inside slot 0, offset 48 is the start of slot 3, which was not handed out, and
    // offset 160 is the end of the page. The page index may be left out by passing null.
    EXPECT_EQ(BlockPool_slotIndex(&pool, g, page + 8, nullptr), -1);
    EXPECT_EQ(BlockPool_slotIndex(&pool, g, page + 48, nullptr), -1);  // fresh area
    EXPECT_EQ(BlockPool_slotIndex(&pool, g, page + 160, nullptr), -1);
}

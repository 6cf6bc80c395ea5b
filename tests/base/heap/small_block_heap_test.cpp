// The small-block heap: the worked free-run sequences, page limits, the
// overlap check, and random alloc/free against a bitmap model of the units.
#include <gtest/gtest.h>

#include <bitset>
#include <map>
#include <random>
#include <vector>

#include "base/heap/small_block_heap.h"
#include "tests/core/scripted_memory.h"

namespace qu::test {
namespace {

// Gives each test an empty heap on the engine from EngineTest. The helpers translate between
// addresses and 4-byte unit numbers of page 0, so they mean nothing for blocks on a later page or
// before the first allocation.
class SmallBlockHeapTest : public EngineTest {
protected:
    SmallBlockHeap heap{};
    void TearDown() override {
        // Pages go back while the engine that supplied them still exists, so this must precede the
        // base class's TearDown.
        SmallBlockHeap_freeAll(engine, &heap);
        EngineTest::TearDown();
    }
    uint32_t unitOf(const void* block) {
        return uint32_t((static_cast<const uint8_t*>(block) - heap.pages[0].page) / 4);
    }
    void* unit(uint32_t u) { return heap.pages[0].page + 4 * u; }
};

TEST_F(SmallBlockHeapTest, BlocksAboveAPageAreRefusedAndAWholePageIsServed) {
    // A page holds 1024 units of 4 bytes. A request for 1025 is turned down without adding a page
    // or recording an error.
    EXPECT_EQ(SmallBlockHeap_alloc(engine, &heap, 1025), nullptr);
    EXPECT_EQ(heap.pageCount, 0u);
    EXPECT_EQ(lastError(), QU_ERR_NONE);
    void* block = SmallBlockHeap_alloc(engine, &heap, 1024);
    ASSERT_EQ(heap.pageCount, 1u);
    EXPECT_EQ(block, heap.pages[0].page);
    EXPECT_EQ(heap.pages[0].top, 1024);
}

TEST_F(SmallBlockHeapTest, ExactFitThenSmallestLongerRun) {
    ASSERT_NE(SmallBlockHeap_alloc(engine, &heap, 30), nullptr);
    ASSERT_TRUE(SmallBlockHeap_free(engine, &heap, unit(10), 3));
    ASSERT_TRUE(SmallBlockHeap_free(engine, &heap, unit(20), 2));
    EXPECT_EQ(heap.freeUnits, 5u);
    SmallBlockPage* page = &heap.pages[0];
    // The free runs are 10-12 and 20-21. Two units fit the run at 20 exactly, so it is taken
    // although 10-12 is also long enough. The next request finds no run of one unit and cuts 10
    // off the front of the three.
    EXPECT_EQ(unitOf(SmallBlockHeap_takeFreeRun(engine, &heap, 2, page)), 20u);
    EXPECT_EQ(unitOf(SmallBlockHeap_takeFreeRun(engine, &heap, 1, page)), 10u);
    // Units 11 and 12 stay listed as one run.
    EXPECT_EQ(page->freeRunHead, 11);
    EXPECT_EQ(page->freeUnits, 2);
    EXPECT_EQ(heap.freeUnits, 2u);
    EXPECT_EQ(unitOf(SmallBlockHeap_takeFreeRun(engine, &heap, 2, page)), 11u);
    EXPECT_EQ(page->freeRunHead, -1);
    EXPECT_EQ(SmallBlockHeap_takeFreeRun(engine, &heap, 1, page), nullptr);
}

TEST_F(SmallBlockHeapTest, CompactingResetsAFullyFreedPageAndReturnsTheTopRun) {
    ASSERT_NE(SmallBlockHeap_alloc(engine, &heap, 30), nullptr);
    SmallBlockPage* page = &heap.pages[0];
    ASSERT_TRUE(SmallBlockHeap_free(engine, &heap, unit(25), 5));
    ASSERT_TRUE(SmallBlockHeap_free(engine, &heap, unit(5), 2));
    ASSERT_TRUE(SmallBlockHeap_free(engine, &heap, unit(20), 5));
    // The list is out of address order here, yet 20-24 must be found to touch 25-29. Their merged
    // run ends at top 30 and is given back by lowering top to 20, which also takes it out of both
    // free counts: 12 becomes 2.
    SmallBlockHeap_compactPage(engine, &heap, page);
    // 20-24 and 25-29 merge into the run that ends at top.
    EXPECT_EQ(page->top, 20);
    EXPECT_EQ(page->freeRunHead, 5);
    EXPECT_EQ(page->freeUnits, 2);
    EXPECT_EQ(heap.freeUnits, 2u);
    // With 5-6 already listed, freeing 0-4 and 7-19 makes all 20 units below top free, so they
    // merge into one run and the page starts over.
    ASSERT_TRUE(SmallBlockHeap_free(engine, &heap, unit(0), 5));
    ASSERT_TRUE(SmallBlockHeap_free(engine, &heap, unit(7), 13));
    SmallBlockHeap_compactPage(engine, &heap, page);
    EXPECT_EQ(page->top, 0);
    EXPECT_EQ(page->freeRunHead, -1);
    EXPECT_EQ(page->freeUnits, 0);
    EXPECT_EQ(heap.freeUnits, 0u);
}

TEST_F(SmallBlockHeapTest, SortingRelistsInAddressOrder) {
    ASSERT_NE(SmallBlockHeap_alloc(engine, &heap, 1024), nullptr);
    SmallBlockPage* page = &heap.pages[0];
    for (uint32_t u : {900u, 3u, 500u, 129u, 1023u}) ASSERT_TRUE(SmallBlockHeap_free(engine, &heap, unit(u), 1));
    SmallBlockHeap_sortFreeRuns(engine, &heap, page);
    std::vector<uint32_t> listed;
    // The link to the next run sits in the free unit itself, as a 16-bit unit number in its first
    // two bytes, with 0xFFFF closing the list.
    for (int32_t u = page->freeRunHead; u != 0xFFFF; u = reinterpret_cast<uint16_t*>(unit(uint32_t(u)))[0])
        listed.push_back(uint32_t(u));
    EXPECT_EQ(listed, (std::vector<uint32_t>{3, 129, 500, 900, 1023}));
}

TEST_F(SmallBlockHeapTest, FreeingOutsideTheHandedOutUnitsChangesNothing) {
    ASSERT_NE(SmallBlockHeap_alloc(engine, &heap, 8), nullptr);
    // Unit 8 lies at top and was not handed out, the next address is not on a unit boundary, and
    // the local variable is on no page of the heap.
    EXPECT_FALSE(SmallBlockHeap_free(engine, &heap, unit(8), 1));
    EXPECT_FALSE(SmallBlockHeap_free(engine, &heap, heap.pages[0].page + 2, 1));
    int local;
    EXPECT_FALSE(SmallBlockHeap_free(engine, &heap, &local, 1));
    EXPECT_EQ(heap.freeUnits, 0u);
}

// Every allocation is checked against a model of which units are in use.
TEST_F(SmallBlockHeapTest, RandomSequencesMatchABitmapModel) {
    std::mt19937 random(12);
    std::map<uint8_t*, uint32_t> live;
    std::map<uint8_t*, std::bitset<1024>> used;  // per page
    // The model is keyed by page address, not directory index, because a page inserted at a lower
    // address shifts the indexes behind it.
    auto pageOf = [&](uint8_t* block) {
        int32_t index = SmallBlockHeap_findPage(&heap, block, 4096);
        EXPECT_GE(index, 0);
        return heap.pages[index].page;
    };
    for (int step = 0; step < 20000; ++step) {
        if (live.empty() || random() % 3 != 0) {
            // Roughly one request in eight draws from 1-300 units and the rest from 1-12, so small
            // holes and long runs mix.
            uint32_t units = 1 + random() % (random() % 8 == 0 ? 300 : 12);
            auto* block = static_cast<uint8_t*>(SmallBlockHeap_alloc(engine, &heap, units));
            ASSERT_NE(block, nullptr);
            uint8_t* page = pageOf(block);
            uint32_t first = uint32_t(block - page) / 4;
            ASSERT_LE(first + units, 1024u);
            for (uint32_t u = first; u < first + units; ++u) {
                ASSERT_FALSE(used[page][u]) << "unit " << u << " handed out twice";
                used[page][u] = true;
            }
            live[block] = units;
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            uint8_t* page = pageOf(it->first);
            uint32_t first = uint32_t(it->first - page) / 4;
            ASSERT_TRUE(SmallBlockHeap_free(engine, &heap, it->first, it->second));
            for (uint32_t u = first; u < first + it->second; ++u) used[page][u] = false;
            live.erase(it);
        }
        // Bookkeeping: listed free units plus units in use equal the handed-out units.
        uint64_t freeUnits = 0;
        for (uint32_t i = 0; i < heap.pageCount; ++i) {
            const SmallBlockPage& p = heap.pages[i];
            freeUnits += uint32_t(p.freeUnits);
            // Units below top are either in use or listed free: with top 30 and 5 free units, the
            // model must show 25 in use.
            ASSERT_EQ(uint32_t(p.top) - uint32_t(p.freeUnits), used[p.page].count()) << "page " << i;
            for (uint32_t u = uint32_t(p.top); u < 1024; ++u) ASSERT_FALSE(used[p.page][u]);
            if (i > 0) {
                ASSERT_LT(heap.pages[i - 1].page, p.page);
            }
        }
        ASSERT_EQ(freeUnits, heap.freeUnits);
    }
}

// Runs on ScriptedMemory, whose overrideBlock lets a test choose the address a new page gets. The
// pointer is static, so TearDown clears it before another test can run.
class SmallBlockHeapPlacement : public ::testing::Test {
protected:
    EngineCore* engine = nullptr;
    void SetUp() override { engine = EngineCore_create(&ScriptedMemory::functions, nullptr, nullptr); }
    void TearDown() override {
        ScriptedMemory::overrideBlock = nullptr;
        EngineCore_destroy(engine);
    }
};

// A page whose address lies inside a listed page is refused; one that
// starts right behind it is not.
TEST_F(SmallBlockHeapPlacement, PagesInsideAnExistingPageAreRefusedAdjacentOnesAccepted) {
    ASSERT_NE(engine, nullptr);
    alignas(16) static uint8_t arena[3 * 4096];
    SmallBlockHeap heap{};
    uint32_t index;
    ASSERT_TRUE(SmallBlockHeap_addPage(engine, &heap, &index));  // reserves the directory first
    uint8_t* real = heap.pages[0].page;
    CoreServices_free(engine, real);
    heap.pages[0].page = arena + 4096;
    ScriptedMemory::overrideBlock = arena + 4096 + 100;
    EXPECT_FALSE(SmallBlockHeap_addPage(engine, &heap, &index));
    // This block would span arena + 3996 to arena + 8092 and so cover the listed page's start at
    // 4096, though its own start lies outside that page.
    ScriptedMemory::overrideBlock = arena + 4096 - 100;  // would hold the start of the listed page
    EXPECT_FALSE(SmallBlockHeap_addPage(engine, &heap, &index));
    EXPECT_EQ(heap.pageCount, 1u);
    ScriptedMemory::overrideBlock = arena + 2 * 4096;
    ASSERT_TRUE(SmallBlockHeap_addPage(engine, &heap, &index));
    EXPECT_EQ(index, 1u);
    // Ends exactly where the listed page begins, so it is accepted and goes in at index 0, moving
    // the others up.
    ScriptedMemory::overrideBlock = arena;
    ASSERT_TRUE(SmallBlockHeap_addPage(engine, &heap, &index));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(heap.pageCount, 3u);
    ScriptedMemory::overrideBlock = nullptr;
    // The listed pages are now parts of the static arena, which the engine did not allocate, so
    // just the directory is freed and not the heap as a whole.
    CoreServices_free(engine, heap.pages);
}

// The trie node heap works on the same SmallBlockHeap with 40-byte units and pages of 16360 bytes:
// 409 * 40 = 16360, so 410 units are refused and the 410th single node opens a second page.
TEST_F(SmallBlockHeapTest, TheNodeHeapServes409UnitsOf40Bytes) {
    EXPECT_EQ(TrieNodeHeap_alloc(engine, &heap, 410), nullptr);
    auto* first = static_cast<uint8_t*>(TrieNodeHeap_alloc(engine, &heap, 1));
    for (int i = 1; i < 409; ++i) ASSERT_EQ(TrieNodeHeap_alloc(engine, &heap, 1), first + 40 * i);
    EXPECT_EQ(heap.pageCount, 1u);
    EXPECT_TRUE(TrieNodeHeap_holds(&heap, first + 40 * 408));
    EXPECT_FALSE(TrieNodeHeap_holds(&heap, first + 41));
    ASSERT_NE(TrieNodeHeap_alloc(engine, &heap, 1), nullptr);
    EXPECT_EQ(heap.pageCount, 2u);
    TrieNodeHeap_freeAll(engine, &heap);
    // The single-node path gives what the general one gives.
    SmallBlockHeap general{};
    for (int i = 0; i < 1000; ++i) {
        auto* node = static_cast<uint8_t*>(TrieNodeHeap_allocNode(engine, &heap));
        auto* expected = static_cast<uint8_t*>(TrieNodeHeap_alloc(engine, &general, 1));
        int32_t page = SmallBlockHeap_findPage(&heap, node, 16360);
        ASSERT_EQ(uint32_t(page), heap.currentPage);
        // Page addresses differ between the two heaps, so offsets within the page are compared.
        // 1000 nodes fill 409 + 409 + 182, three pages in each.
        ASSERT_EQ(node - heap.pages[page].page,
                  expected - general.pages[SmallBlockHeap_findPage(&general, expected, 16360)].page);
    }
    EXPECT_EQ(heap.pageCount, 3u);
    EXPECT_EQ(general.pageCount, 3u);
    TrieNodeHeap_freeAll(engine, &general);
}

TEST_F(SmallBlockHeapTest, AllocationFailuresLeaveTheHeapUsable) {
    // Each budget moves the point where allocations start to fail. 146 blocks of 7 units fit a
    // page, so 600 would need five pages. What was built before the failure must stay ordered by
    // address, and the same heap serves the next round.
    for (int64_t budget = 0; budget < 6; ++budget) {
        CountingMemory::failAfter = budget;
        for (int i = 0; i < 600; ++i)
            if (!SmallBlockHeap_alloc(engine, &heap, 7)) break;
        CountingMemory::failAfter = -1;
        for (uint32_t i = 1; i < heap.pageCount; ++i) ASSERT_LT(heap.pages[i - 1].page, heap.pages[i].page);
        SmallBlockHeap_freeAll(engine, &heap);
    }
}

}  // namespace
}  // namespace qu::test

// String sets and their hash table: interning against a model set, growth
// at 48/49 keys, long keys, walks, copies and allocation failures.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/collections/string_hash_table.h"
#include "base/collections/string_set.h"
#include "base/heap/small_block_heap.h"
#include "core/type/type_registry.h"
#include "library/engine_create.h"
#include "tests/core/engine_test_support.h"

namespace qu::test {
namespace {

// Tests interning through one set made in SetUp, and reads the set's table directly where counts,
// bucket numbers or heap pages matter. The helpers turn a std::string into the begin and end
// pointers the functions take. The failure tests set a budget in CountingMemory and put it back to
// -1 before they check the result, so the checks run with allocation working.
class StringSetTest : public EngineTest {
protected:
    StringSet* set = nullptr;
    void SetUp() override {
        EngineTest::SetUp();
        // The types must be registered before newSet looks up the string set's type.
        ASSERT_TRUE(Engine_registerModuleTypes(engine));
        set = newSet();
        ASSERT_NE(set, nullptr);
    }
    void TearDown() override {
        // The set is destroyed while the engine it was made with still exists.
        if (set) TypeRegistry_destroyObject(engine, set);
        EngineTest::TearDown();
    }
    StringSet* newSet() {
        return static_cast<StringSet*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kStringSetTypeId)));
    }
    const uint8_t* intern(const std::string& key, uint8_t* created = nullptr) {
        auto* b = reinterpret_cast<const uint8_t*>(key.data());
        return StringSet_intern(engine, set, b, b + key.size(), created);
    }
    // Every key the walk visits, and the number of callbacks.
    std::set<std::string> walkedKeys(uint32_t* calls = nullptr) {
        std::set<std::string> walked;
        uint32_t n = StringSet_forEach(
            engine, set,
            [](EngineCore*, void* context, const uint8_t* key) -> uint32_t {
                // The key is rebuilt up to its first zero byte, so keys with embedded zeros would
                // come back shortened and could merge. The tests that compare walks use keys
                // without zeros.
                static_cast<std::set<std::string>*>(context)->insert(reinterpret_cast<const char*>(key));
                return 1;
            },
            &walked);
        if (calls) *calls = n;
        return walked;
    }
    const uint8_t* find(const std::string& key) {
        auto* b = reinterpret_cast<const uint8_t*>(key.data());
        return StringSet_find(engine, set, b, b + key.size());
    }
};

TEST_F(StringSetTest, TheTypeRecordAndSlots) {
    EXPECT_EQ(TypeRegistry_getRecord(engine, 62), &StringSet_typeRecord);
    EXPECT_EQ(TypeRegistry_getVersion(engine, 62), 0x01000000u);
    auto* methods = reinterpret_cast<const StringSetMethods*>(set->base.methods);
    EXPECT_EQ(methods->intern, StringSet_intern);
    EXPECT_EQ(methods->forEachUntil, StringSet_forEachUntil);
}

TEST_F(StringSetTest, InterningTwiceGivesOneCopy) {
    uint8_t created = 9;
    const uint8_t* first = intern("quill", &created);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(created, 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(first), "quill");
    EXPECT_EQ(intern("quill", &created), first);
    EXPECT_EQ(created, 0);
    // With a null end the key runs to its terminating zero, so this names the same five bytes and
    // must give the same copy.
    EXPECT_EQ(StringSet_intern(engine, set, reinterpret_cast<const uint8_t*>("quill"), nullptr, nullptr), first);
    EXPECT_EQ(find("quill"), first);
    // A stored key does not match its own prefix.
    EXPECT_EQ(find("quil"), nullptr);
    // The empty key is an ordinary member: it gets a real address holding just a zero byte, which
    // keeps it distinct from the null that means failure.
    const uint8_t* empty = intern("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(find(""), empty);
    // Embedded zero bytes are part of the key.
    EXPECT_NE(intern(std::string("a\0b", 3)), intern("a"));
}

TEST_F(StringSetTest, FindInAnEmptySetAndReversedRangesAreRefused) {
    EXPECT_EQ(find("x"), nullptr);
    const uint8_t text[] = "abc";
    // The end lies before the beginning. Both functions must refuse this, since the length would
    // otherwise wrap to a huge unsigned value.
    EXPECT_EQ(StringSet_intern(engine, set, text + 2, text, nullptr), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(StringSet_find(engine, set, text + 2, text), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(set->table->count, 0u);
}

TEST_F(StringSetTest, TheTableGrowsAfter48Keys) {
    std::vector<const uint8_t*> copies;
    for (int i = 0; i < 48; ++i) copies.push_back(intern("key" + std::to_string(i)));
    EXPECT_EQ(set->table->bucketCount, 64u);
    EXPECT_EQ(set->table->growThreshold, 48u);
    // The table grows at three quarters full: 48 of 64 buckets, then 96 of 128. The 48 keys before
    // this one still fit, and the 49th doubles the table.
    copies.push_back(intern("key48"));
    EXPECT_EQ(set->table->bucketCount, 128u);
    EXPECT_EQ(set->table->growThreshold, 96u);
    // The same addresses must come back after growth. Callers keep these pointers, so growing may
    // rearrange entries but must not move the key bytes.
    for (int i = 0; i < 49; ++i) EXPECT_EQ(find("key" + std::to_string(i)), copies[i]) << i;
}

TEST_F(StringSetTest, KeysUpTo500BytesShareTheHeap) {
    std::string shortKey(500, 's'), longKey(501, 'l');
    const uint8_t* s = intern(shortKey);
    // findPage answers a page index when the address lies in the heap and a negative number when
    // it does not, which tells the two kinds of storage apart at 500 and 501 bytes.
    EXPECT_GE(SmallBlockHeap_findPage(&set->table->keys, s, 4096), 0);
    EXPECT_EQ(set->table->keys.pages[0].top, 126);
    const uint8_t* l = intern(longKey);
    EXPECT_LT(SmallBlockHeap_findPage(&set->table->keys, l, 4096), 0);
    EXPECT_EQ(find(longKey), l);
    // A long key also gets a zero after its last byte, at index 501.
    EXPECT_EQ(l[501], 0);
}

TEST_F(StringSetTest, RandomKeysMatchAModelSet) {
    std::mt19937 random(7);
    std::set<std::string> model;
    for (int i = 0; i < 5000; ++i) {
        // Most keys have 0 to 19 letters and so often repeat when short; each 50th may reach 699,
        // which brings keys beyond the 500-byte limit into the same table.
        std::string key(random() % (i % 50 == 0 ? 700 : 20), 'a');
        for (char& c : key) c = char('a' + random() % 4);
        uint8_t created;
        const uint8_t* copy = intern(key, &created);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(created, model.insert(key).second ? 1 : 0);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(copy), key.size()), key);
    }
    EXPECT_EQ(set->table->count, model.size());
    uint32_t calls;
    EXPECT_EQ(walkedKeys(&calls), model);
    // The walked set hides repeats, so the number of callbacks is compared as well: a key visited
    // twice would show only here.
    EXPECT_EQ(calls, model.size());
}

struct WalkCounter {
    int calls = 0;
    int stopAt = 3;
};

TEST_F(StringSetTest, ForEachUntilStopsAtTheStopValue) {
    for (const char* key : {"a", "b", "c", "d", "e"}) intern(key);
    WalkCounter counter;
    auto callback = [](EngineCore*, void* context, const uint8_t*) -> uint32_t {
        auto* c = static_cast<WalkCounter*>(context);
        // Answers 7 on the call numbered stopAt and 1 on the others.
        return ++c->calls == c->stopAt ? 7u : 1u;
    };
    // The walk must end at the third of the five keys and hand back the stop value itself.
    EXPECT_EQ(StringSet_forEachUntil(engine, set, callback, &counter, 7), 7u);
    EXPECT_EQ(counter.calls, 3);
    // With stopAt at 99 the five keys never produce the stop value, so the walk runs to its end
    // and gives 5, for five callbacks that each answered 1.
    counter = {0, 99};
    EXPECT_EQ(StringSet_forEachUntil(engine, set, callback, &counter, 7), 5u);
}

TEST_F(StringSetTest, CopiesHoldEveryKey) {
    for (int i = 0; i < 100; ++i) intern("copy" + std::to_string(i));
    // The instance is allocated without being constructed, because StringSet_copy fills it in.
    // That is why it is taken apart in two steps at the end, destroy and then freeInstance, and
    // not through destroyObject.
    StringSet* copy = static_cast<StringSet*>(TypeRegistry_allocateInstance(engine, TypeRegistry_find(engine, 62)));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(StringSet_copy(engine, copy, set));
    EXPECT_EQ(copy->table->count, 100u);
    for (int i = 0; i < 100; ++i) {
        std::string key = "copy" + std::to_string(i);
        auto* b = reinterpret_cast<const uint8_t*>(key.data());
        const uint8_t* found = StringSet_find(engine, copy, b, b + key.size());
        ASSERT_NE(found, nullptr);
        // The copy must own its keys: a shared address would dangle once either set was destroyed.
        EXPECT_NE(found, find(key));
    }
    StringSet_destroy(engine, copy);
    TypeRegistry_freeInstance(engine, copy);
}

// A failed key copy gives the entry slot back: the table stays as it was
// and the next lookups compare no entry without a key.
TEST_F(StringSetTest, AllocationFailuresLeaveTheSetConsistent) {
    std::set<std::string> model;
    for (int64_t budget = 0; budget < 40; ++budget) {
        CountingMemory::failAfter = budget;
        for (int i = 0; i < 200; ++i) {
            // Each seventh key is over 600 bytes long and needs storage of its own, while the
            // others share the heap, so the budgets run out at different places in intern. The
            // numbers budget * 1000 + i do not repeat, as i stays below 200.
            std::string key = (i % 7 == 0 ? std::string(600, 'L') : "k") + std::to_string(budget * 1000 + i);
            if (intern(key)) model.insert(key);
            else EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
        }
        // Failures end before the lookups, and the count must match the keys that were accepted: a
        // refused key may not be counted.
        CountingMemory::failAfter = -1;
        ASSERT_EQ(set->table->count, model.size());
        for (const std::string& key : model) ASSERT_NE(find(key), nullptr) << key;
    }
    // Growth moved only live entries: the walk sees exactly the model.
    EXPECT_EQ(walkedKeys(), model);
}

// The slot of an entry whose key copy failed waits on the pool's free list;
// growth must not take it for an entry.
TEST_F(StringSetTest, GrowthSkipsSlotsGivenBackByFailedCopies) {
    std::set<std::string> model;
    for (int i = 0; i < 40; ++i) model.insert(std::string(reinterpret_cast<const char*>(intern("k" + std::to_string(i)))));
    CountingMemory::failAfter = 0;
    // At 40 keys the table is below its threshold of 48, so no growth is due. The long key needs
    // its own allocation, which fails after the entry slot was taken.
    EXPECT_EQ(intern(std::string(600, 'L')), nullptr);
    CountingMemory::failAfter = -1;
    EXPECT_EQ(set->table->count, 40u);
    // Twenty more keys bring the count to 60, past 48 but below 96, so the table grows once, with
    // the returned slot among the pool's memory.
    for (int i = 40; i < 60; ++i) model.insert(std::string(reinterpret_cast<const char*>(intern("k" + std::to_string(i)))));
    ASSERT_EQ(set->table->bucketCount, 128u);
    uint32_t calls;
    EXPECT_EQ(walkedKeys(&calls), model);
    EXPECT_EQ(calls, 60u);
}

TEST_F(StringSetTest, HashKeyIsXxh32WithSeedZero) {
    // A null pointer is accepted together with length 0. The two constants fix the hash function
    // itself, so a change to its seed or its steps fails here even if the set still works.
    EXPECT_EQ(StringHashTable_hashKey(engine, nullptr, 0), 0x02CC5D05u);
    EXPECT_EQ(StringHashTable_hashKey(engine, reinterpret_cast<const uint8_t*>("a"), 1), 0x550D7456u);
}

}  // namespace
}  // namespace qu::test

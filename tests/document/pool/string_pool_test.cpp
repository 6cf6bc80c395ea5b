// The string pool: identity, pages and long entries, bucket growth, walks,
// entries of another pool, and XXH32 against its published values.
#include <set>
#include <string>

#include "document/pool/string_pool.h"
#include "tests/document/json/json_test_support.h"

namespace qu::test {
namespace {

// Exercises interning, lookup, page use, bucket growth, walks and hashing against a new pool made
// by SetUp for each test. The intern helper goes through the pool's method table and returns the
// stored text, so equal pointers mean that two strings share one entry. Several tests also read
// the table's counters directly to see where a string went. TearDown destroys the pool before the
// base fixture ends, because that call still needs the engine.
class StringPoolTest : public JsonTest {
protected:
    StringPool* pool = nullptr;
    void SetUp() override {
        JsonTest::SetUp();
        pool = newPool();
        ASSERT_NE(pool, nullptr);
    }
    void TearDown() override {
        TypeRegistry_destroyObject(engine, pool);
        JsonTest::TearDown();
    }
    StringPool* newPool() { return static_cast<StringPool*>(create(kStringPoolTypeId)); }
    // A null "in" selects the fixture's pool. The end pointer comes from the string's size, so the
    // call doesn't depend on a terminator.
    const uint8_t* intern(const std::string& s, uint8_t* created = nullptr, StringPool* in = nullptr) {
        auto* b = reinterpret_cast<const uint8_t*>(s.data());
        StringPool* target = in ? in : pool;
        return reinterpret_cast<const StringPoolMethods*>(target->base.methods)
            ->set.intern(engine, reinterpret_cast<StringSet*>(target), b, b + s.size(), created);
    }
};

TEST_F(StringPoolTest, EqualBytesShareOneText) {
    uint8_t created;
    const uint8_t* a = intern("name", &created);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(intern("name", &created), a);
    EXPECT_EQ(created, 0);
    const uint8_t* empty = intern("", &created);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(StringPool_entryOf(empty)->length, 0u);
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(StringPool_find(engine, reinterpret_cast<StringSet*>(pool), reinterpret_cast<const uint8_t*>("name"), nullptr), a);
    EXPECT_EQ(StringPool_find(engine, reinterpret_cast<StringSet*>(pool), reinterpret_cast<const uint8_t*>("nom"), nullptr), nullptr);
    EXPECT_EQ(TypeRegistry_getRecord(engine, kStringPoolTypeId)->baseId, QU_TYPE_STRING_SET);
}

TEST_F(StringPoolTest, ShortEntriesShareAPageLongOnesHaveTheirOwn) {
    intern(std::string(500, 'a'));
    EXPECT_EQ(pool->table->pageCount, 1u);
    // The entry takes 25 bytes beyond its text, rounded up to units of 8: 525 bytes become 532 / 8
    // = 66 units.
    EXPECT_EQ(pool->table->pages[0].usedUnits, (500u + 25 + 7) / 8);
    intern(std::string(501, 'b'));
    EXPECT_EQ(pool->table->pages[0].usedUnits, (500u + 25 + 7) / 8);
    EXPECT_EQ(pool->table->count, 2u);
}

TEST_F(StringPoolTest, The49thStringDoublesTheBuckets) {
    // The limit is three quarters of the buckets: 48 strings still fit in 64, the next one doubles
    // them, and the new limit is 96 of 128.
    for (int i = 0; i < 48; ++i) intern("s" + std::to_string(i));
    EXPECT_EQ(pool->table->bucketCount, 64u);
    intern("s48");
    EXPECT_EQ(pool->table->bucketCount, 128u);
    EXPECT_EQ(pool->table->growThreshold, 96u);
    std::set<std::string> seen;
    // The walk adds up the callback's results, 49 times 2 making 98. Together with 49 distinct
    // texts in the set, this shows that none was skipped or visited twice.
    uint32_t sum = StringPool_forEach(
        engine, reinterpret_cast<StringSet*>(pool),
        [](EngineCore*, void* arg, const uint8_t* text) -> uint32_t {
            static_cast<std::set<std::string>*>(arg)->insert(reinterpret_cast<const char*>(text));
            return 2;
        },
        &seen);
    EXPECT_EQ(seen.size(), 49u);
    EXPECT_EQ(sum, 98u);
    EXPECT_EQ(StringPool_forEachUntil(engine, reinterpret_cast<StringSet*>(pool),
                                      [](EngineCore*, void*, const uint8_t*) -> uint32_t { return 7; }, nullptr, 7),
              7u);
}

TEST_F(StringPoolTest, EntriesOfAnotherPoolKeepTheirHash) {
    StringPool* other = newPool();
    const uint8_t* there = intern("shared", nullptr, other);
    EXPECT_EQ(StringPool_findEntry(engine, pool, StringPool_entryOf(there)), nullptr);
    uint8_t created;
    // The foreign entry is matched by content, so this pool makes its own text, which interning by
    // bytes then finds too.
    const uint8_t* here = StringPool_internEntry(engine, pool, StringPool_entryOf(there), &created);
    EXPECT_EQ(created, 1);
    EXPECT_NE(here, there);
    EXPECT_EQ(intern("shared"), here);
    EXPECT_EQ(StringPool_findEntry(engine, pool, StringPool_entryOf(there)), here);
    TypeRegistry_destroyObject(engine, other);
}

TEST_F(StringPoolTest, XxHash32GivesThePublishedValues) {
    EXPECT_EQ(XxHash32_hashWithSeed(0, "", 0), 0x02CC5D05u);
    EXPECT_EQ(XxHash32_hashWithSeed(0, "a", 1), 0x550D7456u);
    EXPECT_EQ(XxHash32_hashWithSeed(0, "abc", 3), 0x32D153FFu);
    // 39 bytes run through two 16-byte stripes, one 4-byte word and three single bytes, while the
    // shorter inputs above skip the stripe loop.
    EXPECT_EQ(XxHash32_hashWithSeed(0, "Nobody inspects the spammish repetition", 39), 0xE2293B2Fu);
    const char* text = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(XxHash32_hashWithSeed(0, text, 43), 0xE85EA4DEu);
    EXPECT_EQ(XxHash32_hashWithSeed(0xC0FFEE, "abc", 3) != XxHash32_hashWithSeed(0, "abc", 3), true);
}

TEST_F(StringPoolTest, AllocationFailuresKeepThePoolWhole) {
    // The budget in the key makes the strings new in each round. Results inside the loop are
    // ignored since they may fail, and the last intern needs the limit lifted again.
    for (int64_t budget = 0; budget < 6; ++budget) {
        CountingMemory::failAfter = budget;
        for (int i = 0; i < 60; ++i) intern("k" + std::to_string(i) + "_" + std::to_string(budget));
        CountingMemory::failAfter = -1;
    }
    EXPECT_NE(intern("still works"), nullptr);
}

}  // namespace
}  // namespace qu::test

// The trie dictionary against std::map: random operations with an AVL check
// after each, walk order, longest prefixes; the worked edge cases, refused
// zero bytes, stale entries, deep keys and allocation failures.
#include <map>
#include <random>
#include <vector>

#include "tests/base/collections/dictionary_test_support.h"

namespace qu::test {
namespace {

// Drives one trie dictionary per test through two entrances: the method table, which takes engine
// strings, and the byte functions, which take a pointer and a length. Both reach the same stored
// entries, so a key put in through one can be looked up through the other. The fixture supplies
// the casts and a walk that collects keys in visiting order. Small cases pin single rules, while
// the long runs keep a std::map beside the trie and compare results with it, checking the tree
// structure between steps.
class TrieDictionaryTest : public OneDictionaryTest<kTrieDictionaryTypeId> {
protected:
    // This is a reference and not a copy, so a dictionary stored later in dict is seen through
    // trie as well.
    Dictionary*& trie = dict;
    TrieDictionary* record() { return reinterpret_cast<TrieDictionary*>(trie); }
    const TrieDictionaryMethods* trieMethods() { return reinterpret_cast<const TrieDictionaryMethods*>(trie->methods); }
    DictionaryEntry* insertBytes(const std::string& k, uint8_t* created = nullptr) {
        // The length is passed explicitly, so a key holding a zero byte reaches the function
        // whole.
        return TrieDictionary_insertBytes(engine, trie, reinterpret_cast<const uint8_t*>(k.data()), int32_t(k.size()),
                                          created);
    }
    DictionaryEntry* findBytes(const std::string& k) {
        return TrieDictionary_findBytes(engine, trie, reinterpret_cast<const uint8_t*>(k.data()), int32_t(k.size()));
    }
    DictionaryEntry* longestPrefix(const std::string& k) {
        return TrieDictionary_findLongestPrefixBytes(engine, trie, reinterpret_cast<const uint8_t*>(k.data()),
                                                     int32_t(k.size()));
    }
    std::vector<std::string> walk() {
        // The callback captures nothing and gets its data through one void pointer, so the fixture
        // and the key list travel together in this struct.
        struct Context {
            TrieDictionaryTest* test;
            std::vector<std::string> keys;
        } context{this, {}};
        TrieDictionary_forEach(
            engine, trie,
            [](EngineCore*, void* c, DictionaryEntry* entry) -> uint32_t {
                auto* ctx = static_cast<Context*>(c);
                ctx->keys.push_back(ctx->test->keyOf(ctx->test->trie, entry));
                return 1;
            },
            &context);
        return context.keys;
    }
};

TEST_F(TrieDictionaryTest, RegisteredWithItsSlotsAndPublicTable) {
    EXPECT_EQ(TypeRegistry_getRecord(engine, 38), &Dictionary_typeRecord);
    EXPECT_EQ(TypeRegistry_getFunctionTable(engine, 39), &TrieDictionary_functions);
    EXPECT_EQ(trieMethods()->bytes.removeEntry, TrieDictionary_removeEntry);
    EXPECT_EQ(trieMethods()->forEachUntil, TrieDictionary_forEachUntil);
    // Type 38 has a record and can be found, yet asking for a default instance of it must yield
    // null.
    EXPECT_EQ(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, 38)), nullptr);
}

TEST_F(TrieDictionaryTest, InsertingTwiceKeepsTheEntryAndItsValue) {
    uint8_t created = 9;
    DictionaryEntry* entry = insert(trie, "ink", &created);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(created, 1);
    // The value is set between the two inserts: if the second insert made a new entry or reset the
    // old one, 42 would be lost.
    methods(trie)->setValue(engine, trie, entry, 42);
    EXPECT_EQ(insert(trie, "ink", &created), entry);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(methods(trie)->getValue(engine, trie, entry), 42u);
    EXPECT_EQ(keyOf(trie, entry), "ink");
}

TEST_F(TrieDictionaryTest, TheEmptyKeyIsATerminalOfTheFirstLevel) {
    EXPECT_TRUE(methods(trie)->isEmpty(engine, trie));
    DictionaryEntry* entry = insert(trie, "");
    ASSERT_NE(entry, nullptr);
    // An entry is also a trie node. The empty key uses no byte, so its node hangs under no other
    // node and has a null parent.
    EXPECT_EQ(reinterpret_cast<TrieNode*>(entry)->parent, nullptr);
    EXPECT_EQ(find(trie, ""), entry);
    EXPECT_EQ(keyOf(trie, entry), "");
    // The empty key is a prefix of every key, so it is the answer when not even the first byte
    // matches.
    EXPECT_EQ(longestPrefix("zzz"), entry);
}

TEST_F(TrieDictionaryTest, WalkOrderAndLongestPrefixes) {
    // The keys go in out of order, so the walk has to produce the order itself: a key comes before
    // its extensions, and "ab" before "b".
    for (const char* k : {"b", "ab", "a"}) ASSERT_NE(insert(trie, k), nullptr);
    EXPECT_EQ(walk(), (std::vector<std::string>{"a", "ab", "b"}));
    EXPECT_EQ(longestPrefix("abc"), find(trie, "ab"));
    // The search gets past "a", fails at "x" and falls back to the last stored key it passed.
    EXPECT_EQ(longestPrefix("ax"), find(trie, "a"));
    EXPECT_EQ(longestPrefix("ab"), find(trie, "ab"));
    EXPECT_EQ(longestPrefix("c"), nullptr);
    // In a dictionary that holds only "b", "abc" has no stored prefix: a match has to start at the
    // first byte, not somewhere inside the key.
    Dictionary* other = create(kTrieDictionaryTypeId);
    TrieDictionary_insertBytes(engine, other, reinterpret_cast<const uint8_t*>("b"), -1, nullptr);
    EXPECT_EQ(TrieDictionary_findLongestPrefixBytes(engine, other, reinterpret_cast<const uint8_t*>("abc"), -1),
              nullptr);
    TypeRegistry_destroyObject(engine, other);
}

TEST_F(TrieDictionaryTest, RemovingLeavesTheKeyBytesAndIsEmptyFalse) {
    ASSERT_NE(insert(trie, "ab"), nullptr);
    uint8_t removed = 9;
    EXPECT_TRUE(remove(trie, "ab", &removed));
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(find(trie, "ab"), nullptr);
    // The byte "a" is on the path of "ab" but was never stored as a key, so finding its node is
    // not enough to report it.
    EXPECT_EQ(find(trie, "a"), nullptr);
    // The nodes stay after the removal, so isEmpty says false although no key is left. Use a walk
    // to learn whether keys exist.
    EXPECT_FALSE(methods(trie)->isEmpty(engine, trie));
    // Removing an absent key still returns true; only the removed flag tells the two outcomes
    // apart.
    EXPECT_TRUE(remove(trie, "ab", &removed));
    EXPECT_EQ(removed, 0);
    EXPECT_TRUE(walk().empty());
}

// A stale entry is not the key's new entry.
TEST_F(TrieDictionaryTest, RemoveEntryOfAStaleEntryRemovesNothing) {
    DictionaryEntry* first = insert(trie, "ab");
    uint8_t removed;
    ASSERT_TRUE(remove(trie, "ab", &removed));
    // Storing the key again gives an entry at a new address. That is what lets the old pointer be
    // told from the live one, although both stand for the same bytes.
    DictionaryEntry* second = insert(trie, "ab");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_FALSE(TrieDictionary_removeEntry(engine, trie, first));
    EXPECT_EQ(find(trie, "ab"), second);
    EXPECT_FALSE(TrieDictionary_removeEntry(engine, trie, nullptr));
    // A zeroed node that belongs to no trie has to be refused as well: removeEntry may succeed
    // only for an entry this dictionary holds at the moment.
    TrieNode outside{};
    EXPECT_FALSE(TrieDictionary_removeEntry(engine, trie, reinterpret_cast<DictionaryEntry*>(&outside)));
    EXPECT_TRUE(TrieDictionary_removeEntry(engine, trie, second));
    EXPECT_FALSE(TrieDictionary_removeEntry(engine, trie, second));
}

TEST_F(TrieDictionaryTest, KeysWithAZeroByteAreRefused) {
    ASSERT_NE(insert(trie, "a"), nullptr);
    // The count of 3 is needed. Without it the string would end at the zero byte and become "a",
    // which is stored and would be found.
    const std::string zero("a\0b", 3);
    struct Case {
        const char* name;
        DictionaryEntry* result;
    } cases[] = {
        {"insertBytes", insertBytes(zero)},
        {"findBytes", findBytes(zero)},
        {"longestPrefix", longestPrefix(zero)},
        {"insert", insert(trie, zero)},
        {"find", find(trie, zero)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, nullptr) << c.name;
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(walk(), std::vector<std::string>{"a"});
}

TEST_F(TrieDictionaryTest, KeysAcrossCharsetsMeetInUtf8) {
    // The same three characters come in two encodings. In UTF-8 they take 2, 3 and 4 bytes, and in
    // UTF-16 the last one needs a surrogate pair, so the nine key bytes below cover each of these
    // lengths.
    EngineString* utf16 = fromCodePoints(kCharsetUtf16Le, {0x00E9, 0x4E2D, 0x1F600});
    EngineString* utf8 = fromCodePoints(kCharsetUtf8, {0x00E9, 0x4E2D, 0x1F600});
    DictionaryEntry* entry = methods(trie)->insert(engine, trie, utf16, nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(methods(trie)->find(engine, trie, utf8), entry);
    EXPECT_EQ(keyOf(trie, entry), "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    // In Latin-1 this character is the single byte E9. It must be stored as C3 A9, which is also
    // the start of the longer key above.
    EngineString* latin1 = fromCodePoints(kCharsetIso8859_1, {0x00E9});
    DictionaryEntry* e2 = methods(trie)->insert(engine, trie, latin1, nullptr);
    EXPECT_EQ(findBytes("\xC3\xA9"), e2);
}

struct StopCounter {
    int calls = 0;
    int stopAt = 0;
};

TEST_F(TrieDictionaryTest, ForEachUntilStopsOnlyOnACallbackResult) {
    for (const char* k : {"ab", "ac", "d", "e"}) ASSERT_NE(insert(trie, k), nullptr);
    auto callback = [](EngineCore*, void* c, DictionaryEntry*) -> uint32_t {
        auto* counter = static_cast<StopCounter*>(c);
        // Counting happens before the comparison, so a stopAt of 0 is never met and each call
        // returns 1.
        return ++counter->calls == counter->stopAt ? 7u : 1u;
    };
    StopCounter counter{0, 3};
    // The visits run "ab", "ac", "d": the third call returns 7, the walk ends there and "e" is not
    // visited.
    EXPECT_EQ(TrieDictionary_forEachUntil(engine, trie, callback, &counter, 7), 7u);
    EXPECT_EQ(counter.calls, 3);
    // The level under "a" sums to 2; that is no callback's answer.
    counter = {0, 0};
    // Stopping at 2 would be wrong here: each of the four callbacks returns 1, so the walk must
    // finish and return the sum, 4.
    EXPECT_EQ(TrieDictionary_forEachUntil(engine, trie, callback, &counter, 2), 4u);
    EXPECT_EQ(counter.calls, 4);
}

TEST_F(TrieDictionaryTest, AscendingOneByteKeysStayBalanced) {
    // One-byte keys share a single level, and rising order would turn an unbalanced tree into a
    // chain of 255 nodes. Zero is left out because it is refused.
    for (int b = 1; b <= 255; ++b) ASSERT_NE(insertBytes(std::string(1, char(b))), nullptr);
    TrieCheck_all(record());
    for (int b = 1; b <= 255; ++b) ASSERT_NE(findBytes(std::string(1, char(b))), nullptr) << b;
    std::vector<std::string> keys = walk();
    ASSERT_EQ(keys.size(), 255u);
    // Bytes from 128 up are negative where char is signed. They must still come last, so the trie
    // has to compare bytes as unsigned.
    for (int b = 1; b <= 255; ++b) EXPECT_EQ(uint8_t(keys[b - 1][0]), b);
}

TEST_F(TrieDictionaryTest, RandomOperationsMatchAnOrderedMap) {
    // The fixed seed makes each run repeat the same operations, so a failing step can be
    // reproduced.
    std::mt19937 random(38);
    std::map<std::string, uint64_t> model;
    auto randomKey = [&] {
        // Keys have 0 to 4 bytes from an alphabet of ten. With so few choices, keys often repeat
        // or are prefixes of one another, and the empty key turns up too.
        std::string k(random() % 5, 'a');
        for (char& c : k) c = char("abcdeXYZ\xC3\xFF"[random() % 10]);
        return k;
    };
    for (int step = 0; step < 3000; ++step) {
        std::string k = randomKey();
        switch (random() % 4) {
        case 0: {
            uint8_t created;
            DictionaryEntry* entry = insertBytes(k, &created);
            ASSERT_NE(entry, nullptr);
            ASSERT_EQ(created, model.count(k) ? 0 : 1);
            // emplace leaves an existing value alone, so the check below expects the old value for
            // a known key and 0 for a new one.
            model.emplace(k, 0);
            EXPECT_EQ(methods(trie)->getValue(engine, trie, entry), model[k]);
            break;
        }
        case 1: {
            DictionaryEntry* entry = findBytes(k);
            ASSERT_EQ(entry != nullptr, model.count(k) == 1) << k;
            if (entry) {
                uint64_t value = random();
                methods(trie)->setValue(engine, trie, entry, value);
                model[k] = value;
            }
            break;
        }
        case 2: {
            DictionaryEntry* entry = findBytes(k);
            // For an absent key the entry is null, and removeEntry must return false just as erase
            // returns 0.
            ASSERT_EQ(TrieDictionary_removeEntry(engine, trie, entry), model.erase(k) == 1) << k;
            break;
        }
        default: {
            // The longest key in the model that is a prefix of k.
            const std::string* best = nullptr;
            for (auto& [stored, value] : model)
                if (k.compare(0, stored.size(), stored) == 0 && (!best || stored.size() > best->size())) best = &stored;
            DictionaryEntry* entry = longestPrefix(k);
            ASSERT_EQ(entry ? keyOf(trie, entry) : "<none>", best ? *best : "<none>") << k;
        }
        }
        TrieCheck_all(record());
        // EXPECT failures do not end the test by themselves. Leaving here keeps the first bad step
        // from being buried under later ones.
        if (HasFailure()) return;
    }
    std::vector<std::string> expected;
    for (auto& [k, v] : model) expected.push_back(k);
    // std::map orders strings by unsigned bytes, so C3 and FF sort last in both and the lists can
    // be compared directly.
    EXPECT_EQ(walk(), expected);
    for (auto& [k, v] : model) EXPECT_EQ(methods(trie)->getValue(engine, trie, findBytes(k)), v);
}

// A megabyte key is one level per byte: nothing may recurse over levels.
TEST_F(TrieDictionaryTest, DeepKeysNeedNoRecursion) {
    std::string deep(1 << 20, 'q');
    DictionaryEntry* entry = insertBytes(deep);
    ASSERT_NE(entry, nullptr);
    // The first 1000 bytes lie on the path already built, so this key ends in the middle of it.
    ASSERT_NE(insertBytes(deep.substr(0, 1000)), nullptr);
    EXPECT_EQ(findBytes(deep), entry);
    EXPECT_EQ(longestPrefix(deep + "r"), entry);
    // Two keys are stored and each callback returns 5, so the sum is 10 however many levels lie
    // between them.
    EXPECT_EQ(TrieDictionary_forEach(engine, trie, [](EngineCore*, void*, DictionaryEntry*) -> uint32_t { return 5; },
                                     nullptr),
              10u);
    EXPECT_EQ(keyOf(trie, entry).size(), deep.size());
    EXPECT_TRUE(TrieDictionary_removeEntry(engine, trie, entry));
    // With the deep key gone, its path can still be followed; the search must remember the key it
    // passed at byte 1000 and return that.
    EXPECT_EQ(longestPrefix(deep), findBytes(deep.substr(0, 1000)));
}

TEST_F(TrieDictionaryTest, AllocationFailuresKeepStoredKeysReachable) {
    std::map<std::string, uint64_t> model;
    // A different budget in each round moves the point at which allocation starts to fail, so
    // inserts are interrupted at different stages.
    for (int64_t budget = 0; budget < 30; ++budget) {
        CountingMemory::failAfter = budget;
        for (int i = 0; i < 300; ++i) {
            // The budget begins the key, so no round repeats a key of an earlier one and the model
            // grows across rounds.
            std::string k = std::to_string(budget) + "/" + std::to_string(i * 7919);
            if (insertBytes(k)) model[k] = 0;
            else EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
        }
        // Failures are switched off before the checks, which also look up the keys of earlier
        // rounds: a failed insert must not cut off a key stored before it.
        CountingMemory::failAfter = -1;
        TrieCheck_all(record());
        for (auto& [k, v] : model) ASSERT_NE(findBytes(k), nullptr) << k;
    }
}

}  // namespace
}  // namespace qu::test

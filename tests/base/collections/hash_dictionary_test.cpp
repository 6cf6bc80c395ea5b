// The hash dictionary against std::unordered_map, its sorted chains, the
// codec of its keys and its parameter block.
#include <random>
#include <unordered_map>

#include "base/charset/charset_registry.h"
#include "tests/base/collections/dictionary_test_support.h"

namespace qu::test {
namespace {

// Drives a hash dictionary through its method table and looks beneath it at the buckets. The
// inherited dict is the default one, with UTF-8 keys; withCodec makes further ones, which the
// tests destroy themselves. checkChains walks the three-level table directly, so it can find
// misplaced, unsorted or duplicate entries that lookups alone might hide.
class HashDictionaryTest : public OneDictionaryTest<kHashDictionaryTypeId> {
protected:
    Dictionary* withCodec(uint32_t charset) {
        const CharsetCodec* c = codec(charset);
        // The parameter block is the codec pointer itself, so its address and the size of a
        // pointer are passed, not the codec's contents.
        return static_cast<Dictionary*>(
            TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kHashDictionaryTypeId), &c, sizeof c));
    }
    HashDictionary* record() { return reinterpret_cast<HashDictionary*>(dict); }
    // Every allocated chain holds keys of its indexes in strictly ascending
    // order; answers the entries seen.
    size_t checkChains() {
        size_t entries = 0;
        HashEntry**** top = record()->top;
        // Tables that are still null are skipped at each level, and a null top gives 0 entries.
        for (uint32_t i = 0; top && i < 16; ++i)
            for (uint32_t j = 0; top[i] && j < 32; ++j)
                for (uint32_t k = 0; top[i][j] && k < 64; ++k)
                    for (const HashEntry* e = top[i][j][k]; e; e = e->next) {
                        ++entries;
                        uint32_t h = HashDictionary_hash(e->key, e->length);
                        // Rebuilds the bucket number from the hash: bits 16-19 pick one of 16,
                        // bits 6-10 one of 32 and bits 0-5 one of 64. A hash of 0xA0345 belongs at
                        // i = 10, j = 13, k = 5.
                        EXPECT_EQ((h >> 16 & 15) << 11 | (h >> 6 & 31) << 6 | (h & 63), i << 11 | j << 6 | k);
                        if (e->next) {
                            std::string a(e->key, e->key + e->length), b(e->next->key, e->next->key + e->next->length);
                            // std::string compares bytes as unsigned and puts a prefix first. The
                            // strict comparison also rejects a key that is stored twice in a row.
                            EXPECT_LT(a, b);
                        }
                    }
        return entries;
    }
};

TEST_F(HashDictionaryTest, ParameterBlocksNameARegistryCodec) {
    EXPECT_EQ(TypeRegistry_getRecord(engine, 40), &HashDictionary_typeRecord);
    TypeHandle type = TypeRegistry_find(engine, kHashDictionaryTypeId);
    const CharsetCodec* latin1 = codec(kCharsetIso8859_1);
    // A block of 4 bytes does not have the size of a codec pointer on a 64-bit build, so no
    // constructor matches it. The size is judged separately from the contents, hence an error
    // different from the one below.
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, &latin1, 4), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
    // The copy has the same contents as the registry's codec but another address, and it is still
    // refused: the pointer itself must be one the registry knows.
    CharsetCodec forged = *latin1;
    const CharsetCodec* forgedPointer = &forged;
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, &forgedPointer, sizeof forgedPointer), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    // A null codec is refused rather than taken as a request for the default.
    const CharsetCodec* none = nullptr;
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, &none, sizeof none), nullptr);
    Dictionary* d = withCodec(kCharsetIso8859_1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(reinterpret_cast<HashDictionary*>(d)->codec, latin1);
    TypeRegistry_destroyObject(engine, d);
    EXPECT_EQ(record()->codec, codec(kCharsetUtf8));
}

TEST_F(HashDictionaryTest, InsertFindRemoveAndTheEmptyKey) {
    EXPECT_TRUE(methods(dict)->isEmpty(engine, dict));
    // The 9 is neither 0 nor 1, so the check below proves that insert wrote the flag.
    uint8_t created = 9;
    DictionaryEntry* entry = insert(dict, "stroke", &created);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(created, 1);
    methods(dict)->setValue(engine, dict, entry, 7);
    // Inserting a present key returns the existing entry and leaves its value alone, as the 7
    // below confirms.
    EXPECT_EQ(insert(dict, "stroke", &created), entry);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(methods(dict)->getValue(engine, dict, entry), 7u);
    EXPECT_EQ(keyOf(dict, entry), "stroke");
    DictionaryEntry* empty = insert(dict, "");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(find(dict, ""), empty);
    EXPECT_FALSE(methods(dict)->isEmpty(engine, dict));
    uint8_t removed = 9;
    // Removing an absent key counts as success; only the flag tells whether an entry went away.
    EXPECT_TRUE(remove(dict, "absent", &removed));
    EXPECT_EQ(removed, 0);
    EXPECT_TRUE(remove(dict, "stroke", &removed));
    EXPECT_EQ(removed, 1);
    EXPECT_TRUE(remove(dict, "", &removed));
    EXPECT_EQ(find(dict, "stroke"), nullptr);
    EXPECT_TRUE(methods(dict)->isEmpty(engine, dict));
}

// A key and its one-byte extension that share a bucket chain shorter first.
TEST_F(HashDictionaryTest, APrefixIsChainedBeforeItsExtension) {
    std::string shorter, longer;
    for (uint32_t n = 0; n < 1000000 && longer.empty(); ++n) {
        std::string s = "k" + std::to_string(n);
        uint32_t h = HashDictionary_hash(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()));
        // The search relies on a hash in which one more byte c turns h into (h * 33) ^ c. This c
        // makes the low 8 bits of the new hash equal those of h, so only bits 8-10 and 16-19 are
        // left to chance, and the loop tries keys until they agree too. As h * 33 keeps the low
        // five bits of h, c is a multiple of 32.
        uint32_t c = ((h * 33) ^ h) & 0xFF;  // the bucket uses bits 0-10 and 16-19
        if (c != 0 && (((h * 33) ^ c) & 0xF07FF) == (h & 0xF07FF)) {
            shorter = s;
            longer = s + char(c);
        }
    }
    ASSERT_FALSE(longer.empty());
    // The longer key goes in first, so finding the shorter one at the head shows that the chain is
    // sorted and not in order of insertion.
    DictionaryEntry* b = insert(dict, longer);
    DictionaryEntry* a = insert(dict, shorter);
    auto* chain = *HashDictionary_bucket(record(), HashDictionary_hash(
                                                        reinterpret_cast<const uint8_t*>(shorter.data()),
                                                        uint32_t(shorter.size())));
    EXPECT_EQ(reinterpret_cast<DictionaryEntry*>(chain), a);
    EXPECT_EQ(reinterpret_cast<DictionaryEntry*>(chain->next), b);
}

// Distinct keys that the codec could only write with its replacement stay
// distinct: they are refused.
TEST_F(HashDictionaryTest, KeysTheCodecCannotHoldAreRefused) {
    Dictionary* ascii = withCodec(kCharsetUsAscii);
    ASSERT_NE(ascii, nullptr);
    ASSERT_NE(methods(ascii)->insert(engine, ascii, key("plain"), nullptr), nullptr);
    // Both this letter and the next would become the same replacement in ASCII, and the second
    // insert would then meet the first one's entry.
    EXPECT_EQ(methods(ascii)->insert(engine, ascii, key("\xC3\xA9"), nullptr), nullptr);
    EXPECT_EQ(methods(ascii)->insert(engine, ascii, key("\xC3\xBC"), nullptr), nullptr);
    EXPECT_EQ(methods(ascii)->find(engine, ascii, key("\xC3\xA9")), nullptr);
    uint8_t removed = 9;
    // Unlike an absent key, a key that cannot be converted makes remove itself fail, though the
    // flag is still set to 0.
    EXPECT_FALSE(methods(ascii)->remove(engine, ascii, key("\xC3\xA9"), &removed));
    EXPECT_EQ(removed, 0);
    EXPECT_NE(methods(ascii)->find(engine, ascii, key("plain")), nullptr);
    TypeRegistry_destroyObject(engine, ascii);

    Dictionary* latin1 = withCodec(kCharsetIso8859_1);
    DictionaryEntry* e = methods(latin1)->insert(engine, latin1, key("\xC3\xA9"), nullptr);
    ASSERT_NE(e, nullptr);
    // The two UTF-8 bytes C3 A9 are stored as the single Latin-1 byte E9. Keys are converted
    // before hashing, so the same letter given as UTF-16 below finds this entry.
    EXPECT_EQ(reinterpret_cast<HashEntry*>(e)->length, 1u);
    EXPECT_EQ(reinterpret_cast<HashEntry*>(e)->key[0], 0xE9);
    EXPECT_EQ(methods(latin1)->find(engine, latin1, fromCodePoints(kCharsetUtf16Be, {0xE9})), e);
    EngineString* k = adopt(methods(latin1)->keyOf(engine, latin1, e));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->codec, codec(kCharsetIso8859_1));
    TypeRegistry_destroyObject(engine, latin1);
}

TEST_F(HashDictionaryTest, KeysAcrossCharsetsMeet) {
    Dictionary* utf16 = withCodec(kCharsetUtf16);
    ASSERT_NE(utf16, nullptr);
    // The literal is split because "\xADa" would be read as one hexadecimal escape.
    DictionaryEntry* e = methods(utf16)->insert(engine, utf16, key("\xE4\xB8\xAD" "a"), nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(methods(utf16)->find(engine, utf16, fromCodePoints(kCharsetUtf32Le, {0x4E2D, 'a'})), e);
    // The first character alone must not match, as the stored key is longer.
    EXPECT_EQ(methods(utf16)->find(engine, utf16, fromCodePoints(kCharsetUtf8, {0x4E2D})), nullptr);
    TypeRegistry_destroyObject(engine, utf16);
}

TEST_F(HashDictionaryTest, RandomOperationsMatchAnUnorderedMap) {
    // The fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
    std::mt19937 random(40);
    std::unordered_map<std::string, uint64_t> model;
    for (int step = 0; step < 20000; ++step) {
        // Lengths 0 to 3 over 12 letters allow 1 + 12 + 144 + 1728 = 1885 keys, few enough for
        // 20000 steps to meet present, removed and empty keys again and again.
        std::string k(random() % 4, 'a');
        for (char& c : k) c = char('a' + random() % 12);
        switch (random() % 3) {
        case 0: {
            uint8_t created;
            ASSERT_NE(insert(dict, k, &created), nullptr);
            // emplace leaves an existing value alone, just as insert must. New entries enter the
            // model with 0, so a dictionary entry has to start at 0 as well, even when its key was
            // removed before.
            ASSERT_EQ(created, model.emplace(k, 0).second ? 1 : 0);
            break;
        }
        case 1: {
            DictionaryEntry* entry = find(dict, k);
            ASSERT_EQ(entry != nullptr, model.count(k) == 1) << k;
            if (entry) {
                ASSERT_EQ(methods(dict)->getValue(engine, dict, entry), model[k]);
                model[k] = random();
                methods(dict)->setValue(engine, dict, entry, model[k]);
            }
            break;
        }
        default: {
            uint8_t removed;
            ASSERT_TRUE(remove(dict, k, &removed));
            ASSERT_EQ(removed, model.erase(k));
        }
        }
        if (step % 4000 == 0) {
            ASSERT_EQ(checkChains(), model.size());
        }
    }
    EXPECT_EQ(checkChains(), model.size());
    EXPECT_EQ(methods(dict)->isEmpty(engine, dict), model.empty());
}

TEST_F(HashDictionaryTest, AllocationFailuresKeepStoredKeysReachable) {
    std::unordered_map<std::string, uint64_t> model;
    for (int64_t budget = 0; budget < 4; ++budget) {
        for (int i = 0; i < 50; ++i) {
            std::string k = std::to_string(budget * 100003 + i * 7919);
            // The key string is made before failures are switched on, so they can strike only
            // inside insert.
            EngineString* string = key(k);
            CountingMemory::failAfter = budget;
            // Refused keys stay out of the model. The final count then shows that a failed insert
            // left no entry behind, and the lookups show that it cut no chain.
            if (methods(dict)->insert(engine, dict, string, nullptr)) model[k] = 0;
            CountingMemory::failAfter = -1;
        }
        for (auto& [k, v] : model) ASSERT_NE(find(dict, k), nullptr) << k;
    }
    EXPECT_EQ(checkChains(), model.size());
}

}  // namespace
}  // namespace qu::test

// Feeds operations on a string set, a trie dictionary and a hash dictionary,
// read from the input, and checks each answer against std::set / std::map.
// Input: records of {op byte, length byte, key bytes}.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "base/charset/charset_registry.h"
#include "base/collections/hash_dictionary.h"
#include "base/collections/string_set.h"
#include "base/collections/trie_dictionary.h"
#include "core/engine/engine_core.h"
#include "core/type/type_registry.h"
#include "library/engine_create.h"

namespace {

void* fuzzAllocateZeroed(uint64_t count, uint64_t size) { return std::calloc(count, size); }
void* fuzzAllocate(uint64_t size) { return std::malloc(size); }
void* fuzzReallocate(void* block, uint64_t size) { return std::realloc(block, size); }
// The last slot, which fuzz_support.h fills with a block-size function, stays null here.
const MemoryFunctions kMemory = {1, 0, fuzzAllocateZeroed, std::free, fuzzAllocate, fuzzReallocate, nullptr};

// Aborts rather than asserts, so a mismatch still stops the run when NDEBUG is defined.
void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qu;
    EngineCore* engine = EngineCore_create(&kMemory, nullptr, nullptr);
    // The type lookups below go by type id, so the modules' types must be registered first. The
    // engine is new for each input, so no key carries over from one input to the next.
    if (!engine || !Engine_registerModuleTypes(engine)) std::abort();
    auto* set = static_cast<StringSet*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kStringSetTypeId)));
    auto* trie = static_cast<Dictionary*>(
        TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kTrieDictionaryTypeId)));
    auto* hash = static_cast<Dictionary*>(
        TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kHashDictionaryTypeId)));
    check(set && trie && hash);
    std::set<std::string> setModel;
    std::map<std::string, uint64_t> trieModel, hashModel;
    const CharsetCodec* utf8 = CharsetRegistry_byId(engine, kCharsetUtf8);

    size_t at = 0;
    // A record needs both its op and length bytes; a lone byte at the end is ignored.
    while (at + 2 <= size) {
        uint8_t op = data[at];
        size_t length = data[at + 1];
        at += 2;
        // A length that runs past the input is cut to what is left. With size 5 and a first length
        // byte of 9, at is 2 and the key gets 3 bytes. The loop condition keeps at within size, so
        // the subtraction can't wrap.
        if (length > size - at) length = size - at;
        std::string key(reinterpret_cast<const char*>(data + at), length);
        at += length;
        auto* bytes = reinterpret_cast<const uint8_t*>(key.data());
        // Borrows the bytes of key without copying them, so it is good only until this iteration
        // ends.
        EngineString string{TypeRegistry_getMethodTable(engine, 34),
                            {const_cast<uint8_t*>(bytes), uint32_t(length), 0}, utf8};
        bool hasZero = key.find('\0') != std::string::npos;
        // The low three bits choose the operation, but the whole byte still counts: case 2 adds it
        // to the value and the default case tests bit 3.
        switch (op % 8) {
        case 0: {
            uint8_t created;
            const uint8_t* copy = StringSet_intern(engine, set, bytes, bytes + length, &created);
            // The interned copy must carry a terminating zero beyond its length. Keys may hold
            // zeros themselves, hence memcmp.
            check(copy && std::memcmp(copy, bytes, length) == 0 && copy[length] == 0);
            check(created == (setModel.insert(key).second ? 1 : 0));
            break;
        }
        case 1: {
            const uint8_t* copy = StringSet_find(engine, set, bytes, bytes + length);
            check((copy != nullptr) == (setModel.count(key) == 1));
            break;
        }
        case 2: {
            DictionaryEntry* entry = TrieDictionary_insertBytes(engine, trie, bytes, int32_t(length), nullptr);
            // The trie must refuse a key exactly when it holds a zero byte; the empty key has none
            // and must be accepted.
            check((entry == nullptr) == hasZero);
            if (entry) {
                // The value depends on op, so inserting a key again can change it: a 3-byte key
                // gets 95 with op 2 and 103 with op 10.
                TrieDictionary_setValue(engine, trie, entry, length * 31 + op);
                trieModel[key] = length * 31 + op;
            }
            break;
        }
        case 3: {
            DictionaryEntry* entry = TrieDictionary_findBytes(engine, trie, bytes, int32_t(length));
            auto it = trieModel.find(key);
            check((entry != nullptr) == (it != trieModel.end()));
            // The check above has already shown that the model holds the key, so the iterator can
            // be read.
            if (entry) check(TrieDictionary_getValue(engine, trie, entry) == it->second);
            break;
        }
        case 4: {
            DictionaryEntry* entry = TrieDictionary_findBytes(engine, trie, bytes, int32_t(length));
            // After a miss the entry is null, and the removal must then report that nothing was
            // removed.
            check(TrieDictionary_removeEntry(engine, trie, entry) == (trieModel.erase(key) == 1));
            break;
        }
        case 5: {
            if (hasZero) break;
            DictionaryEntry* entry = TrieDictionary_findLongestPrefixBytes(engine, trie, bytes, int32_t(length));
            // Zero can't stand for "no match", since a stored empty key is a prefix of length 0.
            size_t best = SIZE_MAX;
            // Lengths rise, so the last hit is the longest: with "a" and "abc" stored, "abcd" sets
            // best to 1, then 3.
            for (size_t n = 0; n <= length; ++n)
                if (trieModel.count(key.substr(0, n))) best = n;
            check((entry != nullptr) == (best != SIZE_MAX));
            if (entry) {
                EngineString* stored = TrieDictionary_keyOf(engine, trie, entry);
                check(stored && stored->buffer.length == best);
                // The string from keyOf is the caller's to destroy.
                TypeRegistry_destroyObject(engine, stored);
            }
            break;
        }
        case 6: {
            DictionaryEntry* entry = HashDictionary_insert(engine, hash, &string, nullptr);
            // Unlike the trie, the hash dictionary must take every key, including ones with zeros
            // or already present.
            check(entry != nullptr);
            HashDictionary_setValue(engine, hash, entry, length + 7);
            hashModel[key] = length + 7;
            break;
        }
        default: {
            uint8_t removed;
            // Op 7 looks the key up and op 15 removes it.
            if (op & 8) {
                // The call must succeed even for an absent key; only the removed flag tells
                // whether there was one.
                check(HashDictionary_remove(engine, hash, &string, &removed));
                check(removed == (hashModel.erase(key) == 1 ? 1 : 0));
            } else {
                DictionaryEntry* entry = HashDictionary_find(engine, hash, &string);
                auto it = hashModel.find(key);
                check((entry != nullptr) == (it != hashModel.end()));
                if (entry) check(HashDictionary_getValue(engine, hash, entry) == it->second);
            }
        }
        }
    }
    // Walks visit the model's keys in its order.
    struct Walk {
        EngineCore* engine;
        Dictionary* trie;
        std::map<std::string, uint64_t>::const_iterator next, end;
    } walk{engine, trie, trieModel.cbegin(), trieModel.cend()};
    // The callback captures nothing, so the walk's state reaches it through the context pointer.
    uint32_t count = TrieDictionary_forEach(
        engine, trie,
        [](EngineCore* e, void* context, DictionaryEntry* entry) -> uint32_t {
            auto* w = static_cast<Walk*>(context);
            // An entry too many must fail here, before next is read at the end.
            check(w->next != w->end);
            EngineString* stored = TrieDictionary_keyOf(e, w->trie, entry);
            // std::string compares bytes as unsigned, so the trie must put 0x80 and above after
            // ASCII, and a prefix before its extensions.
            check(stored && std::string(stored->buffer.bytes, stored->buffer.bytes + stored->buffer.length) ==
                                w->next->first);
            TypeRegistry_destroyObject(e, stored);
            ++w->next;
            return 1;
        },
        &walk);
    // Reaching the end as well shows that no key of the model was left out.
    check(count == trieModel.size() && walk.next == walk.end);
    check(set->table->count == setModel.size());
    check(HashDictionary_isEmpty(engine, hash) == hashModel.empty());

    // Destroying an object takes the engine, so the engine goes last.
    TypeRegistry_destroyObject(engine, hash);
    TypeRegistry_destroyObject(engine, trie);
    TypeRegistry_destroyObject(engine, set);
    EngineCore_destroy(engine);
    return 0;
}

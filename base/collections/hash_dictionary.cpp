// The hash dictionary: three levels of lazily allocated tables over sorted
// bucket chains.
#include "base/collections/hash_dictionary.h"

#include <cstring>

#include "base/charset/charset_registry.h"
#include "base/charset/codec_support.h"
#include "base/string/engine_string.h"
#include "core/engine/core_services.h"
#include "core/memory/byte_buffer.h"
#include "core/object/object.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// Maps string keys to 64-bit values. A key is first converted to the dictionary's charset; the
// hash of those bytes picks a slot in three nested tables, and that slot heads a chain sorted by
// key bytes. Insertion allocates the tables it passes through, while lookup and removal share a
// search that allocates none and stops at the first missing one. Each entry is a block of its own
// that stays at its address until it is removed or the dictionary is destroyed, so a caller may
// keep the pointer that long.
constexpr uint32_t kTop = QU_HASH_DICTIONARY_TOP;
constexpr uint32_t kMiddle = QU_HASH_DICTIONARY_MIDDLE;
constexpr uint32_t kLeaf = QU_HASH_DICTIONARY_LEAF;

HashDictionary* Hash_of(Dictionary* dictionary) { return reinterpret_cast<HashDictionary*>(dictionary); }
HashEntry* Entry_of(DictionaryEntry* entry) { return reinterpret_cast<HashEntry*>(entry); }

// The masks need table sizes that are powers of two. With 16, 32 and 64 slots, hash 177604 (the
// key "a") goes to top slot 2, middle slot 23 and leaf slot 4.
uint32_t Top_index(uint32_t hash) { return (hash >> 16) & (kTop - 1); }
uint32_t Middle_index(uint32_t hash) { return (hash >> 6) & (kMiddle - 1); }
uint32_t Leaf_index(uint32_t hash) { return hash & (kLeaf - 1); }

// Ascending bytes as unsigned numbers; a prefix comes first.
int Key_compare(const HashEntry* entry, const uint8_t* bytes, uint32_t length) {
    // When either key is empty, common is 0 and neither byte array is read, so a null pointer with
    // length 0 is fine.
    uint32_t common = entry->length < length ? entry->length : length;
    // Most neighbours in a chain differ in their first byte: no call then.
    if (common && entry->key[0] != bytes[0]) return entry->key[0] < bytes[0] ? -1 : 1;
    int order = common ? std::memcmp(entry->key, bytes, common) : 0;
    if (order != 0) return order;
    // Equal over the common part, the shorter key sorts first: an entry "ab" against the key "abc"
    // gives -1, and the chain search goes on.
    return entry->length < length ? -1 : entry->length > length ? 1 : 0;
}

// The link at which the key is or would be: *link is the equal entry, the
// first greater one, or NULL.
HashEntry** Chain_position(HashEntry** link, const uint8_t* bytes, uint32_t length, bool* found) {
    *found = false;
    // Returning the link and not the entry lets the caller insert or unlink without knowing the
    // predecessor. In the chain "ab", "ad" the key "ac" yields the next field of "ab", which is
    // just where a new entry belongs.
    for (; *link; link = &(*link)->next) {
        int order = Key_compare(*link, bytes, length);
        // The chain is sorted, so the first greater entry already proves that the key is absent.
        if (order >= 0) {
            *found = order == 0;
            break;
        }
    }
    return link;
}

template <class T>
T* Table_ensure(EngineCore* engine, T** slot, uint32_t count) {
    // Zeroed memory makes every slot of the new table a null pointer, which the other methods read
    // as "no table" or "empty chain". After a failed allocation the slot is still null, and a
    // later insertion tries again.
    if (!*slot) *slot = static_cast<T*>(CoreServices_allocateZeroed(engine, sizeof(void*), count));
    return *slot;
}

// Tables created before a later level fails stay attached to the dictionary. They hold no entries,
// so lookups are unaffected, and the destructor frees them like the others.
HashEntry** Bucket_ensure(EngineCore* engine, HashDictionary* dictionary, uint32_t hash) {
    HashEntry**** top = Table_ensure(engine, &dictionary->top, kTop);
    if (!top) return nullptr;
    HashEntry*** middle = Table_ensure(engine, &top[Top_index(hash)], kMiddle);
    if (!middle) return nullptr;
    HashEntry** leaf = Table_ensure(engine, &middle[Middle_index(hash)], kLeaf);
    if (!leaf) return nullptr;
    return &leaf[Leaf_index(hash)];
}

// There is no copy constructor, hence the null in the middle.
const ConstructorTable HashDictionary_constructors = {HashDictionary_construct, nullptr,
                                                      HashDictionary_createWithCodec};
const ClassTable HashDictionary_classTable = ClassKit_table(ClassKit_instanceSize<HashDictionary>,
                                                            &HashDictionary_methods.header, &HashDictionary_constructors);

}  // namespace

uint32_t HashDictionary_hash(const uint8_t* bytes, uint32_t length) {
    // The arithmetic wraps at 32 bits. An empty key hashes to 5381; for "a" the step is 5381 * 33
    // = 177573, and xor with 97 gives 177604.
    uint32_t h = 5381;
    for (uint32_t i = 0; i < length; ++i) h = (h * 33) ^ bytes[i];
    return h;
}

// Reads only, so looking up an absent key costs no memory. Null means that no entry can exist for
// this hash; a non-null result may still head an empty chain.
HashEntry* const* HashDictionary_bucket(const HashDictionary* dictionary, uint32_t hash) {
    if (!dictionary->top) return nullptr;
    HashEntry*** middle = dictionary->top[Top_index(hash)];
    if (!middle) return nullptr;
    HashEntry** leaf = middle[Middle_index(hash)];
    return leaf ? &leaf[Leaf_index(hash)] : nullptr;
}

bool HashDictionary_construct(EngineCore* engine, void* dictionary) {
    if (!Object_construct(engine, dictionary)) return false;
    auto* d = static_cast<HashDictionary*>(dictionary);
    // No table exists until the first insertion.
    d->top = nullptr;
    d->codec = CharsetRegistry_byId(engine, kCharsetUtf8);
    return true;
}

bool HashDictionary_createWithCodec(EngineCore* engine, void* dictionary, const void* params, uint64_t size) {
    // The block must have exactly the size of one pointer before it is read as one.
    if (!params || size != sizeof(const CharsetCodec*)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    const CharsetCodec* codec = *static_cast<const CharsetCodec* const*>(params);
    // Only the registry's own records: the codec's functions are called on
    // every key.
    bool known = false;
    // The pointer is compared with each registered record and is not followed, so a foreign one is
    // refused without being read. This and the size check come before the base is constructed, so
    // a refusal leaves nothing to undo.
    for (int32_t id = 1; id <= int32_t(kCharsetCount) && !known; ++id)
        known = codec && codec == CharsetRegistry_byId(engine, id);
    if (!known) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (!Object_construct(engine, dictionary)) return false;
    auto* d = static_cast<HashDictionary*>(dictionary);
    d->top = nullptr;
    d->codec = codec;
    return true;
}

void HashDictionary_destroy(EngineCore* engine, void* dictionary) {
    auto* d = static_cast<HashDictionary*>(dictionary);
    // Frees from the inside out, because each table holds the only pointers to the level below.
    // Values are plain words: whatever they refer to is left to the caller.
    if (HashEntry**** top = d->top) {
        for (uint32_t i = 0; i < kTop; ++i) {
            if (!top[i]) continue;
            for (uint32_t j = 0; j < kMiddle; ++j) {
                HashEntry** leaf = top[i][j];
                if (!leaf) continue;
                for (uint32_t k = 0; k < kLeaf; ++k) {
                    for (HashEntry* entry = leaf[k]; entry;) {
                        // The link is read before the block that contains it is freed.
                        HashEntry* next = entry->next;
                        CoreServices_free(engine, entry);
                        entry = next;
                    }
                }
                CoreServices_free(engine, leaf);
            }
            CoreServices_free(engine, top[i]);
        }
        CoreServices_free(engine, top);
    }
    d->top = nullptr;
    Object_destroy(engine, dictionary);
}

bool HashDictionary_isEmpty(EngineCore*, Dictionary* dictionary) {
    // No entry count is kept, and removal leaves the tables in place, so existing tables do not
    // prove that there are entries. A dictionary that was filled and then emptied has all its
    // allocated leaves scanned.
    HashEntry**** top = Hash_of(dictionary)->top;
    if (!top) return true;
    for (uint32_t i = 0; i < kTop; ++i) {
        if (!top[i]) continue;
        for (uint32_t j = 0; j < kMiddle; ++j) {
            if (!top[i][j]) continue;
            for (uint32_t k = 0; k < kLeaf; ++k)
                if (top[i][j][k]) return false;
        }
    }
    return true;
}

DictionaryEntry* HashDictionary_insert(EngineCore* engine, Dictionary* dictionary, const EngineString* key,
                                       uint8_t* created) {
    // Cleared first, so that every failure below reports 0.
    if (created) *created = 0;
    HashDictionary* d = Hash_of(dictionary);
    DictionaryKey bytes(engine);
    if (!bytes.convert(key, d->codec)) return nullptr;
    HashEntry** bucket = Bucket_ensure(engine, d, HashDictionary_hash(bytes.bytes(), bytes.length()));
    if (!bucket) return nullptr;
    bool found;
    HashEntry** link = Chain_position(bucket, bytes.bytes(), bytes.length(), &found);
    // An existing entry is returned with its value untouched; created stays 0, which is how the
    // caller tells it from a new one.
    if (found) return reinterpret_cast<DictionaryEntry*>(*link);
    // The key bytes lie inside the entry's own block, after the fixed fields. The sum is made in
    // 64 bits so that a long key can't wrap it, and short keys are raised to the full structure
    // size.
    uint64_t blockSize = offsetof(HashEntry, key) + uint64_t(bytes.length());
    if (blockSize < sizeof(HashEntry)) blockSize = sizeof(HashEntry);
    auto* entry = static_cast<HashEntry*>(CoreServices_allocate(engine, blockSize, 1));
    if (!entry) return nullptr;
    entry->value = 0;
    entry->length = bytes.length();
    if (bytes.length()) std::memcpy(entry->key, bytes.bytes(), bytes.length());
    // The new entry takes over the rest of the chain before the link is turned to it; the other
    // order would lose the greater entries.
    entry->next = *link;
    *link = entry;
    if (created) *created = 1;
    return reinterpret_cast<DictionaryEntry*>(entry);
}

namespace {

// The link that holds the key's entry, or NULL when the key is absent.
HashEntry** Chain_linkOf(HashDictionary* dictionary, const DictionaryKey& key) {
    // The hash must be taken over the converted bytes, as insertion does, or the search would end
    // in another chain.
    HashEntry* const* bucket = HashDictionary_bucket(dictionary, HashDictionary_hash(key.bytes(), key.length()));
    if (!bucket) return nullptr;
    bool found;
    HashEntry** link = Chain_position(const_cast<HashEntry**>(bucket), key.bytes(), key.length(), &found);
    return found ? link : nullptr;
}

}  // namespace

DictionaryEntry* HashDictionary_find(EngineCore* engine, Dictionary* dictionary, const EngineString* key) {
    HashDictionary* d = Hash_of(dictionary);
    DictionaryKey bytes(engine);
    // Null stands for both a key that can't be converted and a key that is absent.
    if (!bytes.convert(key, d->codec)) return nullptr;
    HashEntry** link = Chain_linkOf(d, bytes);
    return link ? reinterpret_cast<DictionaryEntry*>(*link) : nullptr;
}

bool HashDictionary_remove(EngineCore* engine, Dictionary* dictionary, const EngineString* key, uint8_t* removed) {
    if (removed) *removed = 0;
    HashDictionary* d = Hash_of(dictionary);
    DictionaryKey bytes(engine);
    if (!bytes.convert(key, d->codec)) return false;
    HashEntry** link = Chain_linkOf(d, bytes);
    // An absent key counts as success with removed at 0; false is returned only when the key can't
    // be converted.
    if (!link) return true;
    HashEntry* entry = *link;
    *link = entry->next;
    // Pointers to this entry that callers still hold are dead from here on. The tables stay for
    // later insertions.
    CoreServices_free(engine, entry);
    if (removed) *removed = 1;
    return true;
}

EngineString* HashDictionary_keyOf(EngineCore* engine, Dictionary* dictionary, DictionaryEntry* entry) {
    if (!entry) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, nullptr);
    HashDictionary* d = Hash_of(dictionary);
    // The stored bytes are already in the dictionary's charset, so the new string gets the same
    // codec and the bytes are copied without conversion.
    EngineString* string = EngineString_new(engine, d->codec);
    if (!string) return nullptr;
    const HashEntry* e = Entry_of(entry);
    if (!ByteBuffer_append(engine, d->codec->unitSize(), &string->buffer, e->key, e->length)) {
        // The half-built string has no other owner yet and must be destroyed here.
        TypeRegistry_destroyObject(engine, string);
        return nullptr;
    }
    return string;
}

void HashDictionary_setValue(EngineCore* engine, Dictionary*, DictionaryEntry* entry, uint64_t value) {
    if (!entry) {
        Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
        return;
    }
    Entry_of(entry)->value = value;
}

uint64_t HashDictionary_getValue(EngineCore* engine, Dictionary*, DictionaryEntry* entry) {
    // A stored 0 looks the same as this failure result; only the recorded error tells them apart.
    if (!entry) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, uint64_t(0));
    return Entry_of(entry)->value;
}

const DictionaryMethods HashDictionary_methods = {
    {HashDictionary_destroy, &HashDictionary_typeRecord},
    HashDictionary_isEmpty,
    HashDictionary_insert,
    HashDictionary_remove,
    HashDictionary_find,
    HashDictionary_keyOf,
    HashDictionary_setValue,
    HashDictionary_getValue,
};

const TypeRecord HashDictionary_typeRecord =
    ClassKit_class(kHashDictionaryTypeId, kDictionaryTypeId, &HashDictionary_classTable);

}  // namespace qu

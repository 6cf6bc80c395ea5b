// The string hash table: insertion with doubling growth, lookup, clearing.
#include "base/collections/string_hash_table.h"

#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "base/heap/small_block_heap.h"
#include "core/engine/core_services.h"
#include "core/memory/block_pool.h"

namespace qu {
namespace {

// Keeps one entry per distinct byte string, with a copy of the key that the table owns. Callers
// compute the hash and pass it in; its low bits choose a bucket, and the whole hash is stored so
// that growth and comparison need not hash again. Entries come from a pool and are relinked but
// never moved when the buckets double, so entry and key pointers hold until the table is cleared.
// There is no removal of single entries.
static_assert(sizeof(BlockPoolRecord) == sizeof(BlockPool) &&
                  offsetof(BlockPoolRecord, pageCount) == offsetof(BlockPool, pageCount) &&
                  offsetof(BlockPoolRecord, currentPage) == offsetof(BlockPool, currentPage) &&
                  offsetof(BlockPoolRecord, freeSlots) == offsetof(BlockPool, freeSlots),
              "the public pool record is the block pool");

// The cast relies on the layout checks above: the pool record embedded in the public table is used
// directly as a BlockPool.
BlockPool* Table_pool(StringHashTable* table) { return reinterpret_cast<BlockPool*>(&table->entries); }

// Allocation and clearing both decide by this test on the length, so a key is released the way it
// was obtained.
bool Key_isShort(uint32_t length) { return length <= QU_STRING_HASH_SHORT_KEY_MAX; }

// ceil((length + 1) / 4) units for the bytes and their zero.
uint32_t Key_units(uint32_t length) { return (length + 1 + QU_SMALL_BLOCK_UNIT_BYTES - 1) / QU_SMALL_BLOCK_UNIT_BYTES; }

uint8_t* Key_copy(EngineCore* engine, StringHashTable* table, const uint8_t* bytes, uint32_t length) {
    // For a long key the sum is made in 64 bits, so that the extra byte can't wrap the size to 0.
    uint8_t* copy = Key_isShort(length)
                        ? static_cast<uint8_t*>(SmallBlockHeap_alloc(engine, &table->keys, Key_units(length)))
                        : static_cast<uint8_t*>(CoreServices_allocate(engine, uint64_t(length) + 1, 1));
    if (!copy) return nullptr;
    if (length) std::memcpy(copy, bytes, length);
    // The zero lets callers read the copy as a C string; the table itself goes by the length, so a
    // key may contain zero bytes.
    copy[length] = 0;
    return copy;
}

bool Entry_matches(const StringHashEntry* entry, const uint8_t* bytes, uint32_t length, uint32_t hash) {
    // The cheap tests come first, and the bytes are compared only when hash and length agree. An
    // empty key skips memcmp, as its pointer may be null.
    return entry->hash == hash && entry->length == length &&
           (length == 0 || std::memcmp(entry->key, bytes, length) == 0);
}

// Doubles the buckets; on failure the table stays as it is. Entries are
// visited in the order of their slots in the pool, so that the move reads
// memory front to back; each keeps its hash.
void Table_grow(EngineCore* engine, StringHashTable* table) {
    uint32_t count = table->bucketCount * 2;
    auto* buckets = static_cast<StringHashEntry**>(CoreServices_allocateZeroed(engine, sizeof(void*), count));
    // A failed growth is not an error for the insertion that caused it: the chains just get
    // longer, and the next new key tries again.
    if (!buckets) return;
    const BlockPool* pool = Table_pool(table);
    constexpr uint32_t kSlots = kBlockPool24Geometry.slotsPerPage;
    for (uint32_t p = 0; p < pool->pageCount; ++p) {
        const BlockPoolPage& page = pool->pages[p];
        // Slots given back after a failed key copy are on the page's free list.
        bool isFree[kSlots] = {};
        // The free list runs through the slots themselves: the first two bytes of a free slot hold
        // the index of the next one, and a negative index ends the list. Such a slot has no valid
        // hash and must not be linked.
        for (int32_t slot = page.freeHead; slot >= 0 && slot < int32_t(kSlots);
             slot = *reinterpret_cast<const int16_t*>(page.page + uint32_t(slot) * sizeof(StringHashEntry)))
            isFree[slot] = true;
        // Slots from used upwards have not been handed out, so they are not looked at.
        for (uint32_t slot = 0; slot < uint32_t(page.used); ++slot) {
            if (isFree[slot]) continue;
            auto* entry = reinterpret_cast<StringHashEntry*>(page.page + slot * sizeof(StringHashEntry));
            // The mask needs a power of two, which doubling keeps if the first size is one. Going
            // from 64 to 128 buckets, hash 65 moves from bucket 1 to bucket 65, while hash 1 stays
            // in bucket 1.
            StringHashEntry** bucket = &buckets[entry->hash & (count - 1)];
            entry->next = *bucket;
            *bucket = entry;
        }
    }
    // The old array goes only now, when every entry hangs in the new one; nothing after the
    // allocation can fail.
    CoreServices_free(engine, table->buckets);
    table->buckets = buckets;
    table->bucketCount = count;
    // Three quarters full: 128 buckets give 96, so the 97th entry triggers the next doubling.
    table->growThreshold = uint32_t(uint64_t(count) * 3 / 4);
}

}  // namespace

uint32_t StringHashTable_hashKey(EngineCore*, const uint8_t* bytes, int32_t length) {
    // A negative length is hashed as an empty key.
    return XXH32(bytes, length > 0 ? size_t(length) : 0, 0);
}

StringHashEntry* StringHashTable_find(const StringHashTable* table, const uint8_t* bytes, uint32_t length,
                                      uint32_t hash) {
    // Without buckets there is no array to index, and bucketCount - 1 would wrap to a mask of all
    // ones.
    if (table->bucketCount == 0) return nullptr;
    for (StringHashEntry* entry = table->buckets[hash & (table->bucketCount - 1)]; entry; entry = entry->next)
        if (Entry_matches(entry, bytes, length, hash)) return entry;
    return nullptr;
}

StringHashEntry* StringHashTable_insert(EngineCore* engine, StringHashTable* table, const ByteBuffer* key,
                                        uint32_t hash, uint8_t* created) {
    if (created) *created = 0;
    // The first insertion creates the buckets, which is why an all-zero record works as an empty
    // table.
    if (table->bucketCount == 0) {
        table->buckets = static_cast<StringHashEntry**>(
            CoreServices_allocateZeroed(engine, sizeof(void*), QU_STRING_HASH_FIRST_BUCKETS));
        if (!table->buckets) return nullptr;
        table->bucketCount = QU_STRING_HASH_FIRST_BUCKETS;
        table->growThreshold = QU_STRING_HASH_FIRST_BUCKETS * 3 / 4;
    }
    StringHashEntry** bucket = &table->buckets[hash & (table->bucketCount - 1)];
    for (StringHashEntry* entry = *bucket; entry; entry = entry->next)
        if (Entry_matches(entry, key->bytes, key->length, hash)) return entry;
    auto* entry = static_cast<StringHashEntry*>(BlockPool24_alloc(engine, Table_pool(table)));
    if (!entry) return nullptr;
    // The copy comes before the entry is linked: an entry without its copy
    // would be compared against on the next lookup.
    entry->key = Key_copy(engine, table, key->bytes, key->length);
    if (!entry->key) {
        // The slot goes back to the pool's free list, where growth recognises it and passes over
        // it.
        BlockPool_free(Table_pool(table), entry, sizeof(StringHashEntry));
        return nullptr;
    }
    entry->length = key->length;
    entry->hash = hash;
    entry->next = *bucket;
    *bucket = entry;
    ++table->count;
    if (created) *created = 1;
    // Growth comes last: it needs the new entry's hash in place, and it frees the array that
    // bucket points into.
    if (table->count > table->growThreshold) Table_grow(engine, table);
    return entry;
}

void StringHashTable_clear(EngineCore* engine, StringHashTable* table) {
    // Long keys are freed one by one while the entries can still be read. Short keys go with their
    // heap, and the entries with their pool, at the end.
    for (uint32_t i = 0; i < table->bucketCount; ++i)
        for (StringHashEntry* entry = table->buckets[i]; entry; entry = entry->next)
            if (!Key_isShort(entry->length)) CoreServices_free(engine, entry->key);
    CoreServices_free(engine, table->buckets);
    table->buckets = nullptr;
    table->bucketCount = 0;
    table->count = 0;
    BlockPool_freeAll(engine, Table_pool(table));
    SmallBlockHeap_freeAll(engine, &table->keys);
}

}  // namespace qu

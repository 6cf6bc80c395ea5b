// The string pool: chained buckets (64 first, doubling past 3/4 full), entry
// headers in front of the bytes, short entries carved from 4096-byte pages.
#include "document/pool/string_pool.h"

// Inlined: names are short, and the call would cost as much as the hash.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstring>

#include "base/collections/string_set.h"
#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"
#include "core/object/ref_counted_object.h"
#include "core/type/class_kit.h"

namespace qu {
namespace {

constexpr uint32_t kFirstBuckets = 64;

StringPool* Pool_of(StringSet* set) { return reinterpret_cast<StringPool*>(set); }

uint32_t Entry_units(uint32_t length) { return (length + 25 + 7) / 8; }

bool Key_measure(EngineCore* engine, const uint8_t* begin, const uint8_t* end, uint32_t* length) {
    if (!begin) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    uint64_t n = end ? uint64_t(end - begin) : std::strlen(reinterpret_cast<const char*>(begin));
    if (end && end < begin) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (n > 0x7FFFFFFF) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    *length = uint32_t(n);
    return true;
}

StringPoolEntry* Table_lookup(const StringPoolTable* table, const uint8_t* bytes, uint32_t length, uint32_t hash) {
    if (table->bucketCount == 0) return nullptr;
    for (StringPoolEntry* e = table->buckets[hash & (table->bucketCount - 1)]; e; e = e->next)
        if (e->hash == hash && e->length == length && std::memcmp(e + 1, bytes, length) == 0) return e;
    return nullptr;
}

void* Table_carve(EngineCore* engine, StringPoolTable* table, uint32_t length) {
    if (length > kStringPoolShortMax) return CoreServices_allocate(engine, uint64_t(length) + 25, 1);
    uint32_t units = Entry_units(length);
    for (uint32_t i = table->pageCount; i-- > 0;) {
        StringPoolPage& page = table->pages[i];
        if (page.usedUnits + units <= kStringPoolPageUnits) {
            void* block = page.memory + uint64_t(page.usedUnits) * 8;
            page.usedUnits += units;
            return block;
        }
    }
    if (!GrowthRule_reserve(engine, table->pages, table->pageCapacity, uint64_t(table->pageCount) + 1))
        return nullptr;
    auto* memory = static_cast<uint8_t*>(CoreServices_allocate(engine, kStringPoolPageUnits * 8, 1));
    if (!memory) return nullptr;
    table->pages[table->pageCount++] = StringPoolPage{memory, units};
    return memory;
}

void Table_grow(EngineCore* engine, StringPoolTable* table) {
    uint32_t count = table->bucketCount * 2;
    auto* buckets = static_cast<StringPoolEntry**>(CoreServices_allocateZeroed(engine, sizeof(void*), count));
    if (!buckets) return;  // the old buckets still serve; the string is interned
    for (uint32_t i = 0; i < table->bucketCount; ++i) {
        for (StringPoolEntry* e = table->buckets[i]; e;) {
            StringPoolEntry* next = e->next;
            StringPoolEntry*& head = buckets[e->hash & (count - 1)];
            e->next = head;
            head = e;
            e = next;
        }
    }
    CoreServices_free(engine, table->buckets);
    table->buckets = buckets;
    table->bucketCount = count;
    table->growThreshold = count * 3 / 4;
}

const uint8_t* Table_insert(EngineCore* engine, StringPoolTable* table, const uint8_t* bytes, uint32_t length,
                            uint32_t hash, uint8_t* created) {
    if (created) *created = 0;
    if (table->bucketCount == 0) {
        table->buckets = static_cast<StringPoolEntry**>(CoreServices_allocateZeroed(engine, sizeof(void*), kFirstBuckets));
        if (!table->buckets) return nullptr;
        table->bucketCount = kFirstBuckets;
        table->growThreshold = kFirstBuckets * 3 / 4;
    }
    if (StringPoolEntry* found = Table_lookup(table, bytes, length, hash)) return reinterpret_cast<uint8_t*>(found + 1);
    auto* entry = static_cast<StringPoolEntry*>(Table_carve(engine, table, length));
    if (!entry) return nullptr;
    auto* text = reinterpret_cast<uint8_t*>(entry + 1);
    if (length) std::memcpy(text, bytes, length);
    text[length] = 0;
    entry->hash = hash;
    entry->length = length;
    StringPoolEntry*& head = table->buckets[hash & (table->bucketCount - 1)];
    entry->next = head;
    head = entry;
    if (created) *created = 1;
    if (++table->count > table->growThreshold) Table_grow(engine, table);
    return text;
}

uint32_t Pool_walk(EngineCore* engine, StringSet* set, StringSetCallback callback, void* arg, bool until,
                   uint32_t stop) {
    if (!callback) return Error_fail(engine, QU_ERR_INVALID_CALLBACK, 0u);
    const StringPoolTable* table = Pool_of(set)->table;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < table->bucketCount; ++i) {
        for (const StringPoolEntry* e = table->buckets[i]; e; e = e->next) {
            uint32_t result = callback(engine, arg, reinterpret_cast<const uint8_t*>(e + 1));
            if (until && result == stop) return stop;
            sum += result;
        }
    }
    return sum;
}

bool StringPool_construct(EngineCore* engine, void* object) {
    auto* pool = static_cast<StringPool*>(object);
    if (!RefCountedObject_construct(engine, pool)) return false;
    pool->table = static_cast<StringPoolTable*>(CoreServices_allocateZeroed(engine, sizeof(StringPoolTable), 1));
    if (pool->table) return true;
    RefCountedObject_destroy(engine, pool);
    return false;
}

void StringPool_destroy(EngineCore* engine, void* object) {
    auto* pool = static_cast<StringPool*>(object);
    if (StringPoolTable* table = pool->table) {
        for (uint32_t i = 0; i < table->bucketCount; ++i)
            for (StringPoolEntry* e = table->buckets[i]; e;) {
                StringPoolEntry* next = e->next;
                if (e->length > kStringPoolShortMax) CoreServices_free(engine, e);
                e = next;
            }
        CoreServices_free(engine, table->buckets);
        for (uint32_t i = 0; i < table->pageCount; ++i) CoreServices_free(engine, table->pages[i].memory);
        CoreServices_free(engine, table->pages);
        CoreServices_free(engine, table);
        pool->table = nullptr;
    }
    RefCountedObject_destroy(engine, pool);
}

const ConstructorTable StringPool_constructors = {StringPool_construct, nullptr, nullptr};
const ClassTable StringPool_classTable =
    ClassKit_table(ClassKit_instanceSize<StringPool>, &StringPool_methods.set.header, &StringPool_constructors);

}  // namespace

uint32_t XxHash32_hashWithSeed(uint32_t seed, const void* bytes, int32_t length) {
    return XXH32(bytes, length > 0 ? size_t(length) : 0, seed);
}

const uint8_t* StringPool_intern(EngineCore* engine, StringSet* set, const uint8_t* begin, const uint8_t* end,
                                 uint8_t* created) {
    if (created) *created = 0;
    uint32_t length;
    if (!Key_measure(engine, begin, end, &length)) return nullptr;
    uint32_t hash = XxHash32_hashWithSeed(0, begin, int32_t(length));
    return Table_insert(engine, Pool_of(set)->table, begin, length, hash, created);
}

const uint8_t* StringPool_find(EngineCore* engine, StringSet* set, const uint8_t* begin, const uint8_t* end) {
    uint32_t length;
    if (!Key_measure(engine, begin, end, &length)) return nullptr;
    const StringPoolTable* table = Pool_of(set)->table;
    if (table->bucketCount == 0) return nullptr;
    StringPoolEntry* e = Table_lookup(table, begin, length, XxHash32_hashWithSeed(0, begin, int32_t(length)));
    return e ? reinterpret_cast<const uint8_t*>(e + 1) : nullptr;
}

uint32_t StringPool_forEach(EngineCore* engine, StringSet* set, StringSetCallback callback, void* arg) {
    return Pool_walk(engine, set, callback, arg, false, 0);
}

uint32_t StringPool_forEachUntil(EngineCore* engine, StringSet* set, StringSetCallback callback, void* arg,
                                 uint32_t stop) {
    return Pool_walk(engine, set, callback, arg, true, stop);
}

const uint8_t* StringPool_internEntry(EngineCore* engine, StringPool* pool, const StringPoolEntry* entry,
                                      uint8_t* created) {
    if (created) *created = 0;
    if (!entry) return Error_fail(engine, QU_ERR_INVALID_POINTER, static_cast<const uint8_t*>(nullptr));
    return Table_insert(engine, pool->table, reinterpret_cast<const uint8_t*>(entry + 1), entry->length, entry->hash,
                        created);
}

const uint8_t* StringPool_findEntry(EngineCore* engine, StringPool* pool, const StringPoolEntry* entry) {
    if (!entry) return Error_fail(engine, QU_ERR_INVALID_POINTER, static_cast<const uint8_t*>(nullptr));
    StringPoolEntry* e = Table_lookup(pool->table, reinterpret_cast<const uint8_t*>(entry + 1), entry->length, entry->hash);
    return e ? reinterpret_cast<const uint8_t*>(e + 1) : nullptr;
}

const StringPoolMethods StringPool_methods = {
    {{StringPool_destroy, &StringPool_typeRecord},
     StringPool_intern,
     StringPool_find,
     StringPool_forEach,
     StringPool_forEachUntil},
    StringPool_internEntry,
    StringPool_findEntry,
};

const TypeRecord StringPool_typeRecord =
    ClassKit_class(kStringPoolTypeId, kStringSetTypeId, &StringPool_classTable);

}  // namespace qu

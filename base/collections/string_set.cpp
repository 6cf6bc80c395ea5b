// String sets: interning, lookup and walks over one string hash table.
#include "base/collections/string_set.h"

#include "base/collections/string_hash_table.h"
#include "base/text/text_utils.h"
#include "core/engine/core_services.h"
#include "core/object/ref_counted_object.h"
#include "core/type/class_kit.h"

namespace qu {
namespace {

// Interns byte strings: equal strings get the same pointer, so callers can compare interned
// strings by address. Each set owns one separately allocated hash table, made by either
// constructor and released by the destructor. Interning and lookup first turn the caller's range
// into a measured key, then hash it and hand both to the table. The walks go through the table's
// buckets directly and give each stored string to a callback.
constexpr uint32_t kStringSetVersion = ClassKit_version(1, 0);
constexpr uint64_t kMaxKeyLength = 0x7FFFFFFF;  // hashed with a signed 32-bit length

// The key's bytes as a buffer; false (error recorded) for a range that is
// not one.
bool Key_measure(EngineCore* engine, const uint8_t* begin, const uint8_t* end, ByteBuffer* key) {
    // Even an empty string needs a non-null begin; it is written as end equal to begin, or as a
    // begin that points to a zero byte.
    if (!begin) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    uint64_t length;
    if (end) {
        if (end < begin) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
        length = uint64_t(end - begin);
    } else {
        // Without an end the key runs up to its zero byte.
        length = TextUtils_length(engine, reinterpret_cast<const char*>(begin));
    }
    // Checked while the length is still 64 bits wide. A length of 2^31 would turn negative in the
    // cast to int32_t and be hashed as an empty key.
    if (length > kMaxKeyLength) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    *key = ByteBuffer{const_cast<uint8_t*>(begin), uint32_t(length), uint32_t(length)};
    return true;
}

// Strings come in bucket order, which changes when the table grows. The callback must not add
// strings to this set, since growth relinks the entries and the walk could miss or repeat some.
uint32_t Set_walk(EngineCore* engine, StringSet* set, StringSetCallback callback, void* context, bool until,
                  uint32_t stop) {
    const StringHashTable* table = set->table;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < table->bucketCount; ++i) {
        for (const StringHashEntry* entry = table->buckets[i]; entry; entry = entry->next) {
            uint32_t result = callback(engine, context, entry->key);
            // The stopping result replaces the sum so far. A full walk can return the same number:
            // with stop 5, results 2 and 3 add up to 5 without any stop.
            if (until && result == stop) return stop;
            sum += result;
        }
    }
    return sum;
}

bool Set_constructTable(EngineCore* engine, StringSet* set) {
    // The base comes first and is undone if the table can't be allocated, so a failed construction
    // leaves nothing behind.
    if (!RefCountedObject_construct(engine, set)) return false;
    set->table = static_cast<StringHashTable*>(CoreServices_allocateZeroed(engine, sizeof(StringHashTable), 1));
    if (set->table) return true;
    RefCountedObject_destroy(engine, set);
    return false;
}

void Set_freeTable(EngineCore* engine, StringSet* set) {
    // Clearing releases what the table refers to, and only then is the record itself freed.
    StringHashTable_clear(engine, set->table);
    CoreServices_free(engine, set->table);
    set->table = nullptr;
}

// Default and copy construction are offered, but none with a parameter block.
const ConstructorTable StringSet_constructors = {StringSet_construct, StringSet_copy, nullptr};
const ClassTable StringSet_classTable =
    ClassKit_table(ClassKit_instanceSize<StringSet>, &StringSet_methods.header, &StringSet_constructors);

}  // namespace

bool StringSet_construct(EngineCore* engine, void* set) { return Set_constructTable(engine, static_cast<StringSet*>(set)); }

bool StringSet_copy(EngineCore* engine, void* target, const void* source) {
    auto* set = static_cast<StringSet*>(target);
    const StringHashTable* from = static_cast<const StringSet*>(source)->table;
    // The target is raw memory here, so it gets its base and an empty table before anything is
    // copied.
    if (!Set_constructTable(engine, set)) return false;
    for (uint32_t i = 0; i < from->bucketCount; ++i) {
        for (const StringHashEntry* entry = from->buckets[i]; entry; entry = entry->next) {
            ByteBuffer key{entry->key, entry->length, entry->length};
            // The stored hash is reused, so no key is hashed again. The new set makes its own
            // copies, which means that pointers interned in the source are not those of the copy.
            if (!StringHashTable_insert(engine, set->table, &key, entry->hash, nullptr)) {
                // Running out of memory halfway undoes the whole copy, table before base.
                Set_freeTable(engine, set);
                RefCountedObject_destroy(engine, set);
                return false;
            }
        }
    }
    return true;
}

void StringSet_destroy(EngineCore* engine, void* object) {
    auto* set = static_cast<StringSet*>(object);
    if (set->table) Set_freeTable(engine, set);
    RefCountedObject_destroy(engine, set);
}

const uint8_t* StringSet_intern(EngineCore* engine, StringSet* set, const uint8_t* begin, const uint8_t* end,
                                uint8_t* created) {
    // Set before the range is checked, because the table, which also clears it, is not reached
    // when the range is refused.
    if (created) *created = 0;
    ByteBuffer key;
    if (!Key_measure(engine, begin, end, &key)) return nullptr;
    // The cast can't change the value, since Key_measure has limited the length to 2^31 - 1.
    uint32_t hash = StringHashTable_hashKey(engine, key.bytes, int32_t(key.length));
    StringHashEntry* entry = StringHashTable_insert(engine, set->table, &key, hash, created);
    // The returned copy stays at its address while the table grows and lives until the set is
    // destroyed. Only its first owner sees created as 1.
    return entry ? entry->key : nullptr;
}

const uint8_t* StringSet_find(EngineCore* engine, StringSet* set, const uint8_t* begin, const uint8_t* end) {
    ByteBuffer key;
    if (!Key_measure(engine, begin, end, &key)) return nullptr;
    // An empty set answers without hashing the key.
    if (set->table->bucketCount == 0) return nullptr;
    uint32_t hash = StringHashTable_hashKey(engine, key.bytes, int32_t(key.length));
    StringHashEntry* entry = StringHashTable_find(set->table, key.bytes, key.length, hash);
    // Null means absent, but also a refused range; in that second case an error has been recorded.
    return entry ? entry->key : nullptr;
}

uint32_t StringSet_forEach(EngineCore* engine, StringSet* set, StringSetCallback callback, void* context) {
    // The 0 returned here is also the normal result for an empty set.
    if (!callback) return Error_fail(engine, QU_ERR_INVALID_CALLBACK, 0u);
    return Set_walk(engine, set, callback, context, false, 0);
}

uint32_t StringSet_forEachUntil(EngineCore* engine, StringSet* set, StringSetCallback callback, void* context,
                                uint32_t stop) {
    if (!callback) return Error_fail(engine, QU_ERR_INVALID_CALLBACK, 0u);
    return Set_walk(engine, set, callback, context, true, stop);
}

// The slot order is fixed by StringSetMethods. Derived classes install a table of their own in its
// place and can reuse these functions.
const StringSetMethods StringSet_methods = {
    {StringSet_destroy, &StringSet_typeRecord},
    StringSet_intern,
    StringSet_find,
    StringSet_forEach,
    StringSet_forEachUntil,
};

// No interfaces and no properties of its own.
const TypeRecord StringSet_typeRecord = ClassKit_class(kStringSetTypeId, kRefCountedObjectTypeId,
                                                      &StringSet_classTable, {.version = kStringSetVersion});

}  // namespace qu

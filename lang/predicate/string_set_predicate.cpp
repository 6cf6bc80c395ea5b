// The read-only predicate (StringSetPredicate, type 50): member texts in one
// blob, grouped into buckets by a three-level index over their hash (16
// level-1 slots, blocks of 32 level-2 slots, blocks of 64 level-3 slots), in
// increasing byte order inside each bucket so that a lookup stops at the
// first greater member.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "base/charset/utf8_codec.h"
#include "base/collections/hash_dictionary.h"
#include "core/engine/core_services.h"
#include "core/memory/engine_allocator.h"
#include "core/object/object.h"
#include "core/serial/serializable.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "lang/alphabet/symbol_text.h"
#include "lang/predicate/symbol_predicate.h"

namespace qu {
namespace {

// Marks a slot without a block or bucket. No real value reaches it: level-2 bases end at 15 * 32 =
// 480, level-3 bases at 511 * 64 = 32704, and 65535 members make bucket numbers up to 65534.
constexpr uint16_t kEmpty = 0xFFFF;

StringSetPredicate* self(SymbolPredicate* p) { return reinterpret_cast<StringSetPredicate*>(p); }

struct Slots {
    uint32_t l1, l2, l3;
};
// For h = 0xA0BCD the slots are l1 = 10, l2 = 15 and l3 = 13. Bits 11 to 15 and those from 20 up
// take no part, so different hashes can share a bucket and a lookup has to compare the bytes.
Slots slotsOf(uint32_t h) { return {(h >> 16) & 15, (h >> 6) & 31, h & 63}; }

int compareBytes(const uint8_t* a, uint32_t al, const uint8_t* b, uint32_t bl) {
    return SymbolPredicate_compareBytes(a, al, b, bl);
}

// One text during a build. The bytes belong to the source dictionary's entry, so the dictionary
// must stay unchanged until they are copied to the blob.
struct Member {
    Slots slots;
    const uint8_t* bytes;
    uint32_t length;
};

// Mode 0 accepts whatever is not a member, so it can match even without an index; mode 1 needs at
// least one bucket.
bool canMatch(EngineCore*, SymbolPredicate* p) { return p->accept == 0 || (self(p)->hasIndex && self(p)->bucketCount); }

// Two refusing functions are needed because the reset slots take no text while include and exclude
// do.
bool readOnly(EngineCore* engine, SymbolPredicate*) { return Error_fail(engine, QU_ERR_NOT_SUPPORTED); }
bool readOnlyText(EngineCore* engine, SymbolPredicate*, const SymbolText*) {
    return Error_fail(engine, QU_ERR_NOT_SUPPORTED);
}

void destroy(EngineCore* engine, void* object) {
    StringSetPredicate_clear(engine, static_cast<StringSetPredicate*>(object));
    Object_destroy(engine, object);
}

bool construct(EngineCore* engine, void* object) {
    if (!SymbolPredicate_construct(engine, object)) return false;
    auto* set = static_cast<StringSetPredicate*>(object);
    // Clears everything behind the head, which the base constructor has just filled and which must
    // survive.
    std::memset(reinterpret_cast<uint8_t*>(set) + sizeof set->head, 0, sizeof *set - sizeof set->head);
    // Zero is a valid base, so the zeroed slots would point at block 0; each has to be marked
    // empty instead.
    std::fill(std::begin(set->level1), std::end(set->level1), kEmpty);
    return true;
}

bool constructFrom(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (size != sizeof(SymbolPredicateParams) || !params) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    const auto* source =
        reinterpret_cast<const DictionaryPredicate*>(static_cast<const SymbolPredicateParams*>(params)->source);
    if (!SymbolPredicate_isA(engine, source, kDictionaryPredicateTypeId))
        return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    if (!construct(engine, object)) return false;
    auto* set = static_cast<StringSetPredicate*>(object);
    // The mode can be set before the build because the build carries the set's head over to the
    // finished result.
    set->head.accept = source->head.accept;
    if (StringSetPredicate_build(engine, set, source)) return true;
    destroy(engine, object);
    return false;
}

bool footprintGetter(EngineCore*, void* context, void* value) {
    uint64_t bytes = StringSetPredicate_footprint(static_cast<const StringSetPredicate*>(context));
    // Copied as bytes, so the caller's buffer needs no particular alignment.
    std::memcpy(value, &bytes, sizeof bytes);
    return true;
}
const PropertyEntry kFootprintEntry = {QU_PROP_MEMORY_FOOTPRINT, sizeof(uint64_t), footprintGetter, nullptr, 0};
bool findProperty(EngineCore*, void* object, uint32_t id, const PropertyEntry** entry, void** context) {
    // For another id the two outputs are left untouched. For this one the context is the object
    // itself, which the getter casts back.
    if (id != QU_PROP_MEMORY_FOOTPRINT) return false;
    *entry = &kFootprintEntry;
    *context = object;
    return true;
}

uint16_t storageVersion(EngineCore*, void*) { return kStringSetPredicateStorageVersion; }
const ISerializable kSerializable = {StringSetPredicate_load, storageVersion, StringSetPredicate_store, nullptr};

const SymbolPredicateMethods kMethods = {
    {destroy, &StringSetPredicate_typeRecord}, canMatch, StringSetPredicate_test, readOnly, readOnlyText, readOnly, readOnlyText,
};
const ConstructorTable kConstructors = {construct, nullptr, constructFrom};
const ClassTable kClassTable =
    ClassKit_table(ClassKit_instanceSize<StringSetPredicate>, &kMethods.header, &kConstructors,
                   {.queryInterface = ClassKit_queryOne<kISerializableTypeId, &kSerializable>,
                    .findProperty = findProperty});
const StringSetPredicateFunctions kFunctions = {StringSetPredicate_toDictionary};

template <class T>
T* allocate(EngineCore* engine, uint64_t count) {
    // A count of 0 still allocates one element, so null means failure and nothing else. The blob
    // needs this when the only member is the empty text.
    return static_cast<T*>(CoreServices_allocate(engine, sizeof(T), count ? count : 1));
}

}  // namespace

bool StringSetPredicate_test(EngineCore* engine, SymbolPredicate* p, const SymbolText* text) {
    SymbolKey key(engine);
    // A null text counts as no member: refused in mode 1, accepted in mode 0.
    bool member = text && key.read(text) && StringSetPredicate_contains(self(p), key.bytes(), key.length());
    return p->accept ? member : !member;
}

// Stored sets keep slots derived from this hash, so a change to it would make lookups miss members
// of sets saved earlier.
uint32_t StringSet_hash(const uint8_t* bytes, uint32_t length) { return HashDictionary_hash(bytes, length); }

// Follows the hash down the levels: level1 gives the base of a block in level2, that block gives a
// base in level3, and level3 gives the bucket number. An empty mark at any step means that no
// member has this hash.
bool StringSetPredicate_contains(const StringSetPredicate* set, const uint8_t* bytes, uint32_t length) {
    if (!set->hasIndex) return false;
    Slots s = slotsOf(StringSet_hash(bytes, length));
    uint16_t base2 = set->level1[s.l1];
    if (base2 == kEmpty) return false;
    uint16_t base3 = set->level2[base2 + s.l2];
    if (base3 == kEmpty) return false;
    uint16_t bucket = set->level3[base3 + s.l3];
    if (bucket == kEmpty) return false;
    // A bucket runs from its own start up to the next one. With starts {0, 2, 3}, bucket 0 holds
    // members 0 and 1, bucket 1 holds member 2; the extra last start closes the last bucket.
    for (uint32_t k = set->bucketStarts[bucket]; k < set->bucketStarts[bucket + 1]; ++k) {
        int order = compareBytes(set->blob + set->offsets[k], set->offsets[k + 1] - set->offsets[k], bytes, length);
        if (order == 0) return true;
        if (order > 0) break;
    }
    return false;
}

// Frees the arrays but leaves the head, so mode and method table stay. It also serves for
// half-built and half-loaded sets, where some arrays are still null.
void StringSetPredicate_clear(EngineCore* engine, StringSetPredicate* set) {
    for (void* p : {static_cast<void*>(set->level2), static_cast<void*>(set->level3),
                    static_cast<void*>(set->bucketStarts), static_cast<void*>(set->offsets),
                    static_cast<void*>(set->blob)})
        CoreServices_free(engine, p);
    // Without the nulls a later clear, such as the one in destroy, would free the same arrays
    // again.
    set->level2 = set->level3 = set->bucketStarts = nullptr;
    set->offsets = nullptr;
    set->blob = nullptr;
    set->hasIndex = 0;
    set->size2 = set->size3 = set->bucketCount = set->count = 0;
    std::fill(std::begin(set->level1), std::end(set->level1), kEmpty);
}

uint64_t StringSetPredicate_footprint(const StringSetPredicate* set) {
    if (!set->hasIndex) return 64;
    // A single member "abc" has size2 = 32, size3 = 64 and one bucket: 32 + 64 + 128 + 4 + 8 + 3 +
    // 64 = 303 bytes.
    return 32 + 2 * uint64_t(set->size2) + 2 * uint64_t(set->size3) + 2 * (uint64_t(set->bucketCount) + 1) +
           4 * (uint64_t(set->count) + 1) + set->offsets[set->count] + 64;
}

// Gathers the members, sorts them, counts blocks and buckets, allocates to size and then fills.
// Failures up to the size check leave the old contents in place; after that the set has been
// cleared, and a failed allocation leaves it empty.
bool StringSetPredicate_build(EngineCore* engine, StringSetPredicate* set, const DictionaryPredicate* source) {
    try {
        EngineVector<Member> members{EngineAllocator<Member>(engine)};
        uint64_t bytes = 0;
        if (HashEntry**** top = source->members.top)
            for (uint32_t i = 0; i < 16; ++i)
                for (uint32_t j = 0; top[i] && j < 32; ++j)
                    for (uint32_t k = 0; top[i][j] && k < 64; ++k)
                        for (const HashEntry* e = top[i][j][k]; e; e = e->next) {
                            // Tested before the push, so the 65535th member still goes in and the
                            // next one fails.
                            if (members.size() == kStringSetMostMembers) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
                            members.push_back({slotsOf(StringSet_hash(e->key, e->length)), e->key, e->length});
                            bytes += e->length;
                        }
        // Offsets are 32-bit, so the blob must not be longer than they can express. The sum is
        // kept in 64 bits and cannot wrap for 65535 lengths.
        if (bytes > UINT32_MAX) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
        StringSetPredicate_clear(engine, set);
        // No members is a success: the set stays without an index and lookups find nothing.
        if (members.empty()) return true;
        // Slot order puts the members of a block, and of a bucket, next to each other; byte order
        // within a bucket is what lets a lookup stop early.
        std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
            if (a.slots.l1 != b.slots.l1) return a.slots.l1 < b.slots.l1;
            if (a.slots.l2 != b.slots.l2) return a.slots.l2 < b.slots.l2;
            if (a.slots.l3 != b.slots.l3) return a.slots.l3 < b.slots.l3;
            return compareBytes(a.bytes, a.length, b.bytes, b.length) < 0;
        });
        // The blocks and buckets in use, numbered in slot order.
        uint32_t blocks2 = 0, blocks3 = 0, buckets = 0;
        for (size_t m = 0; m < members.size(); ++m) {
            const Slots& s = members[m].slots;
            const Slots* p = m ? &members[m - 1].slots : nullptr;
            // A change at one level forces a new block at the levels below, even if their slot
            // numbers repeat. Slots (0,1,5), (0,1,9), (2,1,9) count 2 level-2 blocks, 2 level-3
            // blocks and 3 buckets.
            bool new1 = !p || p->l1 != s.l1, new2 = new1 || p->l2 != s.l2, new3 = new2 || p->l3 != s.l3;
            blocks2 += new1, blocks3 += new2, buckets += new3;
        }
        // Built aside with null pointers, so the set receives either a complete index or none.
        StringSetPredicate built{};
        built.size2 = 32 * blocks2;
        built.size3 = 64 * blocks3;
        built.bucketCount = buckets;
        built.count = uint32_t(members.size());
        built.level2 = allocate<uint16_t>(engine, built.size2);
        built.level3 = allocate<uint16_t>(engine, built.size3);
        built.bucketStarts = allocate<uint16_t>(engine, buckets + 1);
        built.offsets = allocate<uint32_t>(engine, built.count + 1);
        built.blob = allocate<uint8_t>(engine, bytes);
        if (!built.level2 || !built.level3 || !built.bucketStarts || !built.offsets || !built.blob) {
            // Frees whichever of the five allocations succeeded.
            StringSetPredicate_clear(engine, &built);
            return false;
        }
        std::fill(std::begin(built.level1), std::end(built.level1), kEmpty);
        std::fill(built.level2, built.level2 + built.size2, kEmpty);
        std::fill(built.level3, built.level3 + built.size3, kEmpty);
        uint32_t base2 = 0, base3 = 0, bucket = 0, at = 0;
        for (size_t m = 0; m < members.size(); ++m) {
            const Slots& s = members[m].slots;
            const Slots* p = m ? &members[m - 1].slots : nullptr;
            bool new1 = !p || p->l1 != s.l1, new2 = new1 || p->l2 != s.l2, new3 = new2 || p->l3 != s.l3;
            // The pass repeats the tests of the counting pass, so the numbers stay within the
            // sizes allocated. In the example above the third member gets base2 = 32, base3 = 64
            // and bucket 2, stored at level1[2], level2[33] and level3[73].
            if (new1) base2 = 32 * (m ? base2 / 32 + 1 : 0), built.level1[s.l1] = uint16_t(base2);
            if (new2) base3 = 64 * (m ? base3 / 64 + 1 : 0), built.level2[base2 + s.l2] = uint16_t(base3);
            if (new3) bucket = m ? bucket + 1 : 0, built.level3[base3 + s.l3] = uint16_t(bucket),
                      built.bucketStarts[bucket] = uint16_t(m);
            built.offsets[m] = at;
            std::memcpy(built.blob + at, members[m].bytes, members[m].length);
            at += members[m].length;
        }
        // The closing entries: lookups read one start past the last bucket and one offset past the
        // last member.
        built.bucketStarts[buckets] = uint16_t(members.size());
        built.offsets[members.size()] = at;
        built.hasIndex = 1;
        // The assignment below overwrites the whole struct, so the head with its method table and
        // mode is saved into the copy first.
        built.head = set->head;
        *set = built;
        return true;
    } catch (const std::bad_alloc&) {
        // An error that is already held is kept instead of being replaced by the general one.
        return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
    }
}

SymbolPredicate* StringSetPredicate_toDictionary(EngineCore* engine, SymbolPredicate* p) {
    if (!SymbolPredicate_isA(engine, p, kStringSetPredicateTypeId))
        return Error_fail(engine, QU_ERR_NOT_SUPPORTED, static_cast<SymbolPredicate*>(nullptr));
    // The way to edit a read-only set: the result is a separate dictionary predicate with the same
    // mode and its own members.
    SymbolPredicateParams params = {p};
    return static_cast<SymbolPredicate*>(TypeRegistry_createWithParams(
        engine, TypeRegistry_find(engine, kDictionaryPredicateTypeId), &params, sizeof params));
}

const TypeRecord StringSetPredicate_typeRecord = ClassKit_class(
    kStringSetPredicateTypeId, kSymbolPredicateTypeId, &kClassTable, {.publicTable = &kFunctions});

}  // namespace qu

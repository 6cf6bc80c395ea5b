// Symbol predicates: whether the text of an alphabet symbol is accepted.
// SymbolPredicate (48) is the abstract base with anySymbol and evaluateAll
// over an alphabet; DictionaryPredicate (49) is the editable form over a
// hash dictionary, StringSetPredicate (50) the read-only, storable form with
// a three-level hash index of its own (version 257; 256 loaded).
#pragma once

#include <cstring>

#include <quillora/quillora.h>
#include <quillora/quillora_collections.h>
#include <quillora/quillora_lang.h>

namespace qu {

constexpr uint32_t kSymbolPredicateTypeId = QU_TYPE_SYMBOL_PREDICATE;
constexpr uint32_t kDictionaryPredicateTypeId = QU_TYPE_DICTIONARY_PREDICATE;
constexpr uint32_t kStringSetPredicateTypeId = QU_TYPE_STRING_SET_PREDICATE;
constexpr uint16_t kStringSetPredicateStorageVersion = 257;
// Bucket starts are u16: the most members a set holds.
constexpr uint32_t kStringSetMostMembers = 65535;

using ::SymbolPredicate;
using ::SymbolPredicateMethods;

struct DictionaryPredicate {
    SymbolPredicate head;
    HashDictionary members;  // UTF-8 keys, values unused
};

struct StringSetPredicate {
    SymbolPredicate head;
    uint8_t hasIndex;
    uint16_t level1[16];
    uint16_t* level2;  // size2 entries
    uint16_t* level3;  // size3 entries
    uint16_t* bucketStarts;  // bucketCount + 1
    uint32_t* offsets;       // count + 1
    uint8_t* blob;           // offsets[count] bytes
    uint32_t size2, size3, bucketCount, count;
};

// Unsigned bytes, a shorter text before its extensions (the order of the
// members in a set's bucket and a dictionary's chain). Member texts are
// mostly short words: a loop beats the library call for them.
inline int SymbolPredicate_compareBytes(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength) {
    const uint32_t common = aLength < bLength ? aLength : bLength;
    if (common <= 16) {
        for (uint32_t i = 0; i < common; ++i)
            if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    } else if (int order = std::memcmp(a, b, common)) {
        return order;
    }
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

inline const SymbolPredicateMethods* SymbolPredicate_methods(const SymbolPredicate* p) {
    return reinterpret_cast<const SymbolPredicateMethods*>(p->methods);
}

bool SymbolPredicate_construct(EngineCore* engine, void* predicate);
int32_t SymbolPredicate_anySymbol(EngineCore* engine, SymbolPredicate* predicate, Alphabet* alphabet);
bool SymbolPredicate_evaluateAll(EngineCore* engine, SymbolPredicate* predicate, Alphabet* alphabet, uint32_t op,
                                 uint8_t* bits);
// Whether the object is an instance of the type (by id).
bool SymbolPredicate_isA(EngineCore* engine, const void* object, uint32_t typeId);

// The hash of a member text and the set's lookup of UTF-8 bytes.
uint32_t StringSet_hash(const uint8_t* bytes, uint32_t length);
bool StringSetPredicate_contains(const StringSetPredicate* set, const uint8_t* bytes, uint32_t length);
// Membership of UTF-8 bytes in a dictionary predicate's members (the
// predicate's mode not applied).
bool DictionaryPredicate_contains(const DictionaryPredicate* dictionary, const uint8_t* bytes, uint32_t length);
// The test slots of the two classes, so that a caller testing many texts
// can recognise them and skip the per-text dispatch.
bool StringSetPredicate_test(EngineCore* engine, SymbolPredicate* predicate, const SymbolText* text);
bool DictionaryPredicate_test(EngineCore* engine, SymbolPredicate* predicate, const SymbolText* text);
// The index built from a dictionary predicate's members (the set's own
// arrays replaced); more than 65535 members is QU_ERR_LIMIT_EXCEEDED.
bool StringSetPredicate_build(EngineCore* engine, StringSetPredicate* set, const DictionaryPredicate* source);
void StringSetPredicate_clear(EngineCore* engine, StringSetPredicate* set);
uint64_t StringSetPredicate_footprint(const StringSetPredicate* set);
bool StringSetPredicate_load(EngineCore* engine, void* set, ObjectReader* reader, uint16_t storedVersion);
bool StringSetPredicate_store(EngineCore* engine, void* set, ObjectWriter* writer);

SymbolPredicate* DictionaryPredicate_toStringSet(EngineCore* engine, SymbolPredicate* predicate);
SymbolPredicate* StringSetPredicate_toDictionary(EngineCore* engine, SymbolPredicate* predicate);

extern const TypeRecord SymbolPredicate_typeRecord;
extern const TypeRecord DictionaryPredicate_typeRecord;
extern const TypeRecord StringSetPredicate_typeRecord;

}  // namespace qu

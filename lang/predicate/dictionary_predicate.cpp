// The editable predicate (DictionaryPredicate, type 49): member texts as the
// UTF-8 keys of a hash dictionary it owns; include and exclude insert or
// remove by the mode.
#include "base/charset/utf8_codec.h"
#include "base/collections/hash_dictionary.h"
#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "lang/alphabet/symbol_text.h"
#include "lang/predicate/symbol_predicate.h"

namespace qu {
namespace {

// The base sits first in the struct, so a pointer to the head is also a pointer to the whole
// predicate.
DictionaryPredicate* self(SymbolPredicate* p) { return reinterpret_cast<DictionaryPredicate*>(p); }
Dictionary* membersOf(DictionaryPredicate* d) { return reinterpret_cast<Dictionary*>(&d->members); }

bool newMembers(EngineCore* engine, DictionaryPredicate* d) {
    // The dictionary is embedded by value, so its method table is set here by hand, before its own
    // constructor runs.
    d->members.methods = &HashDictionary_methods.header;
    return HashDictionary_construct(engine, &d->members);
}

// The text as a UTF-8 key; false when a conversion ran out of memory.
template <class Use>
auto withKey(EngineCore* engine, const SymbolText* text, Use use) -> decltype(use(static_cast<EngineString*>(nullptr))) {
    // The key owns the converted bytes and the view below only borrows them, so neither may be
    // kept once the use callback returns.
    SymbolKey key(engine);
    // A null text takes the same way out as a failed read: a value-initialized result, which is
    // false for the bool callbacks here, and the dictionary is not touched.
    if (!text || !key.read(text)) return decltype(use(static_cast<EngineString*>(nullptr))){};
    EngineString view{nullptr, {const_cast<uint8_t*>(key.bytes()), key.length(), key.length()}, &Utf8Codec};
    return use(&view);
}

bool insert(EngineCore* engine, DictionaryPredicate* d, const SymbolText* text) {
    return withKey(engine, text, [&](EngineString* key) {
        uint8_t created = 0;
        // Success is a non-null entry. The created flag is required by the call but not looked at,
        // so the caller is not told whether the text was new.
        return HashDictionary_insert(engine, membersOf(d), key, &created) != nullptr;
    });
}

bool remove(EngineCore* engine, DictionaryPredicate* d, const SymbolText* text) {
    return withKey(engine, text, [&](EngineString* key) {
        uint8_t removed = 0;
        // As in insert, the flag is dropped: the result tells only whether the call succeeded, not
        // whether a member went away.
        return HashDictionary_remove(engine, membersOf(d), key, &removed);
    });
}

bool canMatch(EngineCore* engine, SymbolPredicate* p) {
    // In mode 0 the members are the refused texts, so some text is accepted whatever they are. In
    // mode 1 they are the accepted ones, so an empty dictionary matches nothing.
    return p->accept == 0 || !HashDictionary_isEmpty(engine, membersOf(self(p)));
}

// Empties the predicate by replacing the whole dictionary. With no members left the mode alone
// decides: 0 accepts every text, 1 accepts none.
bool reset(EngineCore* engine, SymbolPredicate* p, uint8_t accept) {
    DictionaryPredicate* d = self(p);
    HashDictionary_destroy(engine, &d->members);
    p->accept = accept;
    return newMembers(engine, d);
}

bool resetToAll(EngineCore* engine, SymbolPredicate* p) { return reset(engine, p, 0); }
bool resetToNone(EngineCore* engine, SymbolPredicate* p) { return reset(engine, p, 1); }
// In mode 0 the members are exceptions. After resetToAll, exclude("a") inserts "a" and the test
// refuses it; include("a") removes it and the test accepts it again. In mode 1 the two calls swap
// roles.
bool include(EngineCore* engine, SymbolPredicate* p, const SymbolText* text) {
    return p->accept ? insert(engine, self(p), text) : remove(engine, self(p), text);
}
bool exclude(EngineCore* engine, SymbolPredicate* p, const SymbolText* text) {
    return p->accept ? remove(engine, self(p), text) : insert(engine, self(p), text);
}

void destroy(EngineCore* engine, void* object) {
    // The members are released while the object that embeds them still stands, so this comes
    // before the base destructor.
    HashDictionary_destroy(engine, &static_cast<DictionaryPredicate*>(object)->members);
    Object_destroy(engine, object);
}

bool construct(EngineCore* engine, void* object) {
    // The base constructor sets mode 0, so a new predicate with its empty dictionary accepts every
    // text.
    return SymbolPredicate_construct(engine, object) && newMembers(engine, static_cast<DictionaryPredicate*>(object));
}

// A copy of a string set's mode and member texts.
bool constructFrom(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (size != sizeof(SymbolPredicateParams) || !params) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    // Nothing is read through this pointer until the type check below has passed; a null source
    // fails that check too.
    const auto* set = reinterpret_cast<const StringSetPredicate*>(static_cast<const SymbolPredicateParams*>(params)->source);
    if (!SymbolPredicate_isA(engine, set, kStringSetPredicateTypeId)) return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    if (!construct(engine, object)) return false;
    auto* d = static_cast<DictionaryPredicate*>(object);
    d->head.accept = set->head.accept;
    // An empty set has no index and null offsets, so hasIndex guards each step. Offsets {0, 3, 5}
    // give two members, of 3 and 2 bytes.
    for (uint32_t k = 0; set->hasIndex && k < set->count; ++k) {
        uint32_t length = set->offsets[k + 1] - set->offsets[k];
        EngineString key{nullptr, {set->blob + set->offsets[k], length, length}, &Utf8Codec};
        uint8_t created = 0;
        if (!HashDictionary_insert(engine, membersOf(d), &key, &created)) {
            // The object is already constructed at this point, so the texts copied so far must be
            // released here.
            destroy(engine, object);
            return false;
        }
    }
    return true;
}

const SymbolPredicateMethods kMethods = {
    {destroy, &DictionaryPredicate_typeRecord}, canMatch, DictionaryPredicate_test, resetToAll, include, resetToNone, exclude,
};
const ConstructorTable kConstructors = {construct, nullptr, constructFrom};
const ClassTable kClassTable = ClassKit_table(ClassKit_instanceSize<DictionaryPredicate>, &kMethods.header, &kConstructors);
const DictionaryPredicateFunctions kFunctions = {DictionaryPredicate_toStringSet};

}  // namespace

// The members' keys are UTF-8, as the text's key is: the chain is walked
// here, without the dictionary's key conversion and dispatch per test.
bool DictionaryPredicate_contains(const DictionaryPredicate* d, const uint8_t* bytes, uint32_t length) {
    // The hash must be the one the dictionary files its entries under; another one would walk the
    // wrong chain.
    HashEntry* const* bucket = HashDictionary_bucket(&d->members, HashDictionary_hash(bytes, length));
    if (!bucket) return false;
    // Chains ascend by unsigned bytes, a prefix first: stop at the first greater key.
    for (const HashEntry* e = *bucket; e; e = e->next) {
        // With the chain "ab", "abc", "b" and the text "abb", "ab" is smaller and the walk goes
        // on, "abc" is greater and ends it.
        int order = SymbolPredicate_compareBytes(e->key, e->length, bytes, length);
        if (order == 0) return true;
        if (order > 0) return false;
    }
    return false;
}

bool DictionaryPredicate_test(EngineCore* engine, SymbolPredicate* p, const SymbolText* text) {
    SymbolKey key(engine);
    bool member = text && key.read(text) && DictionaryPredicate_contains(self(p), key.bytes(), key.length());
    return p->accept ? member : !member;
}

SymbolPredicate* DictionaryPredicate_toStringSet(EngineCore* engine, SymbolPredicate* p) {
    if (!SymbolPredicate_isA(engine, p, kDictionaryPredicateTypeId))
        return Error_fail(engine, QU_ERR_NOT_SUPPORTED, static_cast<SymbolPredicate*>(nullptr));
    // The set's constructor copies the texts into its own blob, so later edits of this predicate
    // do not reach the new set.
    SymbolPredicateParams params = {p};
    return static_cast<SymbolPredicate*>(TypeRegistry_createWithParams(
        engine, TypeRegistry_find(engine, kStringSetPredicateTypeId), &params, sizeof params));
}

const TypeRecord DictionaryPredicate_typeRecord = ClassKit_class(
    kDictionaryPredicateTypeId, kSymbolPredicateTypeId, &kClassTable, {.publicTable = &kFunctions});

}  // namespace qu

/*
 * Answers which symbols of an alphabet a predicate accepts, either as one yes or no or as one bit
 * per symbol merged into the caller's array. Both queries check their arguments, then walk the
 * symbol numbers from 0, write each symbol's text into one shared scratch buffer and test it
 * there. Layout and empty symbols are settled without a test. The base constructor and the type
 * check that the derived predicates rely on are here as well.
 */
#include "lang/predicate/symbol_predicate.h"

#include "base/charset/utf8_codec.h"
#include "core/engine/core_services.h"
#include "core/memory/byte_buffer.h"
#include "core/object/object.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "lang/alphabet/alphabet.h"
#include "lang/alphabet/symbol_text.h"

namespace qu {
namespace {

// The three symbols whose texts are layout, not letters: never reported by
// anySymbol, always set by evaluateAll, like empty symbols.
bool isSkipped(EngineCore* engine, Alphabet* alphabet, uint16_t s) {
    return s == alphabet->lineFeedSymbol || s == alphabet->spaceSymbol || s == alphabet->noBreakSpaceSymbol ||
           Alphabet_methods(alphabet)->isEmptySymbol(engine, alphabet, s);
}

// 1 accepted, 0 refused, -1 the text could not be produced. The two own
// classes are tested on the bytes directly (what their test slot does with a
// UTF-8 text over the whole buffer), others through their slot.
int32_t testSymbol(EngineCore* engine, SymbolPredicate* p, Alphabet* alphabet, uint16_t s, ByteBuffer* scratch) {
    // The symbol's text is appended, so the previous one must be dropped first; the buffer itself
    // is reused.
    scratch->length = 0;
    if (!Alphabet_methods(alphabet)->appendSymbolText(engine, alphabet, s, scratch)) return -1;
    const auto test = SymbolPredicate_methods(p)->test;
    bool member;
    // The test slot's address tells the class, which makes the cast below valid. A class with its
    // own test slot takes the general path.
    if (test == StringSetPredicate_test)
        member = StringSetPredicate_contains(reinterpret_cast<const StringSetPredicate*>(p), scratch->bytes,
                                             scratch->length);
    else if (test == DictionaryPredicate_test)
        member = DictionaryPredicate_contains(reinterpret_cast<const DictionaryPredicate*>(p), scratch->bytes,
                                              scratch->length);
    else {
        SymbolText text = SymbolText_whole(engine, scratch, &Utf8Codec);
        return test(engine, p, &text) ? 1 : 0;
    }
    // The contains functions ignore the mode, so it is applied here; the slot call above has
    // already applied it.
    return (p->accept ? member : !member) ? 1 : 0;
}

// Merges eight new bits v into the old byte b. For v = 0101 and b = 0011, OR gives 0111, AND 0001
// and XOR 0110. An unknown operation leaves b as it was.
uint8_t combine(uint32_t op, uint8_t v, uint8_t b) {
    switch (op) {
        case QU_PREDICATE_OR: return uint8_t(v | b);
        case QU_PREDICATE_AND: return uint8_t(v & b);
        case QU_PREDICATE_XOR: return uint8_t(v ^ b);
        case QU_PREDICATE_NOT_OR: return uint8_t(~(v | b));
        case QU_PREDICATE_NOT_AND: return uint8_t(~(v & b));
        default: return b;
    }
}

bool checkArguments(EngineCore* engine, SymbolPredicate* p, Alphabet* alphabet) {
    if (!SymbolPredicate_isA(engine, p, kSymbolPredicateTypeId)) return Error_fail(engine, QU_ERR_NOT_SUPPORTED);
    // A null alphabet passes, because anySymbol gives it a meaning; evaluateAll refuses it on its
    // own.
    if (alphabet && !SymbolPredicate_isA(engine, alphabet, QU_TYPE_ALPHABET))
        return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    return true;
}

constexpr SymbolPredicateMethods abstractMethods() {
    // Slots other than the header stay null; the derived classes supply them.
    SymbolPredicateMethods methods{};
    methods.header = {Object_destroy, &SymbolPredicate_typeRecord};
    return methods;
}
const SymbolPredicateMethods SymbolPredicate_methodTable = abstractMethods();
const ConstructorTable SymbolPredicate_constructors = {SymbolPredicate_construct, nullptr, nullptr};
const ClassTable SymbolPredicate_classTable = ClassKit_table(
    ClassKit_instanceSize<SymbolPredicate>, &SymbolPredicate_methodTable.header, &SymbolPredicate_constructors);
const SymbolPredicateFunctions SymbolPredicate_functions = {SymbolPredicate_anySymbol, SymbolPredicate_evaluateAll};

}  // namespace

bool SymbolPredicate_isA(EngineCore* engine, const void* object, uint32_t typeId) {
    TypeHandle type = TypeRegistry_find(engine, typeId);
    // A null object or a type that is not found gives false, so callers can pass unchecked
    // pointers and raise their own error.
    return object && type && Object_isInstanceOf(engine, const_cast<void*>(object), type);
}

bool SymbolPredicate_construct(EngineCore* engine, void* object) {
    if (!Object_construct(engine, object)) return false;
    // Mode 0 makes members exceptions, so a predicate without members starts out accepting
    // everything.
    static_cast<SymbolPredicate*>(object)->accept = 0;
    return true;
}

int32_t SymbolPredicate_anySymbol(EngineCore* engine, SymbolPredicate* p, Alphabet* alphabet) {
    if (!checkArguments(engine, p, alphabet)) return -1;
    // Without an alphabet the question is whether the predicate could accept any text at all.
    if (!alphabet) return SymbolPredicate_methods(p)->canMatch(engine, p) ? 1 : 0;
    ScopedByteBuffer scratch(engine);
    const uint32_t count = Alphabet_methods(alphabet)->symbolCount(engine, alphabet);
    for (uint32_t s = 0; s < count; ++s) {
        if (isSkipped(engine, alphabet, uint16_t(s))) continue;
        int32_t accepted = testSymbol(engine, p, alphabet, uint16_t(s), &scratch.buffer);
        // Ends the walk both at the first accepted symbol (1) and at a text that could not be
        // produced (-1).
        if (accepted != 0) return accepted;
    }
    return 0;
}

bool SymbolPredicate_evaluateAll(EngineCore* engine, SymbolPredicate* p, Alphabet* alphabet, uint32_t op,
                                 uint8_t* bits) {
    if (!checkArguments(engine, p, alphabet)) return false;
    if (!alphabet || !bits) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    ScopedByteBuffer scratch(engine);
    const uint32_t count = Alphabet_methods(alphabet)->symbolCount(engine, alphabet);
    // Groups are counted in 32 bits: 65535 symbols make 8192 of them.
    for (uint32_t group = 0; group * 8 < count; ++group) {
        uint8_t v = 0;
        for (uint32_t bit = 0; bit < 8 && group * 8 + bit < count; ++bit) {
            auto s = uint16_t(group * 8 + bit);
            int32_t accepted = isSkipped(engine, alphabet, s) ? 1 : testSymbol(engine, p, alphabet, s, &scratch.buffer);
            if (accepted < 0) {
                // On failure the bits gathered so far are still merged, with the rest of the group
                // as 0; later groups are not touched.
                bits[group] = combine(op, v, bits[group]);
                return false;
            }
            // Symbol 10 lands in bit 2 of group 1.
            v = uint8_t(v | accepted << bit);
        }
        bits[group] = combine(op, v, bits[group]);
    }
    return true;
}

const TypeRecord SymbolPredicate_typeRecord =
    ClassKit_abstractClass(kSymbolPredicateTypeId, kObjectTypeId, &SymbolPredicate_classTable,
                           {.publicTable = &SymbolPredicate_functions});

}  // namespace qu

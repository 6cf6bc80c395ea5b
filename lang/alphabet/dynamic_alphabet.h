// DynamicAlphabet (type 42): the alphabet built at run time. Symbols are
// interned grapheme-cluster texts numbered in creation order; every derived
// property is computed from the texts on demand. Holds at most 65535
// symbols; counts are 32-bit so that the last id and the growth past it
// stay in range.
#pragma once

#include <quillora/quillora.h>

#include "core/type/class_kit.h"

namespace qu {

constexpr uint32_t kDynamicAlphabetTypeId = QU_TYPE_DYNAMIC_ALPHABET;
constexpr uint32_t kCompiledAlphabetTypeId = QU_TYPE_COMPILED_ALPHABET;
constexpr uint32_t kDynamicAlphabetVersion = ClassKit_version(1, 2);

struct DynamicAlphabet {
    DynamicAlphabetHead head;
    HashDictionary dictionary;  // UTF-8 text -> id; holds the non-empty symbols
    HashEntry** slots;          // by id; NULL for an empty symbol
    uint32_t symbolCount;
    uint32_t slotCapacity;      // a multiple of 16
    uint8_t internOnFind;
    // Cache of the variant forms: isolated, initial, medial and final tables
    // of symbolCount entries each, back to back; NULL until asked for.
    uint16_t* variantTables;
};
static_assert(offsetof(DynamicAlphabet, head.language) == 24, "the public head");

inline DynamicAlphabet* DynamicAlphabet_of(Alphabet* alphabet) { return reinterpret_cast<DynamicAlphabet*>(alphabet); }

// The id of UTF-8 text, or QU_NO_SYMBOL; never creates a symbol.
uint16_t DynamicAlphabet_findUtf8(const DynamicAlphabet* alphabet, const uint8_t* bytes, uint32_t length);
// The symbol of UTF-8 text through slot 5 (which creates it only when the
// alphabet interns on find).
uint16_t DynamicAlphabet_findText(EngineCore* engine, DynamicAlphabet* alphabet, const uint8_t* bytes,
                                  uint32_t length);
// The stored text of a symbol: NULL for an empty one or an id out of range.
const HashEntry* DynamicAlphabet_entry(const DynamicAlphabet* alphabet, uint32_t symbol);

// Slots whose bodies live beside the class: symbol flags and case mapping,
// variant forms.
int32_t DynamicAlphabet_testSymbolFlag(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);
int32_t DynamicAlphabet_isCasedSymbol(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);
bool DynamicAlphabet_mapCase(EngineCore* engine, Alphabet* alphabet, uint16_t symbol, CaseKind kind, CaseTriple* out);
bool DynamicAlphabet_getVariantForms(EngineCore* engine, Alphabet* alphabet, uint16_t symbol, VariantForms* out);
void DynamicAlphabet_dropVariantTables(EngineCore* engine, DynamicAlphabet* alphabet);

// Public [0]: a compiled alphabet made through the registry.
Alphabet* DynamicAlphabet_compile(EngineCore* engine, Alphabet* alphabet, uint64_t full);

extern const DynamicAlphabetFunctions DynamicAlphabet_functions;
extern const TypeRecord DynamicAlphabet_typeRecord;

}  // namespace qu

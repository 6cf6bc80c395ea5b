// Alphabet (type 41): the abstract base of symbol alphabets. It fixes the
// seven symbol fields, the 22 virtual slots and the public operations that
// work through them on any alphabet: text and symbol conversion, the script
// tests and equality of classification.
#pragma once

#include <quillora/quillora.h>

#include "core/type/class_kit.h"

namespace qu {

constexpr uint32_t kAlphabetTypeId = QU_TYPE_ALPHABET;
constexpr uint32_t kAlphabetVersion = ClassKit_version(1, 0, 2);
constexpr uint16_t kNoSymbol = QU_NO_SYMBOL;
constexpr uint32_t kMaxSymbols = QU_ALPHABET_MAX_SYMBOLS;

inline const AlphabetMethods* Alphabet_methods(const Alphabet* alphabet) {
    return reinterpret_cast<const AlphabetMethods*>(alphabet->methods);
}

bool Alphabet_construct(EngineCore* engine, void* alphabet);
// The seven symbol fields travel with every copy and conversion.
inline void Alphabet_copySymbolFields(Alphabet* to, const Alphabet* from) {
    to->specialSymbol1 = from->specialSymbol1;
    to->specialSymbol2 = from->specialSymbol2;
    to->specialSymbol3 = from->specialSymbol3;
    to->specialSymbol4 = from->specialSymbol4;
    to->lineFeedSymbol = from->lineFeedSymbol;
    to->spaceSymbol = from->spaceSymbol;
    to->noBreakSpaceSymbol = from->noBreakSpaceSymbol;
}
// Some code point of the text takes part in case mapping: it has a case
// entry and is not Georgian.
bool Alphabet_isCasedText(const uint32_t* codePoints, uint32_t count);

// Grows the array by the engine's growth rule, its capacity a multiple of
// 16; false (error recorded) when memory runs out.
bool SymbolArray_reserve(EngineCore* engine, SymbolArray* array, uint64_t needed);
bool SymbolArray_append(EngineCore* engine, SymbolArray* array, uint16_t symbol);
// The capacity that holds `needed` when `capacity` does not: the growth rule
// rounded up to a multiple of 16.
constexpr uint64_t SymbolCapacity_grown(uint64_t capacity, uint64_t needed) {
    uint64_t grown = capacity + capacity / 2;
    if (grown < needed) grown = needed;
    return (grown + 15) & ~uint64_t(15);
}

// ---- Public table ----------------------------------------------------------
bool Alphabet_textToSymbols(EngineCore* engine, Alphabet* alphabet, const EngineString* text, bool intern,
                            SymbolArray* out);
bool Alphabet_symbolsToText(EngineCore* engine, Alphabet* alphabet, SymbolSpan symbols, ByteBuffer* out);
int32_t Alphabet_isCased(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);
int32_t Alphabet_isArabicLetterSymbol(EngineCore* engine, Alphabet* alphabet, uint16_t symbol, ByteBuffer* scratch);
int32_t Alphabet_isArabicDigitSymbol(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);
int32_t Alphabet_isThaiDigitSymbol(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);
int32_t Alphabet_isDevanagariDigitSymbol(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);
bool Alphabet_equals(EngineCore* engine, Alphabet* alphabet, Alphabet* other);

// ---- The script tests over a symbol's text (slot 6), for classes that
// answer slots 18 to 23 from the definitions themselves --------------------
int32_t Alphabet_testHebrewText(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);
int32_t Alphabet_testIdeographicText(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);
int32_t Alphabet_testThaiText(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);
int32_t Alphabet_testDevanagariText(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);
int32_t Alphabet_testAsciiDigitText(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);
int32_t Alphabet_testArabicLetterText(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);

// Membership of the ideographic set of the script test.
bool Alphabet_isIdeographicCodePoint(uint32_t codePoint);

extern const AlphabetFunctions Alphabet_functions;
extern const TypeRecord Alphabet_typeRecord;

}  // namespace qu

// CompiledAlphabet (type 43): the read-only form of an alphabet. It keeps
// the numbering of the dynamic alphabet it is built from, holds every text
// in one UTF-8 block behind a three-level hash index, and precomputes what
// the dynamic form computes on demand: symbol flags, shared case records,
// script ranges, Arabic presentation forms, accent rings and width pairs.
#pragma once

#include <quillora/quillora.h>

#include "core/type/class_kit.h"

namespace qu {

constexpr uint32_t kCompiledAlphabetVersion = ClassKit_version(1, 2);
constexpr uint32_t kCompiledAlphabetFootprintProperty = 0x00040002;
constexpr uint32_t kMaxCaseRecords = 32767;  // indexes are i16 and -1 means none

struct CompiledEntry {
    uint32_t offset;  // of the text in the text block
    uint16_t symbol;
    uint16_t reserved;
};
static_assert(sizeof(CompiledEntry) == 8, "the stored entry");

struct SymbolRange {
    uint16_t first, last;  // both 0xFFFF when absent
};

struct CompiledAlphabet {
    Alphabet base;
    uint32_t symbolCount;
    // The index; level1 is NULL when no symbol has a text.
    uint16_t* level1;  // 16 slots into level2
    uint16_t* level2;  // blocks of 32 slots into level3
    uint32_t level2Length;
    uint16_t* level3;  // blocks of 64 bucket numbers
    uint32_t level3Length;
    uint16_t* bucketStarts;  // bucketCount + 1
    uint32_t bucketCount;
    CompiledEntry* entries;  // entryCount + 1, the last holding the text length
    uint32_t entryCount;
    uint8_t* textBlock;
    uint16_t* symbolEntries;  // by symbol; 0xFFFF for an empty one
    uint8_t* symbolFlags;     // a bit a symbol, or NULL
    CaseTriple* caseRecords;
    uint32_t recordCount;
    uint32_t usableRecordCount;
    void* caseIndex[3];  // by kind: i8 entries below 128 records, else i16; NULL when absent
    uint16_t* variantTables;  // isolated, initial, medial, final: symbolCount each, or NULL
    uint16_t* accentRing;     // symbolCount
    uint16_t* widthPairIndex; // symbolCount, widthPairs.count for none; NULL without pairs
    U32Array widthPairs;      // (wide << 16) | narrow
    SymbolRange casedRanges[2];
    SymbolRange ideographicRanges[2];
    uint16_t ideographicExtras[2];  // the symbols of U+4E00 and U+30FC
    SymbolRange thaiRange, devanagariRange, asciiDigitRange, hebrewRange;
    uint16_t* devanagariOthers;
    uint32_t devanagariOtherCount;
    uint8_t full;  // built or read with the derived tables
    // In memory only: the symbol of each BMP code point whose UTF-8 form is
    // a symbol text, so that single code points are found without hashing;
    // NULL when no symbol is one BMP code point.
    uint16_t* bmpSymbols;
};

inline CompiledAlphabet* CompiledAlphabet_of(Alphabet* alphabet) { return reinterpret_cast<CompiledAlphabet*>(alphabet); }

uint16_t CompiledAlphabet_findUtf8(const CompiledAlphabet* alphabet, const uint8_t* bytes, uint32_t length);
// The text of a symbol in the block; false for an empty symbol.
bool CompiledAlphabet_text(const CompiledAlphabet* alphabet, uint32_t symbol, const uint8_t** bytes, uint32_t* length);

// The direct table of single BMP code points, made from the index.
bool CompiledAlphabet_buildBmpTable(EngineCore* engine, CompiledAlphabet* alphabet);

// The derived tables, computed once the index and the case data exist.
bool CompiledAlphabet_buildFlagsAndCases(EngineCore* engine, CompiledAlphabet* alphabet, Alphabet* source);
bool CompiledAlphabet_buildRanges(EngineCore* engine, CompiledAlphabet* alphabet);
bool CompiledAlphabet_buildVariantTables(EngineCore* engine, CompiledAlphabet* alphabet);
bool CompiledAlphabet_buildAccentRings(EngineCore* engine, CompiledAlphabet* alphabet, bool full);
bool CompiledAlphabet_buildWidthPairs(EngineCore* engine, CompiledAlphabet* alphabet, bool full);
int32_t CompiledAlphabet_caseIndex(const CompiledAlphabet* alphabet, uint32_t kind, uint32_t symbol);
bool CompiledAlphabet_isIdeographic(const CompiledAlphabet* alphabet, uint32_t symbol);
// Index width of the case tables: 1 byte below 128 records, else 2.
inline uint32_t CompiledAlphabet_caseIndexWidth(const CompiledAlphabet* alphabet) {
    return alphabet->recordCount < 128 ? 1 : 2;
}
// Frees every table and leaves the record as the default constructor does.
void CompiledAlphabet_clear(EngineCore* engine, CompiledAlphabet* alphabet);

// The object form (storage version 259; 256 to 258 are read).
constexpr uint16_t kCompiledAlphabetStorageVersion = 259;
extern const ISerializable CompiledAlphabet_serializable;

// Public [0] to [2]: the compact transfer form.
bool CompiledAlphabet_compactSize(EngineCore* engine, Alphabet* alphabet, const void* unused, uint64_t* size);
bool CompiledAlphabet_writeCompact(EngineCore* engine, Alphabet* alphabet, ObjectWriter* writer);
Alphabet* CompiledAlphabet_readCompact(EngineCore* engine, ObjectReader* reader);
// Public [3]: a dynamic alphabet with the same symbols.
Alphabet* CompiledAlphabet_toDynamic(EngineCore* engine, Alphabet* alphabet);

extern const CompiledAlphabetFunctions CompiledAlphabet_functions;
extern const TypeRecord CompiledAlphabet_typeRecord;

}  // namespace qu

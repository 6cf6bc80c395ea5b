/* Quillora engine: symbol alphabets. An alphabet numbers the grapheme
 * clusters a recognizer knows by 16-bit symbol ids; components use and
 * derive alphabets through these records and tables. */
#ifndef QUILLORA_LANG_H
#define QUILLORA_LANG_H

#include "quillora_types.h"
#include "quillora_records.h"
#include "quillora_streams.h"
#include "quillora_codec.h"
#include "quillora_services.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Symbols ------------------------------------------------------------------------------ */
#define QU_NO_SYMBOL 0xFFFFu          /* "no symbol" in every argument, result and table */
#define QU_ALPHABET_MAX_SYMBOLS 65535u /* ids run from 0 to the count - 1 */

/* The casing context of mapCase (bits). */
typedef uint32_t CaseKind;
#define QU_CASE_KIND_DEFAULT 0u
#define QU_CASE_KIND_KEEP_ACCENTS 1u /* upper-casing keeps the Greek accents */
#define QU_CASE_KIND_FINAL 2u        /* the symbol ends a word (final sigma) */

/* The text of one symbol: a grapheme iterator positioned on it. The text is
 * the bytes from clusterStart.offset up to next.offset of the buffer, in the
 * iterator's codec; nothing else of the record is read. */
typedef GraphemeIterator SymbolText;

/* Growable array of symbols; a zeroed record is empty, its owner frees
 * items through the engine allocator. */
typedef struct SymbolArray {
    uint16_t* items;
    uint32_t count;
    uint32_t capacity;
} SymbolArray;
QU_STATIC_ASSERT(sizeof(SymbolArray) == 16 && offsetof(SymbolArray, count) == 8 &&
                     offsetof(SymbolArray, capacity) == 12,
                 "SymbolArray layout");

/* A run of symbols passed by value. */
typedef struct SymbolSpan {
    const uint16_t* symbols;
    uint32_t count;
} SymbolSpan;
QU_STATIC_ASSERT(sizeof(SymbolSpan) == 16 && offsetof(SymbolSpan, count) == 8, "SymbolSpan layout");

typedef struct CaseTriple {
    uint16_t lower;
    uint16_t upper;
    uint16_t upperPlain; /* upper without diacritics */
} CaseTriple;
QU_STATIC_ASSERT(sizeof(CaseTriple) == 6 && offsetof(CaseTriple, upper) == 2 && offsetof(CaseTriple, upperPlain) == 4,
                 "CaseTriple layout");

/* Arabic presentation forms linked to a symbol. */
typedef struct VariantForms {
    uint16_t isolated; /* the base letter */
    uint16_t initial;
    uint16_t medial;
    uint16_t final;
} VariantForms;
QU_STATIC_ASSERT(sizeof(VariantForms) == 8 && offsetof(VariantForms, initial) == 2 &&
                     offsetof(VariantForms, medial) == 4 && offsetof(VariantForms, final) == 6,
                 "VariantForms layout");

/* ---- Alphabet (QU_TYPE_ALPHABET, abstract, base Object) -------------------------------- */
/* Every symbol field is QU_NO_SYMBOL after construction. */
typedef struct Alphabet {
    const MethodTable* methods;
    uint16_t specialSymbol1; /* the four special symbols are the caller's */
    uint16_t specialSymbol2;
    uint16_t specialSymbol3;
    uint16_t specialSymbol4; /* while unset, a dynamic alphabet reports no symbol flags */
    uint16_t lineFeedSymbol;     /* text U+000A */
    uint16_t spaceSymbol;        /* text U+0020 */
    uint16_t noBreakSpaceSymbol; /* text U+00A0 */
} Alphabet;
QU_STATIC_ASSERT(offsetof(Alphabet, specialSymbol1) == 8 && offsetof(Alphabet, specialSymbol2) == 10 &&
                     offsetof(Alphabet, specialSymbol3) == 12 && offsetof(Alphabet, specialSymbol4) == 14 &&
                     offsetof(Alphabet, lineFeedSymbol) == 16 && offsetof(Alphabet, spaceSymbol) == 18 &&
                     offsetof(Alphabet, noBreakSpaceSymbol) == 20 && sizeof(Alphabet) == 24,
                 "Alphabet layout");

/* Three-valued results: 1 yes, 0 no, -1 the symbol's text could not be
 * produced. Slots 15 to 17 may be NULL: check before calling them. */
typedef struct AlphabetMethods {
    MethodTable header;                                                                          /* 0, 1 */
    uint16_t (*symbolCount)(EngineCore* engine, Alphabet* alphabet);                              /* 2 */
    uint16_t (*internSymbol)(EngineCore* engine, Alphabet* alphabet, const SymbolText* text);     /* 3 */
    uint16_t (*appendSymbol)(EngineCore* engine, Alphabet* alphabet);                             /* 4 */
    uint16_t (*findSymbol)(EngineCore* engine, Alphabet* alphabet, const SymbolText* text);       /* 5 */
    bool (*appendSymbolText)(EngineCore* engine, Alphabet* alphabet, uint16_t symbol, ByteBuffer* out); /* 6 */
    bool (*isEmptySymbol)(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);               /* 7 */
    int32_t (*testSymbolFlag)(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);           /* 8 */
    int32_t (*isCasedSymbol)(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);            /* 9 */
    int32_t (*hasSymbolFlags)(EngineCore* engine, Alphabet* alphabet);                            /* 10 */
    int32_t (*hasCaseMappings)(EngineCore* engine, Alphabet* alphabet);                           /* 11 */
    bool (*mapCase)(EngineCore* engine, Alphabet* alphabet, uint16_t symbol, CaseKind kind, CaseTriple* out); /* 12 */
    int32_t (*hasVariantForms)(EngineCore* engine, Alphabet* alphabet);                           /* 13 */
    bool (*getVariantForms)(EngineCore* engine, Alphabet* alphabet, uint16_t symbol, VariantForms* out); /* 14 */
    uint16_t (*nextAccentVariant)(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);       /* 15 */
    bool (*hasWidthVariants)(EngineCore* engine, Alphabet* alphabet);                             /* 16 */
    bool (*getWidthVariants)(EngineCore* engine, Alphabet* alphabet, uint16_t symbol, uint32_t* pair); /* 17 */
    int32_t (*testArabicLetter)(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);         /* 18 */
    int32_t (*testHebrew)(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);               /* 19 */
    int32_t (*testIdeographic)(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);          /* 20 */
    int32_t (*testThai)(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);                 /* 21 */
    int32_t (*testDevanagari)(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);           /* 22 */
    int32_t (*testAsciiDigit)(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);           /* 23 */
} AlphabetMethods;
QU_STATIC_ASSERT(offsetof(AlphabetMethods, symbolCount) == 2 * sizeof(void*) &&
                     offsetof(AlphabetMethods, mapCase) == 12 * sizeof(void*) &&
                     offsetof(AlphabetMethods, nextAccentVariant) == 15 * sizeof(void*) &&
                     offsetof(AlphabetMethods, testArabicLetter) == 18 * sizeof(void*) &&
                     sizeof(AlphabetMethods) == 24 * sizeof(void*),
                 "Alphabet slots 2 to 23");

/* The public table of QU_TYPE_ALPHABET. */
typedef struct AlphabetFunctions {
    /* Appends one symbol per grapheme cluster of the text (out is not
     * cleared); without intern an unknown cluster appends QU_NO_SYMBOL. */
    bool (*textToSymbols)(EngineCore* engine, Alphabet* alphabet, const EngineString* text, bool intern,
                          SymbolArray* out);
    /* out's length is set to 0, then the symbols' UTF-8 texts follow. */
    bool (*symbolsToText)(EngineCore* engine, Alphabet* alphabet, SymbolSpan symbols, ByteBuffer* out);
    int32_t (*isCased)(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);
    int32_t (*isArabicLetterSymbol)(EngineCore* engine, Alphabet* alphabet, uint16_t symbol, ByteBuffer* scratch);
    int32_t (*isArabicDigitSymbol)(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);
    int32_t (*isThaiDigitSymbol)(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);
    int32_t (*isDevanagariDigitSymbol)(EngineCore* engine, Alphabet* alphabet, uint16_t symbol);
    /* Whether the two classify every symbol alike; texts are not compared. */
    bool (*equals)(EngineCore* engine, Alphabet* alphabet, Alphabet* other);
} AlphabetFunctions;
QU_STATIC_ASSERT(sizeof(AlphabetFunctions) == 8 * sizeof(void*), "Alphabet public slots 0 to 7");

/* ---- DynamicAlphabet (QU_TYPE_DYNAMIC_ALPHABET, base Alphabet) ------------------------- */
/* The head of a dynamic alphabet; its private fields follow. A component
 * chooses the language of mapCase by writing it. */
typedef struct DynamicAlphabetHead {
    Alphabet base;
    uint32_t language; /* SpecialCasingLanguage: 0 none, 1 Lithuanian, 2 Turkish, 3 Azerbaijani */
} DynamicAlphabetHead;
QU_STATIC_ASSERT(offsetof(DynamicAlphabetHead, language) == 24, "DynamicAlphabet layout");

/* The public table of QU_TYPE_DYNAMIC_ALPHABET. */
typedef struct DynamicAlphabetFunctions {
    /* A new compiled alphabet (QU_TYPE_COMPILED_ALPHABET) of a dynamic
     * one, built with its derived tables when full is not 0. */
    Alphabet* (*compile)(EngineCore* engine, Alphabet* alphabet, uint64_t full);
} DynamicAlphabetFunctions;
QU_STATIC_ASSERT(sizeof(DynamicAlphabetFunctions) == sizeof(void*), "DynamicAlphabet public slot 0");

/* The parameter block of the dynamic alphabet's parameter constructor: the
 * alphabet to copy, of any class. */
typedef struct DynamicAlphabetParams {
    Alphabet* source;
} DynamicAlphabetParams;
QU_STATIC_ASSERT(sizeof(DynamicAlphabetParams) == 8, "an 8-byte block");

/* ---- CompiledAlphabet (QU_TYPE_COMPILED_ALPHABET, base Alphabet) ----------------------- */
/* The parameter block of its parameter constructor. */
typedef struct CompiledAlphabetParams {
    Alphabet* source; /* a dynamic alphabet */
    uint64_t full;    /* not 0: with symbol flags, case data and script ranges */
} CompiledAlphabetParams;
QU_STATIC_ASSERT(sizeof(CompiledAlphabetParams) == 16, "a 16-byte block");

/* The public table of QU_TYPE_COMPILED_ALPHABET. */
typedef struct CompiledAlphabetFunctions {
    /* Adds the length of the compact form to *size; the third argument is
     * not read. */
    bool (*compactSize)(EngineCore* engine, Alphabet* alphabet, const void* unused, uint64_t* size);
    bool (*writeCompact)(EngineCore* engine, Alphabet* alphabet, ObjectWriter* writer);
    Alphabet* (*readCompact)(EngineCore* engine, ObjectReader* reader);
    /* A new dynamic alphabet with the same symbols. */
    Alphabet* (*toDynamic)(EngineCore* engine, Alphabet* alphabet);
} CompiledAlphabetFunctions;
QU_STATIC_ASSERT(sizeof(CompiledAlphabetFunctions) == 4 * sizeof(void*), "CompiledAlphabet public slots 0 to 3");

/* ---- SymbolGraph (QU_TYPE_SYMBOL_GRAPH, base Object) ---------------------------------- */
/* Build input: nodes with ordered sequences of symbols, each symbol with a
 * flag (only its low two bits are kept) and each sequence with a tag. Node
 * ids and symbols must lie below the build's bound; ids must be distinct. */
typedef struct SymbolGraphSequence {
    const uint16_t* symbols;
    uint32_t length;
    const uint16_t* flags; /* one per symbol */
    uint64_t unused;       /* not read */
    uint16_t tag;
} SymbolGraphSequence;
QU_STATIC_ASSERT(sizeof(SymbolGraphSequence) == 40 && offsetof(SymbolGraphSequence, length) == 8 &&
                     offsetof(SymbolGraphSequence, flags) == 16 && offsetof(SymbolGraphSequence, tag) == 32,
                 "SymbolGraphSequence layout");

typedef struct SymbolGraphNode {
    uint16_t id;
    const SymbolGraphSequence* sequences;
    uint32_t count;
} SymbolGraphNode;
QU_STATIC_ASSERT(sizeof(SymbolGraphNode) == 24 && offsetof(SymbolGraphNode, sequences) == 8 &&
                     offsetof(SymbolGraphNode, count) == 16,
                 "SymbolGraphNode layout");

typedef struct SymbolGraphNodeList {
    const SymbolGraphNode* nodes;
    uint32_t count;
} SymbolGraphNodeList;
QU_STATIC_ASSERT(sizeof(SymbolGraphNodeList) == 16 && offsetof(SymbolGraphNodeList, count) == 8,
                 "SymbolGraphNodeList layout");

/* Entries are (symbol index << 2) | flag; entry and lastEntry answer
 * QU_GRAPH_AT_END exactly at the end and QU_GRAPH_NO_ENTRY beyond it. */
#define QU_GRAPH_AT_END 0xFFFFFFFEu
#define QU_GRAPH_NO_ENTRY 0xFFFFFFFFu

typedef struct SymbolGraph SymbolGraph;
struct SymbolGraph {
    const MethodTable* methods;
    uint8_t attribute; /* the builder's, not read here */
    uint8_t hasFlag1;  /* some entry has the flag 1 */
    uint8_t hasFlag3;  /* some entry has the flag 3 */
    uint16_t symbolCount;
    uint16_t* symbols; /* the used symbols in increasing order */
    uint16_t minSymbol; /* QU_NO_SYMBOL in an empty graph */
    uint16_t maxSymbol;
    PackedIntArray* entries;
    uint32_t sequenceOffsetCount; /* 0 in the simple layout */
    uint32_t* sequenceOffsets;
    uint16_t* sequenceTags;
    uint32_t nodeOffsetCount; /* the node bound + 1 */
    uint32_t* nodeOffsets;
    uint32_t* symbolNodeOffsets; /* maxSymbol - minSymbol + 2 */
    uint16_t* symbolNodes;
    /* The access operations of the graph's layout. */
    uint32_t (*sequenceCount)(EngineCore* engine, const SymbolGraph* graph, uint16_t node);
    uint32_t (*entry)(EngineCore* engine, const SymbolGraph* graph, uint16_t node, uint16_t sequence, uint8_t index);
    uint32_t (*lastEntry)(EngineCore* engine, const SymbolGraph* graph, uint16_t node, uint16_t sequence,
                          uint8_t index);
    uint32_t (*sequenceLength)(EngineCore* engine, const SymbolGraph* graph, uint16_t node, uint16_t sequence);
    uint32_t (*sequenceTag)(EngineCore* engine, const SymbolGraph* graph, uint16_t node, uint16_t sequence);
    uint32_t (*nodesWithSymbol)(EngineCore* engine, const SymbolGraph* graph, uint16_t symbol, const uint16_t** list);
};
QU_STATIC_ASSERT(offsetof(SymbolGraph, attribute) == 8 && offsetof(SymbolGraph, hasFlag1) == 9 &&
                     offsetof(SymbolGraph, hasFlag3) == 10 && offsetof(SymbolGraph, symbolCount) == 12 &&
                     offsetof(SymbolGraph, symbols) == 16 && offsetof(SymbolGraph, minSymbol) == 24 &&
                     offsetof(SymbolGraph, maxSymbol) == 26 && offsetof(SymbolGraph, entries) == 32,
                 "SymbolGraph layout");
QU_STATIC_ASSERT(offsetof(SymbolGraph, sequenceOffsetCount) == 40 && offsetof(SymbolGraph, sequenceOffsets) == 48 &&
                     offsetof(SymbolGraph, sequenceTags) == 56 && offsetof(SymbolGraph, nodeOffsetCount) == 64 &&
                     offsetof(SymbolGraph, nodeOffsets) == 72 && offsetof(SymbolGraph, symbolNodeOffsets) == 80 &&
                     offsetof(SymbolGraph, symbolNodes) == 88,
                 "SymbolGraph layout");
QU_STATIC_ASSERT(offsetof(SymbolGraph, sequenceCount) == 96 && offsetof(SymbolGraph, entry) == 104 &&
                     offsetof(SymbolGraph, lastEntry) == 112 && offsetof(SymbolGraph, sequenceLength) == 120 &&
                     offsetof(SymbolGraph, sequenceTag) == 128 && offsetof(SymbolGraph, nodesWithSymbol) == 136 &&
                     sizeof(SymbolGraph) == 144,
                 "SymbolGraph access operations");

/* The public table of QU_TYPE_SYMBOL_GRAPH. */
typedef struct SymbolGraphFunctions {
    bool (*build)(EngineCore* engine, SymbolGraph* graph, uint16_t bound, uint8_t attribute,
                  const SymbolGraphNodeList* nodes);
    /* Whether some code point of first .. last has a symbol in both
     * alphabets and the symbol of a is a node with an entry. */
    bool (*anySharedCharacter)(EngineCore* engine, SymbolGraph* graph, Alphabet* a, Alphabet* b, uint32_t first,
                               int32_t last);
} SymbolGraphFunctions;
QU_STATIC_ASSERT(sizeof(SymbolGraphFunctions) == 2 * sizeof(void*), "SymbolGraph public slots 0 and 1");

/* ---- Symbol predicates (QU_TYPE_SYMBOL_PREDICATE, abstract, base Object) ---------------- */
/* Whether the text of a symbol is accepted: accept 1 accepts exactly the
 * member texts, 0 every text except them. */
typedef struct SymbolPredicate {
    const MethodTable* methods;
    uint8_t accept;
} SymbolPredicate;
QU_STATIC_ASSERT(offsetof(SymbolPredicate, accept) == 8 && sizeof(SymbolPredicate) == 16, "SymbolPredicate layout");

typedef struct SymbolPredicateMethods {
    MethodTable header;                                                                          /* 0, 1 */
    bool (*canMatch)(EngineCore* engine, SymbolPredicate* predicate);                            /* 2 */
    bool (*test)(EngineCore* engine, SymbolPredicate* predicate, const SymbolText* text);         /* 3 */
    bool (*resetToAll)(EngineCore* engine, SymbolPredicate* predicate);                          /* 4 */
    bool (*include)(EngineCore* engine, SymbolPredicate* predicate, const SymbolText* text);      /* 5 */
    bool (*resetToNone)(EngineCore* engine, SymbolPredicate* predicate);                         /* 6 */
    bool (*exclude)(EngineCore* engine, SymbolPredicate* predicate, const SymbolText* text);      /* 7 */
} SymbolPredicateMethods;
QU_STATIC_ASSERT(offsetof(SymbolPredicateMethods, canMatch) == 2 * sizeof(void*) &&
                     sizeof(SymbolPredicateMethods) == 8 * sizeof(void*),
                 "SymbolPredicate slots 2 to 7");

/* How evaluateAll combines each byte v it builds with the caller's byte b. */
#define QU_PREDICATE_OR 0u
#define QU_PREDICATE_AND 1u
#define QU_PREDICATE_XOR 2u
#define QU_PREDICATE_NOT_OR 3u  /* b := not (v or b) */
#define QU_PREDICATE_NOT_AND 4u /* b := not (v and b) */

/* The public table of QU_TYPE_SYMBOL_PREDICATE. */
typedef struct SymbolPredicateFunctions {
    /* 1 some symbol's text is accepted, 0 none, -1 a text could not be
     * produced; with a NULL alphabet, canMatch. */
    int32_t (*anySymbol)(EngineCore* engine, SymbolPredicate* predicate, Alphabet* alphabet);
    /* One bit per symbol into (symbol count + 7) / 8 bytes, least
     * significant bit first. */
    bool (*evaluateAll)(EngineCore* engine, SymbolPredicate* predicate, Alphabet* alphabet, uint32_t op, uint8_t* bits);
} SymbolPredicateFunctions;
QU_STATIC_ASSERT(sizeof(SymbolPredicateFunctions) == 2 * sizeof(void*), "SymbolPredicate public slots 0 and 1");

/* DictionaryPredicate (QU_TYPE_DICTIONARY_PREDICATE): editable; its block
 * names a StringSetPredicate to copy. StringSetPredicate
 * (QU_TYPE_STRING_SET_PREDICATE): read-only and storable; its block names a
 * DictionaryPredicate to build from. */
typedef struct SymbolPredicateParams {
    const SymbolPredicate* source;
} SymbolPredicateParams;
QU_STATIC_ASSERT(sizeof(SymbolPredicateParams) == 8, "an 8-byte block");

/* The public tables of 49 and 50: the other form, new and unreferenced. */
typedef struct DictionaryPredicateFunctions {
    SymbolPredicate* (*toStringSet)(EngineCore* engine, SymbolPredicate* predicate);
} DictionaryPredicateFunctions;
typedef struct StringSetPredicateFunctions {
    SymbolPredicate* (*toDictionary)(EngineCore* engine, SymbolPredicate* predicate);
} StringSetPredicateFunctions;
QU_STATIC_ASSERT(sizeof(DictionaryPredicateFunctions) == sizeof(void*) &&
                     sizeof(StringSetPredicateFunctions) == sizeof(void*),
                 "one public slot each");

#ifdef __cplusplus
}
#endif

#endif

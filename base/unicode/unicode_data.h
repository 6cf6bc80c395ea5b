// UnicodeData (type 96, a service): the character database of the engine,
// after the Unicode Character Database 11.0.0. Every function is pure over
// constant tables; the grapheme iterator changes only the caller's record.
#pragma once

#include <quillora/quillora.h>

#include <cstddef>
#include <cstdint>

#include "core/memory/byte_buffer.h"

namespace qu {

constexpr uint32_t kUnicodeDataTypeId = QU_TYPE_UNICODE_DATA;
constexpr uint32_t kNoCodePoint = QU_NO_CODE_POINT;  // "none" in the Unicode and codec functions

// One bit per decomposition type; an untagged mapping is canonical.
enum DecompositionTag : uint32_t {
    kDecompositionCanonical = 1,
    kDecompositionFont = 2,
    kDecompositionNoBreak = 4,
    kDecompositionInitial = 8,
    kDecompositionMedial = 16,
    kDecompositionFinal = 32,
    kDecompositionIsolated = 64,
    kDecompositionCircle = 128,
    kDecompositionSuper = 256,
    kDecompositionSub = 512,
    kDecompositionVertical = 1024,
    kDecompositionWide = 2048,
    kDecompositionNarrow = 4096,
    kDecompositionSmall = 8192,
    kDecompositionSquare = 16384,
    kDecompositionFraction = 32768,
    kDecompositionCompat = 65536,
};

// Result of UnicodeData_graphemeBreak: exactly one bit, or 0.
enum GraphemeBreakFlag : uint32_t {
    kGraphemeCR = 1,
    kGraphemeLF = 2,
    kGraphemeControl = 4,
    kGraphemeExtend = 8,
    kGraphemeL = 16,
    kGraphemeV = 32,
    kGraphemeT = 64,
    kGraphemeLV = 128,
    kGraphemeLVT = 256,
    kGraphemePrepend = 512,
};

enum WordBreakValue : uint32_t {
    kWordBreakFormat = 0,
    kWordBreakKatakana = 1,
    kWordBreakALetter = 2,
    kWordBreakMidLetter = 3,
    kWordBreakMidNum = 4,
    kWordBreakNumeric = 5,
    kWordBreakExtendNumLet = 6,
    kWordBreakOther = 7,
    kWordBreakCR = 8,
    kWordBreakDoubleQuote = 9,
    kWordBreakExtend = 10,
    kWordBreakHebrewLetter = 11,
    kWordBreakLF = 12,
    kWordBreakMidNumLet = 13,
    kWordBreakNewline = 14,
    kWordBreakRegionalIndicator = 15,
    kWordBreakSingleQuote = 16,
    kWordBreakWSegSpace = 17,
    kWordBreakZWJ = 18,
};

// A few script values the engine's own rules name (0 = no script).
enum ScriptValue : uint32_t {
    kScriptNone = 0,
    kScriptInherited = 1,
    kScriptLatin = 2,
    kScriptGreek = 4,
    kScriptArabic = 5,
    kScriptHebrew = 6,
    kScriptDevanagari = 22,
    kScriptGeorgian = 24,
    kScriptGujarati = 27,
    kScriptTamil = 53,
};

enum SpecialCasingLanguage : uint32_t {
    kCasingLanguageAny = 0,
    kCasingLanguageLithuanian = 1,
    kCasingLanguageTurkish = 2,
    kCasingLanguageAzerbaijani = 3,
};

enum CasingCondition : uint32_t {
    kCasingNotFirstCluster = 1,
    kCasingFinalSigma = 2,
    kCasingAfterSoftDotted = 4,
    kCasingMoreAbove = 8,
    kCasingAfterI = 16,
    kCasingNotBeforeDot = 32,
};

// The three mappings of a CaseMappingEntry by their offset in the entry.
enum CaseMode : uint32_t {
    kCaseLower = 0,
    kCaseUpper = 16,
    kCaseTitle = 32,
};

using ::DecompositionResult;

using ::CaseMappingEntry;

// The mapping a CaseMode selects: its code points and, behind them, its length.
inline const uint32_t* CaseMappingEntry_mapping(const CaseMappingEntry* entry, uint32_t mode, uint32_t* length) {
    const uint8_t* at = reinterpret_cast<const uint8_t*>(entry) + mode;
    *length = *reinterpret_cast<const uint32_t*>(at + sizeof(void*));
    return *reinterpret_cast<const uint32_t* const*>(at);
}

using ::CasingContext;

using ::GraphemeIterator;

uint32_t UnicodeData_combiningClass(uint32_t codePoint);
bool UnicodeData_decompose(uint32_t codePoint, DecompositionResult* result);
// version: major << 24 | minor << 16 | update << 8.
bool UnicodeData_decomposeForVersion(uint32_t codePoint, uint32_t version, DecompositionResult* result);
uint32_t UnicodeData_compose(uint32_t first, uint32_t second);
uint32_t UnicodeData_graphemeBreak(uint32_t codePoint);
uint32_t UnicodeData_wordBreak(uint32_t codePoint);
uint32_t UnicodeData_script(uint32_t codePoint);
bool UnicodeData_isSoftDotted(uint32_t codePoint);
bool UnicodeData_isExtendedPictographic(uint32_t codePoint);
void UnicodeData_graphemesBegin(EngineCore* engine, GraphemeIterator* it, const ByteBuffer* buffer,
                                const CharsetCodec* codec);
bool UnicodeData_graphemesHasNext(EngineCore* engine, const GraphemeIterator* it);
// Stores up to maximum code points of the next cluster; answers its size.
uint32_t UnicodeData_graphemesNext(EngineCore* engine, GraphemeIterator* it, uint32_t* codePoints, uint32_t maximum);
uint32_t UnicodeData_toLower(uint32_t codePoint);
uint32_t UnicodeData_toTitle(uint32_t codePoint);
uint32_t UnicodeData_toUpper(uint32_t codePoint);
uint32_t UnicodeData_specialCasing(uint32_t codePoint, CaseMappingEntry* entries, uint32_t maximum);
uint32_t UnicodeData_caseMappings(uint32_t codePoint, CaseMappingEntry* entries, uint32_t maximum);
void UnicodeData_casingContext(const uint32_t* codePoints, uint32_t count, CasingContext* contexts);

using ::UnicodeDataFunctions;

extern const UnicodeDataFunctions UnicodeData_functions;
extern const TypeRecord UnicodeData_typeRecord;

}  // namespace qu

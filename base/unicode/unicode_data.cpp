// Character properties, decomposition and composition of UnicodeData, and
// its public table and type record.
#include "base/unicode/unicode_data.h"

#include "core/memory/sorted_search.h"
#include "base/unicode/unicode_tables.h"
#include "core/type/class_kit.h"

namespace qu {
namespace {

constexpr uint32_t kHangulBase = 0xAC00;
// 19 leading consonants * 21 vowels * 28 trailing positions = 11172.
constexpr uint32_t kHangulCount = 11172;
constexpr uint32_t kJamoLBase = 0x1100, kJamoLCount = 19;
constexpr uint32_t kJamoVBase = 0x1161, kJamoVCount = 21;
// The base is one below the first trailing consonant, U+11A8, so that index 0 of the 28 means no
// trailing consonant.
constexpr uint32_t kJamoTBase = 0x11A7, kJamoTCount = 28;
constexpr uint32_t kJamoNCount = kJamoVCount * kJamoTCount;  // 588

template <class Range>
bool inTable(const Range* table, uint32_t count, uint32_t codePoint) {
    return SortedSearch_range(table, count, codePoint) != nullptr;
}

// An entry is one word with the tag above the low eight bits and the length in them, then the code
// point, then its mapping. A first word of 0x102 means tag 1 (canonical) and two code points. The
// mapping is not copied but points into the constant data. The constant answer lets a caller chain
// this behind a lookup with &&.
bool fillFromData(uint32_t offset, DecompositionResult* result) {
    const uint32_t* entry = ucd::kDecompositionData + offset;
    result->tag = entry[0] >> 8;
    result->length = entry[0] & 0xFF;
    result->mapping = entry + 2;
    return true;
}

// Mappings corrected after the versions named (NormalizationCorrections.txt):
// before `correctedIn` the code point decomposed to `original`.
struct NormalizationCorrection {
    uint32_t codePoint;
    uint32_t original;
    uint32_t correctedIn;
};
// The last column is a version packed as major, minor and update from the top byte down, so plain
// integer comparison orders versions. U+F951 gives U+96FB for 0x03010000, but from 0x03020000 on
// the current data answers.
constexpr NormalizationCorrection kCorrections[] = {
    {0xF951, 0x96FB, 0x03020000},   {0x2F868, 0x2136A, 0x04000000}, {0x2F874, 0x5F33, 0x04000000},
    {0x2F91F, 0x43AB, 0x04000000},  {0x2F95F, 0x7AAE, 0x04000000},  {0x2F9BF, 0x4D57, 0x04000000},
};

}  // namespace

// A code point in no run answers kNoCodePoint and not 0, so callers that treat such code points as
// starters have to convert it.
uint32_t UnicodeData_combiningClass(uint32_t codePoint) {
    const auto* run = SortedSearch_range(ucd::kCombiningClasses, ucd::kCombiningClassesCount, codePoint);
    return run ? run->value : kNoCodePoint;
}

// Mappings of every tag are answered, so the caller must compare result->tag with the tags it
// wants. Table mappings are not expanded further here; Decomposer::append does that by calling
// itself on each code point. On false the result is left untouched.
bool UnicodeData_decompose(uint32_t codePoint, DecompositionResult* result) {
    // Their singleton mappings (to ';' and U+00B7) are not used.
    if (codePoint == 0x037E || codePoint == 0x0387) return false;
    // Unsigned subtraction wraps for code points below the base, so one comparison checks both
    // ends of the range.
    if (codePoint - kHangulBase < kHangulCount) {
        uint32_t i = codePoint - kHangulBase;
        result->tag = kDecompositionCanonical;
        // For U+D55C, i is 10588: 10588 / 588 = 18 gives U+1112, the remainder 4 / 28 = 0 gives
        // U+1161, and 10588 % 28 = 4 gives U+11AB.
        result->hangul[0] = kJamoLBase + i / kJamoNCount;
        result->hangul[1] = kJamoVBase + (i % kJamoNCount) / kJamoTCount;
        result->hangul[2] = kJamoTBase + i % kJamoTCount;
        // Without a trailing consonant the third slot holds just the base, and a length of 2
        // leaves it out.
        result->length = result->hangul[2] == kJamoTBase ? 2 : 3;
        // The mapping points into the result itself, so it is valid only as long as this record is
        // and does not follow a copy.
        result->mapping = result->hangul;
        return true;
    }
    const uint32_t* found = SortedSearch_find(ucd::kDecompositionIndex, ucd::kDecompositionIndexCount, codePoint,
                                              [](uint32_t offset) { return ucd::kDecompositionData[offset + 1]; });
    return found && fillFromData(*found, result);
}

bool UnicodeData_decomposeForVersion(uint32_t codePoint, uint32_t version, DecompositionResult* result) {
    // The loop variable has to be a reference: the result keeps the address of c.original, which
    // must lie in the constant table and not in a local copy.
    for (const NormalizationCorrection& c : kCorrections) {
        if (c.codePoint == codePoint && version < c.correctedIn) {
            result->tag = kDecompositionCanonical;
            result->mapping = &c.original;
            result->length = 1;
            return true;
        }
    }
    return UnicodeData_decompose(codePoint, result);
}

uint32_t UnicodeData_compose(uint32_t first, uint32_t second) {
    // U+1112 and U+1161 give (18 * 21 + 0) * 28 = 10584, which is U+D558.
    if (first - kJamoLBase < kJamoLCount && second - kJamoVBase < kJamoVCount)
        return kHangulBase + ((first - kJamoLBase) * kJamoVCount + (second - kJamoVBase)) * kJamoTCount;
    uint32_t s = first - kHangulBase;
    // Only a syllable without a trailing consonant, one at a multiple of 28, can take one. U+D558
    // and U+11AB give U+D55C. The base itself is excluded, as it stands for no consonant.
    if (s < kHangulCount && s % kJamoTCount == 0 && second - (kJamoTBase + 1) < kJamoTCount - 1)
        return first + (second - kJamoTBase);
    // The composition index has to be sorted in this order, by first and then by second code
    // point, for the search to work.
    struct Pair {
        uint32_t a, b;
        bool operator<(const Pair& o) const { return a != o.a ? a < o.a : b < o.b; }
        bool operator==(const Pair& o) const { return a == o.a && b == o.b; }
    };
    const uint32_t* found = SortedSearch_find(ucd::kCompositionIndex, ucd::kCompositionIndexCount, Pair{first, second},
                                              [](uint32_t offset) {
                                                  const uint32_t* e = ucd::kDecompositionData + offset;
                                                  return Pair{e[2], e[3]};
                                              });
    // The word behind the found offset is the composite, so U+0041 with U+0300 answers U+00C0.
    return found ? ucd::kDecompositionData[*found + 1] : kNoCodePoint;
}

// The first matching test wins, so exactly one flag or 0 is answered. CR and LF have flags of
// their own and are therefore tested before the control table.
uint32_t UnicodeData_graphemeBreak(uint32_t codePoint) {
    if (codePoint == 0x000D) return kGraphemeCR;
    if (codePoint == 0x000A) return kGraphemeLF;
    if (codePoint - 0x1100 <= 0x12) return kGraphemeL;
    if (codePoint - 0x1161 <= 0x14) return kGraphemeV;
    if (codePoint - 0x11A7 <= 0x1B) return kGraphemeT;
    if (codePoint - kHangulBase < kHangulCount)
        return (codePoint - kHangulBase) % kJamoTCount == 0 ? kGraphemeLV : kGraphemeLVT;
    if (inTable(ucd::kGraphemeControl, ucd::kGraphemeControlCount, codePoint)) return kGraphemeControl;
    if (inTable(ucd::kGraphemeExtend, ucd::kGraphemeExtendCount, codePoint)) return kGraphemeExtend;
    if (inTable(ucd::kGraphemePrepend, ucd::kGraphemePrependCount, codePoint)) return kGraphemePrepend;
    return 0;
}

uint32_t UnicodeData_wordBreak(uint32_t codePoint) {
    const auto* run = SortedSearch_range(ucd::kWordBreak, ucd::kWordBreakCount, codePoint);
    // The fallback must be named, because 0 is a real value here, kWordBreakFormat.
    return run ? run->value : kWordBreakOther;
}

uint32_t UnicodeData_script(uint32_t codePoint) {
    const auto* run = SortedSearch_range(ucd::kScripts, ucd::kScriptsCount, codePoint);
    return run ? run->value : kScriptNone;
}

bool UnicodeData_isSoftDotted(uint32_t codePoint) {
    return SortedSearch_find(ucd::kSoftDotted, ucd::kSoftDottedCount, codePoint, [](uint32_t c) { return c; });
}

bool UnicodeData_isExtendedPictographic(uint32_t codePoint) {
    return inTable(ucd::kExtendedPictographic, ucd::kExtendedPictographicCount, codePoint);
}

// The initializers are positional and must follow the field order of UnicodeDataFunctions. Many of
// these functions share a signature, such as the three simple case mappings, so swapping two of
// them would still compile.
const UnicodeDataFunctions UnicodeData_functions = {
    UnicodeData_combiningClass,   UnicodeData_decompose,        UnicodeData_decomposeForVersion,
    UnicodeData_compose,          UnicodeData_graphemeBreak,    UnicodeData_wordBreak,
    UnicodeData_script,           UnicodeData_isSoftDotted,     UnicodeData_isExtendedPictographic,
    UnicodeData_graphemesBegin,   UnicodeData_graphemesHasNext, UnicodeData_graphemesNext,
    UnicodeData_toLower,          UnicodeData_toTitle,          UnicodeData_toUpper,
    UnicodeData_specialCasing,    UnicodeData_caseMappings,     UnicodeData_casingContext,
};

const TypeRecord UnicodeData_typeRecord =
    ClassKit_service(kUnicodeDataTypeId, &UnicodeData_functions, {.version = ClassKit_version(4, 1)});

}  // namespace qu

// The constant tables behind UnicodeData, written by tools/ucd/generate.py
// into base/unicode_*_tables.cpp. Every table is sorted by code point and
// searched by halving; all values are 32-bit.
#pragma once

#include <cstdint>

namespace qu::ucd {

struct UnicodeRange {
    uint32_t first;
    uint32_t last;
};
struct UnicodeRangeValue {
    uint32_t first;
    uint32_t last;
    uint32_t value;
};
struct UnicodeRangeDelta {
    uint32_t first;
    uint32_t last;
    int32_t delta;
};
struct UnicodeDelta {
    uint32_t codePoint;
    int32_t delta;
};
// Offsets and lengths designate code points in kSpecialCasingStrings.
struct SpecialCasingRow {
    uint32_t codePoint;
    uint32_t lowerOffset;
    uint32_t lowerLength;
    uint32_t titleOffset;
    uint32_t titleLength;
    uint32_t upperOffset;
    uint32_t upperLength;
    uint32_t language;
    uint32_t condition;
};
static_assert(sizeof(SpecialCasingRow) == 36, "nine 32-bit fields");

#define QU_UCD_TABLE(type, name) \
    extern const type name[];    \
    extern const uint32_t name##Count

// Runs of equal combining class over assigned code points (class 0 too).
QU_UCD_TABLE(UnicodeRangeValue, kCombiningClasses);
// Entries {tag << 8 | length, code point, mapping[length]}.
QU_UCD_TABLE(uint32_t, kDecompositionData);
// Offsets into kDecompositionData, by code point (Hangul syllables excluded).
QU_UCD_TABLE(uint32_t, kDecompositionIndex);
// Offsets of the primary composites, by (mapping[0], mapping[1]).
QU_UCD_TABLE(uint32_t, kCompositionIndex);

// Upper case at even distance from first, its lower case right behind it;
// last is the final lower-case letter.
QU_UCD_TABLE(UnicodeRange, kAlternatingCaseRanges);
QU_UCD_TABLE(UnicodeRangeDelta, kLowerCaseRanges);
QU_UCD_TABLE(UnicodeDelta, kLowerCasePairs);
QU_UCD_TABLE(UnicodeRangeDelta, kUpperCaseRanges);
QU_UCD_TABLE(UnicodeDelta, kUpperCasePairs);
QU_UCD_TABLE(UnicodeDelta, kTitleCasePairs);
QU_UCD_TABLE(SpecialCasingRow, kSpecialCasing);
QU_UCD_TABLE(uint32_t, kSpecialCasingStrings);
QU_UCD_TABLE(uint32_t, kSoftDotted);

QU_UCD_TABLE(UnicodeRange, kGraphemeControl);
QU_UCD_TABLE(UnicodeRange, kGraphemeExtend);  // Extend and SpacingMark
QU_UCD_TABLE(UnicodeRange, kGraphemePrepend);
QU_UCD_TABLE(UnicodeRange, kExtendedPictographic);
QU_UCD_TABLE(UnicodeRangeValue, kWordBreak);  // values other than Other
QU_UCD_TABLE(UnicodeRangeValue, kScripts);    // scripts other than Common

#undef QU_UCD_TABLE

}  // namespace qu::ucd

// Simple and full case mappings and the casing context of UnicodeData.
#include "core/memory/sorted_search.h"
#include "base/unicode/unicode_data.h"
#include "base/unicode/unicode_tables.h"

namespace qu {
namespace {

// A range holding the code point itself decides; a code point just behind a
// range (U+017F behind U+0179-U+017E) goes on to the other tables.
const ucd::UnicodeRange* alternatingRange(uint32_t codePoint) {
    return SortedSearch_range(ucd::kAlternatingCaseRanges, ucd::kAlternatingCaseRangesCount, codePoint);
}

// Ranges are tried before single pairs, and the first hit decides. The delta is added in unsigned
// arithmetic, so a negative one wraps to the right place: U+0061 with a delta of -32 gives U+0041.
// A code point in neither table answers kNoCodePoint, never itself.
uint32_t byDelta(const ucd::UnicodeRangeDelta* ranges, uint32_t rangeCount, const ucd::UnicodeDelta* pairs,
                 uint32_t pairCount, uint32_t codePoint) {
    if (const auto* range = SortedSearch_range(ranges, rangeCount, codePoint))
        return codePoint + static_cast<uint32_t>(range->delta);
    const auto* pair =
        SortedSearch_find(pairs, pairCount, codePoint, [](const ucd::UnicodeDelta& p) { return p.codePoint; });
    return pair ? codePoint + static_cast<uint32_t>(pair->delta) : kNoCodePoint;
}

// First special-casing row of the code point and the number of its rows.
uint32_t specialRows(uint32_t codePoint, const ucd::SpecialCasingRow** first) {
    auto key = [](const ucd::SpecialCasingRow& row) { return row.codePoint; };
    // Rows of one code point must lie next to each other in a table sorted by code point, because
    // the loop below stops at the first row of another one. When there is no row, *first may point
    // one past the table, so it must not be read when the count is 0.
    uint32_t at = SortedSearch_lowerBound(ucd::kSpecialCasing, ucd::kSpecialCasingCount, codePoint, key);
    uint32_t end = at;
    while (end < ucd::kSpecialCasingCount && ucd::kSpecialCasing[end].codePoint == codePoint) ++end;
    *first = ucd::kSpecialCasing + at;
    return end - at;
}

const uint32_t* stringAt(uint32_t offset) { return ucd::kSpecialCasingStrings + offset; }

// The mappings point into the constant string table and not into the entry, so the three storage
// fields stay unused and are zeroed. Language and condition are only copied; testing them is left
// to the caller.
void fillSpecial(const ucd::SpecialCasingRow& row, CaseMappingEntry* entry) {
    entry->lower = stringAt(row.lowerOffset);
    entry->lowerLength = row.lowerLength;
    entry->upper = stringAt(row.upperOffset);
    entry->upperLength = row.upperLength;
    entry->title = stringAt(row.titleOffset);
    entry->titleLength = row.titleLength;
    entry->language = row.language;
    entry->condition = row.condition;
    entry->lowerStorage = entry->upperStorage = entry->titleStorage = 0;
}

}  // namespace

// In an alternating range the even offsets from its start are the capitals. In U+0179-U+017E,
// U+0179 has offset 0 and gives U+017A, while U+017A has offset 1 and has no lower mapping. Such a
// range settles the answer, and the delta tables are not asked.
uint32_t UnicodeData_toLower(uint32_t codePoint) {
    if (const auto* range = alternatingRange(codePoint))
        return (codePoint - range->first) % 2 == 0 ? codePoint + 1 : kNoCodePoint;
    return byDelta(ucd::kLowerCaseRanges, ucd::kLowerCaseRangesCount, ucd::kLowerCasePairs, ucd::kLowerCasePairsCount,
                   codePoint);
}

// The mirror of UnicodeData_toLower: odd offsets step back by one, so U+017A gives U+0179.
uint32_t UnicodeData_toUpper(uint32_t codePoint) {
    if (const auto* range = alternatingRange(codePoint))
        return (codePoint - range->first) % 2 == 1 ? codePoint - 1 : kNoCodePoint;
    return byDelta(ucd::kUpperCaseRanges, ucd::kUpperCaseRangesCount, ucd::kUpperCasePairs, ucd::kUpperCasePairsCount,
                   codePoint);
}

// Only the title pairs are searched, as the range count is 0. UnicodeData_caseMappings falls back
// to the upper mapping when this answers kNoCodePoint.
uint32_t UnicodeData_toTitle(uint32_t codePoint) {
    return byDelta(nullptr, 0, ucd::kTitleCasePairs, ucd::kTitleCasePairsCount, codePoint);
}

// Answers the number of rows even when it exceeds maximum, so a caller can pass null entries to
// learn the size first and must not read more than maximum entries afterwards.
uint32_t UnicodeData_specialCasing(uint32_t codePoint, CaseMappingEntry* entries, uint32_t maximum) {
    const ucd::SpecialCasingRow* rows;
    uint32_t count = specialRows(codePoint, &rows);
    if (entries)
        for (uint32_t i = 0; i < count && i < maximum; ++i) fillSpecial(rows[i], &entries[i]);
    return count;
}

// The special rows come first and the simple mapping, if there is one, takes the last entry. As
// above, the answer may exceed maximum.
uint32_t UnicodeData_caseMappings(uint32_t codePoint, CaseMappingEntry* entries, uint32_t maximum) {
    if (codePoint == 0x00B5) return 0;  // the micro sign keeps its case
    uint32_t count = UnicodeData_specialCasing(codePoint, entries, maximum);
    uint32_t lower = UnicodeData_toLower(codePoint);
    uint32_t upper = UnicodeData_toUpper(codePoint);
    if (lower == kNoCodePoint && upper == kNoCodePoint) return count;
    if (entries && count < maximum) {  // without entries, only the count
        CaseMappingEntry* entry = &entries[count];
        uint32_t title = UnicodeData_toTitle(codePoint);
        // A missing direction maps to the code point itself, so all three mappings have length 1.
        // For U+0061 that gives lower U+0061 and upper U+0041.
        entry->lowerStorage = lower != kNoCodePoint ? lower : codePoint;
        entry->upperStorage = upper != kNoCodePoint ? upper : codePoint;
        entry->titleStorage = title != kNoCodePoint ? title : entry->upperStorage;
        // These pointers lead into the entry itself. A copied or moved entry would still point at
        // the old one's storage, so it has to be used in place or have its pointers set again.
        entry->lower = &entry->lowerStorage;
        entry->upper = &entry->upperStorage;
        entry->title = &entry->titleStorage;
        entry->lowerLength = entry->upperLength = entry->titleLength = 1;
        entry->language = kCasingLanguageAny;
        entry->condition = 0;
    }
    return count + 1;
}

void UnicodeData_casingContext(const uint32_t* codePoints, uint32_t count, CasingContext* contexts) {
    // All classes are filled in before the second loop, since that loop reads the classes of later
    // positions too.
    for (uint32_t k = 0; k < count; ++k) contexts[k] = {UnicodeData_combiningClass(codePoints[k]), 0, 0, 0, 0};
    // A class of 0 or 230 between two positions blocks the context.
    auto blocks = [&](uint32_t i) { return contexts[i].combiningClass == 0 || contexts[i].combiningClass == 230; };
    for (uint32_t k = 0; k < count; ++k) {
        CasingContext& c = contexts[k];
        for (uint32_t j = k + 1; j < count; ++j) {
            // The flags are set before the blocking test because the blocking position itself
            // still counts. U+0307 has class 230: it sets both flags and then ends the search.
            if (contexts[j].combiningClass == 230) c.moreAbove = 1;
            if (codePoints[j] == 0x0307) c.beforeDot = 1;
            if (blocks(j)) break;
        }
        for (uint32_t j = k; j-- > 0;) {
            if (codePoints[j] == 0x0049) c.afterI = 1;
            if (UnicodeData_isSoftDotted(codePoints[j])) c.afterSoftDotted = 1;
            if (blocks(j)) break;
        }
    }
}

}  // namespace qu

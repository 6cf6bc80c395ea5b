// Searches by halving over the constant tables of the Unicode data and the
// codecs.
#pragma once

#include <cstdint>

namespace qu {

// The entry whose [first, last] holds the code point, or NULL.
template <class Range>
const Range* SortedSearch_range(const Range* table, uint32_t count, uint32_t codePoint) {
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (table[mid].last < codePoint)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < count && table[lo].first <= codePoint ? &table[lo] : nullptr;
}

// Index of the first entry whose key is not below the given key; key(entry)
// must be ascending over the table.
template <class Entry, class Key, class KeyOf>
uint32_t SortedSearch_lowerBound(const Entry* table, uint32_t count, const Key& key, KeyOf keyOf) {
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (keyOf(table[mid]) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The entry whose key equals the given key, or NULL.
template <class Entry, class Key, class KeyOf>
const Entry* SortedSearch_find(const Entry* table, uint32_t count, const Key& key, KeyOf keyOf) {
    uint32_t at = SortedSearch_lowerBound(table, count, key, keyOf);
    return at < count && keyOf(table[at]) == key ? &table[at] : nullptr;
}

}  // namespace qu

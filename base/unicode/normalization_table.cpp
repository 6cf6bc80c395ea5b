// The normalization properties of every code point in two-level blocks,
// built once from the character data, and the composition of code points.
#include "base/unicode/normalization_table.h"

#include <initializer_list>

#include "base/unicode/unicode_tables.h"

namespace qu::normalization {

// Class, mapping and second-of-a-composite flags from the data itself (the
// stable flags need the table and are added when it is built).
uint16_t propertiesFromData(uint32_t c) {
    uint16_t p = uint16_t(CombiningClass_orStarter(c) & kClassMask);
    DecompositionResult result;
    if (UnicodeData_decompose(c, &result)) p |= kDecomposes;
    if (c - kJamoVBase < kJamoVCount || c - (kJamoTBase + 1) < kJamoTCount - 1) p |= kComposesSecond;
    for (uint32_t i = 0; i < ucd::kCompositionIndexCount && !(p & kComposesSecond); ++i)
        if (ucd::kDecompositionData[ucd::kCompositionIndex[i] + 3] == c) p |= kComposesSecond;
    return p;
}

namespace {

uint16_t* propertySlot(PropertyTable* t, uint32_t codePoint) {
    uint16_t& block = t->index[codePoint >> kBlockShift];
    if (block == 0) {
        if (t->used == kMaxBlocks) return t->complete = false, nullptr;
        block = uint16_t(t->used++);
    }
    return &t->blocks[block][codePoint & (kBlockSize - 1)];
}

bool composesBackToItself(const PropertyTable& table, uint32_t c, uint32_t mask);
uint16_t checkFlags(const PropertyTable& table, uint32_t c, uint16_t p);

bool buildTable(PropertyTable* t) {
    t->used = 1;
    t->complete = true;
    t->firstWithData = 0x110000;
    auto mark = [t](uint32_t codePoint, uint16_t flags) {
        if (codePoint < t->firstWithData) t->firstWithData = codePoint;
        if (uint16_t* slot = propertySlot(t, codePoint)) *slot |= flags;
    };
    for (uint32_t i = 0; i < ucd::kCombiningClassesCount; ++i) {
        const ucd::UnicodeRangeValue& run = ucd::kCombiningClasses[i];
        if (run.value != 0 && run.value != kNoCodePoint)
            for (uint32_t c = run.first; c <= run.last; ++c) mark(c, uint16_t(run.value & kClassMask));
    }
    DecompositionResult result;
    for (uint32_t i = 0; i < ucd::kDecompositionIndexCount; ++i) {
        uint32_t c = ucd::kDecompositionData[ucd::kDecompositionIndex[i] + 1];
        if (UnicodeData_decompose(c, &result)) mark(c, kDecomposes);
    }
    for (uint32_t i = 0; i < ucd::kCompositionIndexCount; ++i)
        mark(ucd::kDecompositionData[ucd::kCompositionIndex[i] + 3], kComposesSecond);
    // Hangul syllables are answered by arithmetic, never by the table; the
    // conjoining vowels and trailing consonants compose as seconds.
    for (uint32_t c = kJamoVBase; c < kJamoVBase + kJamoVCount; ++c) mark(c, kComposesSecond);
    for (uint32_t c = kJamoTBase + 1; c < kJamoTBase + kJamoTCount; ++c) mark(c, kComposesSecond);
    if (!t->complete) return true;
    // With classes and seconds in place, which mappings compose back.
    for (uint32_t i = 0; i < ucd::kDecompositionIndexCount; ++i) {
        uint32_t c = ucd::kDecompositionData[ucd::kDecompositionIndex[i] + 1];
        uint16_t* slot = &t->blocks[t->index[c >> kBlockShift]][c & (kBlockSize - 1)];
        if (!(*slot & kDecomposes)) continue;
        uint16_t stable = 0;
        if (composesBackToItself(*t, c, kDecomposeCanonical)) stable |= kCanonicalStable;
        if (composesBackToItself(*t, c, kDecomposeAll)) stable |= kCompatibleStable;
        *slot |= stable;
    }
    for (uint32_t block = 0; block < kBlockCount; ++block) {
        if (t->index[block] == 0) continue;
        uint16_t* slots = t->blocks[t->index[block]];
        for (uint32_t i = 0; i < kBlockSize; ++i)
            if (slots[i] != 0) slots[i] |= checkFlags(*t, block << kBlockShift | i, slots[i]);
    }
    for (uint32_t form = 0; form < 4; ++form) {
        uint16_t flag = uint16_t(kCanonicalComposedCheck << form);
        bool decomposed = flag == kCanonicalDecomposedCheck || flag == kCompatibleDecomposedCheck;
        t->firstMayFail[form] = 0xD800;
        for (uint32_t u = 0xFFFF; u + 1 > 0; --u) {
            uint16_t p = t->blocks[t->index[u >> kBlockShift]][u & (kBlockSize - 1)];
            if ((p & flag) || u - 0xD800 < 0x800 || (decomposed && isHangulSyllable(u))) {
                t->mayFail[form][u >> 3] |= uint8_t(1u << (u & 7));
                t->firstMayFail[form] = u;
            }
        }
    }
    return true;
}

}  // namespace

const PropertyTable& propertyTable() {
    static PropertyTable table;
    static const bool built = buildTable(&table);
    (void)built;
    return table;
}

bool decomposesInMask(uint32_t codePoint, uint32_t mask, DecompositionResult* result) {
    return UnicodeData_decompose(codePoint, result) && (result->tag & mask) != 0;
}

// ---- Composition ------------------------------------------------------------
uint32_t composePair(uint32_t first, uint32_t second) {
    if (first - kJamoLBase < kJamoLCount && second - kJamoVBase < kJamoVCount)
        return kHangulBase + ((first - kJamoLBase) * kJamoVCount + (second - kJamoVBase)) * kJamoTCount;
    uint32_t s = first - kHangulBase;
    if (s < kHangulCount) {
        if (s % kJamoTCount == 0 && second - (kJamoTBase + 1) < kJamoTCount - 1) return first + (second - kJamoTBase);
        return kNoCodePoint;
    }
    return UnicodeData_compose(first, second);
}

size_t composeRun(const PropertyTable& table, uint32_t* a, size_t n) {
    size_t written = 0, starterAt = 0;
    bool haveStarter = false;
    int32_t lastClass = -1;
    for (size_t read = 0; read < n; ++read) {
        uint32_t c = a[read];
        uint16_t p = properties(table, c);
        int32_t k = int32_t(p & kClassMask);
        if (haveStarter && k > lastClass && (p & kComposesSecond)) {
            uint32_t composite = composePair(a[starterAt], c);
            if (composite != kNoCodePoint) {
                a[starterAt] = composite;
                continue;
            }
        }
        if (k == 0) {
            haveStarter = true;
            starterAt = written;
            lastClass = -1;
        } else {
            lastClass = k;
        }
        a[written++] = c;
    }
    return written;
}

uint16_t stableFlag(uint32_t mask) {
    return mask == kDecomposeCanonical ? kCanonicalStable : mask == kDecomposeAll ? kCompatibleStable : 0;
}

uint16_t checkFlag(uint32_t mask, bool compose) {
    if (mask == kDecomposeCanonical) return compose ? kCanonicalComposedCheck : kCanonicalDecomposedCheck;
    if (mask == kDecomposeAll) return compose ? kCompatibleComposedCheck : kCompatibleDecomposedCheck;
    return 0;
}

// The forms a code point with properties p may fail the check of: those
// where staysNormal could answer no or leave a class behind.
uint32_t checkForm(uint16_t flag) { return flag == kCanonicalComposedCheck     ? 0
                                           : flag == kCanonicalDecomposedCheck ? 1
                                           : flag == kCompatibleComposedCheck  ? 2
                                                                               : 3; }

namespace {

// ---- The property of being stable ------------------------------------------
struct SmallRun {
    uint32_t items[64];
    size_t count = 0;
    using iterator = uint32_t*;
    size_t size() const { return count; }
    uint32_t* begin() { return items; }
    uint32_t operator[](size_t i) const { return items[i]; }
    void push_back(uint32_t c) {
        if (count < 64) items[count++] = c;
    }
    void insert(uint32_t* at, uint32_t c) {
        if (count == 64) return;
        for (uint32_t* p = items + count; p > at; --p) *p = p[-1];
        *at = c;
        ++count;
    }
};

// Whether the code point's decomposition under the mask composes back to
// the code point alone, so that composed text may keep it as it is.
bool composesBackToItself(const PropertyTable& table, uint32_t c, uint32_t mask) {
    SmallRun run;
    Decomposer<SmallRun> d{table, mask, run, 0, {}};
    d.append(c);
    return composeRun(table, run.items, run.count) == 1 && run.items[0] == c;
}

// A code point without the flag of a form is also a boundary of that form:
// nothing before it interacts with it or with what follows it. For the
// composed forms that needs the first code point of its decomposition to
// compose with nothing before it either.
uint16_t checkFlags(const PropertyTable& table, uint32_t c, uint16_t p) {
    uint16_t flags = 0;
    for (uint32_t mask : {uint32_t(kDecomposeCanonical), uint32_t(kDecomposeAll)}) {
        for (bool compose : {false, true}) {
            DecompositionResult result;
            bool decomposes = (p & kDecomposes) && decomposesInMask(c, mask, &result);
            bool alone = !(compose && (p & kComposesSecond)) && (p & kClassMask) == 0 &&
                         !(decomposes && !(compose && (p & stableFlag(mask))));
            if (alone && compose && decomposes) {
                SmallRun run;
                Decomposer<SmallRun> d{table, mask, run, 0, {}};
                d.append(c);
                alone = run.count > 0 && !(properties(table, run.items[0]) & kComposesSecond);
            }
            if (!alone) flags |= checkFlag(mask, compose);
        }
    }
    return flags;
}

}  // namespace

}  // namespace qu::normalization

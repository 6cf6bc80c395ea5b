// Inside normalization: the per-code-point properties, built once from the
// character data (class, decomposition, composition and the quick-check
// flags of every form), the decomposer that puts each code point of a full
// decomposition in its canonical place, and composition in place. The
// whole-text road and the stretch-by-stretch road share them.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/charset/codec_support.h"
#include "base/unicode/normalization.h"

namespace qu::normalization {

constexpr uint32_t kHangulBase = 0xAC00, kHangulCount = 11172;
constexpr uint32_t kJamoLBase = 0x1100, kJamoLCount = 19;
constexpr uint32_t kJamoVBase = 0x1161, kJamoVCount = 21;
constexpr uint32_t kJamoTBase = 0x11A7, kJamoTCount = 28;
constexpr uint32_t kJamoNCount = kJamoVCount * kJamoTCount;

// ---- Per-code-point properties ----------------------------------------------
// Low byte: the combining class (unassigned code points count as starters).
enum : uint16_t {
    kClassMask = 0xFF,
    kDecomposes = 0x100,         // has a mapping of some tag
    kComposesSecond = 0x200,     // the second of a primary composite
    kCanonicalStable = 0x400,    // decomposes canonically and composes back to itself alone
    kCompatibleStable = 0x800,   // the same under every tag
    // Whatever precedes it, the code point may not pass the quick check of
    // the form: canonical or compatible, composed or decomposed.
    kCanonicalComposedCheck = 0x1000,
    kCanonicalDecomposedCheck = 0x2000,
    kCompatibleComposedCheck = 0x4000,
    kCompatibleDecomposedCheck = 0x8000,
};

constexpr uint32_t kBlockShift = 8, kBlockSize = 1u << kBlockShift;
constexpr uint32_t kBlockCount = 0x110000 >> kBlockShift;
constexpr uint32_t kMaxBlocks = 192;  // the 11.0 data needs about 90

struct PropertyTable {
    uint16_t index[kBlockCount];
    uint16_t blocks[kMaxBlocks][kBlockSize];  // block 0 stays all zero
    uint32_t used;
    bool complete;  // false: more blocks than room, so ask the data directly
    uint32_t firstWithData;
    // Per form (checkForm), a bit for every BMP unit that may fail the
    // quick check whatever precedes it: flagged code points, surrogates and,
    // for the decomposed forms, Hangul syllables.
    uint8_t mayFail[4][0x10000 / 8];
    uint32_t firstMayFail[4];  // the lowest unit of each set
};

const PropertyTable& propertyTable();

// What the table holds for a code point, asked of the data itself (for a
// table that ran out of blocks).
uint16_t propertiesFromData(uint32_t c);

inline bool isHangulSyllable(uint32_t c) { return c - kHangulBase < kHangulCount; }

inline __attribute__((always_inline)) uint16_t properties(const PropertyTable& t, uint32_t c) {
    if (c < t.firstWithData || c >= 0x110000) return 0;
    if (isHangulSyllable(c)) return kDecomposes | kCanonicalStable | kCompatibleStable;
    if (!t.complete) return propertiesFromData(c);
    return t.blocks[t.index[c >> kBlockShift]][c & (kBlockSize - 1)];
}

bool decomposesInMask(uint32_t codePoint, uint32_t mask, DecompositionResult* result);

// ---- Decomposition ----------------------------------------------------------
// The decomposition's output: a growing run of code points and where the
// last starter in it stands. Out is an EngineVector or a small fixed array.
template <class Out>
struct Decomposer {
    const PropertyTable& table;
    uint32_t mask;
    Out& out;
    size_t lastStarter = 0;
    static constexpr uint32_t kCacheSlots = 64;
    struct Cached {
        uint32_t codePoint = kNoCodePoint;
        const uint32_t* mapping = nullptr;
        uint32_t length = 0;
    };
    Cached cache[kCacheSlots];

    // A non-starter goes behind the last code point of class at most its own
    // since the last starter, so equal classes keep their order.
    void insertOrdered(uint32_t c, uint32_t combiningClass) {
        size_t at = out.size();
        while (at > lastStarter && (properties(table, out[at - 1]) & kClassMask) > combiningClass) --at;
        out.insert(out.begin() + at, c);
    }
    void starter(uint32_t c) {
        lastStarter = out.size();
        out.push_back(c);
    }
    // Every code point of the full decomposition goes to its canonical place.
    void append(uint32_t c) {
        uint16_t p = properties(table, c);
        if (p == 0) return starter(c);
        if (isHangulSyllable(c)) {
            if (!(mask & kDecompositionCanonical)) return starter(c);
            uint32_t i = c - kHangulBase;
            starter(kJamoLBase + i / kJamoNCount);
            starter(kJamoVBase + (i % kJamoNCount) / kJamoTCount);
            if (i % kJamoTCount) starter(kJamoTBase + i % kJamoTCount);
            return;
        }
        if (p & kDecomposes) {
            // Texts repeat their few decomposing letters: the last mapping
            // of each slot is kept (Hangul never gets here).
            Cached& slot = cache[c & (kCacheSlots - 1)];
            if (slot.codePoint != c) {
                DecompositionResult result;
                bool inMask = decomposesInMask(c, mask, &result);
                slot = {c, inMask ? result.mapping : nullptr, inMask ? result.length : 0};
            }
            if (slot.mapping) {
                const uint32_t* mapping = slot.mapping;
                uint32_t length = slot.length;
                for (uint32_t i = 0; i < length; ++i) append(mapping[i]);
                return;
            }
        }
        uint32_t combiningClass = p & kClassMask;
        if (combiningClass == 0) return starter(c);
        insertOrdered(c, combiningClass);
    }
};

// ---- Composition ------------------------------------------------------------
uint32_t composePair(uint32_t first, uint32_t second);

// Canonical composition of a[0, n) in place; answers the new length. A code
// point composes with the last starter when nothing between blocks it.
size_t composeRun(const PropertyTable& table, uint32_t* a, size_t n);

// ---- Quick-check flags ---------------------------------------------------------
// The flag of the code points that compose back to themselves under the mask.
uint16_t stableFlag(uint32_t mask);
// The flag of the code points that may fail the check of the form.
uint16_t checkFlag(uint32_t mask, bool compose);
// Which of the table's mayFail sets belongs to the check flag.
uint32_t checkForm(uint16_t flag);

// Whether all eight units at p lie below the limit (at most 0x8000), four
// 16-bit lanes a word: most text keeps below the first unit that may fail.
template <bool BigEndian>
inline __attribute__((always_inline)) bool eightBelow(const uint8_t* p, uint64_t offset) {
    constexpr uint64_t kHigh = 0x8000800080008000ull;
    uint64_t words[2];
    std::memcpy(words, p, 16);
    uint64_t over = 0;
    for (uint64_t w : words) {
        if (BigEndian) w = __builtin_bswap64(w);  // the lanes in another order, each unit whole
        over |= (((w & ~kHigh) + offset) | w) & kHigh;
    }
    return over == 0;
}

// Whether none of the eight units at p may fail the check. Branch-free, as
// text mixes such units unpredictably with the rest.
template <bool BigEndian>
inline __attribute__((always_inline)) bool eightPass(const uint8_t* mayFail, const uint8_t* p) {
    uint32_t fail = 0;
    for (int k = 0; k < 8; ++k) {
        uint32_t u = Codec_loadUnit<2>(p + 2 * k, BigEndian);
        fail |= uint32_t(mayFail[u >> 3]) >> (u & 7);
    }
    return (fail & 1) == 0;
}

}  // namespace qu::normalization

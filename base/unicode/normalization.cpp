// Normalization in one pass over decoded code points: a quick check that
// leaves text already in the requested form as it is, decomposition that
// orders non-starters by insertion from the last starter, and composition
// with separate read and write positions. Hangul is worked out by
// arithmetic, and a table of per-code-point properties built once from the
// character data answers class, decomposition and composition questions
// without a search.
#include "base/unicode/normalization.h"

#include <cstring>
#include <new>

#include "base/charset/codec_runs.h"
#include "base/charset/utf8_codec.h"
#include "base/charset/wide_codecs.h"
#include "base/unicode/unicode_tables.h"
#include "core/engine/core_services.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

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

uint16_t* propertySlot(PropertyTable* t, uint32_t codePoint) {
    uint16_t& block = t->index[codePoint >> kBlockShift];
    if (block == 0) {
        if (t->used == kMaxBlocks) return t->complete = false, nullptr;
        block = uint16_t(t->used++);
    }
    return &t->blocks[block][codePoint & (kBlockSize - 1)];
}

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

bool composesBackToItself(const PropertyTable& table, uint32_t c, uint32_t mask);
uint16_t checkFlags(const PropertyTable& table, uint32_t c, uint16_t p);
bool isHangulSyllable(uint32_t c);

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

const PropertyTable& propertyTable() {
    static PropertyTable table;
    static const bool built = buildTable(&table);
    (void)built;
    return table;
}

bool isHangulSyllable(uint32_t c) { return c - kHangulBase < kHangulCount; }

inline __attribute__((always_inline)) uint16_t properties(const PropertyTable& t, uint32_t c) {
    if (c < t.firstWithData || c >= 0x110000) return 0;
    if (isHangulSyllable(c)) return kDecomposes | kCanonicalStable | kCompatibleStable;
    if (!t.complete) return propertiesFromData(c);
    return t.blocks[t.index[c >> kBlockShift]][c & (kBlockSize - 1)];
}

bool decomposesInMask(uint32_t codePoint, uint32_t mask, DecompositionResult* result) {
    return UnicodeData_decompose(codePoint, result) && (result->tag & mask) != 0;
}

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

// Canonical composition of a[0, n) in place; answers the new length. A code
// point composes with the last starter when nothing between blocks it.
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

// ---- Quick check ------------------------------------------------------------
// Whether normalizing the text with the mask (and composing it, or not)
// would leave it as it is: no code point that the form takes apart or that
// could compose with what precedes it, and non-starters in canonical order.
uint16_t stableFlag(uint32_t mask) {
    return mask == kDecomposeCanonical ? kCanonicalStable : mask == kDecomposeAll ? kCompatibleStable : 0;
}

// One code point of the check; lastClass is the class of the one before.
inline __attribute__((always_inline)) bool staysNormal(const PropertyTable& t, uint32_t c, uint32_t mask,
                                                       bool compose, uint16_t stable, uint32_t& lastClass) {
    uint16_t p = properties(t, c);
    if (p == 0) {
        lastClass = 0;
        return true;
    }
    if (compose && (p & kComposesSecond)) return false;
    DecompositionResult result;
    if ((p & kDecomposes) && !(compose && (p & stable)) && decomposesInMask(c, mask, &result)) return false;
    uint32_t combiningClass = p & kClassMask;
    if (combiningClass != 0 && lastClass > combiningClass) return false;
    lastClass = combiningClass;
    return true;
}

uint16_t checkFlag(uint32_t mask, bool compose) {
    if (mask == kDecomposeCanonical) return compose ? kCanonicalComposedCheck : kCanonicalDecomposedCheck;
    if (mask == kDecomposeAll) return compose ? kCompatibleComposedCheck : kCompatibleDecomposedCheck;
    return 0;
}

// The forms a code point with properties p may fail the check of: those
// where staysNormal could answer no or leave a class behind.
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

// Which of the table's mayFail sets belongs to the check flag.
uint32_t checkForm(uint16_t flag) { return flag == kCanonicalComposedCheck     ? 0
                                           : flag == kCanonicalDecomposedCheck ? 1
                                           : flag == kCompatibleComposedCheck  ? 2
                                                                               : 3; }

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

// UTF-16 units checked where they lie, the common ones without decoding.
template <bool BigEndian>
bool quickCheckUtf16(const PropertyTable& t, const uint8_t* bytes, uint32_t at, uint32_t length, uint32_t mask,
                     bool compose) {
    uint16_t stable = stableFlag(mask);
    uint16_t flag = t.complete ? checkFlag(mask, compose) : 0;
    const uint8_t* mayFail = flag ? t.mayFail[checkForm(flag)] : nullptr;
    // Added to each lane, it carries into the lane's top bit from the limit on.
    uint32_t limit = flag ? t.firstMayFail[checkForm(flag)] : 1;
    uint64_t offset = 0x0001000100010001ull * (0x8000 - (limit < 0x8000 ? limit : 0x8000));
    uint32_t lastClass = 0;
    // Eight units that all pass whatever precedes them end on a starter;
    // a group with a unit that may not is checked unit by unit.
    uint32_t exact = at;
    // Four units below U+0080 at once: no high byte, no high bit in the low one.
    constexpr uint64_t kNotAscii = BigEndian ? 0x80FF80FF80FF80FFull : 0xFF80FF80FF80FF80ull;
    while (length - at >= 2) {
        if (flag && at >= exact && length - at >= 16) {
            if (eightBelow<BigEndian>(bytes + at, offset) || eightPass<BigEndian>(mayFail, bytes + at)) {
                at += 16;
                lastClass = 0;
                continue;
            }
            exact = at + 16;
        }
        if (length - at >= 8) {
            uint64_t units;
            std::memcpy(&units, bytes + at, 8);
            if ((units & kNotAscii) == 0) {
                at += 8;
                lastClass = 0;
                continue;
            }
        }
        uint32_t c = Codec_loadUnit<2>(bytes + at, BigEndian);
        at += 2;
        if (c < t.firstWithData) {
            lastClass = 0;
            continue;
        }
        if (c - 0xD800 < 0x400 && length - at >= 2) {
            uint32_t low = Codec_loadUnit<2>(bytes + at, BigEndian);
            if (low - 0xDC00 < 0x400) {
                c = ((c & 0x3FF) << 10 | (low & 0x3FF)) + 0x10000;
                at += 2;
            }
        }
        if (!staysNormal(t, c, mask, compose, stable, lastClass)) return false;
    }
    return true;  // a cut-off unit reads as U+FFFD, which stays
}

// The quick check over the whole text, decoded a block at a time.
bool quickCheck(EngineCore* engine, const PropertyTable& t, const ByteBuffer* source, const CharsetCodec* codec,
                uint32_t mask, bool compose) {
    CodecIterator it;
    codec->init(engine, source, &it);
    if (codec == &Utf16Codec || codec == &Utf16LeCodec || codec == &Utf16BeCodec)
        return it.byteOrder == kByteOrderBigEndian
                   ? quickCheckUtf16<true>(t, source->bytes, it.offset, source->length, mask, compose)
                   : quickCheckUtf16<false>(t, source->bytes, it.offset, source->length, mask, compose);
    uint32_t block[kCodecRunBlock];
    uint16_t stable = stableFlag(mask);
    uint32_t lastClass = 0;
    while (it.offset < source->length) {
        uint32_t n = CodecRun_decode(engine, source, codec, &it, source->length, block, kCodecRunBlock);
        for (uint32_t i = 0; i < n; ++i)
            if (!staysNormal(t, block[i], mask, compose, stable, lastClass)) return false;
    }
    return true;
}

// Whether the source's bytes are exactly what writing its code points into
// the empty target would give: the same fixed-order UTF-16 or UTF-32 codec
// (which writes every decoded value back as it was), whole units, and no
// byte-order mark at the start in either order.
bool copiesUnchanged(const ByteBuffer* source, const CharsetCodec* sourceCodec, const ByteBuffer* target,
                     const CharsetCodec* targetCodec) {
    if (sourceCodec != targetCodec || target->length != 0 || source->length == 0) return false;
    if (sourceCodec == &Utf16LeCodec || sourceCodec == &Utf16BeCodec) {
        if (source->length % 2) return false;
        uint32_t first = Codec_loadUnit<2>(source->bytes, false);
        return first != 0xFEFF && first != 0xFFFE;
    }
    if (sourceCodec == &Utf32LeCodec || sourceCodec == &Utf32BeCodec) {
        if (source->length % 4) return false;
        uint32_t first = Codec_loadUnit<4>(source->bytes, false);
        return first != 0xFEFF && first != 0xFFFE0000u;
    }
    return false;
}

// The Unicode forms hold every code point a decomposition produces, so
// composing the code points equals composing what such a target holds.
bool holdsEveryMark(const CharsetCodec* codec) {
    return codec == &Utf8Codec || codec == &Utf8BomCodec || codec == &Utf16Codec || codec == &Utf16BeCodec ||
           codec == &Utf16LeCodec || codec == &Utf32Codec || codec == &Utf32BeCodec || codec == &Utf32LeCodec;
}

using CodePoints = EngineVector<uint32_t>;

CodePoints decodeFrom(EngineCore* engine, const ByteBuffer* buffer, const CharsetCodec* codec, CodecIterator* it) {
    CodePoints points{EngineAllocator<uint32_t>(engine)};
    CodecRun_decodeAll(engine, buffer, codec, it, &points);
    return points;
}

// Replaces [start, end) of the buffer by the code points (the text's own
// replacement for what the charset lacks); *end ends behind them.
bool replaceWith(EngineCore* engine, ByteBuffer* buffer, const CharsetCodec* codec, CodecIterator* end,
                 uint32_t start, const uint32_t* points, size_t n) {
    if (n > 0x7FFFFFFF) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
    if (n == 0 && start == end->offset) return true;  // an empty text stays without storage
    end->replacement = kTextReplacement;
    return codec->replace(engine, buffer, &start, end, points, int32_t(n));
}

// Composes [start, end) of the buffer as the buffer holds it.
bool composeRange(EngineCore* engine, ByteBuffer* buffer, const CharsetCodec* codec, CodecIterator range,
                  uint32_t end) {
    uint32_t start = range.offset;
    range.replacement = kTextReplacement;
    CodePoints points{EngineAllocator<uint32_t>(engine)};
    ByteBuffer view = *buffer;
    view.length = end;
    CodecRun_decodeAll(engine, &view, codec, &range, &points);
    size_t n = composeRun(propertyTable(), points.data(), points.size());
    if (n == points.size()) return true;  // composition only ever shortens
    range.offset = end;
    return replaceWith(engine, buffer, codec, &range, start, points.data(), n);
}

// ---- Segment by segment -----------------------------------------------------
// Text that passes the check alone is copied as it is; only the stretch from
// the last boundary before a code point that may fail to the next boundary
// after it is decoded, normalized and written. A boundary is a code point
// without the form's check flag (see checkFlags), so normalizing stretch by
// stretch equals normalizing the whole text.

bool isUtf8Codec(const CharsetCodec* c) { return c == &Utf8Codec || c == &Utf8BomCodec; }
bool isUtf16Codec(const CharsetCodec* c) { return c == &Utf16Codec || c == &Utf16LeCodec || c == &Utf16BeCodec; }

// Writes runs and normalized stretches behind the target's text. Runs are
// copied when the target has the source's form and byte order; the first
// code point of an empty target goes through its codec, which settles the
// byte-order mark. Normalized code points are encoded inline for UTF-8 and
// UTF-16 targets, the rest through the codec.
struct SegmentWriter {
    EngineCore* engine;
    const ByteBuffer* source;
    const CharsetCodec* sourceCodec;
    CodecIterator from;  // the source's order and replacement
    ByteBuffer* target;
    const CharsetCodec* targetCodec;
    CodecIterator* to;
    bool sourceBig() const { return from.byteOrder == kByteOrderBigEndian; }
    bool targetBig() const { return to->byteOrder == kByteOrderBigEndian; }
    bool settled() const { return target->length != 0; }
    bool copies() const {
        if (!settled()) return false;
        if (isUtf8Codec(sourceCodec)) return isUtf8Codec(targetCodec);
        return isUtf16Codec(sourceCodec) && isUtf16Codec(targetCodec) && sourceBig() == targetBig();
    }
    bool transcode(uint32_t start, uint32_t end) {
        CodecIterator it = from;
        it.offset = start;
        return CodecRun_transcode(engine, source, sourceCodec, &it, end, target, targetCodec, to);
    }
    template <class Scan>
    bool run(uint32_t start, uint32_t end) {
        if (start >= end) return true;
        if (!settled()) {
            uint32_t c = 0;
            uint32_t first = Scan::regular(source->bytes + start, end - start, &c);
            if (!transcode(start, start + first)) return false;
            start += first;
        }
        if (!copies()) return transcode(start, end);
        uint32_t n = end - start;
        if (target->capacity - target->length < n + 4) {
            if (!ByteBuffer_append(engine, targetCodec->unitSize(), target, source->bytes + start, n)) return false;
        } else {
            std::memcpy(target->bytes + target->length, source->bytes + start, n);
            target->length += n;
        }
        to->offset = target->length;
        return true;
    }
    // Bytes already in the target's form, behind a settled text.
    bool bytes(const uint8_t* p, uint32_t n) {
        if (target->capacity - target->length < n + 4 &&
            !ByteBuffer_reserve(engine, targetCodec->unitSize(), target, target->length + n))
            return false;
        std::memcpy(target->bytes + target->length, p, n);
        target->length += n;
        to->offset = target->length;
        return true;
    }
    bool points(const uint32_t* c, size_t n) {
        if (n == 0) return true;
        if (n > 0x7FFFFFFF) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
        bool utf8 = isUtf8Codec(targetCodec), utf16 = isUtf16Codec(targetCodec);
        if (!settled() || !(utf8 || utf16)) return CodecWriter_insert(engine, target, targetCodec, to, c, int32_t(n));
        uint64_t most = uint64_t(target->length) + uint64_t(n) * 4;
        if (most + 4 > target->capacity) {
            if (most >= 0xFFFFFF00u) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
            if (!ByteBuffer_reserve(engine, targetCodec->unitSize(), target, uint32_t(most))) return false;
        }
        uint8_t* out = target->bytes + target->length;
        bool big = targetBig();
        for (size_t i = 0; i < n; ++i) {
            uint32_t v = c[i];
            if (utf16 && v < 0x10000) {
                Codec_storeUnit<2>(out, v, big), out += 2;
            } else if (utf16 && v <= 0x10FFFF) {
                Codec_storeUnit<2>(out, ((v - 0x10000) >> 10) | 0xD800, big);
                Codec_storeUnit<2>(out + 2, (v & 0x3FF) | 0xDC00, big), out += 4;
            } else if (utf8 && v < 0x80) {
                *out++ = uint8_t(v);
            } else if (utf8 && v < 0x800) {
                out[0] = uint8_t(0xC0 | v >> 6), out[1] = uint8_t(0x80 | (v & 0x3F)), out += 2;
            } else if (utf8 && v < 0xFFFE && v - 0xD800 >= 0x800) {
                out[0] = uint8_t(0xE0 | v >> 12), out[1] = uint8_t(0x80 | ((v >> 6) & 0x3F));
                out[2] = uint8_t(0x80 | (v & 0x3F)), out += 3;
            } else if (utf8 && v - 0x10000 < 0x100000) {
                out[0] = uint8_t(0xF0 | v >> 18), out[1] = uint8_t(0x80 | ((v >> 12) & 0x3F));
                out[2] = uint8_t(0x80 | ((v >> 6) & 0x3F)), out[3] = uint8_t(0x80 | (v & 0x3F)), out += 4;
            } else {
                // What the form has no plain encoding for follows the codec's rules.
                target->length = to->offset = uint32_t(out - target->bytes);
                return CodecWriter_insert(engine, target, targetCodec, to, c + i, 1) && points(c + i + 1, n - i - 1);
            }
        }
        target->length = to->offset = uint32_t(out - target->bytes);
        return true;
    }
};

// How many of the eight UTF-8 bytes in the word pass whatever precedes them
// without a branch per byte: 8 when all are ASCII or whole two-byte forms
// whose lead is at most the highest passing lead (lowLeads is 0x7F minus
// its low seven bits), the ASCII before the first other byte otherwise.
inline uint32_t passingBytes(uint64_t word, uint64_t lowLeads) {
    constexpr uint64_t kHigh = 0x8080808080808080ull, kOnes = 0x0101010101010101ull;
    uint64_t high = word & kHigh;
    if (high == 0) return 8;
    uint64_t bit6 = (word << 1) & kHigh, bit5 = (word << 2) & kHigh;
    uint64_t lead = high & bit6, continuation = high & ~bit6;
    uint64_t low = word & ~kHigh;
    uint64_t overLead = ((low + kOnes * lowLeads) & kHigh) & lead;  // above the highest passing lead
    uint64_t overlong = ~((low + kOnes * (0x80 - 0x42)) & kHigh) & lead;  // 0xC0 and 0xC1
    bool whole = (lead << 8) == continuation && !(lead >> 56);  // each lead followed by its one byte
    if (whole && (lead & bit5) == 0 && overLead == 0 && overlong == 0) return 8;
    return uint32_t(__builtin_ctzll(high)) / 8;
}

// Stretches of up to eight bytes and what they normalize to, by their bytes.
struct SegmentCache {
    struct Slot {
        uint64_t key = 0;
        uint32_t length = 0;  // 0: empty
        uint32_t resultLength = 0;
        uint8_t result[24];
        void keep(const uint8_t* p, uint32_t n, uint32_t readable, const uint8_t* r, uint32_t rn) {
            if (rn > sizeof result) return;
            key = keyOf(p, n, readable);
            length = n;
            resultLength = rn;
            std::memcpy(result, r, rn);
        }
    };
    Slot slots[64];
    // One whole load where eight bytes are there to read: a copy of n bytes
    // into the key would stall the load behind it.
    static uint64_t keyOf(const uint8_t* p, uint32_t n, uint32_t readable) {
        uint64_t key = 0;
        if (readable < 8) return std::memcpy(&key, p, n), key;
        std::memcpy(&key, p, 8);
        return n == 8 ? key : key & ((uint64_t(1) << (8 * n)) - 1);
    }
    Slot* find(const uint8_t* p, uint32_t n, uint32_t readable, bool* hit) {
        uint64_t key = keyOf(p, n, readable);
        Slot* slot = &slots[((key ^ n) * 0x9E3779B97F4A7C15ull) >> 58];
        *hit = slot->length == n && slot->key == key;
        return slot;
    }
};

template <class Scan>
bool normalizeSegments(EngineCore* engine, const PropertyTable& t, const ByteBuffer* source,
                       const CharsetCodec* sourceCodec, CodecIterator from, uint32_t mask, bool compose,
                       ByteBuffer* target, const CharsetCodec* targetCodec, CodecIterator* to) {
    uint16_t flag = checkFlag(mask, compose);
    const uint8_t* mayFail = t.mayFail[checkForm(flag)];
    uint32_t limit = t.firstMayFail[checkForm(flag)];
    auto passes = [&](uint32_t c) {
        if (c < limit) return true;
        if (c < 0x10000) return !((mayFail[c >> 3] >> (c & 7)) & 1);
        return !(properties(t, c) & flag);
    };
    uint64_t offset = 0x0001000100010001ull * (0x8000 - (limit < 0x8000 ? limit : 0x8000));
    bool asciiPasses = limit >= 0x80;
    // The highest lead byte whose two-byte forms all lie below the limit.
    uint32_t highestLead = limit >= 0x800 ? 0xDF : limit >= 0xC0 ? 0xC0 | ((limit >> 6) - 1) : 0xC1;
    uint64_t lowLeads = 0x7F - (highestLead & 0x7F);
    SegmentWriter writer{engine, source, sourceCodec, from, target, targetCodec, to};
    CodePoints in{EngineAllocator<uint32_t>(engine)};
    CodePoints out{EngineAllocator<uint32_t>(engine)};
    Decomposer<CodePoints> decomposer{t, mask, out, 0, {}};
    SegmentCache cache;
    const uint8_t* bytes = source->bytes;
    uint32_t end = source->length, at = from.offset;
    // Room for the text and some growth at once; the growth rule does the rest.
    uint64_t room = uint64_t(end) + end / 8 + 16;
    if (room < 0xFFFFFF00u && !ByteBuffer_reserve(engine, targetCodec->unitSize(), target, uint32_t(room)))
        return false;
    // The copy resumes at copyFrom; a stretch starts at boundary: the last
    // code point that passed when composing (it may take what follows), the
    // point itself when decomposing.
    uint32_t copyFrom = at, boundary = at;
    while (at < end) {
        // The runs that pass: whole groups of units below the first that may
        // fail, then code point by code point.
        uint32_t scanned = at, last = 0;
        if constexpr (Scan::kUnit == 2) {
            while (end - at >= 16 && eightBelow<Scan::kBigEndian>(bytes + at, offset)) at += 16;
            while (end - at >= 2) {
                uint32_t u = Codec_loadUnit<2>(bytes + at, Scan::kBigEndian);
                if (u >= limit && ((mayFail[u >> 3] >> (u & 7)) & 1)) break;
                at += 2;
            }
            last = 2;
        } else {
            while (at < end) {
                if (asciiPasses && end - at >= 8) {
                    uint64_t word;
                    std::memcpy(&word, bytes + at, 8);
                    if (uint32_t k = passingBytes(word, lowLeads)) {
                        at += k, last = (word >> (8 * k - 8) & 0x80) ? 2 : 1;
                        continue;
                    }
                }
                uint32_t c = 0, n = Scan::regular(bytes + at, end - at, &c);
                if (!n || !passes(c)) break;
                at += n, last = n;
            }
        }
        if (at != scanned) boundary = compose ? at - last : at;
        if (at >= end) break;
        uint32_t c = 0;
        uint32_t n = Scan::regular(bytes + at, end - at, &c);
        if (n && passes(c)) {  // a pair that passes
            boundary = compose ? at : at + n;
            at += n;
            continue;
        }
        uint32_t start = boundary;
        if (!writer.run<Scan>(copyFrom, start)) return false;
        bool malformed = false;
        for (at += n; at < end;) {
            n = Scan::regular(bytes + at, end - at, &c);
            if (n && passes(c)) break;
            at += n;
            malformed |= n == 0;
            if (n == 0) {  // malformed input goes as the codec decodes it
                CodecIterator it = from;
                it.offset = at;
                sourceCodec->next(engine, source, &it);
                at = it.offset;
            }
        }
        copyFrom = boundary = at;
        // Texts repeat their few short stretches: their results are kept.
        uint32_t length = at - start;
        SegmentCache::Slot* slot = nullptr;
        if (!malformed && length <= 8 && writer.copies()) {
            bool hit;
            slot = cache.find(bytes + start, length, end - start, &hit);
            if (hit) {
                if (!writer.bytes(slot->result, slot->resultLength)) return false;
                continue;
            }
        }
        in.resize(length / Scan::kUnit + 1);
        CodecIterator it = from;
        it.offset = start;
        ByteBuffer view = *source;
        view.length = at;
        in.resize(CodecRun_decode(engine, &view, sourceCodec, &it, at, in.data(), uint32_t(in.size())));
        out.clear();
        decomposer.lastStarter = 0;
        for (uint32_t p : in) decomposer.append(p);
        size_t count = compose ? composeRun(t, out.data(), out.size()) : out.size();
        uint32_t written = target->length;
        if (!writer.points(out.data(), count)) return false;
        if (slot) slot->keep(bytes + start, length, end - start, target->bytes + written, target->length - written);
    }
    return writer.run<Scan>(copyFrom, end);
}

// The stretch-by-stretch road: UTF-8 and UTF-16 sources into an empty UTF
// target, with the full table. False when it does not apply (nothing done).
bool normalizeBySegments(EngineCore* engine, const PropertyTable& t, const ByteBuffer* source,
                         const CharsetCodec* sourceCodec, const CodecIterator& from, uint32_t mask, bool compose,
                         ByteBuffer* target, const CharsetCodec* targetCodec, CodecIterator* to, bool* ok) {
    if (!t.complete || !checkFlag(mask, compose) || target->length != 0 || to->offset != 0 ||
        !holdsEveryMark(targetCodec))
        return false;
    if (isUtf8Codec(sourceCodec))
        *ok = normalizeSegments<RegularUtf8>(engine, t, source, sourceCodec, from, mask, compose, target, targetCodec, to);
    else if (isUtf16Codec(sourceCodec))
        *ok = from.byteOrder == kByteOrderBigEndian
                  ? normalizeSegments<RegularUtf16<true>>(engine, t, source, sourceCodec, from, mask, compose, target,
                                                       targetCodec, to)
                  : normalizeSegments<RegularUtf16<false>>(engine, t, source, sourceCodec, from, mask, compose, target,
                                                        targetCodec, to);
    else
        return false;
    return true;
}

bool normalizeInto(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec, uint32_t mask,
                   ByteBuffer* target, const CharsetCodec* targetCodec, bool compose) try {
    const PropertyTable& table = propertyTable();
    CodecIterator from;
    sourceCodec->init(engine, source, &from);
    // The result goes to the start of the target, behind a byte-order mark.
    CodecIterator at;
    targetCodec->init(engine, target, &at);
    at.replacement = kTextReplacement;
    uint32_t start = at.offset;
    bool direct = holdsEveryMark(targetCodec);
    bool ok = true;
    if (normalizeBySegments(engine, table, source, sourceCodec, from, mask, compose, target, targetCodec, &at, &ok))
        return ok;
    // Text already in the form is copied or transcoded as it is.
    if (direct && quickCheck(engine, table, source, sourceCodec, mask, compose)) {
        if (copiesUnchanged(source, sourceCodec, target, targetCodec))
            return ByteBuffer_append(engine, targetCodec->unitSize(), target, source->bytes, source->length);
        return CodecRun_transcode(engine, source, sourceCodec, &from, source->length, target, targetCodec, &at);
    }
    CodePoints in = decodeFrom(engine, source, sourceCodec, &from);
    CodePoints out{EngineAllocator<uint32_t>(engine)};
    out.reserve(in.size() + in.size() / 4);
    Decomposer<CodePoints> decomposer{table, mask, out, 0, {}};
    for (uint32_t c : in) decomposer.append(c);
    in.clear();
    in.shrink_to_fit();
    size_t n = compose && direct ? composeRun(table, out.data(), out.size()) : out.size();
    if (!replaceWith(engine, target, targetCodec, &at, start, out.data(), n)) return false;
    if (!compose || direct) return true;
    // A charset that lacks some marks composes what it holds of them.
    CodecIterator range = at;
    range.offset = start;
    return composeRange(engine, target, targetCodec, range, at.offset);
} catch (const std::bad_alloc&) {
    return Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
}

EngineString* newTransformed(EngineCore* engine, const EngineString* string, uint32_t mask, bool compose) {
    EngineString* result = EngineString_new(engine, string->codec);
    if (!result) return nullptr;
    if (normalizeInto(engine, &string->buffer, string->codec, mask, &result->buffer, result->codec, compose))
        return result;
    TypeRegistry_destroyObject(engine, result);
    return nullptr;
}

}  // namespace

bool EngineString_decompose(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec,
                            uint32_t tagMask, ByteBuffer* target, const CharsetCodec* targetCodec) {
    return normalizeInto(engine, source, sourceCodec, tagMask, target, targetCodec, false);
}

bool EngineString_normalize(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec,
                            uint32_t tagMask, ByteBuffer* target, const CharsetCodec* targetCodec) {
    return normalizeInto(engine, source, sourceCodec, tagMask, target, targetCodec, true);
}

bool EngineString_compose(EngineCore* engine, ByteBuffer* buffer, const CharsetCodec* codec) try {
    CodecIterator it;
    codec->init(engine, buffer, &it);
    return composeRange(engine, buffer, codec, it, buffer->length);
} catch (const std::bad_alloc&) {
    return Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
}

EngineString* EngineString_newDecomposed(EngineCore* engine, const EngineString* string, uint32_t tagMask) {
    return newTransformed(engine, string, tagMask, false);
}

EngineString* EngineString_newNormalized(EngineCore* engine, const EngineString* string, uint32_t tagMask) {
    return newTransformed(engine, string, tagMask, true);
}

bool EngineString_deleteMarks(EngineCore* engine, ByteBuffer* buffer, const CharsetCodec* codec, uint32_t lowest,
                              uint32_t highest) try {
    const PropertyTable& table = propertyTable();
    CodecIterator it;
    codec->init(engine, buffer, &it);
    it.replacement = kTextReplacement;
    uint32_t start = it.offset;
    CodePoints points = decodeFrom(engine, buffer, codec, &it);
    size_t kept = 0;
    for (uint32_t c : points) {
        uint32_t combiningClass = properties(table, c) & kClassMask;
        if (combiningClass < lowest || combiningClass > highest) points[kept++] = c;
    }
    if (kept == points.size()) return true;
    return replaceWith(engine, buffer, codec, &it, start, points.data(), kept);
} catch (const std::bad_alloc&) {
    return Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
}

// The attached and non-attached below, above, left and right marks go;
// nukta, virama and the Hebrew and Arabic points stay.
EngineString* EngineString_removeDiacritics(EngineCore* engine, const EngineString* string) {
    EngineString* result = EngineString_newDecomposed(engine, string, kDecomposeCanonical);
    if (!result) return nullptr;
    if (EngineString_deleteMarks(engine, &result->buffer, result->codec, 200, 234) &&
        EngineString_compose(engine, &result->buffer, result->codec))
        return result;
    TypeRegistry_destroyObject(engine, result);
    return nullptr;
}

}  // namespace qu

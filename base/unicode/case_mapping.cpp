// Full case mapping of engine strings, one grapheme cluster at a time, with
// the language rules of the special-casing rows and their conditions.
//
// Only the requested mapping is worked out. Two ASCII code points in a row
// always have a cluster break between them (but for CR LF, which maps to
// itself), so runs of ASCII are mapped directly; clusters are found only in
// the stretches between such runs, and the casing context is asked for only
// in clusters whose special rows have conditions.
#include "base/unicode/case_mapping.h"

#include <cstring>
#include <new>

#include "base/charset/codec_runs.h"
#include "base/charset/codec_support.h"
#include "base/charset/utf8_codec.h"
#include "base/charset/wide_codecs.h"
#include "base/unicode/unicode_tables.h"
#include "core/engine/core_services.h"
#include "core/memory/sorted_search.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

using CodePoints = EngineVector<uint32_t>;

// Where a cluster stands in the text, for the conditions that ask.
struct ClusterPlace {
    bool first;
    bool last;
};

bool conditionHolds(uint32_t condition, const ClusterPlace& place, const CasingContext& context) {
    switch (condition) {
        case 0: return true;
        case kCasingNotFirstCluster: return !place.first;
        case kCasingFinalSigma: return place.last;
        case kCasingAfterSoftDotted: return context.afterSoftDotted != 0;
        case kCasingMoreAbove: return context.moreAbove != 0;
        case kCasingAfterI: return context.afterI != 0;
        case kCasingNotBeforeDot: return context.beforeDot == 0;
        default: return false;
    }
}

bool needsContext(uint32_t condition) {
    return condition == kCasingAfterSoftDotted || condition == kCasingMoreAbove || condition == kCasingAfterI ||
           condition == kCasingNotBeforeDot;
}

const uint32_t* specialString(uint32_t offset) { return ucd::kSpecialCasingStrings + offset; }

// The simple mapping of the mode: a code point with neither a lower nor an
// upper case keeps itself (the micro sign too); title case falls back to
// upper case.
uint32_t simpleMapping(uint32_t c, uint32_t mode) {
    if (c == 0x00B5) return c;
    if (mode == kCaseLower) {
        uint32_t lower = UnicodeData_toLower(c);
        return lower != kNoCodePoint ? lower : c;
    }
    uint32_t upper = UnicodeData_toUpper(c);
    if (mode == kCaseUpper) return upper != kNoCodePoint ? upper : c;
    if (upper == kNoCodePoint && UnicodeData_toLower(c) == kNoCodePoint) return c;
    uint32_t title = UnicodeData_toTitle(c);
    return title != kNoCodePoint ? title : upper != kNoCodePoint ? upper : c;
}

// The special rows of a code point that the language can choose from.
struct SpecialRows {
    const ucd::SpecialCasingRow* first = nullptr;
    uint32_t count = 0;
};

SpecialRows specialRows(uint32_t c) {
    auto key = [](const ucd::SpecialCasingRow& row) { return row.codePoint; };
    uint32_t at = SortedSearch_lowerBound(ucd::kSpecialCasing, ucd::kSpecialCasingCount, c, key);
    uint32_t end = at;
    while (end < ucd::kSpecialCasingCount && ucd::kSpecialCasing[end].codePoint == c) ++end;
    if (c == 0x00B5) end = at;  // the micro sign keeps its case
    return {ucd::kSpecialCasing + at, end - at};
}

// ---- Per-code-point case properties -----------------------------------------
// What the direct path needs of a code point, built once from the data: its
// simple mappings (an index into a table of distinct deltas), whether it has
// special rows, and whether it is plain, so that a cluster break is certain
// between two plain code points (no grapheme property, none of the code
// points the cluster rules name).
enum : uint16_t {
    kMappingMask = 0xFF,
    kSpecialRowsShift = 8,  // four bits: rows of any language, of Lithuanian, Turkish, Azerbaijani
    kPlain = 0x1000,
    kLowerItself = 0x2000,  // lower case leaves it as it is
    kUpperItself = 0x4000,
};
constexpr int32_t kNoDelta = INT32_MIN;

struct Deltas {
    int32_t lower, upper, title;
};

constexpr uint32_t kCaseBlockShift = 8, kCaseBlockSize = 1u << kCaseBlockShift;
constexpr uint32_t kCaseBlocks = 0x110000 >> kCaseBlockShift;
constexpr uint32_t kMaxCaseBlocks = 320;  // the 11.0 data needs about 165
constexpr uint32_t kMaxDeltas = kMappingMask + 1;

struct CaseTable {
    uint16_t index[kCaseBlocks];
    uint16_t blocks[kMaxCaseBlocks][kCaseBlockSize];
    Deltas deltas[kMaxDeltas];
    uint32_t usedBlocks;
    uint32_t usedDeltas;
    bool complete;  // false: the data outgrew the table, every code point takes the cluster path
};

bool isPlain(uint32_t c) {
    return UnicodeData_graphemeBreak(c) == 0 && c != 0x0083 && c != 0x200D && c != 0x0644 &&
           !(c >= 0x1F1E6 && c <= 0x1F1FF);
}

int32_t deltaOf(uint32_t mapped, uint32_t c) { return mapped == kNoCodePoint ? kNoDelta : int32_t(mapped - c); }

uint16_t entryFromData(CaseTable* t, uint32_t c) {
    uint16_t entry = isPlain(c) ? kPlain : 0;
    SpecialRows rows = specialRows(c);
    for (uint32_t i = 0; i < rows.count; ++i)
        if (rows.first[i].language < 4) entry |= uint16_t(1u << (kSpecialRowsShift + rows.first[i].language));
    Deltas d{deltaOf(UnicodeData_toLower(c), c), deltaOf(UnicodeData_toUpper(c), c), deltaOf(UnicodeData_toTitle(c), c)};
    if (c == 0x00B5) d = {kNoDelta, kNoDelta, kNoDelta};  // the micro sign keeps its case
    if (d.lower == kNoDelta || d.lower == 0) entry |= kLowerItself;
    if (d.upper == kNoDelta || d.upper == 0) entry |= kUpperItself;
    uint32_t k = 0;
    while (k < t->usedDeltas && !(t->deltas[k].lower == d.lower && t->deltas[k].upper == d.upper &&
                                  t->deltas[k].title == d.title))
        ++k;
    if (k == t->usedDeltas) {
        if (k == kMaxDeltas) return t->complete = false, entry;
        t->deltas[t->usedDeltas++] = d;
    }
    return uint16_t(entry | k);
}

void markBlocks(CaseTable* t, uint32_t first, uint32_t last) {
    for (uint32_t b = first >> kCaseBlockShift; b <= (last >> kCaseBlockShift) && b < kCaseBlocks; ++b) {
        if (t->index[b] != 0) continue;
        if (t->usedBlocks == kMaxCaseBlocks) {
            t->complete = false;
            return;
        }
        t->index[b] = uint16_t(t->usedBlocks++);
    }
}

template <class Range>
void markRanges(CaseTable* t, const Range* ranges, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) markBlocks(t, ranges[i].first, ranges[i].last);
}
template <class Single>
void markSingles(CaseTable* t, const Single* singles, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) markBlocks(t, singles[i].codePoint, singles[i].codePoint);
}

bool buildCaseTable(CaseTable* t) {
    t->complete = true;
    t->usedBlocks = 1;
    t->usedDeltas = 1;
    t->deltas[0] = {kNoDelta, kNoDelta, kNoDelta};
    // Block 0 of the table: plain code points without mappings.
    for (uint32_t i = 0; i < kCaseBlockSize; ++i) t->blocks[0][i] = kPlain | kLowerItself | kUpperItself;
    markBlocks(t, 0, 0xFF);  // ASCII and Latin-1 (CR, LF, U+0083, the micro sign)
    markRanges(t, ucd::kAlternatingCaseRanges, ucd::kAlternatingCaseRangesCount);
    markRanges(t, ucd::kLowerCaseRanges, ucd::kLowerCaseRangesCount);
    markRanges(t, ucd::kUpperCaseRanges, ucd::kUpperCaseRangesCount);
    markSingles(t, ucd::kLowerCasePairs, ucd::kLowerCasePairsCount);
    markSingles(t, ucd::kUpperCasePairs, ucd::kUpperCasePairsCount);
    markSingles(t, ucd::kTitleCasePairs, ucd::kTitleCasePairsCount);
    markSingles(t, ucd::kSpecialCasing, ucd::kSpecialCasingCount);
    markRanges(t, ucd::kGraphemeControl, ucd::kGraphemeControlCount);
    markRanges(t, ucd::kGraphemeExtend, ucd::kGraphemeExtendCount);
    markRanges(t, ucd::kGraphemePrepend, ucd::kGraphemePrependCount);
    markBlocks(t, 0x0644, 0x0644);
    markBlocks(t, 0x1100, 0x11FF);   // conjoining jamo
    markBlocks(t, 0xAC00, 0xD7A3);   // Hangul syllables
    markBlocks(t, 0x200D, 0x200D);
    markBlocks(t, 0x1F1E6, 0x1F1FF);  // regional indicators
    if (!t->complete) return true;
    for (uint32_t b = 0; b < kCaseBlocks; ++b) {
        if (t->index[b] == 0 && b != 0) continue;
        for (uint32_t i = 0; i < kCaseBlockSize; ++i)
            t->blocks[t->index[b]][i] = entryFromData(t, (b << kCaseBlockShift) | i);
    }
    return true;
}

const CaseTable& caseTable() {
    static CaseTable table;
    static const bool built = buildCaseTable(&table);
    (void)built;
    return table;
}

inline uint16_t caseEntry(const CaseTable& t, uint32_t c) {
    if (c >= 0x110000) return kPlain;
    return t.blocks[t.index[c >> kCaseBlockShift]][c & (kCaseBlockSize - 1)];
}

uint32_t mappedByEntry(const CaseTable& t, uint16_t entry, uint32_t c, uint32_t mode) {
    const Deltas& d = t.deltas[entry & kMappingMask];
    if (mode == kCaseLower) return d.lower != kNoDelta ? c + uint32_t(d.lower) : c;
    if (mode == kCaseUpper) return d.upper != kNoDelta ? c + uint32_t(d.upper) : c;
    if (d.upper == kNoDelta && d.lower == kNoDelta) return c;
    return d.title != kNoDelta ? c + uint32_t(d.title) : d.upper != kNoDelta ? c + uint32_t(d.upper) : c;
}

// Maps one cluster: a code point with special rows takes the first row of
// the language, then of any language, whose condition holds.
void mapCluster(CodePoints& out, const uint32_t* codePoints, uint32_t count, uint32_t language, uint32_t mode,
                const ClusterPlace& place) {
    CasingContext contexts[kMaxCaseCluster];
    bool haveContexts = false;
    // Title case applies to the first cluster of the text; later ones are lowered.
    uint32_t clusterMode = mode == kCaseTitle && !place.first ? kCaseLower : mode;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t c = codePoints[k];
        SpecialRows rows = specialRows(c);
        const ucd::SpecialCasingRow* chosen = nullptr;
        for (int pass = 0; pass < 2 && !chosen; ++pass) {
            uint32_t wanted = pass == 0 ? language : kCasingLanguageAny;
            if (pass == 1 && language == kCasingLanguageAny) break;
            for (uint32_t i = 0; i < rows.count && !chosen; ++i) {
                const ucd::SpecialCasingRow& row = rows.first[i];
                if (row.language != wanted) continue;
                if (needsContext(row.condition) && !haveContexts) {
                    UnicodeData_casingContext(codePoints, count, contexts);
                    haveContexts = true;
                }
                static const CasingContext kNoContext{};
                if (conditionHolds(row.condition, place, haveContexts ? contexts[k] : kNoContext)) chosen = &row;
            }
        }
        if (!chosen) {
            out.push_back(simpleMapping(c, clusterMode));
            continue;
        }
        uint32_t offset = clusterMode == kCaseLower   ? chosen->lowerOffset
                          : clusterMode == kCaseUpper ? chosen->upperOffset
                                                      : chosen->titleOffset;
        uint32_t length = clusterMode == kCaseLower   ? chosen->lowerLength
                          : clusterMode == kCaseUpper ? chosen->upperLength
                                                      : chosen->titleLength;
        out.insert(out.end(), specialString(offset), specialString(offset) + length);
    }
}

// Maps the clusters of a[start, end), which begins and ends at breaks;
// a[0] is code point `base` of the text, and `complete` says that a holds
// the text's end.
bool mapStretch(EngineCore* engine, CodePoints& out, const CodePoints& a, size_t start, size_t end, size_t base,
                bool complete, uint32_t language, uint32_t mode) {
    // The code points as UTF-32 in this machine's order, for the iterator.
    ByteBuffer view{reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(a.data() + start)), uint32_t((end - start) * 4),
                    uint32_t((end - start) * 4)};
    GraphemeIterator clusters;
    UnicodeData_graphemesBegin(engine, &clusters, &view, &Utf32LeCodec);
    uint32_t codePoints[kMaxCaseCluster];
    size_t at = start;
    while (UnicodeData_graphemesHasNext(engine, &clusters)) {
        uint32_t count = UnicodeData_graphemesNext(engine, &clusters, codePoints, kMaxCaseCluster);
        if (count > kMaxCaseCluster) {
            CoreServices_setError(engine, QU_ERR_INTERNAL, "%s", "grapheme cluster too long for case mapping");
            return false;
        }
        ClusterPlace place{base + at == 0, complete && at + count == a.size()};
        mapCluster(out, codePoints, count, language, mode, place);
        at += count;
    }
    return true;
}

// Code points decoded at a time; a window is mapped up to its last certain
// cluster break and the rest carried into the next one.
constexpr size_t kCaseWindow = 4096;
// Code points the mapping leaves as they are, at least, to be copied as
// they lie rather than mapped.
constexpr uint32_t kCopiedRun = 32;

// Whether the result's bytes of code points that stay are the source's
// own: UTF-8 (for ASCII) and UTF-16 in the result's order.
bool copiesUnits(const CharsetCodec* codec, const CodecIterator& from, const CodecIterator& to) {
    if (codec == &Utf8Codec || codec == &Utf8BomCodec) return true;
    return (codec == &Utf16LeCodec || codec == &Utf16BeCodec) && from.byteOrder == to.byteOrder;
}

// The end of the code points from `at` whose entries hold `want` under
// `mask` (plain, left as they are, no special rows): ASCII in UTF-8, units
// other than surrogates in UTF-16. The last one is left out when the code
// point behind it may belong to its cluster. *count: how many.
uint32_t unchangedRun(const CaseTable& t, const ByteBuffer* source, const CharsetCodec* codec, uint32_t at,
                      uint32_t order, uint16_t mask, uint16_t want, uint32_t* count) {
    const uint8_t* bytes = source->bytes;
    uint32_t length = source->length, start = at;
    bool plainAfter = true;
    if (codec->unitSize() == 1) {
        while (at < length && bytes[at] < 0x80 && (caseEntry(t, bytes[at]) & mask) == want) ++at;
        if (at < length) plainAfter = bytes[at] < 0x80 && (caseEntry(t, bytes[at]) & kPlain);
        if (!plainAfter && at > start) --at;
        *count = at - start;
        return at;
    }
    bool bigEndian = order == kByteOrderBigEndian;
    while (length - at >= 2) {
        uint32_t u = Codec_loadUnit<2>(bytes + at, bigEndian);
        if (u - 0xD800 < 0x800 || (caseEntry(t, u) & mask) != want) {
            plainAfter = u - 0xD800 >= 0x800 && (caseEntry(t, u) & kPlain);
            break;
        }
        at += 2;
    }
    if (length - at == 1) plainAfter = false;  // a cut-off unit
    if (!plainAfter && at > start) at -= 2;
    *count = (at - start) / 2;
    return at;
}

// ---- Runs mapped where they lie ---------------------------------------------
// Lower and upper case of a code point without special rows is its simple
// mapping whatever its cluster, so such code points are mapped where they
// lie and written straight into the result in the source's form. A code
// point with special rows (or one in no regular form) needs its cluster:
// the run ends at the last certain break before it, and the stretch up to
// the next certain break after it takes the cluster path.
struct RunEnd {
    uint32_t at;      // where the run ends, at a certain break
    uint32_t count;   // code points mapped
    uint32_t stop;    // the code point that ended it
};

// Eight bytes (eight code points of UTF-8, four units of UTF-16 in either
// order) mapped at once where they are ASCII: the letters of the mode's
// source case get 0x20 flipped. All eight bytes are written; answers how
// many code points from the first are ASCII, and their values in *ascii.
template <class Form>
inline uint32_t mapAsciiBlock(const uint8_t* p, uint8_t* out, uint32_t mode, uint64_t* ascii) {
    constexpr bool kWide = Form::kUnit == 2;
    constexpr uint64_t kLanes = kWide ? 0x0001000100010001ull : 0x0101010101010101ull;
    constexpr uint64_t kNotAscii = !kWide ? 0x8080808080808080ull
                                   : Form::kBigEndian ? 0x80FF80FF80FF80FFull
                                                      : 0xFF80FF80FF80FF80ull;
    constexpr uint32_t kShift = kWide && Form::kBigEndian ? 8 : 0;  // where the ASCII byte lies in a lane
    uint64_t word;
    std::memcpy(&word, p, 8);
    uint64_t other = word & kNotAscii;
    uint32_t count = other ? uint32_t(__builtin_ctzll(other)) / (8 * Form::kUnit) : 8 / Form::kUnit;
    if (count == 0) return 0;
    uint64_t x = word >> kShift;
    if (!kWide) x &= 0x7F7F7F7F7F7F7F7Full;  // the other bytes must not carry into their neighbours
    uint64_t first = mode == kCaseLower ? 'A' : 'a';
    uint64_t atLeast = x + kLanes * (0x80 - first), past = x + kLanes * (0x80 - first - 26);
    word ^= ((atLeast & ~past & (kLanes * 0x80)) >> 2) << kShift;
    std::memcpy(out, &word, 8);
    *ascii = x;
    return count;
}

template <class Form>
RunEnd mapRun(const CaseTable& t, const ByteBuffer* source, uint32_t at, uint16_t special, uint32_t mode,
              bool asciiAlone, ByteBuffer* target) {
    const uint8_t* bytes = source->bytes;
    uint32_t end = source->length, count = 0;
    uint8_t* out = target->bytes + target->length;
    RunEnd mark{at, 0, at};
    uint8_t* markOut = out;
    bool previousPlain = true;  // a run starts at a certain break
    auto plainAscii = [](uint32_t c) { return c - 0x20 < 0x5F; };  // the ASCII with no grapheme property
    while (at < end) {
        uint64_t ascii;
        uint32_t k;
        if (asciiAlone && end - at >= 8 && (k = mapAsciiBlock<Form>(bytes + at, out, mode, &ascii)) != 0) {
            constexpr uint32_t kBits = 8 * Form::kUnit;
            uint32_t last = uint32_t(ascii >> (kBits * (k - 1)) & 0xFF);
            bool before = k >= 2 ? plainAscii(uint32_t(ascii >> (kBits * (k - 2)) & 0xFF)) : previousPlain;
            if (before && plainAscii(last)) {
                uint32_t lastAt = (k - 1) * Form::kUnit;
                mark = {at + lastAt, count + k - 1, 0}, markOut = out + lastAt;
            }
            previousPlain = plainAscii(last);
            at += k * Form::kUnit, out += k * Form::kUnit, count += k;
            continue;
        }
        uint32_t c = 0, n = Form::regular(bytes + at, end - at, &c);
        if (n == 0) break;
        uint16_t entry = caseEntry(t, c);
        bool plain = (entry & kPlain) != 0;
        if (previousPlain && plain) mark = {at, count, at}, markOut = out;
        // A long stretch without a certain break may hold a cluster too long to map.
        if ((entry & special) || count - mark.count >= kMaxCaseCluster) break;
        bool itself = entry & (mode == kCaseLower ? kLowerItself : kUpperItself);
        uint32_t mapped = itself ? c : mappedByEntry(t, entry, c, mode);
        // The room reserved holds what a form as long as the source's takes.
        if (mapped != c && (!Form::writable(mapped) || (Form::kUnit == 2 && (mapped >= 0x10000) != (n == 4)))) break;
        out = Form::write(out, mapped);
        at += n, ++count, previousPlain = plain;
    }
    if (at >= end) {
        target->length = uint32_t(out - target->bytes);
        return {end, count, end};
    }
    target->length = uint32_t(markOut - target->bytes);
    mark.stop = at;
    return mark;
}

// The first certain break behind the code point at `at`.
template <class Form>
uint32_t nextCertainBreak(EngineCore* engine, const CaseTable& t, const ByteBuffer* source, const CharsetCodec* codec,
                          CodecIterator it, uint32_t at) {
    const uint8_t* bytes = source->bytes;
    uint32_t end = source->length;
    bool previousPlain = false, first = true;
    while (at < end) {
        uint32_t c = 0, n = Form::regular(bytes + at, end - at, &c);
        uint32_t next = at + n;
        if (n == 0) {
            it.offset = at;
            c = codec->next(engine, source, &it);
            next = it.offset;
        }
        bool plain = (caseEntry(t, c) & kPlain) != 0;
        if (!first && previousPlain && plain) return at;
        first = false, previousPlain = plain, at = next;
    }
    return end;
}

bool mapText(EngineCore* engine, const EngineString* string, uint32_t language, uint32_t mode,
             EngineString* result) try {
    const ByteBuffer* source = &string->buffer;
    CodecIterator from;
    string->codec->init(engine, source, &from);
    CodecIterator to = CodecWriter_atEnd(engine, &result->buffer, result->codec);
    CodePoints a{EngineAllocator<uint32_t>(engine)};
    CodePoints out{EngineAllocator<uint32_t>(engine)};
    const CaseTable& table = caseTable();
    if (!table.complete) {
        CodecRun_decodeAll(engine, source, string->codec, &from, &a);
        if (a.empty()) return true;
        if (!mapStretch(engine, out, a, 0, a.size(), 0, true, language, mode)) return false;
        if (out.size() > 0x7FFFFFFF) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
        return out.empty() || CodecWriter_insert(engine, &result->buffer, result->codec, &to, out.data(), int32_t(out.size()));
    }
    // Rows of any language always count; a language's own rows only for it.
    uint16_t specialRowsOfLanguage = uint16_t(
        (1u << kSpecialRowsShift) | (language >= 1 && language <= 3 ? 1u << (kSpecialRowsShift + language) : 0));
    uint32_t laterMode = mode == kCaseTitle ? kCaseLower : mode;
    auto plain = [&](uint32_t c) { return (caseEntry(table, c) & kPlain) != 0; };
    size_t base = 0;
    // Maps a[0, limit), which ends at a certain break, writes it and keeps
    // the rest of a for later.
    auto mapWindow = [&](size_t limit, bool complete) {
        size_t n = a.size();
        // A cluster break is certain between two plain code points (and at
        // the window's ends); the entries around i roll along.
        size_t i = 0;
        uint16_t previous = kPlain, current = n ? caseEntry(table, a[0]) : 0;
        while (i < limit) {
            uint16_t next = i + 1 < n ? caseEntry(table, a[i + 1]) : uint16_t{kPlain};
            // A cluster of one plain code point without special rows.
            if ((current & (kPlain | specialRowsOfLanguage)) == kPlain && (previous & next & kPlain)) {
                out.push_back(mappedByEntry(table, current, a[i], base + i == 0 ? mode : laterMode));
                previous = current;
                current = next;
                ++i;
                continue;
            }
            size_t end = i + 1;
            uint16_t before = current, after = next;
            while (end < limit && !(before & after & kPlain)) {
                before = after;
                after = end + 1 < n ? caseEntry(table, a[end + 1]) : uint16_t{kPlain};
                ++end;
            }
            if (!mapStretch(engine, out, a, i, end, base, complete, language, mode)) return false;
            i = end;
            previous = before;
            current = after;
        }
        if (out.size() > 0x7FFFFFFF) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
        if (!out.empty() &&
            !CodecWriter_insert(engine, &result->buffer, result->codec, &to, out.data(), int32_t(out.size())))
            return false;
        out.clear();
        a.erase(a.begin(), a.begin() + std::ptrdiff_t(limit));
        base += limit;
        return true;
    };
    // Text that the mapping leaves as it is, between certain breaks, is
    // copied as it lies.
    uint16_t itself = mode == kCaseLower ? kLowerItself : mode == kCaseUpper ? kUpperItself : 0;
    bool copies = itself && copiesUnits(string->codec, from, to);
    uint16_t unchangedMask = uint16_t(kPlain | itself | specialRowsOfLanguage), unchanged = uint16_t(kPlain | itself);
    if (copies) {
        const CharsetCodec* codec = string->codec;
        bool utf8 = codec->unitSize() == 1, big = from.byteOrder == kByteOrderBigEndian;
        // Without special rows for any ASCII letter in the language, ASCII maps by blocks.
        bool asciiAlone = true;
        for (uint32_t c = 0; c < 0x80; ++c) asciiAlone = asciiAlone && !(caseEntry(table, c) & specialRowsOfLanguage);
        for (uint32_t at = from.offset, end = source->length; at < end;) {
            uint64_t room = uint64_t(result->buffer.length) + (utf8 ? uint64_t(end - at) * 3 / 2 : end - at) + 16;
            if (room >= 0xFFFFFF00u) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
            if (room > result->buffer.capacity &&
                !ByteBuffer_reserve(engine, codec->unitSize(), &result->buffer, uint32_t(room)))
                return false;
            // A long run that the mapping leaves as it is goes in one copy.
            uint32_t unchangedCount;
            uint32_t unchangedEnd = unchangedRun(table, source, codec, at, from.byteOrder, unchangedMask, unchanged,
                                                 &unchangedCount);
            if (unchangedCount >= kCopiedRun) {
                if (!ByteBuffer_append(engine, codec->unitSize(), &result->buffer, source->bytes + at,
                                       unchangedEnd - at))
                    return false;
                base += unchangedCount;
                at = unchangedEnd;
                continue;
            }
            RunEnd run = utf8  ? mapRun<RegularUtf8>(table, source, at, specialRowsOfLanguage, mode, asciiAlone,
                                                     &result->buffer)
                         : big ? mapRun<RegularUtf16<true>>(table, source, at, specialRowsOfLanguage, mode, asciiAlone,
                                                            &result->buffer)
                               : mapRun<RegularUtf16<false>>(table, source, at, specialRowsOfLanguage, mode,
                                                             asciiAlone, &result->buffer);
            base += run.count;
            if (run.at >= end) break;
            uint32_t stretchEnd =
                utf8  ? nextCertainBreak<RegularUtf8>(engine, table, source, codec, from, run.stop)
                : big ? nextCertainBreak<RegularUtf16<true>>(engine, table, source, codec, from, run.stop)
                      : nextCertainBreak<RegularUtf16<false>>(engine, table, source, codec, from, run.stop);
            from.offset = run.at;
            a.resize(size_t(stretchEnd - run.at) / codec->unitSize() + 1);
            a.resize(CodecRun_decode(engine, source, codec, &from, stretchEnd, a.data(), uint32_t(a.size())));
            to.offset = result->buffer.length;
            if (!mapWindow(a.size(), stretchEnd >= end)) return false;
            at = stretchEnd;
        }
        return true;
    }
    for (bool complete = from.offset >= source->length; !complete;) {
        if (copies && (a.empty() || plain(a.back()))) {
            uint32_t count;
            uint32_t end = unchangedRun(table, source, string->codec, from.offset, from.byteOrder, unchangedMask,
                                        unchanged, &count);
            if (count >= kCopiedRun) {
                // What is carried ends on a plain code point before a plain one.
                if (!a.empty() && !mapWindow(a.size(), false)) return false;
                if (!ByteBuffer_append(engine, result->codec->unitSize(), &result->buffer, source->bytes + from.offset,
                                       end - from.offset))
                    return false;
                to.offset = result->buffer.length;
                from.offset = end;
                base += count;
                complete = from.offset >= source->length;
                continue;
            }
        }
        size_t had = a.size();
        a.resize(had + kCaseWindow);
        a.resize(had + CodecRun_decode(engine, source, string->codec, &from, source->length, a.data() + had,
                                       uint32_t(kCaseWindow)));
        complete = from.offset >= source->length;
        size_t n = a.size(), limit = complete ? n : 0;
        for (size_t k = n; !complete && k-- > 1;)
            if (plain(a[k - 1]) && plain(a[k])) {
                limit = k;
                break;
            }
        if (limit == 0 && !complete) continue;  // one long stretch so far: read on
        if (!mapWindow(limit, complete)) return false;
    }
    return true;
} catch (const std::bad_alloc&) {
    return Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
}

}  // namespace

EngineString* EngineString_mapCase(EngineCore* engine, const EngineString* string, uint32_t language, uint32_t mode) {
    EngineString* result = EngineString_new(engine, string->codec);
    if (!result) return nullptr;
    if (mapText(engine, string, language, mode, result)) return result;
    TypeRegistry_destroyObject(engine, result);
    return nullptr;
}

EngineString* EngineString_toUpperForLanguage(EngineCore* engine, const EngineString* string, uint32_t language) {
    return EngineString_mapCase(engine, string, language, kCaseUpper);
}
EngineString* EngineString_toLowerForLanguage(EngineCore* engine, const EngineString* string, uint32_t language) {
    return EngineString_mapCase(engine, string, language, kCaseLower);
}
EngineString* EngineString_toTitleForLanguage(EngineCore* engine, const EngineString* string, uint32_t language) {
    return EngineString_mapCase(engine, string, language, kCaseTitle);
}
EngineString* EngineString_toUpper(EngineCore* engine, const EngineString* string) {
    return EngineString_mapCase(engine, string, kCasingLanguageAny, kCaseUpper);
}
EngineString* EngineString_toLower(EngineCore* engine, const EngineString* string) {
    return EngineString_mapCase(engine, string, kCasingLanguageAny, kCaseLower);
}
EngineString* EngineString_toTitle(EngineCore* engine, const EngineString* string) {
    return EngineString_mapCase(engine, string, kCasingLanguageAny, kCaseTitle);
}

}  // namespace qu

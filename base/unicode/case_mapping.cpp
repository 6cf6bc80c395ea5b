// Full case mapping of engine strings, one grapheme cluster at a time, with
// the language rules of the special-casing rows and their conditions.
//
// Only the requested mapping is worked out. Two ASCII code points in a row
// always have a cluster break between them (but for CR LF, which maps to
// itself), so runs of ASCII are mapped directly; clusters are found only in
// the stretches between such runs, and the casing context is asked for only
// in clusters whose special rows have conditions.
#include "base/unicode/case_mapping.h"

#include <new>

#include "base/charset/codec_runs.h"
#include "base/charset/codec_support.h"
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

bool relevant(const ucd::SpecialCasingRow& row, uint32_t language) {
    return row.language == language || row.language == kCasingLanguageAny;
}

// ASCII code points with special rows in some language (I, J, i and the
// like): these take the cluster path.
struct AsciiSpecials {
    uint64_t bits[4][2] = {};
    AsciiSpecials() {
        for (uint32_t i = 0; i < ucd::kSpecialCasingCount; ++i) {
            const ucd::SpecialCasingRow& row = ucd::kSpecialCasing[i];
            if (row.codePoint >= 0x80) continue;
            for (uint32_t language = 0; language < 4; ++language)
                if (relevant(row, language)) bits[language][row.codePoint >> 6] |= uint64_t(1) << (row.codePoint & 63);
        }
    }
    bool has(uint32_t language, uint32_t c) const { return (bits[language & 3][c >> 6] >> (c & 63)) & 1; }
};

const AsciiSpecials& asciiSpecials() {
    static const AsciiSpecials specials;
    return specials;
}

uint32_t asciiMapping(uint32_t c, uint32_t mode) {
    if (mode == kCaseLower) return c - 'A' < 26 ? c + 32 : c;
    return c - 'a' < 26 ? c - 32 : c;  // upper and title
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

// Whether a cluster break is certain before index i: two ASCII code points
// other than CR LF (or the start of the text).
bool breakBefore(const uint32_t* a, size_t i) {
    return i == 0 || (a[i] < 0x80 && a[i - 1] < 0x80 && !(a[i - 1] == 13 && a[i] == 10));
}

// Maps the clusters of a[start, end), which begins and ends at breaks.
bool mapStretch(EngineCore* engine, CodePoints& out, const CodePoints& a, size_t start, size_t end,
                uint32_t language, uint32_t mode) {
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
        ClusterPlace place{at == 0, at + count == a.size()};
        mapCluster(out, codePoints, count, language, mode, place);
        at += count;
    }
    return true;
}

bool mapText(EngineCore* engine, const EngineString* string, uint32_t language, uint32_t mode,
             EngineString* result) try {
    CodecIterator from;
    string->codec->init(engine, &string->buffer, &from);
    CodePoints a{EngineAllocator<uint32_t>(engine)};
    CodecRun_decodeAll(engine, &string->buffer, string->codec, &from, &a);
    CodePoints out{EngineAllocator<uint32_t>(engine)};
    out.reserve(a.size() + a.size() / 8);
    const AsciiSpecials& specials = asciiSpecials();
    size_t n = a.size(), i = 0;
    while (i < n) {
        // A lone ASCII cluster: broken off before and after, no special rows.
        uint32_t c = a[i];
        if (c < 0x80 && breakBefore(a.data(), i) && (i + 1 == n || breakBefore(a.data(), i + 1)) &&
            !specials.has(language, c)) {
            out.push_back(asciiMapping(c, mode == kCaseTitle && i != 0 ? kCaseLower : mode));
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < n && !breakBefore(a.data(), end)) ++end;
        if (!mapStretch(engine, out, a, i, end, language, mode)) return false;
        i = end;
    }
    if (out.size() > 0x7FFFFFFF) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
    if (out.empty()) return true;
    CodecIterator to = CodecWriter_atEnd(engine, &result->buffer, result->codec);
    return CodecWriter_insert(engine, &result->buffer, result->codec, &to, out.data(), int32_t(out.size()));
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

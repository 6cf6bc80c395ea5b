// Full case mapping of engine strings, one grapheme cluster at a time, with
// the language rules of the special-casing rows and their conditions.
#include "base/unicode/case_mapping.h"

#include "base/charset/codec_support.h"
#include "core/engine/core_services.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

constexpr uint32_t kMaxEntriesPerCodePoint = 4;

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

const CaseMappingEntry* chooseEntry(const CaseMappingEntry* entries, uint32_t count, uint32_t language,
                                    const ClusterPlace& place, const CasingContext& context) {
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].language == language && conditionHolds(entries[i].condition, place, context))
            return &entries[i];
    if (language == kCasingLanguageAny) return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].language == kCasingLanguageAny && conditionHolds(entries[i].condition, place, context))
            return &entries[i];
    return nullptr;
}

// Appends the mapped form of one cluster to the result.
bool mapCluster(EngineCore* engine, EngineString* result, CodecIterator* out, const uint32_t* codePoints,
                uint32_t count, uint32_t language, uint32_t mode, const ClusterPlace& place) {
    CasingContext contexts[kMaxCaseCluster];
    UnicodeData_casingContext(codePoints, count, contexts);
    // Title case applies to the first cluster of the text; later ones are lowered.
    uint32_t clusterMode = mode == kCaseTitle && !place.first ? kCaseLower : mode;
    for (uint32_t k = 0; k < count; ++k) {
        CaseMappingEntry entries[kMaxEntriesPerCodePoint];
        uint32_t found = UnicodeData_caseMappings(codePoints[k], entries, kMaxEntriesPerCodePoint);
        if (found > kMaxEntriesPerCodePoint) found = kMaxEntriesPerCodePoint;
        const CaseMappingEntry* entry = chooseEntry(entries, found, language, place, contexts[k]);
        const uint32_t* mapping = &codePoints[k];
        uint32_t length = 1;
        if (entry) mapping = CaseMappingEntry_mapping(entry, clusterMode, &length);
        if (!CodecWriter_insert(engine, &result->buffer, result->codec, out, mapping, int32_t(length))) return false;
    }
    return true;
}

}  // namespace

EngineString* EngineString_mapCase(EngineCore* engine, const EngineString* string, uint32_t language, uint32_t mode) {
    EngineString* result = EngineString_new(engine, string->codec);
    if (!result) return nullptr;
    CodecIterator out = CodecWriter_atEnd(engine, &result->buffer, result->codec);
    GraphemeIterator clusters = EngineString_beginGraphemes(engine, string);
    uint32_t codePoints[kMaxCaseCluster];
    ClusterPlace place{true, false};
    while (UnicodeData_graphemesHasNext(engine, &clusters)) {
        uint32_t count = UnicodeData_graphemesNext(engine, &clusters, codePoints, kMaxCaseCluster);
        if (count > kMaxCaseCluster) {
            CoreServices_setError(engine, QU_ERR_INTERNAL, "%s", "grapheme cluster too long for case mapping");
            TypeRegistry_destroyObject(engine, result);
            return nullptr;
        }
        place.last = !UnicodeData_graphemesHasNext(engine, &clusters);
        if (!mapCluster(engine, result, &out, codePoints, count, language, mode, place)) {
            TypeRegistry_destroyObject(engine, result);
            return nullptr;
        }
        place.first = false;
    }
    return result;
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

// Symbol flags, casedness and case mapping of the dynamic alphabet, computed
// from each symbol's text with the engine's character data.
#include <cstring>

#include "base/charset/utf8_codec.h"
#include "base/string/engine_string.h"
#include "base/unicode/normalization.h"
#include "base/unicode/unicode_data.h"
#include "core/engine/core_services.h"
#include "core/memory/byte_buffer.h"
#include "lang/alphabet/alphabet.h"
#include "lang/alphabet/dynamic_alphabet.h"
#include "lang/alphabet/symbol_text.h"

namespace qu {
namespace {

// Answers questions about a symbol's letters by decoding or decomposing its stored UTF-8 text and
// consulting the Unicode tables; no result is cached. DynamicAlphabet_mapCase does the most: it
// picks a mapping row for each code point, builds whole lower and upper texts, and then resolves
// those texts back to symbols. A result that is not a single cluster, or is not found, gives
// kNoSymbol and is not an error. Lookups go through DynamicAlphabet_findText, so mapping case can
// add symbols when the alphabet interns on find.
ByteBuffer viewOf(const HashEntry* entry) {
    return ByteBuffer{const_cast<uint8_t*>(entry->key), entry->length, entry->length};
}

// The symbol's text as code points; false (error recorded) for an id out of
// range or a memory failure. An empty symbol gives no code points.
bool codePointsOf(EngineCore* engine, const DynamicAlphabet* d, uint16_t symbol, CodePointList* out) {
    // The range check protects the slot read below, since slots past symbolCount are not
    // initialised.
    if (symbol >= d->symbolCount) return Error_fail(engine, QU_ERR_OUT_OF_RANGE);
    const HashEntry* entry = d->slots[symbol];
    return out->decode(entry ? entry->key : nullptr, entry ? entry->length : 0);
}

bool conditionHolds(uint32_t condition, CaseKind kind, const CasingContext& context) {
    switch (condition) {
    case 0: return true;
    // Despite the constant's name, the row is chosen by the caller's kind: it applies unless
    // accents are to be kept.
    case kCasingNotFirstCluster: return (kind & QU_CASE_KIND_KEEP_ACCENTS) == 0;
    case kCasingFinalSigma: return (kind & QU_CASE_KIND_FINAL) != 0;
    case kCasingAfterSoftDotted: return context.afterSoftDotted != 0;
    case kCasingMoreAbove: return context.moreAbove != 0;
    case kCasingAfterI: return context.afterI != 0;
    case kCasingNotBeforeDot: return context.beforeDot == 0;
    // A condition not listed here never holds, so its row is passed over and a later or neutral
    // row can still be chosen.
    default: return false;
    }
}

// The first row of the language whose condition holds, else the first
// language-neutral one: a language's rows refine the neutral mapping, they
// do not replace it where their conditions fail.
const CaseMappingEntry* chooseRow(const CaseMappingEntry* rows, uint32_t count, uint32_t language, CaseKind kind,
                                  const CasingContext& context) {
    // Pass 0 looks at the language's own rows and pass 1 at the neutral ones. An alphabet set to
    // any language starts at pass 1, since both passes would search the same rows.
    for (uint32_t pass = language == kCasingLanguageAny ? 1 : 0; pass < 2; ++pass) {
        uint32_t wanted = pass == 0 ? language : kCasingLanguageAny;
        for (uint32_t i = 0; i < count; ++i)
            if (rows[i].language == wanted && conditionHolds(rows[i].condition, kind, context)) return &rows[i];
    }
    // No row fits; the caller then keeps the code point as it is in both texts.
    return nullptr;
}

bool appendCodePoints(EngineCore* engine, ByteBuffer* out, const uint32_t* codePoints, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (!Utf8_append(engine, out, codePoints[i])) return false;
    return true;
}

// The symbol of a text once it is one composed cluster.
bool resolveComposed(EngineCore* engine, DynamicAlphabet* d, const ByteBuffer& text, uint16_t* symbol) {
    *symbol = kNoSymbol;
    // An upper text such as "SS" is two clusters and cannot be one symbol, so the answer is
    // kNoSymbol with success. An empty text ends here too.
    if (Utf8_clusterCount(engine, text.bytes, text.length) != 1) return true;
    ScopedByteBuffer composed(engine);
    if (!EngineString_normalize(engine, &text, &Utf8Codec, kDecomposeCanonical, &composed.buffer, &Utf8Codec))
        return false;
    // The text was changed by normalization, so the cluster count is taken again before the
    // lookup.
    if (Utf8_clusterCount(engine, composed.buffer.bytes, composed.buffer.length) == 1)
        *symbol = DynamicAlphabet_findText(engine, d, composed.buffer.bytes, composed.buffer.length);
    return true;
}

// The upper text without its accents (combining classes 200 to 234).
bool resolvePlain(EngineCore* engine, DynamicAlphabet* d, const ByteBuffer& upper, uint16_t* symbol) {
    *symbol = kNoSymbol;
    if (upper.length == 0) return true;
    ScopedByteBuffer plain(engine);
    // The marks can be removed only while they stand apart from their letters. "É" becomes E and
    // U+0301, class 230; the mark is deleted and E remains. A mark outside the range, such as the
    // Greek iota subscript of class 240, stays and is composed again.
    if (!EngineString_decompose(engine, &upper, &Utf8Codec, kDecomposeCanonical, &plain.buffer, &Utf8Codec) ||
        !EngineString_deleteMarks(engine, &plain.buffer, &Utf8Codec, 200, 234) ||
        !EngineString_compose(engine, &plain.buffer, &Utf8Codec))
        return false;
    if (Utf8_clusterCount(engine, plain.buffer.bytes, plain.buffer.length) == 1)
        *symbol = DynamicAlphabet_findText(engine, d, plain.buffer.bytes, plain.buffer.length);
    return true;
}

constexpr uint32_t kMaxCaseRows = 8;  // no code point has more than four

}  // namespace

// Answers 1 or 0, or -1 with an error recorded. The symbol is judged by its canonical
// decomposition, so a precomposed letter and the same letter with a separate mark give the same
// answer.
int32_t DynamicAlphabet_testSymbolFlag(EngineCore* engine, Alphabet* alphabet, uint16_t symbol) {
    if (alphabet->specialSymbol4 == kNoSymbol) return 0;
    DynamicAlphabet* d = DynamicAlphabet_of(alphabet);
    if (symbol >= d->symbolCount) return Error_fail(engine, QU_ERR_OUT_OF_RANGE, int32_t(-1));
    const HashEntry* entry = d->slots[symbol];
    if (!entry) return 0;
    ByteBuffer text = viewOf(entry);
    ScopedByteBuffer decomposed(engine);
    CodePointList codePoints(engine);
    if (!EngineString_decompose(engine, &text, &Utf8Codec, kDecomposeCanonical, &decomposed.buffer, &Utf8Codec) ||
        !codePoints.decode(decomposed.buffer.bytes, decomposed.buffer.length))
        return -1;
    if (codePoints.size() == 0) return 0;
    uint32_t first = codePoints[0];
    // A text that begins with a combining mark has no base letter for the marks to belong to.
    if (UnicodeData_combiningClass(first) != 0) return 0;
    // Letters whose dot or bar is written apart from the stem.
    if (first == 'i' || first == 'j' || first == 't') return 1;
    // The acute of "é" has class 230 and gives 1. Classes below 10, such as 9 for viramas, do not
    // count, nor do those above 234.
    for (uint32_t i = 1; i < codePoints.size(); ++i) {
        uint32_t combiningClass = UnicodeData_combiningClass(codePoints[i]);
        if (combiningClass >= 10 && combiningClass <= 234) return 1;
    }
    return 0;
}

// An id out of range gives -1, which callers must tell apart from a plain yes; an empty symbol is
// passed on as a text of no code points.
int32_t DynamicAlphabet_isCasedSymbol(EngineCore* engine, Alphabet* alphabet, uint16_t symbol) {
    CodePointList text(engine);
    if (!codePointsOf(engine, DynamicAlphabet_of(alphabet), symbol, &text)) return -1;
    return Alphabet_isCasedText(text.data(), text.size());
}

bool DynamicAlphabet_mapCase(EngineCore* engine, Alphabet* alphabet, uint16_t symbol, CaseKind kind, CaseTriple* out) {
    if (!out) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    DynamicAlphabet* d = DynamicAlphabet_of(alphabet);
    *out = {kNoSymbol, kNoSymbol, kNoSymbol};
    // This call also checks the id, and it leaves early for symbols without case, whose three
    // results stay kNoSymbol.
    int32_t cased = DynamicAlphabet_isCasedSymbol(engine, alphabet, symbol);
    if (cased < 0) return false;
    if (cased == 0) return true;
    CodePointList text(engine);
    if (!codePointsOf(engine, d, symbol, &text)) return false;
    uint32_t n = text.size();
    // Clusters of up to 32 code points use the stack; only longer ones need an allocation, which
    // is released below.
    CasingContext inlineContexts[32];
    CasingContext* contexts = inlineContexts;
    if (n > 32) {
        contexts = static_cast<CasingContext*>(CoreServices_allocate(engine, sizeof(CasingContext), n));
        if (!contexts) return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
    }
    // The conditions depend on neighbouring code points, so the contexts are worked out over the
    // whole source text before any of it is mapped.
    UnicodeData_casingContext(text.data(), n, contexts);
    ScopedByteBuffer lower(engine), upper(engine);
    bool ok = true;
    for (uint32_t i = 0; i < n && ok; ++i) {
        CaseMappingEntry rows[kMaxCaseRows];
        uint32_t count = UnicodeData_caseMappings(text[i], rows, kMaxCaseRows);
        // Keeps chooseRow inside the local array, even if the count returned were larger than the
        // room offered.
        if (count > kMaxCaseRows) count = kMaxCaseRows;
        const CaseMappingEntry* row = chooseRow(rows, count, d->head.language, kind, contexts[i]);
        // Lower and upper texts grow side by side from the same row. A row may hold several code
        // points, so either text can become longer than the source.
        ok = row ? appendCodePoints(engine, &lower.buffer, row->lower, row->lowerLength) &&
                       appendCodePoints(engine, &upper.buffer, row->upper, row->upperLength)
                 : Utf8_append(engine, &lower.buffer, text[i]) && Utf8_append(engine, &upper.buffer, text[i]);
    }
    // Released before ok is looked at, so that success and failure both pass through here.
    if (contexts != inlineContexts) CoreServices_free(engine, contexts);
    CaseTriple triple{};
    // For "é" the three lookups are "é", "É" and "E". They may intern symbols and move the slots
    // array, which is harmless here because the texts are held in local buffers.
    ok = ok && resolveComposed(engine, d, lower.buffer, &triple.lower) &&
         resolveComposed(engine, d, upper.buffer, &triple.upper) && resolvePlain(engine, d, upper.buffer, &triple.upperPlain);
    // The results are gathered in a local triple, so a failure part way leaves out with three
    // kNoSymbol values.
    if (ok) *out = triple;
    return ok;
}

}  // namespace qu

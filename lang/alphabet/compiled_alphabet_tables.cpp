// The derived tables of a compiled alphabet: symbol flags and shared case
// records taken from the dynamic source, script ranges, Arabic presentation
// forms, accent rings and width pairs computed from the texts.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "base/charset/utf8_codec.h"
#include "base/string/engine_string.h"
#include "base/unicode/normalization.h"
#include "base/unicode/unicode_data.h"
#include "core/engine/core_services.h"
#include "core/memory/byte_buffer.h"
#include "core/memory/engine_allocator.h"
#include "core/memory/u32_array.h"
#include "lang/alphabet/alphabet.h"
#include "lang/alphabet/compiled_alphabet.h"
#include "lang/alphabet/symbol_text.h"

namespace qu {
namespace {

// Builds the tables that speed up questions about symbols. Flags and case records are asked from
// the dynamic source, while the other builders need just the alphabet's own texts and index, so
// they can also run after a load. Ranges must be built before the variant tables, which are
// skipped for alphabets of certain scripts. Blocks meant for the alphabet are stored in it as soon
// as they are allocated, so a failed build leaves a partly filled object that the caller has to
// clear. A table with nothing to record is mostly left null rather than filled with empty values.
template <class T>
T* allocateFilled(EngineCore* engine, uint64_t count, T value) {
    T* block = static_cast<T*>(CoreServices_allocate(engine, sizeof(T), count ? count : 1));
    if (block) std::fill(block, block + count, value);
    return block;
}

// The code points of a symbol's text; an empty symbol gives none.
bool codePointsOf(const CompiledAlphabet* c, uint32_t s, CodePointList* out) {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    CompiledAlphabet_text(c, s, &bytes, &length);
    return out->decode(bytes, length);
}

// A failed append gives kNoSymbol, the same result as a text that is not in the alphabet. The
// scratch buffer is overwritten by each call.
uint16_t findCodePoints(EngineCore* engine, const CompiledAlphabet* c, const uint32_t* codePoints, uint32_t n,
                        ByteBuffer* scratch) {
    scratch->length = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (!Utf8_append(engine, scratch, codePoints[i])) return kNoSymbol;
    return CompiledAlphabet_findUtf8(c, scratch->bytes, scratch->length);
}

// The three 16-bit values fill separate parts of the key, so different triples cannot collide: {1,
// 2, 3} gives 0x000100020003.
uint64_t tripleKey(const CaseTriple& t) { return uint64_t(t.lower) << 32 | uint64_t(t.upper) << 16 | t.upperPlain; }

bool sameTriple(const CaseTriple& a, const CaseTriple& b) { return tripleKey(a) == tripleKey(b); }

// Any of the nine values names another symbol.
bool nonTrivial(const CaseTriple* triples, uint16_t s) {
    for (uint32_t k = 0; k < 3; ++k)
        for (uint16_t v : {triples[k].lower, triples[k].upper, triples[k].upperPlain})
            if (v != kNoSymbol && v != s) return true;
    return false;
}

// The element size follows recordCount, which therefore has to be final before the first call.
// Below 128 records the largest index is 126, which fits a signed byte.
void setIndex(CompiledAlphabet* c, uint32_t kind, uint32_t s, int32_t value) {
    if (!c->caseIndex[kind]) return;
    if (c->recordCount < 128) static_cast<int8_t*>(c->caseIndex[kind])[s] = int8_t(value);
    else static_cast<int16_t*>(c->caseIndex[kind])[s] = int16_t(value);
}

// Asks the source for three triples per symbol, keeps each distinct triple once, and gives each
// symbol an index into that shared list for each kind.
bool buildCases(EngineCore* engine, CompiledAlphabet* c, Alphabet* source) {
    uint32_t n = c->symbolCount;
    const AlphabetMethods* methods = Alphabet_methods(source);
    CaseTriple* triples = static_cast<CaseTriple*>(CoreServices_allocate(engine, sizeof(CaseTriple), 3 * uint64_t(n)));
    if (!triples) return false;
    // Frees the temporary triples on each way out, including the exception path.
    struct Guard {
        EngineCore* engine;
        void* block;
        ~Guard() { CoreServices_free(engine, block); }
    } guard{engine, triples};
    for (uint32_t s = 0; s < n; ++s)
        for (uint32_t k = 0; k < 3; ++k)
            if (!methods->mapCase(engine, source, uint16_t(s), k, &triples[3 * s + k])) return false;
    bool needed[3] = {false, false, false};
    try {
        // Maps a triple's key to its position in the list, across all symbols and kinds.
        std::unordered_map<uint64_t, uint32_t, std::hash<uint64_t>, std::equal_to<uint64_t>,
                           EngineAllocator<std::pair<const uint64_t, uint32_t>>>
            records(0, std::hash<uint64_t>(), std::equal_to<uint64_t>(),
                    EngineAllocator<std::pair<const uint64_t, uint32_t>>(engine));
        EngineVector<CaseTriple> list{EngineAllocator<CaseTriple>(engine)};
        EngineVector<int32_t> index{EngineAllocator<int32_t>(engine)};
        // Symbols skipped below keep -1, which means that they have no case record.
        index.assign(3 * uint64_t(n), -1);
        for (uint32_t s = 0; s < n; ++s) {
            const CaseTriple* t = &triples[3 * s];
            if (!nonTrivial(t, uint16_t(s))) continue;
            needed[0] = true;
            // Tables 1 and 2 are needed only if some symbol's triple differs from its triple of
            // kind 0. If all symbols agree for kind 1 but one differs for kind 2, tables 0 and 2
            // are built and table 1 stays null.
            needed[1] = needed[1] || !sameTriple(t[1], t[0]);
            needed[2] = needed[2] || !sameTriple(t[2], t[0]);
            for (uint32_t k = 0; k < 3; ++k) {
                // The list's size is passed as the position before the push, so a new triple gets
                // the slot it is about to fill. A known triple keeps its first position.
                auto [at, added] = records.emplace(tripleKey(t[k]), uint32_t(list.size()));
                if (added) list.push_back(t[k]);
                index[3 * s + k] = int32_t(at->second);
            }
        }
        // Tested before anything is stored in the alphabet, so the limit leaves no partial case
        // data behind.
        if (list.size() > kMaxCaseRecords) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
        if (list.empty()) return true;
        c->recordCount = c->usableRecordCount = uint32_t(list.size());
        c->caseRecords = static_cast<CaseTriple*>(CoreServices_allocate(engine, sizeof(CaseTriple), list.size()));
        if (!c->caseRecords) return false;
        std::memcpy(c->caseRecords, list.data(), list.size() * sizeof(CaseTriple));
        // The threshold has to match the one in setIndex, which writes into these blocks.
        uint32_t width = c->recordCount < 128 ? 1 : 2;
        for (uint32_t k = 0; k < 3; ++k) {
            if (!needed[k]) continue;
            c->caseIndex[k] = CoreServices_allocate(engine, width, n);
            if (!c->caseIndex[k]) return false;
            for (uint32_t s = 0; s < n; ++s) setIndex(c, k, s, index[3 * s + k]);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
    }
}

// Smallest and largest qualifying id.
void widen(SymbolRange* r, uint32_t s) {
    if (r->first == kNoSymbol) r->first = uint16_t(s);
    r->last = uint16_t(s);
}
bool present(SymbolRange r) { return r.first != kNoSymbol; }

bool hasCaseEntry(const CompiledAlphabet* c, uint32_t s) {
    for (uint32_t k = 0; k < 3; ++k)
        if (c->caseIndex[k] && CompiledAlphabet_caseIndex(c, k, s) >= 0) return true;
    return false;
}

uint16_t findText(const CompiledAlphabet* c, const char* utf8) {
    return CompiledAlphabet_findUtf8(c, reinterpret_cast<const uint8_t*>(utf8), uint32_t(std::strlen(utf8)));
}

}  // namespace

// The flags stay null when the source has none, which differs from a block of zero bits.
bool CompiledAlphabet_buildFlagsAndCases(EngineCore* engine, CompiledAlphabet* c, Alphabet* source) {
    const AlphabetMethods* methods = Alphabet_methods(source);
    uint32_t n = c->symbolCount;
    if (methods->hasSymbolFlags(engine, source) != 0) {
        c->symbolFlags = allocateFilled<uint8_t>(engine, (uint64_t(n) + 7) / 8, 0);
        if (!c->symbolFlags) return false;
        // Symbol 10 is bit 2 of byte 1.
        for (uint32_t s = 0; s < n; ++s)
            if (methods->testSymbolFlag(engine, source, uint16_t(s)) != 0) c->symbolFlags[s / 8] |= uint8_t(1u << (s % 8));
    }
    return buildCases(engine, c, source);
}

// Scripts are tried in turn: ideographs, Thai, Devanagari, Hebrew. A later script is searched only
// when the earlier ones gave no range, so at most one of the four is set.
bool CompiledAlphabet_buildRanges(EngineCore* engine, CompiledAlphabet* c) {
    uint32_t n = c->symbolCount;
    if (c->usableRecordCount) {
        uint32_t run = 0;
        // Records the first two unbroken runs of symbols with case records. With runs 10 to 35, 40
        // to 65 and 70 to 80, the third is ignored; the bound also protects the two array slots.
        for (uint32_t s = 0; s < n && run < 2; ++s) {
            if (!hasCaseEntry(c, s)) continue;
            SymbolRange& r = c->casedRanges[run++];
            r.first = uint16_t(s);
            while (s + 1 < n && hasCaseEntry(c, s + 1)) ++s;
            r.last = uint16_t(s);
        }
    }
    c->ideographicExtras[0] = findText(c, "\xE4\xB8\x80");  // U+4E00
    c->ideographicExtras[1] = findText(c, "\xE3\x83\xBC");  // U+30FC
    CodePointList text(engine);
    // These two symbols are kept apart, so they neither extend an ideographic range nor keep it
    // unbroken.
    auto isExtra = [&](uint32_t s) { return s == c->ideographicExtras[0] || s == c->ideographicExtras[1]; };
    // Ideographs: one range, or two around the first gap that a later
    // ideograph closes.
    SymbolRange all = {kNoSymbol, kNoSymbol};
    uint32_t gapStart = kNoSymbol;
    SymbolRange firstGap = {kNoSymbol, kNoSymbol};
    // A gap opens at the first symbol after an ideograph that is plainly something else, and
    // counts only once another ideograph follows, so trailing symbols open no second range. Empty
    // symbols and longer texts that begin with an ideograph open no gap.
    for (uint32_t s = 0; s < n; ++s) {
        if (!codePointsOf(c, s, &text)) return false;
        bool qualifies = text.size() == 1 && Alphabet_isIdeographicCodePoint(text[0]) && !isExtra(s);
        if (qualifies) {
            // Only the first closed gap is kept; later ones stay inside the second range.
            if (gapStart != kNoSymbol && firstGap.first == kNoSymbol) firstGap = {uint16_t(gapStart), uint16_t(s - 1)};
            gapStart = kNoSymbol;
            widen(&all, s);
        } else if (present(all) && gapStart == kNoSymbol && text.size() > 0 &&
                   (!Alphabet_isIdeographicCodePoint(text[0]) || isExtra(s))) {
            gapStart = s;
        }
    }
    if (firstGap.first == kNoSymbol) {
        c->ideographicRanges[0] = all;
    } else {
        // With ideographs at 100 to 199 and 201 to 299, the gap is 200 to 200 and the ranges
        // become 100 to 199 and 201 to 299.
        c->ideographicRanges[0] = {all.first, uint16_t(firstGap.first - 1)};
        c->ideographicRanges[1] = {uint16_t(firstGap.last + 1), all.last};
    }
    bool ideographic = present(c->ideographicRanges[0]);
    for (uint32_t s = 0; s < n; ++s) {
        if (!codePointsOf(c, s, &text)) return false;
        bool single = text.size() == 1;
        uint32_t p = single ? text[0] : 0;
        if (!ideographic && single && p >= 0x0E00 && p <= 0x0E7F) widen(&c->thaiRange, s);
        if (single && p >= 0x30 && p <= 0x39) {
            widen(&c->asciiDigitRange, s);
            if (s == 9 && c->asciiDigitRange.first == 0) break;
        }
    }
    bool thai = present(c->thaiRange);
    if (!ideographic && !thai) {
        // The list of other symbols is collected only if the alphabet contains this letter; the
        // range is computed either way.
        bool hasA = findText(c, "\xE0\xA4\x85") != kNoSymbol;  // U+0905
        uint32_t capacity = 0;
        for (uint32_t s = 0; s < n; ++s) {
            if (!codePointsOf(c, s, &text)) return false;
            bool single = text.size() == 1;
            uint32_t p = single ? text[0] : 0;
            if (single && p >= 0x0900 && p <= 0x097F) widen(&c->devanagariRange, s);
            // Counts as other: an empty text, a single code point outside the block U+0900 to
            // U+097F, or one of the digits and signs named here. Longer texts are never listed.
            bool other = text.size() == 0 ||
                         (single && ((p >= 0x0966 && p <= 0x096F) || p == 0x0964 || p == 0x0965 || p == 0x0970 ||
                                     p < 0x0900 || p > 0x097F));
            if (!hasA || !other) continue;
            if (c->devanagariOtherCount == capacity) {
                // Capacity grows by half: 166, 249, 373. It is held locally, and the alphabet
                // keeps just the used count.
                uint32_t grown = capacity ? capacity + capacity / 2 : 166;
                void* block = CoreServices_reallocate(engine, c->devanagariOthers, sizeof(uint16_t), grown);
                if (!block) return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
                c->devanagariOthers = static_cast<uint16_t*>(block);
                capacity = grown;
            }
            c->devanagariOthers[c->devanagariOtherCount++] = uint16_t(s);
        }
    }
    if (!ideographic && !thai && !present(c->devanagariRange)) {
        for (uint32_t s = 0; s < n; ++s) {
            int32_t hebrew = Alphabet_testHebrewText(engine, &c->base, uint16_t(s));
            if (hebrew != 0) widen(&c->hebrewRange, s);
        }
    }
    return true;
}

// Links each Arabic letter with its presentation forms, so that from any member of a family the
// others can be found by symbol id. The tables stay null for alphabets with one of the ranges
// tested first, or without Arabic letters.
bool CompiledAlphabet_buildVariantTables(EngineCore* engine, CompiledAlphabet* c) {
    uint32_t n = c->symbolCount;
    if (present(c->ideographicRanges[0]) || present(c->devanagariRange) || present(c->hebrewRange) ||
        present(c->thaiRange))
        return true;
    ScopedByteBuffer scratch(engine);
    bool anyArabic = false;
    for (uint32_t s = 0; s < n && !anyArabic; ++s)
        anyArabic = Alphabet_isArabicLetterSymbol(engine, &c->base, uint16_t(s), &scratch.buffer) == 1;
    if (!anyArabic) return true;
    // One block holds four tables of n ids each; with 100 symbols the medial table starts at 200.
    // The pointers below are views into it and are not freed separately.
    uint16_t* t = allocateFilled<uint16_t>(engine, 4 * uint64_t(n), kNoSymbol);
    if (!t) return false;
    c->variantTables = t;
    uint16_t *isolated = t, *initial = t + n, *medial = t + 2 * n, *final = t + 3 * n;
    CodePointList text(engine), decomposition(engine);
    for (uint32_t s = 0; s < n; ++s) {
        int32_t arabic = Alphabet_isArabicLetterSymbol(engine, &c->base, uint16_t(s), &scratch.buffer);
        if (arabic < 0) return false;
        if (arabic == 0) continue;
        if (!codePointsOf(c, s, &text)) return false;
        DecompositionResult d{};
        uint16_t* form = nullptr;
        if (UnicodeData_decompose(text[0], &d))
            form = d.tag == kDecompositionInitial  ? initial
                   : d.tag == kDecompositionMedial ? medial
                   : d.tag == kDecompositionFinal  ? final
                                                   : nullptr;
        if (!form) {
            // A letter without an initial, medial or final tag counts as its own isolated form.
            isolated[s] = uint16_t(s);
            continue;
        }
        // Decoding nothing empties the list, which is reused for each symbol.
        decomposition.decode(nullptr, 0);
        for (uint32_t k = 0; k < d.length; ++k)
            if (!decomposition.push(d.mapping[k])) return false;
        // A second code point U+064B is carried over, so that the form is matched with the base
        // letter bearing the same mark.
        if (text.size() == 2 && text[1] == 0x064B && !decomposition.push(0x064B)) return false;
        uint16_t b = findCodePoints(engine, c, decomposition.data(), decomposition.size(), &scratch.buffer);
        // Base 10 with initial form 50 gives isolated[10] = 10 and initial[10] = 50, and below
        // isolated[50] = 10 and initial[50] = 50. If the base is not in the alphabet, isolated[50]
        // is kNoSymbol.
        if (b != kNoSymbol) {
            isolated[b] = b;
            form[b] = uint16_t(s);
        }
        isolated[s] = b;
        form[s] = uint16_t(s);
    }
    // A second pass is needed because the base's set is complete only after all symbols were seen.
    // If base 10 also has medial form 51, then medial[50] becomes 51 and initial[51] becomes 50.
    for (uint32_t b = 0; b < n; ++b) {
        if (isolated[b] != b) continue;
        const uint16_t set[3] = {initial[b], medial[b], final[b]};
        for (uint16_t x : set) {
            if (x == kNoSymbol) continue;
            initial[x] = set[0];
            medial[x] = set[1];
            final[x] = set[2];
        }
    }
    return true;
}

// Joins symbols that differ only in deleted marks into circular lists: each element names the next
// member, and following them leads back to the start.
bool CompiledAlphabet_buildAccentRings(EngineCore* engine, CompiledAlphabet* c, bool full) {
    uint32_t n = c->symbolCount;
    if (n == 0) return true;
    c->accentRing = allocateFilled<uint16_t>(engine, n, kNoSymbol);
    uint16_t* base = allocateFilled<uint16_t>(engine, n, kNoSymbol);
    bool ok = c->accentRing && base;
    ScopedByteBuffer plain(engine);
    CodePointList codePoints(engine);
    for (uint32_t s = 0; s < n && ok; ++s) {
        const uint8_t* bytes;
        uint32_t length;
        if (!CompiledAlphabet_text(c, s, &bytes, &length)) continue;
        if (full && CompiledAlphabet_isIdeographic(c, s)) continue;
        // One code point without a mark or a canonical decomposition is its
        // own plain form: no normalization needed.
        if (!(ok = codePoints.decode(bytes, length))) break;
        DecompositionResult d{};
        if (codePoints.size() == 1 && UnicodeData_combiningClass(codePoints[0]) == 0 &&
            !(UnicodeData_decompose(codePoints[0], &d) && d.tag == kDecompositionCanonical))
            continue;
        // A view of the alphabet's own text, used as input only; it owns nothing and must not be
        // freed.
        ByteBuffer text{const_cast<uint8_t*>(bytes), length, length};
        plain.buffer.length = 0;
        // Marks can be deleted only once they are separate code points, and the rest is composed
        // again before the lookup. For U+00E9 this gives U+0065 and U+0301, then U+0065.
        ok = EngineString_decompose(engine, &text, &Utf8Codec, kDecomposeCanonical, &plain.buffer, &Utf8Codec) &&
             EngineString_deleteMarks(engine, &plain.buffer, &Utf8Codec, 200, 234) &&
             EngineString_compose(engine, &plain.buffer, &Utf8Codec);
        uint16_t b = ok ? CompiledAlphabet_findUtf8(c, plain.buffer.bytes, plain.buffer.length) : kNoSymbol;
        if (b != s) base[s] = b;
    }
    if (ok) {
        // A symbol that serves as a base becomes its own base, even if it pointed elsewhere. So no
        // symbol belongs to two rings.
        for (uint32_t s = 0; s < n; ++s)
            if (base[s] != kNoSymbol) base[base[s]] = base[s];
        // Members join their base's ring in id order.
        for (uint32_t s = 0; s < n; ++s) {
            uint16_t b = base[s];
            if (b == kNoSymbol || b == s) continue;
            // A new member goes directly after the base. With base 3 and members 7 and 9, the ring
            // is first 3, 7 and then 3, 9, 7.
            if (c->accentRing[b] == kNoSymbol) c->accentRing[b] = b;
            c->accentRing[s] = c->accentRing[b];
            c->accentRing[b] = uint16_t(s);
        }
        // Symbols without relatives form a ring of one, so a walk needs no test for kNoSymbol.
        for (uint32_t s = 0; s < n; ++s)
            if (c->accentRing[s] == kNoSymbol) c->accentRing[s] = uint16_t(s);
    }
    // Freed on success and failure alike; the ring itself stays with the alphabet.
    CoreServices_free(engine, base);
    return ok || Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
}

// Pairs each wide symbol with the symbol of its narrow form, for example U+FF21 with U+0041, if
// the alphabet has both.
bool CompiledAlphabet_buildWidthPairs(EngineCore* engine, CompiledAlphabet* c, bool full) {
    uint32_t n = c->symbolCount;
    CodePointList text(engine);
    ScopedByteBuffer scratch(engine);
    uint16_t* index = nullptr;
    for (uint32_t s = 0; s < n; ++s) {
        if (full && !CompiledAlphabet_isIdeographic(c, s)) continue;
        if (!codePointsOf(c, s, &text)) return false;
        DecompositionResult d{};
        if (text.size() != 1 || !UnicodeData_decompose(text[0], &d) || d.tag != kDecompositionWide) continue;
        uint16_t narrow = findCodePoints(engine, c, d.mapping, d.length, &scratch.buffer);
        if (narrow == kNoSymbol) continue;
        // Allocated at the first pair, so an alphabet without pairs keeps a null index.
        if (!index && !(index = allocateFilled<uint16_t>(engine, n, kNoSymbol))) return false;
        c->widthPairIndex = index;
        // The wide id is in the upper half: wide 300 and narrow 65 give 19660865.
        uint32_t pair = s << 16 | narrow;
        if (!U32Array_append(engine, &c->widthPairs, &pair, 1)) return false;
        // Both partners lead to the same pair. If a narrow symbol has several wide forms, the last
        // one found determines its index.
        index[s] = index[narrow] = uint16_t(c->widthPairs.count - 1);
    }
    // Unpaired symbols get the number of pairs, one past the last valid position. This has to wait
    // until the loop ends, when the count is final.
    if (index)
        for (uint32_t s = 0; s < n; ++s)
            if (index[s] == kNoSymbol) index[s] = uint16_t(c->widthPairs.count);
    return true;
}

}  // namespace qu

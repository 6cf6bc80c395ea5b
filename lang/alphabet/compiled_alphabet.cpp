// The compiled alphabet: the index build from a dynamic alphabet, lookups,
// the symbol slots, copies and the conversion back.
#include "lang/alphabet/compiled_alphabet.h"

#include <algorithm>
#include <cstring>

#include "base/charset/utf8_codec.h"
#include "core/engine/core_services.h"
#include "core/memory/byte_buffer.h"
#include "core/memory/u32_array.h"
#include "core/object/object.h"
#include "core/serial/serializable.h"
#include "core/type/type_registry.h"
#include "lang/alphabet/alphabet.h"
#include "lang/alphabet/dynamic_alphabet.h"
#include "lang/alphabet/symbol_text.h"
#include "base/unicode/unicode_data.h"

namespace qu {
namespace {

// inRange tests the first bound against kNoSymbol, so this range contains nothing, not even
// kNoSymbol itself.
constexpr SymbolRange kNoRange = {kNoSymbol, kNoSymbol};

// Build and lookup must use this same function. The multiplication wraps at 32 bits; the one-byte
// text 0x61 gives (5381 * 33) ^ 0x61 = 0x2B5C4.
uint32_t djb2(const uint8_t* bytes, uint32_t length) {
    uint32_t h = 5381;
    for (uint32_t i = 0; i < length; ++i) h = (h * 33) ^ bytes[i];
    return h;
}
// The index looks at bits 16 to 19, 6 to 10 and 0 to 5 only: 0x2B5C4 falls into top 2, middle 23,
// leaf 4. Hashes that differ in the other bits share a bucket, which is why the texts are compared
// in the end.
uint32_t topOf(uint32_t h) { return (h >> 16) & 15; }
uint32_t middleOf(uint32_t h) { return (h >> 6) & 31; }
uint32_t leafOf(uint32_t h) { return h & 63; }

// Text order: bytes as unsigned numbers, a prefix first.
int compareTexts(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength) {
    uint32_t common = aLength < bLength ? aLength : bLength;
    int order = common ? std::memcmp(a, b, common) : 0;
    if (order) return order;
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

template <class T>
T* allocateArray(EngineCore* engine, uint64_t count) {
    // An empty array still gets one element, so a null result can be read as failure.
    return static_cast<T*>(CoreServices_allocate(engine, sizeof(T), count ? count : 1));
}

template <class T>
bool copyArray(EngineCore* engine, T** target, const T* source, uint64_t count) {
    *target = nullptr;
    // A table absent in the source stays absent in the copy and is no failure; the slots read a
    // null table as missing data.
    if (!source) return true;
    *target = allocateArray<T>(engine, count);
    if (!*target) return false;
    if (count) std::memcpy(*target, source, count * sizeof(T));
    return true;
}

// Leaves the pointers dangling, so clearFields has to follow. A new owned table needs a place
// here, in clearFields and in copyFrom.
void freeTables(EngineCore* engine, CompiledAlphabet* c) {
    void* blocks[] = {c->level1,      c->level2,       c->level3,        c->bucketStarts,   c->entries,
                      c->textBlock,   c->symbolEntries, c->symbolFlags,  c->caseRecords,    c->caseIndex[0],
                      c->caseIndex[1], c->caseIndex[2], c->variantTables, c->accentRing,    c->widthPairIndex,
                      c->widthPairs.items, c->devanagariOthers, c->bmpSymbols};
    for (void* block : blocks) CoreServices_free(engine, block);
}

// Frees nothing: it is for fresh memory or after freeTables. The null pointers let destroy run on
// an object whose build stopped halfway. The symbol fields of the base stay as they are.
void clearFields(CompiledAlphabet* c) {
    c->symbolCount = 0;
    c->level1 = c->level2 = c->level3 = c->bucketStarts = nullptr;
    c->level2Length = c->level3Length = c->bucketCount = c->entryCount = 0;
    c->entries = nullptr;
    c->textBlock = nullptr;
    c->symbolEntries = nullptr;
    c->symbolFlags = nullptr;
    c->caseRecords = nullptr;
    c->recordCount = c->usableRecordCount = 0;
    c->caseIndex[0] = c->caseIndex[1] = c->caseIndex[2] = nullptr;
    c->variantTables = c->accentRing = c->widthPairIndex = nullptr;
    c->widthPairs = U32Array{};
    c->casedRanges[0] = c->casedRanges[1] = kNoRange;
    c->ideographicRanges[0] = c->ideographicRanges[1] = kNoRange;
    c->ideographicExtras[0] = c->ideographicExtras[1] = kNoSymbol;
    c->thaiRange = c->devanagariRange = c->asciiDigitRange = c->hebrewRange = kNoRange;
    c->devanagariOthers = nullptr;
    c->devanagariOtherCount = 0;
    c->full = 0;
    c->bmpSymbols = nullptr;
}

void destroy(EngineCore* engine, void* object) {
    CompiledAlphabet_clear(engine, static_cast<CompiledAlphabet*>(object));
    Object_destroy(engine, object);
}

bool construct(EngineCore* engine, void* object) {
    if (!Alphabet_construct(engine, object)) return false;
    clearFields(static_cast<CompiledAlphabet*>(object));
    return true;
}

// ---- The index --------------------------------------------------------------------

struct IndexItem {
    uint32_t hash;
    // Borrowed from the dynamic alphabet, which must stay unchanged until the bytes are copied
    // into textBlock.
    const HashEntry* text;
    uint16_t symbol;
};

bool itemBefore(const IndexItem& a, const IndexItem& b) {
    // Packs the slots into 15 bits, so 0x2B5C4 gives 2 << 11 | 23 << 6 | 4 = 5572. Sorting by the
    // whole hash would let the unused bits tear a bucket apart.
    uint32_t ka = topOf(a.hash) << 11 | middleOf(a.hash) << 6 | leafOf(a.hash);
    uint32_t kb = topOf(b.hash) << 11 | middleOf(b.hash) << 6 | leafOf(b.hash);
    if (ka != kb) return ka < kb;
    return compareTexts(a.text->key, a.text->length, b.text->key, b.text->length) < 0;
}

// Texts grouped by level-1, level-2 and level-3 slot, each bucket in text
// order; blocks and buckets numbered in that order.
bool buildIndex(EngineCore* engine, CompiledAlphabet* c, const DynamicAlphabet* d) {
    uint32_t count = c->symbolCount;
    c->symbolEntries = allocateArray<uint16_t>(engine, count);
    if (!c->symbolEntries) return false;
    // Symbols without a text keep this mark, and isEmptySymbol and CompiledAlphabet_text rely on
    // it.
    for (uint32_t s = 0; s < count; ++s) c->symbolEntries[s] = kNoSymbol;
    IndexItem* items = allocateArray<IndexItem>(engine, count);
    if (!items) return false;
    uint32_t n = 0;
    uint64_t textLength = 0;
    for (uint32_t s = 0; s < count; ++s) {
        const HashEntry* e = DynamicAlphabet_entry(d, s);
        if (!e) continue;
        items[n++] = {djb2(e->key, e->length), e, uint16_t(s)};
        textLength += e->length;
    }
    // Entry offsets have 32 bits, so the texts together must fit in them.
    bool ok = textLength <= 0xFFFFFFFFu || Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
    // With no texts at all this is success: level1 stays null, and CompiledAlphabet_findUtf8 then
    // finds nothing.
    if (!ok || n == 0) {
        CoreServices_free(engine, items);
        return ok;
    }
    std::sort(items, items + n, itemBefore);
    // This pass only counts, to size the arrays exactly. Sorting has put equal slots side by side,
    // so a look at the item before is enough. A new top also starts a new middle and bucket, even
    // where the lower bits are equal.
    uint32_t tops = 0, middles = 0, buckets = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t h = items[i].hash, p = i ? items[i - 1].hash : 0;
        bool newTop = i == 0 || topOf(h) != topOf(p);
        bool newMiddle = newTop || middleOf(h) != middleOf(p);
        tops += newTop;
        middles += newMiddle;
        buckets += newMiddle || leafOf(h) != leafOf(p);
    }
    c->level1 = allocateArray<uint16_t>(engine, 16);
    // Each used top slot gets 32 middle slots and each used middle slot 64 leaves. At most 16 * 32
    // middles give 32768 leaves, so the offsets fit in uint16_t.
    c->level2 = allocateArray<uint16_t>(engine, 32 * tops);
    c->level3 = allocateArray<uint16_t>(engine, 64 * middles);
    c->bucketStarts = allocateArray<uint16_t>(engine, buckets + 1);
    c->entries = allocateArray<CompiledEntry>(engine, n + 1);
    c->textBlock = allocateArray<uint8_t>(engine, textLength);
    // Checked together: arrays that were allocated already belong to c and are freed with it when
    // another one failed.
    ok = c->level1 && c->level2 && c->level3 && c->bucketStarts && c->entries && c->textBlock;
    if (ok) {
        std::fill(c->level1, c->level1 + 16, kNoSymbol);
        std::fill(c->level2, c->level2 + 32 * tops, kNoSymbol);
        std::fill(c->level3, c->level3 + 64 * middles, kNoSymbol);
        uint32_t offset = 0;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t h = items[i].hash;
            uint16_t& a = c->level1[topOf(h)];
            if (a == kNoSymbol) {
                // Stores the offset of the block, not its number, so that a lookup only adds the
                // next slot: the second block is at 32.
                a = uint16_t(c->level2Length);
                c->level2Length += 32;
            }
            uint16_t& b = c->level2[a + middleOf(h)];
            if (b == kNoSymbol) {
                b = uint16_t(c->level3Length);
                c->level3Length += 64;
            }
            uint16_t& k = c->level3[b + leafOf(h)];
            if (k == kNoSymbol) {
                k = uint16_t(c->bucketCount);
                // The items of a bucket are adjacent, so its start is enough; it ends where the
                // next bucket starts.
                c->bucketStarts[c->bucketCount++] = uint16_t(i);
            }
            const HashEntry* text = items[i].text;
            // The length is not stored; it is the distance to the offset of the next entry.
            c->entries[i] = {offset, items[i].symbol, 0};
            c->symbolEntries[items[i].symbol] = uint16_t(i);
            if (text->length) std::memcpy(c->textBlock + offset, text->key, text->length);
            offset += text->length;
        }
        c->entryCount = n;
        // The closing entry ends the last text and holds the total text length, which copyFrom and
        // footprint read from it.
        c->entries[n] = {offset, kNoSymbol, 0};
        // Closes the last bucket, so that bucketStarts[k + 1] exists for each bucket k.
        c->bucketStarts[c->bucketCount] = uint16_t(n);
    }
    CoreServices_free(engine, items);
    return ok || Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
}

// On failure the tables made so far stay in c, and constructWithParams disposes of them through
// destroy.
bool build(EngineCore* engine, CompiledAlphabet* c, Alphabet* source, bool full) {
    const DynamicAlphabet* d = DynamicAlphabet_of(source);
    Alphabet_copySymbolFields(&c->base, source);
    c->symbolCount = d->symbolCount;
    c->full = full;
    if (c->symbolCount == 0) return true;
    // The index comes first because the BMP table reads the symbol texts through it.
    if (!buildIndex(engine, c, d) || !CompiledAlphabet_buildBmpTable(engine, c)) return false;
    if (full && (!CompiledAlphabet_buildFlagsAndCases(engine, c, source) || !CompiledAlphabet_buildRanges(engine, c)))
        return false;
    return CompiledAlphabet_buildVariantTables(engine, c) && CompiledAlphabet_buildAccentRings(engine, c, full) &&
           CompiledAlphabet_buildWidthPairs(engine, c, full);
}

// ---- Slots -----------------------------------------------------------------------

bool inRange(SymbolRange r, uint32_t s) { return r.first != kNoSymbol && s >= r.first && s <= r.last; }

uint16_t symbolCount(EngineCore*, Alphabet* a) { return uint16_t(CompiledAlphabet_of(a)->symbolCount); }

// kNoSymbol stands for an unknown text as well as for an error.
uint16_t findSymbol(EngineCore* engine, Alphabet* a, const SymbolText* text) {
    if (!text || !text->buffer || !text->codec) return Error_fail(engine, QU_ERR_INVALID_POINTER, kNoSymbol);
    SymbolKey key(engine);
    if (!key.read(text)) return kNoSymbol;
    return CompiledAlphabet_findUtf8(CompiledAlphabet_of(a), key.bytes(), key.length());
}

// A compiled alphabet cannot grow. As the interning slot only finds, Alphabet_textToSymbols with
// intern fails at a grapheme that is not there.
uint16_t appendSymbol(EngineCore* engine, Alphabet*) { return Error_fail(engine, QU_ERR_INTERNAL, kNoSymbol); }

bool appendSymbolText(EngineCore* engine, Alphabet* a, uint16_t symbol, ByteBuffer* out) {
    const CompiledAlphabet* c = CompiledAlphabet_of(a);
    if (!out) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (symbol >= c->symbolCount) return Error_fail(engine, QU_ERR_OUT_OF_RANGE);
    const uint8_t* bytes;
    uint32_t length;
    // A symbol without text appends nothing and is a success, unlike a number out of range.
    if (!CompiledAlphabet_text(c, symbol, &bytes, &length)) return true;
    return ByteBuffer_append(engine, 1, out, bytes, length);
}

bool isEmptySymbol(EngineCore* engine, Alphabet* a, uint16_t symbol) {
    const CompiledAlphabet* c = CompiledAlphabet_of(a);
    // An out-of-range symbol also yields false, with an error recorded, so false alone does not
    // prove that the symbol has a text.
    if (symbol >= c->symbolCount) return Error_fail(engine, QU_ERR_OUT_OF_RANGE);
    return c->symbolEntries[symbol] == kNoSymbol;
}

int32_t testSymbolFlag(EngineCore*, Alphabet* a, uint16_t symbol) {
    const CompiledAlphabet* c = CompiledAlphabet_of(a);
    if (!c->symbolFlags || symbol >= c->symbolCount) return 0;
    // One bit a symbol, lowest first: symbol 10 is bit 2 of byte 1.
    return (c->symbolFlags[symbol / 8] >> (symbol % 8)) & 1;
}

int32_t isCasedSymbol(EngineCore*, Alphabet* a, uint16_t symbol) {
    const CompiledAlphabet* c = CompiledAlphabet_of(a);
    return inRange(c->casedRanges[0], symbol) || inRange(c->casedRanges[1], symbol);
}

int32_t hasSymbolFlags(EngineCore*, Alphabet* a) { return CompiledAlphabet_of(a)->symbolFlags != nullptr; }

int32_t hasCaseMappings(EngineCore* engine, Alphabet* a) {
    const CompiledAlphabet* c = CompiledAlphabet_of(a);
    if (c->caseIndex[0] || c->caseIndex[1] || c->caseIndex[2]) return 1;
    // Without case data the texts decide, as in the dynamic form.
    CodePointList text(engine);
    // The first cased text settles it; symbols without text are skipped, and a text that cannot be
    // decoded gives -1.
    for (uint32_t s = 0; s < c->symbolCount; ++s) {
        const uint8_t* bytes;
        uint32_t length;
        if (!CompiledAlphabet_text(c, s, &bytes, &length)) continue;
        if (!text.decode(bytes, length)) return -1;
        if (Alphabet_isCasedText(text.data(), text.size())) return 1;
    }
    return 0;
}

bool mapCase(EngineCore* engine, Alphabet* a, uint16_t symbol, CaseKind kind, CaseTriple* out) {
    if (!out) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    const CompiledAlphabet* c = CompiledAlphabet_of(a);
    *out = {kNoSymbol, kNoSymbol, kNoSymbol};
    // The bound is tested here because CompiledAlphabet_caseIndex indexes its table unchecked. A
    // symbol without case record returns false with all three results kNoSymbol.
    int32_t index = symbol < c->symbolCount ? CompiledAlphabet_caseIndex(c, kind, symbol) : -1;
    if (index < 0) return false;
    *out = c->caseRecords[index];
    // Records are shared: a symbol that maps to itself is left out of them.
    if (out->lower != symbol && out->upper != symbol && out->upperPlain != symbol) {
        // This puts the symbol back into the first free place, lower before upper. For symbol 12,
        // a record with no lower and 40 as upper and upperPlain gets 12 as lower.
        if (out->lower == kNoSymbol) out->lower = symbol;
        else if (out->upper == kNoSymbol) out->upper = symbol;
    }
    return true;
}

int32_t hasVariantForms(EngineCore*, Alphabet* a) { return CompiledAlphabet_of(a)->variantTables != nullptr; }

bool getVariantForms(EngineCore* engine, Alphabet* a, uint16_t symbol, VariantForms* out) {
    if (!out) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    const CompiledAlphabet* c = CompiledAlphabet_of(a);
    *out = {kNoSymbol, kNoSymbol, kNoSymbol, kNoSymbol};
    if (c->variantTables && symbol < c->symbolCount) {
        // Four tables of n symbols lie one after the other: with n = 100, symbol 5 reads the
        // elements 5, 105, 205 and 305.
        uint32_t n = c->symbolCount;
        const uint16_t* t = c->variantTables;
        *out = {t[symbol], t[n + symbol], t[2 * n + symbol], t[3 * n + symbol]};
    }
    // No variants is an answer, not a failure: the four fields are then kNoSymbol.
    return true;
}

uint16_t nextAccentVariant(EngineCore* engine, Alphabet* a, uint16_t symbol) {
    const CompiledAlphabet* c = CompiledAlphabet_of(a);
    if (symbol >= c->symbolCount || !c->accentRing) return Error_fail(engine, QU_ERR_OUT_OF_RANGE, kNoSymbol);
    return c->accentRing[symbol];
}

bool hasWidthVariants(EngineCore*, Alphabet* a) { return CompiledAlphabet_of(a)->widthPairs.count > 0; }

bool getWidthVariants(EngineCore* engine, Alphabet* a, uint16_t symbol, uint32_t* pair) {
    if (!pair) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    const CompiledAlphabet* c = CompiledAlphabet_of(a);
    *pair = 0xFFFFFFFFu;
    // Two steps: the symbol gives an index, the index a pair. An index at or above the count marks
    // a symbol without one, and 0xFFFFFFFF stays in the result.
    if (c->widthPairIndex && symbol < c->symbolCount && c->widthPairIndex[symbol] < c->widthPairs.count)
        *pair = c->widthPairs.items[c->widthPairIndex[symbol]];
    return true;
}

int32_t testArabicLetter(EngineCore*, Alphabet* a, uint16_t symbol) {
    const CompiledAlphabet* c = CompiledAlphabet_of(a);
    // The first of the four variant tables decides: a symbol with a form there counts as an Arabic
    // letter.
    return c->variantTables && symbol < c->symbolCount && c->variantTables[symbol] != kNoSymbol;
}
int32_t testHebrew(EngineCore*, Alphabet* a, uint16_t s) { return inRange(CompiledAlphabet_of(a)->hebrewRange, s); }
int32_t testIdeographic(EngineCore*, Alphabet* a, uint16_t s) {
    return CompiledAlphabet_isIdeographic(CompiledAlphabet_of(a), s);
}
int32_t testThai(EngineCore*, Alphabet* a, uint16_t s) { return inRange(CompiledAlphabet_of(a)->thaiRange, s); }
int32_t testDevanagari(EngineCore*, Alphabet* a, uint16_t s) {
    return inRange(CompiledAlphabet_of(a)->devanagariRange, s);
}
int32_t testAsciiDigit(EngineCore*, Alphabet* a, uint16_t s) {
    return inRange(CompiledAlphabet_of(a)->asciiDigitRange, s);
}

// ---- Copies and construction --------------------------------------------------------

bool copyFrom(EngineCore* engine, CompiledAlphabet* c, const CompiledAlphabet* s) {
    // The target must be freshly constructed: its pointers are overwritten without being freed,
    // and the width pairs are appended to an empty array.
    Alphabet_copySymbolFields(&c->base, &s->base);
    c->symbolCount = s->symbolCount;
    c->level2Length = s->level2Length;
    c->level3Length = s->level3Length;
    c->bucketCount = s->bucketCount;
    c->entryCount = s->entryCount;
    c->recordCount = s->recordCount;
    c->usableRecordCount = s->usableRecordCount;
    std::memcpy(c->casedRanges, s->casedRanges, sizeof c->casedRanges);
    std::memcpy(c->ideographicRanges, s->ideographicRanges, sizeof c->ideographicRanges);
    std::memcpy(c->ideographicExtras, s->ideographicExtras, sizeof c->ideographicExtras);
    c->thaiRange = s->thaiRange;
    c->devanagariRange = s->devanagariRange;
    c->asciiDigitRange = s->asciiDigitRange;
    c->hebrewRange = s->hebrewRange;
    c->devanagariOtherCount = s->devanagariOtherCount;
    c->full = s->full;
    uint32_t n = s->symbolCount;
    uint64_t textLength = s->entries ? s->entries[s->entryCount].offset : 0;
    // The chain stops at the first failed copy, and the pointers it did not reach are still null
    // from construct, so destroy can release the partial object.
    bool ok = copyArray(engine, &c->level1, s->level1, 16) &&
              copyArray(engine, &c->level2, s->level2, s->level2Length) &&
              copyArray(engine, &c->level3, s->level3, s->level3Length) &&
              copyArray(engine, &c->bucketStarts, s->bucketStarts, uint64_t(s->bucketCount) + 1) &&
              copyArray(engine, &c->entries, s->entries, uint64_t(s->entryCount) + 1) &&
              copyArray(engine, &c->textBlock, s->textBlock, textLength) &&
              copyArray(engine, &c->symbolEntries, s->symbolEntries, n) &&
              copyArray(engine, &c->symbolFlags, s->symbolFlags, (uint64_t(n) + 7) / 8) &&
              copyArray(engine, &c->caseRecords, s->caseRecords, s->recordCount) &&
              copyArray(engine, &c->variantTables, s->variantTables, 4 * uint64_t(n)) &&
              copyArray(engine, &c->accentRing, s->accentRing, n) &&
              copyArray(engine, &c->widthPairIndex, s->widthPairIndex, n) &&
              copyArray(engine, &c->devanagariOthers, s->devanagariOthers, s->devanagariOtherCount) &&
              copyArray(engine, &c->bmpSymbols, s->bmpSymbols, 0x10000);
    for (uint32_t k = 0; k < 3 && ok; ++k) {
        uint8_t* index = nullptr;
        // The index elements are one or two bytes wide, so the table is copied as bytes with the
        // width taken from the source.
        ok = copyArray(engine, &index, static_cast<const uint8_t*>(s->caseIndex[k]), uint64_t(n) * CompiledAlphabet_caseIndexWidth(s));
        c->caseIndex[k] = index;
    }
    if (ok && s->widthPairs.count) ok = U32Array_append(engine, &c->widthPairs, s->widthPairs.items, s->widthPairs.count);
    return ok || Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
}

bool copy(EngineCore* engine, void* object, const void* source) {
    if (!source) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (!construct(engine, object)) return false;
    if (copyFrom(engine, static_cast<CompiledAlphabet*>(object), static_cast<const CompiledAlphabet*>(source)))
        return true;
    destroy(engine, object);
    return false;
}

bool constructWithParams(EngineCore* engine, void* object, const void* params, uint64_t size) {
    // These checks come before construct, so a refused call leaves nothing to tear down. build
    // reads the source as a dynamic alphabet, which makes the type test necessary.
    if (!params || size != sizeof(CompiledAlphabetParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    const auto* p = static_cast<const CompiledAlphabetParams*>(params);
    if (!p->source) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (!Object_isInstanceOf(engine, p->source, TypeRegistry_find(engine, kDynamicAlphabetTypeId)))
        return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    if (!construct(engine, object)) return false;
    if (build(engine, static_cast<CompiledAlphabet*>(object), p->source, p->full != 0)) return true;
    destroy(engine, object);
    return false;
}

// ---- Footprint ---------------------------------------------------------------------

uint64_t footprint(const CompiledAlphabet* c) {
    // A figure worked out from the counts, not from the allocations; the 0x10000 elements of
    // bmpSymbols are left out of it.
    uint64_t n = c->symbolCount;
    uint64_t bytes = sizeof(CompiledAlphabet);
    if (c->level1) {
        // The 32 bytes are the 16 two-byte slots of level1, and an entry takes 8 bytes.
        bytes += 32 + 2 * uint64_t(c->level2Length) + 2 * uint64_t(c->level3Length) + 2 * (uint64_t(c->bucketCount) + 1) +
                 8 * (uint64_t(c->entryCount) + 1) + c->entries[c->entryCount].offset;
    }
    bytes += 2 * n;
    if (c->level1) {
        if (c->symbolFlags) bytes += (n + 7) / 8;
        if (c->usableRecordCount) {
            bytes += 6 * uint64_t(c->recordCount);
            for (const void* index : c->caseIndex)
                if (index) bytes += n * CompiledAlphabet_caseIndexWidth(c);
        }
    }
    return bytes + 4 * 2 * n;
}

bool footprintGetter(EngineCore*, void* context, void* value) {
    // The context is the object itself, as findProperty hands it out with the entry.
    uint64_t bytes = footprint(static_cast<const CompiledAlphabet*>(context));
    std::memcpy(value, &bytes, sizeof bytes);
    return true;
}

const PropertyEntry kFootprintEntry = {kCompiledAlphabetFootprintProperty, sizeof(uint64_t), footprintGetter, nullptr, 0};

bool findProperty(EngineCore*, void* object, uint32_t id, const PropertyEntry** entry, void** context) {
    if (id != kCompiledAlphabetFootprintProperty) return false;
    *entry = &kFootprintEntry;
    *context = object;
    return true;
}

// Filled by position. The script tests share one signature, so two of them swapped would still
// compile.
const AlphabetMethods kMethods = {
    {destroy, &CompiledAlphabet_typeRecord},
    symbolCount,
    findSymbol,  // slot 3 only finds
    appendSymbol,
    findSymbol,
    appendSymbolText,
    isEmptySymbol,
    testSymbolFlag,
    isCasedSymbol,
    hasSymbolFlags,
    hasCaseMappings,
    mapCase,
    hasVariantForms,
    getVariantForms,
    nextAccentVariant,
    hasWidthVariants,
    getWidthVariants,
    testArabicLetter,
    testHebrew,
    testIdeographic,
    testThai,
    testDevanagari,
    testAsciiDigit,
};
const ConstructorTable kConstructors = {construct, copy, constructWithParams};
const void* query(EngineCore*, uint32_t id) { return id == kISerializableTypeId ? &CompiledAlphabet_serializable : nullptr; }

const ClassTable kClassTable = ClassKit_table(ClassKit_instanceSize<CompiledAlphabet>, &kMethods.header, &kConstructors,
                                              {.queryInterface = query, .findProperty = findProperty});

}  // namespace

// After this the object is an empty alphabet that can be filled or destroyed; a second call meets
// only null tables.
void CompiledAlphabet_clear(EngineCore* engine, CompiledAlphabet* c) {
    freeTables(engine, c);
    clearFields(c);
}

// The code point of one well-formed, shortest UTF-8 sequence of at most
// three bytes, or kNoCodePoint.
inline uint32_t bmpCodePoint(const uint8_t* b, uint32_t length) {
    if (length == 1) return b[0] < 0x80 ? b[0] : kNoCodePoint;
    // Leads C0 and C1 would encode values below 0x80 in two bytes and are not shortest forms.
    if (length == 2)
        return b[0] >= 0xC2 && b[0] <= 0xDF && (b[1] & 0xC0) == 0x80 ? uint32_t(b[0] & 0x1F) << 6 | (b[1] & 0x3F)
                                                                      : kNoCodePoint;
    if (length != 3 || (b[0] & 0xF0) != 0xE0 || (b[1] & 0xC0) != 0x80 || (b[2] & 0xC0) != 0x80) return kNoCodePoint;
    // E4 B8 AD gives 4 << 12 | 0x38 << 6 | 0x2D = 0x4E2D. The result must then be at least 0x800,
    // the shortest-form limit, and no surrogate.
    uint32_t c = uint32_t(b[0] & 0x0F) << 12 | uint32_t(b[1] & 0x3F) << 6 | (b[2] & 0x3F);
    return c >= 0x800 && (c < 0xD800 || c > 0xDFFF) ? c : kNoCodePoint;
}

bool CompiledAlphabet_buildBmpTable(EngineCore* engine, CompiledAlphabet* c) {
    for (uint32_t s = 0; s < c->symbolCount; ++s) {
        const uint8_t* bytes;
        uint32_t length;
        if (!CompiledAlphabet_text(c, s, &bytes, &length)) continue;
        uint32_t cp = length <= 3 ? bmpCodePoint(bytes, length) : kNoCodePoint;
        if (cp == kNoCodePoint) continue;
        // The table is allocated at the first symbol that needs it; without one, bmpSymbols stays
        // null and lookups go through the hash.
        if (!c->bmpSymbols) {
            c->bmpSymbols = static_cast<uint16_t*>(CoreServices_allocate(engine, sizeof(uint16_t), 0x10000));
            if (!c->bmpSymbols) return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
            std::fill(c->bmpSymbols, c->bmpSymbols + 0x10000, kNoSymbol);
        }
        c->bmpSymbols[cp] = uint16_t(s);
    }
    return true;
}

uint16_t CompiledAlphabet_findUtf8(const CompiledAlphabet* c, const uint8_t* bytes, uint32_t length) {
    if (!c->level1) return kNoSymbol;
    // A symbol whose text is this code point is in the table, and only then.
    if (c->bmpSymbols && length <= 3) {
        uint32_t cp = bmpCodePoint(bytes, length);
        // Final even when it is kNoSymbol, since the build entered each such text. The table must
        // therefore be kept in step with the texts.
        if (cp != kNoCodePoint) return c->bmpSymbols[cp];
    }
    uint32_t h = djb2(bytes, length);
    // Longer texts and those outside the BMP come here. An unused slot at one of the three levels
    // ends the search before a text is compared.
    uint16_t a = c->level1[topOf(h)];
    if (a == kNoSymbol) return kNoSymbol;
    uint16_t b = c->level2[a + middleOf(h)];
    if (b == kNoSymbol) return kNoSymbol;
    uint16_t k = c->level3[b + leafOf(h)];
    if (k == kNoSymbol) return kNoSymbol;
    for (uint32_t e = c->bucketStarts[k]; e < c->bucketStarts[k + 1]; ++e) {
        const CompiledEntry& entry = c->entries[e];
        int order = compareTexts(bytes, length, c->textBlock + entry.offset, c->entries[e + 1].offset - entry.offset);
        if (order == 0) return entry.symbol;
        // Entries ascend within a bucket, so once the wanted text sorts before one, no later entry
        // can match.
        if (order < 0) break;
    }
    return kNoSymbol;
}

// The bytes point into textBlock, without terminator, and last until the tables are cleared. When
// it returns false the outputs are untouched.
bool CompiledAlphabet_text(const CompiledAlphabet* c, uint32_t symbol, const uint8_t** bytes, uint32_t* length) {
    uint16_t e = symbol < c->symbolCount ? c->symbolEntries[symbol] : kNoSymbol;
    if (e == kNoSymbol) return false;
    *bytes = c->textBlock + c->entries[e].offset;
    *length = c->entries[e + 1].offset - c->entries[e].offset;
    return true;
}

int32_t CompiledAlphabet_caseIndex(const CompiledAlphabet* c, uint32_t kind, uint32_t symbol) {
    // Kinds 1 and 2 use a table of their own if there is one and otherwise share table 0.
    const void* table = kind == 1 && c->caseIndex[1] ? c->caseIndex[1]
                        : kind == 2 && c->caseIndex[2] ? c->caseIndex[2]
                                                       : c->caseIndex[0];
    if (!table) return -1;
    // Read as signed, so that a stored 0xFF or 0xFFFF comes out as -1, which mapCase takes as no
    // record. The symbol must be below symbolCount.
    return CompiledAlphabet_caseIndexWidth(c) == 1 ? static_cast<const int8_t*>(table)[symbol] : static_cast<const int16_t*>(table)[symbol];
}

bool CompiledAlphabet_isIdeographic(const CompiledAlphabet* c, uint32_t s) {
    // Unused extras hold kNoSymbol, so without the test of s against it kNoSymbol itself would
    // count as ideographic.
    return inRange(c->ideographicRanges[0], s) || inRange(c->ideographicRanges[1], s) ||
           (s != kNoSymbol && (s == c->ideographicExtras[0] || s == c->ideographicExtras[1]));
}

Alphabet* CompiledAlphabet_toDynamic(EngineCore* engine, Alphabet* alphabet) {
    if (!alphabet) return Error_fail(engine, QU_ERR_INVALID_POINTER, nullptr);
    if (!Object_isInstanceOf(engine, alphabet, TypeRegistry_find(engine, kCompiledAlphabetTypeId)))
        return Error_fail(engine, QU_ERR_NOT_SUPPORTED, nullptr);
    // The conversion is the dynamic alphabet's own constructor, given this alphabet as its
    // parameter.
    DynamicAlphabetParams params{alphabet};
    return static_cast<Alphabet*>(TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kDynamicAlphabetTypeId),
                                                                &params, sizeof params));
}

const CompiledAlphabetFunctions CompiledAlphabet_functions = {
    CompiledAlphabet_compactSize, CompiledAlphabet_writeCompact, CompiledAlphabet_readCompact,
    CompiledAlphabet_toDynamic};

const TypeRecord CompiledAlphabet_typeRecord =
    ClassKit_class(kCompiledAlphabetTypeId, kAlphabetTypeId, &kClassTable,
                   {.publicTable = &CompiledAlphabet_functions, .version = kCompiledAlphabetVersion});

}  // namespace qu

// Arabic presentation forms of the dynamic alphabet: a cache of four tables
// built on first use from the symbols' decompositions and dropped whenever a
// symbol is added.
#include "base/unicode/unicode_data.h"
#include "core/engine/core_services.h"
#include "core/memory/byte_buffer.h"
#include "lang/alphabet/alphabet.h"
#include "lang/alphabet/dynamic_alphabet.h"
#include "lang/alphabet/symbol_text.h"

namespace qu {
namespace {

// Finds the initial, medial and final forms of a symbol through four tables held in one block,
// indexed by symbol id. The first request builds the block from the symbols' decompositions, and
// later ones only read it. The block's layout follows symbolCount, so it is valid only until a
// symbol is added, when DynamicAlphabet_dropVariantTables frees it.
constexpr uint32_t kFathatan = 0x064B;

struct VariantTables {
    uint16_t* isolated;
    uint16_t* initial;
    uint16_t* medial;
    uint16_t* final;

    // With 100 symbols the tables start at offsets 0, 100, 200 and 300. The count must be the one
    // the block was allocated for.
    VariantTables(uint16_t* block, uint32_t count)
        : isolated(block), initial(block + count), medial(block + 2 * count), final(block + 3 * count) {}
};

// Links every presentation form whose decomposition is a symbol to that
// base symbol, then gives each form the whole set of its base.
bool build(EngineCore* engine, DynamicAlphabet* d, uint16_t* block) {
    uint32_t count = d->symbolCount;
    VariantTables t(block, count);
    // Forms that the alphabet lacks keep this value, and the second pass also relies on it to
    // recognise symbols that are not bases.
    for (uint32_t i = 0; i < 4 * count; ++i) block[i] = kNoSymbol;
    CodePointList text(engine);
    ScopedByteBuffer key(engine);
    ByteBuffer& base = key.buffer;
    bool ok = true;
    for (uint32_t s = 0; s < count && ok; ++s) {
        const HashEntry* entry = d->slots[s];
        if (!entry) continue;
        if (!(ok = text.decode(entry->key, entry->length))) break;
        DecompositionResult decomposition{};
        // U+FE91, the initial form of beh, decomposes to U+0628. If these are symbols 9 and 5, the
        // first pass sets isolated[5] = 5 and initial[5] = 9, and the second sets initial[9] = 9.
        if (text.size() == 0 || !UnicodeData_decompose(text[0], &decomposition)) continue;
        uint16_t* form = decomposition.tag == kDecompositionInitial  ? t.initial
                         : decomposition.tag == kDecompositionMedial ? t.medial
                         : decomposition.tag == kDecompositionFinal  ? t.final
                                                                     : nullptr;
        if (!form) continue;
        base.length = 0;
        for (uint32_t k = 0; k < decomposition.length && ok; ++k)
            ok = Utf8_append(engine, &base, decomposition.mapping[k]);
        // A form followed by fathatan belongs to the base letter with fathatan: U+FE8E U+064B
        // looks for U+0627 U+064B.
        if (ok && text.size() == 2 && text[1] == kFathatan) ok = Utf8_append(engine, &base, kFathatan);
        if (!ok) break;
        // This lookup never interns, so the symbol count and the slots stay fixed while the block
        // is being filled.
        uint16_t b = DynamicAlphabet_findUtf8(d, base.bytes, base.length);
        if (b == kNoSymbol) continue;
        t.isolated[b] = b;
        // If two symbols are the same form of one base, the one with the higher id stays.
        form[b] = uint16_t(s);
    }
    if (!ok) return false;
    for (uint32_t b = 0; b < count; ++b) {
        if (t.isolated[b] == kNoSymbol) continue;
        const uint16_t set[3] = {t.initial[b], t.medial[b], t.final[b]};
        for (uint16_t x : set) {
            if (x == kNoSymbol) continue;
            t.initial[x] = set[0];
            t.medial[x] = set[1];
            t.final[x] = set[2];
        }
    }
    return true;
}

}  // namespace

bool DynamicAlphabet_getVariantForms(EngineCore* engine, Alphabet* alphabet, uint16_t symbol, VariantForms* out) {
    if (!out) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    DynamicAlphabet* d = DynamicAlphabet_of(alphabet);
    if (symbol >= d->symbolCount) return Error_fail(engine, QU_ERR_OUT_OF_RANGE);
    if (!d->variantTables) {
        // The id check above has already ruled out an empty alphabet, so the block has at least
        // four entries.
        auto* block = static_cast<uint16_t*>(CoreServices_allocate(engine, sizeof(uint16_t), 4 * uint64_t(d->symbolCount)));
        if (!block) return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
        // A build cut short by a memory failure is not kept.
        if (!build(engine, d, block)) {
            CoreServices_free(engine, block);
            return false;
        }
        d->variantTables = block;
    }
    // The count is still the one used for the build, because both ways of adding a symbol drop the
    // tables.
    VariantTables t(d->variantTables, d->symbolCount);
    *out = {t.isolated[symbol], t.initial[symbol], t.medial[symbol], t.final[symbol]};
    return true;
}

}  // namespace qu

// The dynamic alphabet: construction and copies, interning and lookup, the
// symbol slots and the compile entry.
#include "lang/alphabet/dynamic_alphabet.h"

#include <cstring>

#include "base/charset/utf8_codec.h"
#include "base/collections/hash_dictionary.h"
#include "core/engine/core_services.h"
#include "core/memory/byte_buffer.h"
#include "core/object/object.h"
#include "core/type/type_registry.h"
#include "lang/alphabet/alphabet.h"
#include "lang/alphabet/symbol_text.h"

namespace qu {
namespace {

// Keeps a two-way map between symbol texts and 16-bit ids: the embedded dictionary leads from
// UTF-8 text to an entry whose value is the id, and the slots array leads from the id back to that
// entry. The method-table functions check their arguments, turn a SymbolText into UTF-8 through
// SymbolKey, and then go to internUtf8 or DynamicAlphabet_findUtf8. Ids are handed out from
// symbolCount, so they are dense and are not reused. Adding a symbol also discards the cached
// variant tables, whose layout depends on the count. Copies replay the source's symbols through
// the same two adding functions, so a copy's ids match the source's.
Dictionary* Dictionary_of(DynamicAlphabet* d) { return reinterpret_cast<Dictionary*>(&d->dictionary); }

// Slot capacities run in 32 bits: the last id, 65534, needs 65535 slots and
// the multiple of 16 above that is 65536.
bool reserveSlots(EngineCore* engine, DynamicAlphabet* d, uint32_t needed) {
    // The first call for a fresh alphabet finds capacity 0 and a null array, so even id 0 passes
    // through the growth below.
    if (needed <= d->slotCapacity) return true;
    uint64_t capacity = SymbolCapacity_grown(d->slotCapacity, needed);
    // The cap never cuts below what was asked: callers that add a symbol ask for at most
    // kMaxSymbols, and copyFrom's rounded count reaches at most 65536, the cap itself.
    if (capacity > kMaxSymbols + 1) capacity = kMaxSymbols + 1;
    void* grown = CoreServices_reallocate(engine, d->slots, sizeof(HashEntry*), capacity);
    if (!grown) return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
    // Pointer and capacity change only after the reallocation succeeds. The new tail is not
    // cleared, so slots at or above symbolCount hold no meaning and must not be read.
    d->slots = static_cast<HashEntry**>(grown);
    d->slotCapacity = uint32_t(capacity);
    return true;
}

// The bytes carry no terminating zero, so the lengths are compared first; memcmp then reads no
// further than the shorter of the two could allow.
bool equalsBytes(const uint8_t* bytes, uint32_t length, const char* text) {
    uint32_t n = uint32_t(std::strlen(text));
    return length == n && std::memcmp(bytes, text, n) == 0;
}

uint16_t internUtf8(EngineCore* engine, DynamicAlphabet* d, const uint8_t* bytes, uint32_t length) {
    // A symbol's text is a cluster; a symbol without one is an empty symbol.
    if (length == 0) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, kNoSymbol);
    // A full alphabet still answers for texts it already holds. The check must come before the
    // insertion, which would otherwise leave a dictionary entry with no id to give it.
    if (d->symbolCount >= kMaxSymbols) {
        uint16_t known = DynamicAlphabet_findUtf8(d, bytes, length);
        if (known != kNoSymbol) return known;
        return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED, kNoSymbol);
    }
    // The key is already UTF-8: the dictionary takes the bytes as they are.
    EngineString key{nullptr, {const_cast<uint8_t*>(bytes), length, length}, &Utf8Codec};
    uint8_t created = 0;
    // One call both finds and inserts; created tells a new entry from one that was there before.
    auto* entry = reinterpret_cast<HashEntry*>(HashDictionary_insert(engine, Dictionary_of(d), &key, &created));
    if (!entry) return kNoSymbol;
    if (!created) {
        // A text whose slot could not be made answers no symbol for good.
        if (entry->value == kNoSymbol) return Error_fail(engine, QU_ERR_OUT_OF_MEMORY, kNoSymbol);
        // Nothing was added, so the variant tables stay valid and are kept.
        return uint16_t(entry->value);
    }
    uint32_t id = d->symbolCount;
    if (!reserveSlots(engine, d, id + 1)) {
        // The text is already in the dictionary at this point. Marking its entry makes later
        // lookups answer kNoSymbol instead of an id that has no slot.
        entry->value = kNoSymbol;
        return kNoSymbol;
    }
    d->slots[id] = entry;
    d->symbolCount = id + 1;
    entry->value = id;
    // The base head keeps the ids of three single-character texts. They are noted here, as the
    // symbol is created, so they need no later search; U+00A0 is the two bytes C2 A0.
    if (equalsBytes(bytes, length, "\n")) d->head.base.lineFeedSymbol = uint16_t(id);
    else if (equalsBytes(bytes, length, " ")) d->head.base.spaceSymbol = uint16_t(id);
    else if (equalsBytes(bytes, length, "\xC2\xA0")) d->head.base.noBreakSpaceSymbol = uint16_t(id);
    // The cached tables are addressed by symbolCount, so a block built for the old count would be
    // read at the wrong offsets after this addition.
    DynamicAlphabet_dropVariantTables(engine, d);
    return uint16_t(id);
}

// ---- Slots ---------------------------------------------------------------------

uint16_t symbolCount(EngineCore*, Alphabet* alphabet) { return uint16_t(DynamicAlphabet_of(alphabet)->symbolCount); }

// SymbolKey holds the converted text for the length of the call. A failed read gives up with
// kNoSymbol before the alphabet is touched.
uint16_t internSymbol(EngineCore* engine, Alphabet* alphabet, const SymbolText* text) {
    if (!text || !text->buffer || !text->codec) return Error_fail(engine, QU_ERR_INVALID_POINTER, kNoSymbol);
    SymbolKey key(engine);
    if (!key.read(text)) return kNoSymbol;
    return internUtf8(engine, DynamicAlphabet_of(alphabet), key.bytes(), key.length());
}

// Each call makes a new empty symbol, even if others exist. It has no text and so no dictionary
// entry, which means that no text lookup can return it.
uint16_t appendSymbol(EngineCore* engine, Alphabet* alphabet) {
    DynamicAlphabet* d = DynamicAlphabet_of(alphabet);
    if (d->symbolCount >= kMaxSymbols) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED, kNoSymbol);
    uint32_t id = d->symbolCount;
    if (!reserveSlots(engine, d, id + 1)) return kNoSymbol;
    d->slots[id] = nullptr;
    d->symbolCount = id + 1;
    DynamicAlphabet_dropVariantTables(engine, d);
    return uint16_t(id);
}

uint16_t findSymbol(EngineCore* engine, Alphabet* alphabet, const SymbolText* text) {
    DynamicAlphabet* d = DynamicAlphabet_of(alphabet);
    // With internOnFind set, a find can add a symbol: slots may then be moved and the variant
    // tables dropped, so callers should not hold pointers to either across this call.
    if (d->internOnFind) return internSymbol(engine, alphabet, text);
    if (!text || !text->buffer || !text->codec) return Error_fail(engine, QU_ERR_INVALID_POINTER, kNoSymbol);
    SymbolKey key(engine);
    if (!key.read(text)) return kNoSymbol;
    return DynamicAlphabet_findUtf8(d, key.bytes(), key.length());
}

bool appendSymbolText(EngineCore* engine, Alphabet* alphabet, uint16_t symbol, ByteBuffer* out) {
    const DynamicAlphabet* d = DynamicAlphabet_of(alphabet);
    if (!out) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (symbol >= d->symbolCount) return Error_fail(engine, QU_ERR_OUT_OF_RANGE);
    const HashEntry* entry = d->slots[symbol];
    // An empty symbol succeeds and appends nothing; out keeps what it held before.
    if (!entry) return true;
    return ByteBuffer_append(engine, 1, out, entry->key, entry->length);
}

bool isEmptySymbol(EngineCore* engine, Alphabet* alphabet, uint16_t symbol) {
    const DynamicAlphabet* d = DynamicAlphabet_of(alphabet);
    // An id out of range answers false with an error recorded, so false alone does not prove that
    // the symbol has a text.
    if (symbol >= d->symbolCount) return Error_fail(engine, QU_ERR_OUT_OF_RANGE);
    return d->slots[symbol] == nullptr;
}

// The first symbol whose answer is not 0 decides.
template <class Test>
int32_t firstDeciding(DynamicAlphabet* d, Test test) {
    // A test's -1 for failure is not 0 either, so an error ends the scan and reaches the caller as
    // the result.
    for (uint32_t s = 0; s < d->symbolCount; ++s)
        if (int32_t result = test(uint16_t(s))) return result;
    return 0;
}

int32_t hasSymbolFlags(EngineCore* engine, Alphabet* alphabet) {
    // DynamicAlphabet_testSymbolFlag answers 0 for any symbol under this same condition, so the
    // scan can be skipped.
    if (alphabet->specialSymbol4 == kNoSymbol) return 0;
    return firstDeciding(DynamicAlphabet_of(alphabet),
                         [&](uint16_t s) { return DynamicAlphabet_testSymbolFlag(engine, alphabet, s); });
}

int32_t hasCaseMappings(EngineCore* engine, Alphabet* alphabet) {
    DynamicAlphabet* d = DynamicAlphabet_of(alphabet);
    return firstDeciding(d, [&](uint16_t s) {
        return d->slots[s] ? DynamicAlphabet_isCasedSymbol(engine, alphabet, s) : 0;
    });
}

int32_t hasVariantForms(EngineCore* engine, Alphabet* alphabet) {
    // One scratch buffer serves the whole scan, which saves setting one up for each symbol.
    ScopedByteBuffer scratch(engine);
    return firstDeciding(DynamicAlphabet_of(alphabet), [&](uint16_t s) {
        return Alphabet_isArabicLetterSymbol(engine, alphabet, s, &scratch.buffer);
    });
}

// ---- Life cycle ----------------------------------------------------------------

void destroy(EngineCore* engine, void* object) {
    auto* d = static_cast<DynamicAlphabet*>(object);
    // Slots only point at entries that belong to the dictionary, so the array is freed without
    // visiting them. The base object goes last, after the members that this class added.
    HashDictionary_destroy(engine, &d->dictionary);
    CoreServices_free(engine, d->slots);
    d->slots = nullptr;
    DynamicAlphabet_dropVariantTables(engine, d);
    Object_destroy(engine, object);
}

bool construct(EngineCore* engine, void* object) {
    if (!Alphabet_construct(engine, object)) return false;
    auto* d = static_cast<DynamicAlphabet*>(object);
    d->head.language = kCasingLanguageAny;
    // The dictionary is embedded in the alphabet, so its method table is set by hand before its
    // own constructor runs.
    d->dictionary.methods = &HashDictionary_methods.header;
    d->slots = nullptr;
    d->symbolCount = 0;
    d->slotCapacity = 0;
    d->internOnFind = 0;
    d->variantTables = nullptr;
    return HashDictionary_construct(engine, &d->dictionary);
}

// Every symbol of the source again, in id order, so that each keeps its id.
bool copyFrom(EngineCore* engine, DynamicAlphabet* d, Alphabet* source) {
    // The base fields are copied before the symbols. internUtf8 then sets the line feed, space and
    // no-break space ids again as it meets those texts.
    Alphabet_copySymbolFields(&d->head.base, source);
    // The source is read only through its method table, so it may be another class of alphabet.
    const AlphabetMethods* methods = Alphabet_methods(source);
    uint32_t count = methods->symbolCount(engine, source);
    // Room for all the symbols is made at once, in multiples of 16: 20 symbols reserve at least 32
    // slots, and 0 symbols reserve none.
    if (!reserveSlots(engine, d, uint32_t((uint64_t(count) + 15) & ~uint64_t(15)))) return false;
    ScopedByteBuffer text(engine);
    for (uint32_t s = 0; s < count; ++s) {
        uint16_t id;
        if (methods->isEmptySymbol(engine, source, uint16_t(s))) {
            id = appendSymbol(engine, &d->head.base);
        } else {
            // The buffer is reused, and appendSymbolText adds to its end; without the reset each
            // text would begin with the previous one.
            text.buffer.length = 0;
            id = methods->appendSymbolText(engine, source, uint16_t(s), &text.buffer)
                     ? internUtf8(engine, d, text.buffer.bytes, text.buffer.length)
                     : kNoSymbol;
        }
        if (id == kNoSymbol) return false;
        // A source that gives two symbols one text would shift every later id.
        if (id != s) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    }
    return true;
}

bool constructCopying(EngineCore* engine, void* object, Alphabet* source) {
    if (!construct(engine, object)) return false;
    if (copyFrom(engine, static_cast<DynamicAlphabet*>(object), source)) return true;
    // The object was fully constructed before copying began, so a failed copy is torn down here
    // and the caller must not destroy it again.
    destroy(engine, object);
    return false;
}

bool copy(EngineCore* engine, void* object, const void* source) {
    if (!source) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    return constructCopying(engine, object, static_cast<Alphabet*>(const_cast<void*>(source)));
}

bool constructWithParams(EngineCore* engine, void* object, const void* params, uint64_t size) {
    // The block's size is what identifies it, so it has to match exactly; a null source inside a
    // block of the right size is a different error.
    if (!params || size != sizeof(DynamicAlphabetParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    Alphabet* source = static_cast<const DynamicAlphabetParams*>(params)->source;
    if (!source) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    return constructCopying(engine, object, source);
}

// The order of the entries is the interface: callers reach these functions by position, as
// copyFrom does with its source. The null entries are operations this class does not provide.
const AlphabetMethods kMethods = {
    {destroy, &DynamicAlphabet_typeRecord},
    symbolCount,
    internSymbol,
    appendSymbol,
    findSymbol,
    appendSymbolText,
    isEmptySymbol,
    DynamicAlphabet_testSymbolFlag,
    DynamicAlphabet_isCasedSymbol,
    hasSymbolFlags,
    hasCaseMappings,
    DynamicAlphabet_mapCase,
    hasVariantForms,
    DynamicAlphabet_getVariantForms,
    nullptr,  // accent rings, width pairs: compiled alphabets only
    nullptr,
    nullptr,
    Alphabet_testArabicLetterText,
    Alphabet_testHebrewText,
    Alphabet_testIdeographicText,
    Alphabet_testThaiText,
    Alphabet_testDevanagariText,
    Alphabet_testAsciiDigitText,
};
const ConstructorTable kConstructors = {construct, copy, constructWithParams};
const ClassTable kClassTable = ClassKit_table(ClassKit_instanceSize<DynamicAlphabet>, &kMethods.header, &kConstructors);

}  // namespace

uint16_t DynamicAlphabet_findUtf8(const DynamicAlphabet* d, const uint8_t* bytes, uint32_t length) {
    // The dictionary's own hash and three levels, read in place: lookups are
    // the alphabet's hot path.
    uint32_t h = 5381;
    // Must give the same hash as the dictionary's insertion, or stored texts would not be found.
    // For "a": 5381 * 33 = 177573, and XOR with 97 gives 177604; before masking, the top index is
    // 177604 >> 16 = 2 and the middle one 177604 >> 6 = 2775.
    for (uint32_t i = 0; i < length; ++i) h = (h * 33) ^ bytes[i];
    // Levels may be absent, and a missing one at any depth means that no text with this hash was
    // stored.
    HashEntry**** top = d->dictionary.top;
    if (!top) return kNoSymbol;
    HashEntry*** middle = top[(h >> 16) & (QU_HASH_DICTIONARY_TOP - 1)];
    if (!middle) return kNoSymbol;
    HashEntry** leaf = middle[(h >> 6) & (QU_HASH_DICTIONARY_MIDDLE - 1)];
    if (!leaf) return kNoSymbol;
    // Chains are sorted ascending by their bytes, a prefix first.
    for (const HashEntry* entry = leaf[h & (QU_HASH_DICTIONARY_LEAF - 1)]; entry; entry = entry->next) {
        uint32_t common = entry->length < length ? entry->length : length;
        uint32_t k = 0;
        while (k < common && entry->key[k] == bytes[k]) ++k;
        // Looking for "ab", an entry "a" matches over its one byte but is shorter, giving -1, and
        // the walk goes on; an entry "b" gives a positive order.
        int order = k < common ? int(entry->key[k]) - int(bytes[k])
                               : entry->length < length ? -1 : entry->length > length ? 1 : 0;
        if (order == 0) return uint16_t(entry->value);
        // Entries ascend, so once one sorts after the text the rest do too, and the search can
        // stop.
        if (order > 0) break;
    }
    return kNoSymbol;
}

uint16_t DynamicAlphabet_findText(EngineCore* engine, DynamicAlphabet* d, const uint8_t* bytes, uint32_t length) {
    // The view borrows the caller's bytes without copying them; the const is cast away only to fit
    // the buffer type.
    ByteBuffer view{const_cast<uint8_t*>(bytes), length, length};
    SymbolText text = SymbolText_whole(engine, &view, &Utf8Codec);
    return findSymbol(engine, &d->head.base, &text);
}

const HashEntry* DynamicAlphabet_entry(const DynamicAlphabet* d, uint32_t symbol) {
    return symbol < d->symbolCount ? d->slots[symbol] : nullptr;
}

// Safe to call with no tables built. The pointer is cleared so that the next request for variant
// forms builds them anew.
void DynamicAlphabet_dropVariantTables(EngineCore* engine, DynamicAlphabet* d) {
    if (!d->variantTables) return;
    CoreServices_free(engine, d->variantTables);
    d->variantTables = nullptr;
}

Alphabet* DynamicAlphabet_compile(EngineCore* engine, Alphabet* alphabet, uint64_t full) {
    if (!alphabet) return Error_fail(engine, QU_ERR_INVALID_POINTER, nullptr);
    if (!Object_isInstanceOf(engine, alphabet, TypeRegistry_find(engine, kDynamicAlphabetTypeId)))
        return Error_fail(engine, QU_ERR_NOT_SUPPORTED, nullptr);
    TypeHandle compiled = TypeRegistry_find(engine, kCompiledAlphabetTypeId);
    if (!compiled) return Error_fail(engine, QU_ERR_NO_SUCH_TYPE, nullptr);
    // The two values travel to the compiled type's constructor as one block with its size, so the
    // field order and types here must match what that constructor expects.
    struct {
        Alphabet* source;
        uint64_t full;
    } params{alphabet, full};
    return static_cast<Alphabet*>(TypeRegistry_createWithParams(engine, compiled, &params, sizeof params));
}

const DynamicAlphabetFunctions DynamicAlphabet_functions = {DynamicAlphabet_compile};

const TypeRecord DynamicAlphabet_typeRecord =
    ClassKit_class(kDynamicAlphabetTypeId, kAlphabetTypeId, &kClassTable,
                   {.publicTable = &DynamicAlphabet_functions, .version = kDynamicAlphabetVersion});

}  // namespace qu

// The alphabet base: its constructor, its type record and the public
// operations, which reach any alphabet through its method table.
#include "lang/alphabet/alphabet.h"

#include "base/string/engine_string.h"
#include "base/unicode/unicode_data.h"
#include "core/engine/core_services.h"
#include "core/memory/byte_buffer.h"
#include "core/object/object.h"
#include "lang/alphabet/symbol_text.h"

namespace qu {
namespace {

// ---- Script tests over code points ------------------------------------------

bool isArabicIndicDigit(uint32_t c) { return (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9); }

// Every code point has the script, an Inherited one taking the script of the
// code point before it; an empty text is no member.
int32_t allOfScript(const CodePointList& text, uint32_t script, bool (*excluded)(uint32_t)) {
    if (text.size() == 0) return 0;
    // Nothing precedes the first code point, so a text that opens with an Inherited mark gets
    // kScriptNone and fails. Arabic U+0628 followed by the Inherited U+064B passes as Arabic,
    // because the mark takes over the script of the letter.
    uint32_t previous = kScriptNone;
    for (uint32_t i = 0; i < text.size(); ++i) {
        uint32_t own = UnicodeData_script(text[i]);
        uint32_t effective = own == kScriptInherited ? previous : own;
        // The exclusion looks at the code point itself, so a single excluded one, such as an
        // Arabic-Indic digit in the letter test, rejects the whole text.
        if (effective != script || (excluded && excluded(text[i]))) return 0;
        previous = effective;
    }
    return 1;
}

int32_t allInRange(const CodePointList& text, uint32_t first, uint32_t last) {
    if (text.size() == 0) return 0;
    for (uint32_t i = 0; i < text.size(); ++i)
        if (text[i] < first || text[i] > last) return 0;
    return 1;
}

int32_t allIdeographic(const CodePointList& text) {
    if (text.size() == 0) return 0;
    for (uint32_t i = 0; i < text.size(); ++i) {
        // U+0083 is passed over after the first position only. In first place it reaches the set
        // test, which does not contain it, so it never makes a text ideographic by itself.
        if (i > 0 && text[i] == 0x0083) continue;
        if (!Alphabet_isIdeographicCodePoint(text[i])) return 0;
    }
    return 1;
}

// A digit test: exactly one code point in a range; the empty text is unknown.
int32_t singleIn(const CodePointList& text, bool (*member)(uint32_t)) {
    if (text.size() == 0) return -1;
    return text.size() == 1 && member(text[0]) ? 1 : 0;
}

// The symbol's text, read through slot 6 into the scratch buffer, as code
// points; false when it cannot be produced.
bool readText(EngineCore* engine, Alphabet* alphabet, uint16_t symbol, ByteBuffer* scratch, CodePointList* out) {
    // The slot appends, so without this reset the text of the symbol read before would stand in
    // front of this one.
    scratch->length = 0;
    if (!Alphabet_methods(alphabet)->appendSymbolText(engine, alphabet, symbol, scratch)) return false;
    return out->decode(scratch->bytes, scratch->length);
}

// Runs the test on the symbol's decoded text. The answer has three states, 1, 0 and -1 for a text
// that cannot be read, so callers must not use it as a plain condition: -1 would count as true.
template <class Test>
int32_t withText(EngineCore* engine, Alphabet* alphabet, uint16_t symbol, ByteBuffer* scratch, Test test) {
    CodePointList text(engine);
    if (!readText(engine, alphabet, symbol, scratch, &text)) return -1;
    return test(text);
}

// The same with a scratch buffer of its own.
template <class Test>
int32_t withOwnText(EngineCore* engine, Alphabet* alphabet, uint16_t symbol, Test test) {
    ScopedByteBuffer scratch(engine);
    return withText(engine, alphabet, symbol, &scratch.buffer, test);
}

// Every virtual slot of the abstract class is empty.
constexpr AlphabetMethods abstractMethods() {
    // Value initialisation leaves the slots null. The public operations call slots without testing
    // them, so a concrete class has to supply its own table with the ones they use.
    AlphabetMethods methods{};
    methods.header = {Object_destroy, &Alphabet_typeRecord};
    return methods;
}
const AlphabetMethods Alphabet_methodTable = abstractMethods();
const ConstructorTable Alphabet_constructors = {Alphabet_construct, nullptr, nullptr};
const ClassTable Alphabet_classTable =
    ClassKit_table(ClassKit_instanceSize<Alphabet>, &Alphabet_methodTable.header, &Alphabet_constructors);

}  // namespace

bool Alphabet_construct(EngineCore* engine, void* object) {
    if (!Object_construct(engine, object)) return false;
    auto* alphabet = static_cast<Alphabet*>(object);
    // Unset fields hold kNoSymbol and not 0, because 0 is an ordinary symbol number: zeroed fields
    // would make isSpecial and isSpacing true for the first symbol.
    alphabet->specialSymbol1 = alphabet->specialSymbol2 = alphabet->specialSymbol3 = alphabet->specialSymbol4 =
        kNoSymbol;
    alphabet->lineFeedSymbol = alphabet->spaceSymbol = alphabet->noBreakSpaceSymbol = kNoSymbol;
    return true;
}

// The case mappings are asked for with no output buffer, only for their count. The scan ends at
// the first code point that qualifies, and an empty text is not cased.
bool Alphabet_isCasedText(const uint32_t* codePoints, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (UnicodeData_script(codePoints[i]) != kScriptGeorgian && UnicodeData_caseMappings(codePoints[i], nullptr, 0) > 0)
            return true;
    return false;
}

bool SymbolArray_reserve(EngineCore* engine, SymbolArray* array, uint64_t needed) {
    if (needed <= array->capacity) return true;
    // With capacity 16 and 17 needed, the rule gives 16 + 8 = 24, rounded up to 32; an empty array
    // that needs 1 gets 16.
    uint64_t capacity = SymbolCapacity_grown(array->capacity, needed);
    // 0xFFFFFFF0 is the largest multiple of 16 that fits capacity's 32 bits, so the cast below
    // loses nothing. A need above it is refused.
    if (capacity > 0xFFFFFFF0u) capacity = 0xFFFFFFF0u;
    if (needed > capacity) return Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
    void* grown = CoreServices_reallocate(engine, array->items, sizeof(uint16_t), capacity);
    if (!grown) return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
    // The array changes only after the reallocation succeeded; on failure its items, count and
    // capacity are as before.
    array->items = static_cast<uint16_t*>(grown);
    array->capacity = uint32_t(capacity);
    return true;
}

bool SymbolArray_append(EngineCore* engine, SymbolArray* array, uint16_t symbol) {
    // The sum is formed in 64 bits: in 32 bits a count of 0xFFFFFFFF would wrap to 0 and pass the
    // capacity test.
    if (!SymbolArray_reserve(engine, array, uint64_t(array->count) + 1)) return false;
    array->items[array->count++] = symbol;
    return true;
}

// The set is wider than ideographs proper: it also takes in kana, Hangul jamo and syllables,
// fullwidth forms and a few tone marks such as U+02C7.
bool Alphabet_isIdeographicCodePoint(uint32_t c) {
    struct Range {
        uint32_t first, last;
    };
    static constexpr Range kSet[] = {
        {0x02C7, 0x02C7},   {0x02CA, 0x02CB},   {0x02D9, 0x02D9},   {0x1100, 0x11FF},   {0x2E80, 0x2FDF},
        {0x3000, 0x318F},   {0x31C0, 0x3243},   {0x3400, 0x4DB5},   {0x4E00, 0x9FCF},   {0xA960, 0xA97F},
        {0xAC00, 0xD7FF},   {0xF900, 0xFAD9},   {0xFF00, 0xFFEF},   {0x1B000, 0x1B0FF}, {0x20000, 0x2B81D},
        {0x2F800, 0x2F9D4},
    };
    for (const Range& r : kSet)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

// ---- Public table --------------------------------------------------------------

bool Alphabet_textToSymbols(EngineCore* engine, Alphabet* alphabet, const EngineString* text, bool intern,
                            SymbolArray* out) {
    // Makes one symbol from each grapheme and appends to what out already holds; the count is not
    // reset here, and after a failure the symbols added so far remain.
    if (!text || !out) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    const AlphabetMethods* methods = Alphabet_methods(alphabet);
    GraphemeIterator it = EngineString_beginGraphemes(engine, text);
    while (UnicodeData_graphemesHasNext(engine, &it)) {
        UnicodeData_graphemesNext(engine, &it, nullptr, 0);
        uint16_t symbol = intern ? methods->internSymbol(engine, alphabet, &it) : methods->findSymbol(engine, alphabet, &it);
        // Without intern an unknown grapheme is stored as kNoSymbol, which keeps one entry for
        // each grapheme. With intern it ends the conversion.
        if (intern && symbol == kNoSymbol) return Error_failUnlessHeld(engine, QU_ERR_NOT_FOUND);
        if (out->count < out->capacity) out->items[out->count++] = symbol;
        else if (!SymbolArray_append(engine, out, symbol)) return false;
    }
    return true;
}

bool Alphabet_symbolsToText(EngineCore* engine, Alphabet* alphabet, SymbolSpan symbols, ByteBuffer* out) {
    // A null symbol pointer is accepted when the count is 0; the result is then the empty text.
    if (!out || (!symbols.symbols && symbols.count)) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    out->length = 0;
    const AlphabetMethods* methods = Alphabet_methods(alphabet);
    for (uint32_t i = 0; i < symbols.count; ++i)
        if (!methods->appendSymbolText(engine, alphabet, symbols.symbols[i], out)) return false;
    return true;
}

int32_t Alphabet_isCased(EngineCore* engine, Alphabet* alphabet, uint16_t symbol) {
    return Alphabet_methods(alphabet)->isCasedSymbol(engine, alphabet, symbol);
}

// Works from the symbol's text rather than the testArabicLetter slot. The caller lends the scratch
// buffer, so repeated calls can share one; its former content is lost.
int32_t Alphabet_isArabicLetterSymbol(EngineCore* engine, Alphabet* alphabet, uint16_t symbol, ByteBuffer* scratch) {
    if (!scratch) return Error_fail(engine, QU_ERR_INVALID_POINTER, int32_t(-1));
    return withText(engine, alphabet, symbol, scratch,
                    [](const CodePointList& t) { return allOfScript(t, kScriptArabic, isArabicIndicDigit); });
}

int32_t Alphabet_isArabicDigitSymbol(EngineCore* engine, Alphabet* alphabet, uint16_t symbol) {
    return withOwnText(engine, alphabet, symbol, [](const CodePointList& t) { return singleIn(t, isArabicIndicDigit); });
}

int32_t Alphabet_isThaiDigitSymbol(EngineCore* engine, Alphabet* alphabet, uint16_t symbol) {
    return withOwnText(engine, alphabet, symbol, [](const CodePointList& t) {
        return singleIn(t, [](uint32_t c) { return c >= 0x0E50 && c <= 0x0E59; });
    });
}

int32_t Alphabet_isDevanagariDigitSymbol(EngineCore* engine, Alphabet* alphabet, uint16_t symbol) {
    return withOwnText(engine, alphabet, symbol, [](const CodePointList& t) {
        return singleIn(t, [](uint32_t c) { return c >= 0x0966 && c <= 0x096F; });
    });
}

// Supplies its own scratch buffer, which gives the function the signature of the script test
// slots.
int32_t Alphabet_testArabicLetterText(EngineCore* engine, Alphabet* alphabet, uint16_t symbol) {
    ScopedByteBuffer scratch(engine);
    return Alphabet_isArabicLetterSymbol(engine, alphabet, symbol, &scratch.buffer);
}

int32_t Alphabet_testHebrewText(EngineCore* engine, Alphabet* alphabet, uint16_t symbol) {
    return withOwnText(engine, alphabet, symbol,
                       [](const CodePointList& t) { return allOfScript(t, kScriptHebrew, nullptr); });
}

int32_t Alphabet_testIdeographicText(EngineCore* engine, Alphabet* alphabet, uint16_t symbol) {
    return withOwnText(engine, alphabet, symbol, allIdeographic);
}

int32_t Alphabet_testThaiText(EngineCore* engine, Alphabet* alphabet, uint16_t symbol) {
    // This goes by block and not by script, so the Thai digits at U+0E50 to U+0E59 pass here as
    // well as in the digit test.
    return withOwnText(engine, alphabet, symbol, [](const CodePointList& t) { return allInRange(t, 0x0E00, 0x0E7F); });
}

int32_t Alphabet_testDevanagariText(EngineCore* engine, Alphabet* alphabet, uint16_t symbol) {
    return withOwnText(engine, alphabet, symbol, [](const CodePointList& t) { return allInRange(t, 0x0900, 0x097F); });
}

int32_t Alphabet_testAsciiDigitText(EngineCore* engine, Alphabet* alphabet, uint16_t symbol) {
    return withOwnText(engine, alphabet, symbol,
                       [](const CodePointList& t) { return singleIn(t, [](uint32_t c) { return c >= 0x30 && c <= 0x39; }); });
}

namespace {

bool isSpecial(const Alphabet* a, uint16_t s) {
    return s == a->specialSymbol1 || s == a->specialSymbol2 || s == a->specialSymbol3 || s == a->specialSymbol4;
}

bool isSpacing(const Alphabet* a, uint16_t s) {
    return s == a->lineFeedSymbol || s == a->spaceSymbol || s == a->noBreakSpaceSymbol;
}

// Whether the text is one code point without special-casing rows: only
// then is its casedness the same whatever the alphabet's language.
bool hasPlainCasing(EngineCore* engine, Alphabet* alphabet, uint16_t symbol, ByteBuffer* scratch, bool* plain) {
    CodePointList text(engine);
    if (!readText(engine, alphabet, symbol, scratch, &text)) return false;
    *plain = text.size() == 1 && UnicodeData_specialCasing(text[0], nullptr, 0) == 0;
    return true;
}

// Compares how both alphabets classify the symbol, not its text, which is read from a alone and
// only to decide whether casedness is comparable.
bool symbolsAlike(EngineCore* engine, Alphabet* a, Alphabet* b, uint16_t s, ByteBuffer* scratch) {
    const AlphabetMethods* ma = Alphabet_methods(a);
    const AlphabetMethods* mb = Alphabet_methods(b);
    if (ma->isEmptySymbol(engine, a, s) != mb->isEmptySymbol(engine, b, s)) return false;
    // Only membership counts: if one alphabet has its space and no-break space symbols swapped,
    // the two still agree here.
    if (isSpacing(a, s) != isSpacing(b, s)) return false;
    if (ma->testSymbolFlag(engine, a, s) != mb->testSymbolFlag(engine, b, s)) return false;
    bool plain = false;
    if (!hasPlainCasing(engine, a, s, scratch, &plain)) return false;
    if (plain && ma->isCasedSymbol(engine, a, s) != mb->isCasedSymbol(engine, b, s)) return false;
    using Test = int32_t (*)(EngineCore*, Alphabet*, uint16_t);
    // Pointers to members let one loop call the same slot in both method tables; a further script
    // test only needs an entry here.
    Test AlphabetMethods::*const tests[] = {&AlphabetMethods::testArabicLetter, &AlphabetMethods::testHebrew,
                                                  &AlphabetMethods::testIdeographic,  &AlphabetMethods::testThai,
                                                  &AlphabetMethods::testDevanagari,   &AlphabetMethods::testAsciiDigit};
    for (auto test : tests)
        if ((ma->*test)(engine, a, s) != (mb->*test)(engine, b, s)) return false;
    return true;
}

}  // namespace

// False means unequal, but also a null argument or a symbol text that could not be read.
bool Alphabet_equals(EngineCore* engine, Alphabet* a, Alphabet* b) {
    if (!a || !b) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    const AlphabetMethods* ma = Alphabet_methods(a);
    const AlphabetMethods* mb = Alphabet_methods(b);
    uint32_t count = ma->symbolCount(engine, a);
    // Equal counts make every number in the loop below valid for both alphabets, and the equal
    // special symbols let it ask isSpecial of a alone.
    if (count != mb->symbolCount(engine, b)) return false;
    if (a->specialSymbol1 != b->specialSymbol1 || a->specialSymbol2 != b->specialSymbol2 ||
        a->specialSymbol3 != b->specialSymbol3 || a->specialSymbol4 != b->specialSymbol4)
        return false;
    if (ma->hasSymbolFlags(engine, a) != mb->hasSymbolFlags(engine, b) ||
        ma->hasCaseMappings(engine, a) != mb->hasCaseMappings(engine, b) ||
        ma->hasVariantForms(engine, a) != mb->hasVariantForms(engine, b))
        return false;
    ScopedByteBuffer scratch(engine);
    for (uint32_t s = 0; s < count; ++s)
        if (!isSpecial(a, uint16_t(s)) && !symbolsAlike(engine, a, b, uint16_t(s), &scratch.buffer)) return false;
    return true;
}

// The entries are matched by position, so their order must follow the fields of AlphabetFunctions.
const AlphabetFunctions Alphabet_functions = {
    Alphabet_textToSymbols,       Alphabet_symbolsToText,     Alphabet_isCased,
    Alphabet_isArabicLetterSymbol, Alphabet_isArabicDigitSymbol, Alphabet_isThaiDigitSymbol,
    Alphabet_isDevanagariDigitSymbol, Alphabet_equals,
};

const TypeRecord Alphabet_typeRecord = ClassKit_abstractClass(
    kAlphabetTypeId, kObjectTypeId, &Alphabet_classTable, {.publicTable = &Alphabet_functions, .version = kAlphabetVersion});

}  // namespace qu

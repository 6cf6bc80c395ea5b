// Dynamic alphabets for tests: an engine whose blocks are all counted, and
// helpers that speak UTF-8 strings.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/charset/charset_registry.h"
#include "base/charset/codec_support.h"
#include "base/string/engine_string.h"
#include "core/engine_test_support.h"
#include "core/type/type_registry.h"
#include "lang/alphabet/alphabet.h"
#include "lang/alphabet/dynamic_alphabet.h"
#include "lang/alphabet/symbol_text.h"

namespace qu::test {

using Symbols = std::vector<uint16_t>;

// UTF-8 of code points.
inline std::string utf8(std::initializer_list<uint32_t> codePoints) {
    std::string out;
    for (uint32_t c : codePoints) {
        uint8_t bytes[4];
        // The arguments are evaluated before append() reads the array, so the encoder has filled
        // it by then and its return value is the number of bytes to take: U+00E9 gives two, C3 A9.
        out.append(reinterpret_cast<char*>(bytes), Utf8_encode(c, bytes));
    }
    return out;
}
inline std::string utf8(uint32_t codePoint) { return utf8({codePoint}); }

// Base fixture that builds alphabets on the test engine and destroys the tracked ones at the end.
// The helpers wrap the alphabet calls so that tests can pass UTF-8 strings and compare plain
// vectors, and they free the engine buffers they use. Objects from make() and copyOf() are
// tracked; an engine string from string() belongs to the caller.
class AlphabetTest : public EngineTest {
protected:
    std::vector<Alphabet*> owned;

    void TearDown() override {
        // Destroying an alphabet takes the engine, so this comes before the TearDown() of the base
        // fixture.
        for (Alphabet* a : owned) TypeRegistry_destroyObject(engine, a);
        owned.clear();
        EngineTest::TearDown();
    }
    const AlphabetMethods* m(Alphabet* a) { return Alphabet_methods(a); }
    Alphabet* track(Alphabet* a) {
        // Null passes through unrecorded, so a failed creation can be handed straight to track()
        // and tested by the caller.
        if (a) owned.push_back(a);
        return a;
    }
    void release(Alphabet* a) {
        // Taken off the list first, or TearDown() would destroy the alphabet a second time.
        std::erase(owned, a);
        TypeRegistry_destroyObject(engine, a);
    }
    Alphabet* make() {
        return track(static_cast<Alphabet*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kDynamicAlphabetTypeId))));
    }
    // A new alphabet holding the texts in order (an empty string: an empty symbol).
    Alphabet* make(const std::vector<std::string>& texts) {
        Alphabet* a = make();
        // A text that repeats is found and not added, so the numbers after it no longer match
        // positions in the list. Empty strings go through appendSymbol and get a new symbol each
        // time. EXPECT is used because ASSERT cannot return from a function with a result.
        for (const std::string& t : texts) EXPECT_NE(t.empty() ? m(a)->appendSymbol(engine, a) : intern(a, t), kNoSymbol) << t;
        return a;
    }
    Alphabet* copyOf(Alphabet* source) {
        // The parameter block is the source pointer itself, so its address and the size of a
        // pointer are passed.
        return track(static_cast<Alphabet*>(
            TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kDynamicAlphabetTypeId), &source, sizeof source)));
    }
    // Valid only for alphabets of the dynamic type, since the cast checks nothing.
    DynamicAlphabetHead* head(Alphabet* a) { return reinterpret_cast<DynamicAlphabetHead*>(a); }

    // A symbol text over the bytes of an encoded string.
    SymbolText over(const ByteBuffer& buffer, const CharsetCodec* codec) {
        return SymbolText_whole(engine, &buffer, codec);
    }
    uint16_t intern(Alphabet* a, const std::string& text) {
        // The buffer borrows the bytes of the string, with both counts set to its size, and must
        // not be freed.
        ByteBuffer b{reinterpret_cast<uint8_t*>(const_cast<char*>(text.data())), uint32_t(text.size()), uint32_t(text.size())};
        SymbolText t = over(b, CharsetRegistry_byId(engine, kCharsetUtf8));
        return m(a)->internSymbol(engine, a, &t);
    }
    uint16_t find(Alphabet* a, const std::string& text) {
        ByteBuffer b{reinterpret_cast<uint8_t*>(const_cast<char*>(text.data())), uint32_t(text.size()), uint32_t(text.size())};
        SymbolText t = over(b, CharsetRegistry_byId(engine, kCharsetUtf8));
        return m(a)->findSymbol(engine, a, &t);
    }
    std::string text(Alphabet* a, uint16_t symbol) {
        ByteBuffer b{};
        EXPECT_TRUE(m(a)->appendSymbolText(engine, a, symbol, &b));
        // The length is passed explicitly, so a text containing a zero byte is copied whole.
        std::string out(reinterpret_cast<char*>(b.bytes), b.length);
        CoreServices_free(engine, b.bytes);
        return out;
    }
    // An engine string holding the UTF-8 text in a charset.
    EngineString* string(const std::string& text, uint32_t charset = kCharsetUtf8) {
        EngineString* s = EngineString_new(engine, CharsetRegistry_byId(engine, int32_t(charset)));
        ByteBuffer b{reinterpret_cast<uint8_t*>(const_cast<char*>(text.data())), uint32_t(text.size()), uint32_t(text.size())};
        // The bytes are UTF-8 whatever the charset of the new string, so the append converts them;
        // the allocation sweep gets a UTF-16 string this way.
        EXPECT_TRUE(EngineString_appendBytes(engine, s, &b, CharsetRegistry_byId(engine, kCharsetUtf8)));
        return s;
    }
    // textToSymbols of the text in a charset; ok reports the result.
    Symbols toSymbols(Alphabet* a, const std::string& text, bool internThem, uint32_t charset = kCharsetUtf8,
                      bool* ok = nullptr) {
        EngineString* s = string(text, charset);
        SymbolArray out{};
        // A failure is not checked here: without ok it goes unnoticed, and the symbols gathered up
        // to that point are still returned.
        bool result = Alphabet_textToSymbols(engine, a, s, internThem, &out);
        if (ok) *ok = result;
        Symbols symbols(out.items, out.items + out.count);
        CoreServices_free(engine, out.items);
        TypeRegistry_destroyObject(engine, s);
        return symbols;
    }
    std::string toText(Alphabet* a, const Symbols& symbols, bool* ok = nullptr) {
        ByteBuffer b{};
        bool result = Alphabet_symbolsToText(engine, a, SymbolSpan{symbols.data(), uint32_t(symbols.size())}, &b);
        if (ok) *ok = result;
        std::string out(reinterpret_cast<char*>(b.bytes), b.length);
        // Freed after copying, whether or not the conversion succeeded.
        CoreServices_free(engine, b.bytes);
        return out;
    }
    CaseTriple mapCase(Alphabet* a, uint16_t symbol, CaseKind kind = 0) {
        // Starting from 1 keeps a field that the call left alone from passing for symbol 0.
        CaseTriple t{1, 1, 1};
        EXPECT_TRUE(m(a)->mapCase(engine, a, symbol, kind, &t));
        return t;
    }
    VariantForms forms(Alphabet* a, uint16_t symbol) {
        VariantForms f{1, 1, 1, 1};
        EXPECT_TRUE(m(a)->getVariantForms(engine, a, symbol, &f));
        return f;
    }
};

}  // namespace qu::test

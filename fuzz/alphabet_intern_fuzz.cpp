// Interns texts of the input, in a charset it picks, into a dynamic
// alphabet: each interned text must be found again by its UTF-8 form and
// interned again to the same id. Input that is valid UTF-8 also goes through
// textToSymbols and back through symbolsToText unchanged.
// Input: {charset byte, then records of {length byte, text bytes}}.
#include <string>

#include "base/charset/charset_registry.h"
#include "base/string/engine_string.h"
#include "core/type/type_registry.h"
#include "fuzz/fuzz_support.h"
#include "lang/alphabet/alphabet.h"
#include "lang/alphabet/dynamic_alphabet.h"
#include "lang/alphabet/symbol_text.h"

namespace {

using namespace qu;
using namespace qu::fuzz;

// Decoding and encoding again gives the same bytes only for valid UTF-8.
bool isUtf8(EngineCore* engine, const Bytes& bytes) {
    CodePointList codePoints(engine);
    FUZZ_CHECK(codePoints.decode(bytes.data(), uint32_t(bytes.size())));
    Bytes again;
    for (uint32_t i = 0; i < codePoints.size(); ++i) {
        uint8_t encoded[4];
        again.insert(again.end(), encoded, encoded + Utf8_encode(codePoints[i], encoded));
    }
    return again == bytes;
}

void roundTrip(EngineCore* engine, Alphabet* alphabet, const Bytes& bytes) {
    // The codec skips a leading byte-order mark: it is no text then.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return;
    EngineString* text = EngineString_new(engine, CharsetRegistry_byId(engine, kCharsetUtf8));
    FUZZ_CHECK(text);
    ByteBuffer source{const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), uint32_t(bytes.size())};
    FUZZ_CHECK(EngineString_appendBytes(engine, text, &source, nullptr));
    SymbolArray symbols{};
    FUZZ_CHECK(Alphabet_textToSymbols(engine, alphabet, text, true, &symbols));
    ByteBuffer back{};
    FUZZ_CHECK(Alphabet_symbolsToText(engine, alphabet, SymbolSpan{symbols.items, symbols.count}, &back));
    FUZZ_CHECK(back.length == bytes.size() && (bytes.empty() || std::memcmp(back.bytes, bytes.data(), bytes.size()) == 0));
    SymbolArray found{};
    FUZZ_CHECK(Alphabet_textToSymbols(engine, alphabet, text, false, &found));
    FUZZ_CHECK(found.count == symbols.count &&
               (!found.count || std::memcmp(found.items, symbols.items, found.count * sizeof(uint16_t)) == 0));
    CoreServices_free(engine, back.bytes);
    CoreServices_free(engine, symbols.items);
    CoreServices_free(engine, found.items);
    TypeRegistry_destroyObject(engine, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineCore* engine = Fuzz_engine();
    uint64_t liveBefore = Fuzz_liveBytes(engine);
    Choices in(data, size);
    const CharsetCodec* codec = CharsetRegistry_byId(engine, int32_t(1 + in.below(12)));
    FUZZ_CHECK(codec);
    auto* alphabet =
        static_cast<Alphabet*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kDynamicAlphabetTypeId)));
    FUZZ_CHECK(alphabet);
    const AlphabetMethods* methods = Alphabet_methods(alphabet);
    Bytes all;
    while (!in.empty()) {
        Bytes bytes = in.take(in.byte());
        all.insert(all.end(), bytes.begin(), bytes.end());
        ByteBuffer buffer{bytes.data(), uint32_t(bytes.size()), uint32_t(bytes.size())};
        SymbolText text = SymbolText_whole(engine, &buffer, codec);
        uint16_t id = methods->internSymbol(engine, alphabet, &text);
        CoreServices_setError(engine, 0, nullptr);
        if (id == kNoSymbol) continue;  // an empty text
        FUZZ_CHECK(id < methods->symbolCount(engine, alphabet));
        FUZZ_CHECK(methods->internSymbol(engine, alphabet, &text) == id);
        FUZZ_CHECK(methods->findSymbol(engine, alphabet, &text) == id);
        ByteBuffer utf8{};
        FUZZ_CHECK(methods->appendSymbolText(engine, alphabet, id, &utf8));
        FUZZ_CHECK(utf8.length > 0);
        FUZZ_CHECK(DynamicAlphabet_findUtf8(DynamicAlphabet_of(alphabet), utf8.bytes, utf8.length) == id);
        CoreServices_free(engine, utf8.bytes);
    }
    if (isUtf8(engine, all)) roundTrip(engine, alphabet, all);
    TypeRegistry_destroyObject(engine, alphabet);
    CoreServices_setError(engine, 0, nullptr);
    FUZZ_CHECK(Fuzz_liveBytes(engine) == liveBefore);
    return 0;
}

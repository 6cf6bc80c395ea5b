// Alphabet lookups and interning beside the standard hash maps, single
// thread, on the same texts: textToSymbols (finding only) of a 1 Mi-code-
// point text against the same grapheme walk feeding a string_view map, and
// against a code-point map for an alphabet of single code points; interning
// 65,535 texts (single clusters, and short letter strings) against
// inserting them into a string map. Both sides append
// into a reused array.
#include <benchmark/benchmark.h>
#ifdef QU_BENCH_ICU
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#endif
#include <malloc.h>

#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/bench_memory.h"
#include "base/charset/charset_registry.h"
#include "base/charset/codec_support.h"
#include "base/string/engine_string.h"
#include "base/unicode/unicode_data.h"
#include "core/engine/core_services.h"
#include "core/engine/engine_core.h"
#include "core/type/type_registry.h"
#include "lang/alphabet/alphabet.h"
#include "lang/alphabet/compiled_alphabet.h"
#include "lang/alphabet/dynamic_alphabet.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/stream/memory_stream.h"
#include "core/object/in_place.h"
#include "lang/alphabet/symbol_text.h"

namespace {

using namespace qu;

const MemoryFunctions& kMemory = bench::kBenchMemory;

// Four bytes are the most that UTF-8 needs for a code point; U+4E00, for example, gives the three
// bytes E4 B8 80.
std::string utf8(uint32_t c) {
    uint8_t bytes[4];
    return std::string(reinterpret_cast<char*>(bytes), Utf8_encode(c, bytes));
}

// The 95 printable ASCII characters and 3,000 CJK ideographs, and a text of
// 1 Mi of them, about half ideographs, as in mixed Chinese and Latin text.
struct Workload {
    // symbols[i] is the encoding of codePoints[i]. The benchmarks number their symbols in this
    // order, so the string map and the code-point map assign the same numbers.
    std::vector<std::string> symbols;
    std::vector<uint32_t> codePoints;
    std::string text;
    Workload() {
        for (uint32_t c = 0x20; c < 0x7F; ++c) codePoints.push_back(c);
        for (uint32_t c = 0x4E00; c < 0x4E00 + 3000; ++c) codePoints.push_back(c);
        for (uint32_t c : codePoints) symbols.push_back(utf8(c));
        // The seed is fixed and the sequence of mt19937 is set by the standard, so each run
        // measures the same text.
        std::mt19937 random(36);
        // The first draw chooses the group and the second the symbol in it: indices 0 to 94 are
        // ASCII, 95 to 3094 ideographs. With one byte for the former and three for the latter, the
        // text comes to about 2 MiB.
        for (uint32_t i = 0; i < (1u << 20); ++i)
            text += symbols[random() % 2 ? random() % 95 : 95 + random() % 3000];
    }
};
const Workload& workload() {
    // Built on the first call and shared from then on; the benchmarks call this before their timed
    // loops, so the construction is not measured.
    static const Workload w;
    return w;
}

// 65,535 single clusters, as a large alphabet holds them: the CJK
// ideographs of the BMP and Extension A, the Hangul syllables, and
// Extension B ideographs for the rest.
const std::vector<std::string>& clusterTexts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out;
        for (uint32_t c = 0x4E00; c <= 0x9FFF; ++c) out.push_back(utf8(c));
        for (uint32_t c = 0x3400; c <= 0x4DB5; ++c) out.push_back(utf8(c));
        for (uint32_t c = 0xAC00; c <= 0xD7A3; ++c) out.push_back(utf8(c));
        // The three ranges above give 20,992, 6,582 and 11,172 texts, 38,746 together. This loop
        // ends by count rather than by code point and adds the missing 26,789, the only texts here
        // of four bytes.
        for (uint32_t c = 0x20000; out.size() < 65535; ++c) out.push_back(utf8(c));
        return out;
    }();
    return texts;
}

// 65,535 distinct texts of one to five letters.
const std::vector<std::string>& letterTexts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out;
        // Filters repeated draws. Each length is drawn equally often, but there are just 26 texts
        // of one letter and 676 of two, so short ones soon repeat and most of the result is
        // longer.
        std::unordered_map<std::string, int> seen;
        std::mt19937 random(37);
        while (out.size() < 65535) {
            std::string t(1 + random() % 5, 'a');
            for (char& c : t) c = char('a' + random() % 26);
            if (seen.emplace(t, 0).second) out.push_back(t);
        }
        return out;
    }();
    return texts;
}

// Ties an engine's life to a benchmark function. The destructor runs on return, so the functions
// destroy the objects they made in the engine before that.
struct Engine {
    EngineCore* core = EngineCore_create(&kMemory, nullptr, nullptr);
    ~Engine() { EngineCore_destroy(core); }
};

// Creates an empty alphabet from the type record found by id. The caller owns it and hands it to
// TypeRegistry_destroyObject.
Alphabet* newAlphabet(EngineCore* engine) {
    return static_cast<Alphabet*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kDynamicAlphabetTypeId)));
}

uint16_t intern(EngineCore* engine, Alphabet* a, const std::string& t) {
    // The buffer points straight at the string's bytes, and the cast only satisfies its non-const
    // pointer. It is a view for the length of this call, which is why a temporary string may be
    // passed.
    ByteBuffer b{reinterpret_cast<uint8_t*>(const_cast<char*>(t.data())), uint32_t(t.size()), uint32_t(t.size())};
    SymbolText text = SymbolText_whole(engine, &b, CharsetRegistry_byId(engine, kCharsetUtf8));
    return Alphabet_methods(a)->internSymbol(engine, a, &text);
}

// The caller owns the returned string and destroys it before the engine goes.
EngineString* textString(EngineCore* engine, const std::string& t) {
    EngineString* s = EngineString_new(engine, CharsetRegistry_byId(engine, kCharsetUtf8));
    ByteBuffer b{reinterpret_cast<uint8_t*>(const_cast<char*>(t.data())), uint32_t(t.size()), uint32_t(t.size())};
    EngineString_appendBytes(engine, s, &b, nullptr);
    return s;
}

void TextToSymbols_Alphabet(benchmark::State& state) {
    const Workload& w = workload();
    Engine e;
    Alphabet* a = newAlphabet(e.core);
    // Interning all symbols ahead of the loop leaves only the conversion of the text in the
    // measurement.
    for (const std::string& s : w.symbols) intern(e.core, a, s);
    EngineString* text = textString(e.core, w.text);
    SymbolArray out{};
    for (auto _ : state) {
        // Resetting the count alone keeps the array, so later iterations can write into memory
        // that is already there.
        out.count = 0;
        Alphabet_textToSymbols(e.core, a, text, false, &out);
        benchmark::DoNotOptimize(out.items);
    }
    // The count left by the last iteration stands for all of them, since each converts the same
    // text. The rate is therefore in symbols per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * out.count);
    // The items array comes from the engine's memory, so it has to be freed while the engine still
    // exists.
    CoreServices_free(e.core, out.items);
    TypeRegistry_destroyObject(e.core, text);
    TypeRegistry_destroyObject(e.core, a);
}

void TextToSymbols_StringViewMap(benchmark::State& state) {
    const Workload& w = workload();
    Engine e;
    std::unordered_map<std::string_view, uint16_t> map;
    // The size is taken before the insertion, so the first symbol, the space, gets 0. The keys are
    // views into the static workload, which outlives the map.
    for (const std::string& s : w.symbols) map.emplace(s, uint16_t(map.size()));
    EngineString* text = textString(e.core, w.text);
    std::vector<uint16_t> out;
    for (auto _ : state) {
        out.clear();
        GraphemeIterator it = EngineString_beginGraphemes(e.core, text);
        while (UnicodeData_graphemesHasNext(e.core, &it)) {
            UnicodeData_graphemesNext(e.core, &it, nullptr, 0);
            // The cluster runs from its start offset to the offset of the next one. It is looked
            // up as a view of the text's bytes, so no string is built per symbol.
            std::string_view cluster(reinterpret_cast<const char*>(text->buffer.bytes) + it.clusterStart.offset,
                                     it.next.offset - it.clusterStart.offset);
            auto found = map.find(cluster);
            // 0xFFFF marks a cluster that is not in the map; with 3,095 symbols no number comes
            // near it.
            out.push_back(found != map.end() ? found->second : 0xFFFF);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(out.size()));
    TypeRegistry_destroyObject(e.core, text);
}

// One code point per symbol: decode and look each up, no grapheme walk.
void TextToSymbols_CodePointMap(benchmark::State& state) {
    const Workload& w = workload();
    Engine e;
    std::unordered_map<char32_t, uint16_t> map;
    for (uint32_t c : w.codePoints) map.emplace(char32_t(c), uint16_t(map.size()));
    EngineString* text = textString(e.core, w.text);
    const CharsetCodec* codec = text->codec;
    std::vector<uint16_t> out;
    for (auto _ : state) {
        out.clear();
        CodecIterator at;
        // The iterator is set to the start of the buffer again in each iteration; next then
        // decodes one code point and moves the offset on until it reaches the length.
        codec->init(e.core, &text->buffer, &at);
        while (at.offset < text->buffer.length) {
            auto found = map.find(char32_t(codec->next(e.core, &text->buffer, &at)));
            out.push_back(found != map.end() ? found->second : 0xFFFF);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(out.size()));
    TypeRegistry_destroyObject(e.core, text);
}

const std::vector<std::string>& internTexts(const benchmark::State& state) {
    // The first use of either list builds it. Callers fetch it before their timed loop to keep
    // that cost out.
    return state.range(0) ? letterTexts() : clusterTexts();
}

void Intern_Alphabet(benchmark::State& state) {
    const auto& texts = internTexts(state);
    Engine e;
    for (auto _ : state) {
        // A fresh alphabet per iteration makes each intern an insertion; in a reused one, all
        // texts would be found from the second round on.
        Alphabet* a = newAlphabet(e.core);
        for (const std::string& t : texts) intern(e.core, a, t);
        benchmark::DoNotOptimize(a);
        // Destruction is kept out of the time here and in the map's version below, while creating
        // the container counts in both.
        state.PauseTiming();
        TypeRegistry_destroyObject(e.core, a);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}

void Intern_StringMap(benchmark::State& state) {
    const auto& texts = internTexts(state);
    for (auto _ : state) {
        // Allocated on the heap so that the map can be deleted while the timer is paused; a local
        // one would be destroyed with the timer running.
        auto* map = new std::unordered_map<std::string, uint16_t>;
        for (const std::string& t : texts) map->emplace(t, uint16_t(map->size()));
        benchmark::DoNotOptimize(map);
        state.PauseTiming();
        delete map;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}

// ---- Compiled alphabets ---------------------------------------------------------
// Argument 0: the 20,992 CJK ideographs U+4E00..U+9FFF (2 of the 16
// level-1 slots, the hash's worst clustering); 1: 65,535 texts of one to
// five letters.
const std::vector<std::string>& lookupTexts(const benchmark::State& state) {
    static const std::vector<std::string> cjk = [] {
        std::vector<std::string> out;
        for (uint32_t c = 0x4E00; c <= 0x9FFF; ++c) out.push_back(utf8(c));
        return out;
    }();
    return state.range(0) ? letterTexts() : cjk;
}

// Interns the texts into a dynamic alphabet, compiles it and destroys the dynamic one, so that
// only the compiled form remains. The caller owns the result.
Alphabet* compiledOf(EngineCore* engine, const std::vector<std::string>& texts) {
    Alphabet* d = newAlphabet(engine);
    for (const std::string& t : texts) intern(engine, d, t);
    Alphabet* c = DynamicAlphabet_compile(engine, d, 1);
    TypeRegistry_destroyObject(engine, d);
    return c;
}

void Lookup_CompiledFindUtf8(benchmark::State& state) {
    const auto& texts = lookupTexts(state);
    Engine e;
    Alphabet* a = compiledOf(e.core, texts);
    const CompiledAlphabet* c = CompiledAlphabet_of(a);
    for (auto _ : state)
        for (const std::string& t : texts)
            benchmark::DoNotOptimize(
                CompiledAlphabet_findUtf8(c, reinterpret_cast<const uint8_t*>(t.data()), uint32_t(t.size())));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
    TypeRegistry_destroyObject(e.core, a);
}

// The same lookup through the alphabet's method table, as a caller that knows only the Alphabet
// interface makes it. Its difference from Lookup_CompiledFindUtf8 is the price of that route.
void Lookup_CompiledSlot5(benchmark::State& state) {
    const auto& texts = lookupTexts(state);
    Engine e;
    Alphabet* a = compiledOf(e.core, texts);
    const AlphabetMethods* m = Alphabet_methods(a);
    const CharsetCodec* utf8Codec = CharsetRegistry_byId(e.core, kCharsetUtf8);
    for (auto _ : state)
        for (const std::string& t : texts) {
            // Wrapping each text in a buffer and a SymbolText happens inside the loop, so it is
            // part of the measured cost.
            ByteBuffer b{reinterpret_cast<uint8_t*>(const_cast<char*>(t.data())), uint32_t(t.size()), uint32_t(t.size())};
            SymbolText text = SymbolText_whole(e.core, &b, utf8Codec);
            benchmark::DoNotOptimize(m->findSymbol(e.core, a, &text));
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
    TypeRegistry_destroyObject(e.core, a);
}

void Lookup_StringViewMap(benchmark::State& state) {
    const auto& texts = lookupTexts(state);
    std::unordered_map<std::string_view, uint16_t> map;
    for (const std::string& t : texts) map.emplace(t, uint16_t(map.size()));
    // The map was filled from the same texts, so each find succeeds and its result can be
    // dereferenced without a test against end.
    for (auto _ : state)
        for (const std::string& t : texts) benchmark::DoNotOptimize(map.find(t)->second);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}

#ifdef QU_BENCH_ICU
// ICU's set of code points (single code points) or of strings.
void Lookup_IcuUnicodeSet(benchmark::State& state) {
    const auto& texts = lookupTexts(state);
    icu::UnicodeSet set;
    std::vector<icu::UnicodeString> strings;
    for (const std::string& t : texts) {
        strings.push_back(icu::UnicodeString::fromUTF8(t));
        if (state.range(0)) set.add(strings.back());
        else set.add(strings.back().char32At(0));
    }
    // Freezing makes the set immutable and lets ICU prepare faster lookups; it has to follow the
    // last add.
    set.freeze();
    // Its strings are searched one by one: a sample of them, timed per item.
    size_t looked = state.range(0) ? 1024 : strings.size();
    for (auto _ : state) {
        if (state.range(0)) {
            for (size_t i = 0; i < looked; ++i) benchmark::DoNotOptimize(set.contains(strings[i]));
        } else {
            for (const icu::UnicodeString& s : strings) benchmark::DoNotOptimize(set.contains(s.char32At(0)));
        }
    }
    // With argument 1 an iteration covers 1,024 strings instead of all, so compare the rate per
    // item with the other lookups, not the time per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(looked));
}
BENCHMARK(Lookup_IcuUnicodeSet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

// Loading the object form of the CJK alphabet against building it from the
// dynamic alphabet.
void Load_CompiledObjectForm(benchmark::State& state) {
    Engine e;
    std::vector<std::string> texts;
    for (uint32_t c = 0x4E00; c <= 0x9FFF; ++c) texts.push_back(utf8(c));
    Alphabet* a = compiledOf(e.core, texts);
    // 4 MiB of room for the serialized form, cut down below to what the writer used.
    std::vector<uint8_t> bytes(1 << 22);
    MemoryOutputStream out;
    MemoryOutputStream_init(e.core, &out, bytes.data(), bytes.size());
    ObjectWriter_storeObject(e.core, &out.base, a, 0);
    // The position has to be read before the stream is destroyed. Shrinking the vector keeps the
    // bytes written so far.
    bytes.resize(out.position);
    InPlace_destroy(e.core, &out);
    for (auto _ : state) {
        // A new stream per iteration starts reading at the first byte again.
        MemoryInputStream in;
        MemoryInputStream_init(e.core, &in, bytes.data(), bytes.size());
        void* loaded = ObjectReader_loadObject(e.core, &in.base, 0);
        benchmark::DoNotOptimize(loaded);
        InPlace_destroy(e.core, &in);
        // Destroying the loaded alphabet is timed, as is destroying the compiled one in
        // Load_CompiledBuild, so the two results stay comparable.
        TypeRegistry_destroyObject(e.core, loaded);
    }
    TypeRegistry_destroyObject(e.core, a);
}

void Load_CompiledBuild(benchmark::State& state) {
    Engine e;
    Alphabet* d = newAlphabet(e.core);
    // The dynamic alphabet is filled once, outside the loop; the build time is that of compiling
    // alone.
    for (uint32_t c = 0x4E00; c <= 0x9FFF; ++c) intern(e.core, d, utf8(c));
    for (auto _ : state) {
        Alphabet* c = DynamicAlphabet_compile(e.core, d, 1);
        benchmark::DoNotOptimize(c);
        TypeRegistry_destroyObject(e.core, c);
    }
    TypeRegistry_destroyObject(e.core, d);
}

}  // namespace

// The argument reaches the function as state.range(0), so each benchmark that reads it must be
// registered with Arg.
BENCHMARK(Lookup_CompiledFindUtf8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Lookup_CompiledSlot5)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Lookup_StringViewMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Load_CompiledObjectForm)->Unit(benchmark::kMillisecond);
BENCHMARK(Load_CompiledBuild)->Unit(benchmark::kMillisecond);
// These three share one fixed workload and take no argument.
BENCHMARK(TextToSymbols_Alphabet)->Unit(benchmark::kMillisecond);
BENCHMARK(TextToSymbols_StringViewMap)->Unit(benchmark::kMillisecond);
BENCHMARK(TextToSymbols_CodePointMap)->Unit(benchmark::kMillisecond);
// Argument 0: single clusters; 1: texts of one to five letters.
BENCHMARK(Intern_Alphabet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Intern_StringMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

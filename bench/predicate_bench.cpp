// String predicates: test of UTF-8 texts against a 65,535-member set (half
// the probes members) beside std::unordered_set<std::string_view>::find,
// and evaluateAll over a 65,535-symbol alphabet beside the same tests in a
// plain loop.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/charset/utf8_codec.h"
#include "bench/bench_memory.h"
#include "core/engine/engine_core.h"
#include "core/type/type_registry.h"
#include "lang/alphabet/alphabet.h"
#include "lang/alphabet/symbol_text.h"
#include "lang/predicate/symbol_predicate.h"

namespace {

using namespace qu;

constexpr uint32_t kMembers = 65535;

// Word-like texts: two to nine letters, some accented.
std::string word(std::mt19937& random) {
    // There is no "x" here, and the fixture relies on it: a word with "x" appended cannot be a
    // member. The modulus below must match the 15 entries.
    static const char* letters[] = {"a", "b", "c", "d", "e", "i", "l", "n", "o", "r", "s", "t", "u", "\xC3\xA9", "\xC3\xBC"};
    std::string w;
    // The length is drawn once, before the letters. It counts letters, not bytes: nine accented
    // ones take 18 bytes.
    for (uint32_t k = 0, n = 2 + random() % 8; k < n; ++k) w += letters[random() % 15];
    return w;
}

struct Fixture {
    EngineCore* engine = EngineCore_create(&bench::kBenchMemory, nullptr, nullptr);
    // Odd probes step through members by 7919, which shares no factor with 65,535, so index 1
    // takes member 7919 and index 3 member 23,757, and the 50,000 member probes are all different.
    std::vector<std::string> members, probes;
    SymbolPredicate* dictionary = nullptr;
    SymbolPredicate* set = nullptr;
    Alphabet* alphabet = nullptr;
    // Holds views into the strings of members, so that vector must not change once this is filled.
    std::unordered_set<std::string_view> peer;
    Fixture() {
        std::mt19937 random(122);
        // The set drops repeated words, so the loop runs until there are kMembers distinct ones.
        std::unordered_set<std::string> unique;
        while (unique.size() < kMembers) unique.insert(word(random));
        members.assign(unique.begin(), unique.end());
        for (const std::string& m : members) peer.insert(m);
        dictionary = static_cast<SymbolPredicate*>(
            TypeRegistry_createDefault(engine, TypeRegistry_find(engine, QU_TYPE_DICTIONARY_PREDICATE)));
        // Cleared first, so that the dictionary accepts just the words included below.
        SymbolPredicate_methods(dictionary)->resetToNone(engine, dictionary);
        alphabet = static_cast<Alphabet*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, QU_TYPE_DYNAMIC_ALPHABET)));
        // Each word goes into both the dictionary and the alphabet, so the interned words are ones
        // that the predicate accepts.
        for (size_t i = 0; i < members.size(); ++i) {
            SymbolText text = textOf(members[i]);
            SymbolPredicate_methods(dictionary)->include(engine, dictionary, &text);
            Alphabet_methods(alphabet)->internSymbol(engine, alphabet, &text);
        }
        // Made after the last include, so that the set covers every member.
        set = DictionaryPredicate_toStringSet(engine, dictionary);
        // Half the probes members, half not.
        for (size_t i = 0; i < 100000; ++i) probes.push_back(i % 2 ? members[(i * 7919) % members.size()] : word(random) + "x");
        if (!set) std::abort();
    }
    ByteBuffer buffer{};
    // Points the one shared buffer at the string's own bytes, without copying or owning them. Each
    // call refills that buffer, so finish with a text before asking for the next, and keep the
    // string alive meanwhile.
    SymbolText textOf(const std::string& s) {
        buffer = {reinterpret_cast<uint8_t*>(const_cast<char*>(s.data())), uint32_t(s.size()), uint32_t(s.size())};
        return SymbolText_whole(engine, &buffer, &Utf8Codec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void testAll(benchmark::State& state, SymbolPredicate* p) {
    Fixture& f = fixture();
    const auto* methods = SymbolPredicate_methods(p);
    for (auto _ : state) {
        uint32_t accepted = 0;
        for (const std::string& probe : f.probes) {
            // Building the text is part of the timed work for both predicates; the unordered_set
            // peer looks the string up directly.
            SymbolText text = f.textOf(probe);
            // The sum gives every result a use, so the tests cannot be optimized away.
            accepted += methods->test(f.engine, p, &text);
        }
        benchmark::DoNotOptimize(accepted);
    }
    state.SetItemsProcessed(state.iterations() * f.probes.size());
}

void BM_StringSetTest(benchmark::State& state) { testAll(state, fixture().set); }
void BM_DictionaryTest(benchmark::State& state) { testAll(state, fixture().dictionary); }

void BM_UnorderedSetFind(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        uint32_t found = 0;
        for (const std::string& probe : f.probes) found += f.peer.find(probe) != f.peer.end();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * f.probes.size());
}

void BM_EvaluateAll(benchmark::State& state) {
    Fixture& f = fixture();
    // One bit per symbol, rounded up to whole bytes: 65,535 symbols need 8,192.
    std::vector<uint8_t> bits((kMembers + 7) / 8);
    for (auto _ : state) {
        SymbolPredicate_evaluateAll(f.engine, f.set, f.alphabet, QU_PREDICATE_OR, bits.data());
        benchmark::DoNotOptimize(bits.data());
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
}

// The same symbol texts and tests, one symbol at a time.
void BM_PlainLoopOfTests(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<uint8_t> bits((kMembers + 7) / 8);
    ByteBuffer scratch{};
    const auto* alphabet = Alphabet_methods(f.alphabet);
    const auto* methods = SymbolPredicate_methods(f.set);
    for (auto _ : state) {
        for (uint32_t s = 0; s < kMembers; ++s) {
            // Resets the length but keeps the memory, so later symbols can reuse what earlier ones
            // made the buffer grow to.
            scratch.length = 0;
            // The largest s is 65,534, so the cast to 16 bits loses nothing.
            alphabet->appendSymbolText(f.engine, f.alphabet, uint16_t(s), &scratch);
            SymbolText text = SymbolText_whole(f.engine, &scratch, &Utf8Codec);
            // Symbol 10 sets bit 2 of byte 1. The bits are not cleared between passes; later ones
            // set the same bits again.
            if (methods->test(f.engine, f.set, &text)) bits[s >> 3] |= uint8_t(1u << (s & 7));
        }
        benchmark::DoNotOptimize(bits.data());
    }
    // The buffer began empty and grew through calls on this engine, so its memory goes back to the
    // same engine.
    CoreServices_free(f.engine, scratch.bytes);
    state.SetItemsProcessed(state.iterations() * kMembers);
}

BENCHMARK(BM_StringSetTest);
BENCHMARK(BM_DictionaryTest);
BENCHMARK(BM_UnorderedSetFind);
BENCHMARK(BM_EvaluateAll);
BENCHMARK(BM_PlainLoopOfTests);

}  // namespace

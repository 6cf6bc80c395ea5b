// Interning, trie and hash dictionaries beside their standard-library and
// GLib peers, single thread, on the same keys. Memory per key: the engine's
// statistics for ours, the allocator's count of bytes in use for the peers.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <malloc.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/bench_memory.h"
#include "base/charset/charset_registry.h"
#include "base/collections/hash_dictionary.h"
#include "base/collections/string_set.h"
#include "base/collections/trie_dictionary.h"
#include "core/engine/core_services.h"
#include "core/engine/engine_core.h"
#include "core/type/type_registry.h"
#include "library/engine_create.h"

namespace {

using namespace qu;

// Each benchmark here times one container doing a bulk job, and a peer benchmark repeats the job
// with the same keys. The key lists come from a cache filled on first use, so generating them
// stays out of the timed loops. Containers of the engine are created through a local Engine, whose
// live-byte statistic is read before and after filling. Peers are measured the same way with
// mallocInUse. In the insert benchmarks the timer is paused while memory is read and the container
// destroyed, and reportPerKey then publishes the last iteration's byte count and the item rate.
const MemoryFunctions& kMemory = bench::kBenchMemory;

// 8 to 32 bytes of letters and digits, the same for every run.
std::vector<std::string> makeKeys(size_t count, uint32_t seed) {
    // The standard fixes the output sequence of mt19937, so a given seed yields the same keys on
    // each platform. The remainders are taken directly, without a distribution object, whose
    // results may differ between libraries.
    std::mt19937 random(seed);
    // Holds 26 + 26 + 10 + 2 = 64 characters, so the remainder by 64 below reaches each of them
    // and never the terminating NUL at index 64. Keys therefore contain no NUL, which the GLib
    // benchmark needs for its C-string hashing.
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
    std::vector<std::string> keys(count);
    for (std::string& key : keys) {
        // The remainder lies in 0 to 24, which gives lengths from 8 to 32.
        key.resize(8 + random() % 25);
        for (char& c : key) c = kAlphabet[random() % 64];
    }
    return keys;
}

// Returns the cached list for this count and builds it on the first request. References to
// std::map elements stay valid when other counts are added, so callers may hold the result across
// later calls. The cache has no lock, which suits single-threaded benchmarks.
const std::vector<std::string>& keys(size_t count) {
    static std::map<size_t, std::vector<std::string>> cache;
    auto& k = cache[count];
    if (k.empty()) k = makeKeys(count, 12);
    return k;
}
// Probe keys for unsuccessful searches: same lengths and alphabet as keys(), but another seed.
// Nothing checks the two lists for overlap. Even the shortest keys have 64^8 = 2^48 possible
// values, so a shared key is very unlikely.
const std::vector<std::string>& missingKeys(size_t count) {
    static std::map<size_t, std::vector<std::string>> cache;
    auto& k = cache[count];
    if (k.empty()) k = makeKeys(count, 13);
    return k;
}

// glibc counts blocks served by mmap separately in hblkhd. Without that term, large arrays such as
// the bucket table of a big hash set could be missing from the difference.
size_t mallocInUse() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

// Owns one engine for the length of a benchmark. The core is made by the member initializer, and
// the constructor body then registers the module types, which create() needs in order to find a
// type by its id. Objects obtained from create() must be destroyed before this goes out of scope,
// since the destructor takes the core down.
struct Engine {
    EngineCore* core = EngineCore_create(&kMemory, nullptr, nullptr);
    Engine() { Engine_registerModuleTypes(core); }
    ~Engine() { EngineCore_destroy(core); }
    uint64_t liveBytes() const { return core->statistics.liveBytes; }
    void* create(uint32_t id) { return TypeRegistry_createDefault(core, TypeRegistry_find(core, id)); }
};

// Takes the byte count of a single fill, not a sum over iterations, so it is divided by the key
// count alone. The item count does cover all iterations: 3 iterations over 1,000,000 keys report
// 3,000,000 items.
void reportPerKey(benchmark::State& state, double bytes, size_t count) {
    state.counters["bytes/key"] = bytes / double(count);
    state.SetItemsProcessed(int64_t(state.iterations() * count));
}

constexpr size_t kInternKeys = 1000000;

// The set is created inside the timed part and after the first reading of liveBytes, so both the
// time and the bytes include the empty set itself.
void BM_Intern_StringSet(benchmark::State& state) {
    const auto& k = keys(kInternKeys);
    Engine engine;
    double bytes = 0;
    for (auto _ : state) {
        uint64_t before = engine.liveBytes();
        auto* set = static_cast<StringSet*>(engine.create(kStringSetTypeId));
        for (const std::string& key : k) {
            auto* b = reinterpret_cast<const uint8_t*>(key.data());
            // The key is passed as a begin and end pointer, so its length comes from the string
            // object and not from a search for the terminator.
            benchmark::DoNotOptimize(StringSet_intern(engine.core, set, b, b + key.size(), nullptr));
        }
        // The statistics must be read before the set is destroyed, and neither step should count
        // as interning time.
        state.PauseTiming();
        bytes = double(engine.liveBytes() - before);
        TypeRegistry_destroyObject(engine.core, set);
        state.ResumeTiming();
    }
    reportPerKey(state, bytes, k.size());
}
BENCHMARK(BM_Intern_StringSet)->Unit(benchmark::kMillisecond);

void BM_Intern_UnorderedSet(benchmark::State& state) {
    const auto& k = keys(kInternKeys);
    double bytes = 0;
    for (auto _ : state) {
        size_t before = mallocInUse();
        auto* set = new std::unordered_set<std::string>;
        // insert() returns the existing element for a duplicate, so c_str() is the address of the
        // single stored copy, the counterpart of an interned string.
        for (const std::string& key : k) benchmark::DoNotOptimize(set->insert(key).first->c_str());
        state.PauseTiming();
        bytes = double(mallocInUse() - before);
        delete set;
        state.ResumeTiming();
    }
    reportPerKey(state, bytes, k.size());
}
BENCHMARK(BM_Intern_UnorderedSet)->Unit(benchmark::kMillisecond);

// Builds interning from two GLib parts: the chunk holds the characters, and the table finds an
// earlier copy. The table's keys point into the chunk, so the chunk has to live as long as lookups
// are made.
void BM_Intern_GStringChunk(benchmark::State& state) {
    const auto& k = keys(kInternKeys);
    double bytes = 0;
    for (auto _ : state) {
        size_t before = mallocInUse();
        GStringChunk* chunk = g_string_chunk_new(4096);
        GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
        for (const std::string& key : k) {
            auto* stored = static_cast<const gchar*>(g_hash_table_lookup(table, key.c_str()));
            if (!stored) {
                // This insert function makes a new copy on each call, even for equal text, so the
                // lookup before it is what keeps one copy per key. The copy is NUL-terminated, as
                // g_str_hash and g_str_equal require.
                gchar* copy = g_string_chunk_insert_len(chunk, key.data(), gssize(key.size()));
                // Stores the pointer as both key and value, which is why a later lookup returns
                // the interned address itself.
                g_hash_table_add(table, copy);
                stored = copy;
            }
            benchmark::DoNotOptimize(stored);
        }
        state.PauseTiming();
        bytes = double(mallocInUse() - before);
        // The table was made without destroy functions, so this frees the table but not the
        // strings. They go with the chunk.
        g_hash_table_destroy(table);
        g_string_chunk_free(chunk);
        state.ResumeTiming();
    }
    reportPerKey(state, bytes, k.size());
}
BENCHMARK(BM_Intern_GStringChunk)->Unit(benchmark::kMillisecond);

// ---- Trie dictionary vs std::map ----------------------------------------------

constexpr size_t kTrieKeys = 1000000;

// Adapts a std::string to the byte pointer and 32-bit length of the trie's interface. The returned
// entry lets the caller set a value without searching for the key again.
DictionaryEntry* trieInsert(EngineCore* e, Dictionary* d, const std::string& key) {
    return TrieDictionary_insertBytes(e, d, reinterpret_cast<const uint8_t*>(key.data()), int32_t(key.size()), nullptr);
}
DictionaryEntry* trieFind(EngineCore* e, Dictionary* d, const std::string& key) {
    return TrieDictionary_findBytes(e, d, reinterpret_cast<const uint8_t*>(key.data()), int32_t(key.size()));
}

void BM_Trie_Insert(benchmark::State& state) {
    const auto& k = keys(kTrieKeys);
    Engine engine;
    double bytes = 0;
    for (auto _ : state) {
        uint64_t before = engine.liveBytes();
        auto* d = static_cast<Dictionary*>(engine.create(kTrieDictionaryTypeId));
        uint64_t i = 0;
        // Values run from 1 to the number of keys. The insertion and the store through the
        // returned entry are both timed, like the assignment through operator[] in BM_Map_Insert.
        for (const std::string& key : k) TrieDictionary_setValue(engine.core, d, trieInsert(engine.core, d, key), ++i);
        state.PauseTiming();
        bytes = double(engine.liveBytes() - before);
        TypeRegistry_destroyObject(engine.core, d);
        state.ResumeTiming();
    }
    reportPerKey(state, bytes, k.size());
}
BENCHMARK(BM_Trie_Insert)->Unit(benchmark::kMillisecond);

void BM_Map_Insert(benchmark::State& state) {
    const auto& k = keys(kTrieKeys);
    double bytes = 0;
    for (auto _ : state) {
        size_t before = mallocInUse();
        auto* map = new std::map<std::string, uint64_t>;
        uint64_t i = 0;
        for (const std::string& key : k) (*map)[key] = ++i;
        state.PauseTiming();
        bytes = double(mallocInUse() - before);
        delete map;
        state.ResumeTiming();
    }
    reportPerKey(state, bytes, k.size());
}
BENCHMARK(BM_Map_Insert)->Unit(benchmark::kMillisecond);

// Measures searches alone: the dictionary is filled before the loop, where the timer is not yet
// running. The entries get no values, because the search result is merely handed to DoNotOptimize.
template <bool Hit>
void BM_Trie_Find(benchmark::State& state) {
    const auto& k = keys(kTrieKeys);
    // The second list is generated just for the miss variant, since the conditional evaluates one
    // branch. Both branches are lvalues of one type, so the reference binds to the cached list
    // without copying a million strings.
    const auto& probes = Hit ? k : missingKeys(kTrieKeys);
    Engine engine;
    auto* d = static_cast<Dictionary*>(engine.create(kTrieDictionaryTypeId));
    for (const std::string& key : k) trieInsert(engine.core, d, key);
    for (auto _ : state)
        for (const std::string& key : probes) benchmark::DoNotOptimize(trieFind(engine.core, d, key));
    state.SetItemsProcessed(int64_t(state.iterations() * probes.size()));
    TypeRegistry_destroyObject(engine.core, d);
}
BENCHMARK(BM_Trie_Find<true>)->Name("BM_Trie_FindHit")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trie_Find<false>)->Name("BM_Trie_FindMiss")->Unit(benchmark::kMillisecond);

// The ordered-map counterpart of BM_Trie_Find, with the same fill order and the same probe order.
template <bool Hit>
void BM_Map_Find(benchmark::State& state) {
    const auto& k = keys(kTrieKeys);
    const auto& probes = Hit ? k : missingKeys(kTrieKeys);
    std::map<std::string, uint64_t> map;
    for (const std::string& key : k) map[key] = 1;
    for (auto _ : state)
        for (const std::string& key : probes) benchmark::DoNotOptimize(map.find(key));
    state.SetItemsProcessed(int64_t(state.iterations() * probes.size()));
}
BENCHMARK(BM_Map_Find<true>)->Name("BM_Map_FindHit")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Map_Find<false>)->Name("BM_Map_FindMiss")->Unit(benchmark::kMillisecond);

// ---- Hash dictionary vs std::unordered_map ---------------------------------------

// Engine strings over the keys' own bytes, in UTF-8 like the dictionary.
std::vector<EngineString> keyStrings(EngineCore* engine, const std::vector<std::string>& k) {
    std::vector<EngineString> strings(k.size());
    const CharsetCodec* utf8 = CharsetRegistry_byId(engine, kCharsetUtf8);
    for (size_t i = 0; i < k.size(); ++i) {
        // Each engine string borrows the bytes of its key, so the key list must outlive the
        // strings and stay unchanged. The cast is needed because the engine's string field takes a
        // non-const pointer.
        auto* bytes = reinterpret_cast<uint8_t*>(const_cast<char*>(k[i].data()));
        strings[i] = EngineString{TypeRegistry_getMethodTable(engine, 34), {bytes, uint32_t(k[i].size()), 0}, utf8};
    }
    return strings;
}

// Times a fill followed by one search per key. The item count is the number of keys, so one
// reported item stands for an insertion plus a search. The engine strings are prepared once,
// outside the timed loop.
void BM_HashDictionary_InsertFind(benchmark::State& state) {
    const auto& k = keys(size_t(state.range(0)));
    Engine engine;
    std::vector<EngineString> strings = keyStrings(engine.core, k);
    double bytes = 0;
    for (auto _ : state) {
        uint64_t before = engine.liveBytes();
        auto* d = static_cast<Dictionary*>(engine.create(kHashDictionaryTypeId));
        uint64_t i = 0;
        for (const EngineString& s : strings)
            HashDictionary_setValue(engine.core, d, HashDictionary_insert(engine.core, d, &s, nullptr), ++i);
        for (const EngineString& s : strings) benchmark::DoNotOptimize(HashDictionary_find(engine.core, d, &s));
        state.PauseTiming();
        bytes = double(engine.liveBytes() - before);
        TypeRegistry_destroyObject(engine.core, d);
        state.ResumeTiming();
    }
    reportPerKey(state, bytes, k.size());
}
BENCHMARK(BM_HashDictionary_InsertFind)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Follows the same two passes as BM_HashDictionary_InsertFind, so the two item rates can be
// compared directly.
void BM_UnorderedMap_InsertFind(benchmark::State& state) {
    const auto& k = keys(size_t(state.range(0)));
    double bytes = 0;
    for (auto _ : state) {
        size_t before = mallocInUse();
        auto* map = new std::unordered_map<std::string, uint64_t>;
        uint64_t i = 0;
        for (const std::string& key : k) (*map)[key] = ++i;
        for (const std::string& key : k) benchmark::DoNotOptimize(map->find(key));
        state.PauseTiming();
        bytes = double(mallocInUse() - before);
        delete map;
        state.ResumeTiming();
    }
    reportPerKey(state, bytes, k.size());
}
BENCHMARK(BM_UnorderedMap_InsertFind)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

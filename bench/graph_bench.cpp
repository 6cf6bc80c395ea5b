// Symbol graph queries over every node of a 60,000-node grouped graph
// (sequence counts, lengths, entries, the nodes with a symbol) against a
// CSR of std::vector offsets and entries reached through function pointers
// of the same shape (the same call cost) and an inlined CSR; the build
// against sorting the node records with std::sort and filling that CSR.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench/bench_memory.h"
#include "core/engine/engine_core.h"
#include "core/type/type_registry.h"
#include "lang/graph/symbol_graph.h"

namespace {

using namespace qu;

// Asks the same questions of a SymbolGraph and of a plain CSR built from the same input, then
// times the building of each. The fixture makes the input, the graph and the CSR once, and the
// query benchmarks only read them. Each query loop visits every node, its sequences and their
// entries, and adds one lookup by symbol. Running the CSR both through pointers and directly
// separates the cost of the calls from that of the data layout. Node ids travel as uint16_t, so
// kNodes must stay below 65,536.
constexpr uint32_t kNodes = 60000, kSymbols = 100;

struct Input {
    // The records in sequences and nodes hold raw pointers into these vectors, so an Input must
    // outlive its users, and a copy would still point into the original.
    std::vector<std::vector<uint16_t>> symbols, flags;
    std::vector<std::vector<SymbolGraphSequence>> sequences;
    std::vector<SymbolGraphNode> nodes;
    Input() {
        std::mt19937 random(121);
        std::vector<uint16_t> ids(kNodes);
        for (uint32_t i = 0; i < kNodes; ++i) ids[i] = uint16_t(i);
        // The ids are a permutation of 0 to 59,999: each occurs once, but out of order, so both
        // builds have real sorting to do.
        std::shuffle(ids.begin(), ids.end(), random);
        sequences.resize(kNodes);
        // A node has at most 3 sequences, so room for 180,000 keeps the outer vectors from growing
        // during the fill.
        symbols.reserve(kNodes * 3);
        flags.reserve(kNodes * 3);
        for (uint32_t i = 0; i < kNodes; ++i) {
            uint32_t count = 1 + random() % 3;
            for (uint32_t s = 0; s < count; ++s) {
                auto& sym = symbols.emplace_back();
                auto& fl = flags.emplace_back();
                for (uint32_t k = 0, n = 1 + random() % 6; k < n; ++k) {
                    sym.push_back(uint16_t(random() % kSymbols));
                    fl.push_back(uint16_t(random() % 4));
                }
                // The pointers are taken only after the inner loop, because push_back may move the
                // buffers while they grow.
                sequences[i].push_back({sym.data(), uint32_t(sym.size()), fl.data(), 0, uint16_t(s)});
            }
            // Likewise, the node record is made once all its sequences are in. Nothing is added to
            // sequences[i] afterwards, so the pointer stays good.
            nodes.push_back({ids[i], sequences[i].data(), count});
        }
    }
};

// The peer: offsets of each level in std::vectors.
struct Csr {
    // Three levels of offsets: a node's slot gives its first sequence, a sequence's slot its first
    // entry, and a symbol's slot its first node in symbolNodes. Each offset array has one closing
    // element, so a length is always the next offset minus this one.
    std::vector<uint32_t> nodeOffsets, sequenceOffsets, entries, symbolOffsets;
    std::vector<uint16_t> symbolNodes;
};

Csr buildCsr(const Input& in) {
    // Sorts pointers rather than the records, which leaves the input untouched for the next build.
    std::vector<const SymbolGraphNode*> order;
    for (const auto& n : in.nodes) order.push_back(&n);
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->id < b->id; });
    Csr c;
    c.nodeOffsets.assign(kNodes + 1, 0);
    std::vector<std::vector<uint16_t>> with(kSymbols);
    for (const SymbolGraphNode* n : order) {
        // Correct only because nodes come in ascending id and every id is present; a gap would
        // keep its initial 0 and spoil the count of the node before it.
        c.nodeOffsets[n->id] = uint32_t(c.sequenceOffsets.size());
        for (uint32_t s = 0; s < n->count; ++s) {
            const auto& seq = n->sequences[s];
            c.sequenceOffsets.push_back(uint32_t(c.entries.size()));
            // The symbol goes above two flag bits: symbol 37 with flags 2 becomes 37 * 4 + 2 =
            // 150.
            for (uint32_t k = 0; k < seq.length; ++k) c.entries.push_back(uint32_t(seq.symbols[k]) << 2 | (seq.flags[k] & 3));
            // Files the node under the first symbol of each sequence, so no sequence may be empty.
            // A node's sequences are handled one after another, so comparing with the last id is
            // enough to keep duplicates out, and each list ends up in ascending order.
            if (with[seq.symbols[0]].empty() || with[seq.symbols[0]].back() != n->id) with[seq.symbols[0]].push_back(n->id);
        }
    }
    c.nodeOffsets[kNodes] = uint32_t(c.sequenceOffsets.size());
    // The closing offset. With sequences of lengths 2 and 3 alone, the array would be 0, 2, 5.
    c.sequenceOffsets.push_back(uint32_t(c.entries.size()));
    for (const auto& w : with) {
        c.symbolOffsets.push_back(uint32_t(c.symbolNodes.size()));
        c.symbolNodes.insert(c.symbolNodes.end(), w.begin(), w.end());
    }
    c.symbolOffsets.push_back(uint32_t(c.symbolNodes.size()));
    return c;
}

// The four readers check no ranges: node must be below kNodes, s below the node's count, index
// below the sequence's length and symbol below kSymbols. The sum node + 1 is computed as int, so
// it does not wrap at 16 bits.
uint32_t csrCount(const Csr* c, uint16_t node) { return c->nodeOffsets[node + 1] - c->nodeOffsets[node]; }
uint32_t csrLength(const Csr* c, uint16_t node, uint16_t s) {
    uint32_t k = c->nodeOffsets[node] + s;
    return c->sequenceOffsets[k + 1] - c->sequenceOffsets[k];
}
uint32_t csrEntry(const Csr* c, uint16_t node, uint16_t s, uint8_t index) {
    return c->entries[c->sequenceOffsets[c->nodeOffsets[node] + s] + index];
}
// Returns the count and points list into symbolNodes; the memory belongs to the Csr and lasts as
// long as it does.
uint32_t csrNodesWith(const Csr* c, uint16_t symbol, const uint16_t** list) {
    *list = c->symbolNodes.data() + c->symbolOffsets[symbol];
    return c->symbolOffsets[symbol + 1] - c->symbolOffsets[symbol];
}

struct CsrCalls {
    uint32_t (*count)(const Csr*, uint16_t);
    uint32_t (*length)(const Csr*, uint16_t, uint16_t);
    uint32_t (*entry)(const Csr*, uint16_t, uint16_t, uint8_t);
    uint32_t (*nodesWith)(const Csr*, uint16_t, const uint16_t**);
};

struct Fixture {
    EngineCore* engine = EngineCore_create(&bench::kBenchMemory, nullptr, nullptr);
    // Must stay above csr: members are initialised in declaration order, and buildCsr reads the
    // finished input.
    Input input;
    SymbolGraph* graph = nullptr;
    Csr csr = buildCsr(input);
    Fixture() {
        graph = static_cast<SymbolGraph*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, QU_TYPE_SYMBOL_GRAPH)));
        SymbolGraphNodeList list = {input.nodes.data(), uint32_t(input.nodes.size())};
        // A failed build ends the program, so no benchmark runs on an incomplete graph.
        if (!graph || !SymbolGraph_build(engine, graph, uint16_t(kNodes), 0, &list)) std::abort();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_GraphQueries(benchmark::State& state) {
    Fixture& f = fixture();
    const SymbolGraph* g = f.graph;
    EngineCore* e = f.engine;
    for (auto _ : state) {
        uint64_t sum = 0;
        // The graph is queried through function pointers it carries itself, with the engine and
        // the graph passed each time. The symbol cycles with the node, so each of the 100 symbols
        // is looked up 600 times per pass; the list is fetched but not read.
        for (uint32_t node = 0; node < kNodes; ++node) {
            auto n = uint16_t(node);
            for (uint32_t s = 0, count = g->sequenceCount(e, g, n); s < count; ++s)
                for (uint32_t k = 0, length = g->sequenceLength(e, g, n, uint16_t(s)); k < length; ++k)
                    sum += g->entry(e, g, n, uint16_t(s), uint8_t(k));
            const uint16_t* list;
            sum += g->nodesWithSymbol(e, g, uint16_t(node % kSymbols), &list);
        }
        benchmark::DoNotOptimize(sum);
    }
    // An item is one node with all its queries, not one call.
    state.SetItemsProcessed(state.iterations() * kNodes);
}

void BM_CsrThroughFunctionPointers(benchmark::State& state) {
    Fixture& f = fixture();
    // Being volatile, the pointers have to be loaded at run time, so the compiler cannot tell
    // which functions they name and inline them.
    static volatile CsrCalls calls = {csrCount, csrLength, csrEntry, csrNodesWith};
    const Csr* c = &f.csr;
    for (auto _ : state) {
        // Copied member by member, as a volatile struct has no implicit copy. Once in locals, the
        // pointers need no reload for each call.
        CsrCalls t{calls.count, calls.length, calls.entry, calls.nodesWith};
        uint64_t sum = 0;
        for (uint32_t node = 0; node < kNodes; ++node) {
            auto n = uint16_t(node);
            for (uint32_t s = 0, count = t.count(c, n); s < count; ++s)
                for (uint32_t k = 0, length = t.length(c, n, uint16_t(s)); k < length; ++k)
                    sum += t.entry(c, n, uint16_t(s), uint8_t(k));
            const uint16_t* list;
            sum += t.nodesWith(c, uint16_t(node % kSymbols), &list);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}

void BM_CsrInlined(benchmark::State& state) {
    Fixture& f = fixture();
    const Csr* c = &f.csr;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t node = 0; node < kNodes; ++node) {
            auto n = uint16_t(node);
            // The same loop with direct calls, which the compiler is free to inline.
            for (uint32_t s = 0, count = csrCount(c, n); s < count; ++s)
                for (uint32_t k = 0, length = csrLength(c, n, uint16_t(s)); k < length; ++k)
                    sum += csrEntry(c, n, uint16_t(s), uint8_t(k));
            const uint16_t* list;
            sum += csrNodesWith(c, uint16_t(node % kSymbols), &list);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}

void BM_GraphBuild(benchmark::State& state) {
    Fixture& f = fixture();
    SymbolGraphNodeList list = {f.input.nodes.data(), uint32_t(f.input.nodes.size())};
    for (auto _ : state) {
        // Creating and destroying the graph are inside the timing, to match the peer, whose
        // vectors are allocated and freed on each pass.
        auto* g = static_cast<SymbolGraph*>(TypeRegistry_createDefault(f.engine, TypeRegistry_find(f.engine, QU_TYPE_SYMBOL_GRAPH)));
        benchmark::DoNotOptimize(SymbolGraph_build(f.engine, g, uint16_t(kNodes), 0, &list));
        TypeRegistry_destroyObject(f.engine, g);
    }
}

void BM_StdSortAndCsr(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // The sort, the fill and the destruction of the vectors at the end of the pass are all
        // timed.
        Csr c = buildCsr(f.input);
        benchmark::DoNotOptimize(c.entries.data());
    }
}

BENCHMARK(BM_GraphQueries);
BENCHMARK(BM_CsrThroughFunctionPointers);
BENCHMARK(BM_CsrInlined);
BENCHMARK(BM_GraphBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortAndCsr)->Unit(benchmark::kMillisecond);

}  // namespace

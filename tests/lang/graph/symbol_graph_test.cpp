// Symbol graphs against a model built from the node records (every access
// operation and the symbol index, both layouts, before and after a store
// and load in both byte orders), stored images written out by hand, the
// older forms, the input rules, a sort order built to be the worst case,
// damaged records and allocation failures.
#include <pthread.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "core/stream/memory_stream.h"
#include "lang/graph/symbol_graph.h"
#include "tests/ink/ink_test_support.h"
#include "tests/lang/alphabet/alphabet_test_support.h"

namespace qu::test {
namespace {

// Symbols and flags run in parallel, one flag for each symbol; the records pass a single length,
// taken from the symbols, for both.
struct Sequence {
    std::vector<uint16_t> symbols, flags;
    uint16_t tag = 0;
};
// One node record. The order of records is free, but an id may occur once per build.
struct Node {
    uint16_t id;
    std::vector<Sequence> sequences;
};

// The caller's records over the test's vectors.
struct Records {
    // The node records point into the inner vectors. Growing the outer vector moves these, and a
    // moved vector keeps its storage, so the pointers do not depend on where the outer elements
    // lie.
    std::vector<std::vector<SymbolGraphSequence>> sequences;
    std::vector<SymbolGraphNode> nodes;
    SymbolGraphNodeList list{};
    // The records point into the nodes, which must outlive them.
    explicit Records(const std::vector<Node>& model) {
        for (const Node& n : model) {
            auto& out = sequences.emplace_back();
            for (const Sequence& s : n.sequences)
                out.push_back({s.symbols.data(), uint32_t(s.symbols.size()), s.flags.data(), 0, s.tag});
        }
        // A second pass, made when every inner vector has its final size; a pointer taken while
        // one was still growing could dangle.
        for (size_t i = 0; i < model.size(); ++i)
            nodes.push_back({model[i].id, sequences[i].data(), uint32_t(sequences[i].size())});
        // The list points into this object's own vector, so a copy of a Records would still refer
        // to the original.
        list = {nodes.data(), uint32_t(nodes.size())};
    }
};

// What every query must answer, from the records alone: runs of entries
// per node (one run in the simple layout, one per sequence when grouped).
struct GraphModel {
    // Exclusive upper limit for node ids and for symbols.
    uint16_t bound = 0;
    bool grouped = false, empty = true, hasFlag1 = false, hasFlag3 = false;
    std::vector<uint16_t> symbols;
    std::map<uint16_t, std::vector<std::pair<std::vector<uint32_t>, uint16_t>>> runs;  // node: (entries, tag)
    // For each symbol, the ids of the nodes with a run that starts with it, ascending and without
    // duplicates. A symbol that occurs only later in a run is not listed.
    std::map<uint16_t, std::vector<uint16_t>> nodesWith;

    GraphModel(uint16_t b, const std::vector<Node>& nodes) : bound(b) {
        std::set<uint16_t> used;
        size_t sequenceCount = 0;
        for (const Node& n : nodes)
            for (const Sequence& s : n.sequences) {
                used.insert(s.symbols.begin(), s.symbols.end());
                ++sequenceCount;
                // The two marks look at the raw flag value, while an entry keeps its low two bits.
                // A flag of 5 is therefore stored as 1 without setting hasFlag1.
                for (uint16_t f : s.flags) hasFlag1 |= f == 1, hasFlag3 |= f == 3;
            }
        symbols.assign(used.begin(), used.end());
        empty = symbols.empty();
        // Grouped means more sequences than node records in total, not some node with several. Two
        // nodes with 0 and 2 sequences give 2 > 2, which is false, so the layout is simple and the
        // two sequences are joined into one run.
        grouped = sequenceCount > nodes.size();
        // Position of a symbol among the used ones: with symbols {0, 2}, symbol 2 has index 1.
        auto index = [&](uint16_t s) { return uint32_t(std::lower_bound(symbols.begin(), symbols.end(), s) - symbols.begin()); };
        for (const Node& n : nodes) {
            auto& out = runs[n.id];
            // The single run of the simple layout exists even for a record without sequences, and
            // all of the node's sequences are appended to it.
            if (!grouped) out.push_back({});
            for (const Sequence& s : n.sequences) {
                if (grouped) out.push_back({{}, s.tag});
                // An entry is the symbol's index shifted left by two, with the flag in the low
                // bits: index 1 with flag 3 gives 7.
                for (size_t k = 0; k < s.symbols.size(); ++k)
                    out.back().first.push_back(index(s.symbols[k]) << 2 | (s.flags[k] & 3u));
                // When grouped, the first symbol of each non-empty sequence counts as a start.
                if (grouped && !s.symbols.empty()) addStart(s.symbols[0], n.id);
            }
            // In the simple layout the joined run has a single start; shifting out the flag bits
            // turns its first entry back into an index.
            if (!grouped && !out.back().first.empty()) addStart(symbols[out.back().first[0] >> 2], n.id);
        }
    }
    // Records arrive in any order and two sequences of a node may start alike, so the list is
    // sorted and duplicates are dropped after each insertion.
    void addStart(uint16_t symbol, uint16_t node) {
        auto& list = nodesWith[symbol];
        if (list.empty() || list.back() != node) list.push_back(node);
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    // Null means there is no such run, while a pointer to an empty vector means a run without
    // entries. The difference matters: at index 0 the first gives QU_GRAPH_NO_ENTRY and the second
    // QU_GRAPH_AT_END.
    const std::vector<uint32_t>* run(uint16_t node, uint16_t sequence) const {
        // Static, because its address is returned and has to outlive the call.
        static const std::vector<uint32_t> none;
        auto it = runs.find(node);
        if (empty || node >= bound) return nullptr;
        // Ids without a record are nodes without entries.
        if (it == runs.end()) return grouped ? nullptr : &none;
        if (!grouped) return &it->second[0].first;  // the sequence number is not read
        return sequence < it->second.size() ? &it->second[sequence].first : nullptr;
    }
    uint32_t sequenceCount(uint16_t node) const {
        auto it = runs.find(node);
        if (empty || node >= bound || it == runs.end()) return 0;
        // Empty sequences count when grouped; in the simple layout the answer is 1 or 0, depending
        // on whether the run has entries.
        return grouped ? uint32_t(it->second.size()) : !it->second[0].first.empty();
    }
    uint32_t entry(uint16_t node, uint16_t sequence, uint8_t index) const {
        const auto* r = run(node, sequence);
        if (!r) return QU_GRAPH_NO_ENTRY;
        // In a run of three, indexes 0 to 2 give entries, 3 gives the end mark and 4 gives no
        // entry.
        return index < r->size() ? (*r)[index] : index == r->size() ? QU_GRAPH_AT_END : QU_GRAPH_NO_ENTRY;
    }
    // Answers the run's last entry as long as something follows the given index. In a run of
    // three, indexes 0 and 1 give the third entry, 2 gives the end mark and 3 no entry. An empty
    // run gives no entry even for index 0, unlike entry().
    uint32_t lastEntry(uint16_t node, uint16_t sequence, uint8_t index) const {
        const auto* r = run(node, sequence);
        if (!r) return QU_GRAPH_NO_ENTRY;
        size_t next = size_t(index) + 1;
        return next < r->size() ? r->back() : next == r->size() ? QU_GRAPH_AT_END : QU_GRAPH_NO_ENTRY;
    }
    uint32_t length(uint16_t node, uint16_t sequence) const {
        const auto* r = run(node, sequence);
        return r ? uint32_t(r->size()) : 0;
    }
    // Tags survive in the grouped layout alone. There a run exists only for a node with a record,
    // so the lookup with at() cannot throw.
    uint32_t tag(uint16_t node, uint16_t sequence) const {
        if (!grouped || !run(node, sequence)) return 0;
        return runs.at(node)[sequence].second;
    }
};

class SymbolGraphTest : public InkTest {
protected:
    SymbolGraph* newGraph() { return make<SymbolGraph>(QU_TYPE_SYMBOL_GRAPH); }
    // Returns a graph the caller must destroy, or null when the build is refused, in which case
    // the graph is already destroyed. The records are gone when this returns, so the graph may not
    // keep pointers into them.
    SymbolGraph* build(uint16_t bound, const std::vector<Node>& nodes, uint8_t attribute = 0) {
        SymbolGraph* g = newGraph();
        Records records(nodes);
        if (!SymbolGraph_build(engine, g, bound, attribute, &records.list)) {
            destroy(g);
            return nullptr;
        }
        return g;
    }
    // Returns the loaded object, to be destroyed by the caller, or null when the record is
    // refused. The cast does not check the type, so the bytes must be a symbol graph's record.
    SymbolGraph* load(const Bytes& bytes) {
        MemoryInputStream in;
        EXPECT_TRUE(MemoryInputStream_init(engine, &in, bytes.data(), bytes.size()));
        void* object = ObjectReader_loadObject(engine, &in.base, 0);
        InPlace_destroy(engine, &in);
        return static_cast<SymbolGraph*>(object);
    }
    // An ASSERT in here leaves this function and not the test, so callers still have to check for
    // a null graph before they use or destroy it.
    void expectModel(const SymbolGraph* g, const GraphModel& m, const std::string& where) {
        ASSERT_NE(g, nullptr) << where;
        EXPECT_EQ(g->symbolCount, m.symbols.size()) << where;
        EXPECT_EQ(std::vector<uint16_t>(g->symbols, g->symbols + g->symbolCount), m.symbols) << where;
        // The presence of sequence offsets is what marks the grouped layout; a graph without
        // symbols has none, however many sequences it was given.
        EXPECT_EQ(g->sequenceOffsets != nullptr, m.grouped && !m.empty) << where;
        EXPECT_EQ(g->hasFlag1 != 0, m.hasFlag1 && !m.empty) << where;
        EXPECT_EQ(g->hasFlag3 != 0, m.hasFlag3 && !m.empty) << where;
        EXPECT_EQ(g->minSymbol, m.empty ? QU_NO_SYMBOL : m.symbols.front()) << where;
        EXPECT_EQ(g->maxSymbol, m.empty ? QU_NO_SYMBOL : m.symbols.back()) << where;
        // Goes two ids past the last valid one, to cover the answers outside the bound.
        for (uint32_t node = 0; node < uint32_t(m.bound) + 2u; ++node) {
            auto n = uint16_t(node);
            ASSERT_EQ(g->sequenceCount(engine, g, n), m.sequenceCount(n)) << where << " node " << node;
            // Random nodes have at most three sequences, so 3 and 4 ask for missing ones when the
            // graph is grouped.
            for (uint16_t s = 0; s < 5; ++s) {
                ASSERT_EQ(g->sequenceLength(engine, g, n, s), m.length(n, s)) << where << " " << node << "/" << s;
                ASSERT_EQ(g->sequenceTag(engine, g, n, s), m.tag(n, s)) << where << " " << node << "/" << s;
                // A random sequence has at most six entries, so in a grouped graph index 6 can
                // meet the end and 7 lies past it.
                for (uint8_t i = 0; i < 8; ++i) {
                    ASSERT_EQ(g->entry(engine, g, n, s, i), m.entry(n, s, i)) << where << " " << node << "/" << s;
                    ASSERT_EQ(g->lastEntry(engine, g, n, s, i), m.lastEntry(n, s, i)) << where << " " << node;
                }
            }
        }
        for (uint32_t symbol = 0; symbol <= m.bound; ++symbol) {
            // Starts as a non-null pointer that must not be read, so that a query without results
            // is seen to set it to null.
            const uint16_t* list = reinterpret_cast<const uint16_t*>(1);
            uint32_t count = g->nodesWithSymbol(engine, g, uint16_t(symbol), &list);
            auto it = m.nodesWith.find(uint16_t(symbol));
            std::vector<uint16_t> expected = it == m.nodesWith.end() ? std::vector<uint16_t>{} : it->second;
            ASSERT_EQ(std::vector<uint16_t>(list, list + count), expected) << where << " symbol " << symbol;
            if (!count) {
                EXPECT_EQ(list, nullptr);
            }
        }
        const uint16_t* list = nullptr;
        EXPECT_EQ(g->nodesWithSymbol(engine, g, 0xFFFF, &list), 0u);
    }
    // Makes up to 40 nodes with distinct ids in random order. With oneSequenceEach the sequence
    // count equals the node count, which forces the simple layout; otherwise a node has 0 to 3
    // sequences and either layout can result.
    static std::vector<Node> randomNodes(std::mt19937& random, uint16_t bound, bool oneSequenceEach) {
        std::vector<uint16_t> ids(bound);
        for (uint16_t i = 0; i < bound; ++i) ids[i] = i;
        // Shuffling the full range of ids and cutting it short gives distinct ids without a search
        // for duplicates.
        std::shuffle(ids.begin(), ids.end(), random);
        ids.resize(std::min<size_t>(bound, 1 + random() % 40));
        std::vector<Node> nodes;
        for (uint16_t id : ids) {
            Node n{id, {}};
            size_t count = oneSequenceEach ? 1 : random() % 4;
            for (size_t s = 0; s < count; ++s) {
                Sequence seq;
                seq.tag = uint16_t(random());
                size_t length = random() % 7;
                // Few symbols, so that starts are shared between nodes.
                uint16_t range = uint16_t(std::min<uint32_t>(bound, 1 + random() % 12));
                for (size_t k = 0; k < length; ++k) {
                    // About half of the draws come from the small range, the rest from all symbols
                    // below the bound.
                    seq.symbols.push_back(uint16_t(random() % 2 ? random() % range : random() % bound));
                    // Flags reach 5, so that the reduction to two bits is exercised: 4 is stored
                    // as 0 and 5 as 1.
                    seq.flags.push_back(uint16_t(random() % 6));
                }
                n.sequences.push_back(seq);
            }
            nodes.push_back(n);
        }
        return nodes;
    }
};

TEST_F(SymbolGraphTest, QueriesMatchTheModelBeforeAndAfterStorage) {
    // The fixed seed makes a failing trial repeatable with the same standard library.
    std::mt19937 random(44);
    for (int trial = 0; trial < 60; ++trial) {
        // The first ten trials take the bounds 1 to 10, where edges are hit often; later ones go
        // up to 2000.
        auto bound = uint16_t(trial < 10 ? 1 + trial : 1 + random() % 2000);
        std::vector<Node> nodes = randomNodes(random, bound, trial % 3 == 0);
        GraphModel model(bound, nodes);
        std::string where = "trial " + std::to_string(trial);
        SymbolGraph* g = build(bound, nodes, uint8_t(trial));
        expectModel(g, model, where);
        // The null graph was already reported by expectModel; there is nothing to store or
        // destroy.
        if (!g) continue;
        if (!model.empty) {
            EXPECT_EQ(g->attribute, uint8_t(trial));
        }
        for (uint64_t order : {uint64_t(0), kObjectWriterBigEndian}) {
            SymbolGraph* loaded = load(store(g, order));
            expectModel(loaded, model, where + (order ? " big-endian" : " little-endian"));
            // An empty graph is stored as its symbol count alone, so it has no attribute to bring
            // back.
            if (loaded && !model.empty) {
                EXPECT_EQ(loaded->attribute, uint8_t(trial));
            }
            if (loaded) destroy(loaded);
        }
        destroy(g);
    }
}

// The payload of a graph written out field by field; the packed array's
// pads depend on the stream position, which starts behind the 16 bytes of
// the object record's header.
struct GraphImage {
    // Held in 16 bits but written as one byte; 9 is also the attribute the tests pass to the
    // build.
    uint16_t attribute = 9;
    std::vector<uint16_t> symbols;
    uint8_t hasFlag1 = 0, hasFlag3 = 0;
    // Width of one packed entry in bits. The entries fill each 32-bit word from its low end.
    uint8_t bits = 0;
    std::vector<uint32_t> entryWords;
    uint32_t entryCount = 0;
    // Empty for a simple graph. When grouped there is one offset per sequence plus a closing one,
    // which equals the entry count.
    std::vector<uint32_t> sequenceOffsets;
    // Written without a count of its own, so it needs exactly one tag per sequence offset,
    // including a 0 for the closing one.
    std::vector<uint16_t> tags;
    // One offset per node id below the bound plus a closing one. They count entries in a simple
    // graph and sequences in a grouped one.
    std::vector<uint32_t> nodeOffsets;

    Bytes payload(bool big) const {
        ByteModel m(big);
        // Position in the stream, advanced by hand next to each write. A write that forgot to
        // advance it would misplace the pads that follow.
        size_t at = 16;
        auto pad = [&] {
            for (; at % 4; ++at) m.u8(0xFF);
        };
        m.u16(uint16_t(symbols.size())), at += 2;
        m.u8(uint8_t(attribute)), at += 1;
        for (uint16_t s : symbols) m.u16(s), at += 2;
        m.u8(hasFlag1).u8(hasFlag3), at += 2;
        m.u32(0x01000001), at += 4;
        // With two symbols the position is 16 + 2 + 1 + 4 + 2 + 4 = 29, so three pad bytes follow.
        // The six bytes of the array's header then end at 38, and two more pads put the entry
        // words at 40.
        pad();
        m.u32(entryCount).u8(bits).u8(1), at += 6;
        pad();
        for (uint32_t w : entryWords) m.u32(w), at += 4;
        // No pads follow from here on, so the position is no longer kept.
        m.u32(uint32_t(sequenceOffsets.size()));
        for (uint32_t o : sequenceOffsets) m.u32(o);
        for (uint16_t t : tags) m.u16(t);
        m.u32(uint32_t(nodeOffsets.size()));
        for (uint32_t o : nodeOffsets) m.u32(o);
        return m.bytes();
    }
    Bytes record(bool big, uint16_t version = 513) const {
        ByteModel m(big);
        // The payload is already in the wanted byte order and is copied byte by byte, so nothing
        // is swapped twice.
        for (uint8_t b : payload(big)) m.u8(b);
        return m.record(QU_TYPE_SYMBOL_GRAPH, version);
    }
};

// Node 0: symbol 2 with flag 1; node 2: symbols 0 and 2 with flags 0 and 3.
const std::vector<Node> kSimpleNodes = {{0, {{{2}, {1}, 4}}}, {2, {{{0, 2}, {0, 3}, 7}}}};
// Node 1 alone with two sequences: {1} tag 5, {0, 1} flags 2, 1 tag 6.
const std::vector<Node> kGroupedNodes = {{1, {{{1}, {0}, 5}, {{0, 1}, {2, 1}, 6}}}};

// The stored form of kSimpleNodes. Symbols 0 and 2 have indexes 0 and 1, so the entries are 1 << 2
// | 1 = 5, then 0, then 1 << 2 | 3 = 7, at four bits each. The offsets give node 0 the entry 0,
// node 1 nothing and node 2 the entries 1 and 2.
GraphImage simpleImage() {
    GraphImage i;
    i.symbols = {0, 2};
    i.hasFlag1 = 1, i.hasFlag3 = 1, i.bits = 4, i.entryCount = 3;
    i.entryWords = {5 | 0 << 4 | 7 << 8};
    i.nodeOffsets = {0, 1, 1, 3};
    return i;
}
// The stored form of kGroupedNodes. The entries are 1 << 2 | 0 = 4, 0 << 2 | 2 = 2 and 1 << 2 | 1
// = 5. The first sequence holds one entry and the second two, hence the offsets 0, 1, 3; the node
// offsets give node 0 no sequence and node 1 both. Flag 2 sets neither mark.
GraphImage groupedImage() {
    GraphImage i;
    i.symbols = {0, 1};
    i.hasFlag1 = 1, i.bits = 4, i.entryCount = 3;
    i.entryWords = {4 | 2 << 4 | 5 << 8};
    i.sequenceOffsets = {0, 1, 3};
    i.tags = {5, 6, 0};
    i.nodeOffsets = {0, 0, 2};
    return i;
}

TEST_F(SymbolGraphTest, StoredImagesWrittenByHand) {
    struct Case {
        const char* what;
        uint16_t bound;
        // A reference, which works because the node lists are constants that outlive the cases.
        const std::vector<Node>& nodes;
        GraphImage image;
    };
    for (const Case& c : {Case{"simple", 3, kSimpleNodes, simpleImage()}, Case{"grouped", 2, kGroupedNodes, groupedImage()}}) {
        SymbolGraph* g = build(c.bound, c.nodes, 9);
        ASSERT_NE(g, nullptr);
        for (bool big : {false, true}) {
            EXPECT_EQ(store(g, big ? kObjectWriterBigEndian : 0), c.image.record(big)) << c.what << " " << big;
            // Loads the image written by hand, not the stored graph, so that matching mistakes in
            // writer and reader cannot cancel out.
            SymbolGraph* loaded = load(c.image.record(big));
            expectModel(loaded, GraphModel(c.bound, c.nodes), c.what);
            if (loaded) destroy(loaded);
        }
        destroy(g);
    }
}

TEST_F(SymbolGraphTest, OlderFormsLoadAndStoreAgainAsTheCurrentOne) {
    // Version 512 stored a simple graph's final node offset one too high.
    GraphImage v512 = simpleImage();
    // The last offset is now 4 with three entries. The loader has to bring it back to 3, or the
    // graph stored below would differ from the current form.
    v512.nodeOffsets.back() += 1;
    SymbolGraph* g = load(v512.record(false, 512));
    expectModel(g, GraphModel(3, kSimpleNodes), "512");
    if (g) {
        EXPECT_EQ(store(g), simpleImage().record(false));
        destroy(g);
    }
    // The grouped form is the same in 512.
    g = load(groupedImage().record(true, 512));
    expectModel(g, GraphModel(2, kGroupedNodes), "512 grouped");
    if (g) destroy(g);

    // Below 512: per-symbol flags (4 means 3), packed symbol indexes and
    // packed node offsets. Symbol 2 carries the flag 3 everywhere.
    ByteModel old(false);
    // Symbol count 2, attribute 9, symbols 0 and 2, then one flag byte per symbol: 0 for symbol 0
    // and 4 for symbol 2.
    old.u16(2).u8(9).u16(0).u16(2).u8(0).u8(4);
    // Three pad bytes lead from position 29 to 32. The array holds three indexes of two bits each:
    // 1 for node 0, then 0 and 1 for node 2.
    old.u32(0x01000001).u8(0xFF).u8(0xFF).u8(0xFF).u32(3).u8(2).u8(1).u8(0xFF).u8(0xFF).u32(1 | 0 << 2 | 1 << 4);
    // 16 + 2 + 1 + 4 + 2 + 4 + 3 + 6 + 2 + 4 = 44: the next block starts aligned.
    old.u32(0x01000001).u32(4).u8(3).u8(1).u8(0xFF).u8(0xFF).u32(0 | 1 << 3 | 1 << 6 | 3 << 9);
    Bytes oldRecord = old.record(QU_TYPE_SYMBOL_GRAPH, 256);
    g = load(oldRecord);
    // Flags belonged to the symbol, so node 0 gets flag 3 here where kSimpleNodes has 1. The form
    // has no tags.
    std::vector<Node> same = {{0, {{{2}, {3}, 0}}}, {2, {{{0, 2}, {0, 3}, 0}}}};
    expectModel(g, GraphModel(3, same), "256");
    if (g) {
        GraphImage expected = simpleImage();
        // No flag 1 is left, and the first entry turns from 5 into 1 << 2 | 3 = 7.
        expected.hasFlag1 = 0;
        expected.entryWords = {7 | 0 << 4 | 7 << 8};
        EXPECT_EQ(store(g), expected.record(false));
        destroy(g);
    }

    // An index array of width 0 holds any count in no bytes: refused before
    // the entries are rebuilt.
    ByteModel widthless(false);
    widthless.u16(2).u8(9).u16(0).u16(2).u8(0).u8(4);
    widthless.u32(0x01000001).u8(0xFF).u8(0xFF).u8(0xFF).u32(0xFFFFFFFF).u8(0).u8(1).u8(0xFF).u8(0xFF);
    widthless.u32(0x01000001).u32(1).u8(32).u8(1).u8(0xFF).u8(0xFF).u32(0xFFFFFFFF);
    // Compared again after the failed load, to show that everything the load allocated was given
    // back.
    int64_t before = CountingMemory::liveBytes.load();
    EXPECT_EQ(load(widthless.record(QU_TYPE_SYMBOL_GRAPH, 256)), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
    EXPECT_EQ(CountingMemory::liveBytes.load(), before);
}

TEST_F(SymbolGraphTest, EntryWidthsFollowTheSymbolCount) {
    // The width is the number of bits in the symbol count itself plus two for the flag. Four
    // symbols need three bits, as 4 is 100 in binary, which makes 5, although the highest index 3
    // would fit in two.
    for (auto [used, bits] : {std::pair{1, 3}, {2, 4}, {3, 4}, {4, 5}, {5, 5}, {8, 6}}) {
        Sequence s;
        for (int k = 0; k < used; ++k) s.symbols.push_back(uint16_t(k)), s.flags.push_back(0);
        SymbolGraph* g = build(16, {{0, {s}}});
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->entries->bits, bits) << used;
        destroy(g);
    }
    // Only empty sequences: no symbols, no sequences, nothing answered.
    SymbolGraph* g = build(4, {{1, {Sequence{}, Sequence{}}}});
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->symbolCount, 0u);
    EXPECT_EQ(g->nodeOffsetCount, 0u);
    EXPECT_EQ(g->sequenceCount(engine, g, 1), 0u);
    EXPECT_EQ(store(g), ByteModel(false).u16(0).record(QU_TYPE_SYMBOL_GRAPH, 513));
    destroy(g);
}

// Ids and symbols outside the bound, and a second record of an id, would
// write past the build's arrays or be attributed to another node.
TEST_F(SymbolGraphTest, TheBuildRefusesInputOutsideItsArrays) {
    struct Case {
        const char* what;
        uint16_t bound;
        std::vector<Node> nodes;
    };
    const Sequence one{{1}, {0}, 0};
    for (const Case& c : std::vector<Case>{{"id at the bound", 4, {{4, {one}}}},
                                           {"symbol at the bound", 4, {{0, {Sequence{{4}, {0}, 0}}}}},
                                           {"duplicate id", 4, {{3, {one}}, {3, {one}}}},
                                           {"bound 0", 0, {{0, {}}}}}) {
        // Builds without the helper, which destroys a refused graph; here the graph must still be
        // there to show that it stayed empty and can be destroyed.
        SymbolGraph* g = newGraph();
        Records records(c.nodes);
        EXPECT_FALSE(SymbolGraph_build(engine, g, c.bound, 0, &records.list)) << c.what;
        EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT) << c.what;
        EXPECT_EQ(g->symbolCount, 0u);
        destroy(g);
    }
}

TEST_F(SymbolGraphTest, NodeAndEntryNumbersBeyondTheirWidthsAreRefused) {
    // All sequences below share this one pair of arrays, so a huge entry total costs little
    // memory.
    std::vector<uint16_t> symbols(32769, 1), flags(32769, 0);
    std::vector<SymbolGraphSequence> sequences(65536, SymbolGraphSequence{nullptr, 0, nullptr, 0, 0});
    SymbolGraph* g = newGraph();
    // 65536 sequences in one node are one more than a 16-bit count can hold; all are empty, so the
    // number of entries is not the reason for the refusal.
    SymbolGraphNode tooMany = {0, sequences.data(), 65536};
    SymbolGraphNodeList list = {&tooMany, 1};
    EXPECT_FALSE(SymbolGraph_build(engine, g, 4, 0, &list));
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    for (auto& s : sequences) s = {symbols.data(), 32769, flags.data(), 0, 0};
    // Each node keeps to 65535 sequences, so the first limit is not met. 65535 * 32769 entries are
    // 2,147,516,415 for one node, which fits in 32 bits; twice that is 4,295,032,830, which does
    // not.
    SymbolGraphNode two[] = {{0, sequences.data(), 65535}, {1, sequences.data(), 65535}};
    list = {two, 2};
    EXPECT_FALSE(SymbolGraph_build(engine, g, 4, 0, &list));
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    destroy(g);
}

// An order that makes every middle element the largest of its part: a sort
// that recursed into the left part would nest 65,533 frames deep.
TEST_F(SymbolGraphTest, TheWorstSortOrderBuildsOnASmallStack) {
    const uint32_t n = 65535;
    // Tells which original position the element now at position i came from, while the swaps of
    // the sort are played through in advance.
    std::vector<uint32_t> slot(n);
    for (uint32_t i = 0; i < n; ++i) slot[i] = i;
    std::vector<uint16_t> ids(n);
    // Gives the largest remaining id to the middle of the first k positions, then swaps it to
    // their end, as the sort would. For n = 3 this yields the ids 1, 2, 0: the middle 2 goes last,
    // which leaves 1, 0, and the middle of those is again the largest.
    for (uint32_t k = n; k >= 1; --k) {
        uint32_t middle = (k - 1) / 2;
        ids[slot[middle]] = uint16_t(k - 1);
        std::swap(slot[middle], slot[k - 1]);
    }
    std::vector<Node> nodes;
    for (uint32_t i = 0; i < n; ++i) nodes.push_back({ids[i], {Sequence{{uint16_t(ids[i] % 7)}, {0}, 0}}});
    Records records(nodes);
    SymbolGraph* g = newGraph();
    // A thread takes a single pointer, so its arguments and its result travel together. The struct
    // lies on this stack and must stay there until the join.
    struct Job {
        EngineCore* engine;
        SymbolGraph* g;
        const SymbolGraphNodeList* list;
        bool built;
    } job{engine, g, &records.list, false};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // With 256 KiB for 65,533 nested frames there would be about four bytes for each, so such a
    // recursion could not finish.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr,
                             [](void* p) -> void* {
                                 auto* j = static_cast<Job*>(p);
                                 j->built = SymbolGraph_build(j->engine, j->g, 65535, 0, j->list);
                                 return nullptr;
                             },
                             &job),
              0);
    // The result may be read only after the join, which also ends the thread's use of the records.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    ASSERT_TRUE(job.built);
    // All of the symbols 0 to 6 occur, so a symbol's index equals its value, and the flag is 0.
    // Every 997th node is sampled.
    for (uint32_t id = 0; id < n; id += 997) EXPECT_EQ(g->entry(engine, g, uint16_t(id), 0, 0), (id % 7) << 2) << id;
    destroy(g);
}

TEST_F(SymbolGraphTest, DamagedRecordsAreRefusedCleanly) {
    for (const GraphImage& image : {simpleImage(), groupedImage()}) {
        Bytes good = image.record(false);
        // Tries each length short of the full record, the empty one included.
        for (size_t cut = 0; cut < good.size(); ++cut) {
            Bytes asStored(good.begin(), good.begin() + long(cut));
            Bytes fitted = asStored;
            // The second variant corrects the length field at offset 4, which counts the bytes
            // after the first eight, so that the header agrees with the shortened data and the gap
            // has to be noticed in the payload. Below eight bytes the field is not complete, and
            // both variants are the same.
            if (cut >= 8) {
                uint32_t length = uint32_t(cut - 8);
                std::memcpy(fitted.data() + 4, &length, 4);
            }
            for (const Bytes& bytes : {asStored, fitted}) {
                SymbolGraph* g = load(bytes);
                EXPECT_EQ(g, nullptr) << cut;
                if (g) destroy(g);
            }
        }
    }
    // Counts, offsets and entries that do not fit what was stored.
    struct Case {
        const char* what;
        GraphImage image;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, GraphImage i) { cases.push_back({what, i}); };
    GraphImage i = simpleImage();
    // Node 1 would run from entry 2 back to entry 1.
    i.nodeOffsets = {0, 2, 1, 3};
    add("node offsets falling", i);
    i = simpleImage();
    // The same ending that version 512 is allowed is an error in a record of version 513.
    i.nodeOffsets.back() = 4;
    add("node offsets past the entries", i);
    i = simpleImage();
    // 15 >> 2 is index 3, but there are two symbols.
    i.entryWords = {5 | 0 << 4 | 15 << 8};
    add("an entry's symbol index beyond the symbols", i);
    i = simpleImage();
    i.symbols = {2, 0};
    add("symbols out of order", i);
    i = groupedImage();
    // The first sequence would end at 4, past the three entries, and the second would run
    // backwards from there.
    i.sequenceOffsets = {0, 4, 3};
    add("sequence offsets falling", i);
    i = groupedImage();
    // Node 1 would claim a third sequence where there are two.
    i.nodeOffsets = {0, 0, 3};
    add("node offsets past the sequences", i);
    for (const Case& c : cases) {
        SymbolGraph* g = load(c.image.record(false));
        EXPECT_EQ(g, nullptr) << c.what;
        EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE) << c.what;
        if (g) destroy(g);
    }
    // Huge counts ask for no memory beyond what the record holds.
    for (size_t at : {size_t(16), size_t(16 + 2 + 1 + 4 + 2 + 4 + 3 + 6 + 2 + 4), size_t(16 + 2 + 1 + 4 + 2 + 4 + 3 + 6 + 2 + 4 + 4)}) {
        Bytes bytes = simpleImage().record(false);
        // The three positions are the counts of the symbols at 16, the sequence offsets at 44 and
        // the node offsets at 48, right behind the former because a simple graph has no sequence
        // offsets or tags. The first count is two bytes wide, the others four.
        for (size_t k = 0; k < (at == 16 ? 2u : 4u); ++k) bytes[at + k] = 0xFF;
        int64_t before = CountingMemory::liveBytes.load();
        SymbolGraph* g = load(bytes);
        EXPECT_EQ(g, nullptr) << at;
        EXPECT_LT(CountingMemory::liveBytes.load() - before, 1 << 16);
        if (g) destroy(g);
    }
}

TEST_F(SymbolGraphTest, AllocationFailuresLoseNothing) {
    // The added record has the lower id and comes last, so the build has to put the nodes in order
    // as well.
    std::vector<Node> nodes = kGroupedNodes;
    nodes.push_back({0, {{{0, 1}, {1, 1}, 2}}});
    Bytes stored;
    // The budget grows by one each round, so the failure moves step by step through the build's
    // allocations until a round gets through.
    for (int64_t budget = 0;; ++budget) {
        SymbolGraph* g = newGraph();
        Records records(nodes);
        // Set after the graph and its records exist, and lifted before the graph is stored, so
        // that it is the build that meets the failure.
        CountingMemory::failAfter = budget;
        bool built = SymbolGraph_build(engine, g, 3, 0, &records.list);
        CountingMemory::failAfter = -1;
        if (built) stored = store(g);
        // Also runs after a failed build, so a graph left half way must still be in a state that
        // can be destroyed.
        destroy(g);
        if (built) break;
        // Ends the test if the build keeps failing, which would otherwise loop forever.
        ASSERT_LT(budget, 1000);
    }
    // The same for loading the bytes stored above. A null result is expected here until the budget
    // is large enough, and then the graph must answer in full.
    for (int64_t budget = 0;; ++budget) {
        CountingMemory::failAfter = budget;
        SymbolGraph* g = load(stored);
        CountingMemory::failAfter = -1;
        if (g) {
            expectModel(g, GraphModel(3, nodes), "after failures");
            destroy(g);
            break;
        }
        ASSERT_LT(budget, 1000);
    }
}

class SharedCharacterTest : public AlphabetTest {};

TEST_F(SharedCharacterTest, RangesEndAndClamp) {
    // The two alphabets share "c" and nothing else.
    Alphabet* a = make({"a", "b", "c"});
    Alphabet* b = make({"c", "x"});
    auto* g = static_cast<SymbolGraph*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, QU_TYPE_SYMBOL_GRAPH)));
    // Node 2 (the symbol of "c" in a) has an entry; node 0 ("a") has none.
    std::vector<Node> nodes = {{2, {Sequence{{0}, {0}, 0}}}, {0, {}}};
    Records records(nodes);
    ASSERT_TRUE(SymbolGraph_build(engine, g, 4, 0, &records.list)) << lastError();
    // The range includes both ends, as 'c' to 'c' shows. A last character that is negative or
    // below the first gives an empty range. The large values check that the walk ends and that a
    // limit beyond the last code point, 0x10FFFF, does no harm.
    struct Case {
        uint32_t first;
        int32_t last;
        bool shared;
    };
    for (const Case& c : {Case{'a', 'b', false}, Case{'a', 'c', true}, Case{'c', 'c', true}, Case{'d', 0x7FFFFFFF, false},
                          Case{'a', -1, false}, Case{'z', 'a', false}, Case{0, 0x7FFFFFFF, true},
                          Case{0x10FFFF, INT32_MAX, false}}) {
        EXPECT_EQ(SymbolGraph_anySharedCharacter(engine, g, a, b, c.first, c.last), c.shared) << c.first << " " << c.last;
    }
    // Objects of the wrong kind are refused with an error. The code depends on the place: a wrong
    // alphabet gives QU_ERR_INVALID_OBJECT_KIND, a wrong graph QU_ERR_NOT_SUPPORTED, and the build
    // answers the latter as well.
    EXPECT_FALSE(SymbolGraph_anySharedCharacter(engine, g, a, reinterpret_cast<Alphabet*>(g), 'a', 'c'));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT_KIND);
    EXPECT_FALSE(SymbolGraph_anySharedCharacter(engine, reinterpret_cast<SymbolGraph*>(a), a, b, 'a', 'c'));
    EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED);
    EXPECT_FALSE(SymbolGraph_build(engine, reinterpret_cast<SymbolGraph*>(a), 4, 0, &records.list));
    EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED);
    TypeRegistry_destroyObject(engine, g);
}

}  // namespace
}  // namespace qu::test

/*
 * Builds a symbol graph from node records and answers queries on it by node, sequence and
 * position. An entry packs a symbol index above two flag bits; node offsets lead to entries in the
 * simple layout, or to sequence offsets that lead to entries in the grouped one. SymbolGraph_build
 * checks the input, fills its arrays apart from the graph, then clears the graph and hands them
 * over. SymbolGraph_finish must run once the arrays are in place: it picks the access functions
 * for the layout and the entry width, and builds the index from a starting symbol to its nodes.
 * Queries reach those functions through pointers kept in the object.
 */
#include "lang/graph/symbol_graph.h"

#include <array>
#include <cstring>
#include <utility>

#include "base/packed/packed_int_array.h"
#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/serial/serializable.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "base/charset/utf8_codec.h"
#include "lang/alphabet/alphabet.h"
#include "lang/alphabet/symbol_text.h"

namespace qu {
namespace {

// One packed value (a loaded array may have any width up to 32).
inline uint32_t entryAt(const PackedIntArray* entries, uint32_t i) {
    const uint32_t bits = entries->bits;
    // Widened before the multiply, since entry number times width can pass 32 bits. With width 5,
    // entry 6 starts at bit 30: two bits come from word 0 and the other three from word 1, moved
    // up by 2.
    const uint64_t bit = uint64_t(i) * bits;
    const uint32_t shift = uint32_t(bit % 32);
    const uint32_t* word = entries->words + bit / 32;
    uint64_t value = *word >> shift;
    if (shift + bits > 32) value |= uint64_t(word[1]) << (32 - shift);
    // Width 32 goes without a mask because shifting a 32-bit value by 32 is undefined.
    return bits >= 32 ? uint32_t(value) : uint32_t(value) & ((1u << bits) - 1u);
}

// The same for a width known when the graph is finished: the multiply,
// mask and word choice fold into constants, and the second word is read
// without a branch (the first one again when the value does not cross).
template <uint32_t Bits>
inline uint32_t entryAtWidth(const PackedIntArray* entries, uint32_t i) {
    static_assert(Bits >= 1 && Bits < 32);
    const uint64_t bit = uint64_t(i) * Bits;
    const uint32_t shift = uint32_t(bit % 32);
    const uint32_t* word = entries->words + bit / 32;
    uint64_t pair = word[0];
    // Widths that divide 32 never cross a word and skip this. For the others the comparison gives
    // index 0 or 1, so the word after the array's last one is not touched when the value ends
    // inside it.
    if constexpr (32 % Bits != 0) pair |= uint64_t(word[shift + Bits > 32]) << 32;
    return uint32_t(pair >> shift) & ((1u << Bits) - 1u);
}

// Width 0 stands for "any": the general read.
template <uint32_t Bits>
inline uint32_t readEntry(const PackedIntArray* entries, uint32_t i) {
    // The choice must be made at compile time: entryAtWidth does not compile for width 0.
    if constexpr (Bits == 0)
        return entryAt(entries, i);
    else
        return entryAtWidth<Bits>(entries, i);
}

// The range of a node in the next level down; false outside the graph
// (one compare: node + 1 < count also holds count >= 2).
inline bool nodeRange(const SymbolGraph* g, uint16_t node, uint32_t* begin, uint32_t* end) {
    // The sum is made in 32 bits, so node 0xFFFF does not wrap to 0. With 11 offsets, node 9 is
    // the last one answered; with no offsets at all, as in an empty graph, no node is.
    if (uint32_t(node) + 1 >= g->nodeOffsetCount) return false;
    *begin = g->nodeOffsets[node];
    *end = g->nodeOffsets[node + 1];
    return true;
}

// Turns a node and its sequence number into a range of entries, for the grouped layout only. If
// the node's offsets are 4 and 6, sequence 1 reads sequence offsets 5 and 6, and sequence 2 is
// refused. The closing offset after the last sequence makes the read at + 1 valid.
inline bool sequenceRange(const SymbolGraph* g, uint16_t node, uint16_t sequence, uint32_t* begin, uint32_t* end) {
    uint32_t first, last;
    if (!nodeRange(g, node, &first, &last) || sequence >= last - first) return false;
    *begin = g->sequenceOffsets[first + sequence];
    *end = g->sequenceOffsets[first + sequence + 1];
    return true;
}

// Tells the end of a run from positions beyond it. A run of three entries gives values at 0 to 2,
// QU_GRAPH_AT_END at 3 and QU_GRAPH_NO_ENTRY from 4 on; an empty run answers QU_GRAPH_AT_END at 0.
template <uint32_t Bits>
inline uint32_t runEntry(const SymbolGraph* g, uint32_t begin, uint32_t end, uint8_t index) {
    uint32_t length = end - begin;
    if (index < length) return readEntry<Bits>(g->entries, begin + index);
    return index == length ? QU_GRAPH_AT_END : QU_GRAPH_NO_ENTRY;
}

// Gives the run's last entry as long as index stands before it. In a run of three, index 0 and 1
// give the third entry, 2 gives QU_GRAPH_AT_END and 3 QU_GRAPH_NO_ENTRY. Unlike runEntry, an empty
// run answers QU_GRAPH_NO_ENTRY even at 0.
template <uint32_t Bits>
inline uint32_t runLastEntry(const SymbolGraph* g, uint32_t begin, uint32_t end, uint8_t index) {
    uint32_t length = end - begin;
    if (uint32_t(index) + 1 < length) return readEntry<Bits>(g->entries, end - 1);
    return uint32_t(index) + 1 == length ? QU_GRAPH_AT_END : QU_GRAPH_NO_ENTRY;
}

// A node without entries counts as having no sequence, the same answer as for a node outside the
// graph. The grouped count below includes empty sequences.
uint32_t simpleSequenceCount(EngineCore*, const SymbolGraph* g, uint16_t node) {
    uint32_t begin, end;
    return nodeRange(g, node, &begin, &end) && end > begin ? 1 : 0;
}
// The sequence number is ignored, as a node has a single run here; the parameter stays so that
// both layouts share one function type.
template <uint32_t Bits>
uint32_t simpleEntry(EngineCore*, const SymbolGraph* g, uint16_t node, uint16_t, uint8_t index) {
    uint32_t begin, end;
    return nodeRange(g, node, &begin, &end) ? runEntry<Bits>(g, begin, end, index) : QU_GRAPH_NO_ENTRY;
}
template <uint32_t Bits>
uint32_t simpleLastEntry(EngineCore*, const SymbolGraph* g, uint16_t node, uint16_t, uint8_t index) {
    uint32_t begin, end;
    return nodeRange(g, node, &begin, &end) ? runLastEntry<Bits>(g, begin, end, index) : QU_GRAPH_NO_ENTRY;
}
uint32_t simpleSequenceLength(EngineCore*, const SymbolGraph* g, uint16_t node, uint16_t) {
    uint32_t begin, end;
    return nodeRange(g, node, &begin, &end) ? end - begin : 0;
}
uint32_t simpleSequenceTag(EngineCore*, const SymbolGraph*, uint16_t, uint16_t) { return 0; }

uint32_t groupedSequenceCount(EngineCore*, const SymbolGraph* g, uint16_t node) {
    uint32_t begin, end;
    return nodeRange(g, node, &begin, &end) ? end - begin : 0;
}
template <uint32_t Bits>
uint32_t groupedEntry(EngineCore*, const SymbolGraph* g, uint16_t node, uint16_t sequence, uint8_t index) {
    uint32_t begin, end;
    return sequenceRange(g, node, sequence, &begin, &end) ? runEntry<Bits>(g, begin, end, index) : QU_GRAPH_NO_ENTRY;
}
template <uint32_t Bits>
uint32_t groupedLastEntry(EngineCore*, const SymbolGraph* g, uint16_t node, uint16_t sequence, uint8_t index) {
    uint32_t begin, end;
    return sequenceRange(g, node, sequence, &begin, &end) ? runLastEntry<Bits>(g, begin, end, index)
                                                          : QU_GRAPH_NO_ENTRY;
}
uint32_t groupedSequenceLength(EngineCore*, const SymbolGraph* g, uint16_t node, uint16_t sequence) {
    uint32_t begin, end;
    return sequenceRange(g, node, sequence, &begin, &end) ? end - begin : 0;
}
// Tags run parallel to the sequence offsets, so the node's range is enough and the entries are not
// looked at. The answer 0 for a missing sequence cannot be told from a stored tag of 0.
uint32_t groupedSequenceTag(EngineCore*, const SymbolGraph* g, uint16_t node, uint16_t sequence) {
    uint32_t first, last;
    if (!nodeRange(g, node, &first, &last) || sequence >= last - first) return 0;
    return g->sequenceTags[first + sequence];
}

// The entry readers of each layout by width: the built widths (2 to 19)
// and a few more get their own, any other width the general read.
using EntryFunction = uint32_t (*)(EngineCore*, const SymbolGraph*, uint16_t, uint16_t, uint8_t);
struct EntryReaders {
    EntryFunction entry, lastEntry;
};
// Table size, so widths 1 to 23 have their own readers; slot 0 serves the rest.
constexpr uint32_t kWidthsWithReaders = 24;
template <bool Grouped, uint32_t Bits>
constexpr EntryReaders entryReaders() {
    if constexpr (Grouped)
        return {groupedEntry<Bits>, groupedLastEntry<Bits>};
    else
        return {simpleEntry<Bits>, simpleLastEntry<Bits>};
}
template <bool Grouped, uint32_t... Bits>
constexpr auto readerTable(std::integer_sequence<uint32_t, Bits...>) {
    return std::array<EntryReaders, sizeof...(Bits)>{entryReaders<Grouped, Bits>()...};
}
// Index 0 is the general read.
constexpr auto kSimpleReaders = readerTable<false>(std::make_integer_sequence<uint32_t, kWidthsWithReaders>{});
constexpr auto kGroupedReaders = readerTable<true>(std::make_integer_sequence<uint32_t, kWidthsWithReaders>{});

// A graph without entries gets the general reader, which is never reached there because nodeRange
// refuses every node first. The table is indexed by the width itself, so the result holds only for
// this entry array.
EntryReaders readersFor(bool grouped, const PackedIntArray* entries) {
    const uint32_t bits = entries ? entries->bits : 0;
    const uint32_t at = bits < kWidthsWithReaders ? bits : 0;
    return grouped ? kGroupedReaders[at] : kSimpleReaders[at];
}

// The list points into the graph's own index and is valid until the graph is cleared or rebuilt.
// It is null whenever the count is 0. A symbol between the lowest and the highest that starts no
// sequence has two equal offsets.
uint32_t nodesWithSymbol(EngineCore*, const SymbolGraph* g, uint16_t symbol, const uint16_t** list) {
    *list = nullptr;
    if (!g->symbolNodeOffsets || symbol < g->minSymbol || symbol > g->maxSymbol) return 0;
    uint32_t slot = symbol - g->minSymbol;
    uint32_t begin = g->symbolNodeOffsets[slot], end = g->symbolNodeOffsets[slot + 1];
    if (end > begin) *list = g->symbolNodes + begin;
    return end - begin;
}

// The symbol of one code point's text, or QU_NO_SYMBOL.
uint16_t findCodePoint(EngineCore* engine, Alphabet* alphabet, uint32_t c) {
    if (c >= 0xD800 && c < 0xE000) return QU_NO_SYMBOL;  // no text holds a lone surrogate
    uint8_t bytes[4];
    uint32_t n = Utf8_encode(c, bytes);
    // The text looks at the local bytes through this view, so neither may outlive the call.
    ByteBuffer view{bytes, n, n};
    SymbolText text = SymbolText_whole(engine, &view, &Utf8Codec);
    return Alphabet_methods(alphabet)->findSymbol(engine, alphabet, &text);
}

// A count of 0 asks for one element, so callers can take null as failure without a case for empty
// arrays.
template <class T>
T* allocate(EngineCore* engine, uint64_t count) {
    return static_cast<T*>(CoreServices_allocate(engine, sizeof(T), count ? count : 1));
}

// Calls visit(node, first entry) for every non-empty sequence of every node.
template <class Visit>
void forEachFirstEntry(const SymbolGraph* g, Visit visit) {
    bool grouped = g->sequenceOffsets != nullptr;
    // Nodes come in increasing order and the visits of one node follow each other directly.
    // buildSymbolIndex needs both to drop repeats by remembering just the last node.
    for (uint32_t node = 0; node + 1 < g->nodeOffsetCount; ++node) {
        uint32_t begin = g->nodeOffsets[node], end = g->nodeOffsets[node + 1];
        if (!grouped) {
            if (end > begin) visit(uint16_t(node), entryAt(g->entries, begin));
            continue;
        }
        for (uint32_t s = begin; s < end; ++s)
            if (g->sequenceOffsets[s + 1] > g->sequenceOffsets[s])
                visit(uint16_t(node), entryAt(g->entries, g->sequenceOffsets[s]));
    }
}

// Fills the table nodesWithSymbol reads: for each symbol from the lowest to the highest, the
// ascending list of nodes with a sequence starting in it. Relies on the symbols being in
// increasing order and on entries naming existing symbols. It overwrites the two index pointers
// without freeing them, so the graph must have been cleared or newly constructed before.
bool buildSymbolIndex(EngineCore* engine, SymbolGraph* g) {
    g->minSymbol = g->maxSymbol = QU_NO_SYMBOL;
    if (!g->symbolCount) return true;
    g->minSymbol = g->symbols[0];
    g->maxSymbol = g->symbols[g->symbolCount - 1];
    // One slot per symbol in the span plus a closing offset: symbols 10 to 12 need 4.
    const uint32_t slots = uint32_t(g->maxSymbol) - g->minSymbol + 2;
    auto* offsets = static_cast<uint32_t*>(CoreServices_allocateZeroed(engine, 4, slots));
    auto* lastNode = allocate<uint16_t>(engine, slots);
    uint16_t* nodes = nullptr;
    // Pass 1 counts each node once per symbol; pass 2 writes it, each
    // slot's start advancing as its nodes are written and shifted back
    // into place afterwards.
    for (int pass = 1; pass <= 2 && offsets && lastNode; ++pass) {
        // 0xFFFF can stand for "no node yet": there are at most 65536 node offsets, so the highest
        // node is 65534. The reset between the passes makes the second skip the same repeats as
        // the first, which keeps its writes within the counts.
        std::memset(lastNode, 0xFF, 2 * uint64_t(slots));
        if (pass == 2 && !(nodes = allocate<uint16_t>(engine, offsets[slots - 1]))) break;
        forEachFirstEntry(g, [&](uint16_t node, uint32_t entry) {
            uint32_t slot = g->symbols[entry >> 2] - g->minSymbol;
            if (lastNode[slot] == node) return;
            lastNode[slot] = node;
            if (pass == 1)
                ++offsets[slot + 1];
            else
                nodes[offsets[slot]++] = node;
        });
        // Turns counts into starts. Say nodes 3 and 5 start with symbol 10 and node 5 also with
        // 12: the counts 0, 2, 0, 1 become 0, 2, 2, 3, and the last one is the size of the node
        // list.
        if (pass == 1)
            for (uint32_t i = 1; i < slots; ++i) offsets[i] += offsets[i - 1];
    }
    CoreServices_free(engine, lastNode);
    // Null after any of the three allocations failed, so this one test covers them all.
    if (!nodes) {
        CoreServices_free(engine, offsets);
        return false;
    }
    // After pass 2 each start has moved to its slot's end, which is the next slot's start. In the
    // example 2, 2, 3, 3 goes back to 0, 2, 2, 3. Going downwards keeps a value from being
    // overwritten before it is copied.
    for (uint32_t i = slots - 1; i > 0; --i) offsets[i] = offsets[i - 1];
    offsets[0] = 0;
    g->symbolNodeOffsets = offsets;
    g->symbolNodes = nodes;
    return true;
}

void SymbolGraph_destroy(EngineCore* engine, void* object) {
    SymbolGraph_clear(engine, static_cast<SymbolGraph*>(object));
    Object_destroyBase(engine, object, kObjectTypeId);
}

bool SymbolGraph_construct(EngineCore* engine, void* object) {
    if (!Object_constructBase(engine, object, kObjectTypeId)) return false;
    auto* g = static_cast<SymbolGraph*>(object);
    // Zeroes what follows the method pointer and leaves the pointer itself. SymbolGraph_finish
    // then sees no layout arrays and no symbols, and sets up an empty graph that can be queried.
    std::memset(reinterpret_cast<uint8_t*>(g) + sizeof g->methods, 0, sizeof *g - sizeof g->methods);
    return SymbolGraph_finish(engine, g);
}

uint16_t SymbolGraph_storageVersion(EngineCore*, void*) { return kSymbolGraphStorageVersion; }
const ISerializable SymbolGraph_serializable = {SymbolGraph_load, SymbolGraph_storageVersion, SymbolGraph_store,
                                                nullptr};

const MethodTable SymbolGraph_methods = {SymbolGraph_destroy, &SymbolGraph_typeRecord};
const ConstructorTable SymbolGraph_constructors = {SymbolGraph_construct, nullptr, nullptr};
const ClassTable SymbolGraph_classTable = ClassKit_table(
    ClassKit_instanceSize<SymbolGraph>, &SymbolGraph_methods, &SymbolGraph_constructors,
    {.queryInterface = ClassKit_queryOne<kISerializableTypeId, &SymbolGraph_serializable>});

// What the build allocates, freed together unless handed to the graph.
struct BuildArrays {
    EngineCore* engine;
    uint32_t* position = nullptr;  // by node id: 1 + the record's index, 0 for none
    // By symbol id: 0 first marks a symbol as used, then the build replaces the mark with its
    // index among the used ones; all ones means unused.
    uint16_t* symbolIndex = nullptr;
    uint16_t* symbols = nullptr;
    PackedIntArray* entries = nullptr;
    uint32_t* sequenceOffsets = nullptr;
    uint16_t* sequenceTags = nullptr;
    uint32_t* nodeOffsets = nullptr;
    // Frees what is still held on every way out of the build; pointers handed to the graph were
    // set to null. Pass it by reference, since a copy would free the same arrays twice.
    ~BuildArrays() {
        for (void* p : {(void*)position, (void*)symbolIndex, (void*)symbols, (void*)sequenceOffsets,
                        (void*)sequenceTags, (void*)nodeOffsets})
            CoreServices_free(engine, p);
        PackedIntArray_free(engine, entries);
    }
};

// The input's rules: ids distinct and below the bound, symbols below it,
// node and entry numbers within their widths.
bool checkInput(EngineCore* engine, BuildArrays& arrays, uint16_t bound, const SymbolGraphNodeList* list,
                uint64_t* entryCount, uint64_t* sequenceCount) {
    *entryCount = *sequenceCount = 0;
    if (list->count && !list->nodes) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    arrays.position = static_cast<uint32_t*>(CoreServices_allocateZeroed(engine, 4, bound ? bound : 1));
    arrays.symbolIndex = allocate<uint16_t>(engine, bound);
    if (!arrays.position || !arrays.symbolIndex) return false;
    // All ones, which the build later tests as QU_NO_SYMBOL.
    std::memset(arrays.symbolIndex, 0xFF, 2 * uint64_t(bound));
    // The counts first, so that an input too large is refused before its
    // entries are walked.
    for (uint32_t i = 0; i < list->count; ++i) {
        const SymbolGraphNode& node = list->nodes[i];
        // A position already set means the id came before. The bound is tested first, as it is
        // also the size of the array.
        if (node.id >= bound || arrays.position[node.id]) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
        arrays.position[node.id] = i + 1;
        // Sequence numbers are 16 bits wide in the access functions. With at most 65535 distinct
        // ids the total stays within 65535 * 65535 = 4294836225, so the sequence offsets can be
        // counted in 32 bits.
        if (node.count > 0xFFFF) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
        if (node.count && !node.sequences) return Error_fail(engine, QU_ERR_INVALID_POINTER);
        *sequenceCount += node.count;
        for (uint32_t s = 0; s < node.count; ++s) *entryCount += node.sequences[s].length;
    }
    // Offsets are 32 bits wide; the sum is kept in 64 so that it cannot wrap before this test.
    if (*entryCount > UINT32_MAX) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
    for (uint32_t i = 0; i < list->count; ++i) {
        const SymbolGraphNode& node = list->nodes[i];
        for (uint32_t s = 0; s < node.count; ++s) {
            const SymbolGraphSequence& sequence = node.sequences[s];
            // Null arrays are accepted for an empty sequence.
            if (sequence.length && (!sequence.symbols || !sequence.flags))
                return Error_fail(engine, QU_ERR_INVALID_POINTER);
            for (uint32_t k = 0; k < sequence.length; ++k) {
                if (sequence.symbols[k] >= bound) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
                arrays.symbolIndex[sequence.symbols[k]] = 0;
            }
        }
    }
    return true;
}

// The walk by id visits the records in random memory order: fetch the node
// records well ahead, their sequence records nearer and the symbols and
// flags nearest, each level read from what the one before brought in (every
// record was checked already).
inline void prefetchAhead(const SymbolGraphNode* nodes, const uint32_t* position, uint32_t v, uint32_t bound) {
    // Only a hint to the processor, without effect on the result. Ids without a record have
    // position 0 and are skipped, which also keeps the - 1 from wrapping.
    if (v + 16 < bound && position[v + 16]) __builtin_prefetch(&nodes[position[v + 16] - 1]);
    if (v + 8 < bound && position[v + 8]) {
        const SymbolGraphNode& ahead = nodes[position[v + 8] - 1];
        if (ahead.count) __builtin_prefetch(ahead.sequences);
        if (ahead.count > 1) __builtin_prefetch(ahead.sequences + ahead.count - 1);
    }
    if (v + 4 < bound && position[v + 4]) {
        const SymbolGraphNode& near = nodes[position[v + 4] - 1];
        for (uint32_t s = 0; s < near.count && s < 4; ++s) {
            __builtin_prefetch(near.sequences[s].symbols);
            __builtin_prefetch(near.sequences[s].flags);
        }
    }
}

bool isA(EngineCore* engine, void* object, uint32_t typeId) {
    TypeHandle type = TypeRegistry_find(engine, typeId);
    return object && type && Object_isInstanceOf(engine, object, type);
}

}  // namespace

// Two flag bits plus enough bits for any index below the count. Five symbols give log 2 and width
// 5: three bits for the indexes 0 to 4 and two for the flag. No symbols leave just the flag bits.
uint8_t SymbolGraph_entryBits(uint32_t symbolCount) {
    if (symbolCount <= 1) return symbolCount ? 3 : 2;
    uint8_t log = 0;
    while ((symbolCount >> (log + 1)) != 0) ++log;
    return uint8_t(log + 3);
}

void SymbolGraph_clear(EngineCore* engine, SymbolGraph* g) {
    CoreServices_free(engine, g->symbols);
    PackedIntArray_free(engine, g->entries);
    CoreServices_free(engine, g->sequenceOffsets);
    CoreServices_free(engine, g->sequenceTags);
    CoreServices_free(engine, g->nodeOffsets);
    CoreServices_free(engine, g->symbolNodeOffsets);
    CoreServices_free(engine, g->symbolNodes);
    // Kept aside because the memset wipes the whole object, and without its methods the object
    // could no longer be destroyed or queried for its type.
    const MethodTable* methods = g->methods;
    std::memset(g, 0, sizeof *g);
    g->methods = methods;
    g->minSymbol = g->maxSymbol = QU_NO_SYMBOL;
    // The simple functions go back in so that a cleared graph can still be called: with no node
    // offsets they answer none.
    g->sequenceCount = simpleSequenceCount;
    g->entry = simpleEntry<0>;
    g->lastEntry = simpleLastEntry<0>;
    g->sequenceLength = simpleSequenceLength;
    g->sequenceTag = simpleSequenceTag;
    g->nodesWithSymbol = nodesWithSymbol;
}

// The readers chosen here are fixed to the present entry width and layout, so replacing the arrays
// later calls for another finish. False means the index could not be allocated; the callers that
// load or build then clear the graph.
bool SymbolGraph_finish(EngineCore* engine, SymbolGraph* g) {
    bool grouped = g->sequenceOffsets != nullptr;
    g->sequenceCount = grouped ? groupedSequenceCount : simpleSequenceCount;
    const EntryReaders readers = readersFor(grouped, g->entries);
    g->entry = readers.entry;
    g->lastEntry = readers.lastEntry;
    g->sequenceLength = grouped ? groupedSequenceLength : simpleSequenceLength;
    g->sequenceTag = grouped ? groupedSequenceTag : simpleSequenceTag;
    g->nodesWithSymbol = nodesWithSymbol;
    return buildSymbolIndex(engine, g);
}

// Until the clear near the end the graph is not touched, so refused input or a failed allocation
// leaves its old content usable. Only a failure in the final step empties it.
bool SymbolGraph_build(EngineCore* engine, SymbolGraph* g, uint16_t bound, uint8_t attribute,
                       const SymbolGraphNodeList* list) {
    if (!isA(engine, g, kSymbolGraphTypeId)) return Error_fail(engine, QU_ERR_NOT_SUPPORTED);
    if (!list) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    BuildArrays arrays{engine};
    uint64_t entryCount, sequenceCount;
    if (!checkInput(engine, arrays, bound, list, &entryCount, &sequenceCount)) return false;
    const uint32_t n = list->count;
    uint32_t used = 0;
    // Numbers the used symbols in increasing order: with 3, 7 and 9 in use they become 0, 1 and 2.
    // The symbol table is thereby sorted, which the index build needs to find the lowest and
    // highest at its ends.
    for (uint32_t v = 0; v < bound; ++v)
        if (arrays.symbolIndex[v] == 0) arrays.symbolIndex[v] = uint16_t(used++);
    if (used == 0) {
        // Only empty sequences: nothing to keep, as the stored form keeps
        // nothing either.
        SymbolGraph_clear(engine, g);
        g->attribute = attribute;
        return SymbolGraph_finish(engine, g);
    }
    const bool grouped = sequenceCount > n;
    arrays.symbols = allocate<uint16_t>(engine, used);
    arrays.entries = PackedIntArray_create(engine, SymbolGraph_entryBits(used), uint32_t(entryCount));
    arrays.nodeOffsets = allocate<uint32_t>(engine, uint64_t(bound) + 1);
    if (grouped) {
        arrays.sequenceOffsets = allocate<uint32_t>(engine, sequenceCount + 1);
        arrays.sequenceTags = allocate<uint16_t>(engine, sequenceCount + 1);
    }
    if (!arrays.symbols || !arrays.entries || !arrays.nodeOffsets ||
        (grouped && (!arrays.sequenceOffsets || !arrays.sequenceTags)))
        return false;
    // The ids are distinct and below the bound: the walk over the ids
    // places the records in id order without a sort.

    uint8_t hasFlag1 = 0, hasFlag3 = 0;
    uint32_t entryNumber = 0, sequenceNumber = 0;
    uint32_t chunk[256];
    // One walk fills the symbol table, offsets and entries together. An id without a record still
    // gets its offset, hence an empty range: with bound 4 and three entries under node 2 alone,
    // the simple offsets are 0, 0, 0, 3, 3.
    for (uint32_t v = 0; v < bound; ++v) {
        if (arrays.symbolIndex[v] != QU_NO_SYMBOL) arrays.symbols[arrays.symbolIndex[v]] = uint16_t(v);
        arrays.nodeOffsets[v] = grouped ? sequenceNumber : entryNumber;
        if (!arrays.position[v]) continue;
        prefetchAhead(list->nodes, arrays.position, v, bound);
        const SymbolGraphNode& node = list->nodes[arrays.position[v] - 1];
        for (uint32_t s = 0; s < node.count; ++s) {
            const SymbolGraphSequence& sequence = node.sequences[s];
            if (grouped) {
                arrays.sequenceOffsets[sequenceNumber] = entryNumber;
                arrays.sequenceTags[sequenceNumber++] = sequence.tag;
            }
            // Entries are gathered in batches of up to 256, so a sequence of 600 is written in
            // runs of 256, 256 and 88.
            for (uint32_t k = 0; k < sequence.length;) {
                uint32_t m = 0;
                for (; m < 256 && k < sequence.length; ++m, ++k) {
                    uint16_t flag = sequence.flags[k];
                    hasFlag1 |= flag == 1;
                    hasFlag3 |= flag == 3;
                    // Index 5 with flag 3 becomes 5 * 4 + 3 = 23. The mask keeps a flag from
                    // spilling into the index.
                    chunk[m] = uint32_t(arrays.symbolIndex[sequence.symbols[k]]) << 2 | (flag & 3u);
                }
                PackedIntArray_setRun(engine, arrays.entries, entryNumber, chunk, int32_t(m));
                entryNumber += m;
            }
        }
    }
    // Closes the last node's range, which nodeRange reads at node + 1.
    arrays.nodeOffsets[bound] = grouped ? sequenceNumber : entryNumber;
    if (grouped) {
        arrays.sequenceOffsets[sequenceNumber] = entryNumber;
        // The tags are as many as the offsets, closing one included, because SymbolGraph_store
        // writes both arrays with the same count.
        arrays.sequenceTags[sequenceNumber] = 0;
    }

    // Must come before the assignments below, as it frees the old arrays and zeroes the fields.
    // The input list is no longer read from here on.
    SymbolGraph_clear(engine, g);
    g->attribute = attribute;
    g->hasFlag1 = hasFlag1;
    g->hasFlag3 = hasFlag3;
    g->symbolCount = uint16_t(used);
    // The exchange moves ownership: the graph holds the array and the destructor of BuildArrays
    // finds null.
    g->symbols = std::exchange(arrays.symbols, nullptr);
    g->entries = std::exchange(arrays.entries, nullptr);
    g->sequenceOffsetCount = grouped ? uint32_t(sequenceCount + 1) : 0;
    g->sequenceOffsets = std::exchange(arrays.sequenceOffsets, nullptr);
    g->sequenceTags = std::exchange(arrays.sequenceTags, nullptr);
    g->nodeOffsetCount = uint32_t(bound) + 1;
    g->nodeOffsets = std::exchange(arrays.nodeOffsets, nullptr);
    if (SymbolGraph_finish(engine, g)) return true;
    SymbolGraph_clear(engine, g);
    return false;
}

// Looks for a character in the range that both alphabets have and whose symbol in a, taken as a
// node, has a non-empty sequence. False also stands for a refused argument, which is then reported
// through the engine's error.
bool SymbolGraph_anySharedCharacter(EngineCore* engine, SymbolGraph* g, Alphabet* a, Alphabet* b, uint32_t first,
                                    int32_t last) {
    if (!isA(engine, g, kSymbolGraphTypeId)) return Error_fail(engine, QU_ERR_NOT_SUPPORTED);
    if (!isA(engine, a, QU_TYPE_ALPHABET) || !isA(engine, b, QU_TYPE_ALPHABET))
        return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    // An empty range when last is below first or below 0; no code point
    // lies past U+10FFFF.
    if (last < 0) return false;
    uint32_t end = uint32_t(last) < 0x10FFFFu ? uint32_t(last) : 0x10FFFFu;
    for (uint32_t c = first; c <= end; ++c) {
        uint16_t s = findCodePoint(engine, a, c);
        if (s == QU_NO_SYMBOL) continue;
        uint32_t sequences = g->sequenceCount(engine, g, s);
        for (uint32_t i = 0; i < sequences; ++i) {
            // An empty sequence answers QU_GRAPH_AT_END at position 0 and does not count.
            if (g->entry(engine, g, s, uint16_t(i), 0) >= QU_GRAPH_AT_END) continue;
            if (findCodePoint(engine, b, c) != QU_NO_SYMBOL) return true;
        }
    }
    return false;
}

const SymbolGraphFunctions SymbolGraph_functions = {SymbolGraph_build, SymbolGraph_anySharedCharacter};

const TypeRecord SymbolGraph_typeRecord = ClassKit_class(kSymbolGraphTypeId, kObjectTypeId, &SymbolGraph_classTable,
                                                         {.publicTable = &SymbolGraph_functions});

}  // namespace qu

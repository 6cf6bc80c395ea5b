// The graph's stored form (version 513) and the older ones it loads: 512,
// whose simple graphs stored a final node offset one too high, and the
// forms below 512 with per-symbol flags and packed node offsets. Every count
// is bounded by the bytes the record still holds before it sizes an
// allocation, and every offset and entry is checked before the graph
// answers a query, so that damaged data is refused rather than read past.
#include <cstring>

#include "base/packed/packed_int_array.h"
#include "core/engine/core_services.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/stream/record_stream.h"
#include "lang/graph/symbol_graph.h"

namespace qu {
namespace {

constexpr uint16_t kFixedFinalOffsetVersion = 513;
constexpr uint16_t kSequenceLevelVersion = 512;
constexpr uint32_t kMaxNodeOffsets = 65536;

// A source of unknown length (a callback) costs memory only as its data
// arrives, so a damaged count cannot claim more than the input holds.
template <class T>
bool readArray(EngineCore* engine, InputStream* in, T** out, uint64_t count) {
    if (count > InputStream_bytesLeft(engine, in) / sizeof(T)) return Error_fail(engine, QU_ERR_IO_FAILURE);
    *out = static_cast<T*>(count ? InputStream_readNew(engine, in, sizeof(T), count)
                                 : CoreServices_allocate(engine, sizeof(T), 1));
    return *out != nullptr;
}

template <class T>
bool read(EngineCore* engine, InputStream* in, T* value) {
    return InputStream_read(engine, in, value, sizeof(T), 1);
}

bool nonDecreasing(const uint32_t* values, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i)
        if (values[i] < values[i - 1]) return false;
    return true;
}

// The arrays describe a graph the access operations can walk: offsets
// that rise, stay within the next level and end at its size, entries
// whose symbol index names a symbol, symbols in increasing order.
bool isConsistent(EngineCore* engine, const SymbolGraph* g) {
    for (uint32_t i = 1; i < g->symbolCount; ++i)
        if (g->symbols[i] <= g->symbols[i - 1]) return false;
    const PackedIntArray* entries = g->entries;
    if (entries->bits < 2 || entries->bits > 32) return false;
    uint32_t chunk[256];
    for (uint32_t i = 0; i < entries->count; i += 256) {
        uint32_t n = entries->count - i < 256 ? entries->count - i : 256;
        PackedIntArray_getRun(engine, entries, i, chunk, int32_t(n));
        for (uint32_t k = 0; k < n; ++k)
            if ((chunk[k] >> 2) >= g->symbolCount) return false;
    }
    uint32_t nodeLevelEnd = entries->count;
    if (g->sequenceOffsetCount) {
        if (!nonDecreasing(g->sequenceOffsets, g->sequenceOffsetCount) ||
            g->sequenceOffsets[g->sequenceOffsetCount - 1] != entries->count)
            return false;
        nodeLevelEnd = g->sequenceOffsetCount - 1;
    }
    if (!g->nodeOffsetCount) return true;
    return nonDecreasing(g->nodeOffsets, g->nodeOffsetCount) && g->nodeOffsets[g->nodeOffsetCount - 1] == nodeLevelEnd;
}

bool loadCurrent(EngineCore* engine, SymbolGraph* g, ObjectReader* reader, uint16_t version) {
    InputStream* in = reader->currentStream;
    if (!read(engine, in, &g->attribute) || !readArray(engine, in, &g->symbols, g->symbolCount) ||
        !read(engine, in, &g->hasFlag1) || !read(engine, in, &g->hasFlag3))
        return false;
    g->entries = PackedIntArray_load(engine, reader);
    if (!g->entries || !read(engine, in, &g->sequenceOffsetCount)) return false;
    // Each sequence offset comes with a tag: 6 bytes apiece.
    if (g->sequenceOffsetCount > InputStream_bytesLeft(engine, in) / 6) return Error_fail(engine, QU_ERR_IO_FAILURE);
    if (g->sequenceOffsetCount && (!readArray(engine, in, &g->sequenceOffsets, g->sequenceOffsetCount) ||
                                   !readArray(engine, in, &g->sequenceTags, g->sequenceOffsetCount)))
        return false;
    if (!read(engine, in, &g->nodeOffsetCount)) return false;
    if (g->nodeOffsetCount > kMaxNodeOffsets) return Error_fail(engine, QU_ERR_IO_FAILURE);
    if (g->nodeOffsetCount && !readArray(engine, in, &g->nodeOffsets, g->nodeOffsetCount)) return false;
    if (version < kFixedFinalOffsetVersion && !g->sequenceOffsetCount && g->nodeOffsetCount &&
        g->nodeOffsets[g->nodeOffsetCount - 1] > 0)
        g->nodeOffsets[g->nodeOffsetCount - 1] -= 1;
    return true;
}

// Before 512: per-symbol flags and packed symbol indexes, rebuilt into
// entries; packed node offsets; always the simple layout.
bool loadOldest(EngineCore* engine, SymbolGraph* g, ObjectReader* reader) {
    InputStream* in = reader->currentStream;
    uint8_t* flags = nullptr;
    PackedIntArray* indexes = nullptr;
    PackedIntArray* nodes = nullptr;
    bool loaded = read(engine, in, &g->attribute) && readArray(engine, in, &g->symbols, g->symbolCount) &&
                  readArray(engine, in, &flags, g->symbolCount) && (indexes = PackedIntArray_load(engine, reader)) &&
                  (nodes = PackedIntArray_load(engine, reader));
    // An index array without width would claim any number of entries
    // without bytes to hold them.
    if (loaded && (nodes->count > kMaxNodeOffsets || (indexes->count && indexes->bits == 0)))
        loaded = Error_fail(engine, QU_ERR_IO_FAILURE);
    if (loaded) {
        g->entries = PackedIntArray_create(engine, SymbolGraph_entryBits(g->symbolCount), indexes->count);
        g->nodeOffsets = static_cast<uint32_t*>(CoreServices_allocate(engine, 4, nodes->count ? nodes->count : 1));
        loaded = g->entries && g->nodeOffsets;
    }
    for (uint32_t i = 0; loaded && i < indexes->count; ++i) {
        uint32_t index;
        PackedIntArray_getRun(engine, indexes, i, &index, 1);
        if (index >= g->symbolCount) {
            loaded = Error_fail(engine, QU_ERR_IO_FAILURE);
            break;
        }
        uint8_t flag = flags[index] & 4 ? 3 : flags[index] & 3;
        g->hasFlag1 |= flag == 1;
        g->hasFlag3 |= flag == 3;
        uint32_t entry = index << 2 | flag;
        PackedIntArray_setRun(engine, g->entries, i, &entry, 1);
    }
    if (loaded) {
        g->nodeOffsetCount = nodes->count;
        PackedIntArray_getRun(engine, nodes, 0, g->nodeOffsets, int32_t(nodes->count));
    }
    CoreServices_free(engine, flags);
    PackedIntArray_free(engine, indexes);
    PackedIntArray_free(engine, nodes);
    return loaded;
}

}  // namespace

bool SymbolGraph_load(EngineCore* engine, void* object, ObjectReader* reader, uint16_t version) {
    auto* g = static_cast<SymbolGraph*>(object);
    SymbolGraph_clear(engine, g);
    uint16_t count = 0;
    if (!read(engine, reader->currentStream, &count)) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    if (count) {
        g->symbolCount = count;
        bool loaded = version >= kSequenceLevelVersion ? loadCurrent(engine, g, reader, version)
                                                       : loadOldest(engine, g, reader);
        if (loaded && !isConsistent(engine, g)) loaded = Error_fail(engine, QU_ERR_IO_FAILURE);
        if (!loaded) {
            SymbolGraph_clear(engine, g);
            return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
        }
    }
    if (SymbolGraph_finish(engine, g)) return true;
    SymbolGraph_clear(engine, g);
    return false;
}

bool SymbolGraph_store(EngineCore* engine, void* object, ObjectWriter* writer) {
    const auto* g = static_cast<const SymbolGraph*>(object);
    OutputStream* out = writer->currentStream;
    auto write = [&](const void* values, uint64_t size, uint64_t count) {
        return !count || OutputStream_write(engine, out, values, size, count);
    };
    if (!write(&g->symbolCount, 2, 1)) return false;
    if (!g->symbolCount) return true;
    return write(&g->attribute, 1, 1) && write(g->symbols, 2, g->symbolCount) && write(&g->hasFlag1, 1, 1) &&
           write(&g->hasFlag3, 1, 1) && PackedIntArray_store(engine, g->entries, writer) &&
           write(&g->sequenceOffsetCount, 4, 1) && write(g->sequenceOffsets, 4, g->sequenceOffsetCount) &&
           write(g->sequenceTags, 2, g->sequenceOffsetCount) && write(&g->nodeOffsetCount, 4, 1) &&
           write(g->nodeOffsets, 4, g->nodeOffsetCount);
}

}  // namespace qu

// Symbol graphs (SymbolGraph, type 44): nodes with ordered sequences of
// flagged symbol entries in one packed array, in a simple layout (one run of
// entries per node) or a grouped one (sequences with tags), a per-symbol
// index of the nodes whose sequences start with a symbol, and the stored
// form (version 513; 512 and older forms loaded). The six access
// operations live in the object and answer "none" outside the graph.
#pragma once

#include <quillora/quillora.h>
#include <quillora/quillora_lang.h>

namespace qu {

constexpr uint32_t kSymbolGraphTypeId = QU_TYPE_SYMBOL_GRAPH;
constexpr uint16_t kSymbolGraphStorageVersion = 513;

using ::SymbolGraph;
using ::SymbolGraphFunctions;

bool SymbolGraph_build(EngineCore* engine, SymbolGraph* graph, uint16_t bound, uint8_t attribute,
                       const SymbolGraphNodeList* nodes);
bool SymbolGraph_anySharedCharacter(EngineCore* engine, SymbolGraph* graph, Alphabet* a, Alphabet* b, uint32_t first,
                                    int32_t last);

// Frees every array of the graph and leaves it empty.
void SymbolGraph_clear(EngineCore* engine, SymbolGraph* graph);
// With the arrays in place (already checked): the symbol index and the
// access operations of the layout.
bool SymbolGraph_finish(EngineCore* engine, SymbolGraph* graph);
// Packed entry width for U used symbols.
uint8_t SymbolGraph_entryBits(uint32_t symbolCount);

bool SymbolGraph_load(EngineCore* engine, void* graph, ObjectReader* reader, uint16_t storedVersion);
bool SymbolGraph_store(EngineCore* engine, void* graph, ObjectWriter* writer);

extern const SymbolGraphFunctions SymbolGraph_functions;
extern const TypeRecord SymbolGraph_typeRecord;

}  // namespace qu

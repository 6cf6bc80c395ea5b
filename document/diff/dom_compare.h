// Tree comparison: how different two nodes are, and the alignment of two
// child lists by a weighted edit distance (the entries [4] and [5] of the
// extension chain's public table). The nodes may belong to trees with
// different string pools.
#pragma once

#include <quillora/quillora.h>

namespace qu {

// Comparisons nested deeper than this fail with QU_ERR_LIMIT_EXCEEDED: each
// level costs native stack, and no file the engine reads is deeper.
constexpr uint32_t kDomCompareDepthMax = 1024;
// Child lists up to this length are aligned without the heap.
constexpr uint32_t kDomAlignLocalMax = 10;

float DomExtensionChain_nodeDissimilarity(EngineCore* engine, DomExtensionChain* chain, DomNodeRecord* a,
                                          DomTree* treeA, DomNodeRecord* b, DomTree* treeB,
                                          DomComparisonScratch* scratch);
float DomExtensionChain_nodeDissimilarityEntry(EngineCore* engine, DomExtensionChain* chain, DomNodeRecord* a,
                                               DomTree* treeA, DomNodeRecord* b, DomTree* treeB);
bool DomExtensionChain_alignChildrenWith(EngineCore* engine, DomExtensionChain* chain, DomNodeRecord* a,
                                         DomTree* treeA, DomNodeRecord* b, DomTree* treeB, float* distance,
                                         DomAlignment* alignment, DomComparisonScratch* scratch);
bool DomExtensionChain_alignChildren(EngineCore* engine, DomExtensionChain* chain, DomNodeRecord* a, DomTree* treeA,
                                     DomNodeRecord* b, DomTree* treeB, float* distance, DomAlignment* alignment);

}  // namespace qu

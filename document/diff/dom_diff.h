// Differences of two document subtrees as change lists of edit records,
// replayed onto a tree like a redo; the public table of DomHistory.
#pragma once

#include <quillora/quillora.h>

namespace qu {

uint8_t DomDiff_modeOfValueKind(uint32_t valueKind);

DomChangeList* DomHistory_diff(EngineCore* engine, DomNodeRecord* a, DomNodeRecord* b, DomTree* treeA, DomTree* treeB,
                               DomExtensionChain* chain, DomTree* target);
bool DomHistory_applyChanges(EngineCore* engine, DomTree* tree, DomChangeList* changes);
void DomHistory_releaseChanges(EngineCore* engine, DomChangeList* changes);
DomChangeFilter DomHistory_filterChanges(EngineCore* engine, DomChangeList* changes, DomChangeFilter filter,
                                         void* user);
DomEditRecord* DomHistory_firstChange(EngineCore* engine, DomChangeList* changes);

// DomTree slots 68-71: the entries above with this tree as tree A.
void* DomTree_diff(EngineCore* engine, DomTree* tree, DomNodeRecord* a, DomNodeRecord* b, DomTree* treeB,
                   DomExtensionChain* chain);
bool DomTree_applyChanges(EngineCore* engine, DomTree* tree, void* changes);
void DomTree_releaseChanges(EngineCore* engine, DomTree* tree, void* changes);
void* DomTree_filterChanges(EngineCore* engine, DomTree* tree, void* changes, void* filter);

extern const DomHistoryFunctions DomHistory_functions;

}  // namespace qu

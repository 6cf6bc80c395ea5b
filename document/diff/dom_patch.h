// Patches: a difference of two subtrees as entries addressed by paths of
// child indexes, so that it can be checked against and applied to any tree
// of the same shape, with "tag" attributes renumbered through a map.
#pragma once

#include <quillora/quillora.h>

namespace qu {

DomPatch* DomHistory_createPatch(EngineCore* engine, DomNodeRecord* a, DomNodeRecord* b, DomTree* treeA,
                                 DomTree* treeB, DomExtensionChain* chain);
bool DomHistory_checkPatch(EngineCore* engine, DomHistory* history, DomTree* tree, DomNodeRecord* start,
                           const DomPatch* patch, uint8_t* applicable);
bool DomHistory_applyPatch(EngineCore* engine, DomHistory* history, DomTree* tree, DomNodeRecord* start,
                           const DomPatch* patch, const DomTagMap* tags);
void DomHistory_releasePatch(EngineCore* engine, DomPatch* patch);

// DomTree slots 65-67: the entries above with this tree and its history.
void* DomTree_createPatch(EngineCore* engine, DomTree* tree, DomNodeRecord* a, DomNodeRecord* b, DomTree* treeB,
                          DomExtensionChain* chain);
bool DomTree_checkPatch(EngineCore* engine, DomTree* tree, DomNodeRecord* start, void* patch, uint8_t* applicable);
bool DomTree_applyPatch(EngineCore* engine, DomTree* tree, DomNodeRecord* start, void* patch, void* tags);

}  // namespace qu

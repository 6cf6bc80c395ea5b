// DomNode (type 3021): the counted handle through which callers outside a
// tree hold one of its nodes. It keeps the tree and the node alive and asks
// the extensions of the node's namespace for what its fixed interfaces do
// not answer.
#pragma once

#include <quillora/quillora.h>

namespace qu {

constexpr uint32_t kDomNodeTypeId = QU_TYPE_DOM_NODE;
constexpr uint32_t kIDomTreeTypeId = QU_TYPE_IDOM_TREE;
constexpr uint32_t kIDomNodeTypeId = QU_TYPE_IDOM_NODE;

using ::DomNode;
using ::DomNodeMethods;
using ::DomNodeParams;

// A new handle with no references yet; NULL with the error recorded.
DomNode* DomNode_create(EngineCore* engine, DomTree* tree, DomNodeRecord* node);
// A new handle behind a new external reference for the caller.
ObjectReference* DomNode_handOut(EngineCore* engine, DomTree* tree, DomNodeRecord* node);

bool DomNode_setNode(EngineCore* engine, DomNode* handle, DomNodeRecord* node);
void DomNode_cacheInfo(EngineCore* engine, DomNode* handle);
int32_t DomNode_equals(EngineCore* engine, void* handle, void* other);
bool DomNode_print(EngineCore* engine, void* handle, TextPrinter* printer);

extern const TypeRecord DomNode_typeRecord;

}  // namespace qu

// IDomTree (3030) and IDomNode (3031): documents for applications, through
// object references. Trees create, import and parse nodes; node handles
// navigate and edit, each edit checked before the tree sees it.
#pragma once

#include <quillora/quillora.h>

namespace qu {

// The handle behind a reference when it stands on a node; NULL with `code`
// recorded otherwise.
DomNode* DomInterface_node(EngineCore* engine, ObjectReference* reference, uint32_t code);
// A new reference to a new handle on a node just created: when none can be
// made, the node goes again.
ObjectReference* DomInterface_handOutCreated(EngineCore* engine, DomTree* tree, DomNodeRecord* node);

extern const IDomTreeFunctions IDomTree_functions;
extern const IDomNodeFunctions IDomNode_functions;
extern const TypeRecord IDomTree_typeRecord;
extern const TypeRecord IDomNode_typeRecord;

}  // namespace qu

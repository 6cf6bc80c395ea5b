// What the document media handlers (XML and BDOM) store: a DomTree, or a
// DomNode, whose node is written as the only content of a document of its
// own.
#pragma once

#include "io/media/media_handler.h"

namespace qu {

bool DomMediaHandler_canStore(EngineCore* engine, MediaHandler* handler, void* object);
// The tree to write for `object`; *copy tells whether it is a copy the caller
// releases. NULL with the error recorded when the object is neither or its
// copy fails.
DomTree* DomMediaHandler_treeToStore(EngineCore* engine, void* object, bool* copy);

}  // namespace qu

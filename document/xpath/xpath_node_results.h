// XPath results as node handles: what IXPath answers on a DomNode (its tree,
// its node as the context), the NODE result kind of IXPath_evaluate and the
// node an iterator stands on.
#pragma once

#include <quillora/quillora.h>

#include <cstdarg>

namespace qu {

struct XPathIterator;

// The tree and context node of an IXPath target: a DomTree (its document)
// or a DomNode (its node); false with QU_ERR_NOT_SUPPORTED for others.
bool XPathTarget_resolve(EngineCore* engine, ObjectReference* reference, DomTree** tree, DomNodeRecord** context);

// Counts the matches, calling back with a DomNode reference on each. One
// handle moves from match to match; a handle the callback kept (an
// external reference taken on it) stays on its node and a fresh one serves
// the later matches. -1 on failure.
int32_t XPathNodeResults_evaluateV(EngineCore* engine, ObjectReference* handle, DomTree* tree,
                                   DomNodeRecord* context, XPathResultCallback callback, void* user,
                                   const char* format, va_list args);

// A new reference to a new handle on the iterator's current node.
ObjectReference* XPathNodeResults_current(EngineCore* engine, XPathIterator* iterator);

}  // namespace qu

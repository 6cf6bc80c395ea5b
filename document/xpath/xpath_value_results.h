// Typed results of IXPath_evaluate: visitors that read each selected node's
// value, convert it to the result kind the caller asked for and call the
// caller back with it.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

// What the visitors call back (their user pointer).
struct XPathResultTarget {
    ObjectReference* engine;  // the handle the caller evaluates with
    XPathResultCallback callback;
    void* user;
};

// The visitor of a value kind (INT64, DOUBLE, BOOL, STRING); NULL for any other kind.
XPathVisitor XPathValueResults_visitor(uint32_t kind);

}  // namespace qu

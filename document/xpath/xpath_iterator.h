// XPathIterator (type 3022, an Iterator): one incremental evaluation that
// stands on one selected node at a time. It holds its tree and context
// node and evaluates a query of its own, so it stays sound across calls;
// an edit of the tree makes it refuse to move or read.
// IXPath (3032) and IXPathIterator (3033): the public faces.
#pragma once

#include <quillora/quillora.h>

#include "document/xpath/xpath_evaluator.h"

namespace qu {

constexpr uint32_t kXPathIteratorTypeId = QU_TYPE_XPATH_ITERATOR;
constexpr uint32_t kIXPathTypeId = QU_TYPE_IXPATH;
constexpr uint32_t kIXPathIteratorTypeId = QU_TYPE_IXPATH_ITERATOR;

struct XPathIterator {
    RefCountedObject base;
    XPathEvaluation evaluation;
    DomNodeRecord* current;           // NULL at the end
    XPathEvaluationOptions* caller;   // may be NULL
    XPathEvaluationOptions own;       // visitor: keeps the match as `current`
    DomTree* tree;                    // held
    DomNodeRecord* context;           // retained
    DomMutableQuery* query;           // owned; NULL for a ready query state
    uint32_t editCount;               // the tree's at the start
    uint32_t position;                // 0-based index of `current`
};

bool XPathIterator_init(EngineCore* engine, void* iterator, const void* parameters, uint64_t size, ...);
bool XPathIterator_initV(EngineCore* engine, void* iterator, const void* parameters, uint64_t size, va_list args);
bool XPathIterator_equals(EngineCore* engine, XPathIterator* a, XPathIterator* b);
bool XPathIterator_isAtEnd(EngineCore* engine, XPathIterator* iterator);
bool XPathIterator_next(EngineCore* engine, XPathIterator* iterator);
// The tree was not edited since the iterator started; QU_ERR_INVALID_STATE otherwise.
bool XPathIterator_isCurrent(EngineCore* engine, const XPathIterator* iterator);

struct XPathIteratorMethods {
    MethodTable header;
    decltype(&XPathIterator_equals) equals;
    decltype(&XPathIterator_isAtEnd) isAtEnd;
    decltype(&XPathIterator_next) next;
};

extern const XPathIteratorFunctions XPathIterator_functions;
extern const TypeRecord XPathIterator_typeRecord;
extern const IXPathFunctions IXPath_functions;
extern const IXPathIteratorFunctions IXPathIterator_functions;
extern const TypeRecord IXPath_typeRecord;
extern const TypeRecord IXPathIterator_typeRecord;

}  // namespace qu

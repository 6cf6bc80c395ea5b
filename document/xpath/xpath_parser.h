// XPathParser (type 3051, derived from LrParser): the generated LALR(1)
// parser of XPath expressions. Its reductions build the compiled query:
// steps, predicate trees and the placeholder bindings in text order. The
// stack is fixed at 100 entries; a deeper expression is refused.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "document/parser/lr_parser.h"

namespace qu {

constexpr uint32_t kXPathParserTypeId = QU_TYPE_XPATH_PARSER;
constexpr uint32_t kXPathParserStack = 100;

// A right value of a comparison; `key` orders placeholders by their place in the text.
struct XPathRightValue {
    uint32_t kind;
    uint8_t placeholder;
    uint8_t reserved[3];
    uint64_t key;
    uint64_t value;
};

// A predicate's operand before its filter exists.
struct XPathOperand {
    uint32_t axis;
    uint8_t kind;
    uint8_t arithmetic;
    uint8_t placeholder;
    uint8_t reserved;
    uint64_t key;
    uint32_t offset;  // n of first() + n
    uint32_t reserved2;
    uint8_t* name;  // owned; NULL any
};

struct XPathNumber {
    uint32_t kind;  // QU_VALUE_INT32 or QU_VALUE_FLOAT
    uint32_t reserved;
    int64_t integer;  // folded in 64 bits, range-checked when used
    float real;
};

struct XPathStepList {
    DomQueryNode* first;
    DomQueryNode* last;
};

union XPathValue {
    LexerToken* token;
    DomMutableQuery* query;
    DomQueryNode* step;
    XPathStepList list;
    DomQueryFilter* filter;
    uint32_t code;
    uint8_t* text;
    XPathOperand operand;
    XPathRightValue right;
    XPathNumber number;
    uint8_t bytes[40];
};
static_assert(sizeof(XPathValue) == 40, "semantic values are 40 bytes");

struct XPathStackEntry {
    XPathValue value;
    uint16_t state;
    uint8_t symbol;
};
static_assert(sizeof(XPathStackEntry) == 48, "stack entries are 48 bytes");

struct XPathPendingBinding {
    DomQueryBinding binding;
    uint64_t key;
};

struct XPathParser {
    LrParser base;
    XPathStackEntry stack[kXPathParserStack];
    int32_t top;  // -1: empty
    int32_t errors;
    uint8_t resultSymbol;
    XPathValue result;
    void* target;
    XPathPendingBinding* bindings;
    uint32_t bindingCount;
    uint32_t bindingCapacity;
};

// Takes the accepted query out of the parser (NULL when none).
DomMutableQuery* XPathParser_takeQuery(XPathParser* parser);

extern const LrParserMethods XPathParser_methods;
extern const TypeRecord XPathParser_typeRecord;

}  // namespace qu

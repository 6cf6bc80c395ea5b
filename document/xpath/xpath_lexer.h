// XPathLexer (type 3050, derived from Lexer): cuts an XPath expression
// into the parser's tokens with the generated 16-bit scanner tables. Names
// keep their text, numbers carry their value and quoted strings their
// unescaped text.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "document/lexer/table_scanner.h"

namespace qu {

constexpr uint32_t kXPathLexerTypeId = QU_TYPE_XPATH_LEXER;

// The terminal symbols, as the parser numbers them.
enum XPathToken : int32_t {
    kXPathEnd = 0,
    kXPathOr = 1,
    kXPathAnd = 2,
    kXPathEq = 3,
    kXPathNe = 4,
    kXPathGt = 5,
    kXPathGe = 6,
    kXPathLt = 7,
    kXPathLe = 8,
    kXPathPlus = 9,
    kXPathMinus = 10,
    kXPathAsterisk = 11,
    kXPathModulus = 12,
    kXPathLParenthesis = 13,
    kXPathRParenthesis = 14,
    kXPathDot = 15,
    kXPathSlash = 16,
    kXPathDoubleSlash = 17,
    kXPathNumberSign = 18,
    kXPathDoubleDot = 19,
    kXPathMutableString = 20,
    kXPathLBracket = 21,
    kXPathRBracket = 22,
    kXPathMutableIndex = 23,
    kXPathComma = 24,
    kXPathPosition = 25,
    kXPathMutableInt64 = 26,
    kXPathFirst = 27,
    kXPathIndex = 28,
    kXPathLast = 29,
    kXPathQName = 30,
    kXPathString = 31,
    kXPathContains = 32,
    kXPathStartsWith = 33,
    kXPathEndsWith = 34,
    kXPathFloat = 35,
    kXPathFunctionCall = 36,
    kXPathAtSign = 37,
    kXPathAxisAncestor = 38,  // the twelve other axes follow in order, to 50 (self)
    kXPathAxisSelf = 50,
};

// Start conditions.
enum XPathLexerCondition : uint32_t {
    kXPathInitial = 0,
    kXPathQuoted = 1,
    kXPathEscape = 2,
};

using XPathLexer = LexerSubclass;

int32_t XPathLexer_nextToken(EngineCore* engine, Lexer* lexer);

extern const LexerMethods XPathLexer_methods;
extern const TypeRecord XPathLexer_typeRecord;

}  // namespace qu

// XmlLexer (type 3043, derived from Lexer): cuts XML text into the
// reader's tokens with the generated 16-bit scanner tables. It resolves the
// predefined entities and character references, strips the quotes of
// values and types values that are whole literals (booleans, integers,
// reals). Its tokens carry no positions: every message shows 0:0.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "document/lexer/table_scanner.h"

namespace qu {

constexpr uint32_t kXmlLexerTypeId = QU_TYPE_XML_LEXER;

// Start conditions.
enum XmlLexerCondition : uint32_t {
    kXmlContent = 0,
    kXmlDoctype = 1,
    kXmlTag = 2,
    kXmlDoubleQuoted = 3,
    kXmlSingleQuoted = 4,
};

using XmlLexer = LexerSubclass;

int32_t XmlLexer_nextToken(EngineCore* engine, Lexer* lexer);
bool XmlLexer_getPosition(EngineCore* engine, Lexer* lexer, uint32_t* line, uint32_t* column);

// The code point of a character reference's digits: U+FFFD for 0,
// surrogates, values past U+10FFFF and numbers that overflow.
uint32_t XmlLexer_referenceCodePoint(const uint8_t* digits, const uint8_t* end, uint32_t radix);

extern const LexerMethods XmlLexer_methods;
extern const TypeRecord XmlLexer_typeRecord;

}  // namespace qu

// XmlParser (type 3044, derived from LrParser): the generated LALR(1)
// parser of XML documents. Its reductions send the events of the grammar to
// an XmlSaxHandler; the grammar's output is those events, so the parser
// has no result value.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "document/parser/lr_parser.h"

namespace qu {

constexpr uint32_t kXmlParserTypeId = QU_TYPE_XML_PARSER;
constexpr uint32_t kXmlParserInitialStack = 100;

struct XmlStackEntry {
    uint8_t state;
    uint8_t symbol;
    LexerToken* token;  // a terminal's, retained
};

struct XmlParser {
    LrParser base;
    XmlStackEntry* entries;
    int32_t top;  // -1: empty
    int32_t errors;
    uint32_t capacity;
    uint8_t resultSymbol;  // stays past the last symbol: no result
    void* resultValue;
    XmlSaxHandler* target;
    uint8_t textOpen;
    uint32_t depth;  // open elements, bounded by QU_XML_MAX_DEPTH
};

const LrParserTables& XmlParser_tables();

extern const LrParserMethods XmlParser_methods;
extern const TypeRecord XmlParser_typeRecord;

}  // namespace qu

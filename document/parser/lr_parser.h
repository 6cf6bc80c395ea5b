// LrParser (type 222, abstract): the base of the table-driven LALR(1)
// parsers. It keeps the diagnostics printer and source name, prints rules
// and states for syntax-error reports and drives a lexer into a parser;
// the derived parsers supply tables, stack and reduce actions through the
// sixteen slots, and share the table lookup and error report below.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kLrParserTypeId = QU_TYPE_LR_PARSER;

using ::LrItemRecord;
using ::LrParser;
using ::LrParserFunctions;
using ::LrParserMethods;
using ::LrParserTables;
using ::LrRuleRecord;
using ::LrStackEntryView;

bool LrParser_create(EngineCore* engine, void* object);
void LrParser_destroy(EngineCore* engine, void* object);

void LrParser_printRule(EngineCore* engine, LrParser* parser, uint32_t rule, uint32_t dot, TextPrinter* printer,
                        const char* headFormat, const char* dotText, const char* symbolFormat);
void LrParser_printState(EngineCore* engine, LrParser* parser, uint32_t state, TextPrinter* printer);
int32_t LrParser_run(EngineCore* engine, LrParser* parser, Lexer* lexer, const uint8_t* text, uint8_t stopAtEnd);

inline const LrParserMethods* LrParser_methods(const LrParser* parser) {
    return reinterpret_cast<const LrParserMethods*>(parser->methods);
}

// The action of `state` on `symbol` (a terminal or, after a reduction, the
// left side whose goto is wanted).
constexpr uint32_t LrParserTables_action(const LrParserTables& t, uint32_t state, uint32_t symbol) {
    int32_t offset = t.actionOffset[state];
    if (offset != t.noOffset) {
        uint32_t index = uint32_t(offset) + symbol;
        if (index < t.packedLength && t.packedCheck[index] == symbol) return t.packedAction[index];
    }
    return t.defaultAction[state];
}

// A state that acts by its default alone.
constexpr bool LrParserTables_onlyDefault(const LrParserTables& t, uint32_t state) {
    int32_t offset = t.actionOffset[state];
    if (offset == t.noOffset) return true;
    for (uint32_t s = 0; s < t.symbolCount; ++s) {
        uint32_t index = uint32_t(offset) + s;
        if (index < t.packedLength && t.packedCheck[index] == s) return false;
    }
    return true;
}

// The syntax report: "%s:%d:%d: error: unexpected token %s (%q), expected:"
// and the items of the state on top of the stack.
void LrParser_reportSyntaxError(EngineCore* engine, LrParser* parser, uint32_t state, const LexerToken* token);

extern const LrParserFunctions LrParser_functions;
extern const TypeRecord LrParser_typeRecord;

}  // namespace qu

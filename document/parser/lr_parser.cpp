#include "document/parser/lr_parser.h"

#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/text/text_printer.h"
#include "core/type/class_kit.h"
#include "document/lexer/lexer.h"

namespace qu {
namespace {

const char* Parser_symbolName(EngineCore* engine, LrParser* parser, uint32_t symbol) {
    const char* name = LrParser_methods(parser)->symbolName(engine, parser, symbol);
    return name ? name : "?";
}

const ConstructorTable LrParser_constructors = {LrParser_create, nullptr, nullptr};
const LrParserMethods LrParser_baseMethods = {{LrParser_destroy, &LrParser_typeRecord},
                                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const ClassTable LrParser_classTable =
    ClassKit_table(ClassKit_instanceSize<LrParser>, &LrParser_baseMethods.header, &LrParser_constructors);

}  // namespace

bool LrParser_create(EngineCore* engine, void* object) {
    auto* parser = static_cast<LrParser*>(object);
    if (!Object_construct(engine, parser)) return false;
    parser->printer = nullptr;
    parser->sourceName = "<>";
    return true;
}

void LrParser_destroy(EngineCore* engine, void* object) { Object_destroy(engine, object); }

void LrParser_printRule(EngineCore* engine, LrParser* parser, uint32_t rule, uint32_t dot, TextPrinter* printer,
                        const char* headFormat, const char* dotText, const char* symbolFormat) {
    if (!parser || !printer) return;
    const LrParserMethods* m = LrParser_methods(parser);
    if (rule >= m->ruleCount(engine, parser)) return;
    if (!headFormat) headFormat = "%s ::=";
    if (!dotText) dotText = " *";
    if (!symbolFormat) symbolFormat = " %s";
    TextPrinter_printf(engine, printer, headFormat, Parser_symbolName(engine, parser, m->ruleLhs(engine, parser, rule)));
    uint32_t length = m->ruleLength(engine, parser, rule);
    for (uint32_t i = 0; i < length; ++i) {
        if (i == dot) TextPrinter_printf(engine, printer, "%s", dotText);
        TextPrinter_printf(engine, printer, symbolFormat,
                           Parser_symbolName(engine, parser, m->ruleSymbol(engine, parser, rule, i)));
    }
    if (dot == length) TextPrinter_printf(engine, printer, "%s", dotText);
}

void LrParser_printState(EngineCore* engine, LrParser* parser, uint32_t state, TextPrinter* printer) {
    if (!parser || !printer) return;
    const LrParserMethods* m = LrParser_methods(parser);
    if (state >= m->stateCount(engine, parser)) return;
    uint32_t items = m->stateItemCount(engine, parser, state);
    for (uint32_t i = 0; i < items; ++i) {
        LrParser_printRule(engine, parser, m->itemRule(engine, parser, state, i), m->itemDot(engine, parser, state, i),
                           printer, "  %20s ::=", " *", " %s");
        TextPrinter_printf(engine, printer, "\n");
    }
}

int32_t LrParser_run(EngineCore* engine, LrParser* parser, Lexer* lexer, const uint8_t* text, uint8_t stopAtEnd) {
    if (!parser || !lexer || !text) return Error_fail(engine, QU_ERR_INVALID_POINTER, -1);
    Lexer_detach(engine, lexer);
    if (!Lexer_scanString(engine, lexer, text)) return -1;
    const LrParserMethods* m = LrParser_methods(parser);
    auto nextToken = Lexer_methods(lexer)->nextToken;
    int32_t result = -1;
    for (;;) {
        int32_t code = nextToken(engine, lexer);
        if (stopAtEnd && code == 0) break;
        result = code >= 0 ? m->pushToken(engine, parser, lexer->current) : code;
        if (result < 0 || code == 0) break;
    }
    return result;
}

void LrParser_reportSyntaxError(EngineCore* engine, LrParser* parser, uint32_t state, const LexerToken* token) {
    TextPrinter* printer = parser->printer;
    if (!printer) return;
    const char* source = parser->sourceName ? parser->sourceName : "";
    uint32_t symbol = token ? uint32_t(token->code) : 0;
    const char* text = token && token->text ? reinterpret_cast<const char*>(token->text) : "";
    TextPrinter_printf(engine, printer, "%s:%d:%d: ", source, int(token ? token->startLine : 0),
                       int(token ? token->startColumn : 0));
    TextPrinter_printf(engine, printer, "error: unexpected token %s (%q), expected:\n",
                       Parser_symbolName(engine, parser, symbol), text);
    LrParser_printState(engine, parser, state, printer);
}

const LrParserFunctions LrParser_functions = {LrParser_printRule, LrParser_printState, LrParser_run};

const TypeRecord LrParser_typeRecord = ClassKit_abstractClass(kLrParserTypeId, kObjectTypeId, &LrParser_classTable,
                                                              {.publicTable = &LrParser_functions});

}  // namespace qu

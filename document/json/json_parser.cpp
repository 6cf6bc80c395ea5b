// The JSON grammar: one value, objects of string keys, arrays; nesting is
// held to 1024 levels so deep input cannot exhaust the stack.
#include "document/json/json_parser.h"

#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/text/text_printer.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "document/lexer/lexer.h"

namespace qu {
namespace {

// State of one parse run. `code` is the token under examination: every rule expects its first
// token there already and stops on its own last token, so the caller does the next().
struct Parse {
    EngineCore* engine;
    JsonParser* parser;
    const IJsonEvents* events;
    void* sink;
    int32_t code;

    LexerToken* token() const { return parser->lexer->current; }

    // A negative code is a lexer failure. It ends the parse through the false answers of the
    // callers.
    bool next() {
        code = Lexer_methods(parser->lexer)->nextToken(engine, parser->lexer);
        return code >= 0;
    }

    // Answers false so that a rule can report and fail in one return. Without a printer the
    // message is dropped but the parse still fails; without a token the position prints as 0:0.
    bool error(const char* message) {
        if (TextPrinter* printer = parser->printer) {
            LexerToken* t = token();
            TextPrinter_printf(engine, printer, "%s:%d:%d: error: %s\n", parser->sourceName ? parser->sourceName : "",
                               t ? int(t->startLine) : 0, t ? int(t->startColumn) : 0, message);
        }
        return false;
    }

    bool value(uint32_t depth) {
        LexerToken* t = token();
        switch (code) {
            case QU_JSON_TOKEN_STRING: {
                JsonStringEvent text{reinterpret_cast<const uint8_t*>(t->value), t->valueLength};
                return events->onString(engine, sink, t->valueKind, &text);
            }
            case QU_JSON_TOKEN_BOOL: return events->onBool(engine, sink, t->valueKind, &t->value);
            case QU_JSON_TOKEN_INTEGER: return events->onInteger(engine, sink, t->valueKind, &t->value);
            case QU_JSON_TOKEN_DOUBLE: return events->onDouble(engine, sink, t->valueKind, &t->value);
            case QU_JSON_TOKEN_NULL: return events->onNull(engine, sink, t);
            case QU_JSON_TOKEN_OBJECT_OPEN:
            case QU_JSON_TOKEN_ARRAY_OPEN:
                // The outermost container arrives with depth 0, so with a limit of 1024 the 1024th
                // nested one arrives with 1023 and passes, and the 1025th is refused before the
                // sink hears of it.
                if (depth >= kJsonMaxDepth) {
                    error("nesting too deep");
                    return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
                }
                return code == QU_JSON_TOKEN_OBJECT_OPEN ? object(depth + 1) : array(depth + 1);
            case QU_JSON_TOKEN_END: return error("unexpected end of file");
            default: return error("invalid symbol");
        }
    }

    bool object(uint32_t depth) {
        if (!events->onStartObject(engine, sink, token()) || !next()) return false;
        // A closing brace is accepted only here and after a member. After a comma the loop wants a
        // key, so {"a":1,} fails with "expected a string".
        if (code == QU_JSON_TOKEN_OBJECT_CLOSE) return events->onEndObject(engine, sink);
        if (code == QU_JSON_TOKEN_COMMA) return error("unexpected ','");
        for (;;) {
            if (code != QU_JSON_TOKEN_STRING) return error("expected a string");
            // The key is handed over before next(), while the current token still holds its text.
            if (!events->onKey(engine, sink, reinterpret_cast<const char*>(token()->value)) || !next()) return false;
            if (code != QU_JSON_TOKEN_COLON) return error("expected a ':'");
            // The order is the contract with the sink: onKey, onBeginMember, the value's own
            // events, onEndMember. A false from any of them stops the parse at once, with no
            // closing events.
            if (!next() || !events->onBeginMember(engine, sink) || !value(depth) || !events->onEndMember(engine, sink) ||
                !next())
                return false;
            if (code == QU_JSON_TOKEN_OBJECT_CLOSE) return events->onEndObject(engine, sink);
            if (code != QU_JSON_TOKEN_COMMA) return error("expected a '}'");
            if (!next()) return false;
        }
    }

    bool array(uint32_t depth) {
        if (!events->onStartArray(engine, sink, token()) || !next()) return false;
        if (code == QU_JSON_TOKEN_ARRAY_CLOSE) return events->onEndArray(engine, sink);
        if (code == QU_JSON_TOKEN_COMMA) return error("unexpected ','");
        for (;;) {
            // value() has no case for a closing bracket, so [1,] ends as "invalid symbol" after
            // onBeginElement was already sent.
            if (!events->onBeginElement(engine, sink) || !value(depth) || !events->onEndElement(engine, sink) || !next())
                return false;
            if (code == QU_JSON_TOKEN_ARRAY_CLOSE) return events->onEndArray(engine, sink);
            if (code != QU_JSON_TOKEN_COMMA) return error("expected a ']' or ','");
            if (!next()) return false;
        }
    }
};

// Everything is checked before the first field is written. The parser takes no references to the
// sink, lexer, name or printer, so they must outlive it; that is also why JsonParser_destroy has
// nothing to do.
bool JsonParser_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (size != sizeof(JsonParserParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    const auto* p = static_cast<const JsonParserParams*>(params);
    if (!p->sink || !p->lexer) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    const auto* events = static_cast<const IJsonEvents*>(Object_queryInterface(engine, p->sink, kIJsonEventsTypeId));
    if (!events) return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    TypeHandle lexerType = TypeRegistry_find(engine, QU_TYPE_LEXER);
    // Parse reads the lexer's method table and current token directly, so an object of another
    // type must not get in.
    if (!lexerType || !Object_isInstanceOf(engine, p->lexer, lexerType)) return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    auto* parser = static_cast<JsonParser*>(object);
    parser->sink = p->sink;
    parser->events = events;
    parser->lexer = p->lexer;
    parser->sourceName = p->sourceName;
    parser->printer = p->printer;
    return true;
}

void JsonParser_destroy(EngineCore*, void*) {}

const ConstructorTable JsonParser_constructors = {nullptr, nullptr, JsonParser_construct};
const ClassTable JsonParser_classTable =
    ClassKit_table(ClassKit_instanceSize<JsonParser>, &JsonParser_methods.header, &JsonParser_constructors);

}  // namespace

bool JsonParser_parse(EngineCore* engine, JsonParser* parser) {
    Parse parse{engine, parser, parser->events, parser->sink, 0};
    // next() loads the first token, value() consumes exactly one value, and the last next() must
    // find the end: "1 2" answers false.
    if (!parse.next() || !parse.value(0) || !parse.next()) return false;
    return parse.code == QU_JSON_TOKEN_END;
}

const JsonParserMethods JsonParser_methods = {{JsonParser_destroy, &JsonParser_typeRecord}, JsonParser_parse};

const TypeRecord JsonParser_typeRecord = ClassKit_class(kJsonParserTypeId, kObjectTypeId, &JsonParser_classTable);
const TypeRecord IJsonEvents_typeRecord = ClassKit_interface(kIJsonEventsTypeId, nullptr);

}  // namespace qu

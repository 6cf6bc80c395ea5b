// JsonParser (type 3012): recursive descent over JsonLexer tokens,
// reporting values to a sink that implements IJsonEvents (type 3010).
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kJsonParserTypeId = QU_TYPE_JSON_PARSER;
constexpr uint32_t kIJsonEventsTypeId = QU_TYPE_IJSON_EVENTS;
constexpr uint32_t kJsonMaxDepth = QU_JSON_MAX_DEPTH;

using ::IJsonEvents;
using ::JsonParserParams;

struct JsonParser {
    const MethodTable* methods;
    void* sink;
    const IJsonEvents* events;
    Lexer* lexer;
    const char* sourceName;
    TextPrinter* printer;
};

struct JsonParserMethods {
    MethodTable header;
    bool (*parse)(EngineCore* engine, JsonParser* parser);  // 2
};

// One value, then the end of the input.
bool JsonParser_parse(EngineCore* engine, JsonParser* parser);

extern const JsonParserMethods JsonParser_methods;
extern const TypeRecord JsonParser_typeRecord;
extern const TypeRecord IJsonEvents_typeRecord;

}  // namespace qu

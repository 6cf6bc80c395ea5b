#include "document/json/json_media_handler.h"

#include <initializer_list>

#include "core/type/type_registry.h"
#include "document/json/json_builder.h"
#include "document/json/json_lexer.h"
#include "document/json/json_parser.h"
#include "document/json/json_value.h"
#include "document/lexer/lexer.h"
#include "io/stream/file_stream.h"

namespace qu {
namespace {

const MediaTypeInfo kJsonInfo = {"JSON", "application/json", ".json", nullptr};

const MediaTypeInfo* JsonMediaHandler_info(EngineCore*, MediaHandler*) { return &kJsonInfo; }
bool JsonMediaHandler_flag(EngineCore*, MediaHandler*) { return false; }
uint32_t JsonMediaHandler_objectType(EngineCore*, MediaHandler*) { return kJsonValueTypeId; }

// The name of the file a driver stream reads, as UTF-8 in `scratch`; NULL
// (the parser's default name) for other storages.
const char* sourceName(EngineCore* engine, Storage* storage, ByteBuffer* scratch) {
    Path* path = CallbackStream_path(engine, storage);
    return path ? Path_utf8(engine, path, scratch) : nullptr;
}

template <class T>
T* createDefault(EngineCore* engine, uint32_t typeId) {
    return static_cast<T*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, typeId)));
}

}  // namespace

void* JsonMediaHandler_loadFromStream(EngineCore* engine, MediaHandler*, Storage* storage, const char*,
                                      TextPrinter* printer, uint8_t* shared) {
    if (shared) *shared = 0;
    ByteBuffer scratch{};
    const char* name = sourceName(engine, storage, &scratch);
    auto* lexer = createDefault<Lexer>(engine, kJsonLexerTypeId);
    auto* builder = createDefault<JsonBuilder>(engine, kJsonBuilderTypeId);
    void* parser = nullptr;
    void* result = nullptr;
    if (lexer && builder) {
        JsonParserParams params{builder, lexer, printer, name};
        parser = TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kJsonParserTypeId), &params,
                                               sizeof params);
    }
    if (parser && Lexer_scanStream(engine, lexer, storage, nullptr, 0)) {
        lexer->printer = printer;
        lexer->sourceName = name;
        if (JsonParser_parse(engine, static_cast<JsonParser*>(parser)))
            result = JsonBuilder_getResult(engine, builder);
    }
    for (void* object : {parser, static_cast<void*>(builder), static_cast<void*>(lexer)})
        if (object) TypeRegistry_destroyObject(engine, object);
    CoreServices_free(engine, scratch.bytes);
    return result;
}

bool JsonMediaHandler_storeToPrinter(EngineCore* engine, MediaHandler*, void* object, TextPrinter* target,
                                     const char*, TextPrinter*) {
    if (!JsonValue_printText(engine, object, target)) return false;
    TextPrinter_flush(engine, target);
    return TextPrinter_isOk(engine, target);
}

namespace {

const MediaHandlerMethods JsonMediaHandler_methods = {
    .header = {MediaHandler_destroy, &JsonMediaHandler_typeRecord},
    .info = JsonMediaHandler_info,
    .flag = JsonMediaHandler_flag,
    .objectType = JsonMediaHandler_objectType,
    .charset = MediaHandler_defaultCharset,
    .loadFromStream = JsonMediaHandler_loadFromStream,
    .storeToPrinter = JsonMediaHandler_storeToPrinter,
};

const ClassTable JsonMediaHandler_classTable = ClassKit_table(
    ClassKit_instanceSize<MediaHandler>, &JsonMediaHandler_methods.header, &MediaHandler_constructors,
    {.queryInterface = ClassKit_queryOne<kIMediaHandlerTypeId, &IMediaHandler_functions>});

}  // namespace

const TypeRecord JsonMediaHandler_typeRecord =
    ClassKit_class(kJsonMediaHandlerTypeId, kMediaHandlerTypeId, &JsonMediaHandler_classTable);

}  // namespace qu

/*
 * Connects JSON to the engine's media handlers: loading turns a storage into a value tree, storing
 * prints a tree as text. A load creates a lexer, a builder and a parser over both, then tries to
 * take the rest of the storage as one block and falls back to streaming when the size is unknown.
 * The parser pulls tokens from the lexer and feeds the builder, whose result is handed out only
 * after a complete parse. The loader owns these helpers and both buffers and frees them on success
 * and failure alike.
 */
#include "document/json/json_media_handler.h"

#include <cstring>
#include <initializer_list>

#include "core/engine/error_scope.h"
#include "core/memory/byte_buffer.h"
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

// kUnknownSize means the storage stands where it was found and can still be streamed; kFailed
// means the load has to end.
enum class WholeRead { kUnknownSize, kRead, kFailed };

// The rest of a storage that knows its size, in one block: the lexer then
// scans one range instead of refilling a small buffer read by read.
WholeRead readWhole(EngineCore* engine, Storage* storage, ByteBuffer* out) {
    // kUnknownSize leaves through scope.succeed, because a storage that cannot tell or seek is an
    // ordinary case here; the kFailed paths return without it.
    ErrorScope scope(engine);
    int64_t at = Storage_tell(engine, storage);
    if (at < 0 || !Storage_seek(engine, storage, 0, kSeekBackFromEnd)) return scope.succeed(WholeRead::kUnknownSize);
    int64_t size = Storage_tell(engine, storage);
    // Going back comes before the size test, so that a stream scan after kUnknownSize starts at
    // the same byte. If it fails the position is lost, and streaming is no longer an option.
    if (!Storage_seek(engine, storage, at, kSeekFromStart)) return WholeRead::kFailed;
    // Testing size < at first keeps the unsigned subtraction from wrapping. The upper bound keeps
    // the length, and the index of the 0 byte behind it, within 32 bits.
    if (size < at || uint64_t(size - at) >= UINT32_MAX - 1) return scope.succeed(WholeRead::kUnknownSize);
    auto length = uint32_t(size - at);
    if (!ByteBuffer_reserve(engine, 1, out, length)) return WholeRead::kFailed;
    while (out->length < length) {
        uint64_t got = Storage_read(engine, storage, out->bytes + out->length, length - out->length);
        // UINT64_MAX marks a failed read. A count above the request is refused as well, since
        // adding it would carry out->length past the block.
        if (got == UINT64_MAX || got > length - out->length) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE, WholeRead::kFailed);
        if (got == 0) break;  // the file shrank: what is there is the text
        out->length += uint32_t(got);
    }
    // Lexer_scanString is given no length, so this byte is what ends the text for it.
    out->bytes[out->length] = 0;
    return WholeRead::kRead;
}

template <class T>
T* createDefault(EngineCore* engine, uint32_t typeId) {
    return static_cast<T*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, typeId)));
}

}  // namespace

void* JsonMediaHandler_loadFromStream(EngineCore* engine, MediaHandler*, Storage* storage, const char*,
                                      TextPrinter* printer, uint8_t* shared) {
    // Written before anything can fail, so the caller finds a defined value even when the result
    // is NULL.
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
    ByteBuffer text{};
    WholeRead whole = parser ? readWhole(engine, storage, &text) : WholeRead::kFailed;
    // A byte-order mark is no part of the text.
    uint32_t mark = text.length >= 3 && std::memcmp(text.bytes, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    // With a mark, a 10-byte block scans as 7 bytes from offset 3; the block is still freed
    // through text.bytes.
    const uint8_t* start = text.bytes + mark;
    uint32_t length = text.length - mark;
    // Text without a zero byte scans as a string, the reader's fastest road.
    bool plain = whole == WholeRead::kRead && !std::memchr(start, 0, length);
    bool scanning = plain                        ? Lexer_scanString(engine, lexer, start)
                    : whole == WholeRead::kRead ? Lexer_scanRange(engine, lexer, start, length)
                    : whole == WholeRead::kUnknownSize ? Lexer_scanStream(engine, lexer, storage, nullptr, 0)
                                                       : false;
    if (scanning) {
        lexer->printer = printer;
        lexer->sourceName = name;
        if (JsonParser_parse(engine, static_cast<JsonParser*>(parser)))
            result = JsonBuilder_getResult(engine, builder);
    }
    // The parser goes first because it points at the other two without owning them. The text and
    // the name are freed after all three, as the lexer scans the block in place.
    for (void* object : {parser, static_cast<void*>(builder), static_cast<void*>(lexer)})
        if (object) TypeRegistry_destroyObject(engine, object);
    CoreServices_free(engine, text.bytes);
    CoreServices_free(engine, scratch.bytes);
    return result;
}

bool JsonMediaHandler_storeToPrinter(EngineCore* engine, MediaHandler*, void* object, TextPrinter* target,
                                     const char*, TextPrinter*) {
    if (!JsonValue_printText(engine, object, target)) return false;
    // Flushed before the check, so that TextPrinter_isOk answers for the whole text.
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

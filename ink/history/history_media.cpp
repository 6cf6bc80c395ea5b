// The history handlers: loading gives nothing without an error of its own,
// storing is refused (the registry then records an input/output error). The
// JSON one answers its flag and charset as the JSON handler it wraps does;
// it makes that handler through the type registry, since the documents
// subsystem sits above this one.
#include "ink/history/history_media.h"

#include "core/object/object.h"
#include "core/type/type_registry.h"
#include "ink/history/history.h"
#include "io/media/media_handler.h"

namespace qu {
namespace {

// Declares two media types for histories, one JSON based and one binary, whose handlers answer
// questions about themselves but load nothing and store nothing. The JSON handler creates a plain
// JSON handler in its constructor, passes the flag and charset questions on to it and destroys it
// with itself. Construction fails without that inner handler, so the forwarding functions use it
// untested. The two method tables decide which load and store functions a handler offers: stream
// and printer for JSON, object reader and writer for binary.
const MediaTypeInfo kJsonHistoryInfo = {"JSON based history", "application/vnd.quillora.jist", ".jist", nullptr};
const MediaTypeInfo kBinaryHistoryInfo = {"Binary history data", "application/vnd.quillora.bist", ".bist", nullptr};

struct JsonHistoryMediaHandler {
    // Must stay first: wrapped() casts a MediaHandler pointer straight to this struct.
    MediaHandler base;
    MediaHandler* json;  // the wrapped JSON handler (3009), owned
};

const MediaTypeInfo* jsonInfo(EngineCore*, MediaHandler*) { return &kJsonHistoryInfo; }
const MediaTypeInfo* info(EngineCore*, MediaHandler*) { return &kBinaryHistoryInfo; }
bool flag(EngineCore*, MediaHandler*) { return false; }

MediaHandler* wrapped(MediaHandler* handler) { return reinterpret_cast<JsonHistoryMediaHandler*>(handler)->json; }
bool jsonFlag(EngineCore* engine, MediaHandler* handler) {
    MediaHandler* json = wrapped(handler);
    // The slot comes from the inner handler's own table and is called with the inner handler. An
    // empty slot counts as false.
    auto slot = MediaHandler_methods(json)->flag;
    return slot && slot(engine, json);
}
const CharsetCodec* jsonCharset(EngineCore* engine, MediaHandler* handler) {
    MediaHandler* json = wrapped(handler);
    auto slot = MediaHandler_methods(json)->charset;
    // Null when the inner handler has no charset function.
    return slot ? slot(engine, json) : nullptr;
}
// Names the general ref-counted type, so this answer does not single out histories; canStore makes
// the narrower test.
uint32_t objectType(EngineCore*, MediaHandler*) { return kRefCountedObjectTypeId; }
// Subclasses of History pass as well, a HistoryGroup among them. A yes says that the object has
// the right type, not that storing it will succeed.
bool canStore(EngineCore* engine, MediaHandler*, void* object) {
    return object && Object_isInstanceOf(engine, object, TypeRegistry_find(engine, kHistoryTypeId));
}
void* HistoryMediaHandler_load(EngineCore*, MediaHandler*, ObjectReader*, const char*, TextPrinter*, uint8_t* shared) {
    // The flag is cleared although nothing is loaded, so that the caller does not read a stale
    // value beside the null result.
    if (shared) *shared = 0;
    return nullptr;
}
void* HistoryMediaHandler_loadFromStream(EngineCore*, MediaHandler*, Storage*, const char*, TextPrinter*,
                                         uint8_t* shared) {
    if (shared) *shared = 0;
    return nullptr;
}
// Refuses without recording an error of its own.
bool store(EngineCore*, MediaHandler*, void*, ObjectWriter*, const char*, TextPrinter*) { return false; }
bool storeToPrinter(EngineCore*, MediaHandler*, void*, TextPrinter*, const char*, TextPrinter*) { return false; }

void JsonHistoryMediaHandler_destroy(EngineCore* engine, void* object) {
    auto* handler = static_cast<JsonHistoryMediaHandler*>(object);
    // The inner handler goes before the base part, the reverse of construction. Clearing the
    // pointer afterwards leaves no dangling reference while the base is destroyed.
    if (handler->json) TypeRegistry_destroyObject(engine, handler->json);
    handler->json = nullptr;
    MediaHandler_destroy(engine, object);
}

bool JsonHistoryMediaHandler_construct(EngineCore* engine, void* object) {
    if (!MediaHandler_construct(engine, object)) return false;
    auto* handler = static_cast<JsonHistoryMediaHandler*>(object);
    TypeHandle type = TypeRegistry_find(engine, QU_TYPE_JSON_MEDIA_HANDLER);
    handler->json = type ? static_cast<MediaHandler*>(TypeRegistry_createDefault(engine, type)) : nullptr;
    if (!handler->json) {
        // Just the missing type has to be reported here, and an error already held is kept. When
        // the type exists but creating the handler failed, the error is left as that call set it.
        if (!type) Error_failUnlessHeld(engine, QU_ERR_NO_SUCH_TYPE);
        // Takes down the base part alone, since there is no inner handler to destroy. The caller
        // gets false and an object with nothing left to destroy.
        MediaHandler_destroy(engine, object);
        return false;
    }
    return true;
}

// Slots not named here stay null, among them loadFromObjectReader and storeToObjectWriter.
const MediaHandlerMethods kJsonMethods = {
    .header = {JsonHistoryMediaHandler_destroy, &JsonHistoryMediaHandler_typeRecord},
    .info = jsonInfo,
    .flag = jsonFlag,
    .objectType = objectType,
    .canStore = canStore,
    .charset = jsonCharset,
    .loadFromStream = HistoryMediaHandler_loadFromStream,
    .storeToPrinter = storeToPrinter,
};

const ConstructorTable kJsonConstructors = {JsonHistoryMediaHandler_construct, nullptr, nullptr};

const ClassTable kJsonClass =
    ClassKit_table(ClassKit_instanceSize<JsonHistoryMediaHandler>, &kJsonMethods.header, &kJsonConstructors,
                   {.queryInterface = ClassKit_queryOne<kIMediaHandlerTypeId, &IMediaHandler_functions>});

// Has no charset slot, and the base destructor is enough because this handler owns nothing beyond
// its base.
const MediaHandlerMethods kMethods = {
    .header = {MediaHandler_destroy, &BinaryHistoryMediaHandler_typeRecord},
    .info = info,
    .flag = flag,
    .objectType = objectType,
    .canStore = canStore,
    .loadFromObjectReader = HistoryMediaHandler_load,
    .storeToObjectWriter = store,
};

// Uses the size and constructors of MediaHandler itself: the binary handler adds no state and
// differs through its method table alone.
const ClassTable kClass =
    ClassKit_table(ClassKit_instanceSize<MediaHandler>, &kMethods.header, &MediaHandler_constructors,
                   {.queryInterface = ClassKit_queryOne<kIMediaHandlerTypeId, &IMediaHandler_functions>});

}  // namespace

const TypeRecord JsonHistoryMediaHandler_typeRecord =
    ClassKit_class(kJsonHistoryMediaHandlerTypeId, kMediaHandlerTypeId, &kJsonClass);
const TypeRecord BinaryHistoryMediaHandler_typeRecord =
    ClassKit_class(kBinaryHistoryMediaHandlerTypeId, kMediaHandlerTypeId, &kClass);

}  // namespace qu

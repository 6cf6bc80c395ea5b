// The binary history handler: loading gives nothing without an error of its
// own, storing is refused (the registry then records an input/output error).
#include "ink/history/history_media.h"

#include "core/object/object.h"
#include "core/type/type_registry.h"
#include "ink/history/history.h"
#include "io/media/media_handler.h"

namespace qu {
namespace {

const MediaTypeInfo kBinaryHistoryInfo = {"Binary history data", "application/vnd.quillora.bist", ".bist", nullptr};

const MediaTypeInfo* info(EngineCore*, MediaHandler*) { return &kBinaryHistoryInfo; }
bool flag(EngineCore*, MediaHandler*) { return false; }
uint32_t objectType(EngineCore*, MediaHandler*) { return kRefCountedObjectTypeId; }
bool canStore(EngineCore* engine, MediaHandler*, void* object) {
    return object && Object_isInstanceOf(engine, object, TypeRegistry_find(engine, kHistoryTypeId));
}
void* HistoryMediaHandler_load(EngineCore*, MediaHandler*, ObjectReader*, const char*, TextPrinter*, uint8_t* shared) {
    if (shared) *shared = 0;
    return nullptr;
}
bool store(EngineCore*, MediaHandler*, void*, ObjectWriter*, const char*, TextPrinter*) { return false; }

const MediaHandlerMethods kMethods = {
    .header = {MediaHandler_destroy, &BinaryHistoryMediaHandler_typeRecord},
    .info = info,
    .flag = flag,
    .objectType = objectType,
    .canStore = canStore,
    .loadFromObjectReader = HistoryMediaHandler_load,
    .storeToObjectWriter = store,
};

const ClassTable kClass =
    ClassKit_table(ClassKit_instanceSize<MediaHandler>, &kMethods.header, &MediaHandler_constructors,
                   {.queryInterface = ClassKit_queryOne<kIMediaHandlerTypeId, &IMediaHandler_functions>});

}  // namespace

const TypeRecord BinaryHistoryMediaHandler_typeRecord =
    ClassKit_class(kBinaryHistoryMediaHandlerTypeId, kMediaHandlerTypeId, &kClass);

}  // namespace qu

#include "document/bdom/bdom_media_handler.h"

#include <cstring>

#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/type/type_registry.h"
#include "document/dom/dom_node.h"
#include "document/dom/dom_tree_import.h"
#include "document/tree/dom_tree.h"

namespace qu {
namespace {

constexpr uint8_t kMagicBytes[5] = {'B', 'D', 'O', 'M', 0};
constexpr MagicSignature kSignature = {kMagicBytes, sizeof kMagicBytes, nullptr};
const MediaTypeInfo kInfo = {"Binary document tree", "application/vnd.quillora.bdom", ".bdom", &kSignature};

const MediaTypeInfo* info(EngineCore*, MediaHandler*) { return &kInfo; }
bool flag(EngineCore*, MediaHandler*) { return false; }
uint32_t objectType(EngineCore*, MediaHandler*) { return kRefCountedObjectTypeId; }

bool isA(EngineCore* engine, void* object, uint32_t typeId) {
    TypeHandle type = TypeRegistry_find(engine, typeId);
    return object && type && Object_isInstanceOf(engine, object, type);
}
bool isTree(EngineCore* engine, void* object) { return isA(engine, object, kDomTreeTypeId); }
bool isNode(EngineCore* engine, void* object) { return isA(engine, object, kDomNodeTypeId); }

}  // namespace

bool BdomMediaHandler_canStore(EngineCore* engine, MediaHandler*, void* object) {
    return isTree(engine, object) || isNode(engine, object);
}

void* BdomMediaHandler_load(EngineCore* engine, MediaHandler*, ObjectReader* reader, const char* options,
                            TextPrinter* printer, uint8_t* shared) {
    // The tree comes with the internal reference taken for the caller.
    if (shared) *shared = 1;
    bool history = !(options && std::strstr(options, "nohist"));
    return reader ? Bdom_read(engine, reader->currentStream, history, printer)
                  : Error_fail(engine, QU_ERR_INVALID_POINTER, static_cast<void*>(nullptr));
}

bool BdomMediaHandler_store(EngineCore* engine, MediaHandler*, void* object, ObjectWriter* writer, const char*,
                            TextPrinter*) {
    if (!writer) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (isTree(engine, object)) return Bdom_write(engine, static_cast<DomTree*>(object), writer->currentStream);
    if (!isNode(engine, object)) return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    // A node is written as the only content of a document of its own.
    auto* handle = static_cast<DomNode*>(object);
    if (!handle->node) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (handle->node->kind == QU_DOM_DOCUMENT) return Bdom_write(engine, handle->tree, writer->currentStream);
    DomTree* copy = DomTree_newTreeFromNode(engine, handle->node);
    if (!copy) return false;
    bool ok = Bdom_write(engine, copy, writer->currentStream);
    RefCountedObject_release(engine, copy);
    return ok;
}

namespace {

const MediaHandlerMethods kMethods = {
    .header = {MediaHandler_destroy, &BdomMediaHandler_typeRecord},
    .info = info,
    .flag = flag,
    .objectType = objectType,
    .canStore = BdomMediaHandler_canStore,
    .charset = MediaHandler_defaultCharset,
    .loadFromObjectReader = BdomMediaHandler_load,
    .storeToObjectWriter = BdomMediaHandler_store,
};

const ClassTable kClass =
    ClassKit_table(ClassKit_instanceSize<MediaHandler>, &kMethods.header, &MediaHandler_constructors,
                   {.queryInterface = ClassKit_queryOne<kIMediaHandlerTypeId, &IMediaHandler_functions>});

}  // namespace

const TypeRecord BdomMediaHandler_typeRecord = ClassKit_class(kBdomMediaHandlerTypeId, kMediaHandlerTypeId, &kClass);

}  // namespace qu

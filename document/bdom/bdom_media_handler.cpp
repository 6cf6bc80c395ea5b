/*
 * Connects the binary tree reader and writer to the engine's media handler interface through a
 * static method table, a class table and a type record. Loading and storing keep no state of their
 * own: they take the current stream of the object reader or writer and pass it to Bdom_read or
 * Bdom_write. A loaded tree comes back with one reference held for the caller, while storing first
 * asks DomMediaHandler_treeToStore for the tree to write.
 */
#include "document/bdom/bdom_media_handler.h"

#include <cstring>

#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/type/type_registry.h"
#include "document/dom/dom_media_object.h"
#include "document/tree/dom_tree.h"

namespace qu {
namespace {

constexpr uint8_t kMagicBytes[5] = {'B', 'D', 'O', 'M', 0};
constexpr MagicSignature kSignature = {kMagicBytes, sizeof kMagicBytes, nullptr};
const MediaTypeInfo kInfo = {"Binary document tree", "application/vnd.quillora.bdom", ".bdom", &kSignature};

const MediaTypeInfo* info(EngineCore*, MediaHandler*) { return &kInfo; }
bool flag(EngineCore*, MediaHandler*) { return false; }
uint32_t objectType(EngineCore*, MediaHandler*) { return kRefCountedObjectTypeId; }

}  // namespace

void* BdomMediaHandler_load(EngineCore* engine, MediaHandler*, ObjectReader* reader, const char* options,
                            TextPrinter* printer, uint8_t* shared) {
    // The tree comes with the internal reference taken for the caller.
    if (shared) *shared = 1;
    // History is on unless the options contain "nohist" anywhere in the text, so "nohistory" turns
    // it off too. Null options leave it on.
    bool history = !(options && std::strstr(options, "nohist"));
    return reader ? Bdom_read(engine, reader->currentStream, history, printer)
                  : Error_fail(engine, QU_ERR_INVALID_POINTER, static_cast<void*>(nullptr));
}

bool BdomMediaHandler_store(EngineCore* engine, MediaHandler*, void* object, ObjectWriter* writer, const char*,
                            TextPrinter*) {
    if (!writer) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    bool copy = false;
    DomTree* tree = DomMediaHandler_treeToStore(engine, object, &copy);
    if (!tree) return false;
    bool ok = Bdom_write(engine, tree, writer->currentStream);
    // When treeToStore set `copy`, the tree was made for this call and its reference is dropped
    // here, whether or not the write succeeded.
    if (copy) RefCountedObject_release(engine, tree);
    return ok;
}

namespace {

const MediaHandlerMethods kMethods = {
    .header = {MediaHandler_destroy, &BdomMediaHandler_typeRecord},
    .info = info,
    .flag = flag,
    .objectType = objectType,
    .canStore = DomMediaHandler_canStore,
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

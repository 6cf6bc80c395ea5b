/*
 * Reads an object out of a resource file and writes one through an ObjectWriter. A load tries the
 * mapped route first and turns to a stream when mapping ends in QU_ERR_NOT_SUPPORTED or the
 * options ask for no mapping; both routes read the object with an ObjectReader. The small
 * functions that describe the format and the load and store functions meet in one method table,
 * which the class table and type record at the end publish. Nothing is kept between calls: the
 * mapping reference, reader or stream taken during a load is given up before it returns.
 */
#include "io/media/resource_handler.h"

#include <cstring>

#include "core/object/in_place.h"
#include "core/serial/serializable.h"
#include "core/stream/memory_stream.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

constexpr uint32_t kOpenRead = 1;
constexpr uint32_t kMapRead = 1;

constexpr uint8_t kMarkLittle[] = {0x90, 0xFE};
constexpr uint8_t kMarkBig[] = {0xFE, 0x90};
constexpr MagicSignature kBigSignature = {kMarkBig, sizeof kMarkBig, nullptr};
// The two signatures form a list: the little mark points on to the big one, whose null link ends
// it, so kResourceInfo needs only the head.
constexpr MagicSignature kLittleSignature = {kMarkLittle, sizeof kMarkLittle, &kBigSignature};
const MediaTypeInfo kResourceInfo = {"Quillora Resource File", "application/vnd.quillora.resource", ".res",
                                     &kLittleSignature};

void* loadMapped(EngineCore* engine, MappedFile* mapping) {
    // This reference keeps the mapping alive while the reader works on its bytes; the release at
    // the end pairs with it.
    if (!RefCountedObject_retainOrDestroy(engine, mapping)) return nullptr;
    void* object = nullptr;
    MemoryInputStream in;
    if (MemoryInputStream_init(engine, &in, mapping->view.data, mapping->view.size)) {
        ObjectReader reader;
        ObjectReaderSourceParams params{&in.base, reinterpret_cast<uintptr_t>(mapping), 0};
        if (InPlace_constructWith(engine, &reader, sizeof reader, &ObjectReader_classTable, &params, sizeof params)) {
            object = ObjectReader_readObject(engine, &reader);
            // Teardown runs inside out: the reader goes before the stream it reads from, and the
            // stream before the mapping that holds its bytes.
            InPlace_destroy(engine, &reader);
        }
        InPlace_destroy(engine, &in);
    }
    // An object that borrowed bytes keeps the mapping through its own reference.
    RefCountedObject_release(engine, mapping);
    return object;
}

void* loadStreamed(EngineCore* engine, FileSystem* fs, Path* path) {
    CallbackStream* stream = FileSystem_open(engine, fs, path, kOpenRead);
    if (!stream) return nullptr;
    void* object = ObjectReader_loadObject(engine, Storage_reader(&stream->base), 0);
    // The stream is destroyed whether or not an object came out, so a null result leaves no open
    // file behind.
    TypeRegistry_destroyObject(engine, stream);
    return object;
}

const MediaTypeInfo* ResourceMediaHandler_info(EngineCore*, MediaHandler*) { return &kResourceInfo; }
bool ResourceMediaHandler_flag(EngineCore*, MediaHandler*) { return false; }
uint32_t ResourceMediaHandler_objectType(EngineCore*, MediaHandler*) { return kRefCountedObjectTypeId; }
const CharsetCodec* ResourceMediaHandler_charset(EngineCore*, MediaHandler*) { return nullptr; }

}  // namespace

bool ResourceMediaHandler_canStore(EngineCore* engine, MediaHandler*, void* object) {
    return ISerializable_of(engine, object) != nullptr;
}

void* ResourceMediaHandler_loadFromPath(EngineCore* engine, MediaHandler*, Path* path, const char* options,
                                        MediaRegistry* registry, TextPrinter*, uint8_t* shared) {
    FileSystem* fs = MediaRegistry_getFileSystem(engine, registry);
    if (!FileSystem_exists(engine, fs, path)) return nullptr;
    if (shared) *shared = 0;
    // The option is matched as a substring, so "x,nomap" skips the mapping just as "nomap" does.
    if (!options || !std::strstr(options, "nomap")) {
        MappedFile* mapping = FileSystem_map(engine, fs, path, kMapRead);
        // The choice below rests on the current error, not on object: a null object with any other
        // error is returned as it is, without a second try through a stream.
        void* object = mapping ? loadMapped(engine, mapping) : nullptr;
        // A driver that cannot map (an archive entry) reads through a stream.
        if (Error_current(engine) != QU_ERR_NOT_SUPPORTED) return object;
        // The error of the mapping attempt has to be cleared, or it would still be current after a
        // stream load that succeeded.
        CoreServices_setError(engine, QU_ERR_NONE, nullptr);
    }
    return loadStreamed(engine, fs, path);
}

bool ResourceMediaHandler_storeToObjectWriter(EngineCore* engine, MediaHandler*, void* object, ObjectWriter* writer,
                                              const char*, TextPrinter* printer) {
    if (!ISerializable_of(engine, object)) {
        // The message is optional, the error is not: with a null printer the caller still gets
        // QU_ERR_NOT_SERIALIZABLE.
        if (printer) TextPrinter_printf(engine, printer, "object is not serializable\n");
        return Error_fail(engine, QU_ERR_NOT_SERIALIZABLE);
    }
    return ObjectWriter_writeObject(engine, writer, object);
}

namespace {

const MediaHandlerMethods ResourceMediaHandler_methods = {
    .header = {MediaHandler_destroy, &ResourceMediaHandler_typeRecord},
    .info = ResourceMediaHandler_info,
    .flag = ResourceMediaHandler_flag,
    .objectType = ResourceMediaHandler_objectType,
    .canStore = ResourceMediaHandler_canStore,
    .charset = ResourceMediaHandler_charset,
    .loadFromPath = ResourceMediaHandler_loadFromPath,
    .storeToObjectWriter = ResourceMediaHandler_storeToObjectWriter,
};

const ClassTable ResourceMediaHandler_classTable = ClassKit_table(
    ClassKit_instanceSize<MediaHandler>, &ResourceMediaHandler_methods.header, &MediaHandler_constructors,
    {.queryInterface = ClassKit_queryOne<kIMediaHandlerTypeId, &IMediaHandler_functions>});

}  // namespace

const TypeRecord ResourceMediaHandler_typeRecord =
    ClassKit_class(kResourceMediaHandlerTypeId, kMediaHandlerTypeId, &ResourceMediaHandler_classTable);

}  // namespace qu

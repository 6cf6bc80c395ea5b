// The codec between one file format and the objects of one type
// (MediaHandler, type 203, abstract): what it answers for and the slots
// through which the registry loads and stores. An empty slot means the
// handler does not offer that access.
#pragma once

#include <quillora/quillora.h>

#include "core/object/ref_counted_object.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/stream/storage.h"
#include "core/text/text_printer.h"
#include "core/text/text_reader.h"
#include "core/text/text_writer.h"
#include "core/type/class_kit.h"
#include "io/path/path.h"

namespace qu {

constexpr uint32_t kMediaHandlerTypeId = QU_TYPE_MEDIA_HANDLER;
constexpr uint32_t kIMediaHandlerTypeId = QU_TYPE_IMEDIA_HANDLER;

struct MediaRegistry;

struct MediaHandler {
    RefCountedObject base;
};

// `shared` (when given) says whether the object already carries one internal
// reference for the caller (1) or is new and unreferenced (0).
struct MediaHandlerMethods {
    MethodTable header;
    const MediaTypeInfo* (*info)(EngineCore*, MediaHandler*) = nullptr;
    bool (*flag)(EngineCore*, MediaHandler*) = nullptr;
    uint32_t (*objectType)(EngineCore*, MediaHandler*) = nullptr;
    bool (*canStore)(EngineCore*, MediaHandler*, void* object) = nullptr;
    const CharsetCodec* (*charset)(EngineCore*, MediaHandler*) = nullptr;
    void* (*loadFromPath)(EngineCore*, MediaHandler*, Path*, const char* options, MediaRegistry*, TextPrinter*,
                          uint8_t* shared) = nullptr;
    void* (*loadFromStream)(EngineCore*, MediaHandler*, Storage*, const char* options, TextPrinter*, uint8_t* shared) = nullptr;
    void* (*loadFromInputStream)(EngineCore*, MediaHandler*, InputStream*, const char* options, TextPrinter*,
                                 uint8_t* shared) = nullptr;
    void* (*loadFromObjectReader)(EngineCore*, MediaHandler*, ObjectReader*, const char* options, TextPrinter*,
                                  uint8_t* shared) = nullptr;
    void* (*loadFromTextReader)(EngineCore*, MediaHandler*, TextReader*, const char* options, TextPrinter*,
                                uint8_t* shared) = nullptr;
    bool (*storeToPath)(EngineCore*, MediaHandler*, void* object, Path*, const char* options, MediaRegistry*,
                        TextPrinter*) = nullptr;
    bool (*storeToStream)(EngineCore*, MediaHandler*, void* object, Storage*, const char* options, TextPrinter*) = nullptr;
    bool (*storeToOutputStream)(EngineCore*, MediaHandler*, void* object, OutputStream*, const char* options,
                                TextPrinter*) = nullptr;
    bool (*storeToObjectWriter)(EngineCore*, MediaHandler*, void* object, ObjectWriter*, const char* options,
                                TextPrinter*) = nullptr;
    bool (*storeToTextWriter)(EngineCore*, MediaHandler*, void* object, TextWriter*, const char* options,
                              TextPrinter*) = nullptr;
    bool (*storeToPrinter)(EngineCore*, MediaHandler*, void* object, TextPrinter*, const char* options,
                           TextPrinter*) = nullptr;
    uint32_t (*getExtraHandlerCount)(EngineCore*, MediaHandler*) = nullptr;
    MediaHandler* (*getExtraHandler)(EngineCore*, MediaHandler*, uint32_t index) = nullptr;
};
static_assert(sizeof(MediaHandlerMethods) == 20 * sizeof(void*), "twenty slots");

inline const MediaHandlerMethods* MediaHandler_methods(const MediaHandler* handler) {
    return reinterpret_cast<const MediaHandlerMethods*>(handler->base.methods);
}
bool MediaHandler_canLoad(const MediaHandler* handler);
bool MediaHandler_canStoreAny(const MediaHandler* handler);

bool MediaHandler_construct(EngineCore* engine, void* handler);
void MediaHandler_destroy(EngineCore* engine, void* handler);
// The UTF-8 codec: the charset slot shared by text handlers and the binary one.
const CharsetCodec* MediaHandler_defaultCharset(EngineCore* engine, MediaHandler* handler);

// The constructors of a handler without fields of its own.
extern const ConstructorTable MediaHandler_constructors;
extern const TypeRecord MediaHandler_typeRecord;
extern const IMediaHandlerFunctions IMediaHandler_functions;
extern const TypeRecord IMediaHandler_typeRecord;

}  // namespace qu

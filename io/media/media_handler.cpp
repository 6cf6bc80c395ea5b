// The abstract handler base and IMediaHandler (213).
#include "io/media/media_handler.h"

#include <cstring>

#include "base/charset/charset_object.h"
#include "base/charset/charset_registry.h"
#include "core/api/api_support.h"

namespace qu {

// Answers what a media handler offers and passes those answers to API callers. A handler is
// described by the slots its method table fills, so the two tests here compare slot pointers and
// run none of the handler's code. The API functions resolve the caller's reference first, then
// consult the table and fall back to a default where a slot is empty. The base class set up at the
// end fills none of the load or store slots, so it answers no to both tests.
bool MediaHandler_canLoad(const MediaHandler* handler) {
    const MediaHandlerMethods* m = MediaHandler_methods(handler);
    return m->loadFromPath || m->loadFromStream || m->loadFromInputStream || m->loadFromObjectReader ||
           m->loadFromTextReader;
}

bool MediaHandler_canStoreAny(const MediaHandler* handler) {
    const MediaHandlerMethods* m = MediaHandler_methods(handler);
    return m->storeToPath || m->storeToStream || m->storeToOutputStream || m->storeToObjectWriter ||
           m->storeToTextWriter || m->storeToPrinter;
}

bool MediaHandler_construct(EngineCore* engine, void* handler) { return RefCountedObject_construct(engine, handler); }
void MediaHandler_destroy(EngineCore* engine, void* handler) { RefCountedObject_destroy(engine, handler); }

const CharsetCodec* MediaHandler_defaultCharset(EngineCore* engine, MediaHandler*) {
    return CharsetRegistry_byId(engine, kCharsetUtf8);
}

namespace {

// NULL when the call tests false or the reference is no media handler; the callers turn that into
// their own failure value.
MediaHandler* handlerOf(ApiCall& call, ObjectReference* reference) {
    return call ? call.instanceOf<MediaHandler>(reference, kMediaHandlerTypeId) : nullptr;
}

// One body serves the three text getters, with the member pointer picking the field at compile
// time. A handler without info, or with a NULL field, yields the empty text and not a failure.
template <const char* MediaTypeInfo::*Field>
bool infoText(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
              MemoryStreamParams* output) {
    ApiCall call(handle);
    MediaHandler* handler = handlerOf(call, reference);
    if (!handler) return false;
    const MediaTypeInfo* info = MediaHandler_methods(handler)->info ? MediaHandler_methods(handler)->info(call.engine(), handler) : nullptr;
    const char* text = info && info->*Field ? info->*Field : "";
    auto length = static_cast<uint32_t>(std::strlen(text));
    // The record takes a writable pointer, hence the const_cast. Both counts are the length
    // without the NUL, so the terminator is not encoded.
    ByteBuffer source{reinterpret_cast<uint8_t*>(const_cast<char*>(text)), length, length};
    return Charset_encodeCodec(call.engine(), &source, CharsetRegistry_byId(call.engine(), kCharsetUtf8), charset,
                               output);
}

// Gives -1 when the handler cannot be resolved, otherwise 1 or 0. An empty slot counts as 0.
int32_t getFlag(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    MediaHandler* handler = handlerOf(call, reference);
    if (!handler) return -1;
    auto flag = MediaHandler_methods(handler)->flag;
    return flag && flag(call.engine(), handler) ? 1 : 0;
}

uint32_t getObjectType(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    MediaHandler* handler = handlerOf(call, reference);
    if (!handler) return UINT32_MAX;
    auto objectType = MediaHandler_methods(handler)->objectType;
    // The same default is used by MediaRegistry_register and by the choice of a handler for a
    // store; the three must agree.
    return objectType ? objectType(call.engine(), handler) : kRefCountedObjectTypeId;
}

template <bool (*Test)(const MediaHandler*)>
int32_t offers(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    MediaHandler* handler = handlerOf(call, reference);
    if (!handler) return -1;
    return Test(handler) ? 1 : 0;
}

// Past the header the slots keep their NULL defaults.
const MediaHandlerMethods MediaHandler_methodTable = {{MediaHandler_destroy, &MediaHandler_typeRecord}};

}  // namespace

const IMediaHandlerFunctions IMediaHandler_functions = {
    infoText<&MediaTypeInfo::name>,
    infoText<&MediaTypeInfo::mediaType>,
    infoText<&MediaTypeInfo::extensions>,
    getFlag,
    getObjectType,
    offers<MediaHandler_canLoad>,
    offers<MediaHandler_canStoreAny>,
};

const ConstructorTable MediaHandler_constructors = {MediaHandler_construct, nullptr, nullptr};

namespace {
const ClassTable MediaHandler_classTable =
    ClassKit_table(ClassKit_instanceSize<MediaHandler>, &MediaHandler_methodTable.header, &MediaHandler_constructors,
                   {.queryInterface = ClassKit_queryOne<kIMediaHandlerTypeId, &IMediaHandler_functions>});
}  // namespace

const TypeRecord MediaHandler_typeRecord =
    ClassKit_abstractClass(kMediaHandlerTypeId, kRefCountedObjectTypeId, &MediaHandler_classTable);
const TypeRecord IMediaHandler_typeRecord = ClassKit_interface(kIMediaHandlerTypeId, &IMediaHandler_functions);

}  // namespace qu

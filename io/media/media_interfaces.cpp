// The iterator over a registry's handler lists (MediaHandlerIterator, 204),
// IMediaHandlerIterator (214) and IMediaRegistry (212).
#include <cstring>

#include "base/charset/charset_object.h"
#include "base/charset/charset_registry.h"
#include "base/iterator/iterator.h"
#include "core/api/api_support.h"
#include "core/object/in_place.h"
#include "core/object/reference_table.h"
#include "core/type/type_registry.h"
#include "io/filesystem/text_path.h"
#include "io/media/media_registry.h"

namespace qu {
namespace {

// Lets API callers walk the registry's handler lists and load or store files named by a text path
// and a media type. The registry's find functions give the first node of a linked list, and
// handOutIterator wraps it in an iterator that keeps the registry referenced, because the registry
// owns the nodes. The API functions resolve their references, convert the caller's texts to a path
// or to UTF-8, call the registry and hand the result out as a new reference. MediaFile_load and
// MediaFile_store hold the part of that work that needs no handles.
struct MediaHandlerIterator {
    RefCountedObject base;
    MediaRegistry* registry;  // internally referenced while the iterator lives
    HandlerListNode* current;  // NULL: at its end
};

// Starts with the generic iterator slots so that a pointer to this table also serves as one to
// IteratorMethods, which IMediaHandlerIterator_equals relies on. New slots belong after them.
struct MediaHandlerIteratorMethods {
    IteratorMethods iterator;
    MediaHandler* (*current)(EngineCore*, void*);
};

MediaHandlerIterator* iteratorOf(void* object) { return static_cast<MediaHandlerIterator*>(object); }

bool MediaHandlerIterator_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    // The size identifies the parameter record, so a caller passing another record is refused
    // before a field is read.
    if (size != sizeof(MediaHandlerIteratorParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    const auto* p = static_cast<const MediaHandlerIteratorParams*>(params);
    if (!RefCountedObject_construct(engine, object)) return false;
    MediaHandlerIterator* it = iteratorOf(object);
    // Both fields are set before the first early return, because the destructor tests registry and
    // the end test reads current.
    it->registry = nullptr;
    it->current = nullptr;
    // An empty list makes an iterator that is at its end from the start. It holds no registry, as
    // it has no node to keep alive.
    if (!p->first) return true;
    if (!RefCountedObject_retain(engine, p->registry)) {
        // The base is already constructed here, so it is undone by hand before the failure is
        // reported.
        RefCountedObject_destroy(engine, object);
        return false;
    }
    it->registry = static_cast<MediaRegistry*>(p->registry);
    it->current = p->first;
    return true;
}

void MediaHandlerIterator_destroy(EngineCore* engine, void* object) {
    MediaHandlerIterator* it = iteratorOf(object);
    // An iterator made from an empty list has no registry to release. One that has walked to its
    // end still holds the registry until this point.
    if (it->registry) RefCountedObject_release(engine, it->registry);
    it->registry = nullptr;
    RefCountedObject_destroy(engine, object);
}

// Compares positions and not handlers. Lists have nodes of their own, so one handler reached
// through a type list and through an extension list counts as two positions.
bool MediaHandlerIterator_equals(EngineCore*, void* a, void* b) {
    return iteratorOf(a)->current == iteratorOf(b)->current;
}
bool MediaHandlerIterator_atEnd(EngineCore*, void* object) { return iteratorOf(object)->current == nullptr; }
bool MediaHandlerIterator_next(EngineCore* engine, void* object) {
    MediaHandlerIterator* it = iteratorOf(object);
    if (!it->current) return Error_fail(engine, QU_ERR_AT_END);
    // Nodes are appended at the tail, so a handler registered during a walk can still turn up
    // before the end is reached.
    it->current = it->current->next;
    return true;
}
MediaHandler* MediaHandlerIterator_current(EngineCore*, void* object) {
    MediaHandlerIterator* it = iteratorOf(object);
    // The handler is borrowed: no reference is added for the caller.
    return it->current ? static_cast<MediaHandler*>(it->current->handler) : nullptr;
}

// ---- IMediaHandlerIterator ------------------------------------------------------------

MediaHandlerIterator* iteratorOf(ApiCall& call, ObjectReference* reference) {
    return call ? call.instanceOf<MediaHandlerIterator>(reference, kMediaHandlerIteratorTypeId) : nullptr;
}

int32_t IMediaHandlerIterator_atEnd(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    MediaHandlerIterator* it = iteratorOf(call, reference);
    // Three answers: 1 at the end, 0 on a handler, -1 when the reference could not be resolved.
    return it ? (it->current ? 0 : 1) : -1;
}

bool IMediaHandlerIterator_next(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    MediaHandlerIterator* it = iteratorOf(call, reference);
    return it && MediaHandlerIterator_next(call.engine(), it);
}

// Gives 1, 0 or -1 for failure. NULL references are accepted and stand for no position, so a
// caller can compare an iterator with NULL to test for its end.
int32_t IMediaHandlerIterator_equals(ObjectReference* handle, ObjectReference* first, ObjectReference* second) {
    ApiCall call(handle);
    if (!call) return -1;
    void* objects[2] = {nullptr, nullptr};
    ObjectReference* references[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        if (!references[i]) continue;
        objects[i] = call.instanceOf(references[i], kMediaHandlerIteratorTypeId, QU_ERR_INVALID_OBJECT_KIND);
        if (!objects[i]) return -1;
        if (!iteratorOf(objects[i])->current) objects[i] = nullptr;  // at its end counts as none
    }
    // Two NULL references, two ended iterators or one of each meet here as NULL and are equal.
    // With one NULL left over, the next line answers 0.
    if (objects[0] == objects[1]) return 1;
    if (!objects[0] || !objects[1]) return 0;
    auto* methods = reinterpret_cast<const IteratorMethods*>(iteratorOf(objects[0])->base.methods);
    // The equals slot casts both objects to its own type, so it is called just when both have the
    // same method table.
    if (methods != reinterpret_cast<const IteratorMethods*>(iteratorOf(objects[1])->base.methods)) return 0;
    return methods->equals(call.engine(), objects[0], objects[1]) ? 1 : 0;
}

ObjectReference* IMediaHandlerIterator_current(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    MediaHandlerIterator* it = iteratorOf(call, reference);
    if (!it) return nullptr;
    if (!it->current) return call.fail(QU_ERR_AT_END, static_cast<ObjectReference*>(nullptr));
    // The caller gets an external reference of its own to the handler, separate from the iterator.
    return ReferenceTable_makeReference(call.engine(), it->current->handler, kReferenceExternal);
}

// ---- IMediaRegistry -----------------------------------------------------------------

MediaRegistry* registryOf(ApiCall& call, ObjectReference* reference) {
    return call ? call.instanceOf<MediaRegistry>(reference, kMediaRegistryTypeId) : nullptr;
}

// A NULL first is no failure here: it gives an iterator at its end, so a search without a match
// still returns an object. NULL is left for real errors.
ObjectReference* handOutIterator(EngineCore* engine, MediaRegistry* registry, HandlerListNode* first) {
    TypeHandle type = TypeRegistry_find(engine, kMediaHandlerIteratorTypeId);
    if (!type) return Error_failUnlessHeld(engine, QU_ERR_NO_SUCH_TYPE, static_cast<ObjectReference*>(nullptr));
    MediaHandlerIteratorParams params{registry, first};
    void* iterator = TypeRegistry_createWithParams(engine, type, &params, sizeof params);
    return iterator ? Api_handOut(engine, iterator) : nullptr;
}

// A text record that counts as absent: NULL, length 0, or an empty
// NUL-terminated text.
bool isAbsent(const MemoryStreamParams* text) {
    // A size of UINT64_MAX marks a NUL-terminated text. NULL data with size 5 is therefore not
    // absent, and callers have to test data themselves before reading it.
    return !text || text->size == 0 || (text->size == UINT64_MAX && (!text->data || text->data[0] == 0));
}

// The caller's media type as NUL-terminated UTF-8, or NULL when absent.
class Utf8Text {
public:
    Utf8Text(EngineCore* engine, ObjectReference* charset, const MemoryStreamParams* text) : engine_(engine) {
        // Absent text leaves ok_ true and the buffer empty, so get() returns NULL. Callers must
        // check ok() first to tell this from a failed conversion.
        if (isAbsent(text)) return;
        if (!text->data) {
            Error_fail(engine, QU_ERR_INVALID_POINTER);
            ok_ = false;
            return;
        }
        // The decoded bytes carry no terminator, so one more byte is appended to end the text.
        // Failure of either step makes ok() false.
        ok_ = Charset_decode(engine, charset, text, &buffer_, CharsetRegistry_byId(engine, kCharsetUtf8), 0) &&
              ByteBuffer_append(engine, 1, &buffer_, nullptr, 1);
    }
    ~Utf8Text() { CoreServices_free(engine_, buffer_.bytes); }
    Utf8Text(const Utf8Text&) = delete;
    Utf8Text& operator=(const Utf8Text&) = delete;
    bool ok() const { return ok_; }
    // The text lies in this object's buffer and is gone when the object is destroyed, so the
    // object has to outlive the registry call that uses it.
    const char* get() const { return buffer_.bytes ? reinterpret_cast<const char*>(buffer_.bytes) : nullptr; }

private:
    EngineCore* engine_;
    ByteBuffer buffer_{};
    bool ok_ = true;
};

// A path text that names nothing is refused before a path is made of it.
bool acceptPathText(EngineCore* engine, const MemoryStreamParams* text) {
    if (!text) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    // NULL data with size 0 is an empty text and so a bad argument; NULL data with another size
    // promises bytes that are not there and is a bad pointer.
    if (!text->data) return Error_fail(engine, text->size == 0 ? QU_ERR_INVALID_ARGUMENT : QU_ERR_INVALID_POINTER);
    return !isAbsent(text) || Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
}

bool printerOf(ApiCall& call, ObjectReference* reference, TextPrinter** printer) {
    *printer = nullptr;
    // The printer is optional: no reference means success with a NULL printer, while a reference
    // of the wrong kind is a failure.
    if (!reference) return true;
    *printer = call.instanceOf<TextPrinter>(reference, QU_TYPE_TEXT_PRINTER, QU_ERR_INVALID_OBJECT_KIND);
    return *printer != nullptr;
}

ObjectReference* IMediaRegistry_iterateByObjectType(ObjectReference* handle, ObjectReference* reference,
                                                    uint32_t typeId) {
    ApiCall call(handle);
    MediaRegistry* registry = registryOf(call, reference);
    if (!registry) return nullptr;
    // A typeId of 0xFFFFFFFF selects the list of all registered handlers, which the registry keeps
    // under that key.
    return handOutIterator(call.engine(), registry, MediaRegistry_findByObjectType(call.engine(), registry, typeId));
}

ObjectReference* IMediaRegistry_iterateByMediaType(ObjectReference* handle, ObjectReference* reference,
                                                   ObjectReference* charset, const MemoryStreamParams* mediaType) {
    ApiCall call(handle);
    MediaRegistry* registry = registryOf(call, reference);
    if (!registry) return nullptr;
    Utf8Text text(call.engine(), charset, mediaType);
    if (!text.ok()) return nullptr;
    // An absent media type is looked up as the empty text and gives the handlers listed under the
    // empty key, not all handlers.
    return handOutIterator(call.engine(), registry,
                           MediaRegistry_findByMediaType(call.engine(), registry, text.get() ? text.get() : ""));
}

ObjectReference* IMediaRegistry_iterateByPath(ObjectReference* handle, ObjectReference* reference,
                                              ObjectReference* charset, const MemoryStreamParams* pathText) {
    ApiCall call(handle);
    MediaRegistry* registry = registryOf(call, reference);
    if (!registry) return nullptr;
    if (!acceptPathText(call.engine(), pathText)) return nullptr;
    TextPath path(call.engine(), charset, pathText);
    if (!path) return nullptr;
    return handOutIterator(call.engine(), registry, MediaRegistry_findByPath(call.engine(), registry, path.get()));
}

}  // namespace

// The object of a load handed out as a new reference; the handler's own
// internal reference goes once the caller's is made.
ObjectReference* MediaLoad_handOut(EngineCore* engine, void* object, uint8_t shared) {
    if (!object) return nullptr;
    if (!shared) return Api_handOut(engine, object);
    // The new reference is made before the internal one is released; the other way round the
    // object could lose its last reference in between. The release runs even when making the
    // reference failed, so the handler's reference is not left behind.
    ObjectReference* reference = ReferenceTable_makeReference(engine, object, kReferenceExternal);
    RefCountedObject_release(engine, object);
    return reference;
}

// Works on resolved objects and returns a new reference. The path is checked and converted before
// the media type, so when both are bad the path decides the error.
ObjectReference* MediaFile_load(EngineCore* engine, MediaRegistry* registry, ObjectReference* charset,
                                const MemoryStreamParams* pathText, const MemoryStreamParams* mediaType,
                                TextPrinter* printer) {
    if (!acceptPathText(engine, pathText)) return nullptr;
    TextPath path(engine, charset, pathText);
    if (!path) return nullptr;
    Utf8Text type(engine, charset, mediaType);
    if (!type.ok()) return nullptr;
    uint8_t shared = 0;
    // type.get() is NULL for an absent media type, which makes the registry go by the path's
    // extension.
    void* object = MediaRegistry_load(engine, registry, path.get(), type.get(), &shared, printer);
    return MediaLoad_handOut(engine, object, shared);
}

bool MediaFile_store(EngineCore* engine, MediaRegistry* registry, void* object, ObjectReference* charset,
                     const MemoryStreamParams* pathText, const MemoryStreamParams* mediaType, TextPrinter* printer) {
    if (!acceptPathText(engine, pathText)) return false;
    TextPath path(engine, charset, pathText);
    if (!path) return false;
    Utf8Text type(engine, charset, mediaType);
    // The object is borrowed for the call, and no reference to it is added or given up here.
    return type.ok() && MediaRegistry_store(engine, registry, object, path.get(), type.get(), printer);
}

namespace {

ObjectReference* IMediaRegistry_load(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                                     const MemoryStreamParams* path, const MemoryStreamParams* mediaType,
                                     ObjectReference* printerReference) {
    ApiCall call(handle);
    MediaRegistry* registry = registryOf(call, reference);
    TextPrinter* printer;
    // printer has no value until printerOf has run, and it is used below only after that
    // succeeded.
    if (!registry || !printerOf(call, printerReference, &printer)) return nullptr;
    return MediaFile_load(call.engine(), registry, charset, path, mediaType, printer);
}

bool IMediaRegistry_store(ObjectReference* handle, ObjectReference* reference, ObjectReference* objectReference,
                          ObjectReference* charset, const MemoryStreamParams* path, const MemoryStreamParams* mediaType,
                          ObjectReference* printerReference) {
    ApiCall call(handle);
    MediaRegistry* registry = registryOf(call, reference);
    if (!registry) return false;
    // The object may be of a type no handler takes; that is settled later, when the registry
    // chooses a handler.
    void* object = call.object(objectReference);
    TextPrinter* printer;
    if (!object || !printerOf(call, printerReference, &printer)) return false;
    return MediaFile_store(call.engine(), registry, object, charset, path, mediaType, printer);
}

const MediaHandlerIteratorMethods MediaHandlerIterator_methods = {
    {{MediaHandlerIterator_destroy, &MediaHandlerIterator_typeRecord}, MediaHandlerIterator_equals,
     MediaHandlerIterator_atEnd, MediaHandlerIterator_next},
    MediaHandlerIterator_current,
};
// With just the last slot filled, an iterator can be created from a parameter record but not by
// default, which keeps one without a defined position from being made.
const ConstructorTable MediaHandlerIterator_constructors = {nullptr, nullptr, MediaHandlerIterator_construct};

}  // namespace

const IMediaHandlerIteratorFunctions IMediaHandlerIterator_functions = {
    IMediaHandlerIterator_atEnd, IMediaHandlerIterator_next, IMediaHandlerIterator_equals,
    IMediaHandlerIterator_current};

const IMediaRegistryFunctions IMediaRegistry_functions = {
    IMediaRegistry_iterateByObjectType, IMediaRegistry_iterateByMediaType, IMediaRegistry_iterateByPath,
    IMediaRegistry_load, IMediaRegistry_store};

namespace {
// The class table wants the bare method header, which sits at the very start of the nested
// iterator table.
const ClassTable MediaHandlerIterator_classTable = ClassKit_table(
    ClassKit_instanceSize<MediaHandlerIterator>, &MediaHandlerIterator_methods.iterator.header,
    &MediaHandlerIterator_constructors,
    {.queryInterface = ClassKit_queryOne<kIMediaHandlerIteratorTypeId, &IMediaHandlerIterator_functions>});
}  // namespace

const TypeRecord MediaHandlerIterator_typeRecord =
    ClassKit_class(kMediaHandlerIteratorTypeId, kIteratorTypeId, &MediaHandlerIterator_classTable);
const TypeRecord IMediaRegistry_typeRecord = ClassKit_interface(kIMediaRegistryTypeId, &IMediaRegistry_functions);
const TypeRecord IMediaHandlerIterator_typeRecord =
    ClassKit_interface(kIMediaHandlerIteratorTypeId, &IMediaHandlerIterator_functions);

}  // namespace qu

/*
 * Lets the engine use driver streams as storages, and wraps file mappings in objects that unmap
 * them when destroyed. The public entry points resolve their references through ApiCall, check
 * user arguments and then call the same slot functions that the storage method table exposes. The
 * driver's function table doubles as the open flag of a stream: creation stores it last, closing
 * clears it first, and the slots fail while it is null. Calls into the driver pass through
 * Callback_guard, which supplies a failure value when a callback throws.
 */
#include "io/stream/file_stream.h"

#include <algorithm>

#include "core/api/api_support.h"
#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/stream/callback_guard.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

constexpr uint64_t kAllOnes = ~uint64_t(0);

CallbackStream* streamOf(Storage* storage) { return reinterpret_cast<CallbackStream*>(storage); }

// A null name is a success with *out left null, so callers have to test the return value and not
// the pointer. A clone belongs to the object that stores it, which ends it with
// TypeRegistry_destroyObject.
bool cloneName(EngineCore* engine, void* name, void** out) {
    *out = nullptr;
    if (!name) return true;
    *out = Object_clone(engine, name);
    return *out != nullptr;
}

// ---- CallbackStream -------------------------------------------------------------

void CallbackStream_destroy(EngineCore* engine, void* object) {
    CallbackStream* s = static_cast<CallbackStream*>(object);
    if (s->name) TypeRegistry_destroyObject(engine, s->name);
    s->name = nullptr;
    // Closing has to come before Storage_destroy because it takes the function table and the
    // handle out of this object. If the stream was closed earlier, the table is already null and
    // the driver is not called a second time.
    CallbackStream_close(engine, s);
    Storage_destroy(engine, object);
}

bool CallbackStream_create(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (size != sizeof(CallbackStreamParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    const CallbackStreamParams* p = static_cast<const CallbackStreamParams*>(params);
    if (!Storage_construct(engine, object)) return false;
    CallbackStream* s = static_cast<CallbackStream*>(object);
    s->functions = nullptr;
    if (!cloneName(engine, p->name, &s->name)) {
        // Tears down just the base. CallbackStream_destroy would be wrong here: the driver stream
        // has not been taken over yet, so after a failed creation the handle is still open and
        // still the caller's.
        Storage_destroy(engine, object);
        return false;
    }
    s->mode = p->mode;
    s->handle = p->handle;
    // From here on the object owns the driver stream, since a table that is set makes
    // CallbackStream_close pass the handle to the driver's close.
    s->functions = p->functions;
    return true;
}

bool CallbackStream_modeGetter(EngineCore*, void* context, void* value) {
    *static_cast<uint32_t*>(value) = static_cast<CallbackStream*>(context)->mode;
    return true;
}
const PropertyEntry CallbackStream_modeEntry = {kCallbackStreamModeProperty, 4, CallbackStream_modeGetter, nullptr, 0};

// Another id answers false without recording an error. The context handed out is the object
// itself, which the getter casts back to CallbackStream.
bool CallbackStream_findProperty(EngineCore*, void* object, uint32_t id, const PropertyEntry** entry, void** context) {
    if (id != kCallbackStreamModeProperty) return false;
    *entry = &CallbackStream_modeEntry;
    *context = object;
    return true;
}

const StorageMethods CallbackStream_methods = {
    {CallbackStream_destroy, &CallbackStream_typeRecord},
    CallbackStream_tell,
    CallbackStream_seek,
    CallbackStream_read,
    CallbackStream_write,
    CallbackStream_flush,
};
const ConstructorTable CallbackStream_constructors = {nullptr, nullptr, CallbackStream_create};

// ---- MappedFile ---------------------------------------------------------------

void MappedFile_destroy(EngineCore* engine, void* object) {
    MappedFile* m = static_cast<MappedFile*>(object);
    if (m->name) TypeRegistry_destroyObject(engine, m->name);
    m->name = nullptr;
    const UnmapFunctions* functions = m->functions;
    m->functions = nullptr;
    // The driver gets the address of the view inside this object, so the view may be cleared and
    // the base destroyed only after unmap has returned. Its result is dropped: destruction goes on
    // even if the callback throws.
    if (functions && functions->unmap)
        Callback_guard(engine, DriverResult{1}, [&] { return functions->unmap(&m->view); });
    m->view = MappedView{};
    RefCountedObject_destroy(engine, object);
}

bool MappedFile_create(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (size != sizeof(MappedFileParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    const MappedFileParams* p = static_cast<const MappedFileParams*>(params);
    if (!RefCountedObject_construct(engine, object)) return false;
    MappedFile* m = static_cast<MappedFile*>(object);
    if (!cloneName(engine, p->name, &m->name)) {
        // The view has not been stored yet, so a failed creation does not unmap it; the mapping
        // stays with the caller.
        RefCountedObject_destroy(engine, object);
        return false;
    }
    m->flags = p->flags;
    m->view = p->view;
    m->functions = p->functions;
    return true;
}

bool MappedFile_flagsGetter(EngineCore*, void* context, void* value) {
    *static_cast<uint32_t*>(value) = static_cast<MappedFile*>(context)->flags;
    return true;
}
const PropertyEntry MappedFile_flagsEntry = {kMappedFileFlagsProperty, 4, MappedFile_flagsGetter, nullptr, 0};

bool MappedFile_findProperty(EngineCore*, void* object, uint32_t id, const PropertyEntry** entry, void** context) {
    if (id != kMappedFileFlagsProperty) return false;
    *entry = &MappedFile_flagsEntry;
    *context = object;
    return true;
}

const MethodTable MappedFile_methods = {MappedFile_destroy, &MappedFile_typeRecord};
const ConstructorTable MappedFile_constructors = {nullptr, nullptr, MappedFile_create};

// ---- Public interfaces ---------------------------------------------------------

CallbackStream* apiStream(ApiCall& call, ObjectReference* reference) {
    // Null stands for a call that could not be entered as well as for a reference to some other
    // type. The entry points then return their failure value without reaching the driver.
    return call ? call.instanceOf<CallbackStream>(reference, kCallbackStreamTypeId) : nullptr;
}

uint64_t ICallbackStream_read(ObjectReference* handle, ObjectReference* stream, void* buffer, uint64_t count) {
    ApiCall call(handle);
    CallbackStream* s = apiStream(call, stream);
    if (!s) return kAllOnes;
    // CallbackStream_read takes a null buffer as a request to skip bytes; that meaning is kept
    // from public callers. Null together with a count of 0 passes.
    if (!buffer && count) return call.fail(QU_ERR_INVALID_POINTER, kAllOnes);
    return CallbackStream_read(call.engine(), &s->base, buffer, count);
}
uint64_t ICallbackStream_write(ObjectReference* handle, ObjectReference* stream, const void* buffer,
                               uint64_t count) {
    ApiCall call(handle);
    CallbackStream* s = apiStream(call, stream);
    if (!s) return kAllOnes;
    if (!buffer && count) return call.fail(QU_ERR_INVALID_POINTER, kAllOnes);
    return CallbackStream_write(call.engine(), &s->base, buffer, count);
}
bool ICallbackStream_flush(ObjectReference* handle, ObjectReference* stream) {
    ApiCall call(handle);
    CallbackStream* s = apiStream(call, stream);
    return s && CallbackStream_flush(call.engine(), &s->base);
}
int64_t ICallbackStream_tell(ObjectReference* handle, ObjectReference* stream) {
    ApiCall call(handle);
    CallbackStream* s = apiStream(call, stream);
    return s ? CallbackStream_tell(call.engine(), &s->base) : -1;
}
bool ICallbackStream_seek(ObjectReference* handle, ObjectReference* stream, int64_t offset, uint32_t origin) {
    ApiCall call(handle);
    CallbackStream* s = apiStream(call, stream);
    if (!s) return false;
    if (origin > 2) return call.fail(QU_ERR_INVALID_ARGUMENT);
    return CallbackStream_seek(call.engine(), &s->base, offset, origin);
}

void* IMappedFile_data(ObjectReference* handle, ObjectReference* mapping) {
    ApiCall call(handle);
    MappedFile* m = call ? call.instanceOf<MappedFile>(mapping, kMappedFileTypeId) : nullptr;
    // The address points into the mapping itself, which MappedFile_destroy unmaps, so the caller
    // has to keep the object alive while using it.
    return m ? m->view.data : nullptr;
}
int64_t IMappedFile_size(ObjectReference* handle, ObjectReference* mapping) {
    ApiCall call(handle);
    MappedFile* m = call ? call.instanceOf<MappedFile>(mapping, kMappedFileTypeId) : nullptr;
    // -1 separates a failed lookup from an empty mapping, whose size is 0.
    return m ? static_cast<int64_t>(m->view.size) : -1;
}

}  // namespace

// ---- Storage slots ---------------------------------------------------------------

int64_t CallbackStream_tell(EngineCore* engine, Storage* storage) {
    CallbackStream* s = streamOf(storage);
    if (!s->functions || !s->functions->tell) return -1;
    return Callback_guard(engine, int64_t{-1}, [&] { return s->functions->tell(s->handle); });
}

uint64_t CallbackStream_read(EngineCore* engine, Storage* storage, void* buffer, uint64_t count) {
    CallbackStream* s = streamOf(storage);
    if (!s->functions || !s->functions->read) return kAllOnes;
    // Answered without asking the driver, so a read of 0 bytes tells nothing about the end of the
    // stream.
    if (count == 0) return 0;
    if (!buffer) {
        // Advancing without a buffer: read into a scratch block.
        uint8_t scratch[4096];
        uint64_t done = 0;
        while (done < count) {
            // The recursion is one level deep, because scratch is not null. Skipping 10000 bytes
            // takes steps of 4096, 4096 and 1808 if the driver fills them. A short step leads to
            // another read, and a step of 0 ends the skip with fewer bytes than asked.
            uint64_t step = CallbackStream_read(engine, storage, scratch, std::min<uint64_t>(count - done, sizeof scratch));
            if (step == kAllOnes) return kAllOnes;
            if (step == 0) break;
            done += step;
        }
        return done;
    }
    // With an element size of 1, the number of elements the driver reports is also the number of
    // bytes.
    uint64_t got = Callback_guard(engine, kAllOnes, [&] { return s->functions->read(buffer, 1, count, s->handle); });
    // A larger count than requested cannot be right, and a caller that believed it would go on
    // past the end of its own buffer.
    if (got != kAllOnes && got > count) return Error_fail(engine, QU_ERR_IO_FAILURE, kAllOnes);
    // Drivers answer a failed read without recording a code: the caller
    // still learns why, unless the driver said more.
    if (got == kAllOnes) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE, kAllOnes);
    return got;
}

uint64_t CallbackStream_write(EngineCore* engine, Storage* storage, const void* bytes, uint64_t count) {
    CallbackStream* s = streamOf(storage);
    if (!s->functions || !s->functions->write) return kAllOnes;
    // The driver's count is passed on as it is and may be smaller than asked, so callers compare
    // it with count, as writeAt does in the archive code.
    return Callback_guard(engine, kAllOnes, [&] { return s->functions->write(bytes, 1, count, s->handle); });
}

bool CallbackStream_flush(EngineCore* engine, Storage* storage) {
    CallbackStream* s = streamOf(storage);
    if (!s->functions || !s->functions->flush) return false;
    return Callback_guard(engine, -1, [&] { return s->functions->flush(s->handle); }) == 0;
}

bool CallbackStream_seek(EngineCore* engine, Storage* storage, int64_t offset, uint32_t origin) {
    CallbackStream* s = streamOf(storage);
    const StreamFunctions* f = s->functions;
    if (!f) return false;
    if (f->seek) {
        // The driver seeks as fseek does; a storage's origin 2 counts back
        // from the end.
        int64_t at = origin == kSeekBackFromEnd ? -offset : offset;
        // A storage request for the place 10 bytes before the end arrives as offset 10 with origin
        // 2 and reaches the driver as -10 with origin 2. Origins 0 and 1 pass with their sign
        // unchanged. The driver answers 0 for success.
        return Callback_guard(engine, -1, [&] { return f->seek(s->handle, at, static_cast<int>(origin)); }) == 0;
    }
    // Without a seek function the stream can just be moved forward, one byte at a time. At
    // position 40, a seek to 100 from the start gives a distance of 60. Going back gives a
    // negative distance and fails, and so does a seek from the end.
    int64_t distance;
    if (origin == kSeekFromStart) {
        int64_t here = CallbackStream_tell(engine, storage);
        if (!f->tell || here < 0) return false;
        distance = offset - here;
    } else if (origin == kSeekFromCurrent) {
        distance = offset;
    } else {
        return false;
    }
    if (distance < 0) return false;
    for (int64_t i = 0; i < distance; ++i) {
        uint8_t byte = 0;
        // A stream not opened for reading is advanced by writing zero bytes, so this path changes
        // its contents. If a step fails, the position stays where the earlier steps left it.
        uint64_t moved = (s->mode & QU_OPEN_READ) ? CallbackStream_read(engine, storage, &byte, 1)
                                                   : CallbackStream_write(engine, storage, &byte, 1);
        if (moved != 1) return false;
    }
    return true;
}

bool CallbackStream_close(EngineCore* engine, CallbackStream* s) {
    const StreamFunctions* f = s->functions;
    // Cleared before the driver is called, so the stream counts as closed whatever close answers.
    // A second call finds null and returns true, and the other slots fail.
    s->functions = nullptr;
    if (!f || !f->close) return true;
    return Callback_guard(engine, -1, [&] { return f->close(s->handle); }) == 0;
}

const ICallbackStreamFunctions ICallbackStream_functions = {
    ICallbackStream_read, ICallbackStream_write, ICallbackStream_flush, ICallbackStream_tell, ICallbackStream_seek,
};
const IMappedFileFunctions IMappedFile_functions = {IMappedFile_data, IMappedFile_size};

namespace {
const ClassTable CallbackStream_classTable =
    ClassKit_table(ClassKit_instanceSize<CallbackStream>, &CallbackStream_methods.header, &CallbackStream_constructors,
                   {.queryInterface = ClassKit_queryOne<QU_TYPE_ICALLBACK_STREAM, &ICallbackStream_functions>,
                    .findProperty = CallbackStream_findProperty});
const ClassTable MappedFile_classTable =
    ClassKit_table(ClassKit_instanceSize<MappedFile>, &MappedFile_methods, &MappedFile_constructors,
                   {.queryInterface = ClassKit_queryOne<QU_TYPE_IMAPPED_FILE, &IMappedFile_functions>,
                    .findProperty = MappedFile_findProperty});
}  // namespace

// The record, its class table and the method table refer to one another by address. The extern
// declaration in the header lets the method table name this record before it is defined.
const TypeRecord CallbackStream_typeRecord =
    ClassKit_class(kCallbackStreamTypeId, kStorageTypeId, &CallbackStream_classTable);
const TypeRecord MappedFile_typeRecord = ClassKit_class(kMappedFileTypeId, kRefCountedObjectTypeId, &MappedFile_classTable);
const TypeRecord ICallbackStream_typeRecord = ClassKit_interface(QU_TYPE_ICALLBACK_STREAM, &ICallbackStream_functions);
const TypeRecord IMappedFile_typeRecord = ClassKit_interface(QU_TYPE_IMAPPED_FILE, &IMappedFile_functions);

Path* CallbackStream_path(EngineCore* engine, Storage* storage) {
    TypeHandle streamType = TypeRegistry_find(engine, kCallbackStreamTypeId);
    if (!storage || !streamType || !Object_isInstanceOf(engine, storage, streamType)) return nullptr;
    // The cast holds only because of the type test above: other kinds of storage need not have a
    // name here. The name can itself be an object of another type, so it is tested before it is
    // returned as a Path. The stream keeps ownership of it.
    void* name = reinterpret_cast<CallbackStream*>(storage)->name;
    TypeHandle pathType = TypeRegistry_find(engine, QU_TYPE_PATH);
    return name && pathType && Object_isInstanceOf(engine, name, pathType) ? static_cast<Path*>(name) : nullptr;
}

}  // namespace qu

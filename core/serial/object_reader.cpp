#include "core/serial/object_reader.h"

#include <cstdio>

#include "core/engine/core_services.h"
#include "core/object/in_place.h"
#include "core/object/object.h"
#include "core/serial/object_record.h"
#include "core/stream/record_stream.h"
#include "core/serial/serializable.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

RecordInputStream* openRecordOf(ObjectReader* reader) {
    if (reader->currentStream == reader->baseStream || !Stream_isA(reader->currentStream, kRecordInputStreamTypeId))
        return nullptr;
    return reinterpret_cast<RecordInputStream*>(reader->currentStream);
}

bool openRecord(EngineCore* engine, ObjectReader* reader, uint16_t* mark, uint16_t* version, uint32_t* length) {
    RecordInputStreamParams params = {reader->currentStream, mark, version, length};
    void* record = Stream_create(engine, kRecordInputStreamTypeId, &params, sizeof params);
    if (!record) return false;
    reader->currentStream = static_cast<InputStream*>(record);
    return true;
}

// Destroys every stream above `stop` (records a loader left open skip to
// their end), so the reader's stack is whole again.
void unwindTo(EngineCore* engine, ObjectReader* reader, InputStream* stop) {
    while (reader->currentStream != stop && reader->currentStream != reader->baseStream) {
        InputStream* stream = reader->currentStream;
        reader->currentStream = InputStream_inner(engine, stream);
        TypeRegistry_destroyObject(engine, stream);
    }
}

// Pops the innermost record; answers whether the stream now stands behind it.
bool closeRecord(EngineCore* engine, ObjectReader* reader, RecordInputStream* record) {
    reader->currentStream = record->inner;
    bool closed = RecordInputStream_finish(engine, record);
    TypeRegistry_destroyObject(engine, record);
    if (!closed) Error_recordUnlessHeld(engine, QU_ERR_END_OF_DATA);
    return closed;
}

// Records open on the reader's stack.
uint32_t openDepth(EngineCore* engine, ObjectReader* reader) {
    uint32_t depth = 0;
    for (InputStream* s = reader->currentStream; s && s != reader->baseStream; s = InputStream_inner(engine, s))
        ++depth;
    return depth;
}

// The innermost record when a loader may end it: not the record of the
// object being loaded nor one below it, so that the loader stays inside its
// own record.
RecordInputStream* closableRecordOf(EngineCore* engine, ObjectReader* reader) {
    RecordInputStream* record = openRecordOf(reader);
    return record && openDepth(engine, reader) > reader->objectDepth ? record : nullptr;
}

// A header cut short is bad data, unless a deeper failure named its reason.
bool failHeader(EngineCore* engine) {
    uint32_t code = Error_current(engine);
    if (code == QU_ERR_NONE || code == QU_ERR_END_OF_DATA) CoreServices_setError(engine, QU_ERR_IO_FAILURE, nullptr);
    return false;
}

// Creates the object of the open record and lets it read its payload; NULL
// with the error recorded.
void* loadRecord(EngineCore* engine, ObjectReader* reader, uint16_t mark) {
    InputStream* stream = reader->currentStream;
    uint32_t typeId;
    uint16_t reserved, storedVersion;
    if (mark != QU_OBJECT_RECORD_MARK) {
        Error_fail(engine, QU_ERR_IO_FAILURE);
        return nullptr;
    }
    if (!InputStream_read(engine, stream, &typeId, 4, 1) || !InputStream_read(engine, stream, &reserved, 2, 1) ||
        !InputStream_read(engine, stream, &storedVersion, 2, 1)) {
        failHeader(engine);
        return nullptr;
    }
    // A class with only a parameter constructor gets an empty block.
    TypeHandle type = TypeRegistry_find(engine, typeId);
    const ConstructorTable* constructors = TypeRegistry_getConstructors(engine, type);
    void* object = constructors && !constructors->construct && constructors->constructWithParams
                       ? TypeRegistry_createWithParams(engine, type, nullptr, 0)
                       : TypeRegistry_createDefault(engine, type);
    if (!object) return nullptr;

    const ISerializable* serializable = ISerializable_of(engine, object);
    bool loaded = false;
    if (!serializable) {
        Error_fail(engine, QU_ERR_NOT_SERIALIZABLE);
    } else if (storedVersion > serializable->storageVersion(engine, object)) {
        Error_fail(engine, QU_ERR_IO_FAILURE);  // written by a newer stored form
    } else {
        if (!reader->allowBorrow && reader->sourceContext && serializable->attachSource) reader->allowBorrow = 1;
        loaded = serializable->load(engine, object, reader, storedVersion);
        if (loaded && reader->borrowed && serializable->attachSource)
            serializable->attachSource(engine, object, reader->sourceContext);
    }
    if (loaded) return object;
    TypeRegistry_destroyObject(engine, object);
    return nullptr;
}

void ObjectReader_destroy(EngineCore* engine, void* object) {
    ObjectReader* reader = static_cast<ObjectReader*>(object);
    unwindTo(engine, reader, reader->baseStream);
    Object_destroyBase(engine, object, kObjectTypeId);
}

bool ObjectReader_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (size != sizeof(ObjectReaderParams) && size != sizeof(ObjectReaderSourceParams))
        return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    InputStream* stream = *static_cast<InputStream* const*>(params);
    if (!stream) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (!Object_constructBase(engine, object, kObjectTypeId)) return false;
    ObjectReader* reader = static_cast<ObjectReader*>(object);
    reader->baseStream = reader->currentStream = stream;
    reader->borrowed = 0;
    reader->objectDepth = 0;
    if (size == sizeof(ObjectReaderParams)) {
        reader->allowBorrow = static_cast<const ObjectReaderParams*>(params)->allowBorrow;
        reader->sourceContext = 0;
    } else {
        reader->allowBorrow = 0;
        reader->sourceContext = static_cast<const ObjectReaderSourceParams*>(params)->sourceContext;
    }
    return true;
}

const MethodTable ObjectReader_methods = {ObjectReader_destroy, &ObjectReader_typeRecord};
const ConstructorTable ObjectReader_constructors = {nullptr, nullptr, ObjectReader_construct};

// After a failed load the record is closed all the same, but the reason of
// the failure stays the one recorded: the skip to the record's end fails too
// when the data ended early, and would say less. Kept apart so that only a
// failing load's frame holds the copy of the message.
__attribute__((noinline)) void closeAfterFailure(EngineCore* engine, ObjectReader* reader, RecordInputStream* own) {
    char message[kErrorMessageCapacity];
    const char* text = nullptr;
    uint32_t code = CoreServices_getError(engine, &text);
    std::snprintf(message, sizeof message, "%s", text ? text : "");
    unwindTo(engine, reader, &own->base);
    closeRecord(engine, reader, own);
    if (code == QU_ERR_NONE)
        Error_recordUnlessHeld(engine, QU_ERR_IO_FAILURE);
    else if (Error_current(engine) != code)
        CoreServices_setError(engine, code, message[0] ? "%s" : nullptr, message);
}

}  // namespace

bool ObjectReader_beginRecord(EngineCore* engine, ObjectReader* reader, uint16_t* markOut, uint16_t* versionOut) {
    return openRecord(engine, reader, markOut, versionOut, nullptr);
}

bool ObjectReader_getRecordInfo(EngineCore*, ObjectReader* reader, uint16_t* mark, uint16_t* version,
                                uint32_t* length) {
    const RecordInputStream* record = openRecordOf(reader);
    if (mark) *mark = record ? record->mark : 0;
    if (version) *version = record ? record->version : 0;
    if (length) *length = record ? record->length : 0;
    return record != nullptr;
}

bool ObjectReader_endRecord(EngineCore* engine, ObjectReader* reader) {
    RecordInputStream* record = closableRecordOf(engine, reader);
    return record && closeRecord(engine, reader, record);
}

bool ObjectReader_leaveRecord(EngineCore* engine, ObjectReader* reader) {
    RecordInputStream* record = closableRecordOf(engine, reader);
    if (!record) return false;
    record->length = record->consumed;
    return closeRecord(engine, reader, record);
}

void* ObjectReader_readObject(EngineCore* engine, ObjectReader* reader) {
    uint16_t mark = 0;
    if (!openRecord(engine, reader, &mark, nullptr, nullptr)) return nullptr;
    RecordInputStream* own = reinterpret_cast<RecordInputStream*>(reader->currentStream);
    uint32_t enclosing = reader->objectDepth;
    reader->objectDepth = openDepth(engine, reader);
    void* object = loadRecord(engine, reader, mark);
    reader->objectDepth = enclosing;
    if (!object) {
        closeAfterFailure(engine, reader, own);
        return nullptr;
    }
    // Records the loader left open are closed with its own; a record that
    // cannot be closed fails the load.
    unwindTo(engine, reader, &own->base);
    if (!closeRecord(engine, reader, own)) {
        TypeRegistry_destroyObject(engine, object);
        return nullptr;
    }
    return object;
}

// Bytes in place are in stream order: behind a byte-swapping wrapper they are
// foreign-endian words, so the loader must copy and swap instead.
const uint8_t* ObjectReader_borrowBytes(EngineCore* engine, ObjectReader* reader) {
    if (InputStream_isSwapped(engine, reader->currentStream)) return nullptr;
    reader->borrowed = reader->sourceContext != 0;
    return InputStream_peek(engine, reader->currentStream, 1, 0);
}

void* ObjectReader_loadObject(EngineCore* engine, InputStream* stream, uint64_t sourceContext) {
    ObjectReader reader;
    ObjectReaderSourceParams params = {stream, sourceContext, 0};
    uint64_t size = sourceContext ? sizeof(ObjectReaderSourceParams) : sizeof(ObjectReaderParams);
    if (!InPlace_constructWith(engine, &reader, sizeof reader, &ObjectReader_classTable, &params, size)) return nullptr;
    void* object = ObjectReader_readObject(engine, &reader);
    InPlace_destroy(engine, &reader);
    return object;
}

const ObjectReaderFunctions ObjectReader_functions = {ObjectReader_beginRecord, ObjectReader_getRecordInfo,
                                                      ObjectReader_endRecord,   ObjectReader_readObject,
                                                      ObjectReader_leaveRecord, ObjectReader_borrowBytes};

const ClassTable ObjectReader_classTable =
    ClassKit_table(ClassKit_instanceSize<ObjectReader>, &ObjectReader_methods, &ObjectReader_constructors);

const TypeRecord ObjectReader_typeRecord = ClassKit_class(kObjectReaderTypeId, kObjectTypeId, &ObjectReader_classTable,
                                                          {.publicTable = &ObjectReader_functions});

}  // namespace qu

#include "core/serial/object_writer.h"

#include "core/engine/core_services.h"
#include "core/object/in_place.h"
#include "core/stream/counting_output_stream.h"
#include "core/object/object.h"
#include "core/serial/object_record.h"
#include "core/stream/record_stream.h"
#include "core/serial/serializable.h"
#include "core/stream/swapped_stream.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

bool isOpenRecord(ObjectWriter* writer) {
    return writer->currentStream != writer->baseStream && Stream_isA(writer->currentStream, kRecordOutputStreamTypeId);
}

// Closes every stream above `stop` (records left open are padded). Answers
// whether every record closed cleanly.
bool unwindTo(EngineCore* engine, ObjectWriter* writer, OutputStream* stop) {
    bool clean = true;
    while (writer->currentStream != stop && writer->currentStream != writer->baseStream) {
        OutputStream* stream = writer->currentStream;
        writer->currentStream = OutputStream_inner(engine, stream);
        if (Stream_isA(stream, kRecordOutputStreamTypeId))
            clean = RecordOutputStream_finish(engine, reinterpret_cast<RecordOutputStream*>(stream)) && clean;
        TypeRegistry_destroyObject(engine, stream);
    }
    return clean;
}

// A counting stream anywhere below the current stream means the writer runs
// inside a measuring pass: nothing is framed, only counted, so each store
// runs once per enclosing measuring pass however records are nested.
bool isMeasuring(EngineCore* engine, OutputStream* stream) {
    for (; stream; stream = OutputStream_inner(engine, stream))
        if (Stream_isA(stream, kCountingOutputStreamTypeId)) return true;
    return false;
}

// Whether the record is still open on the writer's stack. A store that ends
// one record more than it began closes (and frees) its object's own record:
// only addresses are compared, the record itself may be gone.
bool isOpen(EngineCore* engine, ObjectWriter* writer, OutputStream* record) {
    for (OutputStream* s = writer->currentStream; s && s != writer->baseStream; s = OutputStream_inner(engine, s))
        if (s == record) return true;
    return false;
}

bool openRecord(EngineCore* engine, ObjectWriter* writer, uint16_t mark, uint16_t version, uint32_t length) {
    RecordOutputStreamParams params = {writer->currentStream, mark, version, length};
    void* record = Stream_create(engine, kRecordOutputStreamTypeId, &params, sizeof params);
    if (!record) return false;
    writer->currentStream = static_cast<OutputStream*>(record);
    return true;
}

// The payload's length: a store into a counting stream that starts where
// the payload will start, so that alignment computed while measuring is the
// alignment of the real pass.
bool measure(EngineCore* engine, ObjectWriter* writer, void* object, const ISerializable* serializable,
             uint64_t* payload) {
    uint64_t start = OutputStream_position(engine, writer->currentStream) + kObjectRecordHeaderSize;
    CountingOutputStream counter;
    if (!CountingOutputStream_init(engine, &counter, start)) return false;
    OutputStream* outer = writer->currentStream;
    writer->currentStream = &counter.base;
    bool stored = serializable->store(engine, object, writer);
    unwindTo(engine, writer, &counter.base);
    writer->currentStream = outer;
    *payload = counter.count - start;
    InPlace_destroy(engine, &counter);
    return stored || Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
}

bool writeHeaderFields(EngineCore* engine, OutputStream* stream, uint32_t typeId, uint16_t storageVersion) {
    const uint16_t reserved = 0;
    return OutputStream_write(engine, stream, &typeId, 4, 1) && OutputStream_write(engine, stream, &reserved, 2, 1) &&
           OutputStream_write(engine, stream, &storageVersion, 2, 1);
}

void ObjectWriter_destroy(EngineCore* engine, void* object) {
    ObjectWriter* writer = static_cast<ObjectWriter*>(object);
    unwindTo(engine, writer, writer->baseStream);
    Object_destroyBase(engine, object, kObjectTypeId);
}

bool ObjectWriter_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (size != sizeof(ObjectWriterParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    const ObjectWriterParams* p = static_cast<const ObjectWriterParams*>(params);
    if (!p->stream) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (!Object_constructBase(engine, object, kObjectTypeId)) return false;
    ObjectWriter* writer = static_cast<ObjectWriter*>(object);
    writer->baseStream = writer->currentStream = p->stream;
    writer->flags = p->flags & ~uint64_t(3);
    if (p->flags & kObjectWriterBigEndian) {
        SwappedOutputStreamParams wrap = {p->stream};
        void* swapped = Stream_create(engine, kSwappedOutputStreamTypeId, &wrap, sizeof wrap);
        if (!swapped) return false;
        writer->currentStream = static_cast<OutputStream*>(swapped);
    }
    return true;
}

const MethodTable ObjectWriter_methods = {ObjectWriter_destroy, &ObjectWriter_typeRecord};
const ConstructorTable ObjectWriter_constructors = {nullptr, nullptr, ObjectWriter_construct};

}  // namespace

bool ObjectWriter_beginRecord(EngineCore* engine, ObjectWriter* writer, uint16_t mark, uint16_t version,
                              uint32_t length) {
    return openRecord(engine, writer, mark, version, length);
}

bool ObjectWriter_getRecordInfo(EngineCore*, ObjectWriter* writer, uint16_t* mark, uint16_t* version) {
    bool open = isOpenRecord(writer);
    const RecordOutputStream* record = reinterpret_cast<const RecordOutputStream*>(writer->currentStream);
    if (mark) *mark = open ? record->mark : 0;
    if (version) *version = open ? record->version : 0;
    return open;
}

bool ObjectWriter_endRecord(EngineCore* engine, ObjectWriter* writer) {
    if (!isOpenRecord(writer)) return false;
    return unwindTo(engine, writer, OutputStream_inner(engine, writer->currentStream)) ||
           Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
}

bool ObjectWriter_writeObject(EngineCore* engine, ObjectWriter* writer, void* object) {
    if (!object) return Error_fail(engine, QU_ERR_INVALID_OBJECT);
    const ISerializable* serializable = ISerializable_of(engine, object);
    if (!serializable) return Error_fail(engine, QU_ERR_NOT_SERIALIZABLE);

    if (isMeasuring(engine, writer->currentStream)) {
        return (OutputStream_fill(engine, writer->currentStream, 8, 2) &&
                serializable->store(engine, object, writer)) ||
               Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    }

    uint64_t payload;
    if (!measure(engine, writer, object, serializable, &payload)) return false;
    // The u32 length counts the 8 header bytes after itself and the payload.
    if (payload > uint64_t(UINT32_MAX) - 8) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
    if (!openRecord(engine, writer, QU_OBJECT_RECORD_MARK, QU_OBJECT_RECORD_VERSION,
                    static_cast<uint32_t>(payload + 8)))
        return false;
    OutputStream* record = writer->currentStream;
    // A failure here leaves the record open; destroying the writer closes it.
    if (!writeHeaderFields(engine, record, Object_record(object)->id, serializable->storageVersion(engine, object)) ||
        !serializable->store(engine, object, writer) || !isOpen(engine, writer, record))
        return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    // Records the store left open are closed with its own.
    return unwindTo(engine, writer, OutputStream_inner(engine, record)) ||
           Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
}

bool ObjectWriter_storeObject(EngineCore* engine, OutputStream* stream, void* object, uint64_t flags) {
    ObjectWriter writer;
    ObjectWriterParams params = {stream, flags};
    if (!InPlace_constructWith(engine, &writer, sizeof writer, &ObjectWriter_classTable, &params, sizeof params))
        return false;
    bool written = ObjectWriter_writeObject(engine, &writer, object);
    InPlace_destroy(engine, &writer);
    return written && (OutputStream_flush(engine, stream) || Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE));
}

const ObjectWriterFunctions ObjectWriter_functions = {ObjectWriter_beginRecord, ObjectWriter_getRecordInfo,
                                                      ObjectWriter_endRecord, ObjectWriter_writeObject};

const ClassTable ObjectWriter_classTable =
    ClassKit_table(ClassKit_instanceSize<ObjectWriter>, &ObjectWriter_methods, &ObjectWriter_constructors);

const TypeRecord ObjectWriter_typeRecord = ClassKit_class(kObjectWriterTypeId, kObjectTypeId, &ObjectWriter_classTable,
                                                          {.publicTable = &ObjectWriter_functions});

}  // namespace qu

// Reads object records and nested records from an input stream
// (ObjectReader, type 15): the object is created by the type id of its
// record and reads its own payload. The byte order is found from each
// record's mark.
#pragma once

#include "core/stream/input_stream.h"

namespace qu {

constexpr uint32_t kObjectReaderTypeId = QU_TYPE_OBJECT_READER;

// 16 bytes: loaders may borrow bytes in place when allowBorrow is set.
struct ObjectReaderParams {
    InputStream* stream;
    uint8_t allowBorrow;
};
static_assert(sizeof(ObjectReaderParams) == 16, "object reader parameter block");

using ::ObjectReaderSourceParams;
using ::ObjectReader;

bool ObjectReader_beginRecord(EngineCore* engine, ObjectReader* reader, uint16_t* markOut, uint16_t* versionOut);
bool ObjectReader_getRecordInfo(EngineCore* engine, ObjectReader* reader, uint16_t* mark, uint16_t* version,
                                uint32_t* length);
bool ObjectReader_endRecord(EngineCore* engine, ObjectReader* reader);
// A new object without references, or NULL with the error recorded; in
// every case the stream stands behind the record when it could be closed.
void* ObjectReader_readObject(EngineCore* engine, ObjectReader* reader);
bool ObjectReader_leaveRecord(EngineCore* engine, ObjectReader* reader);
const uint8_t* ObjectReader_borrowBytes(EngineCore* engine, ObjectReader* reader);

// One whole load: a reader made in place over the stream reads one object
// and is destroyed. With a source context, loaders may borrow its memory.
void* ObjectReader_loadObject(EngineCore* engine, InputStream* stream, uint64_t sourceContext);

using ::ObjectReaderFunctions;

extern const ObjectReaderFunctions ObjectReader_functions;
extern const ClassTable ObjectReader_classTable;
extern const TypeRecord ObjectReader_typeRecord;

}  // namespace qu

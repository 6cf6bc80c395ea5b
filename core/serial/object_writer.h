// Writes object records and nested records to an output stream
// (ObjectWriter, type 16). Payloads are measured first with a counting
// stream, so the record length can precede the payload on forward-only
// streams.
#pragma once

#include "core/stream/output_stream.h"

namespace qu {

constexpr uint32_t kObjectWriterTypeId = QU_TYPE_OBJECT_WRITER;
constexpr uint64_t kObjectWriterBigEndian = 1;  // flag bit 0

struct ObjectWriterParams {
    OutputStream* stream;
    uint64_t flags;  // kObjectWriterBigEndian
};
static_assert(sizeof(ObjectWriterParams) == 16, "object writer parameter block");

using ::ObjectWriter;

bool ObjectWriter_beginRecord(EngineCore* engine, ObjectWriter* writer, uint16_t mark, uint16_t version,
                              uint32_t length);
bool ObjectWriter_getRecordInfo(EngineCore* engine, ObjectWriter* writer, uint16_t* mark, uint16_t* version);
bool ObjectWriter_endRecord(EngineCore* engine, ObjectWriter* writer);
bool ObjectWriter_writeObject(EngineCore* engine, ObjectWriter* writer, void* object);

// One whole store: a writer made in place over the stream writes the object,
// is destroyed, and the stream is flushed, so that a final write that fails
// (a callback stream's buffer) fails the store instead of going unnoticed.
bool ObjectWriter_storeObject(EngineCore* engine, OutputStream* stream, void* object, uint64_t flags);

using ::ObjectWriterFunctions;

extern const ObjectWriterFunctions ObjectWriter_functions;
extern const ClassTable ObjectWriter_classTable;
extern const TypeRecord ObjectWriter_typeRecord;

}  // namespace qu

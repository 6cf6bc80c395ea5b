// Record-bounded wrappers (RecordInputStream 24, RecordOutputStream 25):
// they read or write the 8-byte RecordHeader {u16 mark, u16 version, u32
// length} and keep the transfers inside the record's length. A mark read in
// the other byte order switches the rest of the record to a byte-swapping
// wrapper.
#pragma once

#include "core/stream/input_stream.h"
#include "core/stream/output_stream.h"

namespace qu {

constexpr uint32_t kRecordInputStreamTypeId = QU_TYPE_RECORD_INPUT_STREAM;
constexpr uint32_t kRecordOutputStreamTypeId = QU_TYPE_RECORD_OUTPUT_STREAM;

// Records nested deeper than this are refused on input (QU_ERR_IO_FAILURE),
// so that damaged or hostile data cannot exhaust the stack of a reader.
constexpr uint32_t kMaxRecordDepth = 256;

struct RecordHeader {
    uint16_t mark;  // high byte 0xFE, low byte not 0xFE
    uint16_t version;
    uint32_t length;  // bytes of the record that follow the header
};
static_assert(sizeof(RecordHeader) == 8, "record header layout");

// A valid mark has high byte 0xFE and a low byte other than 0xFE.
constexpr bool RecordMark_isValid(uint16_t mark) { return (mark >> 8) == 0xFE && (mark & 0xFF) != 0xFE; }
// Leaf records hold no nested record: marks with a low byte of 0xA0 or
// more, and object records (0xFE90) of the older version 0x0100.
constexpr bool RecordMark_isLeaf(uint16_t mark, uint16_t version) {
    return (mark & 0xFF) >= 0xA0 || (mark == 0xFE90 && version == 0x0100);
}

struct RecordInputStreamParams {
    InputStream* stream;
    uint16_t* markOut;  // each out pointer may be NULL
    uint16_t* versionOut;
    uint32_t* lengthOut;
};
static_assert(sizeof(RecordInputStreamParams) == 32, "record input parameter block");

struct RecordOutputStreamParams {
    OutputStream* stream;
    uint16_t mark;
    uint16_t version;
    uint32_t length;
};
static_assert(sizeof(RecordOutputStreamParams) == 16, "record output parameter block");
static_assert(offsetof(RecordOutputStreamParams, length) == 12, "record output parameter block");

struct RecordInputStream {
    InputStream base;
    InputStream* current;  // the base inner stream, or a SwappedInputStream over it
    InputStream* inner;    // the base inner stream
    uint16_t mark;
    uint16_t version;
    uint32_t length;
    uint32_t consumed;
};
static_assert(offsetof(RecordInputStream, mark) == 24, "record input stream layout");
static_assert(offsetof(RecordInputStream, consumed) == 32, "record input stream layout");

struct RecordOutputStream {
    OutputStream base;
    OutputStream* inner;
    uint16_t mark;
    uint16_t version;
    uint32_t length;
    uint32_t written;
};
static_assert(offsetof(RecordOutputStream, mark) == 16, "record output stream layout");
static_assert(offsetof(RecordOutputStream, written) == 24, "record output stream layout");

// Skips the unread rest of the record, so that the enclosing stream stands
// behind it, and marks it consumed (destroying it then skips nothing); false
// when the data ended first. Callers that must know whether a record closed
// cleanly call this before they destroy the stream.
bool RecordInputStream_finish(EngineCore* engine, RecordInputStream* stream);
// Fills the unwritten rest with 0xFF and marks it written; false when the
// fill was refused.
bool RecordOutputStream_finish(EngineCore* engine, RecordOutputStream* stream);

// True when bytes read from the stream pass through a byte-swapping wrapper.
bool InputStream_isSwapped(EngineCore* engine, InputStream* stream);

// The most bytes that can still be read through the stream: the least room
// left in any record open around it and, where the source knows its size (a
// memory stream of known length, a storage), what the source still holds.
// All ones when nothing bounds it. Loaders check stored counts against it
// before they allocate, so a damaged length cannot ask for more memory than
// the input could ever fill.
uint64_t InputStream_bytesLeft(EngineCore* engine, InputStream* stream);
// Whether the source under the stream knows what it still holds (a memory
// stream of known length, a storage): then InputStream_bytesLeft bounds a
// stored count by real bytes, not only by what a record states.
bool InputStream_sourceKnowsItsLength(EngineCore* engine, InputStream* stream);

// Reads count elements of elemSize bytes (count >= 1) into a new block of
// the engine allocator that grows with the bytes that arrive, so that a
// stored count from a source of unknown length (a callback) costs memory
// only as its data comes. NULL, with nothing left allocated, when a read or
// an allocation fails.
void* InputStream_readNew(EngineCore* engine, InputStream* stream, uint64_t elemSize, uint64_t count);

extern const ClassTable RecordInputStream_classTable;
extern const ClassTable RecordOutputStream_classTable;
extern const TypeRecord RecordInputStream_typeRecord;
extern const TypeRecord RecordOutputStream_typeRecord;

}  // namespace qu

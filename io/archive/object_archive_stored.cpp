// The archive's nested stored form: the header's fields and the data size
// as elements (so they follow the writer's byte order), then the data area,
// the count and the index as they lie in the storage.
#include "core/engine/core_services.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/stream/record_stream.h"
#include "io/archive/object_archive_io.h"

namespace qu {
namespace {

constexpr uint64_t kStoreChunk = 4096;
constexpr uint64_t kLoadChunk = 128;

bool copyToWriter(EngineCore* engine, Storage* storage, OutputStream* out, uint64_t n) {
    uint8_t chunk[kStoreChunk];
    for (uint64_t left = n; left;) {
        uint64_t part = left < kStoreChunk ? left : kStoreChunk;
        if (!ArchiveIo_read(engine, storage, chunk, part) ||
            !(OutputStream_write(engine, out, chunk, 1, part) || Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE)))
            return false;
        left -= part;
    }
    return true;
}

bool copyToStorage(EngineCore* engine, InputStream* in, Storage* storage, uint64_t n) {
    uint8_t chunk[kLoadChunk];
    for (uint64_t left = n; left;) {
        uint64_t part = left < kLoadChunk ? left : kLoadChunk;
        if (!(InputStream_read(engine, in, chunk, 1, part) || Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE)) ||
            !ArchiveIo_write(engine, storage, chunk, part))
            return false;
        left -= part;
    }
    return true;
}

bool writeElement(EngineCore* engine, OutputStream* out, const void* value, uint64_t size) {
    return OutputStream_write(engine, out, value, size, 1) || Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
}

bool readElement(EngineCore* engine, InputStream* in, void* value, uint64_t size) {
    return InputStream_read(engine, in, value, size, 1) || Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
}

}  // namespace

bool ObjectArchive_store(EngineCore* engine, void* object, ObjectWriter* writer) {
    auto* a = static_cast<ObjectArchive*>(object);
    if (!ObjectArchive_commit(engine, a)) return false;
    RecordHeader header;
    uint64_t dataSize;
    if (!ArchiveIo_seek(engine, a->storage, a->basePosition) ||
        !ArchiveIo_read(engine, a->storage, &header, sizeof header) ||
        !ArchiveIo_seek(engine, a->storage, a->dataStart - 8) || !ArchiveIo_read(engine, a->storage, &dataSize, 8))
        return false;
    // A payload of the header is not carried, so the copy says it has none.
    header.length = 0;
    OutputStream* out = writer->currentStream;
    if (!writeElement(engine, out, &header.mark, 2) || !writeElement(engine, out, &header.version, 2) ||
        !writeElement(engine, out, &header.length, 4) || !writeElement(engine, out, &dataSize, 8) ||
        !(OutputStream_flush(engine, out) || Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE)) ||
        !copyToWriter(engine, a->storage, out, a->dataSize) || !writeElement(engine, out, &a->count, 8) ||
        !ArchiveIo_seek(engine, a->storage, a->indexPosition))
        return false;
    return copyToWriter(engine, a->storage, out, 8 * a->count);
}

namespace {

bool loadInto(EngineCore* engine, ObjectArchive* a, ObjectReader* reader) {
    if (!ArchiveIo_seek(engine, a->storage, a->basePosition)) return false;
    uint16_t mark = 0, version = 0;
    if (!ObjectReader_beginRecord(engine, reader, &mark, &version)) return false;
    if ((mark != kArchiveHeaderMark && mark != kArchiveHeaderMarkAlternative) || version < kObjectArchiveReadOnlyVersion) {
        ObjectReader_leaveRecord(engine, reader);
        return Error_fail(engine, QU_ERR_IO_FAILURE);
    }
    if (!ObjectReader_leaveRecord(engine, reader)) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    InputStream* in = reader->currentStream;
    uint64_t dataSize, count;
    if (!readElement(engine, in, &dataSize, 8)) return false;
    // The data cannot be longer than what the stream still holds; checked
    // before the copy so that a damaged size fails at once.
    if (dataSize > InputStream_bytesLeft(engine, in)) return Error_fail(engine, QU_ERR_IO_FAILURE);
    const RecordHeader header = {mark, version, 0};
    uint64_t dataStart, indexPosition, end;
    if (!ArchiveIo_write(engine, a->storage, &header, sizeof header) ||
        !ArchiveIo_write(engine, a->storage, &dataSize, 8) || !ArchiveIo_tell(engine, a->storage, &dataStart) ||
        !copyToStorage(engine, in, a->storage, dataSize) || !readElement(engine, in, &count, 8) ||
        !ArchiveIo_write(engine, a->storage, &count, 8) || !ArchiveIo_tell(engine, a->storage, &indexPosition))
        return false;
    // 8 x count must not wrap: the count is bounded by the bytes left.
    if (count > InputStream_bytesLeft(engine, in) / 8) return Error_fail(engine, QU_ERR_IO_FAILURE);
    if (!copyToStorage(engine, in, a->storage, 8 * count) || !ArchiveIo_tell(engine, a->storage, &end)) return false;
    a->version = version;
    a->dataStart = dataStart;
    a->dataSize = dataSize;
    a->offsetsKnown = 0;
    // The same check as an open's, on what was copied.
    if (!ObjectArchive_readIndex(engine, a, end) || a->count != count || a->indexPosition != indexPosition)
        return Error_fail(engine, QU_ERR_IO_FAILURE);
    return true;
}

}  // namespace

// A failed load leaves an empty archive behind its header, so that the
// commit of its destruction writes a consistent image over the bytes that
// were copied.
bool ObjectArchive_load(EngineCore* engine, void* object, ObjectReader* reader, uint16_t) {
    auto* a = static_cast<ObjectArchive*>(object);
    if (loadInto(engine, a, reader)) return true;
    a->dataStart = a->basePosition + 16;
    a->dataSize = a->count = 0;
    a->indexPosition = kArchiveIndexStale;
    a->offsetsKnown = 1;
    return false;
}

}  // namespace qu

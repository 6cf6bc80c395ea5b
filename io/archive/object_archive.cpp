/*
 * Keeps serialized ink views as records in one storage and reaches them by number. The storage
 * holds, in order, a header, the size of the data area, the records, the entry count and the index
 * of record offsets. An add writes its record over the old count and index and a removal changes
 * only a mark, so both first bring the offsets into memory and afterwards treat the index as
 * stale. ObjectArchive_commit writes count, index and data size back; get and remove run it before
 * they look up an entry, and destruction runs it too. These calls move the storage's position, so
 * none may assume where an earlier one left it.
 */
#include "io/archive/object_archive.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"
#include "core/object/in_place.h"
#include "core/object/object.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/serial/serializable.h"
#include "core/stream/counting_output_stream.h"
#include "core/stream/record_stream.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "io/archive/object_archive_io.h"

namespace qu {
namespace {

constexpr uint32_t kInkViewTypeId = QU_TYPE_INK_VIEW;
// Bytes of a record header: a 2-byte mark, a 2-byte version and a 4-byte payload length. The
// stored length does not include these 8 bytes, so the next record starts at offset + 8 + length.
constexpr uint64_t kHeaderSize = 8;

ObjectArchive* self(void* archive) { return static_cast<ObjectArchive*>(archive); }

// Foreign records count as entries and take a place in the index; only ObjectArchive_get turns
// them away.
bool isLiveOrForeign(uint16_t mark) { return mark == kArchiveLiveMark || mark == kArchiveForeignMark; }

bool readHeaderAt(EngineCore* engine, Storage* storage, uint64_t position, RecordHeader* header) {
    return ArchiveIo_seek(engine, storage, position) && ArchiveIo_read(engine, storage, header, sizeof *header);
}

bool reserveOffsets(EngineCore* engine, ObjectArchive* a, uint64_t needed) {
    return GrowthRule_reserve(engine, a->offsets, a->offsetCapacity, needed);
}

// The walk of the data area that rebuilds the list of live offsets from the
// record headers: records not marked removed, until count are found or the
// data area ends. Only archives whose offsets are not yet known need it.
bool walkOffsets(EngineCore* engine, ObjectArchive* a) {
    // Room for count offsets is enough because the loop stops at count, whatever the headers say.
    if (!reserveOffsets(engine, a, a->count)) return false;
    uint64_t found = 0;
    // With payloads of 20 and 12 bytes the offsets are 0 and 28, and the walk ends at a data size
    // of 48.
    for (uint64_t offset = 0; found < a->count && offset < a->dataSize;) {
        RecordHeader header;
        if (a->dataSize - offset < kHeaderSize || !readHeaderAt(engine, a->storage, a->dataStart + offset, &header))
            break;
        if (header.mark != kArchiveRemovedMark) a->offsets[found++] = offset;
        offset += kHeaderSize + header.length;
    }
    // Fewer records than the count promises means the two disagree; offsetsKnown stays 0, so the
    // partial list is not used.
    if (found != a->count) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    a->offsetsKnown = 1;
    return true;
}

// The live offsets in memory: read from a current index, else walked.
bool ensureOffsets(EngineCore* engine, ObjectArchive* a) {
    if (a->offsetsKnown) return true;
    // A stale index must not be read: its place may already hold record bytes.
    if (a->indexPosition == kArchiveIndexStale) return walkOffsets(engine, a);
    if (!reserveOffsets(engine, a, a->count)) return false;
    if (!ArchiveIo_seek(engine, a->storage, a->indexPosition) ||
        !ArchiveIo_read(engine, a->storage, a->offsets, 8 * a->count))
        return false;
    a->offsetsKnown = 1;
    return true;
}

// The offset of an entry from the current index, checked to name a record
// that lies inside the data area and is live or foreign, so that neither a
// read nor the removal mark can land in the header, the index or past the
// end.
bool entryOffset(EngineCore* engine, ObjectArchive* a, int64_t index, uint64_t* offset, RecordHeader* header) {
    // The sign is tested before the cast, since -1 would otherwise become a huge unsigned number.
    if (index < 0 || static_cast<uint64_t>(index) >= a->count) return Error_fail(engine, QU_ERR_OUT_OF_RANGE);
    // The offset is read from the storage, not from the list in memory, so the index there must be
    // current. Looking up an entry after an add or a removal therefore writes to the storage.
    if (!ObjectArchive_commit(engine, a)) return false;
    if (!ArchiveIo_seek(engine, a->storage, a->indexPosition + 8 * static_cast<uint64_t>(index)) ||
        !ArchiveIo_read(engine, a->storage, offset, 8))
        return false;
    // The offset is compared with dataSize before the subtraction, which would wrap for a larger
    // offset. With a data size of 48, an offset of 28 leaves 20 bytes: 8 for the header and at
    // most 12 of payload.
    if (*offset > a->dataSize || a->dataSize - *offset < kHeaderSize ||
        !readHeaderAt(engine, a->storage, a->dataStart + *offset, header))
        return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    if (!isLiveOrForeign(header->mark) || header->length > a->dataSize - *offset - kHeaderSize)
        return Error_fail(engine, QU_ERR_IO_FAILURE);
    return true;
}

// Counts the records of the data area again, from its start: each must be
// live, removed or foreign and lie whole inside the storage. The first that
// is not ends the data area; the index is then stale.
bool rescan(EngineCore* engine, ObjectArchive* a, uint64_t end) {
    // Needs dataStart to be set. Whatever was read before for the data size and count is dropped,
    // and both grow again record by record, so dataSize is always the end of the last whole record
    // accepted.
    a->dataSize = 0;
    a->count = 0;
    a->indexPosition = kArchiveIndexStale;
    for (;;) {
        uint64_t at = a->dataStart + a->dataSize;
        RecordHeader header;
        if (at > end || end - at < kHeaderSize || !readHeaderAt(engine, a->storage, at, &header)) break;
        bool known = isLiveOrForeign(header.mark) || header.mark == kArchiveRemovedMark;
        if (!known || header.length > end - at - kHeaderSize) break;
        if (header.mark != kArchiveRemovedMark) {
            // The final count is unknown here, so room is made one entry at a time; failing to get
            // it fails the repair instead of shortening the archive.
            if (!reserveOffsets(engine, a, a->count + 1)) return false;
            a->offsets[a->count++] = a->dataSize;
        }
        a->dataSize += kHeaderSize + header.length;
    }
    CoreServices_setError(engine, QU_ERR_NONE, nullptr);  // the reads that ended the scan
    // The list was filled during the scan and the index is stale, so the next commit writes a new
    // index from memory.
    a->offsetsKnown = 1;
    return true;
}

// An object reader made in place over the storage's reader view.
bool openReader(EngineCore* engine, Storage* storage, ObjectReader* reader) {
    ObjectReaderParams params = {Storage_reader(storage), 0};
    return InPlace_constructWith(engine, reader, sizeof *reader, &ObjectReader_classTable, &params, sizeof params);
}

// Expects the storage to stand at basePosition, where open leaves it. Only the header and a zero
// data size are written, which puts dataStart at basePosition + 16. The index stays stale from the
// constructor, so the first commit adds the count.
bool create(EngineCore* engine, ObjectArchive* a) {
    const RecordHeader header = {kArchiveHeaderMark, kObjectArchiveVersion, 0};
    const uint64_t dataSize = 0;
    if (!ArchiveIo_write(engine, a->storage, &header, sizeof header) ||
        !ArchiveIo_write(engine, a->storage, &dataSize, 8) || !ArchiveIo_tell(engine, a->storage, &a->dataStart))
        return false;
    a->version = kObjectArchiveVersion;
    a->offsetsKnown = 1;
    return true;
}

// Tells a new archive from an existing one by whether the storage holds anything past
// basePosition. An existing one needs a valid header in either mode; repair only helps when the
// data size, the count or the index bounds are bad.
bool open(EngineCore* engine, ObjectArchive* a, bool repair) {
    uint64_t end;
    if (!Storage_seek(engine, a->storage, 0, kSeekBackFromEnd) || !ArchiveIo_tell(engine, a->storage, &end) ||
        !ArchiveIo_seek(engine, a->storage, a->basePosition))
        return false;
    if (end < a->basePosition) return Error_fail(engine, QU_ERR_IO_FAILURE);
    if (end == a->basePosition) return create(engine, a);

    ObjectReader reader;
    if (!openReader(engine, a->storage, &reader)) return false;
    InPlaceGuard guard(engine, &reader);
    uint16_t mark = 0, version = 0;
    if (!ObjectReader_beginRecord(engine, &reader, &mark, &version)) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    // Archives of 256 and 257 held 4-byte counts and offsets: not read here.
    if ((mark != kArchiveHeaderMark && mark != kArchiveHeaderMarkAlternative) || version < kObjectArchiveReadOnlyVersion)
        return Error_fail(engine, QU_ERR_IO_FAILURE);
    if (!ObjectReader_endRecord(engine, &reader)) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    a->version = version;
    uint64_t headerEnd;
    if (!ArchiveIo_tell(engine, a->storage, &headerEnd)) return false;
    // The header may carry a payload, so its end is asked of the storage, not computed. The 8
    // bytes after it are the data size, read next from the position where the storage already
    // stands.
    a->dataStart = headerEnd + 8;
    // A data size that cannot be read is a damaged index like any other.
    if (ArchiveIo_read(engine, a->storage, &a->dataSize, 8) && ObjectArchive_readIndex(engine, a, end)) return true;
    if (!repair) return Error_fail(engine, QU_ERR_IO_FAILURE);
    return rescan(engine, a, end);
}

// Runs the view's store against a stream that only counts. Counting begins at the absolute
// position the payload will have, so output that depends on its position comes out the same length
// as in the real write.
bool measure(EngineCore* engine, void* view, const ISerializable* serializable, uint64_t start, uint64_t* length) {
    CountingOutputStream counter;
    if (!CountingOutputStream_init(engine, &counter, start)) return false;
    InPlaceGuard counterGuard(engine, &counter);
    ObjectWriter writer;
    ObjectWriterParams params = {&counter.base, 0};
    if (!InPlace_constructWith(engine, &writer, sizeof writer, &ObjectWriter_classTable, &params, sizeof params))
        return false;
    bool stored = serializable->store(engine, view, &writer);
    // Destroyed before the count is read, so that anything the writer still puts out at its end is
    // counted.
    InPlace_destroy(engine, &writer);
    *length = counter.count - start;
    return stored || Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
}

// Writes at the storage's current position, so the caller seeks first. The header with its length
// goes out ahead of the payload, which is why the length has to be measured beforehand.
bool writeEntry(EngineCore* engine, ObjectArchive* a, void* view, const ISerializable* serializable, uint16_t version,
                uint32_t length) {
    ObjectWriter writer;
    ObjectWriterParams params = {Storage_writer(a->storage), 0};
    if (!InPlace_constructWith(engine, &writer, sizeof writer, &ObjectWriter_classTable, &params, sizeof params))
        return false;
    InPlaceGuard guard(engine, &writer);
    return (ObjectWriter_beginRecord(engine, &writer, kArchiveLiveMark, version, length) &&
            serializable->store(engine, view, &writer) && ObjectWriter_endRecord(engine, &writer)) ||
           Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
}

void ObjectArchive_destroy(EngineCore* engine, void* object) {
    ObjectArchive* a = self(object);
    // The commit comes first because it needs the storage, the offsets and an object that still
    // passes the class check. A null storage marks a failed construction, which must write
    // nothing. The outcome is not reported from here; a caller who needs it commits before letting
    // go.
    if (a->storage) ObjectArchive_commit(engine, a);
    CoreServices_free(engine, a->offsets);
    a->offsets = nullptr;
    RefCountedObject_destroy(engine, object);
}

const void* ObjectArchive_queryInterface(EngineCore*, uint32_t id);

const MethodTable ObjectArchive_methods = {ObjectArchive_destroy, &ObjectArchive_typeRecord};
const ConstructorTable ObjectArchive_constructors = {nullptr, nullptr, ObjectArchive_construct};
const ClassTable ObjectArchive_classTable =
    ClassKit_table(ClassKit_instanceSize<ObjectArchive>, &ObjectArchive_methods, &ObjectArchive_constructors,
                   {.queryInterface = ObjectArchive_queryInterface});

uint16_t ObjectArchive_storageVersion(EngineCore*, void*) { return kObjectArchiveStorageVersion; }
const ISerializable ObjectArchive_serializable = {ObjectArchive_load, ObjectArchive_storageVersion,
                                                  ObjectArchive_store, nullptr};
const void* ObjectArchive_queryInterface(EngineCore*, uint32_t id) {
    return id == kISerializableTypeId ? &ObjectArchive_serializable : nullptr;
}

// Entry points of the public table check the class of what they are given.
ObjectArchive* archiveOf(EngineCore* engine, void* object) {
    TypeHandle type = TypeRegistry_find(engine, kObjectArchiveTypeId);
    if (!object || !type || !Object_isInstanceOf(engine, object, type))
        return Error_fail(engine, QU_ERR_NOT_SUPPORTED, static_cast<ObjectArchive*>(nullptr));
    return self(object);
}

}  // namespace

bool ArchiveIo_seek(EngineCore* engine, Storage* storage, uint64_t position) {
    // The storage takes a signed position; a larger value would turn negative in the cast.
    if (position > uint64_t(INT64_MAX)) return Error_fail(engine, QU_ERR_IO_FAILURE);
    return Storage_seek(engine, storage, static_cast<int64_t>(position), kSeekFromStart) ||
           Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
}

bool ArchiveIo_read(EngineCore* engine, Storage* storage, void* bytes, uint64_t n) {
    // A short read counts as a failure, though the buffer may already be partly filled.
    return Storage_read(engine, storage, bytes, n) == n || Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
}

bool ArchiveIo_write(EngineCore* engine, Storage* storage, const void* bytes, uint64_t n) {
    return Storage_write(engine, storage, bytes, n) == n || Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
}

bool ArchiveIo_tell(EngineCore* engine, Storage* storage, uint64_t* position) {
    int64_t at = Storage_tell(engine, storage);
    if (at < 0) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    *position = static_cast<uint64_t>(at);
    return true;
}

bool ObjectArchive_readIndex(EngineCore* engine, ObjectArchive* a, uint64_t end) {
    // The data size is checked before the seek over it, so that a stored
    // value near 2^64 cannot wrap the position of the count.
    if (a->dataStart > end || end - a->dataStart < 8 || a->dataSize > end - a->dataStart - 8) return false;
    uint64_t count;
    if (!ArchiveIo_seek(engine, a->storage, a->dataStart + a->dataSize) || !ArchiveIo_read(engine, a->storage, &count, 8))
        return false;
    uint64_t indexPosition = a->dataStart + a->dataSize + 8;
    if (count > (end - indexPosition) / 8) return false;
    a->count = count;
    a->indexPosition = indexPosition;
    return true;
}

// The archive begins where the storage stands now, which need not be 0. It holds the storage
// without a reference, so the storage must outlive it, including the commit made on destruction.
bool ObjectArchive_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (size != sizeof(ObjectArchiveParams) || !params) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    const auto* p = static_cast<const ObjectArchiveParams*>(params);
    if (p->version != 1) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    if (!p->storage) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    TypeHandle storageType = TypeRegistry_find(engine, kStorageTypeId);
    if (!storageType || !Object_isInstanceOf(engine, p->storage, storageType))
        return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    auto* storage = static_cast<Storage*>(p->storage);
    int64_t base = Storage_tell(engine, storage);
    if (base < 0) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    if (!RefCountedObject_construct(engine, object)) return false;
    ObjectArchive* a = self(object);
    // All fields get their values before open, because a failed open goes through the destructor,
    // which frees offsets.
    a->basePosition = static_cast<uint64_t>(base);
    a->count = a->dataStart = a->dataSize = 0;
    a->indexPosition = kArchiveIndexStale;
    a->offsets = nullptr;
    a->offsetCapacity = 0;
    a->offsetsKnown = 0;
    a->storage = storage;
    if (open(engine, a, p->repair != 0)) return true;
    a->storage = nullptr;  // a failed open commits nothing
    ObjectArchive_destroy(engine, object);
    return false;
}

uint64_t ObjectArchive_getCount(EngineCore* engine, void* object) {
    ObjectArchive* a = archiveOf(engine, object);
    return a ? a->count : 0;
}

bool ObjectArchive_add(EngineCore* engine, void* object, void* view) {
    ObjectArchive* a = archiveOf(engine, object);
    if (!a) return false;
    // Version 258 archives can be opened and their entries loaded, but they accept no new ones.
    if (a->version < kObjectArchiveVersion) return Error_fail(engine, QU_ERR_NOT_SUPPORTED);
    if (!view) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    TypeHandle viewType = TypeRegistry_find(engine, kInkViewTypeId);
    if (!viewType || !Object_isInstanceOf(engine, view, viewType)) return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    const ISerializable* serializable = ISerializable_of(engine, view);
    if (!serializable) return Error_fail(engine, QU_ERR_NOT_SERIALIZABLE);
    // The index is about to be overwritten: its offsets must be in memory
    // first, with room for the new one so that nothing can fail after the
    // record is written.
    if (!ensureOffsets(engine, a) || !reserveOffsets(engine, a, a->count + 1)) return false;
    // The new record starts where the count now lies, directly behind the last record.
    uint64_t at = a->dataStart + a->dataSize;
    uint16_t version = serializable->storageVersion(engine, view);
    uint64_t length;
    if (!measure(engine, view, serializable, at + kHeaderSize, &length)) return false;
    // The length field of a record header has 4 bytes.
    if (length > UINT32_MAX) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
    if (!ArchiveIo_seek(engine, a->storage, at)) return false;
    // Set before the write, not after it: even a write that breaks off may have destroyed the old
    // index. Count and data size are still unchanged then, so the next commit writes over the
    // partial record.
    a->indexPosition = kArchiveIndexStale;
    uint64_t after;
    if (!writeEntry(engine, a, view, serializable, version, static_cast<uint32_t>(length)) ||
        !ArchiveIo_tell(engine, a->storage, &after))
        return false;
    // The old data size is the new record's offset, so it is stored before dataSize moves on. From
    // 48, a payload of 20 bytes gives the offset 48 and a new data size of 76.
    a->offsets[a->count++] = a->dataSize;
    a->dataSize = after - a->dataStart;
    return true;
}

// Each successful call builds a new view and hands it to the caller; the archive keeps no pointer
// to it.
void* ObjectArchive_get(EngineCore* engine, void* object, int64_t index) {
    ObjectArchive* a = archiveOf(engine, object);
    uint64_t offset;
    RecordHeader header;
    // The lookup has already read past the record header, so the storage goes back to the record's
    // start for the reader to begin it properly.
    if (!a || !entryOffset(engine, a, index, &offset, &header) ||
        !ArchiveIo_seek(engine, a->storage, a->dataStart + offset))
        return nullptr;
    ObjectReader reader;
    if (!openReader(engine, a->storage, &reader)) return nullptr;
    InPlaceGuard readerGuard(engine, &reader);
    uint16_t mark = 0, version = 0;
    if (!ObjectReader_beginRecord(engine, &reader, &mark, &version)) return nullptr;
    if (mark == kArchiveForeignMark) return Error_fail(engine, QU_ERR_NOT_SUPPORTED, nullptr);
    void* view = TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kInkViewTypeId));
    if (!view) return nullptr;
    const ISerializable* serializable = ISerializable_of(engine, view);
    // The loader may end records it opened, not the entry's own.
    reader.objectDepth = 1;
    bool loaded = serializable && serializable->load(engine, view, &reader, version);
    // Back to 0 so that the entry's own record can be ended below.
    reader.objectDepth = 0;
    if (!loaded || !ObjectReader_endRecord(engine, &reader)) {
        TypeRegistry_destroyObject(engine, view);
        return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE, nullptr);
    }
    return view;
}

// Later entries move down by one number, so an index held by a caller may name another entry
// afterwards. The record's bytes stay in the data area and dataSize does not shrink.
bool ObjectArchive_remove(EngineCore* engine, void* object, int64_t index) {
    ObjectArchive* a = archiveOf(engine, object);
    uint64_t offset;
    RecordHeader header;
    // The offsets are loaded while the index is still current and before the mark changes, so a
    // failure here leaves the archive as it was.
    if (!a || !entryOffset(engine, a, index, &offset, &header) || !ensureOffsets(engine, a)) return false;
    const uint16_t removed = kArchiveRemovedMark;
    // Only the 2-byte mark at the start of the record is replaced. The length behind it must
    // survive, because a walk or a rescan steps over removed records by it.
    if (!ArchiveIo_seek(engine, a->storage, a->dataStart + offset) || !ArchiveIo_write(engine, a->storage, &removed, 2))
        return false;
    auto i = static_cast<uint64_t>(index);
    // Removing entry 1 of 4 moves 4 - 1 - 1 = 2 offsets; removing the last moves none.
    std::memmove(a->offsets + i, a->offsets + i + 1, 8 * (a->count - i - 1));
    a->count -= 1;
    a->indexPosition = kArchiveIndexStale;
    return true;
}

// Does nothing when the index is current, so calling it before every lookup costs little.
bool ObjectArchive_commit(EngineCore* engine, void* object) {
    ObjectArchive* a = archiveOf(engine, object);
    if (!a) return false;
    if (a->indexPosition != kArchiveIndexStale) return true;
    uint64_t indexPosition;
    // The offsets must be in memory before the count is written. The index position is taken right
    // after the count, and the data size in front of the data comes last, once the index it leads
    // to is in place. An empty archive gets a count of 0 and no index bytes.
    bool written = ensureOffsets(engine, a) && ArchiveIo_seek(engine, a->storage, a->dataStart + a->dataSize) &&
                   ArchiveIo_write(engine, a->storage, &a->count, 8) &&
                   ArchiveIo_tell(engine, a->storage, &indexPosition) &&
                   ArchiveIo_write(engine, a->storage, a->offsets, 8 * a->count) &&
                   ArchiveIo_seek(engine, a->storage, a->dataStart - 8) &&
                   ArchiveIo_write(engine, a->storage, &a->dataSize, 8) &&
                   (Storage_flush(engine, a->storage) || Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE));
    // Recorded only after the flush succeeded; otherwise the index stays stale and the next commit
    // writes everything again.
    if (written) a->indexPosition = indexPosition;
    return written;
}

const ObjectArchiveFunctions ObjectArchive_functions = {ObjectArchive_getCount, ObjectArchive_add, ObjectArchive_get,
                                                        ObjectArchive_remove, ObjectArchive_commit};

const TypeRecord ObjectArchive_typeRecord =
    ClassKit_class(kObjectArchiveTypeId, kRefCountedObjectTypeId, &ObjectArchive_classTable,
                   {.publicTable = &ObjectArchive_functions});

}  // namespace qu

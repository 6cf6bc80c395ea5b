// The object archive (ObjectArchive, type 53): stored ink views appended to
// the data area of one seekable storage, found by number through an index
// of offsets written after the data, removed by marking their record. The
// archive is itself serializable (version 256), so a whole archive can
// travel inside another stored object. Ink views are reached only through
// the type registry (type 52).
#pragma once

#include <quillora/quillora.h>
#include <quillora/quillora_files.h>

#include "core/stream/storage.h"

namespace qu {

constexpr uint32_t kObjectArchiveTypeId = QU_TYPE_OBJECT_ARCHIVE;
constexpr uint16_t kObjectArchiveStorageVersion = 256;
constexpr uint16_t kObjectArchiveVersion = 259;
constexpr uint16_t kObjectArchiveReadOnlyVersion = 258;

constexpr uint16_t kArchiveHeaderMark = 0xFE80;
constexpr uint16_t kArchiveHeaderMarkAlternative = 0xFEBA;
constexpr uint16_t kArchiveLiveMark = 0xFE81;
constexpr uint16_t kArchiveRemovedMark = 0xFE82;
constexpr uint16_t kArchiveForeignMark = 0xFEBB;  // listed and counted, never loaded
constexpr uint64_t kArchiveIndexStale = ~uint64_t(0);

struct ObjectArchive {
    RefCountedObject base;
    Storage* storage;  // not referenced
    uint64_t basePosition;
    uint16_t version;
    uint64_t count;
    uint64_t dataStart;  // absolute
    uint64_t dataSize;
    uint64_t indexPosition;  // kArchiveIndexStale: the index on disk is not current
    // The live entries' offsets in entry order once known, so that a commit
    // writes the index without walking every record header again.
    uint64_t* offsets;
    uint32_t offsetCapacity;
    uint8_t offsetsKnown;
};
static_assert(offsetof(ObjectArchive, storage) == 16 && offsetof(ObjectArchive, indexPosition) == 64,
              "the fields in their order");

using ::ObjectArchiveParams;
using ::ObjectArchiveFunctions;

bool ObjectArchive_construct(EngineCore* engine, void* archive, const void* params, uint64_t size);
uint64_t ObjectArchive_getCount(EngineCore* engine, void* archive);
bool ObjectArchive_add(EngineCore* engine, void* archive, void* inkView);
void* ObjectArchive_get(EngineCore* engine, void* archive, int64_t index);
bool ObjectArchive_remove(EngineCore* engine, void* archive, int64_t index);
bool ObjectArchive_commit(EngineCore* engine, void* archive);

bool ObjectArchive_load(EngineCore* engine, void* archive, ObjectReader* reader, uint16_t storedVersion);
bool ObjectArchive_store(EngineCore* engine, void* archive, ObjectWriter* writer);

extern const ObjectArchiveFunctions ObjectArchive_functions;
extern const TypeRecord ObjectArchive_typeRecord;

}  // namespace qu

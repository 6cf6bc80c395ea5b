// What the archive's operations and its stored form share: raw little-endian
// words at absolute storage positions, and the index check that both the
// open and the nested load apply before they trust a stored count.
#pragma once

#include "io/archive/object_archive.h"

namespace qu {

bool ArchiveIo_seek(EngineCore* engine, Storage* storage, uint64_t position);
// Exactly n bytes or false (QU_ERR_IO_FAILURE unless the storage said why).
bool ArchiveIo_read(EngineCore* engine, Storage* storage, void* bytes, uint64_t n);
bool ArchiveIo_write(EngineCore* engine, Storage* storage, const void* bytes, uint64_t n);
bool ArchiveIo_tell(EngineCore* engine, Storage* storage, uint64_t* position);

// With dataStart and dataSize set: reads the count behind the data and
// checks that the data, the count and the index all lie before `end`. On
// success count and indexPosition are set; false records nothing.
bool ObjectArchive_readIndex(EngineCore* engine, ObjectArchive* archive, uint64_t end);

}  // namespace qu

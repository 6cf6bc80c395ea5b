// Zip archives (ZipArchive, type 225) behind a seekable CallbackStream: the
// central directory is read into entry records with a name index (the last
// equal name wins), entries are read and written as driver streams (stored
// or deflated), copied between archives as stored, and the directory is
// written by finalize. Deflate, inflate and CRC-32 are zlib's; every field
// read from the archive is bounded by the archive's size before use.
#pragma once

#include <quillora/quillora.h>

#include "core/object/ref_counted_object.h"
#include "io/stream/file_stream.h"

namespace qu {

constexpr uint32_t kZipArchiveTypeId = QU_TYPE_ZIP_ARCHIVE;
constexpr uint32_t kZipNoEntry = 0xFFFFFFFFu;
constexpr uint32_t kZipMaxEntries = 65535;  // no zip64 on writing

enum ZipMode : uint32_t { kZipRead = 1, kZipWrite = 2, kZipUpdate = 3 };
enum ZipMethod : uint32_t { kZipStored = 0, kZipDeflated = 8 };

struct ZipEntryInfo {
    uint16_t versionMadeBy;
    uint16_t versionNeeded;
    uint16_t bitFlags;
    uint16_t method;
    uint32_t crc32;
    uint32_t time;
    uint64_t compressedSize;
    uint64_t uncompressedSize;
    uint32_t internalAttributes;
    uint32_t externalAttributes;
    uint64_t localHeaderOffset;
};

struct ZipArchiveState;  // entry records, names, index
struct ZipEntryReader;
struct ZipEntryWriter;

struct ZipArchive {
    RefCountedObject base;
    EngineCore* engine;
    CallbackStream* storage;
    ZipArchiveState* state;
    uint32_t mode;
};

struct ZipArchiveParams {
    CallbackStream* storage;
};
static_assert(sizeof(ZipArchiveParams) == 8, "zip archive parameter block");

uint32_t ZipArchive_getMode(EngineCore* engine, ZipArchive* archive);
uint32_t ZipArchive_getEntryCount(EngineCore* engine, ZipArchive* archive);
bool ZipArchive_getEntryInfo(EngineCore* engine, ZipArchive* archive, uint32_t index, ZipEntryInfo* info);
uint32_t ZipArchive_getEntryName(EngineCore* engine, ZipArchive* archive, uint32_t index, char* buffer,
                                 uint32_t size);
uint32_t ZipArchive_findEntry(EngineCore* engine, ZipArchive* archive, const char* name, uint32_t length);
ZipEntryReader* ZipArchive_createEntryReader(EngineCore* engine, ZipArchive* archive);
void ZipArchive_destroyEntryReader(EngineCore* engine, ZipArchive* archive, ZipEntryReader* reader);
bool ZipArchive_openEntry(EngineCore* engine, ZipArchive* archive, uint32_t index, ZipEntryInfo* info,
                          ZipEntryReader* reader, const StreamFunctions** functions);
bool ZipArchive_copyEntryFrom(EngineCore* engine, ZipArchive* archive, ZipArchive* source, uint32_t index);
bool ZipArchive_addEntryFromStream(EngineCore* engine, ZipArchive* archive, Storage* source, const char* name,
                                   uint32_t method);
ZipEntryWriter* ZipArchive_createEntryWriter(EngineCore* engine, ZipArchive* archive);
bool ZipArchive_beginEntry(EngineCore* engine, ZipArchive* archive, const char* name, ZipEntryWriter* writer,
                           uint32_t method, const StreamFunctions** functions);
void ZipArchive_destroyEntryWriter(EngineCore* engine, ZipArchive* archive, ZipEntryWriter* writer);
bool ZipArchive_finalize(EngineCore* engine, ZipArchive* archive);

// Public functions.
void ZipArchive_crc32Init(EngineCore* engine, uint32_t* crc);
void ZipArchive_crc32Update(EngineCore* engine, uint32_t* crc, const void* bytes, uint32_t length);
char* ZipArchive_normalizeName(EngineCore* engine, const char* text, uint32_t* length);

// Whether an entry name stays inside the archive's tree: not absolute, no
// drive, no ".." component. Other names are never listed, opened or written.
bool ZipArchive_isSafeName(const char* name, uint32_t length);

// Read mode: whether the entry is the last of its name (the one lookups
// find), whether it is marked as a directory, and its stored name
// (NUL-terminated, owned by the archive).
bool ZipArchive_isLiveEntry(EngineCore* engine, ZipArchive* archive, uint32_t index);
bool ZipArchive_isDirectoryEntry(EngineCore* engine, ZipArchive* archive, uint32_t index);
const char* ZipArchive_entryName(EngineCore* engine, ZipArchive* archive, uint32_t index, uint32_t* length);

// An archive over the storage (a reference is taken), with one internal
// reference for the caller; NULL with the error recorded.
ZipArchive* ZipArchive_new(EngineCore* engine, CallbackStream* storage);

struct ZipArchiveFunctions {
    decltype(&ZipArchive_crc32Init) crc32Init;
    decltype(&ZipArchive_crc32Update) crc32Update;
    decltype(&ZipArchive_normalizeName) normalizeName;
};

extern const ZipArchiveFunctions ZipArchive_functions;
extern const TypeRecord ZipArchive_typeRecord;

}  // namespace qu

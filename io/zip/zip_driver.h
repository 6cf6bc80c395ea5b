// The "zip://" driver: 'zip://<archive>!/<entry>' names an entry of an
// archive that any mount of the same FileSystem reaches; entries open,
// list, rename and remove like files, and a recorded log of changes is
// applied to an archive in one rewrite (ZipFileSystemService, type 226).
#pragma once

#include <quillora/quillora.h>

#include "io/filesystem/file_system.h"
#include "io/recording/file_operation.h"

namespace qu {

constexpr uint32_t kZipFileSystemServiceTypeId = QU_TYPE_ZIP_FILE_SYSTEM_SERVICE;

struct ZipDriverState {
    EngineCore* engine;
    FileSystem* fs;  // not referenced: it owns the mount
    char* tempDir;   // UTF-8, or NULL
};

bool ZipFileSystemService_mount(EngineCore* engine, FileSystem* fs);
bool ZipFileSystemService_commit(ZipDriverState* state, const char* root, const FileOperationLog* log);

struct ZipFileSystemServiceFunctions {
    decltype(&ZipFileSystemService_mount) mount;
    decltype(&ZipFileSystemService_commit) commit;
};

extern const FileSystemDriver ZipFileSystemDriver;
extern const ZipFileSystemServiceFunctions ZipFileSystemService_functions;
extern const TypeRecord ZipFileSystemService_typeRecord;

}  // namespace qu

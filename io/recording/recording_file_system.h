// A file system that only records copies, renames and removes below one
// root (RecordingFileSystem, type 227) and applies the whole log to its
// target on commit; a root inside a zip archive is committed in one
// rewrite of the archive.
#pragma once

#include <quillora/quillora.h>

#include "io/filesystem/file_system.h"
#include "io/recording/file_operation.h"

namespace qu {

constexpr uint32_t kRecordingFileSystemTypeId = QU_TYPE_RECORDING_FILE_SYSTEM;

struct RecordingFileSystem {
    FileSystem base;      // never filled: no mounts
    FileSystem* target;   // not referenced: it must outlive the recording
    Path* root;
    FileOperation* log;
    uint32_t count;
    uint32_t capacity;
};

struct RecordingFileSystemParams {
    FileSystem* target;
    Path* root;
};
static_assert(sizeof(RecordingFileSystemParams) == 16, "recording parameter block");

bool RecordingFileSystem_commit(EngineCore* engine, RecordingFileSystem* recording);

// A new recording with one internal reference, or NULL with the error set.
FileSystem* RecordingFileSystem_new(EngineCore* engine, FileSystem* target, Path* root);

struct RecordingFileSystemFunctions {
    decltype(&RecordingFileSystem_commit) commit;
};

extern const RecordingFileSystemFunctions RecordingFileSystem_functions;
extern const TypeRecord RecordingFileSystem_typeRecord;

}  // namespace qu

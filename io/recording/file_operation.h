// One recorded file change of a RecordingFileSystem; the zip driver applies
// a whole log of them to one archive.
#pragma once

#include <quillora/quillora.h>

#include "io/path/path.h"

namespace qu {

enum FileOperationKind : uint32_t { kFileOpCopy = 0, kFileOpRemove = 1, kFileOpRename = 2 };

struct FileOperation {
    uint32_t op;
    Path* first;
    Path* second;  // NULL for a remove
};

struct FileOperationLog {
    FileOperation* operations;
    uint32_t count;
};

}  // namespace qu

// The virtual file system (FileSystem, type 200): drivers mounted under
// path prefixes; each operation goes to the mount with the longest prefix
// of the path and hands the rest to its driver in the driver's charset.
#pragma once

#include <quillora/quillora.h>

#include "core/object/ref_counted_object.h"
#include "io/path/path.h"
#include "io/stream/file_stream.h"

namespace qu {

constexpr uint32_t kFileSystemTypeId = QU_TYPE_FILE_SYSTEM;
constexpr uint32_t kIFileSystemTypeId = QU_TYPE_IFILE_SYSTEM;

// One mount, 40 bytes with 8-byte pointers: 8 + 4 + 4 + 8 + 8 + 8.
struct MountEntry {
    const uint8_t* prefix;  // interned UTF-8
    // Counted in code points although prefix is UTF-8, so it is not an offset into prefix: "é/"
    // has length 2 here but takes 3 bytes.
    uint32_t prefixLength;  // code points skipped when the path goes to the driver
    // The public mount call lets only 1 to 3 through; style 0 is refused there.
    uint32_t pathStyle;
    const CharsetCodec* charset;
    void* handle;
    const FileSystemDriver* functions;
};
static_assert(sizeof(MountEntry) == 40, "mount entry layout");

// The first count entries of mounts are in use, out of room for capacity.
struct FileSystem {
    RefCountedObject base;
    StringSet* prefixes;
    MountEntry* mounts;
    uint32_t count;
    uint32_t capacity;
    // NULL while no temporary directory is set; IFileSystem reports that state through hasTempDir.
    Path* tempDir;
};
// With 8-byte pointers the base object takes 16 bytes and prefixes the next 8, which puts mounts
// at 24. A field added or moved ahead of mounts, or growth of the base, stops the build here.
static_assert(offsetof(FileSystem, mounts) == 24 && sizeof(FileSystem) == 48, "file system layout");

using ListEntryCallback = bool (*)(EngineCore* engine, Path* entry, void* user);

enum MkdirFlags : uint32_t { kMkdirParents = 1, kMkdirOnlyParents = 2 };
enum RmdirFlags : uint32_t { kRmdirContents = 1 };

bool FileSystem_mount(EngineCore* engine, FileSystem* fs, const EngineString* prefix, uint32_t pathStyle,
                      const CharsetCodec* charset, void* handle, const FileSystemDriver* functions);
bool FileSystem_unmountPrefix(EngineCore* engine, FileSystem* fs, const EngineString* prefix);
bool FileSystem_unmountHandle(EngineCore* engine, FileSystem* fs, void* handle);
// New, unreferenced objects (both counts 0), or NULL with the error recorded.
CallbackStream* FileSystem_open(EngineCore* engine, FileSystem* fs, Path* path, uint32_t flags);
MappedFile* FileSystem_map(EngineCore* engine, FileSystem* fs, Path* path, uint32_t flags);
// directory may be NULL: the public list passes it on that way when its caller names no directory.
// user goes to the callback unchanged.
bool FileSystem_list(EngineCore* engine, FileSystem* fs, Path* directory, const ListOptions* options,
                     ListEntryCallback callback, void* user);
bool FileSystem_exists(EngineCore* engine, FileSystem* fs, Path* path);
bool FileSystem_copy(EngineCore* engine, FileSystem* fs, Path* from, Path* to);
bool FileSystem_rename(EngineCore* engine, FileSystem* fs, Path* from, Path* to);
bool FileSystem_remove(EngineCore* engine, FileSystem* fs, Path* path);
bool FileSystem_isDirectory(EngineCore* engine, FileSystem* fs, Path* path);
bool FileSystem_mkdir(EngineCore* engine, FileSystem* fs, Path* path, uint32_t flags);
bool FileSystem_rmdir(EngineCore* engine, FileSystem* fs, Path* path, uint32_t flags);
Path* FileSystem_findInPathList(EngineCore* engine, FileSystem* fs, Path* directories, Path* name,
                                Path* extensions);
// The public call hands in a path that lives on its own stack frame and is destroyed as soon as
// the call returns.
bool FileSystem_setTempDir(EngineCore* engine, FileSystem* fs, Path* path);
// NULL means that no directory is set; the public getTempDir turns that into an invalid-state
// error, since there is then no text to encode.
Path* FileSystem_getTempDir(EngineCore* engine, FileSystem* fs);

// Public functions of type 200.
FileSystem* FileSystem_getDefault(EngineCore* engine);
const uint8_t* FileSystem_resolveMount(EngineCore* engine, FileSystem* fs, Path* path);
FileSystem* FileSystem_createRecording(EngineCore* engine, FileSystem* fs, Path* root);

// A new file system made through the registry, with one internal reference.
FileSystem* FileSystem_new(EngineCore* engine);

// Each slot takes its type from the function declared above, so changing a declaration changes the
// slot with it, and a table entry with the old signature no longer compiles. The order of the
// slots is the layout that callers of the table are built against.
struct FileSystemMethods {
    MethodTable header;
    decltype(&FileSystem_mount) mount;
    decltype(&FileSystem_unmountPrefix) unmountPrefix;
    decltype(&FileSystem_unmountHandle) unmountHandle;
    decltype(&FileSystem_open) open;
    decltype(&FileSystem_map) map;
    decltype(&FileSystem_list) list;
    decltype(&FileSystem_exists) exists;
    decltype(&FileSystem_copy) copy;
    decltype(&FileSystem_rename) rename;
    decltype(&FileSystem_remove) remove;
    decltype(&FileSystem_isDirectory) isDirectory;
    decltype(&FileSystem_mkdir) mkdir;
    decltype(&FileSystem_rmdir) rmdir;
    decltype(&FileSystem_findInPathList) findInPathList;
    decltype(&FileSystem_setTempDir) setTempDir;
    decltype(&FileSystem_getTempDir) getTempDir;
};

struct FileSystemFunctions {
    decltype(&FileSystem_getDefault) getDefault;
    decltype(&FileSystem_resolveMount) resolveMount;
    decltype(&FileSystem_createRecording) createRecording;
};

// A const object at namespace scope has internal linkage by default; these extern declarations let
// the tables and records be defined in one source file and named from others.
extern const FileSystemMethods FileSystem_methods;
extern const FileSystemFunctions FileSystem_functions;
extern const TypeRecord FileSystem_typeRecord;
extern const IFileSystemFunctions IFileSystem_functions;
extern const TypeRecord IFileSystem_typeRecord;

}  // namespace qu

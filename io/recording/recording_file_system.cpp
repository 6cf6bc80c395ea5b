/*
 * Keeps a log of copy, rename and remove requests instead of carrying them out, and applies that
 * log to a target file system when commit is called. The method table sends changes to record,
 * which stores its own copies of the paths, while exists and directory queries go straight to the
 * target. Commit looks up the target's mount for the root: a zip archive mount receives the whole
 * log at once, other mounts get it replayed one operation at a time in recorded order. The
 * remaining file system slots do nothing and return false or null.
 */
#include "io/recording/recording_file_system.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "io/zip/zip_driver.h"

namespace qu {
namespace {

// Valid only for objects of this type, whose FileSystem part must sit at the very start of the
// struct.
RecordingFileSystem* recordingOf(FileSystem* fs) { return reinterpret_cast<RecordingFileSystem*>(fs); }

// The copy takes over the source's style and codec before its text. The caller owns the result and
// frees it with Path_free; on failure the half-made path is freed here and null comes back.
Path* copyPath(EngineCore* engine, const Path* path) {
    Path* copy = Path_new(engine, path->pathStyle, path->string.codec);
    if (copy && !Path_assign(engine, copy, path)) {
        Path_free(engine, copy);
        copy = nullptr;
    }
    return copy;
}

// Appends one operation to the log. A remove needs just the first path, a copy or rename needs
// both. The caller keeps its paths, since the log holds copies.
bool record(EngineCore* engine, FileSystem* fs, uint32_t op, Path* first, Path* second) {
    if (!first || (op != kFileOpRemove && !second)) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    RecordingFileSystem* r = recordingOf(fs);
    // Stops before capacity, a 32-bit count plus one, would wrap to 0.
    if (r->count == 0xFFFFFFFFu) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
    // the log grows by exactly one record at a time
    auto* grown = static_cast<FileOperation*>(
        CoreServices_reallocate(engine, r->log, sizeof(FileOperation), uint64_t(r->count) + 1));
    if (!grown) return false;
    // Stored before the paths are copied, because the reallocation may have moved the block and
    // the old pointer must not survive a failed copy.
    r->log = grown;
    r->capacity = r->count + 1;
    FileOperation entry{op, copyPath(engine, first), second ? copyPath(engine, second) : nullptr};
    if (!entry.first || (second && !entry.second)) {
        if (entry.first) Path_free(engine, entry.first);
        if (entry.second) Path_free(engine, entry.second);
        return false;
    }
    // The count goes up last, so a failed record leaves the log's visible contents as they were
    // and destroy never meets a half-filled entry.
    r->log[r->count++] = entry;
    return true;
}

bool recordCopy(EngineCore* engine, FileSystem* fs, Path* from, Path* to) {
    return record(engine, fs, kFileOpCopy, from, to);
}
bool recordRename(EngineCore* engine, FileSystem* fs, Path* from, Path* to) {
    return record(engine, fs, kFileOpRename, from, to);
}
bool recordRemove(EngineCore* engine, FileSystem* fs, Path* path) {
    return record(engine, fs, kFileOpRemove, path, nullptr);
}
// Answers from the target as it is now: a file whose removal is only recorded still exists here
// until commit.
bool forwardExists(EngineCore* engine, FileSystem* fs, Path* path) {
    return FileSystem_exists(engine, recordingOf(fs)->target, path);
}
bool forwardIsDirectory(EngineCore* engine, FileSystem* fs, Path* path) {
    return FileSystem_isDirectory(engine, recordingOf(fs)->target, path);
}

bool noMount(EngineCore*, FileSystem*, const EngineString*, uint32_t, const CharsetCodec*, void*,
             const FileSystemDriver*) {
    return false;
}
bool noUnmountPrefix(EngineCore*, FileSystem*, const EngineString*) { return false; }
bool noUnmountHandle(EngineCore*, FileSystem*, void*) { return false; }
CallbackStream* noOpen(EngineCore*, FileSystem*, Path*, uint32_t) { return nullptr; }
MappedFile* noMap(EngineCore*, FileSystem*, Path*, uint32_t) { return nullptr; }
bool noList(EngineCore*, FileSystem*, Path*, const ListOptions*, ListEntryCallback, void*) { return false; }
bool noDirectory(EngineCore*, FileSystem*, Path*, uint32_t) { return false; }
Path* noFind(EngineCore*, FileSystem*, Path*, Path*, Path*) { return nullptr; }
bool noSetTempDir(EngineCore*, FileSystem*, Path*) { return false; }
Path* noGetTempDir(EngineCore*, FileSystem*) { return nullptr; }

// ---- Replay on a plain file system -------------------------------------------------

struct Utf8 {
    EngineCore* engine;
    // Must be declared before text: members are initialised in declaration order, and Path_utf8
    // fills this buffer while text is being set.
    ByteBuffer buffer{};
    const char* text;
    Utf8(EngineCore* e, Path* p) : engine(e), text(Path_utf8(e, p, &buffer)) {}
    ~Utf8() { CoreServices_free(engine, buffer.bytes); }
    Utf8(const Utf8&) = delete;
    Utf8& operator=(const Utf8&) = delete;
};

// True if a whole segment is "..", with both slashes as separators. "a/../b" counts even though it
// ends up below its start; "a/..b" does not, as that segment has three characters.
bool climbs(const char* text) {
    for (const char* p = text; *p;) {
        const char* end = p + strcspn(p, "/\\");
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return true;
        p = *end ? end + 1 : end;
    }
    return false;
}

// Whether the path lies at or below the root (both as normalised text).
bool underRoot(EngineCore* engine, Path* root, Path* path) {
    // Works on copies because Path_normalize changes the path it is given.
    Path* a = copyPath(engine, root);
    Path* b = copyPath(engine, path);
    bool inside = false;
    if (a && b && Path_normalize(engine, a) && Path_normalize(engine, b)) {
        Utf8 r(engine, a), p(engine, b);
        if (r.text && p.text) {
            size_t n = strlen(r.text);
            while (n && (r.text[n - 1] == '/' || r.text[n - 1] == '\\')) --n;
            // The character after the matched part must end the text or be a separator. With root
            // "/data/" n drops from 6 to 5, so "/data/x" passes but "/database" fails, having 'b'
            // at index 5.
            inside = strncmp(r.text, p.text, n) == 0 && (p.text[n] == 0 || p.text[n] == '/' || p.text[n] == '\\');
            // A ".." segment still present after the root part rules the path out.
            inside = inside && !climbs(p.text + n);
        }
    }
    if (a) Path_free(engine, a);
    if (b) Path_free(engine, b);
    return inside;
}

// The path the replay works on: a relative one always under the root
// (never against the working directory), an absolute one as given. Paths
// that change something must lie under the root.
Path* replayPath(EngineCore* engine, RecordingFileSystem* r, Path* path, bool changed) {
    Path* out = nullptr;
    if (Path_isAbsolute(engine, path)) {
        out = copyPath(engine, path);
    } else {
        Utf8 text(engine, path);
        if (!text.text) return nullptr;
        // Tested on the relative text alone, before the root is put in front, and for sources that
        // are merely read too.
        if (climbs(text.text)) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, static_cast<Path*>(nullptr));
        out = copyPath(engine, r->root);
        if (out && !Path_appendString(engine, out, &path->string)) {
            Path_free(engine, out);
            out = nullptr;
        }
    }
    if (out && changed && !underRoot(engine, r->root, out)) {
        Path_free(engine, out);
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, static_cast<Path*>(nullptr));
    }
    return out;
}

// Applies one record to the target and frees the working paths again. The record's own paths stay
// with the log.
bool replayOne(EngineCore* engine, RecordingFileSystem* r, const FileOperation& op) {
    FileSystem* target = r->target;
    if (op.op > kFileOpRename) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    // A copy only reads its first path, so an absolute source may lie outside the root. Remove and
    // rename change it, so there it must lie under the root.
    Path* first = replayPath(engine, r, op.first, op.op != kFileOpCopy);
    if (!first) return false;
    bool ok;
    if (op.op == kFileOpRemove) {
        // Removing something that is already absent counts as success.
        ok = !FileSystem_exists(engine, target, first) || FileSystem_remove(engine, target, first);
    } else {
        Path* second = op.second ? replayPath(engine, r, op.second, true) : nullptr;
        // The order matters: the source is checked first, so a missing one creates no directories,
        // and the parents of the destination are made before the copy or rename needs them.
        ok = second && (FileSystem_exists(engine, target, first) || Error_failUnlessHeld(engine, QU_ERR_NOT_FOUND)) &&
             FileSystem_mkdir(engine, target, second, kMkdirParents | kMkdirOnlyParents) &&
             (op.op == kFileOpCopy ? FileSystem_copy(engine, target, first, second)
                                   : FileSystem_rename(engine, target, first, second));
        if (second) Path_free(engine, second);
    }
    Path_free(engine, first);
    return ok;
}

// The size of the parameter block selects the constructor, so it must match exactly. The root is
// copied, but the target is kept as a plain pointer without a retain, so it must outlive this
// object.
bool RecordingFileSystem_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (size != sizeof(RecordingFileSystemParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    auto* p = static_cast<const RecordingFileSystemParams*>(params);
    if (!p->target || !p->root) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (!RefCountedObject_construct(engine, object)) return false;
    auto* r = static_cast<RecordingFileSystem*>(object);
    r->base.prefixes = nullptr;
    r->base.mounts = nullptr;
    r->base.count = r->base.capacity = 0;
    r->base.tempDir = nullptr;
    r->target = p->target;
    r->log = nullptr;
    r->count = r->capacity = 0;
    r->root = copyPath(engine, p->root);
    if (!r->root) {
        // Undoes the base construction, since the object is not handed out after a failure.
        RefCountedObject_destroy(engine, object);
        return false;
    }
    return true;
}

void RecordingFileSystem_destroy(EngineCore* engine, void* object) {
    auto* r = static_cast<RecordingFileSystem*>(object);
    for (uint32_t i = 0; i < r->count; ++i) {
        Path_free(engine, r->log[i].first);
        // Remove records carry no second path.
        if (r->log[i].second) Path_free(engine, r->log[i].second);
    }
    CoreServices_free(engine, r->log);
    r->log = nullptr;
    r->count = 0;
    if (r->root) Path_free(engine, r->root);
    r->root = nullptr;
    RefCountedObject_destroy(engine, object);
}

// Entries are matched by position, so their order must follow FileSystemMethods. noDirectory fills
// two neighbouring slots with the same signature.
const FileSystemMethods RecordingFileSystem_methods = {
    {RecordingFileSystem_destroy, &RecordingFileSystem_typeRecord},
    noMount,
    noUnmountPrefix,
    noUnmountHandle,
    noOpen,
    noMap,
    noList,
    forwardExists,
    recordCopy,
    recordRename,
    recordRemove,
    forwardIsDirectory,
    noDirectory,
    noDirectory,
    noFind,
    noSetTempDir,
    noGetTempDir,
};

}  // namespace

// Applies the log but leaves the count and records in place, so a second commit would apply them
// again.
bool RecordingFileSystem_commit(EngineCore* engine, RecordingFileSystem* r) {
    if (!r) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    FileSystem* target = r->target;
    const uint8_t* prefix = FileSystem_resolveMount(engine, target, r->root);
    // When no mount covers the root, the result is success only if the target has no mounts at
    // all; nothing is replayed either way.
    if (!prefix) return target->count == 0 || Error_failUnlessHeld(engine, QU_ERR_INVALID_ARGUMENT);
    const MountEntry* mount = nullptr;
    // Finds the entry by pointer identity, not by comparing text, so it relies on
    // FileSystem_resolveMount returning the prefix pointer stored in the table. The search runs
    // from the last entry back.
    for (uint32_t i = target->count; i-- > 0 && !mount;)
        if (target->mounts[i].prefix == prefix) mount = &target->mounts[i];
    if (mount->functions->flags == QU_DRIVER_FLAG_ARCHIVE && mount->functions == &ZipFileSystemDriver) {
        ByteBuffer out{};
        // Skips the mount prefix, leaving the root's text inside the archive. The text may lie in
        // out, which is therefore freed only after the zip commit.
        const void* text = Path_toNative(engine, r->root, mount->prefixLength, mount->charset, &out);
        // A view that borrows the records; ownership stays with this object.
        FileOperationLog log{r->log, r->count};
        bool ok = text && ZipFileSystemService_commit(static_cast<ZipDriverState*>(mount->handle),
                                                      static_cast<const char*>(text), &log);
        CoreServices_free(engine, out.bytes);
        return ok;
    }
    // Stops at the first failure. Operations already applied are not rolled back.
    for (uint32_t i = 0; i < r->count; ++i)
        if (!replayOne(engine, r, r->log[i])) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    return true;
}

FileSystem* RecordingFileSystem_new(EngineCore* engine, FileSystem* target, Path* root) {
    if (!target || !root) return Error_fail(engine, QU_ERR_INVALID_POINTER, static_cast<FileSystem*>(nullptr));
    TypeHandle type = TypeRegistry_find(engine, kRecordingFileSystemTypeId);
    if (!type) return Error_failUnlessHeld(engine, QU_ERR_NO_SUCH_TYPE, static_cast<FileSystem*>(nullptr));
    RecordingFileSystemParams params{target, root};
    auto* fs = static_cast<FileSystem*>(TypeRegistry_createWithParams(engine, type, &params, sizeof params));
    // Takes a reference for the caller, who has to release it.
    if (fs) RefCountedObject_retain(engine, fs);
    return fs;
}

namespace {
// Only construction with parameters is offered, as an object without target and root could not
// work.
const ConstructorTable RecordingFileSystem_constructors = {nullptr, nullptr, RecordingFileSystem_construct};
const ClassTable RecordingFileSystem_classTable =
    ClassKit_table(ClassKit_instanceSize<RecordingFileSystem>, &RecordingFileSystem_methods.header,
                   &RecordingFileSystem_constructors,
                   {.queryInterface = ClassKit_queryOne<QU_TYPE_IFILE_SYSTEM, &IFileSystem_functions>});
}  // namespace

const RecordingFileSystemFunctions RecordingFileSystem_functions = {RecordingFileSystem_commit};
const TypeRecord RecordingFileSystem_typeRecord =
    ClassKit_class(kRecordingFileSystemTypeId, kFileSystemTypeId, &RecordingFileSystem_classTable,
                   {.publicTable = &RecordingFileSystem_functions});

}  // namespace qu

/*
 * Turns names of the form "archive!/entry" into operations on ZIP archives, which are themselves
 * files opened through the FileSystem the driver is mounted on. Mounting creates one
 * ZipDriverState and hands it over with a table of driver functions, which get it back as their
 * handle. An opened entry becomes a ZipEntryStreamState that forwards to the entry's reader or
 * writer, and closing a written one also finishes the archive. Rename and remove rebuild the
 * archive after moving the old one aside, while a commit builds a side file and swaps it in last.
 * Text allocation may throw std::bad_alloc, which is turned into a result before control goes back
 * to the caller.
 */
#include "io/zip/zip_driver.h"

#include <cstring>
#include <new>
#include <string>

#include "base/charset/charset_registry.h"
#include "core/engine/core_services.h"
#include "core/memory/engine_allocator.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "io/zip/zip_archive.h"

namespace qu {
namespace {

using Text = std::basic_string<char, std::char_traits<char>, EngineAllocator<char>>;

// Result of streamRead and streamWrite when the inner function is absent; no real count reaches
// it, so it cannot be mistaken for a short or empty transfer.
constexpr uint64_t kAllOnes = ~uint64_t(0);
constexpr uint32_t kSmallEntry = 257;  // smaller sources are stored

// Ties the string to the engine's allocator, which a default constructed Text would not name. s
// must not be NULL.
Text makeText(EngineCore* engine, const char* s = "") { return Text(s, EngineAllocator<char>(engine)); }

// The archive part and the entry part of "archive!/entry".
struct SplitName {
    Text archive;
    // In the form ZipArchive_normalizeName gives it, so it can be handed to ZipArchive_findEntry
    // as it is.
    Text entry;
    // Tells "a.zip" from "a.zip!": both have an empty entry, but only the second names the inside
    // of an archive.
    bool hasBang = false;
};

// Cuts at the first '!'. "a.zip!/docs/x.xml" gives the archive "a.zip" and the entry "docs/x.xml";
// without a bang the whole text is the archive.
SplitName split(EngineCore* engine, const char* native) {
    SplitName s{makeText(engine), makeText(engine)};
    const char* bang = strchr(native, '!');
    if (!bang) {
        s.archive = native;
        return s;
    }
    s.hasBang = true;
    s.archive.assign(native, size_t(bang - native));
    // Skips the bang and the separator after it. When the bang ends the text, bang + 2 would lie
    // past the terminator, so the entry starts at the terminator and is empty.
    const char* entry = bang[1] ? bang + 2 : bang + 1;
    // Goes in as the length of the raw entry and is read back below as the length of the
    // normalized one.
    uint32_t length = uint32_t(strlen(entry));
    // The result is a buffer this function owns: it is copied into the entry and then freed. NULL
    // is treated as lack of memory.
    char* normal = ZipArchive_normalizeName(engine, entry, &length);
    if (!normal) throw std::bad_alloc();
    s.entry.assign(normal, length);
    CoreServices_free(engine, normal);
    return s;
}

// A path of the file system from UTF-8, freed with the frame.
struct FilePath {
    EngineCore* engine;
    // NULL when the text could not be made a path; users test it before passing it on.
    Path* path;
    FilePath(EngineCore* e, const Text& text) : engine(e), path(Path_newFromUtf8(e, QU_PATH_STYLE_GENERIC, text.c_str())) {}
    ~FilePath() {
        if (path) Path_free(engine, path);
    }
    // A copy would hold the same path, and both destructors would free it.
    FilePath(const FilePath&) = delete;
    FilePath& operator=(const FilePath&) = delete;
};

// Opens the archive file through the file system; NULL on failure.
ZipArchive* openArchive(ZipDriverState* d, const Text& name, uint32_t flags) {
    // The path is needed just for the open call and goes with the frame, whichever return is
    // taken.
    FilePath path(d->engine, name);
    if (!path.path) return nullptr;
    CallbackStream* stream = FileSystem_open(d->engine, d->fs, path.path, flags);
    if (!stream) return nullptr;
    // A ZIP archive is found through the directory at its end, so a stream that cannot seek is
    // refused. No archive has taken the stream yet, hence it is destroyed here.
    if (!stream->functions || !stream->functions->seek) {
        TypeRegistry_destroyObject(d->engine, stream);
        return Error_fail(d->engine, QU_ERR_INVALID_OBJECT_KIND, static_cast<ZipArchive*>(nullptr));
    }
    return ZipArchive_new(d->engine, stream);
}

// Writes the directory and closes the file: both must succeed.
bool finishArchive(EngineCore* engine, ZipArchive* a) {
    // An archive opened for reading has no file to complete, so its storage is not closed here. In
    // the other modes the close runs even after a failed finalize; ok merely remembers the
    // failure.
    bool ok = ZipArchive_finalize(engine, a);
    if (ZipArchive_getMode(engine, a) != kZipRead && !CallbackStream_close(engine, a->storage)) ok = false;
    return ok;
}

// Takes the pointer by reference and clears it, so NULL and a second call on the same variable do
// nothing.
void release(EngineCore* engine, ZipArchive*& a) {
    if (a) RefCountedObject_release(engine, a);
    a = nullptr;
}

// A name that cannot be made a path counts as missing.
bool exists(ZipDriverState* d, const Text& name) {
    FilePath path(d->engine, name);
    return path.path && FileSystem_exists(d->engine, d->fs, path.path);
}

bool removeFile(ZipDriverState* d, const Text& name) {
    FilePath path(d->engine, name);
    return path.path && FileSystem_remove(d->engine, d->fs, path.path);
}

bool renameFile(ZipDriverState* d, const Text& from, const Text& to) {
    FilePath a(d->engine, from), b(d->engine, to);
    return a.path && b.path && FileSystem_rename(d->engine, d->fs, a.path, b.path);
}

// Accepts both separators: "dir/a.zip" and "dir\a.zip" give "a.zip", and a path without either is
// returned whole.
Text fileNameOf(const Text& path) {
    size_t at = path.find_last_of("/\\");
    if (at == Text::npos) return path;
    return Text(path.data() + at + 1, path.size() - at - 1, path.get_allocator());
}

// "<temp dir>/<file name>" or the path itself, with the suffix.
Text sideName(ZipDriverState* d, const Text& archive, const char* suffix) {
    // With the temp dir "/tmp" and the suffix "~", "/data/a.zip" becomes "/tmp/a.zip~"; without a
    // temp dir it becomes "/data/a.zip~".
    Text out = makeText(d->engine);
    if (d->tempDir) {
        out = d->tempDir;
        // Adds the separator just when it is missing, so "/tmp" and "/tmp/" lead to the same name.
        if (!out.empty() && out.back() != '/') out += '/';
        out += fileNameOf(archive);
    } else {
        out = archive;
    }
    out += suffix;
    return out;
}

// An entry of a read archive as a storage (the reader stays the caller's).
CallbackStream* entryStorage(EngineCore* engine, ZipArchive* a, uint32_t index, ZipEntryReader* reader) {
    // functions receives the table that works on reader once the entry is open.
    const StreamFunctions* functions = nullptr;
    if (!ZipArchive_openEntry(engine, a, index, nullptr, reader, &functions)) return nullptr;
    // The reader itself is the handle of the new stream. It must therefore outlive the stream:
    // callers destroy the stream first and the reader after it.
    CallbackStreamParams params{nullptr, QU_OPEN_READ, reader, functions};
    TypeHandle type = TypeRegistry_find(engine, kCallbackStreamTypeId);
    return type ? static_cast<CallbackStream*>(TypeRegistry_createWithParams(engine, type, &params, sizeof params))
                : nullptr;
}

// Copies the live entries of source (the newest of equal names), but the
// ones the filter refuses.
template <class Keep>
bool copyLiveEntries(EngineCore* engine, ZipArchive* target, ZipArchive* source, Keep keep) {
    // Entries are appended to whatever target already holds, in the order of source. The count is
    // taken from source, which is not changed by the copying.
    uint32_t count = ZipArchive_getEntryCount(engine, source);
    for (uint32_t i = 0; i < count; ++i) {
        // keep gets the index within source, the same numbering ZipArchive_findEntry returns, and
        // is not asked about entries that are no longer live.
        if (!ZipArchive_isLiveEntry(engine, source, i) || !keep(i)) continue;
        // The first failure ends the copy and leaves target incomplete; the callers then discard
        // the file behind it.
        if (!ZipArchive_copyEntryFrom(engine, target, source, i)) return false;
    }
    return true;
}

// ---- Entry streams ------------------------------------------------------------------

struct ZipEntryStreamState {
    ZipDriverState* driver;
    // Chooses which of reader and writer the inner close gets, and whether the archive must be
    // finished.
    bool writing;
    ZipArchive* archive;
    // An open stream has either a reader or a writer, never both; the other one stays NULL.
    ZipEntryReader* reader;
    ZipEntryWriter* writer;
    // Functions of the opened entry. Their handle is the reader or the writer, not this state.
    const StreamFunctions* inner;
};

// Also takes a half-built state, whose unset members are NULL, but driver must be set. Reader and
// writer are destroyed through the archive, so the archive is released after them.
void freeStream(ZipEntryStreamState* s) {
    EngineCore* engine = s->driver->engine;
    if (s->reader) ZipArchive_destroyEntryReader(engine, s->archive, s->reader);
    if (s->writer) ZipArchive_destroyEntryWriter(engine, s->archive, s->writer);
    release(engine, s->archive);
    CoreServices_free(engine, s);
}

// The state is freed whatever the result, so the handle is dead after this call even when it
// reports a failure.
int streamClose(void* handle) {
    auto* s = static_cast<ZipEntryStreamState*>(handle);
    EngineCore* engine = s->driver->engine;
    // The inner close comes first because it completes the entry that the directory will describe.
    // The cast gives both branches of the choice a common pointer type.
    int result = s->inner && s->inner->close ? s->inner->close(s->writing ? static_cast<void*>(s->writer) : s->reader)
                                             : 0;
    // the entry and the directory are written now: a failure of either
    // is the close's failure
    if (s->writing && !finishArchive(engine, s->archive)) result = 1;
    freeStream(s);
    return result;
}

uint64_t streamRead(void* buffer, uint64_t size, uint64_t count, void* handle) {
    auto* s = static_cast<ZipEntryStreamState*>(handle);
    return s->inner->read ? s->inner->read(buffer, size, count, s->reader) : kAllOnes;
}

uint64_t streamWrite(const void* bytes, uint64_t size, uint64_t count, void* handle) {
    auto* s = static_cast<ZipEntryStreamState*>(handle);
    return s->inner->write ? s->inner->write(bytes, size, count, s->writer) : kAllOnes;
}

// Has nothing to push out early: the entry and the directory are completed in streamClose.
int streamFlush(void*) { return 0; }

// Passes the reader, as streamSeek does, so both belong in the read table alone.
int64_t streamTell(void* handle) {
    auto* s = static_cast<ZipEntryStreamState*>(handle);
    return s->inner->tell ? s->inner->tell(s->reader) : -1;
}

int streamSeek(void* handle, int64_t offset, int origin) {
    auto* s = static_cast<ZipEntryStreamState*>(handle);
    return s->inner->seek ? s->inner->seek(s->reader, offset, origin) : 1;
}

// The empty slots follow from the direction: no write or flush for a read entry, and no read, tell
// or seek for a written one, which has no reader to pass.
const StreamFunctions kEntryReadFunctions = {1, streamClose, streamRead, nullptr, nullptr, streamTell, streamSeek};
const StreamFunctions kEntryWriteFunctions = {1, streamClose, nullptr, streamWrite, streamFlush, nullptr, nullptr};

// ---- Driver functions ------------------------------------------------------------------

template <class Body>
DriverResult guarded(ZipDriverState* d, Body body) {
    // Wraps the bodies that build Text, so that a failed allocation ends here as a driver result
    // instead of unwinding into the code that called through the function table.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        // An error already held on the engine is kept, as it is closer to the cause.
        Error_failUnlessHeld(d->engine, QU_ERR_OUT_OF_MEMORY);
        return QU_DRIVER_OUT_OF_MEMORY;
    }
}

// Hands out stream and functions on success alone; on failure neither is written.
DriverResult driverOpen(void* handle, const void* native, uint32_t flags, void** stream,
                        const StreamFunctions** functions) {
    auto* d = static_cast<ZipDriverState*>(handle);
    EngineCore* engine = d->engine;
    // The stream is built for one direction, so flags with both low bits set are refused before
    // the name is looked at.
    if ((flags & 3) == 3) {
        Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
        return QU_DRIVER_IO_ERROR;
    }
    return guarded(d, [&]() -> DriverResult {
        SplitName name = split(engine, static_cast<const char*>(native));
        // Both "a.zip" and "a.zip!/" end here, as neither names an entry that could be opened.
        if (!name.hasBang || name.entry.empty()) return QU_DRIVER_IO_ERROR;
        if (!ZipArchive_isSafeName(name.entry.data(), uint32_t(name.entry.size()))) return QU_DRIVER_IO_ERROR;
        bool writing = (flags & QU_OPEN_WRITE) != 0;
        // "start empty" is for the entry: the archive file keeps its other
        // entries
        uint32_t archiveFlags = (flags | QU_OPEN_READ) & ~QU_OPEN_TRUNCATE;
        // Zeroed memory matters: freeStream tells from the NULL members how far the steps below
        // came.
        auto* s = static_cast<ZipEntryStreamState*>(CoreServices_allocateZeroed(engine, sizeof(ZipEntryStreamState), 1));
        if (!s) return QU_DRIVER_OUT_OF_MEMORY;
        s->driver = d;
        s->writing = writing;
        // The flags carry QU_OPEN_READ in either direction, so a request to write opens the
        // archive file for reading as well.
        s->archive = openArchive(d, name.archive, archiveFlags);
        bool ok = s->archive != nullptr;
        if (ok && !writing) {
            // An entry that is not found gives no reader, which makes ok false and leads to the
            // common failure path.
            uint32_t index = ZipArchive_findEntry(engine, s->archive, name.entry.data(), uint32_t(name.entry.size()));
            s->reader = index == kZipNoEntry ? nullptr : ZipArchive_createEntryReader(engine, s->archive);
            ok = s->reader && ZipArchive_openEntry(engine, s->archive, index, nullptr, s->reader, &s->inner);
        } else if (ok) {
            s->writer = ZipArchive_createEntryWriter(engine, s->archive);
            // Written entries are deflated here whatever their name or size; the choice between
            // storing and deflating is made for commits, in chooseMethod.
            ok = s->writer && ZipArchive_beginEntry(engine, s->archive, name.entry.c_str(), s->writer, kZipDeflated,
                                                    &s->inner);
        }
        if (!ok) {
            // The archive file was opened for change, so it is still finished and closed. The
            // result is not needed, since the open fails anyway.
            if (s->archive && writing) {
                if (s->writer) ZipArchive_destroyEntryWriter(engine, s->archive, s->writer);
                // Cleared so that freeStream does not destroy the writer a second time.
                s->writer = nullptr;
                finishArchive(engine, s->archive);
            }
            freeStream(s);
            return QU_DRIVER_IO_ERROR;
        }
        *stream = s;
        *functions = writing ? &kEntryWriteFunctions : &kEntryReadFunctions;
        return QU_DRIVER_OK;
    });
}

DriverResult driverList(void* handle, const void* directory, FileListCallback callback, void* user) {
    auto* d = static_cast<ZipDriverState*>(handle);
    EngineCore* engine = d->engine;
    return guarded(d, [&]() -> DriverResult {
        const char* text = static_cast<const char*>(directory);
        if (!strchr(text, '!')) return QU_DRIVER_IO_ERROR;
        SplitName name = split(engine, text);
        // The folder's entries are those under "<folder>/", named from there:
        // the file system puts the listed directory in front of each name.
        Text filter = name.entry;
        while (!filter.empty() && filter[0] == '/') filter.erase(0, 1);
        // The closing slash keeps the match to whole folder names: "docs" becomes "docs/", which
        // fits "docs/x.xml" but not "docs2/x.xml". An empty filter matches every name.
        if (!filter.empty() && filter.back() != '/') filter += '/';
        ZipArchive* a = openArchive(d, name.archive, QU_OPEN_READ);
        if (!a) return QU_DRIVER_IO_ERROR;
        uint32_t count = ZipArchive_getEntryCount(engine, a);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t length = 0;
            const char* entry = ZipArchive_entryName(engine, a, i, &length);
            if (!ZipArchive_isLiveEntry(engine, a, i) || ZipArchive_isDirectoryEntry(engine, a, i)) continue;
            // names that would climb out of the archive are never reported
            if (!ZipArchive_isSafeName(entry, length)) continue;
            // The length test comes first, so memcmp stays within the name, and a name equal to
            // the filter is not reported as an empty one. "docs/sub/z.xml" under "docs/" is
            // reported as "sub/z.xml": deeper levels are included.
            if (length <= filter.size() || memcmp(entry, filter.data(), filter.size()) != 0) continue;
            // A callback that returns false ends the walk early; the listing still counts as
            // successful.
            if (!callback(nullptr, directory, entry + filter.size(), 0xF000u, QU_FILE_TYPE_REGULAR, user)) break;
        }
        release(engine, a);
        return QU_DRIVER_OK;
    });
}

DriverResult driverStat(void*, const void*, FileStat*) { return QU_DRIVER_OK; }

bool driverExists(void* handle, const void* native) {
    auto* d = static_cast<ZipDriverState*>(handle);
    EngineCore* engine = d->engine;
    // Taken before the probe, so that the end of the function clears just an error the probe
    // caused and leaves one the caller already held.
    uint32_t before = Error_current(engine);
    bool found = false;
    try {
        SplitName name = split(engine, static_cast<const char*>(native));
        if (!name.hasBang) return false;
        ZipArchive* a = openArchive(d, name.archive, QU_OPEN_READ);
        if (a) {
            // An empty entry asks for the archive itself, which exists as soon as it could be
            // opened.
            found = name.entry.empty() ||
                    ZipArchive_findEntry(engine, a, name.entry.data(), uint32_t(name.entry.size())) != kZipNoEntry;
            release(engine, a);
        }
    } catch (const std::bad_alloc&) {
        found = false;
    }
    // the question is answered, never failed
    if (before == 0 && Error_current(engine) != 0) CoreServices_setError(engine, 0, nullptr);
    return found;
}

// Rewrites the archive of from without that entry, adding its content
// under toEntry when given. The archive is moved aside first and put back
// whenever the rewrite fails.
DriverResult rewrite(ZipDriverState* d, const SplitName& from, const Text* toEntry) {
    // Runs in the order probe, move aside, write anew, then clean up or restore. toEntry NULL
    // means a plain removal.
    EngineCore* engine = d->engine;
    {
        ZipArchive* probe = openArchive(d, from.archive, QU_OPEN_READ);
        if (!probe) return QU_DRIVER_IO_ERROR;
        uint32_t index = ZipArchive_findEntry(engine, probe, from.entry.data(), uint32_t(from.entry.size()));
        // Let go before the rename below, so the probe does not hold the file while it is moved.
        release(engine, probe);
        if (index == kZipNoEntry) return QU_DRIVER_IO_ERROR;  // nothing is moved
    }
    Text aside = sideName(d, from.archive, "~");
    // An existing side file is not overwritten: it may be an archive that an earlier rewrite could
    // not put back.
    if (exists(d, aside) || !renameFile(d, from.archive, aside)) return QU_DRIVER_IO_ERROR;
    ZipArchive* old = openArchive(d, aside, QU_OPEN_READ);
    // Opened only when old is there, so a NULL fresh stands for a failure of either.
    ZipArchive* fresh = old ? openArchive(d, from.archive, QU_OPEN_WRITE) : nullptr;
    bool ok = fresh != nullptr;
    // Looked up again, because this index is used with old, a separate archive object from the
    // probe.
    uint32_t index = ok ? ZipArchive_findEntry(engine, old, from.entry.data(), uint32_t(from.entry.size())) : kZipNoEntry;
    ok = ok && index != kZipNoEntry;
    if (ok && toEntry) {
        ZipEntryReader* reader = ZipArchive_createEntryReader(engine, old);
        CallbackStream* source = reader ? entryStorage(engine, old, index, reader) : nullptr;
        ok = source && ZipArchive_addEntryFromStream(engine, fresh, &source->base, toEntry->c_str(), kZipDeflated);
        // The stream reads through reader, so it has to go before it.
        if (source) TypeRegistry_destroyObject(engine, source);
        ZipArchive_destroyEntryReader(engine, old, reader);
    }
    if (ok) {
        // every entry of that name goes, so no older one comes back
        ok = copyLiveEntries(engine, fresh, old, [&](uint32_t i) { return i != index; }) &&
             finishArchive(engine, fresh);
    }
    if (fresh && !ok) CallbackStream_close(engine, fresh->storage);
    release(engine, fresh);
    release(engine, old);
    if (ok) {
        // The new archive is already complete, so a side file that cannot be removed does not turn
        // the result into a failure.
        removeFile(d, aside);
        return QU_DRIVER_OK;
    }
    // The incomplete new file has to make way before the old archive can take its name back.
    if (fresh || exists(d, from.archive)) removeFile(d, from.archive);
    renameFile(d, aside, from.archive);
    return QU_DRIVER_IO_ERROR;
}

DriverResult driverRename(void* handle, const void* from, const void* to) {
    auto* d = static_cast<ZipDriverState*>(handle);
    return guarded(d, [&]() -> DriverResult {
        SplitName source = split(d->engine, static_cast<const char*>(from));
        if (!source.hasBang || source.entry.empty()) return QU_DRIVER_IO_ERROR;
        // A missing target is how driverRemove asks for the entry to be dropped.
        if (!to) return rewrite(d, source, nullptr);
        SplitName target = split(d->engine, static_cast<const char*>(to));
        if (!target.hasBang || !ZipArchive_isSafeName(target.entry.data(), uint32_t(target.entry.size())))
            return QU_DRIVER_IO_ERROR;
        return rewrite(d, source, &target.entry);
    });
}

DriverResult driverRemove(void* handle, const void* native) { return driverRename(handle, native, nullptr); }

// text must not be NULL. The copy is made before the old value is freed, so a failed allocation
// keeps the previous directory, and passing the current one back in works too.
DriverResult driverSetTempDir(void* handle, const void* text) {
    auto* d = static_cast<ZipDriverState*>(handle);
    const char* t = static_cast<const char*>(text);
    // Counts the terminator, which memcpy then brings along.
    size_t n = strlen(t) + 1;
    char* copy = static_cast<char*>(CoreServices_allocate(d->engine, 1, n));
    if (!copy) return QU_DRIVER_IO_ERROR;
    memcpy(copy, t, n);
    CoreServices_free(d->engine, d->tempDir);
    d->tempDir = copy;
    return QU_DRIVER_OK;
}

// The text stays the driver's: it is valid until the next driverSetTempDir or driverRelease.
const void* driverGetTempDir(void* handle) { return static_cast<ZipDriverState*>(handle)->tempDir; }

// Frees the state itself, so the handle must not be used again. The file system is left alone, as
// the state holds no reference to it.
void driverRelease(void* handle) {
    auto* d = static_cast<ZipDriverState*>(handle);
    CoreServices_free(d->engine, d->tempDir);
    CoreServices_free(d->engine, d);
}

// ---- Commit -----------------------------------------------------------------------------

bool hasStoredExtension(const Text& name) {
    static constexpr const char* kPacked[] = {"zip", "bz2", "gz",  "7z",  "pdf", "mp3", "mpg", "mp4", "mov",
                                              "avi", "gif", "png", "jpg", "jpeg", "3gp", "aac", "ogg", "mkv"};
    // Entries outside "objects/" are left to the size rule. A name shorter than eight characters
    // simply compares unequal.
    if (name.compare(0, 8, "objects/") != 0) return false;
    size_t dot = name.find_last_of('.');
    size_t slash = name.find_last_of('/');
    // A dot in a folder name is no extension: in "objects/v1.2/data" the last dot stands at 10 and
    // the last slash at 12, so the name has none.
    if (dot == Text::npos || (slash != Text::npos && dot < slash)) return false;
    Text ext(name.data() + dot + 1, name.size() - dot - 1, name.get_allocator());
    for (const char* own : {"xml", "jink", "json"})
        if (ext == own) return false;
    for (const char* packed : kPacked) {
        Text upper(packed, ext.get_allocator());
        // Builds the all-capitals form, leaving digits as they are: "7z" gives "7Z". "png" and
        // "PNG" therefore match, while "Png" does not.
        for (char& c : upper) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
        if (ext == packed || ext == upper) return true;
    }
    return false;
}

// Stored for packed media and small sources; deflated otherwise.
bool chooseMethod(EngineCore* engine, Storage* source, const Text& name, uint32_t* method) {
    *method = kZipDeflated;
    // Decided by name alone, so the source is not moved from its start.
    if (hasStoredExtension(name)) {
        *method = kZipStored;
        return true;
    }
    // The size is found by seeking to the end. A source that refuses this has an unknown size and
    // stays deflated, which is no failure.
    if (!Storage_seek(engine, source, 0, 2)) return true;
    int64_t size = Storage_tell(engine, source);
    if (size < 0) return true;
    // The entry is copied from the current position, so a source that cannot go back to its start
    // fails instead of being added from its end.
    if (!Storage_seek(engine, source, 0, 0)) return false;
    // 256 bytes are stored and 257 are deflated; an empty source is stored too.
    if (size < kSmallEntry) *method = kZipStored;
    return true;
}

// The text may lie in out, so it is copied before the buffer is freed. A failed conversion throws
// after the free, so the buffer is not lost.
Text utf8Of(EngineCore* engine, Path* path) {
    ByteBuffer out{};
    const char* t = Path_utf8(engine, path, &out);
    Text s = makeText(engine, t ? t : "");
    CoreServices_free(engine, out.bytes);
    if (!t) throw std::bad_alloc();
    return s;
}

// Adds the new entries to fresh and marks in dropped, by index in old, what the later copy must
// leave out. old may be NULL for an archive that does not exist yet; nothing is marked then.
bool applyLog(ZipDriverState* d, ZipArchive* old, ZipArchive* fresh, const FileOperationLog* log,
              EngineVector<bool>& dropped) {
    EngineCore* engine = d->engine;
    for (uint32_t k = 0; k < log->count; ++k) {
        const FileOperation& op = log->operations[k];
        // Rejects operation codes beyond the last known one. Each operation needs a first path;
        // the second is checked further down, as a remove has none.
        if (op.op > kFileOpRename || !op.first) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
        Text first = utf8Of(engine, op.first);
        uint32_t found = old ? ZipArchive_findEntry(engine, old, first.data(), uint32_t(first.size())) : kZipNoEntry;
        // A copy leaves its source in the archive; the other operations take it away.
        if (found != kZipNoEntry && op.op != kFileOpCopy) dropped[found] = true;
        // a remove of anything that is no entry does nothing: the commit
        // never touches files outside the archive
        if (op.op == kFileOpRemove) continue;
        if (!op.second) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
        Text second = utf8Of(engine, op.second);
        uint32_t replaced = old ? ZipArchive_findEntry(engine, old, second.data(), uint32_t(second.size())) : kZipNoEntry;
        // The old entry of the target name gives way to the new one; kept, it would be copied in
        // after it under the same name.
        if (replaced != kZipNoEntry) dropped[replaced] = true;
        ZipEntryReader* reader = nullptr;
        CallbackStream* source = nullptr;
        // A first path that names an entry of the old archive is read from there; otherwise it is
        // taken as a file of the file system.
        if (found != kZipNoEntry) {
            reader = ZipArchive_createEntryReader(engine, old);
            source = reader ? entryStorage(engine, old, found, reader) : nullptr;
        } else {
            FilePath path(engine, first);
            source = path.path ? FileSystem_open(engine, d->fs, path.path, QU_OPEN_READ) : nullptr;
        }
        uint32_t method = kZipDeflated;
        bool ok = source && chooseMethod(engine, &source->base, second, &method) &&
                  ZipArchive_addEntryFromStream(engine, fresh, &source->base, second.c_str(), method);
        // Stream before reader, as the stream may read through it. This runs on failure as well,
        // before the result is looked at.
        if (source) TypeRegistry_destroyObject(engine, source);
        if (reader) ZipArchive_destroyEntryReader(engine, old, reader);
        if (!ok) return false;
    }
    return true;
}

bool commit(ZipDriverState* d, const char* root, const FileOperationLog* log) {
    EngineCore* engine = d->engine;
    // Nothing recorded means nothing to do: this succeeds without touching the archive.
    if (!log || log->count == 0) return true;
    const char* bang = strchr(root, '!');
    Text archive = makeText(engine);
    // The root may come with or without its bang: "a.zip!/" and "a.zip" both give "a.zip".
    archive.assign(root, bang ? size_t(bang - root) : strlen(root));
    // Chosen once and kept in the driver, so later side files go there as well. Without a temp dir
    // from the file system they are placed next to the archive.
    if (!d->tempDir) {
        Path* temp = FileSystem_getTempDir(engine, d->fs);
        if (temp) {
            Text t = utf8Of(engine, temp);
            if (driverSetTempDir(d, t.c_str()) != QU_DRIVER_OK) return false;
        }
    }
    Text fresh = sideName(d, archive, ".tmp");
    // A file left under this name is removed, so the new archive starts without old entries.
    if (exists(d, fresh) && !removeFile(d, fresh)) return false;
    ZipArchive* oldArchive = exists(d, archive) ? openArchive(d, archive, QU_OPEN_READ) : nullptr;
    bool hadOld = oldArchive != nullptr;
    // Separates two cases without an old archive: a missing file is fine and a new archive is
    // made, but one that exists and cannot be opened fails the commit instead of being replaced.
    bool ok = hadOld || !exists(d, archive);
    ZipArchive* freshArchive = ok ? openArchive(d, fresh, QU_OPEN_WRITE) : nullptr;
    ok = ok && freshArchive;
    if (ok) {
        // One flag for each entry of the old archive, all kept at first. If it holds a, b and c
        // and the log removes b, the flags end as false, true, false, and a and c are copied.
        EngineVector<bool> dropped(hadOld ? ZipArchive_getEntryCount(engine, oldArchive) : 0, false,
                                   EngineAllocator<bool>(engine));
        // The log has to run before the copy, since it sets the flags the copy asks for. Finishing
        // comes last, so that the directory covers both.
        ok = applyLog(d, oldArchive, freshArchive, log, dropped) &&
             (!hadOld || copyLiveEntries(engine, freshArchive, oldArchive, [&](uint32_t i) { return !dropped[i]; })) &&
             finishArchive(engine, freshArchive);
    }
    if (freshArchive && !ok) CallbackStream_close(engine, freshArchive->storage);
    // Both archives are let go before their files are renamed.
    release(engine, freshArchive);
    release(engine, oldArchive);
    if (ok) {
        // the new archive is complete: swap it in; a failed step stops
        // here and leaves the original in place
        if (hadOld) {
            Text backup = sideName(d, archive, "~");
            // A backup left from before would be in the way of the rename, so it is removed first.
            ok = (!exists(d, backup) || removeFile(d, backup)) && renameFile(d, archive, backup);
            // The archive's name is free at this point; if the new file cannot take it, the backup
            // goes back.
            if (ok && !renameFile(d, fresh, archive)) {
                renameFile(d, backup, archive);
                ok = false;
            }
            // The swap is done, so failing to remove the backup does not fail the commit.
            if (ok) removeFile(d, backup);
        } else {
            ok = renameFile(d, fresh, archive);
        }
    }
    if (!ok) {
        // Whatever step failed, the side file is of no further use. The general error below is
        // recorded only if no more precise one is held.
        if (exists(d, fresh)) removeFile(d, fresh);
        Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    }
    return ok;
}

}  // namespace

// The outer edge of the commit: an allocation failure while building names is turned into an error
// here. A missing state or root gives false, whereas a missing log counts as an empty one and
// gives true.
bool ZipFileSystemService_commit(ZipDriverState* state, const char* root, const FileOperationLog* log) {
    if (!state || !root) return false;
    try {
        return commit(state, root, log);
    } catch (const std::bad_alloc&) {
        return Error_failUnlessHeld(state->engine, QU_ERR_OUT_OF_MEMORY);
    }
}

// Once mounted, the state is reached through the file system and freed by the release function in
// the driver table; until then it belongs to this function.
bool ZipFileSystemService_mount(EngineCore* engine, FileSystem* fs) {
    auto* d = static_cast<ZipDriverState*>(CoreServices_allocateZeroed(engine, sizeof(ZipDriverState), 1));
    if (!d) return false;
    d->engine = engine;
    d->fs = fs;
    const CharsetCodec* utf8 = CharsetRegistry_byId(engine, QU_CHARSET_UTF8);
    EngineString* prefix = EngineString_new(engine, utf8);
    static constexpr char kScheme[] = "zip://";
    ByteBuffer scheme{reinterpret_cast<uint8_t*>(const_cast<char*>(kScheme)), 6, 6};
    bool ok = prefix && EngineString_appendBytes(engine, prefix, &scheme, nullptr) &&
              FileSystem_mount(engine, fs, prefix, QU_PATH_STYLE_ARCHIVE, utf8, d, &ZipFileSystemDriver);
    if (prefix) TypeRegistry_destroyObject(engine, prefix);
    // The mount did not take place, so the state is freed here.
    if (!ok) driverRelease(d);
    return ok;
}

// The order follows FileSystemDriver, and the null entries are functions this driver does not
// offer. The extern declaration in the header gives the table external linkage, which a const
// object would otherwise lack.
const FileSystemDriver ZipFileSystemDriver = {
    QU_DRIVER_FLAG_ARCHIVE, driverRelease, driverOpen,   nullptr, driverList,       driverStat,       driverExists,
    driverRename,           driverRemove,  nullptr,      nullptr, driverSetTempDir, driverGetTempDir, nullptr,
};

const ZipFileSystemServiceFunctions ZipFileSystemService_functions = {ZipFileSystemService_mount,
                                                                      ZipFileSystemService_commit};
const TypeRecord ZipFileSystemService_typeRecord =
    ClassKit_service(kZipFileSystemServiceTypeId, &ZipFileSystemService_functions);

}  // namespace qu

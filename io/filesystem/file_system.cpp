/*
 * Routes path operations to drivers mounted under text prefixes. The longest matching prefix wins,
 * and among mounts of that prefix the newest is asked first. The path is then converted to the
 * driver's native text, the driver slot runs under a guard, and its result becomes an engine
 * error. The mount array is the shared state: its order sets precedence, and its prefixes are
 * interned so they compare by address. Construction needs the prefix set before the first mount.
 * Several operations first check whether the object carries another method table and, if so,
 * forward to it.
 */
#include "io/filesystem/file_system.h"

#include <cstring>
#include <new>

#include "base/charset/charset_object.h"
#include "base/charset/charset_registry.h"
#include "base/collections/string_set.h"
#include "core/memory/byte_buffer.h"
#include "core/engine/core_services.h"
#include "core/memory/engine_allocator.h"
#include "core/object/in_place.h"
#include "core/stream/callback_guard.h"
#include "core/type/type_registry.h"
#include "io/filesystem/assert_service.h"
#include "io/media/media_registry.h"
#include "io/native/native_driver.h"
#include "io/native/native_stream.h"
#include "io/recording/recording_file_system.h"
#include "io/zip/zip_driver.h"

namespace qu {
namespace {

// Size in bytes of the single block a copy reuses; a read that claims more than this counts as a
// failure.
constexpr uint32_t kCopyBlock = 16384;
// The read result that copyStreams takes as a failure, as opposed to 0, which ends the copy
// normally.
constexpr uint64_t kAllOnes = ~uint64_t(0);

// A recording file system answers the same calls with its own slots.
const FileSystemMethods* methodsOf(FileSystem* fs) { return *reinterpret_cast<const FileSystemMethods* const*>(fs); }
// Declared ahead because the definition needs the address of FileSystem_methods, which is set up
// near the end. Operations that test it forward to the object's own slot when it is false.
bool ownMethods(FileSystem* fs);

// A working buffer for native texts that frees itself.
using ScratchBuffer = ScopedByteBuffer;

// A path made in this frame that goes with it.
struct LocalPath {
    EngineCore* engine;
    Path path{};
    // Declared after path on purpose: members initialise in declaration order, so path is zeroed
    // first and Path_init fills it afterwards. When false, path must not be used and the
    // destructor leaves it alone.
    bool made;
    LocalPath(EngineCore* e, uint32_t style, const CharsetCodec* codec)
        : engine(e), made(Path_init(e, &path, style, codec)) {}
    ~LocalPath() {
        if (made) Path_destroy(engine, &path);
    }
    // A copy would share the path's buffer and destroy it a second time.
    LocalPath(const LocalPath&) = delete;
    LocalPath& operator=(const LocalPath&) = delete;
};

// Returns true for QU_DRIVER_OK, so callers can return its result directly. Not found and out of
// memory keep their meaning; a result without a case of its own becomes QU_ERR_IO_FAILURE.
bool setDriverError(EngineCore* engine, DriverResult result) {
    if (result == QU_DRIVER_OK) return true;
    uint32_t code = result == QU_DRIVER_NOT_FOUND       ? QU_ERR_NOT_FOUND
                    : result == QU_DRIVER_OUT_OF_MEMORY ? QU_ERR_OUT_OF_MEMORY
                                                        : QU_ERR_IO_FAILURE;
    return Error_failUnlessHeld(engine, code);
}

// Gives the guard QU_DRIVER_IO_ERROR as the value to fall back on, so that a call which yields no
// result does not read as success.
template <class Call>
DriverResult driverCall(EngineCore* engine, Call call) {
    return Callback_guard(engine, DriverResult{QU_DRIVER_IO_ERROR}, call);
}

// The index of the mount whose prefix wins for the path, or -1.
int64_t winningMount(EngineCore* engine, FileSystem* fs, Path* path) {
    ScratchBuffer scratch(engine);
    const char* text = Path_utf8(engine, path, &scratch.buffer);
    // A path that cannot be turned into UTF-8 looks the same to callers as one that no prefix
    // matches.
    if (!text) return -1;
    int64_t best = -1;
    for (uint32_t i = fs->count; i-- > 0;) {
        const MountEntry& m = fs->mounts[i];
        // The comparison runs over the prefix's bytes. The empty prefix has n = 0 and so matches
        // any path.
        size_t n = strlen(reinterpret_cast<const char*>(m.prefix));
        if (strncmp(text, reinterpret_cast<const char*>(m.prefix), n) != 0) continue;
        if (best < 0 || m.prefixLength > fs->mounts[best].prefixLength) best = i;
    }
    return best;
}

// The last mount with the winning prefix whose driver has the slot.
template <class Slot>
const MountEntry* driverFor(EngineCore* engine, FileSystem* fs, Path* path, Slot FileSystemDriver::*slot) {
    // The prefix is chosen before the slot is looked at: if no mount of the winning prefix has the
    // slot, the result is null, and a shorter prefix is not tried.
    int64_t win = winningMount(engine, fs, path);
    if (win < 0) return nullptr;
    const uint8_t* prefix = fs->mounts[win].prefix;
    // Interned prefixes make the address comparison enough. The returned pointer lies inside
    // fs->mounts and holds until the array is changed.
    for (uint32_t i = fs->count; i-- > 0;)
        if (fs->mounts[i].prefix == prefix && fs->mounts[i].functions->*slot) return &fs->mounts[i];
    return nullptr;
}

// The result may lie in the path's own storage or in out, so it holds only while both stay
// unchanged. A caller that edits the path afterwards must copy the text first. Null means the
// conversion failed.
const void* nativeText(EngineCore* engine, const MountEntry* m, Path* path, ByteBuffer* out) {
    return Path_toNative(engine, path, m->prefixLength, m->charset, out);
}

// The release slot is optional. The lambda's 0 carries no meaning; it gives the guard a value to
// return.
void releaseHandle(EngineCore* engine, const MountEntry& m) {
    if (m.functions->release) Callback_guard(engine, 0, [&] {
            m.functions->release(m.handle);
            return 0;
        });
}

// Compacts the array in place and keeps the order, on which precedence depends. With handles A, B,
// A, removing A leaves B and a count of 1. Every mount sharing the handle goes at once, so callers
// release the handle a single time.
void removeMountsOf(FileSystem* fs, void* handle) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < fs->count; ++i)
        if (fs->mounts[i].handle != handle) fs->mounts[kept++] = fs->mounts[i];
    fs->count = kept;
}

// A failed copy must not put a partial file over the target: the native
// stream is told to drop its replacement.
void abandonTarget(CallbackStream* target) {
    // The address of the function table serves as the type check: the handle may be passed to the
    // native stream code only if it came with that table.
    if (target->functions == &NativeStream_functions) NativeStream_abandon(target->handle);
}

// Copies every byte; flushes and closes the target explicitly.
bool copyStreams(EngineCore* engine, CallbackStream* source, CallbackStream* target) {
    // If the block cannot be allocated, the loop and the flush are skipped, but the target is
    // still abandoned and closed below.
    uint8_t* block = static_cast<uint8_t*>(CoreServices_allocate(engine, 1, kCopyBlock));
    bool ok = block != nullptr;
    while (ok) {
        uint64_t got = CallbackStream_read(engine, &source->base, block, kCopyBlock);
        if (got == 0) break;
        // A count larger than the block cannot be a real read, and passing it on would make the
        // write run past the block.
        if (got == kAllOnes || got > kCopyBlock) {
            ok = Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
            break;
        }
        // A short write is a failure, not a reason to write the rest; the cleared ok ends the
        // loop.
        if (CallbackStream_write(engine, &target->base, block, got) != got)
            ok = Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    }
    CoreServices_free(engine, block);
    // A stream without a flush slot has nothing held back to flush.
    bool flushable = target->functions && target->functions->flush;
    if (ok && flushable && !CallbackStream_flush(engine, &target->base))
        ok = Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    // Comes before the close, so that closing finds the native replacement already dropped.
    if (!ok) abandonTarget(target);
    // The close runs even after a failure. Its own failure is recorded only if nothing failed
    // earlier, so the first error stands.
    if (!CallbackStream_close(engine, target) && ok) ok = Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    return ok;
}

// Streams that open hands back are new and unreferenced.
void releaseObject(EngineCore* engine, void* object) { TypeRegistry_destroyObject(engine, object); }

// Turns the type field of a mode into one bit for the test against ListOptions::typeMask. A
// directory gives 2 and an unrecognised type gives 128, so a mask of 255 accepts all eight
// outcomes.
uint32_t typeBit(uint32_t mode) {
    switch (mode & QU_FILE_TYPE_MASK) {
        case QU_FILE_TYPE_REGULAR: return 1u << 0;
        case QU_FILE_TYPE_DIRECTORY: return 1u << 1;
        case QU_FILE_TYPE_LINK: return 1u << 2;
        case QU_FILE_TYPE_CHARACTER_DEVICE: return 1u << 3;
        case QU_FILE_TYPE_BLOCK_DEVICE: return 1u << 4;
        case QU_FILE_TYPE_FIFO: return 1u << 5;
        case QU_FILE_TYPE_SOCKET: return 1u << 6;
        default: return 1u << 7;
    }
}

// ---- Listing ---------------------------------------------------------------------

struct ListRun {
    EngineCore* engine;
    FileSystem* fs;
    // Points into fs->mounts, so that array must not be reallocated or compacted while the listing
    // runs.
    const MountEntry* mount;
    const ListOptions* options;
    ListEntryCallback callback;
    void* user;
    Path* entry;                 // the working path reported to the callback
    // Compared by address, not by content. Null forces the next entry to rebuild its directory
    // part.
    const void* lastDirectory;   // the directory text the entry's directory part was built from
    // Bytes of the working path that belong to the directory; what follows is the previous entry's
    // name and is cut off before the next one.
    uint32_t directoryLength;
    // True if the directory part is not empty and does not end in a separator; read when names are
    // appended as plain bytes.
    bool directoryNeedsSeparator;
    // 1 for the entries of the listed directory and for roots, one more for each level below.
    uint32_t depth;
    // Set when the user's callback returns false. It ends the listing without recording a driver
    // error.
    bool stopped;
    // Set when a path or native text could not be built, or when a driver failed while errors are
    // not ignored.
    bool failed;
};

// Used to recognise a leading '.'. For a byte codec the first byte is enough for that, even if it
// begins a longer sequence. An empty name gives 0.
uint32_t firstCodePoint(EngineCore* engine, const CharsetCodec* codec, const void* text) {
    if (codec->unitSize() == 1) return static_cast<const uint8_t*>(text)[0];
    ByteBuffer view{const_cast<uint8_t*>(static_cast<const uint8_t*>(text)), 8, 8};
    uint64_t n = Charset_unitLength(codec, static_cast<const uint8_t*>(text));
    if (n == 0) return 0;
    // Eight bytes are enough for one code point, so a UTF-16 name of 10 bytes is decoded through
    // its first 8. The view borrows the text and must not be freed or extended.
    view.length = view.capacity = static_cast<uint32_t>(n < 8 ? n : 8);
    CodecIterator it;
    codec->init(engine, &view, &it);
    return codec->next(engine, &view, &it);
}

// Recognises "." and "..". Listing has to skip them, or the recursion would enter the same
// directory again or climb to its parent.
bool isDotName(EngineCore* engine, const CharsetCodec* codec, const void* name) {
    if (codec->unitSize() == 1) {
        const char* b = static_cast<const char*>(name);
        // The tests stop at the terminator, so a short name is not read past its end. ".."
        // matches, while "..." fails because b[2] is another dot.
        return b[0] == '.' && (b[1] == 0 || (b[1] == '.' && b[2] == 0));
    }
    ByteBuffer view{const_cast<uint8_t*>(static_cast<const uint8_t*>(name)), 0, 0};
    uint64_t n = Charset_unitLength(codec, static_cast<const uint8_t*>(name));
    // Two dots take at most 8 bytes even with four-byte units, so a longer name needs no decoding.
    if (n > 8) return false;
    view.length = view.capacity = static_cast<uint32_t>(n);
    CodecIterator it;
    codec->init(engine, &view, &it);
    uint32_t dots = 0;
    while (it.offset < view.length) {
        if (codec->next(engine, &view, &it) != '.') return false;
        ++dots;
    }
    // An empty name has zero dots and does not match; three dots in UTF-16 fit the 8 bytes but are
    // rejected here.
    return dots == 1 || dots == 2;
}

// Declared ahead because the two call each other: listDirectory passes onDriverEntry to the
// driver, and onDriverEntry lists subdirectories.
bool listDirectory(ListRun& run, const void* native);

bool buildDirectoryPart(ListRun& run, const void* root, const void* directory) {
    Path* entry = run.entry;
    entry->string.buffer.length = 0;
    bool ok = root ? Path_appendText(run.engine, entry, root, run.mount->charset)
                   : Path_setUtf8(run.engine, entry, reinterpret_cast<const char*>(run.mount->prefix),
                                  static_cast<uint32_t>(strlen(reinterpret_cast<const char*>(run.mount->prefix))));
    const uint8_t* d = static_cast<const uint8_t*>(directory);
    bool emptyDirectory = Charset_unitLength(run.mount->charset, d) == 0;
    if (ok && !emptyDirectory) {
        // The prefix and the directory text join without a separator: the
        // directory text is what followed the prefix.
        ByteBuffer view{const_cast<uint8_t*>(d), static_cast<uint32_t>(Charset_unitLength(run.mount->charset, d)), 0};
        view.capacity = view.length;
        ok = EngineString_appendBytes(run.engine, &entry->string, &view, run.mount->charset);
    }
    // After a failure the remembered directory is cleared, so a later entry cannot reuse a
    // half-built text.
    run.lastDirectory = ok ? directory : nullptr;
    run.directoryLength = entry->string.buffer.length;
    run.directoryNeedsSeparator = false;
    // An empty directory part needs no separator, and there would be no last code point to read.
    if (ok && entry->string.buffer.length) {
        // The iterator starts at the end so that previous decodes the last whole code point; in a
        // multi-byte codec the last byte alone would not do.
        CodecIterator it{entry->string.buffer.length, 0, QU_CODEC_DEFAULT_REPLACEMENT};
        uint32_t last = entry->string.codec->previous(run.engine, &entry->string.buffer, &it);
        run.directoryNeedsSeparator = !PathStyle_isSeparator(entry->pathStyle, last);
    }
    return ok;
}

// The entry name behind the directory part. Names in a byte codec (the
// native driver's UTF-8) are copied as they are: listings are long.
bool appendEntryName(ListRun& run, const void* name) {
    Path* entry = run.entry;
    const CharsetCodec* codec = run.mount->charset;
    // Raw copying needs byte units and the very same codec on both sides; otherwise the name has
    // to be converted.
    if (codec->unitSize() != 1 || entry->string.codec != codec) return Path_appendText(run.engine, entry, name, codec);
    const char* bytes = static_cast<const char*>(name);
    size_t n = strlen(bytes);
    // Keeps the narrowing to 32 bits below exact: a length of 0x100000001 would otherwise turn
    // into 1.
    if (n > 0xFFFFFFF0u) return Error_fail(run.engine, QU_ERR_LIMIT_EXCEEDED);
    uint8_t separator = entry->pathStyle == QU_PATH_STYLE_WINDOWS ? '\\' : '/';
    return (!run.directoryNeedsSeparator || ByteBuffer_append(run.engine, 1, &entry->string.buffer, &separator, 1)) &&
           ByteBuffer_append(run.engine, 1, &entry->string.buffer, reinterpret_cast<const uint8_t*>(bytes),
                             static_cast<uint32_t>(n));
}

// Called by the driver for each entry; true asks for the next one and false ends this directory.
// It filters the name, completes the working path, reports the entry before or after its children,
// and descends into directories through listDirectory.
bool onDriverEntry(const void* root, const void* directory, const void* name, uint32_t validMask, uint32_t mode,
                   void* user) {
    ListRun& run = *static_cast<ListRun*>(user);
    EngineCore* engine = run.engine;
    const CharsetCodec* codec = run.mount->charset;
    if (!name || isDotName(engine, codec, name)) return true;
    // If validMask has a bit within 0xF0000, the driver's hidden flag decides; otherwise a leading
    // dot does. A hidden directory that is left out is not entered either.
    bool hidden = (validMask & 0xF0000u) ? (mode & QU_FILE_HIDDEN) != 0 : firstCodePoint(engine, codec, name) == '.';
    if (hidden && !run.options->includeHidden) return true;
    // Siblings that arrive with the same directory pointer share one directory part, which saves
    // rebuilding it for each name.
    if (run.lastDirectory != directory && !buildDirectoryPart(run, root, directory)) {
        run.failed = true;
        return false;
    }
    // Cuts the previous name off. After "src/a.c" with a directory length of 3, the text is "src"
    // again and the next name is added to that.
    run.entry->string.buffer.length = run.directoryLength;
    if (!appendEntryName(run, name)) {
        run.failed = true;
        return false;
    }
    const ListOptions& o = *run.options;
    // Reporting and entering are decided separately: a directory above minDepth or outside
    // typeMask is still entered, since its contents may qualify.
    bool reported = run.depth >= o.minDepth && (o.typeMask & typeBit(mode));
    // With maxDepth 1, entries at depth 1 are reported but not entered, as 1 < 1 is false. The
    // value 0xFFFFFFFF stands for no limit.
    bool entered = (mode & QU_FILE_TYPE_MASK) == QU_FILE_TYPE_DIRECTORY &&
                   (o.maxDepth == 0xFFFFFFFFu || run.depth < o.maxDepth);
    if (reported && !o.childrenFirst && !run.callback(engine, run.entry, run.user)) {
        run.stopped = true;
        return false;
    }
    if (entered) {
        ScratchBuffer scratch(engine);
        ScratchBuffer native(engine);
        const void* text = nativeText(engine, run.mount, run.entry, &scratch.buffer);
        // The working path changes below: the native text is kept apart.
        uint32_t unit = codec->unitSize();
        uint64_t bytes = text ? Charset_unitLength(codec, static_cast<const uint8_t*>(text)) : 0;
        // Charset_unitLength leaves the terminator out, so one more code unit is added after the
        // text.
        if (!text || !ByteBuffer_append(engine, unit, &native.buffer, static_cast<const uint8_t*>(text),
                                        static_cast<uint32_t>(bytes)) ||
            !ByteBuffer_append(engine, 0, &native.buffer, nullptr, unit)) {
            run.failed = true;
            return false;
        }
        ++run.depth;
        bool ok = listDirectory(run, native.buffer.bytes);
        --run.depth;
        // The sub-listing wrote its own directory into the working path, so the next sibling must
        // rebuild its part even if its directory pointer is unchanged.
        run.lastDirectory = nullptr;
        // A stop requested by the callback ends the whole listing, even when errors are ignored.
        if (run.stopped) return false;
        if (!ok && !o.ignoreErrors) return false;
        if (reported && o.childrenFirst) {
            // rebuild the entry: the sub-listing reused the working path
            if (!buildDirectoryPart(run, root, directory) || !appendEntryName(run, name)) {
                run.failed = true;
                return false;
            }
        }
    }
    // With childrenFirst the directory comes after its contents, which lets a callback delete
    // entries as it receives them.
    if (reported && o.childrenFirst && !run.callback(engine, run.entry, run.user)) {
        run.stopped = true;
        return false;
    }
    return true;
}

// Lists one directory, with onDriverEntry doing the work per entry. Returns false if the run was
// stopped or failed; a driver failure with ignoreErrors set counts as success and skips the
// directory.
bool listDirectory(ListRun& run, const void* native) {
    const MountEntry* m = run.mount;
    DriverResult result =
        driverCall(run.engine, [&] { return m->functions->list(m->handle, native, onDriverEntry, &run); });
    // Checked before the driver's result: once the callback has returned false, the driver may
    // report anything, and a requested stop must not become an I/O error.
    if (run.stopped || run.failed) return false;
    if (result != QU_DRIVER_OK) {
        if (run.options->ignoreErrors) return true;
        run.failed = true;
        return setDriverError(run.engine, result);
    }
    return true;
}

struct RootRun {
    ListRun* run;
    // Cleared when reporting a root or listing its contents ends the run; FileSystem_list reads it
    // after the driver returns.
    bool ok;
};

// Treats a root as an entry at depth 1 and its contents as depth 2. A null root is skipped without
// ending the enumeration.
bool onRoot(const void* root, void* user) {
    RootRun& r = *static_cast<RootRun*>(user);
    ListRun& run = *r.run;
    EngineCore* engine = run.engine;
    const ListOptions& o = *run.options;
    const CharsetCodec* codec = run.mount->charset;
    if (!root) return true;
    // Builds the path from nothing each time, because with childrenFirst the root's own listing
    // has already overwritten the working path.
    auto report = [&] {
        run.entry->string.buffer.length = 0;
        if (!Path_setUtf8(engine, run.entry, reinterpret_cast<const char*>(run.mount->prefix),
                          static_cast<uint32_t>(strlen(reinterpret_cast<const char*>(run.mount->prefix)))) ||
            !Path_appendText(engine, run.entry, root, codec)) {
            run.failed = true;
            return false;
        }
        if (!run.callback(engine, run.entry, run.user)) {
            run.stopped = true;
            return false;
        }
        return true;
    };
    // For roots, minDepth alone decides; typeMask and includeHidden are not consulted.
    bool reported = 1 >= o.minDepth;
    if (reported && !o.childrenFirst && !report()) return r.ok = false;
    // With maxDepth 1 just the roots are reported, and their contents are not listed.
    if (1 < o.maxDepth) {
        run.depth = 2;
        // An address remembered from the previous root could turn up again for a different
        // directory, so it is dropped.
        run.lastDirectory = nullptr;
        bool ok = listDirectory(run, root);
        run.depth = 1;
        if (run.stopped || (!ok && !o.ignoreErrors)) return r.ok = false;
    }
    if (reported && o.childrenFirst && !report()) return r.ok = false;
    return true;
}

// ---- Construction -----------------------------------------------------------

bool FileSystem_construct(EngineCore* engine, void* object) {
    if (!RefCountedObject_construct(engine, object)) return false;
    FileSystem* fs = static_cast<FileSystem*>(object);
    // The fields are cleared before the first step that can fail, so the cleanup below can tell
    // what has been created.
    fs->prefixes = nullptr;
    fs->mounts = nullptr;
    fs->count = fs->capacity = 0;
    fs->tempDir = nullptr;
    TypeHandle setType = TypeRegistry_find(engine, kStringSetTypeId);
    // The set has to exist before the first mount, because FileSystem_mount interns the prefix in
    // it.
    fs->prefixes = setType ? static_cast<StringSet*>(TypeRegistry_createDefault(engine, setType)) : nullptr;
    bool ok = fs->prefixes != nullptr;
    if (!setType) Error_failUnlessHeld(engine, QU_ERR_NO_SUCH_TYPE);
    // The native files under "" (POSIX names in UTF-8), archive entries
    // under "zip://".
    if (ok)
        ok = FileSystem_mount(engine, fs, nullptr, QU_PATH_STYLE_POSIX, CharsetRegistry_byId(engine, QU_CHARSET_UTF8),
                              engine, &NativeDriver_functions);
    if (ok) ok = ZipFileSystemService_mount(engine, fs);
    // Undoes the partial construction with the base object last, as FileSystem_destroy does.
    if (!ok) {
        if (fs->prefixes) TypeRegistry_destroyObject(engine, fs->prefixes);
        CoreServices_free(engine, fs->mounts);
        RefCountedObject_destroy(engine, object);
    }
    return ok;
}

void FileSystem_destroy(EngineCore* engine, void* object) {
    FileSystem* fs = static_cast<FileSystem*>(object);
    while (fs->count) {
        // Works from the newest mount back. Mounts that share a handle leave the table together,
        // so the handle is released once; each round removes at least one mount, so the loop ends.
        MountEntry last = fs->mounts[fs->count - 1];
        releaseHandle(engine, last);
        removeMountsOf(fs, last.handle);
    }
    // The entries hold prefix pointers into the set, so the array goes before the set does.
    CoreServices_free(engine, fs->mounts);
    fs->mounts = nullptr;
    if (fs->prefixes) TypeRegistry_destroyObject(engine, fs->prefixes);
    fs->prefixes = nullptr;
    if (fs->tempDir) Path_free(engine, fs->tempDir);
    fs->tempDir = nullptr;
    RefCountedObject_destroy(engine, object);
}

// Only the first slot is filled: a file system is created without parameters, through
// TypeRegistry_createDefault.
const ConstructorTable FileSystem_constructors = {FileSystem_construct, nullptr, nullptr};

}  // namespace

// ---- Mounts ---------------------------------------------------------------------

bool FileSystem_mount(EngineCore* engine, FileSystem* fs, const EngineString* prefix, uint32_t pathStyle,
                      const CharsetCodec* charset, void* handle, const FileSystemDriver* functions) {
    // Checked before anything is interned or allocated, so a rejected mount leaves the table and
    // the prefix set unchanged.
    if (!functions || !charset) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    ScratchBuffer utf8(engine);
    const uint8_t* text = reinterpret_cast<const uint8_t*>("");
    uint32_t length = 0;
    if (prefix) {
        // The reserve makes room for the terminator, which is written just past the text and not
        // counted in its length.
        if (!EngineString_encodeInto(engine, prefix, &utf8.buffer, CharsetRegistry_byId(engine, QU_CHARSET_UTF8)) ||
            !ByteBuffer_reserve(engine, 1, &utf8.buffer, utf8.buffer.length))
            return false;
        utf8.buffer.bytes[utf8.buffer.length] = 0;
        text = utf8.buffer.bytes;
        length = EngineString_codePointCount(engine, prefix);
    }
    // Equal texts give the same pointer, so later code compares prefixes by address. The temporary
    // UTF-8 buffer can then go.
    const uint8_t* interned = StringSet_intern(engine, fs->prefixes, text, nullptr, nullptr);
    if (!interned) return false;
    // exactly one more each time: mounts are few
    auto* grown = static_cast<MountEntry*>(
        CoreServices_reallocate(engine, fs->mounts, sizeof(MountEntry), uint64_t(fs->count) + 1));
    if (!grown) return false;
    // Assigned only after the reallocation succeeded, so a failed mount leaves the pointer and the
    // count as they were.
    fs->mounts = grown;
    fs->capacity = fs->count + 1;
    // Appending at the end gives this mount precedence over earlier ones with the same prefix.
    fs->mounts[fs->count++] = MountEntry{interned, length, pathStyle, charset, handle, functions};
    return true;
}

bool FileSystem_unmountHandle(EngineCore* engine, FileSystem* fs, void* handle) {
    for (uint32_t i = fs->count; i-- > 0;) {
        if (fs->mounts[i].handle != handle) continue;
        // Copied because removal shifts the array under the entry. The table drops the handle
        // before the driver releases it, so a lookup made during the release cannot find it.
        MountEntry found = fs->mounts[i];
        removeMountsOf(fs, handle);
        releaseHandle(engine, found);
        // One pass removed every mount with this handle, so there is nothing further to search
        // for.
        return true;
    }
    return Error_fail(engine, QU_ERR_INVALID_STATE);
}

bool FileSystem_unmountPrefix(EngineCore* engine, FileSystem* fs, const EngineString* prefix) {
    ScratchBuffer utf8(engine);
    const uint8_t* text = reinterpret_cast<const uint8_t*>("");
    if (prefix) {
        if (!EngineString_encodeInto(engine, prefix, &utf8.buffer, CharsetRegistry_byId(engine, QU_CHARSET_UTF8)) ||
            !ByteBuffer_reserve(engine, 1, &utf8.buffer, utf8.buffer.length))
            return false;
        utf8.buffer.bytes[utf8.buffer.length] = 0;
        text = utf8.buffer.bytes;
    }
    // Looks the prefix up without adding it. With no mounts at all, or with a prefix the set does
    // not know, the call fails as an invalid argument.
    const uint8_t* interned = fs->count ? StringSet_find(engine, fs->prefixes, text, nullptr) : nullptr;
    if (!interned) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    for (uint32_t i = fs->count; i-- > 0;) {
        if (i >= fs->count || fs->mounts[i].prefix != interned) continue;
        MountEntry found = fs->mounts[i];
        // Removal goes by handle, so mounts of the same driver handle under other prefixes
        // disappear too.
        removeMountsOf(fs, found.handle);
        releaseHandle(engine, found);
        // With three mounts and the one at index 2 removed, the count is 2, so the loop's
        // decrement continues at index 1.
        i = fs->count;  // the array shrank: start again from its end
    }
    return true;
}

// Returns the interned prefix, so two results can be compared by address, as FileSystem_rename
// does. Null means no path was given or no mount matched.
const uint8_t* FileSystem_resolveMount(EngineCore* engine, FileSystem* fs, Path* path) {
    int64_t win = path ? winningMount(engine, fs, path) : -1;
    return win < 0 ? nullptr : fs->mounts[win].prefix;
}

// ---- Open and map -------------------------------------------------------------------

CallbackStream* FileSystem_open(EngineCore* engine, FileSystem* fs, Path* path, uint32_t flags) {
    // At least one of the two lowest flag bits must be set.
    if ((flags & 3) == 0) {
        CoreServices_setError(engine, QU_ERR_INVALID_ARGUMENT, "invalid open flags");
        return nullptr;
    }
    int64_t win = winningMount(engine, fs, path);
    if (win < 0) return Error_failUnlessHeld(engine, QU_ERR_INVALID_ARGUMENT, static_cast<CallbackStream*>(nullptr));
    const uint8_t* prefix = fs->mounts[win].prefix;
    DriverResult result = QU_DRIVER_IO_ERROR;
    // Tells a prefix whose mounts have no open slot (not supported) from one where a driver was
    // asked and failed.
    bool tried = false;
    for (uint32_t i = fs->count; i-- > 0;) {
        const MountEntry* m = &fs->mounts[i];
        if (m->prefix != prefix || !m->functions->open) continue;
        tried = true;
        ScratchBuffer scratch(engine);
        const void* native = nativeText(engine, m, path, &scratch.buffer);
        if (!native) {
            result = QU_DRIVER_IO_ERROR;
            continue;
        }
        void* handle = nullptr;
        const StreamFunctions* functions = nullptr;
        result = driverCall(engine, [&] { return m->functions->open(m->handle, native, flags, &handle, &functions); });
        // Any driver failure passes the path on to the next older mount of the prefix, and the
        // last result is the one reported. If the newer says not found and the older reports an
        // I/O error, the caller gets the I/O error.
        if (result != QU_DRIVER_OK) continue;
        // From here the driver's handle needs an owner: the new stream object, or the cleanup
        // below if that object cannot be created.
        CallbackStreamParams params{path, flags, handle, functions};
        TypeHandle type = TypeRegistry_find(engine, kCallbackStreamTypeId);
        auto* stream = type ? static_cast<CallbackStream*>(TypeRegistry_createWithParams(engine, type, &params,
                                                                                          sizeof params))
                            : nullptr;
        if (!stream) {
            // the caller never saw the stream: what the driver began must not replace the file
            if (functions == &NativeStream_functions) NativeStream_abandon(handle);
            // No stream object exists to close the handle later, so it is closed directly, after
            // the abandon above.
            if (functions && functions->close) Callback_guard(engine, 0, [&] { return functions->close(handle); });
            return Error_failUnlessHeld(engine, QU_ERR_NO_SUCH_TYPE, static_cast<CallbackStream*>(nullptr));
        }
        return stream;
    }
    if (!tried) return Error_failUnlessHeld(engine, QU_ERR_NOT_SUPPORTED, static_cast<CallbackStream*>(nullptr));
    setDriverError(engine, result);
    return nullptr;
}

MappedFile* FileSystem_map(EngineCore* engine, FileSystem* fs, Path* path, uint32_t flags) {
    if ((flags & 3) == 0) {
        CoreServices_setError(engine, QU_ERR_INVALID_ARGUMENT, "invalid map flags");
        return nullptr;
    }
    int64_t win = winningMount(engine, fs, path);
    if (win < 0) return Error_failUnlessHeld(engine, QU_ERR_INVALID_ARGUMENT, static_cast<MappedFile*>(nullptr));
    const uint8_t* prefix = fs->mounts[win].prefix;
    DriverResult result = QU_DRIVER_IO_ERROR;
    for (uint32_t i = fs->count; i-- > 0;) {
        const MountEntry* m = &fs->mounts[i];
        if (m->prefix != prefix) continue;
        // Unlike open, a mount without the slot ends the search here instead of passing the path
        // to an older mount.
        if (!m->functions->map) return Error_failUnlessHeld(engine, QU_ERR_NOT_SUPPORTED, static_cast<MappedFile*>(nullptr));
        ScratchBuffer scratch(engine);
        const void* native = nativeText(engine, m, path, &scratch.buffer);
        if (!native) {
            result = QU_DRIVER_IO_ERROR;
            continue;
        }
        MappedView view{};
        const UnmapFunctions* functions = nullptr;
        result = driverCall(engine, [&] { return m->functions->map(m->handle, native, flags, &view, &functions); });
        // As with open, a failure moves on to the next older mount and the last result is
        // reported.
        if (result != QU_DRIVER_OK) continue;
        MappedFileParams params{path, flags, view, functions};
        TypeHandle type = TypeRegistry_find(engine, kMappedFileTypeId);
        auto* mapping =
            type ? static_cast<MappedFile*>(TypeRegistry_createWithParams(engine, type, &params, sizeof params))
                 : nullptr;
        if (!mapping) {
            // Without a MappedFile to own the view, the mapping has to be undone here through the
            // driver's own function.
            if (functions && functions->unmap) driverCall(engine, [&] { return functions->unmap(&view); });
            return Error_failUnlessHeld(engine, QU_ERR_NO_SUCH_TYPE, static_cast<MappedFile*>(nullptr));
        }
        return mapping;
    }
    setDriverError(engine, result);
    return nullptr;
}

// ---- Single-driver operations ----------------------------------------------------------

bool FileSystem_exists(EngineCore* engine, FileSystem* fs, Path* path) {
    if (!ownMethods(fs)) return methodsOf(fs)->exists(engine, fs, path);
    const MountEntry* m = driverFor(engine, fs, path, &FileSystemDriver::exists);
    // A path that no driver can check counts as absent, not as an error.
    if (!m) return false;
    ScratchBuffer scratch(engine);
    const void* native = nativeText(engine, m, path, &scratch.buffer);
    if (!native) return false;
    return Callback_guard(engine, false, [&] { return m->functions->exists(m->handle, native); });
}

namespace {
// Shared path for operations that a single driver handles. The slot picks the mount, and call
// receives that mount and the native text, which is valid only during the call. If no driver has
// the slot, it returns false without setting an error itself.
template <class Slot, class Call>
bool oneDriverCall(EngineCore* engine, FileSystem* fs, Path* path, Slot FileSystemDriver::*slot, Call call) {
    const MountEntry* m = driverFor(engine, fs, path, slot);
    if (!m) return false;
    ScratchBuffer scratch(engine);
    const void* native = nativeText(engine, m, path, &scratch.buffer);
    if (!native) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    return setDriverError(engine, driverCall(engine, [&] { return call(m, native); }));
}

// Clears the result first, so fields the driver does not fill, or a call that fails, leave zeros
// and not stale values.
bool statPath(EngineCore* engine, FileSystem* fs, Path* path, FileStat* stat) {
    *stat = FileStat{};
    return oneDriverCall(engine, fs, path, &FileSystemDriver::stat, [&](const MountEntry* m, const void* native) {
        return m->functions->stat(m->handle, native, stat);
    });
}
}  // namespace

bool FileSystem_remove(EngineCore* engine, FileSystem* fs, Path* path) {
    if (!ownMethods(fs)) return methodsOf(fs)->remove(engine, fs, path);
    return oneDriverCall(engine, fs, path, &FileSystemDriver::remove, [](const MountEntry* m, const void* native) {
        return m->functions->remove(m->handle, native);
    });
}

bool FileSystem_isDirectory(EngineCore* engine, FileSystem* fs, Path* path) {
    if (!ownMethods(fs)) return methodsOf(fs)->isDirectory(engine, fs, path);
    // Left uninitialised here because statPath clears it before doing anything else.
    FileStat stat;
    if (!statPath(engine, fs, path, &stat)) {
        // no such entry is no directory, and no failure of the question
        if (Error_current(engine) == QU_ERR_NOT_FOUND) CoreServices_setError(engine, 0, nullptr);
        return false;
    }
    return (stat.mode & QU_FILE_TYPE_MASK) == QU_FILE_TYPE_DIRECTORY;
}

namespace {
bool makeOne(EngineCore* engine, FileSystem* fs, Path* path) {
    const MountEntry* m = driverFor(engine, fs, path, &FileSystemDriver::mkdir);
    // Unlike oneDriverCall, a missing mkdir slot is recorded as an I/O failure.
    if (!m) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    ScratchBuffer scratch(engine);
    const void* native = nativeText(engine, m, path, &scratch.buffer);
    if (!native) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    return setDriverError(engine, driverCall(engine, [&] { return m->functions->mkdir(m->handle, native); }));
}

// Returns a new path that the caller must free, or null on failure. It takes the style of the
// winning mount, and the path's own style if no mount matches.
Path* directoryPath(EngineCore* engine, FileSystem* fs, Path* path) {
    int64_t win = winningMount(engine, fs, path);
    uint32_t style = win >= 0 ? fs->mounts[win].pathStyle : path->pathStyle;
    ScratchBuffer scratch(engine);
    const char* text = Path_getDirectory(engine, path, &scratch.buffer);
    return text ? Path_newFromUtf8(engine, style, text) : nullptr;
}

bool sameText(EngineCore* engine, Path* a, Path* b) { return EngineString_equals(engine, &a->string, &b->string); }
}  // namespace

bool FileSystem_mkdir(EngineCore* engine, FileSystem* fs, Path* path, uint32_t flags) {
    if (!(flags & kMkdirParents)) {
        // With kMkdirOnlyParents alone, just the immediate parent is made, and its own parent must
        // already exist.
        if (!(flags & kMkdirOnlyParents)) return makeOne(engine, fs, path);
        Path* parent = directoryPath(engine, fs, path);
        if (!parent) return false;
        bool ok = makeOne(engine, fs, parent);
        Path_free(engine, parent);
        return ok;
    }
    // With kMkdirParents, a path that already exists is a success at once, so repeating the call
    // does no harm.
    if (FileSystem_exists(engine, fs, path)) return true;
    try {
        EngineVector<Path*> stack{EngineAllocator<Path*>(engine)};
        struct Cleanup {
            EngineCore* engine;
            EngineVector<Path*>& stack;
            ~Cleanup() {
                // Index 0 is the caller's own path and is not freed; the rest came from
                // directoryPath. Declared after the vector, this runs before the vector is
                // destroyed.
                for (size_t i = 1; i < stack.size(); ++i) Path_free(engine, stack[i]);
            }
        } cleanup{engine, stack};
        stack.push_back(path);
        for (;;) {
            Path* parent = directoryPath(engine, fs, stack.back());
            if (!parent) return false;
            // A directory text that no longer changes is a root: the climb
            // ends there (a missing archive would loop forever otherwise).
            if (sameText(engine, parent, stack.back()) || FileSystem_exists(engine, fs, parent)) {
                Path_free(engine, parent);
                break;
            }
            stack.push_back(parent);
        }
        size_t last = (flags & kMkdirOnlyParents) ? 1 : 0;
        // Creates from the outermost missing directory inwards. For "a/b/c" with only "a" present
        // the stack is "a/b/c", "a/b", so "a/b" is made first. With kMkdirOnlyParents last is 1
        // and "a/b/c" itself is left out.
        for (size_t i = stack.size(); i-- > last;)
            if (!makeOne(engine, fs, stack[i])) return false;
        return true;
    } catch (const std::bad_alloc&) {
        return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
    }
}

namespace {
struct Collected {
    EngineCore* engine;
    // The vector holds owned copies; FileSystem_rmdir frees them on each way out.
    EngineVector<Path*> paths;
    bool failed = false;
};

// Copies the entry, because the listing reuses its working path for the next one. Returning false
// ends the listing, with failed telling the caller why.
bool collectEntry(EngineCore* engine, Path* entry, void* user) {
    Collected& c = *static_cast<Collected*>(user);
    Path* copy = Path_new(engine, entry->pathStyle, entry->string.codec);
    if (!copy || !Path_assign(engine, copy, entry)) {
        if (copy) Path_free(engine, copy);
        c.failed = true;
        return false;
    }
    try {
        c.paths.push_back(copy);
    } catch (const std::bad_alloc&) {
        // The vector did not take the copy, so it is freed here.
        Path_free(engine, copy);
        c.failed = true;
        return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
    }
    return true;
}

bool removeDirectoryOnly(EngineCore* engine, FileSystem* fs, Path* path) {
    return oneDriverCall(engine, fs, path, &FileSystemDriver::rmdir, [](const MountEntry* m, const void* native) {
        return m->functions->rmdir(m->handle, native);
    });
}
}  // namespace

bool FileSystem_rmdir(EngineCore* engine, FileSystem* fs, Path* path, uint32_t flags) {
    Collected collected{engine, EngineVector<Path*>{EngineAllocator<Path*>(engine)}};
    ListOptions options{0, 100, 255, 1, 0, 0, 1};
    FileSystem_list(engine, fs, path, &options, collectEntry, &collected);
    struct Cleanup {
        EngineCore* engine;
        EngineVector<Path*>& paths;
        ~Cleanup() {
            for (Path* p : paths) Path_free(engine, p);
        }
    } cleanup{engine, collected.paths};
    if (collected.failed) return false;
    if (!(flags & kRmdirContents)) {
        // Without kRmdirContents a directory that lists entries is refused before the driver is
        // asked.
        if (!collected.paths.empty()) return false;
        return removeDirectoryOnly(engine, fs, path);
    }
    // Tries the directory itself first; if that works, no entry has to be touched.
    if (removeDirectoryOnly(engine, fs, path)) return true;
    // The first attempt is expected to fail when there are contents, so its error must not remain
    // as the result of the call.
    CoreServices_setError(engine, 0, nullptr);
    // deeper entries were listed after their parents
    for (size_t i = collected.paths.size(); i-- > 0;) {
        Path* entry = collected.paths[i];
        FileStat stat;
        if (!statPath(engine, fs, entry, &stat)) return false;
        // A link is removed itself, never followed.
        bool ok = (stat.mode & QU_FILE_TYPE_MASK) == QU_FILE_TYPE_DIRECTORY ? removeDirectoryOnly(engine, fs, entry)
                                                                             : FileSystem_remove(engine, fs, entry);
        if (!ok) return false;
    }
    return removeDirectoryOnly(engine, fs, path);
}

// ---- Copy and rename -----------------------------------------------------------------

bool FileSystem_copy(EngineCore* engine, FileSystem* fs, Path* from, Path* to) {
    if (!ownMethods(fs)) return methodsOf(fs)->copy(engine, fs, from, to);
    // The source is opened before the target, so a missing source leaves the target untouched.
    CallbackStream* source = FileSystem_open(engine, fs, from, QU_OPEN_READ);
    if (!source) return Error_failUnlessHeld(engine, QU_ERR_NOT_FOUND);
    CallbackStream* target = FileSystem_open(engine, fs, to, QU_OPEN_WRITE);
    if (!target) {
        releaseObject(engine, source);
        return Error_failUnlessHeld(engine, QU_ERR_INVALID_ARGUMENT);
    }
    bool ok = copyStreams(engine, source, target);
    // copyStreams has already closed the target; this disposes of the stream object.
    releaseObject(engine, target);
    releaseObject(engine, source);
    return ok;
}

bool FileSystem_rename(EngineCore* engine, FileSystem* fs, Path* from, Path* to) {
    if (!ownMethods(fs)) return methodsOf(fs)->rename(engine, fs, from, to);
    const uint8_t* a = FileSystem_resolveMount(engine, fs, from);
    // Both paths must resolve to the same interned prefix. Otherwise the call returns false
    // without trying to copy.
    if (!a || a != FileSystem_resolveMount(engine, fs, to)) return false;
    const MountEntry* m = driverFor(engine, fs, from, &FileSystemDriver::rename);
    DriverResult result = QU_DRIVER_IO_ERROR;
    if (m) {
        ScratchBuffer s1(engine), s2(engine);
        const void* source = nativeText(engine, m, from, &s1.buffer);
        const void* target = source ? nativeText(engine, m, to, &s2.buffer) : nullptr;
        // If either native text could not be made, the result stays an I/O error and the driver is
        // not called.
        if (target) result = driverCall(engine, [&] { return m->functions->rename(m->handle, source, target); });
        if (result == QU_DRIVER_OK) return true;
        // The native driver moves with rename(2); copying stands in only
        // across file systems.
        if ((m->functions->flags & QU_DRIVER_FLAG_NATIVE) && result != kDriverCrossDevice)
            return setDriverError(engine, result);
    }
    // Reached if there is no rename slot, if a non-native driver failed, or across file systems.
    // The source is removed only after the copy succeeded; if the removal fails, both files exist
    // and the result is false.
    if (!FileSystem_copy(engine, fs, from, to)) return false;
    return FileSystem_remove(engine, fs, from);
}

// ---- Listing ----------------------------------------------------------------------

bool FileSystem_list(EngineCore* engine, FileSystem* fs, Path* directory, const ListOptions* options,
                     ListEntryCallback callback, void* user) {
    if (!options) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (!callback) return Error_fail(engine, QU_ERR_INVALID_CALLBACK);
    bool ok = true;
    // A null directory asks for the roots of the mounts that have listRoots; the 0 then merely
    // passes the check below.
    int64_t win = directory ? winningMount(engine, fs, directory) : 0;
    if (win < 0) return false;
    const uint8_t* prefix = directory ? fs->mounts[win].prefix : nullptr;
    // For a directory, every mount of the winning prefix with a list slot contributes, newest
    // first, and equal names from two mounts are not merged. The first stop or failure ends the
    // loop.
    for (uint32_t i = fs->count; ok && i-- > 0;) {
        const MountEntry* m = &fs->mounts[i];
        if (directory ? (m->prefix != prefix || !m->functions->list) : !m->functions->listRoots) continue;
        // Made anew for each mount, since path style and charset belong to the mount.
        LocalPath working(engine, m->pathStyle, m->charset);
        if (!working.made) return false;
        ListRun run{engine, fs, m, options, callback, user, &working.path, nullptr, 0, false, 1, false, false};
        if (directory) {
            ScratchBuffer scratch(engine);
            ScratchBuffer native(engine);
            // Goes through UTF-8 because the caller's path may use another codec or style than the
            // mount.
            const char* text = Path_utf8(engine, directory, &scratch.buffer);
            const void* n = nullptr;
            if (text && Path_setUtf8(engine, &working.path, text, static_cast<uint32_t>(strlen(text))) &&
                Path_normalize(engine, &working.path))
                n = nativeText(engine, m, &working.path, &native.buffer);
            if (!n) return false;
            // the native text lives in the working path or the scratch
            // buffer; the working path is reused for entries
            ScratchBuffer kept(engine);
            uint32_t unit = m->charset->unitSize();
            uint64_t bytes = Charset_unitLength(m->charset, static_cast<const uint8_t*>(n));
            if (!ByteBuffer_append(engine, unit, &kept.buffer, static_cast<const uint8_t*>(n),
                                   static_cast<uint32_t>(bytes)) ||
                !ByteBuffer_append(engine, 0, &kept.buffer, nullptr, unit))
                return false;
            ok = listDirectory(run, kept.buffer.bytes);
        } else {
            RootRun roots{&run, true};
            DriverResult result =
                driverCall(engine, [&] { return m->functions->listRoots(m->handle, onRoot, &roots); });
            // A stop or failure inside the callbacks takes priority; the driver's own result
            // counts only if neither occurred.
            ok = roots.ok && !run.stopped && !run.failed;
            if (ok && result != QU_DRIVER_OK && !options->ignoreErrors) ok = setDriverError(engine, result);
        }
    }
    // Errors from skipped directories must not outlast a listing that ignores them; running out of
    // memory is still left for the caller to see.
    if (options->ignoreErrors && Error_current(engine) != 0 && Error_current(engine) != QU_ERR_OUT_OF_MEMORY)
        CoreServices_setError(engine, 0, nullptr);
    return ok;
}

// ---- Path lists and the temporary directory ---------------------------------------------

namespace {
struct FindRun {
    FileSystem* fs;
    Path* name;
    Path* extensions;
    // The matching candidate; FileSystem_findInPathList hands it to its caller, who then owns it.
    Path* found;
    // Needed because both a match and a failure end the list walk with false.
    bool failed;
};

struct ExtensionRun {
    FindRun* find;
    Path* candidate;
    // Length in bytes of the candidate without an extension; each attempt cuts back to it.
    uint32_t baseLength;
};

// The result is inverted on purpose: true continues with the next extension, and false ends the
// walk, either on a match or with failed set.
bool tryExtension(EngineCore* engine, Path* extension, void* user) {
    ExtensionRun& e = *static_cast<ExtensionRun*>(user);
    e.candidate->string.buffer.length = e.baseLength;
    // Copies the buffer's header only; the bytes still belong to the extension path.
    ByteBuffer view = extension->string.buffer;
    if (!EngineString_appendBytes(engine, &e.candidate->string, &view, extension->string.codec)) {
        e.find->failed = true;
        return false;
    }
    return !FileSystem_exists(engine, e.find->fs, e.candidate);
}

// Tries the name as given in one directory, then with each extension in turn. Returning true moves
// on to the next directory.
bool tryDirectory(EngineCore* engine, Path* directory, void* user) {
    FindRun& f = *static_cast<FindRun*>(user);
    Path* candidate = Path_new(engine, f.name->pathStyle, f.name->string.codec);
    if (!candidate || !EngineString_appendBytes(engine, &candidate->string, &directory->string.buffer,
                                                directory->string.codec) ||
        !Path_appendString(engine, candidate, &f.name->string)) {
        if (candidate) Path_free(engine, candidate);
        f.failed = true;
        return false;
    }
    if (FileSystem_exists(engine, f.fs, candidate)) {
        f.found = candidate;
        return false;
    }
    if (f.extensions) {
        ExtensionRun e{&f, candidate, candidate->string.buffer.length};
        // A walk cut short without failed means tryExtension found a file, and the candidate still
        // holds the full text that matched.
        if (!Path_splitList(engine, f.extensions, tryExtension, &e) && !f.failed) {
            f.found = candidate;
            return false;
        }
    }
    // No match took the candidate over, so it is freed before the next directory is tried.
    Path_free(engine, candidate);
    return !f.failed;
}
}  // namespace

Path* FileSystem_findInPathList(EngineCore* engine, FileSystem* fs, Path* directories, Path* name,
                                Path* extensions) {
    if (!directories || !name) return Error_fail(engine, QU_ERR_INVALID_POINTER, static_cast<Path*>(nullptr));
    FindRun run{fs, name, extensions, nullptr, false};
    Path_splitList(engine, directories, tryDirectory, &run);
    return run.found;
}

bool FileSystem_setTempDir(EngineCore* engine, FileSystem* fs, Path* path) {
    if (!path) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    bool ok = true;
    // An empty path skips the creation but is still stored and passed to the drivers.
    if (path->string.buffer.length && !FileSystem_mkdir(engine, fs, path, kMkdirParents)) {
        AssertService_report(engine, 0, "io/filesystem", 1192, "FileSystem_mkdir failed");
        return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    }
    // The file system keeps its own copy, so the caller's path may change or go afterwards.
    Path* copy = Path_new(engine, path->pathStyle, path->string.codec);
    if (!copy || !Path_assign(engine, copy, path)) {
        if (copy) Path_free(engine, copy);
        return false;
    }
    for (uint32_t i = fs->count; ok && i-- > 0;) {
        const MountEntry* m = &fs->mounts[i];
        if (!m->functions->setTempDir) continue;
        ScratchBuffer scratch(engine);
        // The prefix length is 0 here because the path is passed whole and not relative to the
        // mount.
        const void* native = Path_toNative(engine, copy, 0, m->charset, &scratch.buffer);
        DriverResult result =
            native ? driverCall(engine, [&] { return m->functions->setTempDir(m->handle, native); }) : QU_DRIVER_IO_ERROR;
        if (result != QU_DRIVER_OK) {
            AssertService_report(engine, 0, "io/filesystem", 1210, "fs->functions->setTempDir failed");
            ok = false;
        }
    }
    if (!ok) {
        Path_free(engine, copy);
        return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    }
    // The old directory is given up only once no driver has refused the new one, so a failed call
    // keeps the previous value.
    if (fs->tempDir) Path_free(engine, fs->tempDir);
    fs->tempDir = copy;
    return true;
}

// The path stays owned by the file system and is freed by the next successful set, so callers must
// not free or keep it. Null until one has been set.
Path* FileSystem_getTempDir(EngineCore*, FileSystem* fs) { return fs->tempDir; }

// ---- Public functions -----------------------------------------------------------------

FileSystem* FileSystem_getDefault(EngineCore* engine) {
    // held by the default media registry
    MediaRegistry* registry = MediaRegistry_getDefault(engine);
    return registry ? MediaRegistry_getFileSystem(engine, registry) : nullptr;
}

FileSystem* FileSystem_createRecording(EngineCore* engine, FileSystem* fs, Path* root) {
    return RecordingFileSystem_new(engine, fs, root);
}

FileSystem* FileSystem_new(EngineCore* engine) {
    TypeHandle type = TypeRegistry_find(engine, kFileSystemTypeId);
    if (!type) return Error_failUnlessHeld(engine, QU_ERR_NO_SUCH_TYPE, static_cast<FileSystem*>(nullptr));
    auto* fs = static_cast<FileSystem*>(TypeRegistry_createDefault(engine, type));
    // Gives the caller a reference of its own, which the caller has to release.
    if (fs) RefCountedObject_retain(engine, fs);
    return fs;
}

// A const at namespace scope has internal linkage by default; extern makes this name refer to the
// table defined elsewhere.
extern const IFileSystemFunctions IFileSystem_functions;

// Objects are recognised by the address of this table, through ownMethods. The entries are
// positional and must keep the order of FileSystemMethods.
const FileSystemMethods FileSystem_methods = {
    {FileSystem_destroy, &FileSystem_typeRecord},
    FileSystem_mount,
    FileSystem_unmountPrefix,
    FileSystem_unmountHandle,
    FileSystem_open,
    FileSystem_map,
    FileSystem_list,
    FileSystem_exists,
    FileSystem_copy,
    FileSystem_rename,
    FileSystem_remove,
    FileSystem_isDirectory,
    FileSystem_mkdir,
    FileSystem_rmdir,
    FileSystem_findInPathList,
    FileSystem_setTempDir,
    FileSystem_getTempDir,
};

// The table published with the type record; its entries are positional as well.
const FileSystemFunctions FileSystem_functions = {
    FileSystem_getDefault,
    FileSystem_resolveMount,
    FileSystem_createRecording,
};

namespace {
// Ties instance size, method table and constructors together, and answers interface queries for
// QU_TYPE_IFILE_SYSTEM with IFileSystem_functions.
const ClassTable FileSystem_classTable =
    ClassKit_table(ClassKit_instanceSize<FileSystem>, &FileSystem_methods.header, &FileSystem_constructors,
                   {.queryInterface = ClassKit_queryOne<QU_TYPE_IFILE_SYSTEM, &IFileSystem_functions>});
}  // namespace

// Names the ref-counted object as the base type, which matches the base construct and destroy
// calls made above.
const TypeRecord FileSystem_typeRecord = ClassKit_class(kFileSystemTypeId, kRefCountedObjectTypeId,
                                                        &FileSystem_classTable, {.publicTable = &FileSystem_functions});

namespace {
// Compares addresses, so an object with a different table counts as foreign even if some slots are
// the same.
bool ownMethods(FileSystem* fs) { return methodsOf(fs) == &FileSystem_methods; }
}  // namespace

}  // namespace qu

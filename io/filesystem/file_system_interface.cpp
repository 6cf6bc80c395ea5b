// IFileSystem (210): the file system for applications, paths as texts in a
// charset of the caller's.
#include <cstring>

#include "base/charset/charset_object.h"
#include "base/crypto/crypto_service.h"
#include "core/api/api_support.h"
#include "core/engine/core_services.h"
#include "core/object/in_place.h"
#include "core/type/type_registry.h"
#include "io/filesystem/file_system.h"
#include "io/filesystem/text_path.h"

namespace qu {
namespace {

// Tests the call first, so no reference is looked up through a call that did not open. On NULL the
// entry points below return their failure value at once and set no error of their own.
FileSystem* fileSystemOf(ApiCall& call, ObjectReference* reference) {
    return call ? call.instanceOf<FileSystem>(reference, kFileSystemTypeId) : nullptr;
}

// Two charsets are at work here: prefixCharset decodes the prefix text given by the caller, while
// nativeCharset is the one the driver gets its paths in. The prefix itself is read as a generic
// path, whatever pathStyle says about the driver.
bool mount(ObjectReference* handle, ObjectReference* reference, ObjectReference* prefixCharset,
           const MemoryStreamParams* prefix, void* driverHandle, const FileSystemDriver* driver, uint32_t pathStyle,
           ObjectReference* nativeCharset) {
    ApiCall call(handle);
    FileSystem* fs = fileSystemOf(call, reference);
    if (!fs) return false;
    EngineCore* engine = call.engine();
    // Style 0, which normalizePath does accept, is refused for a driver.
    if (pathStyle < 1 || pathStyle > 3) return call.fail(QU_ERR_INVALID_ARGUMENT);
    if (!driver) return call.fail(QU_ERR_INVALID_POINTER);
    Charset* charset = Charset_resolve(engine, nativeCharset, QU_ERR_INVALID_OBJECT_KIND);
    if (!charset) return false;
    // A charset object can exist without a codec, and the codec pointer is all that the mount
    // receives.
    if (!charset->codec) return call.fail(QU_ERR_INVALID_OBJECT_KIND);
    TextPath text(engine, prefixCharset, prefix);
    if (!text) return false;
    // The prefix string sits inside text on this stack frame and ends with it; the mount entry
    // refers to an interned prefix instead.
    return FileSystem_mount(engine, fs, &text.get()->string, pathStyle, charset->codec, driverHandle, driver);
}

bool unmountPrefix(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                   const MemoryStreamParams* prefix) {
    ApiCall call(handle);
    FileSystem* fs = fileSystemOf(call, reference);
    if (!fs) return false;
    TextPath text(call.engine(), charset, prefix);
    return text && FileSystem_unmountPrefix(call.engine(), fs, &text.get()->string);
}

bool unmountHandle(ObjectReference* handle, ObjectReference* reference, void* driverHandle) {
    ApiCall call(handle);
    FileSystem* fs = fileSystemOf(call, reference);
    return fs && FileSystem_unmountHandle(call.engine(), fs, driverHandle);
}

// FileSystem_open returns an object with both counts at 0, and Api_handOut makes the caller's
// reference from it. The NULL test keeps a failed open away from that step.
ObjectReference* open(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                      const MemoryStreamParams* path, uint32_t flags) {
    ApiCall call(handle);
    FileSystem* fs = fileSystemOf(call, reference);
    if (!fs) return nullptr;
    TextPath text(call.engine(), charset, path);
    if (!text) return nullptr;
    CallbackStream* stream = FileSystem_open(call.engine(), fs, text.get(), flags);
    return stream ? Api_handOut(call.engine(), stream) : nullptr;
}

ObjectReference* map(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                     const MemoryStreamParams* path, uint32_t flags) {
    ApiCall call(handle);
    FileSystem* fs = fileSystemOf(call, reference);
    if (!fs) return nullptr;
    TextPath text(call.engine(), charset, path);
    if (!text) return nullptr;
    MappedFile* mapping = FileSystem_map(call.engine(), fs, text.get(), flags);
    return mapping ? Api_handOut(call.engine(), mapping) : nullptr;
}

// Operation is a template argument, so each operation gets a plain function of its own whose
// address fits a slot of the table below. Locals are destroyed in reverse order, so the path goes
// while the call is still open; keep call declared before text.
template <bool (*Operation)(EngineCore*, FileSystem*, Path*)>
bool onePath(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
             const MemoryStreamParams* path) {
    ApiCall call(handle);
    FileSystem* fs = fileSystemOf(call, reference);
    if (!fs) return false;
    TextPath text(call.engine(), charset, path);
    return text && Operation(call.engine(), fs, text.get());
}

template <bool (*Operation)(EngineCore*, FileSystem*, Path*, uint32_t)>
bool onePathFlags(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                  const MemoryStreamParams* path, uint32_t flags) {
    ApiCall call(handle);
    FileSystem* fs = fileSystemOf(call, reference);
    if (!fs) return false;
    TextPath text(call.engine(), charset, path);
    return text && Operation(call.engine(), fs, text.get(), flags);
}

// Both texts are read in the same charset. If the source cannot be made, the target is not tried,
// so the error left behind is the one about the source.
template <bool (*Operation)(EngineCore*, FileSystem*, Path*, Path*)>
bool twoPaths(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
              const MemoryStreamParams* from, const MemoryStreamParams* to) {
    ApiCall call(handle);
    FileSystem* fs = fileSystemOf(call, reference);
    if (!fs) return false;
    TextPath source(call.engine(), charset, from);
    if (!source) return false;
    TextPath target(call.engine(), charset, to);
    return target && Operation(call.engine(), fs, source.get(), target.get());
}

// Carries the application's callback through the engine's listing. The one text buffer serves
// every entry and is freed before list returns, so a callback that wants to keep an entry's text
// must copy it.
struct ListAdapter {
    IFileSystemListCallback callback;
    void* user;
    ByteBuffer text;
};

// Converts each entry to UTF-8 whatever charset the directory was given in. A false result means
// either a failed conversion or a false from the callback itself.
bool adaptEntry(EngineCore* engine, Path* entry, void* user) {
    ListAdapter& a = *static_cast<ListAdapter*>(user);
    const char* text = Path_utf8(engine, entry, &a.text);
    if (!text) return false;
    // An exception let through here would unwind the engine's listing code and skip the free at
    // the end of list, so it becomes an error and a false result.
    try {
        return a.callback(text, a.user);
    } catch (...) {
        return Error_fail(engine, QU_ERR_INVALID_CALLBACK);
    }
}

bool list(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
          const MemoryStreamParams* directory, const ListOptions* options, IFileSystemListCallback callback,
          void* user) {
    ApiCall call(handle);
    FileSystem* fs = fileSystemOf(call, reference);
    if (!fs) return false;
    if (!callback) return call.fail(QU_ERR_INVALID_CALLBACK);
    EngineCore* engine = call.engine();
    ListAdapter adapter{callback, user, {}};
    bool ok;
    // A missing directory is a valid request and goes on as a null path. TextPath would reject it
    // as an invalid pointer, hence the separate branch.
    if (directory) {
        TextPath text(engine, charset, directory);
        ok = text && FileSystem_list(engine, fs, text.get(), options, adaptEntry, &adapter);
    } else {
        ok = FileSystem_list(engine, fs, nullptr, options, adaptEntry, &adapter);
    }
    // Both branches come through here, also after a failure, because the buffer may have grown
    // before a later entry failed. It is still null if no entry was converted.
    CoreServices_free(engine, adapter.text.bytes);
    return ok;
}

bool setTempDir(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                const MemoryStreamParams* path) {
    return onePath<FileSystem_setTempDir>(handle, reference, charset, path);
}

// Has three results, so it must not be tested as a bool: -1 for a failed call, 0 for no directory,
// 1 for a directory that is set.
int32_t hasTempDir(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    FileSystem* fs = fileSystemOf(call, reference);
    if (!fs) return -1;
    return FileSystem_getTempDir(call.engine(), fs) ? 1 : 0;
}

bool getTempDir(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                MemoryStreamParams* output) {
    ApiCall call(handle);
    FileSystem* fs = fileSystemOf(call, reference);
    if (!fs) return false;
    Path* dir = FileSystem_getTempDir(call.engine(), fs);
    // Having no directory is an error here, while hasTempDir reports the same state as a plain 0.
    if (!dir) return call.fail(QU_ERR_INVALID_STATE);
    return Charset_encode(call.engine(), &dir->string, charset, output);
}

// Works on the text alone: fs is checked but not passed on, so mounts play no part in the result.
// The path is normalized in place and then encoded in the charset the input came in.
bool normalizePath(ObjectReference* handle, ObjectReference* reference, uint32_t pathStyle, ObjectReference* charset,
                   const MemoryStreamParams* text, MemoryStreamParams* output) {
    ApiCall call(handle);
    FileSystem* fs = fileSystemOf(call, reference);
    if (!fs) return false;
    // Stricter than TextPath, which accepts null data when the size is 0; here that is an invalid
    // pointer.
    if (!text || !text->data) return call.fail(QU_ERR_INVALID_POINTER);
    if (pathStyle >= kPathStyleCount) return call.fail(QU_ERR_INVALID_ARGUMENT);
    TextPath path(call.engine(), charset, text, pathStyle);
    return path && Path_normalize(call.engine(), path.get()) &&
           Charset_encode(call.engine(), &path.get()->string, charset, output);
}

// The length of a stream that can seek, else -1; the stream is back at 0.
int64_t streamLength(EngineCore* engine, CallbackStream* stream) {
    // Such a stream is not moved at all, and digestStream then hashes it without a length to
    // compare with.
    if (!stream->functions || !stream->functions->seek || !stream->functions->tell) return -1;
    if (!CallbackStream_seek(engine, &stream->base, 0, kSeekBackFromEnd)) return -1;
    int64_t length = CallbackStream_tell(engine, &stream->base);
    return CallbackStream_seek(engine, &stream->base, 0, kSeekFromStart) ? length : -1;
}

// Hashes up to the first read that returns 0 and gives back the result of hashFinal, or -1. With
// full reads a 600-byte file arrives as 256, 256 and 88 bytes, then 0, and total ends at 600.
int32_t digestStream(EngineCore* engine, CallbackStream* stream, int32_t hashId, uint8_t* output, int32_t size) {
    CryptoHashState state;
    if (CryptoService_hashInit(engine, hashId, &state) < 0) return -1;
    int64_t expected = streamLength(engine, stream);
    uint64_t total = 0;
    uint8_t block[256];
    for (;;) {
        uint64_t got = CallbackStream_read(engine, &stream->base, block, sizeof block);
        // All ones is a failed read, never a count.
        if (got == ~uint64_t(0) || got > sizeof block) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE, -1);
        if (got == 0) break;
        if (CryptoService_hashUpdate(engine, hashId, &state, block, static_cast<uint32_t>(got)) < 0) return -1;
        total += got;
    }
    // A digest of part of the file would pass for the file's own.
    if (expected >= 0 && total != static_cast<uint64_t>(expected))
        return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE, -1);
    return CryptoService_hashFinal(engine, hashId, &state, output, size);
}

// Returns -1 on failure. A result larger than size means that nothing was written and tells the
// buffer size needed, so a caller can ask first and call again.
int32_t digestFile(ObjectReference* handle, ObjectReference* reference, uint32_t algorithm, ObjectReference* charset,
                   const MemoryStreamParams* path, uint8_t* output, int32_t size) {
    ApiCall call(handle);
    if (!call) return -1;
    EngineCore* engine = call.engine();
    auto* fs = call.as<FileSystem>(call.resolve(reference), kFileSystemTypeId, QU_ERR_NONE);
    if (!fs) {
        // Only an absent error or a plain "not supported" gets this message; another error from
        // the lookup is kept as the more exact cause.
        if (Error_current(engine) == QU_ERR_NONE || Error_current(engine) == QU_ERR_NOT_SUPPORTED)
            CoreServices_setError(engine, QU_ERR_NOT_SUPPORTED, "not a FileSystem instance");
        return -1;
    }
    if (algorithm > 1) {
        CoreServices_setError(engine, QU_ERR_INVALID_ARGUMENT, "invalid hash algorithm");
        return -1;
    }
    // Algorithm 0 is SHA-1 with 20 bytes, 1 is SHA-256 with 32; larger values were turned away
    // above.
    int32_t hashId = algorithm == 0 ? QU_CRYPTO_HASH_SHA1 : QU_CRYPTO_HASH_SHA256;
    int32_t digestSize = algorithm == 0 ? 20 : 32;
    // Comes before the pointer checks so that a size query may pass a null path and output:
    // algorithm 1 with size 0 returns 32 without opening a file.
    if (size < digestSize) return digestSize;
    if (!path || !path->data || !output) return call.fail(QU_ERR_INVALID_POINTER, -1);
    TextPath text(engine, charset, path);
    if (!text) return -1;
    CallbackStream* stream = FileSystem_open(engine, fs, text.get(), 1);
    if (!stream) return -1;
    int32_t result = digestStream(engine, stream, hashId, output, size);
    // The stream was never handed out and both its counts are 0, so it is destroyed directly. The
    // result is held in a variable so that this also happens after a failed digest.
    TypeRegistry_destroyObject(engine, stream);
    return result;
}

}  // namespace

extern const IFileSystemFunctions IFileSystem_functions;
// Filled by position, so the order must match IFileSystemFunctions. Several neighbours share a
// signature, such as remove and isDirectory, and swapping those would still compile and call the
// wrong operation.
const IFileSystemFunctions IFileSystem_functions = {
    mount,
    unmountPrefix,
    unmountHandle,
    open,
    map,
    onePath<FileSystem_exists>,
    list,
    twoPaths<FileSystem_copy>,
    twoPaths<FileSystem_rename>,
    onePath<FileSystem_remove>,
    onePath<FileSystem_isDirectory>,
    onePathFlags<FileSystem_mkdir>,
    onePathFlags<FileSystem_rmdir>,
    setTempDir,
    hasTempDir,
    getTempDir,
    normalizePath,
    digestFile,
};

extern const TypeRecord IFileSystem_typeRecord;
const TypeRecord IFileSystem_typeRecord = ClassKit_interface(kIFileSystemTypeId, &IFileSystem_functions);

}  // namespace qu

/*
 * Answers the engine's file driver calls with POSIX system calls. Functions that take a path first
 * build a PosixName on the stack and fail if that is not possible, then make their call through
 * NativeFile_calls and turn the outcome into a driver answer. Opening is handed over to
 * NativeStream_open, while mapping is done here and returns its own unmap table. The functions
 * share no mutable state, and only nativeOpen uses its handle, as the engine.
 */
#include "io/native/native_driver.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "io/native/native_stream.h"
#include "platform/native_file.h"

namespace qu {
namespace {

using platform::NativeFile_calls;

// A native text as a POSIX name: '\' becomes '/'.
class PosixName {
public:
    explicit PosixName(const void* native) {
        const char* text = static_cast<const char*>(native);
        size_t n = text ? strlen(text) : 0;
        // n must stay below the array size so that the terminator fits too: the longest accepted
        // text has PATH_MAX - 1 bytes. A null or longer text leaves text_ unset, so callers test
        // the object before they use text(). An empty text is accepted.
        ok_ = text && n < sizeof text_;
        if (!ok_) return;
        // Runs up to i == n so that the closing NUL is copied as well: "a\b" has n = 3 and fills
        // four bytes.
        for (size_t i = 0; i <= n; ++i) text_[i] = text[i] == '\\' ? '/' : text[i];
    }
    explicit operator bool() const { return ok_; }
    const char* text() const { return text_; }

private:
    char text_[PATH_MAX];
    bool ok_;
};

// Reads errno, so it must come right after the failing call, before another call can overwrite it.
DriverResult lastResult() { return NativeStream_result(errno); }

uint32_t modeOfType(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG: return QU_FILE_TYPE_REGULAR;
        case S_IFDIR: return QU_FILE_TYPE_DIRECTORY;
        case S_IFLNK: return QU_FILE_TYPE_LINK;
        case S_IFCHR: return QU_FILE_TYPE_CHARACTER_DEVICE;
        case S_IFBLK: return QU_FILE_TYPE_BLOCK_DEVICE;
        case S_IFIFO: return QU_FILE_TYPE_FIFO;
        case S_IFSOCK: return QU_FILE_TYPE_SOCKET;
        default: return 0;
    }
}

// DT_UNKNOWN also ends up as 0 here; nativeList then asks lstat for the type.
uint32_t modeOfEntry(unsigned char type) {
    switch (type) {
        case DT_REG: return QU_FILE_TYPE_REGULAR;
        case DT_DIR: return QU_FILE_TYPE_DIRECTORY;
        case DT_LNK: return QU_FILE_TYPE_LINK;
        case DT_CHR: return QU_FILE_TYPE_CHARACTER_DEVICE;
        case DT_BLK: return QU_FILE_TYPE_BLOCK_DEVICE;
        case DT_FIFO: return QU_FILE_TYPE_FIFO;
        case DT_SOCK: return QU_FILE_TYPE_SOCKET;
        default: return 0;
    }
}

DriverResult nativeOpen(void* handle, const void* native, uint32_t flags, void** stream,
                        const StreamFunctions** functions) {
    PosixName name(native);
    if (!name) return QU_DRIVER_IO_ERROR;
    return NativeStream_open(static_cast<EngineCore*>(handle), name.text(), flags, stream, functions);
}

DriverResult nativeListRoots(void*, RootListCallback callback, void* user) {
    callback("/", user);
    return QU_DRIVER_OK;
}

DriverResult nativeList(void*, const void* directory, FileListCallback callback, void* user) {
    PosixName name(directory);
    if (!name) return QU_DRIVER_IO_ERROR;
    // An empty text stands for the current directory, since opendir("") would fail.
    const char* path = name.text()[0] ? name.text() : ".";
    DIR* dir = NativeFile_calls().opendir(path);
    if (!dir) return lastResult();
    DriverResult result = QU_DRIVER_OK;
    size_t length = strlen(path);
    char entryPath[PATH_MAX];
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, cleared before each
        // call, tells the two apart.
        errno = 0;
        struct dirent* entry = NativeFile_calls().readdir(dir);
        if (!entry) {
            if (errno) result = QU_DRIVER_IO_ERROR;
            break;
        }
        uint32_t type = modeOfEntry(entry->d_type);
        if (entry->d_type == DT_UNKNOWN) {
            // Some file systems leave the type to lstat.
            struct stat st;
            size_t nameLength = strlen(entry->d_name);
            // The strict comparison leaves a byte for the NUL: "dir" and "file" need 3 + 1 + 4 = 8
            // bytes before it. An entry whose joined name is too long is still reported, with type
            // 0.
            if (length + 1 + nameLength < sizeof entryPath) {
                memcpy(entryPath, path, length);
                entryPath[length] = '/';
                memcpy(entryPath + length + 1, entry->d_name, nameLength + 1);
                if (NativeFile_calls().lstat(entryPath, &st) == 0) type = modeOfType(st.st_mode);
            }
        }
        // Only the type is known without a stat per entry; hiddenness is
        // the leading '.'.
        if (!callback(nullptr, directory, entry->d_name, QU_FILE_TYPE_MASK, type, user)) break;
    }
    NativeFile_calls().closedir(dir);
    return result;
}

DriverResult nativeStat(void*, const void* native, FileStat* out) {
    PosixName name(native);
    if (!name) return QU_DRIVER_IO_ERROR;
    struct stat st;
    // lstat describes a link itself, so a link whose target is gone still succeeds and is reported
    // as QU_FILE_TYPE_LINK.
    if (NativeFile_calls().lstat(name.text(), &st) != 0) return lastResult();
    out->mode = modeOfType(st.st_mode) | (st.st_mode & 0777);
    out->validMask = 0xFFFF;
    out->size = static_cast<uint64_t>(st.st_size);
    return QU_DRIVER_OK;
}

bool nativeExists(void*, const void* native) {
    PosixName name(native);
    struct stat st;
    // name is tested first because its text is unset when it failed. As in nativeStat, a dangling
    // link counts as existing.
    return name && NativeFile_calls().lstat(name.text(), &st) == 0;
}

DriverResult nativeRename(void*, const void* from, const void* to) {
    PosixName source(from), target(to);
    if (!source || !target) return QU_DRIVER_IO_ERROR;
    if (NativeFile_calls().rename(source.text(), target.text()) == 0) return QU_DRIVER_OK;
    return errno == EXDEV ? kDriverCrossDevice : lastResult();
}

DriverResult nativeRemove(void*, const void* native) {
    PosixName name(native);
    if (!name) return QU_DRIVER_IO_ERROR;
    return NativeFile_calls().unlink(name.text()) == 0 ? QU_DRIVER_OK : lastResult();
}

DriverResult nativeMkdir(void*, const void* native) {
    PosixName name(native);
    if (!name) return QU_DRIVER_IO_ERROR;
    // Any failure, an existing directory included, comes back as an I/O error. The mode 0777 is
    // still narrowed by the process umask.
    return NativeFile_calls().mkdir(name.text(), 0777) == 0 ? QU_DRIVER_OK : QU_DRIVER_IO_ERROR;
}

DriverResult nativeRmdir(void*, const void* native) {
    PosixName name(native);
    if (!name) return QU_DRIVER_IO_ERROR;
    return NativeFile_calls().rmdir(name.text()) == 0 ? QU_DRIVER_OK : QU_DRIVER_IO_ERROR;
}

DriverResult nativeUnmap(MappedView* view) {
    // An empty view counts as already unmapped. As data is cleared after a successful munmap, a
    // second call does nothing, while a failed one keeps data for another try.
    if (!view || !view->data) return QU_DRIVER_OK;
    if (NativeFile_calls().munmap(view->data, static_cast<size_t>(view->size)) != 0) return lastResult();
    view->data = nullptr;
    return QU_DRIVER_OK;
}

const UnmapFunctions kNativeUnmap = {1, nativeUnmap};

DriverResult nativeMap(void*, const void* native, uint32_t flags, MappedView* view,
                       const UnmapFunctions** functions) {
    uint32_t access = flags & 3;
    if (access == 0) return QU_DRIVER_IO_ERROR;
    PosixName name(native);
    if (!name) return QU_DRIVER_IO_ERROR;
    // A write-only descriptor cannot be mapped; a missing file is made empty
    // (and then fails for its size), as the mapping has always done.
    int fd = NativeFile_calls().open(name.text(), (access == QU_OPEN_READ ? O_RDONLY : O_RDWR) | O_CREAT | O_CLOEXEC |
                                                      O_NONBLOCK,
                                     0666);
    if (fd < 0) return QU_DRIVER_IO_ERROR;
    struct stat st;
    void* data = MAP_FAILED;
    // Only a regular file with content is mapped, as mmap refuses a length of 0. When one of these
    // tests fails, data stays MAP_FAILED and the function returns before it uses st again.
    if (NativeFile_calls().fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        // Protection follows the requested access even where the descriptor allows more: write
        // alone opens with O_RDWR but maps with PROT_WRITE only. MAP_SHARED carries changes
        // through to the file.
        int protection = (access & QU_OPEN_READ ? PROT_READ : 0) | (access & QU_OPEN_WRITE ? PROT_WRITE : 0);
        data = NativeFile_calls().mmap(nullptr, static_cast<size_t>(st.st_size), protection, MAP_SHARED, fd, 0);
    }
    // A mapping outlives its descriptor, so the descriptor is closed on success and failure alike.
    NativeFile_calls().close(fd);
    if (data == MAP_FAILED) return QU_DRIVER_IO_ERROR;
    view->data = data;
    // nativeUnmap passes this size to munmap, so it must stay unchanged while the view is mapped.
    view->size = static_cast<uint64_t>(st.st_size);
    view->driverWord = nullptr;
    *functions = &kNativeUnmap;
    return QU_DRIVER_OK;
}

}  // namespace

// The entries are positional and must follow the member order of FileSystemDriver; null marks a
// slot this driver does not fill.
const FileSystemDriver NativeDriver_functions = {
    QU_DRIVER_FLAG_NATIVE, nullptr,    nativeOpen,  nativeListRoots, nativeList, nativeStat,    nativeExists,
    nativeRename,          nativeRemove, nativeMkdir, nativeRmdir,    nullptr,    nullptr,       nativeMap,
};

}  // namespace qu

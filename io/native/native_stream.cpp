/*
 * Turns stream calls into descriptor calls through one buffer that serves both directions.
 * NativeStream_open decides how the file is opened and hands out the function table. settle stands
 * between the directions: a change from reading to writing or back, and a seek, go through it so
 * that the descriptor's offset and the logical position agree. The failed flag, set by a broken
 * write or by NativeStream_abandon, is never cleared and decides at close whether a replacement is
 * renamed or removed. Streams have no lock; the counter for temporary names is the only state they
 * share.
 */
#include "io/native/native_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/engine/core_services.h"
#include "platform/native_file.h"

namespace qu {
namespace {

using platform::NativeFile_calls;

constexpr size_t kBufferSize = 64 * 1024;
constexpr uint64_t kAllOnes = ~uint64_t(0);

// While reading, the bytes from position to fill are read-ahead, and the descriptor stands fill -
// position bytes past the logical position. While writing, position is 0 and the first fill bytes
// are pending. The stream owns target and temporary.
struct NativeStream {
    EngineCore* engine;
    int fd;
    bool writing;  // the buffer holds bytes not yet written
    bool failed;   // a write failed: the replacement must not go over the target
    size_t position;
    size_t fill;
    char* target;     // set while a replacement is written beside it
    char* temporary;
    uint8_t buffer[kBufferSize];
};

void freeText(EngineCore* engine, char*& text) {
    CoreServices_free(engine, text);
    text = nullptr;
}

char* copyText(EngineCore* engine, const char* text) {
    size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(CoreServices_allocate(engine, 1, n));
    if (copy) memcpy(copy, text, n);
    return copy;
}

// Loops because write may take fewer bytes than asked. On false, errno tells the reason; a step of
// 0 is turned into EIO, since it would otherwise repeat without end.
bool writeAll(int fd, const uint8_t* bytes, size_t n) {
    while (n) {
        ssize_t step = NativeFile_calls().write(fd, bytes, n);
        if (step < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (step == 0) {
            errno = EIO;
            return false;
        }
        bytes += step;
        n -= static_cast<size_t>(step);
    }
    return true;
}

// Writes the pending bytes, or gives back the read-ahead so the descriptor
// stands at the logical position.
bool settle(NativeStream* s) {
    if (s->writing) {
        bool ok = writeAll(s->fd, s->buffer, s->fill);
        // The buffer is emptied even after a failed write, so the same bytes are not sent twice;
        // failed remembers the loss until the close.
        s->fill = s->position = 0;
        s->writing = false;
        if (!ok) s->failed = true;
        return ok;
    }
    if (s->fill > s->position) {
        // With 4096 bytes buffered and 100 of them consumed, the descriptor moves back by 3996.
        off_t back = -static_cast<off_t>(s->fill - s->position);
        if (NativeFile_calls().lseek(s->fd, back, SEEK_CUR) < 0) return false;
    }
    s->fill = s->position = 0;
    return true;
}

// A read interrupted by a signal is repeated, so a negative result from here is a real error.
ssize_t readSome(int fd, void* buffer, size_t n) {
    for (;;) {
        ssize_t got = NativeFile_calls().read(fd, buffer, n);
        if (got >= 0 || errno != EINTR) return got;
    }
}

uint64_t streamRead(void* buffer, uint64_t elementSize, uint64_t count, void* handle) {
    NativeStream* s = static_cast<NativeStream*>(handle);
    if (elementSize == 0 || count == 0) return 0;
    // The product is checked before it is formed. kAllOnes reports an error, which keeps it apart
    // from 0 or a short count at the end of the file.
    if (count > UINT64_MAX / elementSize) return kAllOnes;
    if (s->writing && !settle(s)) return kAllOnes;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t wanted = elementSize * count, done = 0;
    while (done < wanted) {
        if (s->position < s->fill) {
            size_t step = static_cast<size_t>(std::min<uint64_t>(s->fill - s->position, wanted - done));
            memcpy(out + done, s->buffer + s->position, step);
            s->position += step;
            done += step;
            continue;
        }
        uint64_t left = wanted - done;
        // Large reads go straight into the caller's memory.
        if (left >= kBufferSize) {
            // The buffer is used up at this point, so reading past it keeps the bytes in order.
            // One call asks for at most 1 GiB, and the loop fetches the rest.
            ssize_t got = readSome(s->fd, out + done, static_cast<size_t>(std::min<uint64_t>(left, 1u << 30)));
            if (got < 0) return kAllOnes;  // an error, never a short count that looks like the end
            if (got == 0) break;
            done += static_cast<uint64_t>(got);
            continue;
        }
        ssize_t got = readSome(s->fd, s->buffer, kBufferSize);
        if (got < 0) return kAllOnes;
        if (got == 0) break;
        s->fill = static_cast<size_t>(got);
        s->position = 0;
    }
    // Only whole elements count: 10 remaining bytes read with an elementSize of 4 give 2, though
    // all 10 were copied and consumed.
    return done / elementSize;
}

uint64_t streamWrite(const void* bytes, uint64_t elementSize, uint64_t count, void* handle) {
    NativeStream* s = static_cast<NativeStream*>(handle);
    if (elementSize == 0 || count == 0) return 0;
    if (count > UINT64_MAX / elementSize) return 0;
    if (!s->writing) {
        // Gives up the read-ahead first; otherwise the new bytes would land behind data the caller
        // has not read yet.
        if (!settle(s)) return 0;
        s->writing = true;
    }
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    uint64_t n = elementSize * count;
    // With 60000 bytes pending, 10000 more exceed 65536: the 60000 are written out and the 10000
    // start a new buffer. A block of kBufferSize or more that does not fit goes straight to the
    // descriptor, after the pending bytes.
    if (s->fill + n > kBufferSize) {
        if (!settle(s)) return 0;
        // settle cleared the flag; without it the bytes copied below would be taken for
        // read-ahead.
        s->writing = true;
        if (n >= kBufferSize) {
            if (!writeAll(s->fd, in, static_cast<size_t>(n))) {
                s->failed = true;
                return 0;
            }
            return count;
        }
    }
    memcpy(s->buffer + s->fill, in, static_cast<size_t>(n));
    s->fill += static_cast<size_t>(n);
    return count;
}

int streamFlush(void* handle) {
    NativeStream* s = static_cast<NativeStream*>(handle);
    if (!s->writing) return 0;
    return settle(s) ? 0 : static_cast<int>(NativeStream_result(errno));
}

int64_t streamTell(void* handle) {
    NativeStream* s = static_cast<NativeStream*>(handle);
    off_t here = NativeFile_calls().lseek(s->fd, 0, SEEK_CUR);
    if (here < 0) return -1;
    // Pending bytes have yet to move the descriptor, unread ones have already moved it: at offset
    // 65536 with fill 65536 and position 100, the answer is 100.
    if (s->writing) return here + static_cast<off_t>(s->fill);
    return here - static_cast<off_t>(s->fill - s->position);
}

int streamSeek(void* handle, int64_t offset, int origin) {
    NativeStream* s = static_cast<NativeStream*>(handle);
    if (origin < 0 || origin > 2) return 1;
    // SEEK_CUR counts from the descriptor's offset, which must match the logical position first.
    if (!settle(s)) return 1;
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    return NativeFile_calls().lseek(s->fd, static_cast<off_t>(offset), whence) < 0 ? 1 : 0;
}

// Frees memory only; the descriptor and a temporary file must be dealt with before.
void discard(NativeStream* s) {
    EngineCore* engine = s->engine;
    freeText(engine, s->target);
    freeText(engine, s->temporary);
    CoreServices_free(engine, s);
}

int streamClose(void* handle) {
    NativeStream* s = static_cast<NativeStream*>(handle);
    bool ok = !s->writing || settle(s);
    int error = ok ? 0 : errno;
    // The close comes before the rename because it can still report a failed write. errno is saved
    // at the first failure, as later calls may overwrite it.
    if (NativeFile_calls().close(s->fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (s->temporary) {
        // The replacement goes over the target only when every byte reached it.
        if (ok && !s->failed) {
            if (NativeFile_calls().rename(s->temporary, s->target) != 0) {
                ok = false;
                error = errno;
            }
        } else {
            ok = false;
        }
        if (!ok) NativeFile_calls().unlink(s->temporary);
    }
    discard(s);
    // error is still 0 when this close went well but an earlier failure held back the rename; EIO
    // takes its place, since 0 would map to success.
    return ok ? 0 : static_cast<int>(NativeStream_result(error ? error : EIO));
}

std::atomic<uint32_t> temporaryCounter{0};

// Opens a new file beside the target (links resolved), with the target's
// permission bits.
int openReplacement(NativeStream* s, const char* path, const struct stat& existing) {
    char resolved[PATH_MAX];
    // With links resolved, the rename replaces the file itself and not a link to it. The temporary
    // then lies in the file's own directory, as rename cannot cross file systems.
    const char* target = realpath(path, resolved) ? resolved : path;
    s->target = copyText(s->engine, target);
    // The 32 extra bytes hold ".qu", the process id, '-', a counter of up to 10 digits, '~' and
    // the NUL.
    size_t n = strlen(target) + 32;
    s->temporary = static_cast<char*>(CoreServices_allocate(s->engine, 1, n));
    // Whichever copy was made stays in s, and NativeStream_open frees it through discard.
    if (!s->target || !s->temporary) {
        errno = ENOMEM;
        return -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        snprintf(s->temporary, n, "%s.qu%d-%u~", target, static_cast<int>(getpid()),
                 temporaryCounter.fetch_add(1, std::memory_order_relaxed));
        int fd = NativeFile_calls().open(s->temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // The name is taken, so the next counter value is tried; O_EXCL keeps an existing file
        // from being reused.
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return -1;
        // The mode passed to open is narrowed by the umask, which fchmod ignores, so the target's
        // bits are set exactly.
        if (NativeFile_calls().fchmod(fd, existing.st_mode & 07777) != 0) {
            int error = errno;
            // The caller only frees memory after a failure, so the descriptor and the new file are
            // removed here, with errno kept across both calls.
            NativeFile_calls().close(fd);
            NativeFile_calls().unlink(s->temporary);
            errno = error;
            return -1;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

// Directories are refused (they would read as empty); a FIFO opens without
// blocking and then reads as a plain descriptor.
int openChecked(const char* path, int flags, mode_t mode) {
    int fd = NativeFile_calls().open(path, flags | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0) return -1;
    struct stat st;
    if (NativeFile_calls().fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        NativeFile_calls().close(fd);
        errno = error;
        return -1;
    }
    int status = fcntl(fd, F_GETFL);
    // The flag was needed for the open alone. Left on a device, it could make a read fail with
    // EAGAIN, which streamRead reports as an error.
    if (status >= 0 && !S_ISFIFO(st.st_mode)) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

}  // namespace

DriverResult NativeStream_result(int error) {
    switch (error) {
        case 0: return QU_DRIVER_OK;
        case ENOENT:
        case ENOTDIR: return QU_DRIVER_NOT_FOUND;
        case ENOMEM: return QU_DRIVER_OUT_OF_MEMORY;
        default: return QU_DRIVER_IO_ERROR;
    }
}

DriverResult NativeStream_open(EngineCore* engine, const char* path, uint32_t flags, void** stream,
                               const StreamFunctions** functions) {
    uint32_t access = flags & 3;
    if (access == 0) return QU_DRIVER_IO_ERROR;
    auto* s = static_cast<NativeStream*>(CoreServices_allocate(engine, 1, sizeof(NativeStream)));
    if (!s) return QU_DRIVER_OUT_OF_MEMORY;
    s->engine = engine;
    s->fd = -1;
    s->writing = s->failed = false;
    s->position = s->fill = 0;
    s->target = s->temporary = nullptr;
    // write alone, and truncate with write access, start from an empty file;
    // a read never changes the file
    bool startEmpty = access == QU_OPEN_WRITE || ((flags & QU_OPEN_TRUNCATE) && (access & QU_OPEN_WRITE));
    int accessFlags = access == QU_OPEN_READ ? O_RDONLY : access == QU_OPEN_WRITE ? O_WRONLY : O_RDWR;
    if (!startEmpty) {
        s->fd = openChecked(path, accessFlags, 0);
        // "r+b" falls back to a new file only when there is none: any other
        // failure must not wipe the file.
        if (s->fd < 0 && access == 3 && errno == ENOENT)
            s->fd = openChecked(path, O_RDWR | O_CREAT | O_EXCL, 0666);
    } else {
        struct stat existing;
        // stat follows links, so a link to a regular file takes the replacement route too.
        if (NativeFile_calls().stat(path, &existing) == 0) {
            if (S_ISDIR(existing.st_mode)) {
                errno = EISDIR;
            } else if (S_ISREG(existing.st_mode)) {
                s->fd = openReplacement(s, path, existing);
            } else {
                s->fd = openChecked(path, accessFlags, 0);  // devices and FIFOs are written in place
            }
        } else if (errno == ENOENT) {
            // O_EXCL makes the open fail if the file appeared after the stat, so its content is
            // not overwritten.
            s->fd = openChecked(path, accessFlags | O_CREAT | O_EXCL, 0666);
        }
    }
    // Every failed branch arrives here with errno holding its reason; it is saved before discard
    // runs.
    if (s->fd < 0) {
        int error = errno;
        discard(s);
        return NativeStream_result(error);
    }
    *stream = s;
    *functions = &NativeStream_functions;
    return QU_DRIVER_OK;
}

void NativeStream_abandon(void* stream) { static_cast<NativeStream*>(stream)->failed = true; }

const StreamFunctions NativeStream_functions = {
    1, streamClose, streamRead, streamWrite, streamFlush, streamTell, streamSeek,
};

}  // namespace qu

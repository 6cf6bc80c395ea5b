/*
 * Swaps the whole table of POSIX file calls behind one atomic pointer, which starts at the
 * system's own, so callers that fetch the table through NativeFile_calls pick up a replacement on
 * their next fetch.
 */
#include "platform/native_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

namespace qu::platform {
namespace {

// open is variadic in C, so its address does not fit the table's three-parameter pointer; this
// wrapper has exactly that signature.
int systemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int systemStat(const char* path, struct stat* out) { return ::stat(path, out); }
int systemLstat(const char* path, struct stat* out) { return ::lstat(path, out); }
int systemFstat(int fd, struct stat* out) { return ::fstat(fd, out); }

constexpr NativeFileCalls kSystemCalls = {
    systemOpen, ::close,  ::read,   ::write,    ::lseek,  systemFstat, systemStat, systemLstat, ::fchmod,
    ::opendir,  ::readdir, ::closedir, ::mkdir, ::rmdir,  ::unlink,    ::rename,   ::mmap,      ::munmap,
};

std::atomic<const NativeFileCalls*> current{&kSystemCalls};

}  // namespace

const NativeFileCalls& NativeFile_calls() { return *current.load(std::memory_order_acquire); }
const NativeFileCalls& NativeFile_systemCalls() { return kSystemCalls; }

// Only the pointer is stored, so a replacement table has to outlive its use.
const NativeFileCalls* NativeFile_setCalls(const NativeFileCalls* calls) {
    return current.exchange(calls ? calls : &kSystemCalls, std::memory_order_acq_rel);
}

}  // namespace qu::platform

// The POSIX file calls the native file driver makes, reached through one
// table so that tests can put failures (EACCES, ENOSPC, EIO, short reads)
// in front of any of them. Each entry behaves as its POSIX namesake: -1
// (or NULL, MAP_FAILED) with errno set on failure.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace qu::platform {

struct NativeFileCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    ssize_t (*write)(int fd, const void* buffer, size_t count);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fstat)(int fd, struct stat* out);
    int (*stat)(const char* path, struct stat* out);
    int (*lstat)(const char* path, struct stat* out);
    int (*fchmod)(int fd, mode_t mode);
    DIR* (*opendir)(const char* path);
    struct dirent* (*readdir)(DIR* dir);
    int (*closedir)(DIR* dir);
    int (*mkdir)(const char* path, mode_t mode);
    int (*rmdir)(const char* path);
    int (*unlink)(const char* path);
    int (*rename)(const char* from, const char* to);
    void* (*mmap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
    int (*munmap)(void* address, size_t length);
};

// The table in use: the system's calls unless a test replaced it.
const NativeFileCalls& NativeFile_calls();
// The system's own calls, for a test table to fall back on.
const NativeFileCalls& NativeFile_systemCalls();
// Puts a table in place (NULL: the system's) and answers the one before.
// Tests only; not synchronised with calls in flight.
const NativeFileCalls* NativeFile_setCalls(const NativeFileCalls* calls);

}  // namespace qu::platform

// Dynamic libraries through dlopen.
#include "platform/platform.h"

#include <cstring>
#include <dlfcn.h>
#include <climits>
#include <cstdlib>

namespace qu::platform {

void* Library_open(const char* path) {
    if (!path || !*path) return nullptr;
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* Library_symbol(void* library, const char* name) {
    if (!library || !name) return nullptr;
    return dlsym(library, name);
}

bool Library_close(void* library) {
    return library && dlclose(library) == 0;
}

bool Library_directoryOf(const void* address, char* out, size_t capacity) {
    Dl_info info{};
    if (!out || capacity == 0 || !dladdr(address, &info) || !info.dli_fname) return false;
    const char* file = info.dli_fname;
    const char* slash = std::strrchr(file, '/');
    if (!slash) return false;  // a bare name tells no directory
    size_t length = static_cast<size_t>(slash - file);
    if (length == 0) length = 1;  // the root directory itself
    if (length >= PATH_MAX) return false;
    char directory[PATH_MAX];
    std::memcpy(directory, file, length);
    directory[length] = 0;
    // The loader may name the file relative to the working directory, which
    // can change later: answer the absolute path.
    char absolute[PATH_MAX];
    if (!realpath(directory, absolute)) return false;
    size_t absoluteLength = std::strlen(absolute);
    if (absoluteLength + 1 > capacity) return false;
    std::memcpy(out, absolute, absoluteLength + 1);
    return true;
}

}  // namespace qu::platform

// Dynamic libraries through dlopen.
#include "platform/platform.h"

#include <cstring>
#include <dlfcn.h>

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
    if (length + 1 > capacity) return false;
    std::memcpy(out, file, length);
    out[length] = 0;
    return true;
}

}  // namespace qu::platform

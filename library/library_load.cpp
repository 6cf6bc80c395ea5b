// Library load and unload, run by the dynamic loader through the library's
// constructor and destructor functions.
#include "library/library_load.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "library/component_loader.h"
#include "core/engine/default_engine.h"
#include "core/engine/loader_lock.h"
#include "platform/platform.h"

namespace qu {
namespace {

struct LibraryState {
    char moduleDirectory[kModuleDirectoryCapacity];
    uint32_t moduleDirectoryLength;  // 0: unknown
};

LibraryState gLibrary = {};

// The directory as a full path with its final '/': a relative name from the
// loader would change its meaning with the working directory.
void ModuleDirectory_record() {
    gLibrary.moduleDirectoryLength = 0;
    char directory[kModuleDirectoryCapacity];
    if (!platform::Library_directoryOf(reinterpret_cast<const void*>(&Library_load), directory, sizeof directory))
        return;
    char full[PATH_MAX];
    if (!realpath(directory, full)) return;
    size_t length = std::strlen(full);
    if (length == 0 || full[length - 1] != '/') full[length++] = '/';
    if (length + 1 > kModuleDirectoryCapacity) return;
    std::memcpy(gLibrary.moduleDirectory, full, length);
    gLibrary.moduleDirectory[length] = 0;
    gLibrary.moduleDirectoryLength = static_cast<uint32_t>(length);
}

__attribute__((constructor)) void Library_onLoad() { Library_load(); }
__attribute__((destructor)) void Library_onUnload() { Library_unload(); }

}  // namespace

bool Library_load() {
    ModuleDirectory_record();
    if (LoaderLock_create()) DefaultEngine_get();
    return true;
}

void Library_unload() {
    Mutex* lock = LoaderLock_get();
    if (!lock) return;
    {
        MutexGuard guard(lock);
        DefaultEngine_destroy();
        ComponentLoader_unloadAll();
    }
    LoaderLock_delete();
    platform::ThreadKey_shutdown();
}

const char* Library_moduleDirectory(uint32_t* length) {
    if (length) *length = gLibrary.moduleDirectoryLength;
    return gLibrary.moduleDirectoryLength ? gLibrary.moduleDirectory : nullptr;
}

}  // namespace qu

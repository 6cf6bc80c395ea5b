// What loading the library prepares for the whole process: its own
// directory (where component libraries are looked for), the component file
// pattern and the loader lock (core/engine/loader_lock.h). The default
// engine is made right after.
#pragma once

#include <cstdint>

namespace qu {

constexpr uint32_t kModuleDirectoryCapacity = 1024;
constexpr char kComponentFilePrefix[] = "Quillora";
constexpr char kComponentFileSuffix[] = ".so";

// Runs from the library's constructor; answers true also when the default
// engine could not be made (every later call then reports failure).
bool Library_load();
// Runs from the library's destructor: the default engine and every loaded
// component library go, then the loader lock.
void Library_unload();

// The library's own directory with its final '/', or NULL when it could not
// be told (then no component library is loaded at all).
const char* Library_moduleDirectory(uint32_t* length);

}  // namespace qu

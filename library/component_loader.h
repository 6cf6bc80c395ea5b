// Component libraries: separate shared libraries next to this one, found by
// name, loaded once per process, each exporting a ComponentTable as
// "Quillora<Name>". They stay loaded until this library is unloaded.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kComponentNameMax = 31;
// Names of the configured component libraries: the environment variable
// holds them separated by commas, in the order they are attached.
constexpr char kComponentListVariable[] = "QUILLORA_COMPONENTS";

// Only ASCII letters, digits and '_', 1 to 31 bytes: a name becomes part of
// a file name, so separators, dots and the like never reach the loader.
bool ComponentName_isValid(const char* name, uint32_t length);

// The component table of the named library, or NULL when the name is not
// valid, the library's directory is unknown, or the file or its symbol is
// missing. Records no error.
const ComponentTable* ComponentLoader_load(const char* name, uint32_t length);
// Unloads every loaded library and frees the list; the caller holds the
// loader lock.
void ComponentLoader_unloadAll();

// -1 failure (error recorded in the default engine), 0 library not found,
// 1 attached or ignored (a table without the component magic).
int32_t Engine_attachComponent(ObjectReference* handle, const char* name);
// Attaches every configured component library to a new engine; false with
// an error recorded in the default engine when one is refused, missing or
// fails to attach.
bool Engine_attachConfiguredComponents(ObjectReference* handle);
// The table of the first configured component that declares the type, else
// the engine dispatch table; NULL for an invalid handle.
const void* Engine_findServiceOfType(ObjectReference* handle, uint32_t typeId, bool aliasAware);

}  // namespace qu

// Cloning objects that have no copy constructor but can be stored: the
// object is written into a memory storage and read back as a new object.
#pragma once

#include <quillora/quillora.h>

namespace qu {

// A new object of the same type, or NULL with the error recorded
// (QU_ERR_NOT_SUPPORTED when the object cannot be stored either).
void* Object_cloneThroughStorage(EngineCore* engine, void* object);

}  // namespace qu

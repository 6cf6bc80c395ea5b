// The process-wide loader lock. It guards the default engine's creation and
// destruction and the list of loaded component libraries; library load
// creates it and library unload deletes it. It comes first in the lock
// order, before any engine's mutex.
#pragma once

#include "core/thread/thread_service.h"

namespace qu {

// False when the lock could not be made (then it stays absent).
bool LoaderLock_create();
// The lock, NULL before it is created and after it is deleted.
Mutex* LoaderLock_get();
void LoaderLock_delete();

}  // namespace qu

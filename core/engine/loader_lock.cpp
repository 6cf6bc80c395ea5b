// The loader lock sits in core beside the default engine whose creation it
// guards; library load and unload create and delete it.
#include "core/engine/loader_lock.h"

namespace qu {
namespace {

Mutex gLoaderLock;
bool gLoaderLockReady = false;

}  // namespace

bool LoaderLock_create() {
    gLoaderLockReady = Mutex_init(&gLoaderLock);
    return gLoaderLockReady;
}

Mutex* LoaderLock_get() { return gLoaderLockReady ? &gLoaderLock : nullptr; }

void LoaderLock_delete() {
    if (!gLoaderLockReady) return;
    gLoaderLockReady = false;
    Mutex_destroy(&gLoaderLock);
}

}  // namespace qu

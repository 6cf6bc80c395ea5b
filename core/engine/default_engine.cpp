// The default engine, engine handles and their one-entry cache.
#include "core/engine/default_engine.h"

#include <atomic>

#include "core/engine/core_services.h"
#include "core/engine/engine_handle.h"
#include "core/engine/error_messages.h"
#include "core/engine/loader_lock.h"
#include "core/object/reference_table.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// These two types are let into the default engine although they are not dispatched services; see
// DefaultEngine_acceptType.
constexpr uint32_t kCryptoServiceTypeId = QU_TYPE_CRYPTO_SERVICE;
constexpr uint32_t kAssertServiceTypeId = QU_TYPE_ASSERT_SERVICE;

EngineCore* gDefaultEngine = nullptr;  // written under the loader lock, read without it
// Tells "unloaded" from "not made yet" when there is no default engine: Engine_destroy answers
// true in the first case and false in the second.
bool gUnloaded = false;

// The last handle resolved; guarded by the default engine's mutex, emptied
// whenever a handle reference is released.
struct HandleCache {
    ObjectReference* handle;
    EngineHandleObject* object;
};
HandleCache gHandleCache = {};

// The caller holds the default engine's mutex.
EngineHandleObject* HandleCache_lookup(EngineCore* defaultEngine, ObjectReference* handle) {
    // The null test matters because an empty cache holds a null handle, which would otherwise
    // count as a hit.
    if (handle && handle == gHandleCache.handle) return gHandleCache.object;
    EngineHandleObject* object = EngineHandleObject_cast(ReferenceTable_resolve(defaultEngine, handle));
    // Only successful lookups are kept; a bad handle leaves the previous entry in place.
    if (object) gHandleCache = {handle, object};
    return object;
}

// The constant false lets callers fail in one statement. Without a default engine there is nowhere
// to record the error.
bool Engine_invalid(EngineCore* defaultEngine) {
    if (defaultEngine) CoreServices_setError(defaultEngine, QU_ERR_INVALID_ENGINE, kMessageInvalidEngine);
    return false;
}

// Releases the default engine's reference of a handle: the last release
// destroys the handle object and with it the engine, while the mutex keeps
// other threads from resolving any handle meanwhile.
void Handle_release(EngineCore* defaultEngine, ObjectReference* handle) {
    MutexGuard guard(&defaultEngine->mutex);
    ReferenceTable_release(defaultEngine, handle, false);
    // Emptied under the same mutex as the release, since the entry may point to the object just
    // destroyed.
    gHandleCache = {};
}

}  // namespace

// The acquire load pairs with the release store in DefaultEngine_get: a thread that sees the
// pointer also sees the fully built engine behind it.
EngineCore* DefaultEngine_core() { return std::atomic_ref(gDefaultEngine).load(std::memory_order_acquire); }

const TypeRecord* DefaultEngine_acceptType(EngineCore*, const TypeRecord* offered, bool dispatched, void*) {
    if (dispatched || offered->id == kCryptoServiceTypeId || offered->id == kAssertServiceTypeId) return offered;
    return nullptr;
}

bool DefaultEngine_get() {
    // Once the engine exists, callers take this path without the lock.
    if (DefaultEngine_core()) return true;
    Mutex* lock = LoaderLock_get();
    if (!lock) return false;
    MutexGuard guard(lock);
    // Checked again under the lock, because another thread may have made the engine while this one
    // waited.
    if (!gDefaultEngine) {
        EngineCore* core = EngineCore_create(nullptr, DefaultEngine_acceptType, nullptr);
        if (core) {
            // Set only after creation, because EngineCore_init resets the flags to 0 at its end.
            core->flags |= kEngineFlagDefaultEngine;
            if (!TypeRegistry_register(core, &EngineHandleObject_typeRecord)) {
                EngineCore_destroy(core);
                core = nullptr;
            }
        }
        // The engine is published only after the handle type is registered, so no thread can
        // resolve handles in it too early. A failed creation stores null, and the next call tries
        // again.
        std::atomic_ref(gDefaultEngine).store(core, std::memory_order_release);
        gUnloaded = false;
    }
    return gDefaultEngine != nullptr;
}

void DefaultEngine_destroy() {
    EngineCore* core = DefaultEngine_core();
    if (core) {
        // The pointer is withdrawn first, so DefaultEngine_core answers null while the engine is
        // being taken apart. The cache goes too, as its object belongs to that engine.
        std::atomic_ref(gDefaultEngine).store(nullptr, std::memory_order_release);
        gHandleCache = {};
        EngineCore_destroy(core);
    }
    gUnloaded = true;
}

EngineCore* Engine_resolve(ObjectReference* handle, bool allowNull, bool clearErrors) {
    // The result is not needed here: if creation failed, defaultEngine is null and both branches
    // below end in a null answer.
    DefaultEngine_get();
    EngineCore* defaultEngine = DefaultEngine_core();
    EngineCore* engine = nullptr;
    if (handle) {
        if (!defaultEngine) return nullptr;
        // Holding the mutex until core has been read keeps a concurrent Handle_release from
        // destroying the handle object in between.
        MutexGuard guard(&defaultEngine->mutex);
        if (EngineHandleObject* object = HandleCache_lookup(defaultEngine, handle)) engine = object->core;
    } else if (allowNull) {
        engine = defaultEngine;
    }
    if (!engine) return Engine_invalid(defaultEngine), nullptr;
    if (clearErrors) {
        // The default engine is cleared as well, because failures to resolve a handle are recorded
        // there. For a null handle both may be the same engine, which is then cleared once.
        CoreServices_setError(defaultEngine, QU_ERR_NONE, nullptr);
        if (engine != defaultEngine) CoreServices_setError(engine, QU_ERR_NONE, nullptr);
    }
    return engine;
}

EngineCore* Engine_resolveAndClear(ObjectReference* handle, bool allowNull) {
    return Engine_resolve(handle, allowNull, true);
}

bool Engine_destroy(ObjectReference* handle) {
    EngineCore* defaultEngine = DefaultEngine_core();
    if (!defaultEngine) return gUnloaded;
    CoreServices_setError(defaultEngine, QU_ERR_NONE, nullptr);
    EngineHandleObject* object;
    bool owner = false;
    {
        MutexGuard guard(&defaultEngine->mutex);
        object = HandleCache_lookup(defaultEngine, handle);
        // The flag is tested and set under the mutex, so of two threads destroying the same handle
        // exactly one becomes the owner.
        if (object && !object->destroyed) object->destroyed = owner = true;
    }
    if (!object) return Engine_invalid(defaultEngine);
    if (!owner) return true;  // an earlier or concurrent call does the work
    // The shutdown comes first because it needs the engine alive; releasing the handle may then
    // destroy it.
    ReferenceTable_shutdown(object->core);
    Handle_release(defaultEngine, handle);
    return true;
}

void Engine_releaseHandle(ObjectReference* handle) {
    if (EngineCore* defaultEngine = DefaultEngine_core()) Handle_release(defaultEngine, handle);
}

// Resolves without clearing, so that only the given code is written to the engine's record.
void Engine_setError(ObjectReference* handle, uint32_t code) {
    if (EngineCore* engine = Engine_resolve(handle, true, false)) CoreServices_setError(engine, code, nullptr);
}

uint32_t Engine_getError(ObjectReference* handle, const char** message) {
    // The errors must not be cleared while resolving, or the code asked for would be wiped before
    // it is read.
    if (EngineCore* engine = Engine_resolve(handle, true, false)) return CoreServices_getError(engine, message);
    if (message) *message = kMessageInvalidEngine;
    return QU_ERR_INVALID_ENGINE;
}

}  // namespace qu

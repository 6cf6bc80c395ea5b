/*
 * Keeps the resources that scripts load in a hash table keyed by path text, finds the files they
 * name, and attaches or detaches them. A command turns its file name into a path that the cache
 * holds or the file system confirms, then looks up or loads the object and hands it to the run's
 * target. Storing an object and purging idle entries work on the same table. Its mutex is released
 * between finding a path and using it, so the second step looks the entry up afresh. An entry owns
 * its key and one reference to its resource.
 */
#include "lang/configuration/resource_cache.h"

#include <atomic>
#include <cstring>

#include "base/string/engine_string.h"
#include "core/memory/byte_buffer.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/thread/clock.h"
#include "core/type/type_registry.h"
#include "document/pool/string_pool.h"
#include "io/path/path.h"
#include "core/engine/error_scope.h"

namespace qu {
namespace {

std::atomic<ResourceClock> resourceClock{nullptr};

// A power of two, because a bucket is picked with hash & (capacity - 1), and doubling keeps it
// one. A hash of 53 lands in bucket 5 of 16 but in bucket 21 of 32, so growing has to relink the
// entries.
constexpr uint32_t kFirstCapacity = 16;

void say(EngineCore* engine, TextPrinter* printer, const char* format, const char* text) {
    if (printer) TextPrinter_printf(engine, printer, format, text ? text : "");
}

void linkAtHead(ResourceCacheEntry** buckets, uint32_t capacity, ResourceCacheEntry* entry) {
    uint32_t b = ResourceCache_hash(entry->key) & (capacity - 1);
    entry->next = buckets[b];
    buckets[b] = entry;
}

// Doubles the table by relinking the entries themselves, so a pointer to an entry stays valid
// across the growth. The capacity is computed in 64 bits: 0x80000000 doubled would wrap to 0 in
// 32, and growth stops there.
void grow(EngineCore* engine, ResourceCache* cache) {
    uint64_t capacity = uint64_t(cache->capacity) * 2;
    if (capacity > 0x80000000u) return;
    auto* buckets = static_cast<ResourceCacheEntry**>(
        CoreServices_allocateZeroed(engine, sizeof(ResourceCacheEntry*), capacity));
    if (!buckets) return;  // the old table serves on
    for (uint32_t b = 0; b < cache->capacity; ++b)
        for (ResourceCacheEntry* entry = cache->buckets[b]; entry;) {
            // Read before linkAtHead, which overwrites entry->next with the chain of the new
            // bucket.
            ResourceCacheEntry* next = entry->next;
            linkAtHead(buckets, uint32_t(capacity), entry);
            entry = next;
        }
    CoreServices_free(engine, cache->buckets);
    cache->buckets = buckets;
    cache->capacity = uint32_t(capacity);
    // Three quarters: 16 buckets take 12 entries, and the 13th doubles them to 32 with a threshold
    // of 24.
    cache->threshold = uint32_t(capacity * 3 / 4);
}

ResourceCacheEntry* find(EngineCore* engine, ResourceCache* cache, const Path* key, uint32_t hash) {
    if (!cache->capacity) return nullptr;
    for (ResourceCacheEntry* entry = cache->buckets[hash & (cache->capacity - 1)]; entry; entry = entry->next)
        if (EngineString_equals(engine, &entry->key->string, &key->string)) return entry;
    return nullptr;
}

// Gives up the entry's key and its reference to the resource, which is still null when a load or a
// retain failed. The entry must be out of its chain first, or a later lookup would walk into freed
// memory.
void freeEntry(EngineCore* engine, ResourceCacheEntry* entry) {
    if (entry->key) TypeRegistry_destroyObject(engine, entry->key);
    if (entry->resource) RefCountedObject_release(engine, entry->resource);
    CoreServices_free(engine, entry);
}

// Unlinks an entry from its bucket; the caller frees it.
void unlink(ResourceCache* cache, ResourceCacheEntry* entry) {
    // Walks the links rather than the entries, so that removing the head and removing a later
    // entry are the same assignment. The key must still be alive, since its hash names the bucket.
    ResourceCacheEntry** at = &cache->buckets[ResourceCache_hash(entry->key) & (cache->capacity - 1)];
    while (*at && *at != entry) at = &(*at)->next;
    if (*at) {
        *at = entry->next;
        --cache->count;
    }
}

}  // namespace

void ResourceCache_setClock(ResourceClock clock) { resourceClock.store(clock, std::memory_order_release); }

int64_t ResourceCache_now(EngineCore* engine) {
    ResourceClock clock = resourceClock.load(std::memory_order_acquire);
    return clock ? clock(engine) : Clock_now(engine);
}

uint32_t ResourceCache_hash(const Path* key) {
    return XxHash32_hashWithSeed(0, key->string.buffer.bytes, int32_t(key->string.buffer.length));
}

// With created 1 the entry owns the key and has no resource yet: the caller fills it or takes the
// entry out again. With created 0, and on NULL, the key is still the caller's to destroy. The hash
// must come from ResourceCache_hash, because grow and unlink compute it again from the key.
ResourceCacheEntry* ResourceCache_findOrInsert(EngineCore* engine, ResourceCache* cache, Path* key, uint32_t hash,
                                               uint8_t* created) {
    *created = 0;
    if (!cache->capacity) {
        cache->buckets = static_cast<ResourceCacheEntry**>(
            CoreServices_allocateZeroed(engine, sizeof(ResourceCacheEntry*), kFirstCapacity));
        if (!cache->buckets) return nullptr;
        cache->capacity = kFirstCapacity;
        cache->threshold = kFirstCapacity * 3 / 4;
    }
    if (ResourceCacheEntry* entry = find(engine, cache, key, hash)) return entry;
    auto* entry = static_cast<ResourceCacheEntry*>(CoreServices_allocateZeroed(engine, sizeof(ResourceCacheEntry), 1));
    if (!entry) return nullptr;
    entry->key = key;
    uint32_t b = hash & (cache->capacity - 1);
    entry->next = cache->buckets[b];
    cache->buckets[b] = entry;
    ++cache->count;
    *created = 1;
    if (cache->count > cache->threshold) grow(engine, cache);
    return entry;
}

// With now at 10,000,000 and an age of 5,000,000, an entry last used at 4,000,000 goes and one
// used at 6,000,000 stays. A purge drops the cache's reference; an object that a target still
// holds a reference to lives on.
bool ConfigurationManager_purgeResources(EngineCore* engine, ConfigurationManager* manager, int64_t age) {
    int64_t now = ResourceCache_now(engine);
    MutexGuard guard(&manager->resourceCacheMutex);
    ResourceCache* cache = &manager->resourceCache;
    for (uint32_t b = 0; b < cache->capacity; ++b) {
        // The link that leads to the entry. After a removal it stays put, because it already
        // points to the following entry.
        ResourceCacheEntry** at = &cache->buckets[b];
        while (ResourceCacheEntry* entry = *at) {
            if (now - entry->lastUse >= age) {
                *at = entry->next;
                --cache->count;
                freeEntry(engine, entry);
            } else {
                at = &entry->next;
            }
        }
    }
    return true;
}

bool ConfigurationManager_storeResource(EngineCore* engine, ConfigurationManager* manager, Path* path, void* object) {
    if (!path || !object) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    auto* activatable =
        static_cast<const IActivatableImplementation*>(Object_queryInterface(engine, object, QU_TYPE_IACTIVATABLE));
    ErrorScope scope(engine);
    if (activatable && activatable->isActive && !activatable->isActive(engine, object))
        return Error_fail(engine, QU_ERR_INVALID_STATE);
    scope.recover();
    // Held across the write of the file as well, so that the entry looked up before it is still in
    // the table when its object is replaced.
    MutexGuard guard(&manager->resourceCacheMutex);
    ResourceCache* cache = &manager->resourceCache;
    uint32_t hash = ResourceCache_hash(path);
    // A read-only entry is refused before the file is touched.
    ResourceCacheEntry* entry = find(engine, cache, path, hash);
    if (entry && !entry->isMutable) return Error_fail(engine, QU_ERR_INVALID_STATE);
    if (!MediaRegistry_store(engine, manager->mediaRegistry, object, path, nullptr, nullptr)) return false;
    uint8_t created = 0;
    if (!entry) {
        auto* key = static_cast<Path*>(Object_clone(engine, path));
        entry = key ? ResourceCache_findOrInsert(engine, cache, key, hash, &created) : nullptr;
        if (!entry) {
            if (key) TypeRegistry_destroyObject(engine, key);
            return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
        }
    }
    // The new reference first: a failure leaves the entry as it was.
    if (!RefCountedObject_retain(engine, object)) {
        if (created) {
            unlink(cache, entry);
            freeEntry(engine, entry);
        }
        return false;
    }
    // The old reference goes after the new one is held. When the same object is stored again, its
    // count therefore cannot reach zero in between.
    if (entry->resource) RefCountedObject_release(engine, entry->resource);
    entry->resource = object;
    entry->isMutable = 1;
    entry->lastUse = ResourceCache_now(engine);
    return scope.succeed(true);
}

// ---- Finding resource files ------------------------------------------------------------

bool ArchivePath_resolveDots(EngineCore* engine, Path* path) {
    static constexpr char kArchivePrefix[] = "zip://";
    ByteBuffer scratch{};
    const char* text = Path_utf8(engine, path, &scratch);
    if (!text) return false;
    const char* entry = std::strncmp(text, kArchivePrefix, sizeof kArchivePrefix - 1) == 0 ? std::strstr(text, "!/")
                                                                                           : nullptr;
    if (!entry) {
        CoreServices_free(engine, scratch.bytes);
        return true;
    }
    // The entry's components with "." dropped and ".." taking one back.
    ByteBuffer out{};
    bool ok = ByteBuffer_append(engine, 1, &out, reinterpret_cast<const uint8_t*>(text), uint32_t(entry + 2 - text));
    uint32_t entryStart = out.length;
    for (const char* p = entry + 2; ok && *p;) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\') ++end;
        auto n = uint32_t(end - p);
        if (n == 2 && p[0] == '.' && p[1] == '.') {
            if (out.length == entryStart) {
                ok = Error_fail(engine, QU_ERR_CONFIGURATION_COMMAND_FAILED);
                break;
            }
            while (out.length > entryStart && out.bytes[out.length - 1] != '/') --out.length;
            if (out.length > entryStart) --out.length;
        } else if (n && !(n == 1 && p[0] == '.')) {
            static constexpr uint8_t kSlash = '/';
            // No separator is added right after "!/". Empty components were passed over, so "b//c"
            // becomes "b/c" and a trailing slash is dropped.
            ok = (out.length == entryStart || ByteBuffer_append(engine, 1, &out, &kSlash, 1)) &&
                 ByteBuffer_append(engine, 1, &out, reinterpret_cast<const uint8_t*>(p), n);
        }
        p = *end ? end + 1 : end;
    }
    ok = ok && Path_setUtf8(engine, path, reinterpret_cast<const char*>(out.bytes), out.length);
    CoreServices_free(engine, out.bytes);
    CoreServices_free(engine, scratch.bytes);
    return ok;
}

Path* ConfigurationManager_findFile(EngineCore* engine, ConfigurationManager* manager, const TextArray* directories,
                                    const char* name, bool hasSource, bool* refused) {
    *refused = false;
    Path* path = Path_newFromUtf8(engine, QU_PATH_STYLE_GENERIC, name);
    if (!path) return nullptr;
    bool absolute = Path_isAbsolute(engine, path);
    // A bundle's resources are its own: the working directory is no
    // place to look for them.
    // A cached path is taken without asking the file system again: a second
    // run of a script costs no file-system call per resource.
    auto exists = [&](Path* candidate) {
        {
            // Locked for the lookup alone, so the file system is asked without holding up other
            // users of the cache. The answer may be out of date when the path is used.
            MutexGuard guard(&manager->resourceCacheMutex);
            if (find(engine, &manager->resourceCache, candidate, ResourceCache_hash(candidate))) return true;
        }
        return FileSystem_exists(engine, manager->fileSystem, candidate);
    };
    if ((absolute || !hasSource) && exists(path)) return path;
    if (!absolute) {
        for (uint32_t d = 0; d < directories->count; ++d) {
            bool ok = Path_setUtf8(engine, path, directories->items[d], uint32_t(std::strlen(directories->items[d]))) &&
                      Path_appendText(engine, path, name, nullptr);
            if (!ok) break;
            // Comes before the test for existence, so that the resolved text is what is looked up
            // and what later becomes the cache key. Two spellings of one archive entry then share
            // one object.
            if (!ArchivePath_resolveDots(engine, path)) {
                *refused = true;
                TypeRegistry_destroyObject(engine, path);
                return Error_fail(engine, QU_ERR_CONFIGURATION_COMMAND_FAILED, static_cast<Path*>(nullptr));
            }
            if (exists(path)) return path;
        }
    }
    TypeRegistry_destroyObject(engine, path);
    return Error_fail(engine, QU_ERR_NOT_FOUND, static_cast<Path*>(nullptr));
}

// ---- The resource commands ----------------------------------------------------------------

namespace {

bool isMutableCommand(uint32_t command) { return command == kAddMutableResource || command == kRemoveMutableResource; }
bool isAddCommand(uint32_t command) { return command == kAddResource || command == kAddMutableResource; }

bool commandFailed(EngineCore* engine, RunContext* run, const ResourceRequest& request) {
    say(engine, run->printer, "error: %s failed\n", request.line);
    return Error_fail(engine, QU_ERR_CONFIGURATION_COMMAND_FAILED);
}

// What happens to the file once it is found, under resourceCacheMutex; the
// path is taken (kept as the key of a new entry or destroyed).
enum class Outcome { kDone, kConflict, kLoadFailed, kAttachFailed, kNoMemory };

// A remove command for a path not yet cached loads the object too, since detach needs it. The
// mutex is held to the end, so a purge cannot free the entry between its lookup and the attach or
// detach.
Outcome useCached(EngineCore* engine, ConfigurationManager* manager, RunContext* run, const ResourceRequest& request,
                  Path* path) {
    bool wantMutable = isMutableCommand(request.command);
    MutexGuard guard(&manager->resourceCacheMutex);
    ResourceCache* cache = &manager->resourceCache;
    uint8_t created = 0;
    ResourceCacheEntry* entry = ResourceCache_findOrInsert(engine, cache, path, ResourceCache_hash(path), &created);
    if (!entry) {
        TypeRegistry_destroyObject(engine, path);
        return Outcome::kNoMemory;
    }
    if (created) {
        uint8_t shared = 0;
        void* object = MediaRegistry_loadWithOptions(engine, manager->mediaRegistry, path, nullptr,
                                                     wantMutable ? "nomap" : nullptr, &shared, run->printer);
        if (object && !shared && !RefCountedObject_retainOrDestroy(engine, object)) object = nullptr;
        if (!object) {
            // A failed load is not remembered: the entry goes, and with it the path it owns as
            // key, so a later command tries the file again.
            unlink(cache, entry);
            freeEntry(engine, entry);
            return Outcome::kLoadFailed;
        }
        entry->resource = object;
        entry->isMutable = wantMutable;
    } else {
        TypeRegistry_destroyObject(engine, path);
        if (bool(entry->isMutable) != wantMutable) {
            say(engine, run->printer, "error: %s resource already loaded with a different mutable state\n",
                request.name);
            return Outcome::kConflict;
        }
    }
    if (!entry->resource) return Outcome::kDone;
    entry->lastUse = ResourceCache_now(engine);
    entry->isMutable = wantMutable;
    auto* attach = static_cast<const IAttachTargetImplementation*>(
        Object_queryInterface(engine, run->target, QU_TYPE_IATTACH_TARGET));
    if (isAddCommand(request.command)) {
        if (!attach || !attach->attach || !attach->attach(engine, run->target, entry->resource))
            return Outcome::kAttachFailed;
    } else if (attach && attach->detach) {
        attach->detach(engine, run->target, entry->resource);
    }
    return Outcome::kDone;
}

}  // namespace

bool ResourceCache_runCommand(EngineCore* engine, ConfigurationManager* manager, RunContext* run,
                              const ResourceRequest& request) {
    ErrorScope scope(engine);
    bool refused = false;
    Path* path = ConfigurationManager_findFile(engine, manager, &run->runDirectories, request.name,
                                               request.source != nullptr, &refused);
    if (refused) return commandFailed(engine, run, request);
    if (!path) {
        // A missing file fails the two read-only commands, while the mutable ones go on, so a
        // script may name a file that is not there yet.
        if (request.command == kAddResource || request.command == kRemoveResource)
            return commandFailed(engine, run, request);
        return scope.succeed(true);
    }
    if (!run->target) {
        TypeRegistry_destroyObject(engine, path);
        return scope.succeed(true);
    }
    switch (useCached(engine, manager, run, request, path)) {
        case Outcome::kDone: return scope.succeed(true);
        // The message was printed by useCached, so none is added here.
        case Outcome::kConflict: return false;
        case Outcome::kNoMemory: return commandFailed(engine, run, request);
        case Outcome::kLoadFailed:
            if (request.command == kAddResource) return commandFailed(engine, run, request);
            return scope.succeed(true);  // the other three never fail on a file that does not load
        case Outcome::kAttachFailed:
            if (request.command == kAddResource) return commandFailed(engine, run, request);
            return scope.succeed(true);
    }
    return false;
}

}  // namespace qu

// The resource cache of a configuration manager: every resource a script
// loaded, keyed by the text of its path (two texts of one file are two
// entries), so that configuring many targets with one bundle loads each
// file once and attaches the same object to each. Entries unused for a
// while go when a run ends. Every access holds resourceCacheMutex, also
// during the load and the target's attach or detach.
#pragma once

#include "lang/configuration/configuration_manager.h"

namespace qu {

// The clock of the cache (microseconds since 1970); tests set their own.
using ResourceClock = int64_t (*)(EngineCore* engine);
// NULL puts the engine clock back.
void ResourceCache_setClock(ResourceClock clock);
int64_t ResourceCache_now(EngineCore* engine);

// The entry of the key (created 0), or a new zeroed entry holding the key
// at the head of its bucket (created 1); NULL when memory fails.
ResourceCacheEntry* ResourceCache_findOrInsert(EngineCore* engine, ResourceCache* cache, Path* key, uint32_t hash,
                                               uint8_t* created);
uint32_t ResourceCache_hash(const Path* key);

// The four resource commands. `name` is the file argument; `line` the
// script line as read up to the end of that argument, for messages.
// False when the command fails the script.
struct ResourceRequest {
    uint32_t command;  // kAddResource .. kRemoveMutableResource
    const char* name;
    const char* line;
    Path* source;      // of the script, or NULL
};
bool ResourceCache_runCommand(EngineCore* engine, ConfigurationManager* manager, RunContext* run,
                              const ResourceRequest& request);

// The first existing file of `name`: the name itself when it is absolute
// or the script has no source, then each run directory in order; a path
// the cache holds counts as existing (its object is already loaded). A
// relative name that would climb above the root of an archive fails
// (`*refused` set). NULL with QU_ERR_NOT_FOUND when nothing exists.
Path* ConfigurationManager_findFile(EngineCore* engine, ConfigurationManager* manager, const TextArray* directories,
                                    const char* name, bool hasSource, bool* refused);
// Resolves "." and ".." inside the entry part of an archive path
// ("zip://archive!/entry"), which the archive itself does not accept;
// false (QU_ERR_CONFIGURATION_COMMAND_FAILED) when ".." would climb above
// the archive's root. Native paths are left as they are.
bool ArchivePath_resolveDots(EngineCore* engine, Path* path);

}  // namespace qu

// The configuration manager (ConfigurationManager, type 256): resource
// directories where bundles are searched, string variables that scripts
// reference as ${name}, the resource cache shared by every run, and the
// interned names of the script commands. Two mutexes, never held together:
// one for directories and variables, one for the cache.
#pragma once

#include <quillora/quillora.h>

#include "core/thread/thread_service.h"
#include "core/type/class_kit.h"
#include "io/filesystem/file_system.h"
#include "io/media/media_registry.h"
#include "lang/configuration/configuration_bundle.h"

namespace qu {

constexpr uint32_t kConfigurationManagerTypeId = QU_TYPE_CONFIGURATION_MANAGER;
constexpr uint32_t kScriptCommandCount = 53;
// Commands 1 to 5 run in every kind of run: AddResDir and the resource commands.
enum ScriptCommand : uint32_t {
    kAddResDir = 0,
    kAddResource = 1,
    kAddMutableResource = 2,
    kRemoveResource = 3,
    kRemoveMutableResource = 4,
};
// Entries unused for this long go at the end of a run.
constexpr int64_t kResourceMaxIdleMicroseconds = 180000000;

using ::ConfigurationManager;
using ::ConfigurationManagerMethods;
using ::RunContext;
using ::TextArray;

struct ResourceCacheEntry {
    ResourceCacheEntry* next;  // of the same bucket
    Path* key;                 // owned
    void* resource;            // one reference owned
    int64_t lastUse;           // microseconds since 1970
    uint8_t isMutable;
};

struct ResourceCache {
    ResourceCacheEntry** buckets;
    uint32_t capacity;
    uint32_t count;
    uint32_t threshold;
};

}  // namespace qu

struct ConfigurationManager {
    RefCountedObject base;
    qu::FileSystem* fileSystem;        // internally referenced
    qu::MediaRegistry* mediaRegistry;  // internally referenced
    TextArray resourceDirectories;
    JsonStore* variables;
    JsonCell* variablesRoot;
    Mutex variablesMutex;
    qu::ResourceCache resourceCache;
    Mutex resourceCacheMutex;
    StringSet* commands;
    const uint8_t* commandNames[qu::kScriptCommandCount];  // interned, in table order
};

namespace qu {

extern const char* const kScriptCommandNames[kScriptCommandCount];

void ConfigurationManager_reset(EngineCore* engine, ConfigurationManager* manager);
bool ConfigurationManager_addResourceDirectory(EngineCore* engine, ConfigurationManager* manager,
                                               const char* directory);
bool ConfigurationManager_listBundles(EngineCore* engine, ConfigurationManager* manager, BundleNameCallback callback,
                                      void* user);
bool ConfigurationManager_findBundles(EngineCore* engine, ConfigurationManager* manager, const char* name,
                                      TextPrinter* printer, ConfigurationBundleArray* out);
bool ConfigurationManager_listBundleConfigurations(EngineCore* engine, ConfigurationManager* manager,
                                                   const ConfigurationBundleArray* bundles,
                                                   BundleConfigurationCallback callback, void* user);
bool ConfigurationManager_listConfigurations(EngineCore* engine, ConfigurationManager* manager, const char* name,
                                             BundleConfigurationCallback callback, void* user);
void ConfigurationManager_initRunContext(EngineCore* engine, ConfigurationManager* manager, RunContext* run,
                                         int32_t kind, ConfigurationSettings* settings, TextPrinter* printer);
bool ConfigurationManager_beginRun(EngineCore* engine, ConfigurationManager* manager, RunContext* run, void* target,
                                   ConfigurationSettings* settings, TextPrinter* printer);
bool ConfigurationManager_runScript(EngineCore* engine, ConfigurationManager* manager, RunContext* run,
                                    const char* script, Path* source);
bool ConfigurationManager_applyConfiguration(EngineCore* engine, ConfigurationManager* manager, RunContext* run,
                                             ConfigurationBundle* bundle, const char* configuration);
bool ConfigurationManager_configureByNames(EngineCore* engine, ConfigurationManager* manager, RunContext* run,
                                           const char* bundle, const char* configuration);
bool ConfigurationManager_endRun(EngineCore* engine, ConfigurationManager* manager, RunContext* run);
bool ConfigurationManager_setVariable(EngineCore* engine, ConfigurationManager* manager, const char* name,
                                      const char* value);
bool ConfigurationManager_getVariable(EngineCore* engine, ConfigurationManager* manager, const char* name,
                                      ByteBuffer* out);
bool ConfigurationManager_purgeResources(EngineCore* engine, ConfigurationManager* manager, int64_t age);
bool ConfigurationManager_storeResource(EngineCore* engine, ConfigurationManager* manager, Path* path, void* object);

// Replaces the placeholders ${name} of the buffer by the variables' values;
// false when the line would outgrow the buffer's 32-bit length or memory.
bool ConfigurationManager_expandVariables(EngineCore* engine, ConfigurationManager* manager, ByteBuffer* buffer);
bool ConfigurationManager_isValidVariableName(const uint8_t* begin, const uint8_t* end);
// Replaces `count` bytes at `offset` (clipped to the length) by n bytes
// (zeros for NULL); false, buffer unchanged, when the length would pass
// 32 bits or memory fails. Keeps room for a NUL behind the bytes.
bool ByteBuffer_replaceRange(EngineCore* engine, ByteBuffer* buffer, uint32_t offset, uint32_t count,
                             const uint8_t* bytes, uint32_t n);

// The kind of a target by its type id; QU_TARGET_KIND_UNKNOWN for others.
int32_t TargetKind_ofTypeId(uint32_t typeId);

// Frees every text of the array and the array itself.
void TextArray_clear(EngineCore* engine, TextArray* array);
// Appends a copy of the text; false (array unchanged) when memory fails.
bool TextArray_appendCopy(EngineCore* engine, TextArray* array, const char* text);

inline const ConfigurationManagerMethods* ConfigurationManager_methods(const ConfigurationManager* manager) {
    return reinterpret_cast<const ConfigurationManagerMethods*>(manager->base.methods);
}

extern const TypeRecord ConfigurationManager_typeRecord;

}  // namespace qu

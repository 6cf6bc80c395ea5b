// Finding, loading and attaching component libraries.
#include "library/component_loader.h"

#include <cstdlib>
#include <cstring>

#include "core/engine/core_services.h"
#include "core/engine/default_engine.h"
#include "core/engine/loader_lock.h"
#include "library/engine_dispatch.h"
#include "library/library_load.h"
#include "platform/platform.h"

namespace qu {
namespace {

constexpr uint32_t kAttachNameLimit = 256;  // names this long or longer are refused
constexpr uint32_t kLookupNameLimit = 100;  // the type lookup stops at such a name
constexpr size_t kFileNameCapacity = 1024;

// One node per loaded library, newest first; allocated with the C runtime
// because it outlives every engine. Guarded by the loader lock.
struct ComponentModule {
    void* module;
    char name[kComponentNameMax + 1];
    ComponentModule* next;
};
ComponentModule* gModules = nullptr;

bool Name_isCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The caller holds the loader lock.
void* Module_find(const char* name, uint32_t length) {
    for (ComponentModule* node = gModules; node; node = node->next)
        if (std::strlen(node->name) == length && std::memcmp(node->name, name, length) == 0) return node->module;
    return nullptr;
}

// The caller holds the loader lock.
void* Module_open(const char* name, uint32_t length) {
    uint32_t directoryLength;
    const char* directory = Library_moduleDirectory(&directoryLength);
    if (!directory) return nullptr;  // never hand a bare name to the loader's search path
    char file[kFileNameCapacity];
    size_t prefix = sizeof kComponentFilePrefix - 1, suffix = sizeof kComponentFileSuffix - 1;
    if (size_t(directoryLength) + prefix + length + suffix + 1 > sizeof file) return nullptr;
    char* at = file;
    at = static_cast<char*>(std::memcpy(at, directory, directoryLength)) + directoryLength;
    at = static_cast<char*>(std::memcpy(at, kComponentFilePrefix, prefix)) + prefix;
    at = static_cast<char*>(std::memcpy(at, name, length)) + length;
    std::memcpy(at, kComponentFileSuffix, suffix + 1);
    void* module = platform::Library_open(file);
    if (!module) return nullptr;
    auto* node = static_cast<ComponentModule*>(std::calloc(1, sizeof(ComponentModule)));
    if (!node) {
        platform::Library_close(module);
        return nullptr;
    }
    node->module = module;
    std::memcpy(node->name, name, length);
    node->next = gModules;
    gModules = node;
    return module;
}

bool Table_isComponent(const ComponentTable* table) { return table && table->magic == QU_COMPONENT_TABLE_MAGIC; }

// Calls `visit(name, length)` for each configured name in order until it
// answers false; answers whether the walk ran through.
template <class Visit>
bool ConfiguredComponents_forEach(Visit visit) {
    const char* list = std::getenv(kComponentListVariable);
    if (!list) return true;
    while (*list) {
        const char* end = std::strchr(list, ',');
        size_t length = end ? size_t(end - list) : std::strlen(list);
        if (length > 0 && !visit(list, length)) return false;
        list += length;
        if (*list == ',') ++list;
    }
    return true;
}

struct TypeSearch {
    uint32_t typeId;
    bool aliasAware;
};

// Goes on while the record is not the one searched for.
bool TypeSearch_visit(EngineCore*, const TypeRecord* record, void* user) {
    auto* search = static_cast<const TypeSearch*>(user);
    uint32_t id = search->aliasAware && record->aliasId != QU_TYPE_ID_NONE ? record->aliasId : record->id;
    return id != search->typeId;
}

// Attach failures are recorded in the DefaultEngine; without one, nothing is.
template <class Result = bool>
Result Attach_fail(uint32_t code, Result failure = Result{}) {
    EngineCore* defaultEngine = DefaultEngine_core();
    return defaultEngine ? Error_fail(defaultEngine, code, failure) : failure;
}

}  // namespace

bool ComponentName_isValid(const char* name, uint32_t length) {
    if (!name || length == 0 || length > kComponentNameMax) return false;
    for (uint32_t i = 0; i < length; ++i)
        if (!Name_isCharacter(name[i])) return false;
    return true;
}

const ComponentTable* ComponentLoader_load(const char* name, uint32_t length) {
    if (!ComponentName_isValid(name, length)) return nullptr;
    Mutex* lock = LoaderLock_get();
    if (!lock) return nullptr;
    void* module;
    {
        MutexGuard guard(lock);
        module = Module_find(name, length);
        if (!module) module = Module_open(name, length);
    }
    if (!module) return nullptr;
    char symbol[sizeof kComponentFilePrefix + kComponentNameMax];
    std::memcpy(symbol, kComponentFilePrefix, sizeof kComponentFilePrefix - 1);
    std::memcpy(symbol + sizeof kComponentFilePrefix - 1, name, length);
    symbol[sizeof kComponentFilePrefix - 1 + length] = 0;
    return static_cast<const ComponentTable*>(platform::Library_symbol(module, symbol));
}

void ComponentLoader_unloadAll() {
    while (ComponentModule* node = gModules) {
        gModules = node->next;
        platform::Library_close(node->module);
        std::free(node);
    }
}

int32_t Engine_attachComponent(ObjectReference* handle, const char* name) {
    size_t length = name ? std::strlen(name) : 0;
    if (length >= kAttachNameLimit || !ComponentName_isValid(name, static_cast<uint32_t>(length)))
        return Attach_fail(QU_ERR_INVALID_ARGUMENT, -1);
    const ComponentTable* table = ComponentLoader_load(name, static_cast<uint32_t>(length));
    if (!table) return 0;
    if (!Table_isComponent(table)) return 1;
    for (const ComponentDependency* dependency = table->dependencies; dependency; dependency = dependency->next) {
        if (dependency->name && std::strcmp(dependency->name, "Engine") == 0 &&
            dependency->version != QU_ENGINE_VERSION)
            return Attach_fail(QU_ERR_INVALID_VERSION, -1);
    }
    if (!table->attach || !table->attach(&Engine_dispatchTable, handle, nullptr, nullptr)) return -1;
    return 1;
}

bool Engine_attachConfiguredComponents(ObjectReference* handle) {
    return ConfiguredComponents_forEach([&](const char* name, size_t length) {
        char copy[kAttachNameLimit];
        if (length >= sizeof copy) return Attach_fail(QU_ERR_INVALID_ARGUMENT);
        std::memcpy(copy, name, length);
        copy[length] = 0;
        int32_t attached = Engine_attachComponent(handle, copy);
        if (attached == 0) return Attach_fail(QU_ERR_NOT_FOUND);
        return attached > 0;
    });
}

const void* Engine_findServiceOfType(ObjectReference* handle, uint32_t typeId, bool aliasAware) {
    EngineCore* engine = Engine_resolve(handle, false, false);
    if (!engine) return nullptr;
    const ComponentTable* declaring = nullptr;
    TypeSearch search = {typeId, aliasAware};
    ConfiguredComponents_forEach([&](const char* name, size_t length) {
        if (length >= kLookupNameLimit) return false;
        const ComponentTable* table = ComponentLoader_load(name, static_cast<uint32_t>(length));
        if (!Table_isComponent(table) || !table->enumerateTypes) return true;
        if (table->enumerateTypes(engine, TypeSearch_visit, &search)) return true;
        declaring = table;
        return false;
    });
    return declaring ? static_cast<const void*>(declaring) : &Engine_dispatchTable;
}

}  // namespace qu

#include "lang/configuration/configuration_manager.h"
#include "lang/configuration/configuration_context.h"

#include <cstring>

#include "base/charset/charset_registry.h"
#include "base/collections/string_set.h"
#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/type/type_registry.h"
#include "document/json/json_store.h"
#include "io/path/path.h"
#include "core/engine/error_scope.h"

namespace qu {

const char* const kScriptCommandNames[kScriptCommandCount] = {
    "AddResDir",
    "AddResource",
    "AddMutableResource",
    "RemoveResource",
    "RemoveMutableResource",
    "DiscardCaseVariations",
    "DiscardAccentuationVariations",
    "SetCharListSize",
    "SetWordListSize",
    "SetTextListSize",
    "SetSpeedQualityCompromise",
    "SetOverrideAccentuationScheme",
    "SetOverrideCasingScheme",
    "SetSpellingDistortion",
    "SetGlyphDistortion",
    "EnableOutOfLexicon",
    "SetCharacters",
    "EnableTypesetOfSpaces",
    "EnablePredictor",
    "SetWordCompletionListSize",
    "SetWordPredictionListSize",
    "EnableRotatedText",
    "SetGuideAttractionThreshold",
    "DisableResultFiltering",
    "EnableDetailedCost",
    "EnablePartialResult",
    "SetHalfWidthFullWidthScheme",
    "SetInputType",
    "EnableAlienCharacters",
    "SetTextLineTypesetWeightMax",
    "DisableHyphenatedBreak",
    "UseTextAnalyzer",
    "DisableLineExtractionPostProcessing",
    "SetSuperimposedScheme",
    "EnableWriterAdaptation",
    "EnableTransliteration",
    "AddWord",
    "ForceAlignment",
    "DisableDashApostropheMerge",
    "SetRejectDetectionSensitivity",
    "SetScratchOutDetectionSensitivity",
    "SetModelDetectionSensitivity",
    "SetAlignmentStrength",
    "SetCongruenceStrength",
    "SetConnectionStrength",
    "SetBeautifierAlignmentStrength",
    "SetBeautifierCongruenceStrength",
    "SetBeautifierConnectionStrength",
    "SetProcessingLevel",
    "SetAnalyzerProcessingLevel",
    "SetTextRecognizerConf",
    "SetShapeRecognizerConf",
    "SetShapeBeautifierConf",
};

namespace {

constexpr const char* kBundleSuffixes[] = {".conf", ".lang"};
constexpr const char* kScriptKey = "Configuration-Script";

void say(EngineCore* engine, TextPrinter* printer, const char* format, const char* text = "") {
    if (printer) TextPrinter_printf(engine, printer, format, text ? text : "");
}

// A path of the generic style: the directory and the name as components,
// then the suffix bytes; NULL with the error recorded.
Path* makePath(EngineCore* engine, const char* directory, const char* name, const char* suffix) {
    Path* path = Path_new(engine, QU_PATH_STYLE_GENERIC, nullptr);
    if (!path) return nullptr;
    bool ok = (!directory || Path_appendText(engine, path, directory, nullptr)) &&
              Path_appendText(engine, path, name, nullptr);
    if (ok && suffix) {
        ByteBuffer scratch{};
        const char* text = Path_utf8(engine, path, &scratch);
        ByteBuffer joined{};
        ok = text && ByteBuffer_append(engine, 1, &joined, reinterpret_cast<const uint8_t*>(text),
                                       uint32_t(std::strlen(text))) &&
             ByteBuffer_append(engine, 1, &joined, reinterpret_cast<const uint8_t*>(suffix),
                               uint32_t(std::strlen(suffix))) &&
             Path_setUtf8(engine, path, reinterpret_cast<const char*>(joined.bytes), joined.length);
        CoreServices_free(engine, joined.bytes);
        CoreServices_free(engine, scratch.bytes);
    }
    if (!ok) {
        TypeRegistry_destroyObject(engine, path);
        return nullptr;
    }
    return path;
}

// Paths owned by a frame.
struct PathList {
    EngineCore* engine;
    Path** items = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    explicit PathList(EngineCore* e) : engine(e) {}
    ~PathList() {
        for (uint32_t i = 0; i < count; ++i) TypeRegistry_destroyObject(engine, items[i]);
        CoreServices_free(engine, items);
    }
    PathList(const PathList&) = delete;
    PathList& operator=(const PathList&) = delete;
    // Takes the path; destroys it when the list cannot grow.
    bool push(Path* path) {
        if (!GrowthRule_reserve(engine, items, capacity, uint64_t(count) + 1)) {
            TypeRegistry_destroyObject(engine, path);
            return false;
        }
        items[count++] = path;
        return true;
    }
};

// The bundle files of a name: the name itself when it names a file, else
// each directory in order with ".conf" before ".lang". Called under
// variablesMutex.
bool findBundleFiles(EngineCore* engine, ConfigurationManager* manager, const char* name, PathList& found) {
    Path* itself = makePath(engine, nullptr, name, nullptr);
    if (!itself) return Error_failUnlessHeld(engine, QU_ERR_NOT_FOUND);
    ErrorScope scope(engine);
    if (FileSystem_exists(engine, manager->fileSystem, itself)) return found.push(itself);
    TypeRegistry_destroyObject(engine, itself);
    for (uint32_t d = 0; d < manager->resourceDirectories.count; ++d) {
        for (const char* suffix : kBundleSuffixes) {
            Path* candidate = makePath(engine, manager->resourceDirectories.items[d], name, suffix);
            if (!candidate) return Error_failUnlessHeld(engine, QU_ERR_NOT_FOUND);
            if (!FileSystem_exists(engine, manager->fileSystem, candidate)) {
                TypeRegistry_destroyObject(engine, candidate);
                continue;
            }
            if (!found.push(candidate)) return Error_failUnlessHeld(engine, QU_ERR_NOT_FOUND);
        }
    }
    return scope.succeed(true);
}

bool appendBundle(EngineCore* engine, ConfigurationBundleArray* out, ConfigurationBundle* bundle) {
    if (!GrowthRule_reserve(engine, out->items, out->capacity, uint64_t(out->count) + 1)) return false;
    out->items[out->count++] = bundle;
    return true;
}

void releaseBundles(EngineCore* engine, ConfigurationBundleArray* bundles) {
    for (uint32_t i = 0; i < bundles->count; ++i) RefCountedObject_release(engine, bundles->items[i]);
    CoreServices_free(engine, bundles->items);
    *bundles = ConfigurationBundleArray{};
}

// Bundles found by name, released with the frame.
struct FoundBundles {
    EngineCore* engine;
    ConfigurationBundleArray array{};
    explicit FoundBundles(EngineCore* e) : engine(e) {}
    ~FoundBundles() { releaseBundles(engine, &array); }
    FoundBundles(const FoundBundles&) = delete;
    FoundBundles& operator=(const FoundBundles&) = delete;
};

bool hasScript(EngineCore* engine, ConfigurationBundle* bundle, const char* configuration) {
    return ConfigurationBundle_getValue(engine, bundle, configuration, kScriptKey, nullptr) != nullptr;
}

}  // namespace

// ---- Resource directories and bundles ---------------------------------------------------

void TextArray_clear(EngineCore* engine, TextArray* array) {
    for (uint32_t i = 0; i < array->count; ++i) CoreServices_free(engine, array->items[i]);
    CoreServices_free(engine, array->items);
    *array = TextArray{};
}

bool TextArray_appendCopy(EngineCore* engine, TextArray* array, const char* text) {
    size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(CoreServices_allocate(engine, 1, length + 1));
    if (!copy) return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
    std::memcpy(copy, text, length + 1);
    if (!GrowthRule_reserve(engine, array->items, array->capacity, uint64_t(array->count) + 1)) {
        CoreServices_free(engine, copy);
        return false;
    }
    array->items[array->count++] = copy;
    return true;
}

void ConfigurationManager_reset(EngineCore* engine, ConfigurationManager* manager) {
    MutexGuard guard(&manager->variablesMutex);
    TextArray_clear(engine, &manager->resourceDirectories);
}

bool ConfigurationManager_addResourceDirectory(EngineCore* engine, ConfigurationManager* manager,
                                               const char* directory) {
    if (!directory) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    MutexGuard guard(&manager->variablesMutex);
    return TextArray_appendCopy(engine, &manager->resourceDirectories, directory);
}

bool ConfigurationManager_findBundles(EngineCore* engine, ConfigurationManager* manager, const char* name,
                                      TextPrinter* printer, ConfigurationBundleArray* out) {
    if (!name || !out) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    ErrorScope scope(engine);
    PathList files(engine);
    {
        MutexGuard guard(&manager->variablesMutex);
        if (!findBundleFiles(engine, manager, name, files)) return false;
    }
    if (files.count == 0) {
        say(engine, printer, "error: no such configuration bundle %s\n", name);
        return Error_fail(engine, QU_ERR_NO_SUCH_BUNDLE);
    }
    TypeHandle bundleType = TypeRegistry_find(engine, kConfigurationBundleTypeId);
    uint32_t first = out->count;
    for (uint32_t i = 0; i < files.count; ++i) {
        uint8_t shared = 0;
        void* object = MediaRegistry_load(engine, manager->mediaRegistry, files.items[i], nullptr, &shared, printer);
        if (!object) continue;  // a file that does not load is skipped
        if (!bundleType || !Object_isInstanceOf(engine, object, bundleType)) {
            if (shared) RefCountedObject_release(engine, object);
            else TypeRegistry_destroyObject(engine, object);
            continue;
        }
        auto* bundle = static_cast<ConfigurationBundle*>(object);
        if (!shared && !RefCountedObject_retainOrDestroy(engine, bundle)) return false;
        if (!appendBundle(engine, out, bundle)) {
            RefCountedObject_release(engine, bundle);
            return false;
        }
    }
    // Skipped files leave nothing behind; only a search that found files
    // and no bundle among them fails.
    if (out->count == first) return Error_fail(engine, QU_ERR_CONFIGURATION_FAILED);
    return scope.succeed(true);
}

namespace {

struct BundleListing {
    StringSet* seen;
    BundleNameCallback callback;
    void* user;
    bool stopped;
};

bool onBundleFile(EngineCore* engine, Path* entry, void* user) {
    auto* listing = static_cast<BundleListing*>(user);
    ByteBuffer extension{}, fileName{};
    const char* ext = Path_getExtension(engine, entry, &extension);
    bool keep = ext && (std::strcmp(ext, ".conf") == 0 || std::strcmp(ext, ".lang") == 0);
    const char* file = keep ? Path_getFileName(engine, entry, &fileName) : nullptr;
    bool go = true;
    if (file) {
        auto* begin = reinterpret_cast<const uint8_t*>(file);
        size_t length = std::strlen(file);
        uint8_t created = 0;
        const uint8_t* interned = StringSet_intern(engine, listing->seen, begin, begin + length, &created);
        if (!interned) go = false;
        else if (created && length >= 5) {
            ByteBuffer stem{};
            go = ByteBuffer_append(engine, 1, &stem, begin, uint32_t(length - 5));
            if (go) {
                stem.bytes[stem.length] = 0;
                go = listing->callback(engine, reinterpret_cast<const char*>(stem.bytes), listing->user);
                listing->stopped = !go;
            }
            CoreServices_free(engine, stem.bytes);
        }
    }
    CoreServices_free(engine, extension.bytes);
    CoreServices_free(engine, fileName.bytes);
    return go;
}

StringSet* newStringSet(EngineCore* engine) {
    return static_cast<StringSet*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kStringSetTypeId)));
}

}  // namespace

bool ConfigurationManager_listBundles(EngineCore* engine, ConfigurationManager* manager, BundleNameCallback callback,
                                      void* user) {
    if (!callback) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    ErrorScope scope(engine);
    StringSet* seen = newStringSet(engine);
    if (!seen) return false;
    BundleListing listing{seen, callback, user, false};
    TextArray directories{};
    bool ok = true;
    {
        MutexGuard guard(&manager->variablesMutex);
        for (uint32_t i = 0; ok && i < manager->resourceDirectories.count; ++i)
            ok = TextArray_appendCopy(engine, &directories, manager->resourceDirectories.items[i]);
    }
    // The listing runs the caller's callback: not under the mutex.
    static constexpr ListOptions kFiles = {1, 1, 1, 1, 1, 1, 0};
    for (uint32_t i = 0; ok && i < directories.count; ++i) {
        Path* directory = makePath(engine, nullptr, directories.items[i], nullptr);
        ok = directory && FileSystem_list(engine, manager->fileSystem, directory, &kFiles, onBundleFile, &listing);
        if (directory) TypeRegistry_destroyObject(engine, directory);
    }
    TextArray_clear(engine, &directories);
    TypeRegistry_destroyObject(engine, seen);
    if (listing.stopped) return scope.succeed(false);
    return ok ? scope.succeed(true) : false;
}

namespace {

struct ConfigurationListing {
    StringSet* seen;
    ConfigurationBundle* bundle;
    BundleConfigurationCallback callback;
    void* user;
};

bool onConfigurationName(EngineCore* engine, const char* name, void* user) {
    auto* listing = static_cast<ConfigurationListing*>(user);
    auto* begin = reinterpret_cast<const uint8_t*>(name);
    uint8_t created = 0;
    if (!StringSet_intern(engine, listing->seen, begin, begin + std::strlen(name), &created)) return false;
    return !created || listing->callback(engine, listing->bundle, name, listing->user);
}

}  // namespace

bool ConfigurationManager_listBundleConfigurations(EngineCore* engine, ConfigurationManager*,
                                                   const ConfigurationBundleArray* bundles,
                                                   BundleConfigurationCallback callback, void* user) {
    if (!bundles || !callback) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    StringSet* seen = newStringSet(engine);
    if (!seen) return false;
    ConfigurationListing listing{seen, nullptr, callback, user};
    bool ok = true;
    for (uint32_t i = 0; ok && i < bundles->count; ++i) {
        listing.bundle = bundles->items[i];
        ok = ConfigurationBundle_methods(listing.bundle)
                 ->forEachConfiguration(engine, listing.bundle, onConfigurationName, &listing);
    }
    TypeRegistry_destroyObject(engine, seen);
    return ok;
}

bool ConfigurationManager_listConfigurations(EngineCore* engine, ConfigurationManager* manager, const char* name,
                                             BundleConfigurationCallback callback, void* user) {
    FoundBundles found(engine);
    if (!ConfigurationManager_findBundles(engine, manager, name, nullptr, &found.array)) return false;
    return ConfigurationManager_listBundleConfigurations(engine, manager, &found.array, callback, user);
}

// ---- Runs -------------------------------------------------------------------------------

int32_t TargetKind_ofTypeId(uint32_t typeId) {
    switch (typeId) {
        case QU_TYPE_TEXT_RECOGNIZER_BASE:
        case QU_TYPE_TEXT_RECOGNIZER:
        case QU_TYPE_TEXT_SEGMENTER: return QU_TARGET_KIND_TEXT;
        case QU_TYPE_SHAPE_RECOGNIZER:
        case QU_TYPE_SHAPE_BEAUTIFIER: return QU_TARGET_KIND_SHAPE;
        case QU_TYPE_MATH_RECOGNIZER: return QU_TARGET_KIND_MATH;
        case QU_TYPE_MUSIC_RECOGNIZER: return QU_TARGET_KIND_MUSIC;
        case QU_TYPE_ANALYZER: return QU_TARGET_KIND_ANALYZER;
        case QU_TYPE_GESTURE_RECOGNIZER: return QU_TARGET_KIND_GESTURE;
        default: return QU_TARGET_KIND_UNKNOWN;
    }
}

void ConfigurationManager_initRunContext(EngineCore* engine, ConfigurationManager*, RunContext* run, int32_t kind,
                                         ConfigurationSettings* settings, TextPrinter* printer) {
    *run = RunContext{};
    run->printer = printer;
    run->settings = settings;
    run->kind = kind;
    run->codec = CharsetRegistry_byId(engine, kCharsetUtf8);
}

bool ConfigurationManager_beginRun(EngineCore* engine, ConfigurationManager* manager, RunContext* run, void* target,
                                   ConfigurationSettings* settings, TextPrinter* printer) {
    if (!run || !target) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    int32_t kind = TargetKind_ofTypeId(Object_getTypeId(engine, target));
    ConfigurationManager_initRunContext(engine, manager, run, kind, settings, printer);
    run->target = target;
    if (kind == QU_TARGET_KIND_UNKNOWN) return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    return true;
}

bool ConfigurationManager_endRun(EngineCore* engine, ConfigurationManager* manager, RunContext* run) {
    if (!run) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    CoreServices_free(engine, run->lineBuffer.bytes);
    run->lineBuffer = ByteBuffer{};
    TextArray_clear(engine, &run->runDirectories);
    if (run->lexicon) RefCountedObject_release(engine, run->lexicon);
    run->lexicon = nullptr;
    return ConfigurationManager_purgeResources(engine, manager, kResourceMaxIdleMicroseconds);
}

bool ConfigurationManager_applyConfiguration(EngineCore* engine, ConfigurationManager* manager, RunContext* run,
                                             ConfigurationBundle* bundle, const char* configuration) {
    if (!run || !bundle) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    const ConfigurationBundleMethods* methods = ConfigurationBundle_methods(bundle);
    int32_t type = methods->getType(engine, bundle, configuration);
    if (type != QU_TARGET_KIND_ANY && type != run->kind) {
        say(engine, run->printer, "error: invalid configuration type\n");
        return Error_fail(engine, QU_ERR_INVALID_STATE);
    }
    ErrorScope scope(engine);
    TypeHandle textRecognizer = TypeRegistry_getRecord(engine, QU_TYPE_TEXT_RECOGNIZER)
                                    ? TypeRegistry_find(engine, QU_TYPE_TEXT_RECOGNIZER)
                                    : nullptr;
    if (type == QU_TARGET_KIND_TEXT && run->target && textRecognizer &&
        Object_isInstanceOf(engine, run->target, textRecognizer)) {
        uint32_t input = methods->getInputType(engine, bundle, configuration);
        if (input == QU_BUNDLE_INPUT_SINGLE_LINE_TEXT || input == QU_BUNDLE_INPUT_MULTIPLE_LINE_TEXT) {
            uint32_t value = input == QU_BUNDLE_INPUT_SINGLE_LINE_TEXT ? QU_INPUT_TYPE_SINGLE_LINE_TEXT
                                                                       : QU_INPUT_TYPE_MULTI_LINE_TEXT;
            Object_setProperty(engine, run->target, QU_PROP_TEXT_INPUT_TYPE, &value, sizeof value);
            scope.recover();
        }
    }
    // The main section's script, then the configuration's: once each, so
    // that no resource is attached and no word added twice.
    const char* sections[] = {nullptr, configuration};
    uint32_t scripts = configuration ? 2 : 1;
    for (uint32_t i = 0; i < scripts; ++i) {
        const char* script = methods->getValue(engine, bundle, sections[i], kScriptKey, nullptr);
        if (script && !ConfigurationManager_runScript(engine, manager, run, script, bundle->source)) return false;
    }
    return scope.succeed(true);
}

bool ConfigurationManager_configureByNames(EngineCore* engine, ConfigurationManager* manager, RunContext* run,
                                           const char* bundleName, const char* configuration) {
    if (!run || !bundleName) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    FoundBundles found(engine);
    if (!ConfigurationManager_findBundles(engine, manager, bundleName, run->printer, &found.array)) return false;
    for (uint32_t i = 0; i < found.array.count; ++i)
        if (hasScript(engine, found.array.items[i], configuration))
            return ConfigurationManager_applyConfiguration(engine, manager, run, found.array.items[i],
                                                           configuration);
    say(engine, run->printer, "error: no such configuration %s\n", configuration ? configuration : "");
    return Error_fail(engine, QU_ERR_NO_SUCH_CONFIGURATION);
}

namespace {

bool configureTarget(EngineCore* engine, ConfigurationManager* manager, ConfigurationBundle* bundle,
                     const char* bundleName, const char* configuration, void* target, TextPrinter* printer) {
    RunContext run;
    if (!ConfigurationManager_beginRun(engine, manager, &run, target, nullptr, printer)) return false;
    bool ok = bundle ? ConfigurationManager_applyConfiguration(engine, manager, &run, bundle, configuration)
                     : ConfigurationManager_configureByNames(engine, manager, &run, bundleName, configuration);
    ConfigurationManager_endRun(engine, manager, &run);
    return ok;
}

bool ConfigurationManager_configureTarget(EngineCore* engine, ConfigurationManager* manager,
                                          ConfigurationBundle* bundle, const char* configuration, void* target,
                                          TextPrinter* printer) {
    if (!bundle) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    return configureTarget(engine, manager, bundle, nullptr, configuration, target, printer);
}

bool ConfigurationManager_configureObject(EngineCore* engine, ConfigurationManager* manager, const char* bundleName,
                                          const char* configuration, void* target, TextPrinter* printer) {
    return configureTarget(engine, manager, nullptr, bundleName, configuration, target, printer);
}

bool ConfigurationManager_getConfigurationScript(EngineCore* engine, ConfigurationManager* manager,
                                                 const char* bundleName, const char* configuration, ByteBuffer* out,
                                                 TextPrinter* printer) {
    if (!out) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    FoundBundles found(engine);
    if (!ConfigurationManager_findBundles(engine, manager, bundleName, printer, &found.array)) return false;
    for (uint32_t i = 0; i < found.array.count; ++i) {
        ConfigurationBundle* bundle = found.array.items[i];
        uint32_t mainLength = 0, length = 0;
        const char* script = ConfigurationBundle_getValue(engine, bundle, configuration, kScriptKey, &length);
        if (!script) continue;
        const char* main = ConfigurationBundle_getValue(engine, bundle, nullptr, kScriptKey, &mainLength);
        static constexpr uint8_t kLineFeed = '\n';
        bool ok = (!main || (ByteBuffer_append(engine, 1, out, reinterpret_cast<const uint8_t*>(main), mainLength) &&
                             ByteBuffer_append(engine, 1, out, &kLineFeed, 1))) &&
                  ByteBuffer_append(engine, 1, out, reinterpret_cast<const uint8_t*>(script), length);
        if (ok) out->bytes[out->length] = 0;
        return ok;
    }
    return Error_fail(engine, QU_ERR_NO_SUCH_CONFIGURATION);
}

int32_t ConfigurationManager_configurationType(EngineCore* engine, ConfigurationManager* manager,
                                               const char* bundleName, const char* configuration,
                                               TextPrinter* printer) {
    FoundBundles found(engine);
    if (!ConfigurationManager_findBundles(engine, manager, bundleName, printer, &found.array)) return -1;
    for (uint32_t i = 0; i < found.array.count; ++i) {
        int32_t type = ConfigurationBundle_getType(engine, found.array.items[i], configuration);
        if (type != -1) return type;
    }
    return Error_fail(engine, QU_ERR_NO_SUCH_CONFIGURATION, -1);
}

bool ConfigurationManager_runSettingsScript(EngineCore* engine, ConfigurationManager* manager, int32_t kind,
                                            const char* script, ConfigurationSettings* settings,
                                            TextPrinter* printer) {
    if (!script || !*script) return true;
    RunContext run;
    ConfigurationManager_initRunContext(engine, manager, &run, kind, settings, printer);
    bool ok = ConfigurationManager_runScript(engine, manager, &run, script, nullptr);
    ErrorScope scope(engine);
    ConfigurationManager_endRun(engine, manager, &run);
    scope.recover();
    return ok;
}

}  // namespace

// ---- Variables --------------------------------------------------------------------------

bool ConfigurationManager_isValidVariableName(const uint8_t* begin, const uint8_t* end) {
    if (begin >= end) return false;
    auto letter = [](uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!letter(*begin)) return false;
    for (const uint8_t* p = begin + 1; p < end; ++p)
        if (!letter(*p) && !(*p >= '0' && *p <= '9')) return false;
    return true;
}

namespace {

bool validName(EngineCore* engine, const char* name) {
    if (!name) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    auto* begin = reinterpret_cast<const uint8_t*>(name);
    if (!ConfigurationManager_isValidVariableName(begin, begin + std::strlen(name)))
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    return true;
}

}  // namespace

bool ConfigurationManager_setVariable(EngineCore* engine, ConfigurationManager* manager, const char* name,
                                      const char* value) {
    if (!validName(engine, name)) return false;
    MutexGuard guard(&manager->variablesMutex);
    if (!value || !*value) {
        ErrorScope scope(engine);
        JsonStore_objectRemove(engine, manager->variables, manager->variablesRoot, name, nullptr);
        return scope.succeed(true);
    }
    JsonCell* cell = JsonStore_createString(engine, manager->variables, value);
    if (!cell) return false;
    if (JsonStore_objectSet(engine, manager->variables, manager->variablesRoot, name, cell, 0, nullptr)) return true;
    JsonStore_freeValue(engine, manager->variables, cell);  // never referenced: a release would keep it
    return false;
}

bool ConfigurationManager_getVariable(EngineCore* engine, ConfigurationManager* manager, const char* name,
                                      ByteBuffer* out) {
    if (!out) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (!validName(engine, name)) return false;
    MutexGuard guard(&manager->variablesMutex);
    JsonCell* cell = JsonStore_objectGet(engine, manager->variables, manager->variablesRoot, name);
    uint32_t length = 0;
    const uint8_t* text = cell && cell->kind == QU_JSON_STRING ? JsonStore_stringBytes(cell, &length) : nullptr;
    if (!ByteBuffer_reserve(engine, 1, out, length)) return false;
    if (length) std::memcpy(out->bytes, text, length);
    out->length = length;
    out->bytes[length] = 0;
    return true;
}

// ---- The class --------------------------------------------------------------------------

namespace {

void ConfigurationManager_destroy(EngineCore* engine, void* object);

bool ConfigurationManager_construct(EngineCore* engine, void* object) {
    if (!RefCountedObject_construct(engine, object)) return false;
    auto* manager = static_cast<ConfigurationManager*>(object);
    std::memset(reinterpret_cast<uint8_t*>(manager) + sizeof(RefCountedObject), 0,
                sizeof *manager - sizeof(RefCountedObject));
    bool ok = false;
    manager->mediaRegistry = MediaRegistry_getDefault(engine);
    if (manager->mediaRegistry && RefCountedObject_retain(engine, manager->mediaRegistry)) {
        manager->fileSystem = MediaRegistry_getFileSystem(engine, manager->mediaRegistry);
        if (manager->fileSystem && !RefCountedObject_retain(engine, manager->fileSystem)) manager->fileSystem = nullptr;
    } else {
        manager->mediaRegistry = nullptr;
    }
    if (manager->fileSystem) {
        manager->variables = static_cast<JsonStore*>(
            TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kJsonStoreTypeId)));
        if (manager->variables && RefCountedObject_retainOrDestroy(engine, manager->variables))
            manager->variablesRoot = JsonStore_createObject(engine, manager->variables);
        else
            manager->variables = nullptr;
    }
    if (manager->variablesRoot) {
        JsonStore_retainValue(engine, manager->variables, manager->variablesRoot);
        ok = Mutex_init(&manager->variablesMutex) && Mutex_init(&manager->resourceCacheMutex);
    }
    if (ok) {
        manager->commands = newStringSet(engine);
        ok = manager->commands != nullptr;
    }
    for (uint32_t i = 0; ok && i < kScriptCommandCount; ++i) {
        auto* name = reinterpret_cast<const uint8_t*>(kScriptCommandNames[i]);
        manager->commandNames[i] = StringSet_intern(engine, manager->commands, name, name + std::strlen(kScriptCommandNames[i]), nullptr);
        ok = manager->commandNames[i] != nullptr;
    }
    if (!ok) {
        ConfigurationManager_destroy(engine, object);
        return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
    }
    return true;
}

void ResourceCache_clear(EngineCore* engine, ResourceCache* cache) {
    for (uint32_t b = 0; b < cache->capacity; ++b)
        for (ResourceCacheEntry* entry = cache->buckets[b]; entry;) {
            ResourceCacheEntry* next = entry->next;
            if (entry->key) TypeRegistry_destroyObject(engine, entry->key);
            if (entry->resource) RefCountedObject_release(engine, entry->resource);
            CoreServices_free(engine, entry);
            entry = next;
        }
    CoreServices_free(engine, cache->buckets);
    *cache = ResourceCache{};
}

void ConfigurationManager_destroy(EngineCore* engine, void* object) {
    auto* manager = static_cast<ConfigurationManager*>(object);
    TextArray_clear(engine, &manager->resourceDirectories);
    ResourceCache_clear(engine, &manager->resourceCache);
    // Both mutexes are initialised together, and only once the store is.
    if (manager->variablesRoot) {
        Mutex_destroy(&manager->variablesMutex);
        Mutex_destroy(&manager->resourceCacheMutex);
        JsonStore_releaseValue(engine, manager->variables, manager->variablesRoot);
    }
    if (manager->commands) TypeRegistry_destroyObject(engine, manager->commands);
    if (manager->variables) RefCountedObject_release(engine, manager->variables);
    if (manager->fileSystem) RefCountedObject_release(engine, manager->fileSystem);
    if (manager->mediaRegistry) RefCountedObject_release(engine, manager->mediaRegistry);
    manager->variablesRoot = nullptr;
    manager->commands = nullptr;
    manager->variables = nullptr;
    manager->fileSystem = nullptr;
    manager->mediaRegistry = nullptr;
    RefCountedObject_destroy(engine, object);
}

const ConfigurationManagerMethods ConfigurationManager_methodTable = {
    {ConfigurationManager_destroy, &ConfigurationManager_typeRecord},
    ConfigurationManager_reset,
    ConfigurationManager_addResourceDirectory,
    ConfigurationManager_listBundles,
    ConfigurationManager_findBundles,
    ConfigurationManager_listBundleConfigurations,
    ConfigurationManager_listConfigurations,
    ConfigurationManager_initRunContext,
    ConfigurationManager_beginRun,
    ConfigurationManager_runScript,
    ConfigurationManager_applyConfiguration,
    ConfigurationManager_configureByNames,
    ConfigurationManager_endRun,
    ConfigurationManager_configureTarget,
    ConfigurationManager_configureObject,
    ConfigurationManager_getConfigurationScript,
    ConfigurationManager_setVariable,
    ConfigurationManager_getVariable,
    ConfigurationManager_purgeResources,
    ConfigurationManager_runSettingsScript,
    ConfigurationManager_configurationType,
    ConfigurationManager_storeResource,
};

const ConstructorTable ConfigurationManager_constructors = {ConfigurationManager_construct, nullptr, nullptr};
const ClassTable ConfigurationManager_classTable =
    ClassKit_table(ClassKit_instanceSize<ConfigurationManager>, &ConfigurationManager_methodTable.header,
                   &ConfigurationManager_constructors, {.queryInterface = ConfigurationManager_query});

}  // namespace

const TypeRecord ConfigurationManager_typeRecord =
    ClassKit_class(kConfigurationManagerTypeId, kRefCountedObjectTypeId, &ConfigurationManager_classTable);

}  // namespace qu

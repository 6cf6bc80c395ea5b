// Configuration bundles (ConfigurationBundle, type 264): a text file of
// keys and values loaded into one JSON document. Manifests (".MF",
// ".conf", ".lang") hold sections, the main one "#global" first, each later
// one opened by a "Name" entry after a blank line; properties files hold
// plain keys. Both syntaxes are this system's own: no escapes, and only
// manifests continue a value on lines that start with a blank.
#pragma once

#include <quillora/quillora.h>

#include "core/type/class_kit.h"

namespace qu {

constexpr uint32_t kConfigurationBundleTypeId = QU_TYPE_CONFIGURATION_BUNDLE;
constexpr const char* kMainSectionName = "#global";

using ::ConfigurationBundle;
using ::ConfigurationBundleFunctions;
using ::ConfigurationBundleMethods;
using ::ManifestCallbacks;

// The parsers judge only their own failures: a code pending from before
// neither fails a good file nor is cleared.
bool ConfigurationBundle_parseProperties(EngineCore* engine, InputStream* stream, PropertyCallback callback,
                                         void* user);
bool ConfigurationBundle_parseManifest(EngineCore* engine, InputStream* stream, const ManifestCallbacks* callbacks,
                                       void* user);
JsonValue* ConfigurationBundle_loadProperties(EngineCore* engine, InputStream* stream);
JsonValue* ConfigurationBundle_loadManifest(EngineCore* engine, InputStream* stream);

// A new bundle (unreferenced) over a loaded document of the given kind;
// takes the document's reference; the manifest kind is refined from the
// main section's keys. NULL on failure (the document is released).
ConfigurationBundle* ConfigurationBundle_make(EngineCore* engine, JsonValue* document, uint32_t kind, Path* source);

const char* ConfigurationBundle_getValue(EngineCore* engine, ConfigurationBundle* bundle, const char* section,
                                         const char* key, uint32_t* length);
int32_t ConfigurationBundle_getType(EngineCore* engine, ConfigurationBundle* bundle, const char* configuration);
uint32_t ConfigurationBundle_getInputType(EngineCore* engine, ConfigurationBundle* bundle,
                                          const char* configuration);
bool ConfigurationBundle_forEachConfiguration(EngineCore* engine, ConfigurationBundle* bundle,
                                              ConfigurationNameCallback callback, void* user);

inline const ConfigurationBundleMethods* ConfigurationBundle_methods(const ConfigurationBundle* bundle) {
    return reinterpret_cast<const ConfigurationBundleMethods*>(bundle->base.methods);
}

extern const ConfigurationBundleFunctions ConfigurationBundle_functions;
extern const TypeRecord ConfigurationBundle_typeRecord;

}  // namespace qu

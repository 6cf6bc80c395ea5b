/*
 * Turns streams into configuration bundles through two media handlers, one for properties files
 * and one for manifests. A load runs from the handler's method table into a shared template
 * function, which calls the format's parser and wraps the resulting JSON document in a bundle. The
 * handlers differ in their media type info, their loader and the kind they pass on. Class tables,
 * method tables and type records point at one another, so a handler's three entries have to be
 * changed together.
 */
#include "lang/configuration/bundle_handlers.h"

#include "io/stream/file_stream.h"
#include "lang/configuration/configuration_bundle.h"

namespace qu {
namespace {

const MediaTypeInfo kPropertiesInfo = {"Java Properties File", "text/x-java-properties", ".properties", nullptr};
const MediaTypeInfo kManifestInfo = {"Java JAR Manifest File", "text/x-java-jar-manifest", ".MF, .conf, .lang",
                                     nullptr};

bool BundleHandler_flag(EngineCore*, MediaHandler*) { return false; }
uint32_t BundleHandler_objectType(EngineCore*, MediaHandler*) { return kConfigurationBundleTypeId; }

// The loader and kind are template arguments, so each instance is a plain function that fits the
// method table slot and needs no state in the handler.
template <JsonValue* (*Load)(EngineCore*, InputStream*), uint32_t Kind>
void* BundleHandler_loadFromStream(EngineCore* engine, MediaHandler*, Storage* storage, const char*, TextPrinter*,
                                   uint8_t* shared) {
    // The output is optional, and it is written before loading so that it is set on failure too.
    if (shared) *shared = 0;
    JsonValue* document = Load(engine, Storage_reader(storage));
    // A failed load gives a null document, which ConfigurationBundle_make answers with null. The
    // path is cloned there, so the storage's path is not taken over.
    return ConfigurationBundle_make(engine, document, Kind, CallbackStream_path(engine, storage));
}

const MediaTypeInfo* PropertiesMediaHandler_info(EngineCore*, MediaHandler*) { return &kPropertiesInfo; }
const MediaTypeInfo* ManifestMediaHandler_info(EngineCore*, MediaHandler*) { return &kManifestInfo; }

const MediaHandlerMethods PropertiesMediaHandler_methods = {
    .header = {MediaHandler_destroy, &PropertiesMediaHandler_typeRecord},
    .info = PropertiesMediaHandler_info,
    .flag = BundleHandler_flag,
    .objectType = BundleHandler_objectType,
    .charset = MediaHandler_defaultCharset,
    .loadFromStream = BundleHandler_loadFromStream<ConfigurationBundle_loadProperties, QU_BUNDLE_KIND_PROPERTIES>,
};

const MediaHandlerMethods ManifestMediaHandler_methods = {
    .header = {MediaHandler_destroy, &ManifestMediaHandler_typeRecord},
    .info = ManifestMediaHandler_info,
    .flag = BundleHandler_flag,
    .objectType = BundleHandler_objectType,
    .charset = MediaHandler_defaultCharset,
    .loadFromStream = BundleHandler_loadFromStream<ConfigurationBundle_loadManifest, QU_BUNDLE_KIND_MANIFEST>,
};

constexpr auto kHandlerQuery = ClassKit_queryOne<kIMediaHandlerTypeId, &IMediaHandler_functions>;
const ClassTable PropertiesMediaHandler_classTable =
    ClassKit_table(ClassKit_instanceSize<MediaHandler>, &PropertiesMediaHandler_methods.header,
                   &MediaHandler_constructors, {.queryInterface = kHandlerQuery});
const ClassTable ManifestMediaHandler_classTable =
    ClassKit_table(ClassKit_instanceSize<MediaHandler>, &ManifestMediaHandler_methods.header,
                   &MediaHandler_constructors, {.queryInterface = kHandlerQuery});

}  // namespace

const TypeRecord PropertiesMediaHandler_typeRecord =
    ClassKit_class(kPropertiesMediaHandlerTypeId, kMediaHandlerTypeId, &PropertiesMediaHandler_classTable);
const TypeRecord ManifestMediaHandler_typeRecord =
    ClassKit_class(kManifestMediaHandlerTypeId, kMediaHandlerTypeId, &ManifestMediaHandler_classTable);

}  // namespace qu

/* Quillora engine: configuration bundles, the configuration manager and its
 * runs. A component library that configures recognizers through the
 * manager's method table, or implements a target that scripts configure,
 * builds from these records alone. */
#ifndef QUILLORA_CONFIG_H
#define QUILLORA_CONFIG_H

#include "quillora_types.h"
#include "quillora_records.h"
#include "quillora_streams.h"
#include "quillora_codec.h"
#include "quillora_services.h"
#include "quillora_files.h"
#include "quillora_json.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Target kinds ------------------------------------------------------------------------ */
/* The kind of a configured object, from its type id; 0 only as a bundle's Type. */
#define QU_TARGET_KIND_UNKNOWN (-1)
#define QU_TARGET_KIND_ANY 0
#define QU_TARGET_KIND_TEXT 1
#define QU_TARGET_KIND_SHAPE 2
#define QU_TARGET_KIND_MATH 3
#define QU_TARGET_KIND_MUSIC 4
#define QU_TARGET_KIND_ANALYZER 5
#define QU_TARGET_KIND_GESTURE 6

/* Target type ids of the component libraries that the kinds come from. */
#define QU_TYPE_TEXT_RECOGNIZER_BASE 303u
#define QU_TYPE_TEXT_RECOGNIZER 304u
#define QU_TYPE_TEXT_SEGMENTER 327u
#define QU_TYPE_SHAPE_RECOGNIZER 4002u
#define QU_TYPE_SHAPE_BEAUTIFIER 4003u
#define QU_TYPE_MATH_RECOGNIZER 5003u
#define QU_TYPE_MUSIC_RECOGNIZER 9003u
#define QU_TYPE_ANALYZER 2000u
#define QU_TYPE_GESTURE_RECOGNIZER 3301u

/* The input type of a type-304 text recognizer: a u32 property. */
#define QU_PROP_TEXT_INPUT_TYPE 0x012D0010u
#define QU_INPUT_TYPE_SINGLE_LINE_TEXT 0x02000002u
#define QU_INPUT_TYPE_MULTI_LINE_TEXT 0x02000003u

/* Bundle kinds. */
#define QU_BUNDLE_KIND_PROPERTIES 1u
#define QU_BUNDLE_KIND_MANIFEST 2u
#define QU_BUNDLE_KIND_BUNDLE_MANIFEST 3u
#define QU_BUNDLE_KIND_LANGUAGE_MANIFEST 4u

/* Values of the "Input-Type" and "Result-Item-Type" keys. */
#define QU_BUNDLE_INPUT_SINGLE_CHARACTER 1u
#define QU_BUNDLE_INPUT_BOXED_CHARACTERS 2u
#define QU_BUNDLE_INPUT_SINGLE_LINE_TEXT 3u
#define QU_BUNDLE_INPUT_MULTIPLE_LINE_TEXT 4u
#define QU_BUNDLE_RESULT_CHARACTER 1u
#define QU_BUNDLE_RESULT_WORD 2u

/* ---- Configuration bundles (QU_TYPE_CONFIGURATION_BUNDLE) ------------------------------ */
/* Fields in this order: components read a bundle's document (a JSON object
 * whose members are the sections, the main section "#global" first; for a
 * properties file the keys themselves). */
typedef struct ConfigurationBundle {
    RefCountedObject base;
    Path* source;        /* the file it was read from, or NULL */
    uint32_t kind;       /* QU_BUNDLE_KIND_... */
    uint32_t reserved;
    JsonValue* document; /* one reference held */
} ConfigurationBundle;
QU_STATIC_ASSERT(offsetof(ConfigurationBundle, source) == 16 && offsetof(ConfigurationBundle, kind) == 24 &&
                     offsetof(ConfigurationBundle, document) == 32 && sizeof(ConfigurationBundle) == 40,
                 "ConfigurationBundle layout");

typedef bool (*ConfigurationNameCallback)(EngineCore* engine, const char* name, void* user);

typedef struct ConfigurationBundleMethods {
    MethodTable header;
    /* 2: a section's value (section NULL: the main section); NULL when absent. */
    const char* (*getValue)(EngineCore* engine, ConfigurationBundle* bundle, const char* section, const char* key,
                            uint32_t* length);
    const char* (*getName)(EngineCore* engine, ConfigurationBundle* bundle, uint32_t* length);    /* 3 */
    const char* (*getVersion)(EngineCore* engine, ConfigurationBundle* bundle, uint32_t* length); /* 4 */
    bool (*forEachConfiguration)(EngineCore* engine, ConfigurationBundle* bundle, ConfigurationNameCallback callback,
                                 void* user);                                                     /* 5 */
    int32_t (*getType)(EngineCore* engine, ConfigurationBundle* bundle, const char* configuration); /* 6 */
    uint32_t (*getInputType)(EngineCore* engine, ConfigurationBundle* bundle, const char* configuration); /* 7 */
    uint32_t (*getResultItemType)(EngineCore* engine, ConfigurationBundle* bundle,
                                  const char* configuration); /* 8 */
} ConfigurationBundleMethods;
QU_STATIC_ASSERT(sizeof(ConfigurationBundleMethods) == 9 * sizeof(void*), "destroy, record and seven slots");

typedef bool (*PropertyCallback)(EngineCore* engine, const char* key, const char* value, void* user);

/* What the manifest parser reports, in this order. */
typedef struct ManifestCallbacks {
    bool (*continuation)(EngineCore* engine, const char* key, const char* text, void* user); /* result unused */
    bool (*value)(EngineCore* engine, const char* key, const char* value, void* user);
    bool (*section)(EngineCore* engine, const char* name, void* user);
} ManifestCallbacks;
QU_STATIC_ASSERT(sizeof(ManifestCallbacks) == 3 * sizeof(void*), "three callbacks");

/* The public table of QU_TYPE_CONFIGURATION_BUNDLE. The loads answer a new
 * JsonValue (unreferenced) or NULL. */
typedef struct ConfigurationBundleFunctions {
    JsonValue* (*loadProperties)(EngineCore* engine, InputStream* stream);
    bool (*parseProperties)(EngineCore* engine, InputStream* stream, PropertyCallback callback, void* user);
    JsonValue* (*loadManifest)(EngineCore* engine, InputStream* stream);
    bool (*parseManifest)(EngineCore* engine, InputStream* stream, const ManifestCallbacks* callbacks, void* user);
} ConfigurationBundleFunctions;
QU_STATIC_ASSERT(sizeof(ConfigurationBundleFunctions) == 4 * sizeof(void*), "four functions");

/* ---- Runs -------------------------------------------------------------------------------- */
typedef struct ConfigurationSettings ConfigurationSettings;

/* A growable array of NUL-terminated UTF-8 texts, each an engine allocation. */
typedef struct TextArray {
    char** items;
    uint32_t count;
    uint32_t capacity;
} TextArray;
QU_STATIC_ASSERT(sizeof(TextArray) == 16, "TextArray layout");

/* One configuration run; callers allocate it. */
typedef struct RunContext {
    TextPrinter* printer;            /* messages of the run, or NULL */
    void* target;                    /* the object configured (no reference), or NULL */
    ConfigurationSettings* settings; /* or NULL */
    int32_t kind;                    /* QU_TARGET_KIND_... */
    uint32_t reserved;
    ByteBuffer lineBuffer;           /* the script line being run */
    const CharsetCodec* codec;       /* UTF-8 */
    TextArray runDirectories;        /* added by AddResDir */
    void* lexicon;                   /* built by AddWord; one reference held */
} RunContext;
QU_STATIC_ASSERT(offsetof(RunContext, kind) == 24 && offsetof(RunContext, lineBuffer) == 32 &&
                     offsetof(RunContext, codec) == 48 && offsetof(RunContext, runDirectories) == 56 &&
                     offsetof(RunContext, lexicon) == 72 && sizeof(RunContext) == 80,
                 "RunContext layout");

/* Bundles found by name; the caller releases each and frees `items`. */
typedef struct ConfigurationBundleArray {
    ConfigurationBundle** items;
    uint32_t count;
    uint32_t capacity;
} ConfigurationBundleArray;
QU_STATIC_ASSERT(sizeof(ConfigurationBundleArray) == 16, "ConfigurationBundleArray layout");

/* ---- The configuration manager (QU_TYPE_CONFIGURATION_MANAGER) ------------------------- */
typedef struct ConfigurationManager ConfigurationManager;

typedef bool (*BundleNameCallback)(EngineCore* engine, const char* name, void* user);
typedef bool (*BundleConfigurationCallback)(EngineCore* engine, ConfigurationBundle* bundle, const char* name,
                                            void* user);

typedef struct ConfigurationManagerMethods {
    MethodTable header;
    void (*reset)(EngineCore* engine, ConfigurationManager* manager);                                   /* 2 */
    bool (*addResourceDirectory)(EngineCore* engine, ConfigurationManager* manager, const char* directory); /* 3 */
    bool (*listBundles)(EngineCore* engine, ConfigurationManager* manager, BundleNameCallback callback,
                        void* user);                                                                   /* 4 */
    bool (*findBundles)(EngineCore* engine, ConfigurationManager* manager, const char* name, TextPrinter* printer,
                        ConfigurationBundleArray* out);                                                /* 5 */
    bool (*listBundleConfigurations)(EngineCore* engine, ConfigurationManager* manager,
                                     const ConfigurationBundleArray* bundles, BundleConfigurationCallback callback,
                                     void* user);                                                      /* 6 */
    bool (*listConfigurations)(EngineCore* engine, ConfigurationManager* manager, const char* name,
                               BundleConfigurationCallback callback, void* user);                      /* 7 */
    void (*initRunContext)(EngineCore* engine, ConfigurationManager* manager, RunContext* run, int32_t kind,
                           ConfigurationSettings* settings, TextPrinter* printer);                    /* 8 */
    bool (*beginRun)(EngineCore* engine, ConfigurationManager* manager, RunContext* run, void* target,
                     ConfigurationSettings* settings, TextPrinter* printer);                          /* 9 */
    bool (*runScript)(EngineCore* engine, ConfigurationManager* manager, RunContext* run, const char* script,
                      Path* source);                                                                   /* 10 */
    bool (*applyConfiguration)(EngineCore* engine, ConfigurationManager* manager, RunContext* run,
                               ConfigurationBundle* bundle, const char* configuration);               /* 11 */
    bool (*configureByNames)(EngineCore* engine, ConfigurationManager* manager, RunContext* run,
                             const char* bundle, const char* configuration);                          /* 12 */
    bool (*endRun)(EngineCore* engine, ConfigurationManager* manager, RunContext* run);                /* 13 */
    bool (*configureTarget)(EngineCore* engine, ConfigurationManager* manager, ConfigurationBundle* bundle,
                            const char* configuration, void* target, TextPrinter* printer);           /* 14 */
    bool (*configureObject)(EngineCore* engine, ConfigurationManager* manager, const char* bundle,
                            const char* configuration, void* target, TextPrinter* printer);           /* 15 */
    bool (*getConfigurationScript)(EngineCore* engine, ConfigurationManager* manager, const char* bundle,
                                   const char* configuration, ByteBuffer* out, TextPrinter* printer); /* 16 */
    bool (*setVariable)(EngineCore* engine, ConfigurationManager* manager, const char* name,
                        const char* value);                                                            /* 17 */
    bool (*getVariable)(EngineCore* engine, ConfigurationManager* manager, const char* name,
                        ByteBuffer* out);                                                              /* 18 */
    bool (*purgeResources)(EngineCore* engine, ConfigurationManager* manager, int64_t ageMicroseconds); /* 19 */
    bool (*runSettingsScript)(EngineCore* engine, ConfigurationManager* manager, int32_t kind, const char* script,
                              ConfigurationSettings* settings, TextPrinter* printer);                 /* 20 */
    int32_t (*configurationType)(EngineCore* engine, ConfigurationManager* manager, const char* bundle,
                                 const char* configuration, TextPrinter* printer);                    /* 21 */
    bool (*storeResource)(EngineCore* engine, ConfigurationManager* manager, Path* path, void* object); /* 22 */
} ConfigurationManagerMethods;
QU_STATIC_ASSERT(sizeof(ConfigurationManagerMethods) == 23 * sizeof(void*), "destroy, record and slots 2-22");

#ifdef __cplusplus
}
#endif

#endif /* QUILLORA_CONFIG_H */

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

/* ---- What scripts set ------------------------------------------------------------------ */
/* Objects of the component libraries that the commands build and call. */
#define QU_TYPE_LEXICON 315u
#define QU_TYPE_CHARACTER_SUBSET_KNOWLEDGE 318u
#define QU_TYPE_SHAPE_KNOWLEDGE 4001u
#define QU_TYPE_WORD_PREDICTOR 6000u

/* Properties the commands set: bool and 0..255 values as one byte, list
 * sizes and enumerations as u32, strengths and thresholds as f32. */
#define QU_PROP_TEXT_CHAR_LIST_SIZE 0x012D0001u
#define QU_PROP_TEXT_WORD_LIST_SIZE 0x012D0002u
#define QU_PROP_TEXT_TEXT_LIST_SIZE 0x012D0003u
#define QU_PROP_TEXT_DISCARD_CASE_VARIATIONS 0x012D0004u
#define QU_PROP_TEXT_CASING_SCHEME 0x012D0006u
#define QU_PROP_TEXT_ACCENTUATION_SCHEME 0x012D0007u
#define QU_PROP_TEXT_DISCARD_ACCENTUATION_VARIATIONS 0x012D0008u
#define QU_PROP_TEXT_GLYPH_DISTORTION 0x012D0009u
#define QU_PROP_TEXT_SPELLING_DISTORTION 0x012D000Au
#define QU_PROP_TEXT_ENABLE_OUT_OF_LEXICON 0x012D000Bu
#define QU_PROP_TEXT_ENABLE_ROTATED_TEXT 0x012D000Cu
#define QU_PROP_TEXT_ENABLE_TRANSLITERATION 0x012D000Du
#define QU_PROP_TEXT_HALF_WIDTH_FULL_WIDTH_SCHEME 0x012D000Eu
#define QU_PROP_TEXT_ENABLE_ALIEN_CHARACTERS 0x012D000Fu
#define QU_PROP_TEXT_SUPERIMPOSED_SCHEME 0x012D0011u
#define QU_PROP_TEXT_DISABLE_RESULT_FILTERING 0x012D0065u
#define QU_PROP_TEXT_ENABLE_PARTIAL_RESULT 0x012D0066u
#define QU_PROP_TEXT_DISABLE_HYPHENATED_BREAK 0x012D006Au
#define QU_PROP_TEXT_GUIDE_ATTRACTION_THRESHOLD 0x012D0070u
#define QU_PROP_TEXT_LINE_TYPESET_WEIGHT_MAX 0x012D0076u
#define QU_PROP_TEXT_USE_TEXT_ANALYZER 0x012D0078u
#define QU_PROP_TEXT_DISABLE_LINE_EXTRACTION_POST_PROCESSING 0x012D007Bu
#define QU_PROP_TEXT_ENABLE_DETAILED_COST 0x012D0081u
#define QU_PROP_TEXT_FORCE_ALIGNMENT 0x012D0082u
#define QU_PROP_TEXT_DISABLE_DASH_APOSTROPHE_MERGE 0x012D0083u
#define QU_PROP_TEXT_SPEED_QUALITY_COMPROMISE 0x012C0000u
#define QU_PROP_PREDICTOR_COMPLETION_LIST_SIZE 0x17700000u
#define QU_PROP_PREDICTOR_PREDICTION_LIST_SIZE 0x17700001u
#define QU_PROP_SHAPE_REJECT_DETECTION_SENSITIVITY 0x0FA20000u
#define QU_PROP_SHAPE_SCRATCH_OUT_DETECTION_SENSITIVITY 0x0FA20001u
#define QU_PROP_BEAUTIFIER_ALIGNMENT_STRENGTH 0x0FA30000u
#define QU_PROP_BEAUTIFIER_CONGRUENCE_STRENGTH 0x0FA30001u
#define QU_PROP_BEAUTIFIER_CONNECTION_STRENGTH 0x0FA30002u
#define QU_PROP_MATH_SCRATCH_OUT_DETECTION_SENSITIVITY 0x138B0000u
#define QU_PROP_MUSIC_SCRATCH_OUT_DETECTION_SENSITIVITY 0x232B0000u
#define QU_PROP_ANALYZER_PROCESSING_LEVEL 0x07D00000u

/* The calls the commands make on component objects. Slots a command does
 * not call are the component's own. */
typedef struct LexiconFunctions {
    bool (*addWord)(EngineCore* engine, void* lexicon, const uint8_t* utf8, uint32_t length); /* 0 */
    void* reserved1;
    void* reserved2;
    bool (*compile)(EngineCore* engine, void* lexicon, void* reserved0, void* reserved1); /* 3: called with 0, 0 */
} LexiconFunctions;
QU_STATIC_ASSERT(sizeof(LexiconFunctions) == 4 * sizeof(void*), "addWord at 0, compile at 3");

typedef struct CharacterSubsetKnowledgeFunctions {
    void* reserved[4];
    /* 4: one grapheme cluster, composed, at most 10 code points */
    bool (*enable)(EngineCore* engine, void* subset, const uint32_t* codePoints, uint32_t count);
} CharacterSubsetKnowledgeFunctions;
QU_STATIC_ASSERT(offsetof(CharacterSubsetKnowledgeFunctions, enable) == 4 * sizeof(void*), "enable at 4");

/* A shape model record begins with its name (UTF-8, not NUL-terminated). */
typedef struct ShapeModel {
    const uint8_t* nameBytes;
    uint32_t nameLength;
} ShapeModel;
QU_STATIC_ASSERT(sizeof(ShapeModel) == 16, "ShapeModel layout");

typedef struct ShapeKnowledgeMethods {
    MethodTable header;
    uint32_t (*getModelCount)(EngineCore* engine, void* knowledge);                         /* 2 */
    const ShapeModel* (*getModel)(EngineCore* engine, void* knowledge, uint32_t index);    /* 3 */
} ShapeKnowledgeMethods;
QU_STATIC_ASSERT(sizeof(ShapeKnowledgeMethods) == 4 * sizeof(void*), "slots 2 and 3");

typedef struct ShapeRecognizerMethods {
    MethodTable header;
    void* reserved[4]; /* 2-5 */
    bool (*setModelDetectionSensitivity)(EngineCore* engine, void* recognizer, const ShapeModel* model,
                                         const float* sensitivity); /* 6 */
} ShapeRecognizerMethods;
QU_STATIC_ASSERT(offsetof(ShapeRecognizerMethods, setModelDetectionSensitivity) == 6 * sizeof(void*), "slot 6");

/* ---- Settings of a run without a target ------------------------------------------------ */
/* Each member is set (isSet 1) by its command once the arguments passed. */
typedef struct ConfigurationSettingU8 {
    uint8_t isSet;
    uint8_t value;
} ConfigurationSettingU8;
typedef struct ConfigurationSettingU32 {
    uint8_t isSet;
    uint32_t value;
} ConfigurationSettingU32;
typedef struct ConfigurationSettingF32 {
    uint8_t isSet;
    float value;
} ConfigurationSettingF32;

typedef struct ConfigurationSettings {
    ConfigurationSettingU8 discardCaseVariations;
    ConfigurationSettingU8 discardAccentuationVariations;
    ConfigurationSettingU32 charListSize;
    ConfigurationSettingU32 wordListSize;
    ConfigurationSettingU32 textListSize;
    ConfigurationSettingU8 speedQualityCompromise;
    ConfigurationSettingU32 accentuationScheme;
    ConfigurationSettingU32 casingScheme;
    ConfigurationSettingU8 spellingDistortion;
    ConfigurationSettingU8 glyphDistortion;
    ConfigurationSettingU8 enableOutOfLexicon;
    ConfigurationSettingU8 enablePredictor;
    ConfigurationSettingU32 wordCompletionListSize;
    ConfigurationSettingU32 wordPredictionListSize;
    ConfigurationSettingU8 enableRotatedText;
    ConfigurationSettingF32 guideAttractionThreshold;
    ConfigurationSettingU8 disableResultFiltering;
    ConfigurationSettingU8 enableDetailedCost;
    ConfigurationSettingU8 enablePartialResult;
    ConfigurationSettingU32 halfWidthFullWidthScheme;
    ConfigurationSettingU32 inputType;
    ConfigurationSettingU8 enableAlienCharacters;
    ConfigurationSettingF32 textLineTypesetWeightMax;
    ConfigurationSettingU8 disableHyphenatedBreak;
    ConfigurationSettingU8 useTextAnalyzer;
    ConfigurationSettingU8 disableLineExtractionPostProcessing;
    ConfigurationSettingU32 superimposedScheme;
    ConfigurationSettingU8 enableWriterAdaptation;
    ConfigurationSettingU8 enableTransliteration;
    ConfigurationSettingU8 forceAlignment;
    ConfigurationSettingU8 disableDashApostropheMerge;
    ConfigurationSettingF32 rejectDetectionSensitivity;
    ConfigurationSettingF32 scratchOutDetectionSensitivity;
    ConfigurationSettingF32 alignmentStrength;
    ConfigurationSettingF32 congruenceStrength;
    ConfigurationSettingF32 connectionStrength;
    ConfigurationSettingU32 processingLevel;
} ConfigurationSettings;
QU_STATIC_ASSERT(sizeof(ConfigurationSettingU8) == 2 && sizeof(ConfigurationSettingU32) == 8 &&
                     sizeof(ConfigurationSettingF32) == 8,
                 "setting pairs");
QU_STATIC_ASSERT(offsetof(ConfigurationSettings, charListSize.value) == 8 &&
                     offsetof(ConfigurationSettings, speedQualityCompromise) == 28 &&
                     offsetof(ConfigurationSettings, accentuationScheme) == 32 &&
                     offsetof(ConfigurationSettings, spellingDistortion) == 48 &&
                     offsetof(ConfigurationSettings, wordCompletionListSize) == 56 &&
                     offsetof(ConfigurationSettings, enableRotatedText) == 72 &&
                     offsetof(ConfigurationSettings, guideAttractionThreshold) == 76 &&
                     offsetof(ConfigurationSettings, halfWidthFullWidthScheme) == 92 &&
                     offsetof(ConfigurationSettings, inputType) == 100 &&
                     offsetof(ConfigurationSettings, textLineTypesetWeightMax) == 112 &&
                     offsetof(ConfigurationSettings, superimposedScheme) == 128 &&
                     offsetof(ConfigurationSettings, disableDashApostropheMerge) == 142 &&
                     offsetof(ConfigurationSettings, rejectDetectionSensitivity) == 144 &&
                     offsetof(ConfigurationSettings, connectionStrength) == 176 &&
                     offsetof(ConfigurationSettings, processingLevel) == 184 && sizeof(ConfigurationSettings) == 192,
                 "ConfigurationSettings layout");

/* ---- Runs -------------------------------------------------------------------------------- */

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

/* ---- Contexts and the application interfaces ------------------------------------------ */
/* The parameter block of QU_TYPE_CONFIGURATION_CONTEXT: references of the
 * caller's. The context holds both until it goes. */
typedef struct ConfigurationContextParams {
    ObjectReference* manager;
    ObjectReference* target;
} ConfigurationContextParams;
QU_STATIC_ASSERT(sizeof(ConfigurationContextParams) == 16, "ConfigurationContextParams layout");

/* A bundle or configuration name in the charset the listing was given;
 * false stops the listing. */
typedef bool (*QuConfigurationNameCallback)(ObjectReference* engine, ObjectReference* charset,
                                            const MemoryStreamParams* name, void* user);

/* Texts in come in `charset` (NULL: the engine's default where allowed);
 * texts out are written into `output` in it, its size receiving the whole
 * length. */
typedef struct IConfigurationManagerFunctions {
    bool (*reset)(ObjectReference* engine, ObjectReference* manager);
    bool (*addResourceDirectory)(ObjectReference* engine, ObjectReference* manager, ObjectReference* charset,
                                 const MemoryStreamParams* directory);
    bool (*configure)(ObjectReference* engine, ObjectReference* manager, ObjectReference* charset,
                      const MemoryStreamParams* bundle, const MemoryStreamParams* configuration,
                      ObjectReference* target);
    ObjectReference* (*createContext)(ObjectReference* engine, ObjectReference* manager, ObjectReference* target);
    bool (*listBundles)(ObjectReference* engine, ObjectReference* manager, ObjectReference* charset,
                        QuConfigurationNameCallback callback, void* user);
    bool (*listConfigurations)(ObjectReference* engine, ObjectReference* manager, ObjectReference* charset,
                               const MemoryStreamParams* bundle, QuConfigurationNameCallback callback, void* user);
    int32_t (*getConfigurationType)(ObjectReference* engine, ObjectReference* manager, ObjectReference* charset,
                                    const MemoryStreamParams* bundle, const MemoryStreamParams* configuration);
    bool (*getConfigurationScript)(ObjectReference* engine, ObjectReference* manager, ObjectReference* charset,
                                   const MemoryStreamParams* bundle, const MemoryStreamParams* configuration,
                                   MemoryStreamParams* output);
    bool (*setVariable)(ObjectReference* engine, ObjectReference* manager, ObjectReference* charset,
                        const MemoryStreamParams* name, const MemoryStreamParams* value);
    bool (*getVariable)(ObjectReference* engine, ObjectReference* manager, ObjectReference* charset,
                        const MemoryStreamParams* name, MemoryStreamParams* output);
    bool (*storeResource)(ObjectReference* engine, ObjectReference* manager, ObjectReference* charset,
                          const MemoryStreamParams* path, ObjectReference* object);
} IConfigurationManagerFunctions;
QU_STATIC_ASSERT(sizeof(IConfigurationManagerFunctions) == 11 * sizeof(void*), "IConfigurationManager has 11");

typedef struct IConfigurationContextFunctions {
    ObjectReference* (*getManager)(ObjectReference* engine, ObjectReference* context);
    ObjectReference* (*getTarget)(ObjectReference* engine, ObjectReference* context);
    bool (*configure)(ObjectReference* engine, ObjectReference* context, ObjectReference* charset,
                      const MemoryStreamParams* bundle, const MemoryStreamParams* configuration);
    bool (*runScript)(ObjectReference* engine, ObjectReference* context, ObjectReference* charset,
                      const MemoryStreamParams* script);
    bool (*getMessages)(ObjectReference* engine, ObjectReference* context, ObjectReference* charset,
                        MemoryStreamParams* output);
    bool (*clearMessages)(ObjectReference* engine, ObjectReference* context);
} IConfigurationContextFunctions;
QU_STATIC_ASSERT(sizeof(IConfigurationContextFunctions) == 6 * sizeof(void*), "IConfigurationContext has 6");

#ifdef __cplusplus
}
#endif

#endif /* QUILLORA_CONFIG_H */

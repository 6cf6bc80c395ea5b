/* Quillora engine: ink. The unit kinds, the candidate entries and cursors a
 * consumer of ink sees, the building tables an ink target fills in (flat and
 * structured, one per sample type: f32, i32, i16) and the method slots of
 * the engine's ink objects. */
#ifndef QUILLORA_INK_H
#define QUILLORA_INK_H

#include "quillora_types.h"
#include "quillora_records.h"
#include "quillora_services.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Unit kinds ------------------------------------------------------------------------- */
#define QU_INK_UNIT_GROUP_BEGIN 0x01000000u
#define QU_INK_UNIT_CHARACTER 0x02000000u
#define QU_INK_UNIT_WORD 0x02000001u
#define QU_INK_UNIT_TEXT_LINE 0x02000002u
#define QU_INK_UNIT_TEXT_BLOCK 0x02000003u
#define QU_INK_UNIT_GROUP_END 0x03000000u
#define QU_INK_UNIT_IMPLICIT 123456u

/* Item kinds of ink contents. */
#define QU_INK_ITEM_STROKE 0u
#define QU_INK_ITEM_TEXT 1u
#define QU_INK_ITEM_CHARACTER 2u

/* A stroke without id, and without value. */
#define QU_INK_NO_ID 0xFFFFFFFFu
#define QU_INK_NO_VALUE (-1.0f)

/* Units of a structured ink, items of a unit or of a flat content: cursors
 * are signed 16-bit, so no more than this many. */
#define QU_INK_MAX_UNITS 32767u
#define QU_INK_MAX_ITEMS 32767u

/* One candidate: UTF-8 text (not NUL-terminated) and its weight. */
typedef struct WeightedEntry {
    const uint8_t* text;
    uint32_t length; /* bytes */
    float weight;
} WeightedEntry;
QU_STATIC_ASSERT(sizeof(WeightedEntry) == 16, "WeightedEntry layout");

/* Cursor of a conversion: from names the first unit and item still to feed
 * (advanced by the conversion), to the last one fed (-1 = the last). */
typedef struct InkPosition {
    int16_t unit;
    int16_t item;
    int16_t third;
} InkPosition;
QU_STATIC_ASSERT(sizeof(InkPosition) == 6, "InkPosition layout");

/* ---- Building tables ---------------------------------------------------------------------
 * Every slot takes the engine and the target first and answers whether it
 * took the call; a NULL slot is one the target does not offer. Strides are
 * byte distances between successive samples. */

/* The slots flat and structured targets share, in this order: the
 * reference length, the box, the six guide setters and the plain stroke. */
#define QU_INK_SHAPE_SLOTS(Sample)                                                                             \
    bool (*setReferenceLength)(EngineCore* engine, void* ink, Sample length);                                  \
    bool (*setBox)(EngineCore* engine, void* ink, Sample x, Sample y, Sample width, Sample height);            \
    bool (*setGuideLine)(EngineCore* engine, void* ink, Sample position);                                      \
    bool (*setGuideLineWithHeight)(EngineCore* engine, void* ink, Sample position, Sample height);             \
    bool (*setGuideLineWithOffsets)(EngineCore* engine, void* ink, Sample position, Sample offset1,            \
                                    Sample offset2, Sample offset3);                                           \
    bool (*setGuideLines)(EngineCore* engine, void* ink, uint32_t count, Sample origin, Sample gap);            \
    bool (*setGuideLinesWithHeight)(EngineCore* engine, void* ink, uint32_t count, Sample origin, Sample gap,  \
                                    Sample height);                                                            \
    bool (*setGuideLinesWithOffsets)(EngineCore* engine, void* ink, uint32_t count, Sample origin, Sample gap, \
                                     Sample offset1, Sample offset2, Sample offset3);                          \
    bool (*addStroke)(EngineCore* engine, void* ink, const Sample* x, int64_t xStride, const Sample* y,        \
                      int64_t yStride, uint32_t count)

/* Flat targets (IFlatInkFloat 156, IFlatInkInt32 157, IFlatInkInt16 158). */
#define QU_INK_FLAT_TABLE(Name, Sample)                                                                        \
    typedef struct Name {                                                                                      \
        bool (*clear)(EngineCore* engine, void* ink, bool keepCapacity);                                       \
        QU_INK_SHAPE_SLOTS(Sample);                                                                            \
    } Name;                                                                                                    \
    QU_STATIC_ASSERT(sizeof(Name) == 10 * sizeof(void*), "ten slots")

QU_INK_FLAT_TABLE(IFlatInkFloat, float);
QU_INK_FLAT_TABLE(IFlatInkInt32, int32_t);
QU_INK_FLAT_TABLE(IFlatInkInt16, int16_t);

/* Slots 0 to 14 of the structured targets (IStructuredInkInt32 161 and
 * IStructuredInkInt16 162 have these alone). beginUnit's reserved argument
 * is -1. */
#define QU_INK_STRUCTURED_SLOTS(Sample)                                                                        \
    bool (*clear)(EngineCore* engine, void* ink, bool keepCapacity);                                           \
    bool (*beginUnit)(EngineCore* engine, void* ink, uint32_t kind, int32_t reserved);                         \
    bool (*endUnit)(EngineCore* engine, void* ink, uint32_t kind);                                             \
    bool (*setUnitText)(EngineCore* engine, void* ink, const uint8_t* text, uint32_t length);                  \
    QU_INK_SHAPE_SLOTS(Sample);                                                                                \
    bool (*addStrokeWithId)(EngineCore* engine, void* ink, const Sample* x, int64_t xStride, const Sample* y,  \
                            int64_t yStride, uint32_t count, uint32_t id);                                     \
    bool (*addCharacterCandidates)(EngineCore* engine, void* ink, const WeightedEntry* entries,                \
                                   uint32_t count, Sample x, Sample y, Sample width, Sample height)

typedef struct IStructuredInkInt32 {
    QU_INK_STRUCTURED_SLOTS(int32_t);
} IStructuredInkInt32;
typedef struct IStructuredInkInt16 {
    QU_INK_STRUCTURED_SLOTS(int16_t);
} IStructuredInkInt16;
QU_STATIC_ASSERT(sizeof(IStructuredInkInt32) == 15 * sizeof(void*), "fifteen slots");
QU_STATIC_ASSERT(sizeof(IStructuredInkInt16) == 15 * sizeof(void*), "fifteen slots");

/* IStructuredInkFloat (160): the fifteen, then the float-only slots. The
 * reserved argument of addStringCandidates is 0. */
typedef struct IStructuredInkFloat {
    QU_INK_STRUCTURED_SLOTS(float);
    bool (*expectItems)(EngineCore* engine, void* ink, uint32_t count);
    void* reserved16;
    void* reserved17;
    void* reserved18;
    bool (*addCharacterCandidatesEx)(EngineCore* engine, void* ink, const WeightedEntry* entries, uint32_t count,
                                     float x, float y, float width, float height, uint32_t param1,
                                     const uint8_t* entryFlags, uint32_t param2, uint8_t param3, float param4);
    bool (*addStringCandidates)(EngineCore* engine, void* ink, const WeightedEntry* entries, uint32_t count,
                                uint32_t reserved);
    bool (*addStrokeWithValue)(EngineCore* engine, void* ink, const float* x, int64_t xStride, const float* y,
                               int64_t yStride, uint32_t count, float value);
} IStructuredInkFloat;
QU_STATIC_ASSERT(sizeof(IStructuredInkFloat) == 22 * sizeof(void*), "twenty-two slots");
QU_STATIC_ASSERT(offsetof(IStructuredInkFloat, addCharacterCandidatesEx) == 19 * sizeof(void*), "slot 19");

/* IInkTargetProvider (30): a target that takes part in its conversion.
 * prepare gets the mask of what is about to be fed; getTarget names the
 * object fed in its place. Either slot may be NULL. */
typedef struct IInkTargetProvider {
    bool (*prepare)(EngineCore* engine, void* target, uint32_t contentMask);
    void* (*getTarget)(EngineCore* engine, void* target);
} IInkTargetProvider;
QU_STATIC_ASSERT(sizeof(IInkTargetProvider) == 2 * sizeof(void*), "two slots");

/* ---- Method slots of the engine's ink objects --------------------------------------------- */
typedef struct InkInputMethods {
    MethodTable header; /* destroy, type record */
    /* Sets the transform that conversions apply: fit moves the ink's box to
     * the origin (and with useStep scales it to whole steps, at most 16000
     * units a side); otherwise the first point moves to the origin. */
    void (*computeTransform)(EngineCore* engine, void* ink, bool useStep, bool fit);
    /* Feeds the range [from, to] into the target (NULL = from the start, to
     * the end); from is advanced past what was fed. */
    bool (*convert)(EngineCore* engine, void* ink, void* target, InkPosition* from, InkPosition* to);
} InkInputMethods;
QU_STATIC_ASSERT(sizeof(InkInputMethods) == 4 * sizeof(void*), "four slots");

/* Structured ink adds the unit queries (indexes unchecked: the caller keeps
 * them in range) and the unit conversions. */
typedef struct StructuredInkMethods {
    InkInputMethods input;
    uint32_t (*getUnitCount)(EngineCore* engine, void* ink);
    uint32_t (*getUnitKind)(EngineCore* engine, void* ink, uint32_t unit);
    uint32_t (*getUnitItemCount)(EngineCore* engine, void* ink, uint32_t unit);
    uint32_t (*getItemKind)(EngineCore* engine, void* ink, uint32_t unit, uint32_t item);
    bool (*convertUnit)(EngineCore* engine, void* ink, uint32_t unit, void* target);
    bool (*prepareTarget)(EngineCore* engine, void* ink, void* target, InkPosition* from, InkPosition* to);
    bool (*convertContents)(EngineCore* engine, void* ink, void* target, InkPosition* from, InkPosition* to);
    bool (*isBlank)(EngineCore* engine, void* ink);
} StructuredInkMethods;
QU_STATIC_ASSERT(sizeof(StructuredInkMethods) == 12 * sizeof(void*), "twelve slots");

/* ---- Public tables of the ink interfaces (what quGetInterface answers) ------
 * Every entry takes the engine handle and the object's reference first and
 * answers false with the error recorded when it refuses. Nothing given is
 * kept: texts, sample arrays and candidate lists are copied into the ink. */
typedef struct IInkFunctions {
    bool (*clear)(ObjectReference* engine, ObjectReference* ink, bool keepCapacity);
} IInkFunctions;
QU_STATIC_ASSERT(sizeof(IInkFunctions) == sizeof(void*), "IInk has one entry point");

/* beginUnit and endUnit take the four leaf kinds only; text is decoded from
 * the charset (NULL: the engine's default) into UTF-8. */
#define QU_ISTRUCTURED_INK_ENTRIES                                                                             \
    bool (*clear)(ObjectReference* engine, ObjectReference* ink, bool keepCapacity);                           \
    bool (*beginUnit)(ObjectReference* engine, ObjectReference* ink, uint32_t kind);                           \
    bool (*endUnit)(ObjectReference* engine, ObjectReference* ink, uint32_t kind);                             \
    bool (*setUnitText)(ObjectReference* engine, ObjectReference* ink, ObjectReference* charset,               \
                        const MemoryStreamParams* text)

typedef struct IStructuredInkFunctions {
    QU_ISTRUCTURED_INK_ENTRIES;
} IStructuredInkFunctions;
QU_STATIC_ASSERT(sizeof(IStructuredInkFunctions) == 4 * sizeof(void*), "IStructuredInk has four entry points");

typedef struct IStructuredInkFloatFunctions {
    QU_ISTRUCTURED_INK_ENTRIES;
    bool (*setReferenceLength)(ObjectReference* engine, ObjectReference* ink, float length);
    bool (*setBox)(ObjectReference* engine, ObjectReference* ink, float x, float y, float width, float height);
    bool (*setGuideLine)(ObjectReference* engine, ObjectReference* ink, float position);
    bool (*setGuideLineWithHeight)(ObjectReference* engine, ObjectReference* ink, float position, float height);
    bool (*setGuideLineWithOffsets)(ObjectReference* engine, ObjectReference* ink, float position, float offset1,
                                    float offset2, float offset3);
    bool (*setGuideLines)(ObjectReference* engine, ObjectReference* ink, int32_t count, float origin, float gap);
    bool (*setGuideLinesWithHeight)(ObjectReference* engine, ObjectReference* ink, int32_t count, float origin,
                                    float gap, float height);
    bool (*setGuideLinesWithOffsets)(ObjectReference* engine, ObjectReference* ink, int32_t count, float origin,
                                     float gap, float offset1, float offset2, float offset3);
    bool (*addStroke)(ObjectReference* engine, ObjectReference* ink, const float* x, int64_t xStride,
                      const float* y, int64_t yStride, int32_t count);
    bool (*addStrokeWithId)(ObjectReference* engine, ObjectReference* ink, const float* x, int64_t xStride,
                            const float* y, int64_t yStride, int32_t count, int32_t id);
    bool (*addCharacterCandidates)(ObjectReference* engine, ObjectReference* ink, ObjectReference* characters,
                                   float x, float y, float width, float height);
    bool (*addStringCandidates)(ObjectReference* engine, ObjectReference* ink, ObjectReference* strings);
} IStructuredInkFloatFunctions;
QU_STATIC_ASSERT(sizeof(IStructuredInkFloatFunctions) == 16 * sizeof(void*), "IStructuredInkFloat has sixteen");

/* ---- Weighted candidate lists (WeightedCharacterList 111, WeightedStringList
 * 114) ----------------------------------------------------------------------
 * Weights lie in [0, 1]; texts are decoded from the charset (NULL: the
 * engine's default) into composed UTF-8. A character candidate is one
 * grapheme cluster; a lone space, no-break space or line feed is taken only
 * as the first entry or through addAllowingSpace. */
typedef struct IWeightedStringListFunctions {
    bool (*clear)(ObjectReference* engine, ObjectReference* list);
    bool (*add)(ObjectReference* engine, ObjectReference* list, ObjectReference* charset,
                const MemoryStreamParams* text, float weight);
} IWeightedStringListFunctions;
QU_STATIC_ASSERT(sizeof(IWeightedStringListFunctions) == 2 * sizeof(void*), "IWeightedStringList has two");

typedef struct IWeightedCharacterListFunctions {
    bool (*clear)(ObjectReference* engine, ObjectReference* list);
    bool (*add)(ObjectReference* engine, ObjectReference* list, ObjectReference* charset,
                const MemoryStreamParams* text, float weight);
    bool (*addAllowingSpace)(ObjectReference* engine, ObjectReference* list, ObjectReference* charset,
                             const MemoryStreamParams* text, float weight);
} IWeightedCharacterListFunctions;
QU_STATIC_ASSERT(sizeof(IWeightedCharacterListFunctions) == 3 * sizeof(void*), "IWeightedCharacterList has three");

/* ---- Ink processors (InkProcessor 31, abstract) ------------------------------
 * A processor follows its source (an ink input, or a chain of processors
 * ending at one) and feeds what was added since its last update into its
 * target. Component libraries derive from it. */
typedef struct InkProcessor {
    RefCountedObject base;
    void* source;   /* internally referenced */
    void* upstream; /* a processor of the source's chain; not counted */
    void* input;    /* the ink input at the end of the chain; not counted */
    uint32_t stamp; /* bits 0-30: input revision last seen; bit 31: custom clear */
    InkPosition position;
    void* target; /* not counted */
    uint32_t transformMode; /* 1 with fit, 2 without (default), else none */
} InkProcessor;

typedef struct InkProcessorMethods {
    MethodTable header; /* destroy, type record */
    bool (*acceptSource)(EngineCore* engine, void* processor, void* input);
    TypeHandle (*processorType)(EngineCore* engine, void* processor);
    bool (*clearTarget)(EngineCore* engine, void* processor, bool keepCapacity);
} InkProcessorMethods;
QU_STATIC_ASSERT(sizeof(InkProcessorMethods) == 5 * sizeof(void*), "five slots");

/* What a processor answers for IInk (154) and IInkProcessor (163). */
typedef struct IInkProcessorImplementation {
    bool (*clear)(EngineCore* engine, void* processor, bool keepCapacity);
    bool (*attachSource)(EngineCore* engine, void* processor, void* source);
    void* (*getSource)(EngineCore* engine, void* processor);
    TypeHandle (*processorType)(EngineCore* engine, void* processor);
    void* (*getTarget)(EngineCore* engine, void* processor);
} IInkProcessorImplementation;

/* The class's public table, for derived classes. */
typedef struct InkProcessorFunctions {
    bool (*setTarget)(EngineCore* engine, void* processor, void* target);
    bool (*update)(EngineCore* engine, void* processor, bool useStep);
    void (*setCustomClear)(EngineCore* engine, void* processor, bool on);
    bool (*prepare)(EngineCore* engine, void* processor, bool useStep);
    bool (*feedUnits)(EngineCore* engine, void* processor);
    bool (*feedContents)(EngineCore* engine, void* processor);
    bool (*getProgress)(EngineCore* engine, void* processor, bool* hasMore, bool* started);
} InkProcessorFunctions;

typedef struct IInkProcessorFunctions {
    bool (*clear)(ObjectReference* engine, ObjectReference* processor, bool keepCapacity);
    bool (*attachSource)(ObjectReference* engine, ObjectReference* processor, ObjectReference* source);
    ObjectReference* (*getSource)(ObjectReference* engine, ObjectReference* processor); /* a new reference */
} IInkProcessorFunctions;
QU_STATIC_ASSERT(sizeof(IInkProcessorFunctions) == 3 * sizeof(void*), "IInkProcessor has three entry points");

/* ---- Ink views (InkView 52) ---------------------------------------------------
 * One ink object with the caller's bytes and flag, stored and loaded as
 * one. IInkViewSamples (165) reads the strokes of any sample type as f32. */
typedef struct InkViewSelection {
    const uint8_t* bytes;
    uint32_t count; /* below 65536 */
} InkViewSelection;

typedef struct InkViewFunctions {
    void* (*create)(EngineCore* engine, void* ink, InkViewSelection selection, uint8_t flag);
} InkViewFunctions;

typedef struct IInkViewSamples {
    bool (*feedInk)(EngineCore* engine, void* view, void* target);
    uint32_t (*countStrokes)(EngineCore* engine, void* view);
    uint32_t (*strokePointCount)(EngineCore* engine, void* view, uint32_t index);
    bool (*copyStrokeX)(EngineCore* engine, void* view, int32_t index, int32_t start, int32_t count, float* out);
    bool (*copyStrokeY)(EngineCore* engine, void* view, int32_t index, int32_t start, int32_t count, float* out);
} IInkViewSamples;
QU_STATIC_ASSERT(sizeof(IInkViewSamples) == 5 * sizeof(void*), "five slots");

#ifdef __cplusplus
}
#endif

#endif /* QUILLORA_INK_H */

/* Quillora engine: the exported functions, the engine dispatch table that
 * component libraries use, the component table they export, and the public
 * tables of the interfaces applications call through quGetInterface.
 *
 * Engines and objects are ObjectReference handles; an engine handle of NULL
 * means the hidden default engine where a function allows it. Failures
 * answer false, NULL or -1 and leave a code (and sometimes a message) that
 * quGetError and quGetErrorMessage read until the thread's next call for
 * that engine. */
#ifndef QUILLORA_API_H
#define QUILLORA_API_H

#include <stdarg.h>

#include "quillora_types.h"
#include "quillora_ids.h"
#include "quillora_records.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QU_BUILDING_LIBRARY)
#define QU_API_DATA extern __attribute__((visibility("default")))
#else
#define QU_API_DATA extern
#endif

/* ---- Versions ------------------------------------------------------------ */
#define QU_ENGINE_VERSION 0x08070001u /* the interface version of this library */

/* ---- Engine properties (type id 0 of the type-property functions) --------- */
#define QU_ENGINE_PROP_STATISTICS 4u      /* 32 bytes: liveBytes, peakBytes, liveBlocks, allocationCalls */
#define QU_ENGINE_PROP_DEFAULT_CHARSET 5u /* 8 bytes: ObjectReference* of a Charset, or NULL */
#define QU_ENGINE_PROP_NO_STATISTICS 10u  /* 1 byte: non-zero while the statistics are off */

/* Type properties of RefCountedObject (type 4), also type 0 with a NULL
 * engine handle for the default engine. */
#define QU_TYPE_PROP_LIVE_OBJECT_LIMIT 0u /* u32, 0 = no limit */
#define QU_TYPE_PROP_LIVE_OBJECT_COUNT 1u /* u32, read-only */

/* ---- Callbacks -------------------------------------------------------------- */
/* Answers the bytes delivered into buffer (at most size), 0 at the end. */
typedef uint64_t (*QuReadCallback)(void* buffer, uint64_t size, void* user);
/* Answers the bytes taken (size when all were taken). */
typedef uint64_t (*QuWriteCallback)(const void* buffer, uint64_t size, void* user);
/* Progress of a long operation; false asks it to stop. */
typedef bool (*QuProgressCallback)(uint32_t done, uint32_t total, void* user);

/* ---- Public tables of the interfaces (what quGetInterface answers) ---------- */
typedef struct IAttachTargetFunctions {
    bool (*attach)(ObjectReference* engine, ObjectReference* target, ObjectReference* object);
    bool (*detach)(ObjectReference* engine, ObjectReference* target, ObjectReference* object);
    int32_t (*getAttachedCount)(ObjectReference* engine, ObjectReference* target);
    ObjectReference* (*getAttachedAt)(ObjectReference* engine, ObjectReference* target, uint32_t index);
} IAttachTargetFunctions;

typedef struct IActivatableFunctions {
    int32_t (*isActive)(ObjectReference* engine, ObjectReference* object);
    bool (*activate)(ObjectReference* engine, ObjectReference* object, QuProgressCallback progress, void* user);
    bool (*deactivate)(ObjectReference* engine, ObjectReference* object, QuProgressCallback progress, void* user);
} IActivatableFunctions;

typedef struct IRunnableFunctions {
    bool (*run)(ObjectReference* engine, ObjectReference* object, QuProgressCallback progress, void* user);
} IRunnableFunctions;

typedef struct IIteratorFunctions {
    int32_t (*isAtEnd)(ObjectReference* engine, ObjectReference* iterator);
    bool (*next)(ObjectReference* engine, ObjectReference* iterator);
    int32_t (*equals)(ObjectReference* engine, ObjectReference* a, ObjectReference* b);
} IIteratorFunctions;

/* Memory and references of ICharset: nothing given is kept; transcode,
 * toUpper and toLower write their text into `target` by the rule of every
 * text result:
 * Text results go into the caller's record {data, size}: written in the
 * charset asked for (NULL: the engine's default) with no terminating NUL,
 * size set to the text's full length, and true even when the buffer was too
 * small (what fits is written; compare size with the buffer's). */
typedef struct ICharsetFunctions {
    uint32_t (*getReplacementCharacter)(ObjectReference* engine, ObjectReference* charset);
    bool (*setReplacementCharacter)(ObjectReference* engine, ObjectReference* charset, uint32_t codePoint);
    bool (*transcode)(ObjectReference* engine, ObjectReference* from, const MemoryStreamParams* source,
                      ObjectReference* to, MemoryStreamParams* target);
    int32_t (*splitGraphemes)(ObjectReference* engine, ObjectReference* charset, const MemoryStreamParams* text,
                              uint32_t* ends, int32_t maximum);
    bool (*toUpper)(ObjectReference* engine, ObjectReference* charset, const MemoryStreamParams* language,
                    const MemoryStreamParams* text, MemoryStreamParams* target);
    bool (*toLower)(ObjectReference* engine, ObjectReference* charset, const MemoryStreamParams* language,
                    const MemoryStreamParams* text, MemoryStreamParams* target);
} ICharsetFunctions;
QU_STATIC_ASSERT(sizeof(ICharsetFunctions) == 6 * sizeof(void*), "ICharset has six entry points");

/* printf, vprintf and flush answer true also when the printer's output has
 * failed; isOk tells. The format is the engine's printf dialect; "%p" and
 * "%!p" take an object reference (refused with QU_ERR_INVALID_OBJECT,
 * printing nothing, when it is neither NULL nor live), printed for the call
 * and not kept. */
typedef struct ITextPrinterFunctions {
    bool (*printf)(ObjectReference* engine, ObjectReference* printer, const char* format, ...);
    bool (*vprintf)(ObjectReference* engine, ObjectReference* printer, const char* format, va_list arguments);
    bool (*flush)(ObjectReference* engine, ObjectReference* printer);
    bool (*isOk)(ObjectReference* engine, ObjectReference* printer);
} ITextPrinterFunctions;
QU_STATIC_ASSERT(sizeof(ITextPrinterFunctions) == 4 * sizeof(void*), "ITextPrinter has four entry points");

/* getText: the text in the printer's charset with a zero code unit behind
 * it, the printer's own memory: valid until the printer next prints, is
 * cleared or goes; copy it to keep it. */
typedef struct IStringPrinterFunctions {
    bool (*clear)(ObjectReference* engine, ObjectReference* printer);
    const void* (*getText)(ObjectReference* engine, ObjectReference* printer);
} IStringPrinterFunctions;
QU_STATIC_ASSERT(sizeof(IStringPrinterFunctions) == 2 * sizeof(void*), "IStringPrinter has two entry points");

/* ---- Implementation tables (what a class answers for an interface id) ------- */
/* Engine and object pointers, not handles. A long operation reports through
 * the adapter it receives and stops when the adapter answers false. */
typedef bool (*QuProgressAdapter)(uint32_t done, uint32_t total, void* context);

typedef struct IAttachTargetImplementation {
    bool (*attach)(EngineCore* engine, void* target, void* object);
    bool (*detach)(EngineCore* engine, void* target, void* object);
    int32_t (*getAttachedCount)(EngineCore* engine, void* target);
    void* (*getAttachedAt)(EngineCore* engine, void* target, uint32_t index); /* no count taken */
} IAttachTargetImplementation;

typedef struct IActivatableImplementation {
    bool (*isActive)(EngineCore* engine, void* object);
    bool (*activate)(EngineCore* engine, void* object, QuProgressAdapter progress, void* context);
    bool (*deactivate)(EngineCore* engine, void* object, QuProgressAdapter progress, void* context); /* may be NULL */
} IActivatableImplementation;

typedef struct IRunnableImplementation {
    bool (*run)(EngineCore* engine, void* object, QuProgressAdapter progress, void* context);
} IRunnableImplementation;

/* Objects that compare equal although they are not the same object. */
typedef struct IEquatableImplementation {
    int32_t (*isSame)(EngineCore* engine, void* object, void* other); /* 1 or 0 */
} IEquatableImplementation;

/* ---- Engine dispatch table (the data export QuilloraEngine) ------------------ */
#define QU_ENGINE_DISPATCH_MAGIC 0xAF8B347Au
#define QU_COMPONENT_TABLE_MAGIC 0xB3C762DEu
#define QU_FOREIGN_CALL_TYPE_COUNT 11u

typedef bool (*QuTypeVisitor)(EngineCore* engine, const TypeRecord* record, void* user);

typedef struct EngineDispatchTable {
    uint32_t magic; /* QU_ENGINE_DISPATCH_MAGIC */
    uint32_t reserved;
    const char* name; /* "Engine" */
    uint32_t version; /* QU_ENGINE_VERSION */
    uint32_t versionAgain;
    bool (*enumerateTypes)(EngineCore* engine, QuTypeVisitor visitor, void* user);
    ObjectReference* (*createEngine)(uint32_t version, const void* reserved, uint64_t reservedSize,
                                     const void* memory);
    bool (*destroyEngine)(ObjectReference* engine);
    EngineCore* (*resolveEngine)(ObjectReference* engine, bool allowNull);
    const void* (*findServiceOfType)(ObjectReference* engine, uint32_t typeId, bool aliasAware);
    void (*setError)(ObjectReference* engine, uint32_t code);
    uint32_t (*getError)(ObjectReference* engine, const char** message);
    /* libffi type descriptions (ffi_type*): sint8, sint16, sint32, sint64,
     * uint8, uint16, uint32, float, double, pointer, void. */
    const void* foreignCallTypes[QU_FOREIGN_CALL_TYPE_COUNT];
} EngineDispatchTable;

QU_STATIC_ASSERT(offsetof(EngineDispatchTable, name) == 8, "EngineDispatchTable layout");
QU_STATIC_ASSERT(offsetof(EngineDispatchTable, version) == 16, "EngineDispatchTable layout");
QU_STATIC_ASSERT(offsetof(EngineDispatchTable, enumerateTypes) == 24, "EngineDispatchTable layout");
QU_STATIC_ASSERT(offsetof(EngineDispatchTable, getError) == 72, "EngineDispatchTable layout");
QU_STATIC_ASSERT(offsetof(EngineDispatchTable, foreignCallTypes) == 80, "EngineDispatchTable layout");
QU_STATIC_ASSERT(sizeof(EngineDispatchTable) == 168, "EngineDispatchTable layout");

QU_API_DATA const EngineDispatchTable* const QuilloraEngine;

/* ---- Component table (exported by a component library as "Quillora<Name>") -- */
typedef struct ComponentDependency {
    const char* name; /* "Engine": the engine interface version built against */
    uint32_t version;
    const struct ComponentDependency* next;
} ComponentDependency;

typedef struct ComponentTable {
    uint32_t magic; /* QU_COMPONENT_TABLE_MAGIC; a table with another value is ignored */
    uint32_t reserved0;
    const char* name;
    uint32_t version;
    uint32_t reserved1;
    bool (*enumerateTypes)(EngineCore* engine, QuTypeVisitor visitor, void* user);
    const ComponentDependency* dependencies;
    bool (*attach)(const EngineDispatchTable* dispatch, ObjectReference* engine, void* reserved0, void* reserved1);
} ComponentTable;

QU_STATIC_ASSERT(sizeof(ComponentDependency) == 24, "ComponentDependency layout");
QU_STATIC_ASSERT(offsetof(ComponentTable, name) == 8, "ComponentTable layout");
QU_STATIC_ASSERT(offsetof(ComponentTable, version) == 16, "ComponentTable layout");
QU_STATIC_ASSERT(offsetof(ComponentTable, enumerateTypes) == 24, "ComponentTable layout");
QU_STATIC_ASSERT(offsetof(ComponentTable, dependencies) == 32, "ComponentTable layout");
QU_STATIC_ASSERT(offsetof(ComponentTable, attach) == 40, "ComponentTable layout");
QU_STATIC_ASSERT(sizeof(ComponentTable) == 48, "ComponentTable layout");

/* ---- Memory and references of the exported functions ------------------------------
 * A function that answers an ObjectReference* (quCreateEngine,
 * quCreateObject[Ex], quAcquireObject, quCloneObject, quLoadObject,
 * quLoadObjectFromFile, and every interface entry that answers one) hands the
 * caller a reference of its own: quReleaseObject gives it back once
 * (quDestroyEngine for an engine), and an object goes with its last
 * reference. Arguments are borrowed for the call: no object, parameter block,
 * text record or callback is kept once it returns (quStoreObject calls
 * `write`, quLoadObject `read`, only during the call). quGetInterface answers
 * the engine's own table, valid while the engine lives and never released;
 * quGetErrorMessage and quTypeToServiceName answer text the engine keeps, the
 * message until the thread's next call for that engine. Property values are
 * copied between the object and the caller's block of `size` bytes. */

/* ---- Engines and errors --------------------------------------------------------- */
QU_API ObjectReference* quCreateEngine(uint32_t version, const void* reserved, const void* memory);
QU_API bool quDestroyEngine(ObjectReference* engine);
QU_API uint32_t quGetError(ObjectReference* engine);
QU_API const char* quGetErrorMessage(ObjectReference* engine);
QU_API void quSetError(ObjectReference* engine, uint32_t code);

/* ---- Types and interfaces -------------------------------------------------------- */
QU_API const void* quGetInterface(ObjectReference* engine, uint32_t interfaceId);
QU_API int32_t quImplements(ObjectReference* engine, uint32_t typeId, uint32_t interfaceId);
QU_API int32_t quIsCompatible(ObjectReference* engine, uint32_t typeId, uint32_t baseTypeId);
QU_API bool quGetTypeProperty(ObjectReference* engine, uint32_t typeId, uint32_t propertyId, void* value,
                              uint64_t size);
QU_API bool quSetTypeProperty(ObjectReference* engine, uint32_t typeId, uint32_t propertyId, const void* value,
                              uint64_t size);
QU_API const char* quTypeToServiceName(ObjectReference* engine, uint32_t typeId);

/* ---- Objects ---------------------------------------------------------------------- */
QU_API ObjectReference* quCreateObject(ObjectReference* engine, uint32_t typeId);
QU_API ObjectReference* quCreateObjectEx(ObjectReference* engine, uint32_t typeId, const void* params,
                                         uint64_t size);
QU_API ObjectReference* quAcquireObject(ObjectReference* engine, ObjectReference* object);
QU_API ObjectReference* quCloneObject(ObjectReference* engine, ObjectReference* object);
QU_API bool quReleaseObject(ObjectReference* engine, ObjectReference* object);
QU_API uint32_t quGetType(ObjectReference* engine, ObjectReference* object);
QU_API int32_t quIsSame(ObjectReference* engine, ObjectReference* a, ObjectReference* b);
QU_API bool quGetProperty(ObjectReference* engine, ObjectReference* object, uint32_t propertyId, void* value,
                          uint64_t size);
QU_API bool quSetProperty(ObjectReference* engine, ObjectReference* object, uint32_t propertyId,
                          const void* value, uint64_t size);

/* ---- Loading and storing ------------------------------------------------------------ */
QU_API ObjectReference* quLoadObject(ObjectReference* engine, QuReadCallback read, void* user);
QU_API bool quStoreObject(ObjectReference* engine, ObjectReference* object, QuWriteCallback write, void* user);
QU_API ObjectReference* quLoadObjectFromFile(ObjectReference* engine, ObjectReference* charset,
                                             const MemoryStreamParams* path, const MemoryStreamParams* mediaType);
QU_API bool quStoreObjectToFile(ObjectReference* engine, ObjectReference* object, ObjectReference* charset,
                                const MemoryStreamParams* path, const MemoryStreamParams* mediaType);

#ifdef __cplusplus
}
#endif

#endif /* QUILLORA_API_H */

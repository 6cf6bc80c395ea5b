/* Quillora engine: histories (undo and redo), history groups and user
 * objects. A component library derives a history from History (112) by
 * filling the virtual slots of HistoryMethods and calling History's
 * constructors, destructor and function table (the type's public table);
 * it writes history listeners, history owners and user-object holders from
 * the tables below alone. */
#ifndef QUILLORA_HISTORY_H
#define QUILLORA_HISTORY_H

#include "quillora_types.h"
#include "quillora_ids.h"
#include "quillora_records.h"
#include "quillora_services.h"
#include "quillora_collections.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Steps and changes ------------------------------------------------------------ */
/* HistoryStep.flags bit 0: the step is not counted and is undone and redone
 * with its nearest counted neighbour. The other bits and the tag are the
 * caller's. */
#define QU_HISTORY_STEP_UNCOUNTED 1u

/* A 40-byte cell of the history's step pool. Children are ordered newest
 * first: firstChild, then nextSibling. */
typedef struct HistoryStep {
    struct HistoryStep* parent;
    struct HistoryStep* firstChild;
    struct HistoryStep* nextSibling;
    struct HistoryChange* changes; /* first change, in recording order */
    uint32_t serial;
    uint16_t flags;
    uint16_t tag;
} HistoryStep;
QU_STATIC_ASSERT(sizeof(HistoryStep) == 40, "HistoryStep fills a 40-byte cell");
QU_STATIC_ASSERT(offsetof(HistoryStep, changes) == 24 && offsetof(HistoryStep, serial) == 32 &&
                     offsetof(HistoryStep, flags) == 36 && offsetof(HistoryStep, tag) == 38,
                 "HistoryStep layout");

/* A 24-byte cell of the history's change pool. The value and the payload
 * records are the subclass's; payload records are chained through their
 * second word, and the history hands each one to slot 2 when the change is
 * freed. */
typedef struct HistoryChange {
    uint64_t value;
    void* payload;
    struct HistoryChange* next; /* next change of the same step */
} HistoryChange;
QU_STATIC_ASSERT(sizeof(HistoryChange) == 24, "HistoryChange fills a 24-byte cell");
QU_STATIC_ASSERT(offsetof(HistoryChange, payload) == 8 && offsetof(HistoryChange, next) == 16,
                 "HistoryChange layout");

/* One open step: the step and its last change. */
typedef struct HistoryOpenStep {
    HistoryStep* step;
    HistoryChange* last;
} HistoryOpenStep;
QU_STATIC_ASSERT(sizeof(HistoryOpenStep) == 16, "HistoryOpenStep layout");

typedef struct HistoryOpenSteps {
    HistoryOpenStep* entries; /* innermost last */
    uint32_t count;
    uint32_t capacity;
} HistoryOpenSteps;
QU_STATIC_ASSERT(sizeof(HistoryOpenSteps) == 16, "HistoryOpenSteps layout");

/* An undo or redo path, and the history's scratch list of changes. Arrays
 * handed to the path functions are grown through the engine allocator; the
 * caller frees items with CoreServices free. */
typedef struct HistoryStepArray {
    HistoryStep** items;
    uint32_t count;
    uint32_t capacity;
} HistoryStepArray;
QU_STATIC_ASSERT(sizeof(HistoryStepArray) == 16, "HistoryStepArray layout");

typedef struct HistoryChangeArray {
    HistoryChange** items;
    uint32_t count;
    uint32_t capacity;
} HistoryChangeArray;
QU_STATIC_ASSERT(sizeof(HistoryChangeArray) == 16, "HistoryChangeArray layout");

/* ---- History (112, abstract) -------------------------------------------------------- */
#define QU_HISTORY_STATE_IDLE 0u
#define QU_HISTORY_STATE_APPLYING 3u
#define QU_HISTORY_STATE_TRIMMING 4u

#define QU_HISTORY_DEFAULT_MAX_STEPS 50
#define QU_HISTORY_DEFAULT_HYSTERESIS 384u /* 8.8 fixed point: 1.5 */
#define QU_HISTORY_NO_LIMIT 0x7fffffff

typedef struct History {
    RefCountedObject base;
    HistoryStep root; /* serial 0 */
    HistoryStep* current;
    uint32_t state; /* QU_HISTORY_STATE_... */
    HistoryOpenSteps openSteps;
    HistoryChange* lastChange; /* last change of the innermost open step */
    struct History* parent;    /* internally referenced */
    Mutex* mutex;              /* recursive; only a history without parent owns one */
    BlockPoolRecord changePool; /* 24-byte HistoryChange cells */
    BlockPoolRecord stepPool;   /* 40-byte HistoryStep cells */
    HistoryChangeArray scratch;
    uint32_t nextSerial;
    void* listener; /* implements IHistoryListener (63); internally referenced */
    uint32_t undoCount;
    uint32_t trimmedCount;
    int32_t maxSteps;    /* 0: no limit */
    uint32_t hysteresis; /* 8.8 fixed point, at least 256 */
    int32_t suspendCount;
    int32_t limit; /* maxSteps x hysteresis / 256, QU_HISTORY_NO_LIMIT when off */
} History;
QU_STATIC_ASSERT(offsetof(History, root) == 16 && offsetof(History, current) == 56, "History layout");
QU_STATIC_ASSERT(offsetof(History, state) == 64 && offsetof(History, openSteps) == 72 &&
                     offsetof(History, lastChange) == 88 && offsetof(History, parent) == 96 &&
                     offsetof(History, mutex) == 104,
                 "History layout");
QU_STATIC_ASSERT(offsetof(History, changePool) == 112 && offsetof(History, stepPool) == 136 &&
                     offsetof(History, scratch) == 160 && offsetof(History, nextSerial) == 176 &&
                     offsetof(History, listener) == 184,
                 "History layout");
QU_STATIC_ASSERT(offsetof(History, undoCount) == 192 && offsetof(History, trimmedCount) == 196 &&
                     offsetof(History, maxSteps) == 200 && offsetof(History, hysteresis) == 204 &&
                     offsetof(History, suspendCount) == 208 && offsetof(History, limit) == 212 &&
                     sizeof(History) == 216,
                 "History layout");

/* The parameter constructor's block: at least one byte, whether the new
 * history creates its own mutex (a history that will become a child need
 * not). The default constructor creates it. */
typedef struct HistoryParams {
    uint8_t createMutex;
} HistoryParams;
QU_STATIC_ASSERT(sizeof(HistoryParams) == 1, "HistoryParams is one byte");

/* Method table of every history class: slots 2 to 11 are virtual. History
 * leaves them NULL; a NULL slot 5 to 11 is skipped. Each takes the engine and
 * the history first. */
#define QU_HISTORY_SLOT_RELEASE_PAYLOAD 2u
#define QU_HISTORY_SLOT_UNDO_CHANGE 3u
#define QU_HISTORY_SLOT_REDO_CHANGE 4u
#define QU_HISTORY_SLOT_ON_TRIM 5u
#define QU_HISTORY_SLOT_ON_STEP_APPENDED 6u
#define QU_HISTORY_SLOT_ON_CHILD_JOINED 7u
#define QU_HISTORY_SLOT_ON_CHILD_LEFT 8u
#define QU_HISTORY_SLOT_ON_CHILD_STEP_APPENDED 9u
#define QU_HISTORY_SLOT_ON_CHILD_STEP_UNDONE 10u
#define QU_HISTORY_SLOT_ON_CHILD_STEP_REDONE 11u

typedef struct HistoryMethods {
    MethodTable header; /* [0] destroy, [1] type record */
    /* Frees one payload record of a change being freed. */
    void (*releasePayload)(EngineCore* engine, History* history, void* payload);
    /* Reverts (3) or (re)applies (4) one change; false stops the operation. */
    bool (*undoChange)(EngineCore* engine, History* history, HistoryChange* change);
    bool (*redoChange)(EngineCore* engine, History* history, HistoryChange* change);
    /* Trimming at the step, before anything is freed. */
    void (*onTrim)(EngineCore* engine, History* history, HistoryStep* trimPoint);
    /* A step was linked as current, before it is counted: may set its
     * uncounted flag. */
    void (*onStepAppended)(EngineCore* engine, History* history, HistoryStep* step);
    void (*onChildJoined)(EngineCore* engine, History* history, History* child);
    void (*onChildLeft)(EngineCore* engine, History* history, History* child);
    void (*onChildStepAppended)(EngineCore* engine, History* history, History* child, HistoryStep* step);
    void (*onChildStepUndone)(EngineCore* engine, History* history, History* child, HistoryStep* step);
    void (*onChildStepRedone)(EngineCore* engine, History* history, History* child, HistoryStep* step);
} HistoryMethods;
QU_STATIC_ASSERT(sizeof(HistoryMethods) == 12 * sizeof(void*), "two header words and ten virtual slots");
QU_STATIC_ASSERT(offsetof(HistoryMethods, releasePayload) == QU_HISTORY_SLOT_RELEASE_PAYLOAD * sizeof(void*) &&
                     offsetof(HistoryMethods, onTrim) == QU_HISTORY_SLOT_ON_TRIM * sizeof(void*) &&
                     offsetof(HistoryMethods, onChildStepRedone) ==
                         QU_HISTORY_SLOT_ON_CHILD_STEP_REDONE * sizeof(void*),
                 "HistoryMethods slot numbers");

/* The function table of History (the type's public table), each taking the
 * engine and the history first. freeChanges frees the change and every
 * change after it in its chain. */
typedef struct HistoryFunctions {
    bool (*setParent)(EngineCore* engine, History* history, History* parent);
    HistoryChange* (*allocChange)(EngineCore* engine, History* history, uint64_t value);
    void (*freeChanges)(EngineCore* engine, History* history, HistoryChange* change);
    HistoryStep* (*allocStep)(EngineCore* engine, History* history);
    void (*freeStep)(EngineCore* engine, History* history, HistoryStep* step);
    void (*freeSubtree)(EngineCore* engine, History* history, HistoryStep* step);
    bool (*clear)(EngineCore* engine, History* history);
    bool (*canUndo)(EngineCore* engine, History* history);
    bool (*undo)(EngineCore* engine, History* history);
    bool (*canRedo)(EngineCore* engine, History* history);
    bool (*redo)(EngineCore* engine, History* history);
    bool (*getUndoPath)(EngineCore* engine, History* history, HistoryStepArray* out);
    bool (*getRedoPath)(EngineCore* engine, History* history, HistoryStepArray* out);
    bool (*isPathApplicable)(EngineCore* engine, History* history, const HistoryStepArray* path);
    bool (*applyPath)(EngineCore* engine, History* history, HistoryStep* const* steps, uint32_t count);
    bool (*beginStep)(EngineCore* engine, History* history);
    bool (*endStep)(EngineCore* engine, History* history, uint16_t flags, uint16_t tag);
    bool (*cancelStep)(EngineCore* engine, History* history);
    bool (*addChange)(EngineCore* engine, History* history, HistoryChange* change, uint8_t uncounted);
    bool (*applyAndAddChange)(EngineCore* engine, History* history, HistoryChange* change);
    uint32_t (*getCurrentSerial)(EngineCore* engine, History* history);
    bool (*getSerialAt)(EngineCore* engine, History* history, int32_t position, uint32_t* serial);
    uint32_t (*getUndoCount)(EngineCore* engine, History* history);
    int32_t (*countRedoSteps)(EngineCore* engine, History* history);
    uint32_t (*getPosition)(EngineCore* engine, History* history);
    int32_t (*getMaxSteps)(EngineCore* engine, History* history);
    bool (*setMaxSteps)(EngineCore* engine, History* history, int32_t maxSteps);
    bool (*isEmpty)(EngineCore* engine, History* history);
    float (*getHysteresis)(EngineCore* engine, History* history);
    bool (*setHysteresis)(EngineCore* engine, History* history, float factor);
    void (*suspendLimit)(EngineCore* engine, History* history);
    void (*resumeLimit)(EngineCore* engine, History* history);
    void (*trimBefore)(EngineCore* engine, History* history, HistoryStep* step);
    uint32_t (*getState)(EngineCore* engine, History* history);
    bool (*lock)(EngineCore* engine, History* history);
    bool (*unlock)(EngineCore* engine, History* history);
    bool (*setListener)(EngineCore* engine, History* history, void* listener);
    void (*takeMutex)(EngineCore* engine, History* history, History* target);
} HistoryFunctions;
QU_STATIC_ASSERT(sizeof(HistoryFunctions) == 38 * sizeof(void*), "History has 38 functions");
QU_STATIC_ASSERT(offsetof(HistoryFunctions, beginStep) == 15 * sizeof(void*) &&
                     offsetof(HistoryFunctions, getCurrentSerial) == 20 * sizeof(void*) &&
                     offsetof(HistoryFunctions, suspendLimit) == 30 * sizeof(void*),
                 "HistoryFunctions indices");

/* IHistoryListener (63): what a listener object answers for interface 63.
 * The history asks for it at every call. */
typedef struct IHistoryListenerFunctions {
    void (*stepBegun)(EngineCore* engine, void* listener);                   /* outermost step opened */
    void (*stepEnded)(EngineCore* engine, void* listener, uint8_t discarded); /* 1: it had no change */
    void (*stepCancelled)(EngineCore* engine, void* listener);               /* outermost step cancelled */
    void (*beforeChanges)(EngineCore* engine, void* listener); /* before reverting or applying */
    void (*afterChanges)(EngineCore* engine, void* listener);
    void (*beforeTrim)(EngineCore* engine, void* listener);
    void (*afterTrim)(EngineCore* engine, void* listener);
} IHistoryListenerFunctions;
QU_STATIC_ASSERT(sizeof(IHistoryListenerFunctions) == 7 * sizeof(void*), "IHistoryListener has seven");

/* One step of an undo or redo path as IHistory reports it. */
typedef struct HistoryStepInfo {
    uint32_t serial;
    uint16_t flags;
    uint16_t tag;
    uint16_t redo; /* 1: the step is applied forward, 0: it is undone */
} HistoryStepInfo;
QU_STATIC_ASSERT(sizeof(HistoryStepInfo) == 12 && offsetof(HistoryStepInfo, redo) == 8, "HistoryStepInfo layout");

/* IHistory (167): -1 (or -1.0, or false) on error; an object that is not a
 * history gives QU_ERR_NOT_SUPPORTED. */
typedef struct IHistoryFunctions {
    int32_t (*canUndo)(ObjectReference* engine, ObjectReference* history);
    bool (*undo)(ObjectReference* engine, ObjectReference* history);
    int32_t (*canRedo)(ObjectReference* engine, ObjectReference* history);
    bool (*redo)(ObjectReference* engine, ObjectReference* history);
    bool (*beginStep)(ObjectReference* engine, ObjectReference* history);
    bool (*endStep)(ObjectReference* engine, ObjectReference* history);
    bool (*cancelStep)(ObjectReference* engine, ObjectReference* history);
    int32_t (*getUndoCount)(ObjectReference* engine, ObjectReference* history);
    int32_t (*getMaxSteps)(ObjectReference* engine, ObjectReference* history);
    bool (*setMaxSteps)(ObjectReference* engine, ObjectReference* history, int32_t maxSteps);
    float (*getHysteresis)(ObjectReference* engine, ObjectReference* history);
    bool (*setHysteresis)(ObjectReference* engine, ObjectReference* history, float factor);
    bool (*clear)(ObjectReference* engine, ObjectReference* history);
    bool (*endStepUncounted)(ObjectReference* engine, ObjectReference* history);
    bool (*endStepWithTag)(ObjectReference* engine, ObjectReference* history, uint16_t flags, uint16_t tag);
    /* The number of steps of the next undo (redo); the records are written
     * only when max is at least that number. */
    int32_t (*getUndoSteps)(ObjectReference* engine, ObjectReference* history, HistoryStepInfo* out, int32_t max);
    int32_t (*getRedoSteps)(ObjectReference* engine, ObjectReference* history, HistoryStepInfo* out, int32_t max);
    int64_t (*getPosition)(ObjectReference* engine, ObjectReference* history);
    int32_t (*countRedoSteps)(ObjectReference* engine, ObjectReference* history);
    bool (*getSerialAt)(ObjectReference* engine, ObjectReference* history, int32_t position, uint32_t* serial);
} IHistoryFunctions;
QU_STATIC_ASSERT(sizeof(IHistoryFunctions) == 20 * sizeof(void*), "IHistory has twenty");

/* IHistoryOwner (168): an owner's own table. The history it answers is
 * borrowed (the owner keeps its reference). */
typedef struct IHistoryOwnerImplementation {
    History* (*getHistory)(EngineCore* engine, void* owner);
} IHistoryOwnerImplementation;
QU_STATIC_ASSERT(sizeof(IHistoryOwnerImplementation) == sizeof(void*), "one function");

/* The public functions: getHistory answers a new reference, NULL when the
 * owner has none; locking an owner without a history fails with
 * QU_ERR_INVALID_STATE. */
typedef struct IHistoryOwnerFunctions {
    ObjectReference* (*getHistory)(ObjectReference* engine, ObjectReference* owner);
    bool (*lockHistory)(ObjectReference* engine, ObjectReference* owner);
    bool (*unlockHistory)(ObjectReference* engine, ObjectReference* owner);
} IHistoryOwnerFunctions;
QU_STATIC_ASSERT(sizeof(IHistoryOwnerFunctions) == 3 * sizeof(void*), "IHistoryOwner has three");

/* ---- HistoryGroup (61) ---------------------------------------------------------------- */
/* A 40-byte cell of the group's record pool: one recorded child step. Each
 * group change (value 0) carries a chain of them as its payload. A child
 * that left the group leaves its records with child NULL. */
typedef struct ChildStepRecord {
    uint8_t zero;
    struct ChildStepRecord* next;
    History* child;
    HistoryStep* childStep;
    struct ChildStepRecord* link; /* used while trimming */
} ChildStepRecord;
QU_STATIC_ASSERT(sizeof(ChildStepRecord) == 40, "ChildStepRecord fills a 40-byte cell");
QU_STATIC_ASSERT(offsetof(ChildStepRecord, next) == 8 && offsetof(ChildStepRecord, child) == 16 &&
                     offsetof(ChildStepRecord, childStep) == 24 && offsetof(ChildStepRecord, link) == 32,
                 "ChildStepRecord layout");

typedef struct HistoryGroup {
    History history;
    uint8_t recording; /* 0 while the group drives its children itself */
    HistoryChange* pending;
    ChildStepRecord* pendingLast;
    BlockPoolRecord recordPool; /* 40-byte ChildStepRecord cells */
} HistoryGroup;
QU_STATIC_ASSERT(offsetof(HistoryGroup, recording) == 216 && offsetof(HistoryGroup, pending) == 224 &&
                     offsetof(HistoryGroup, pendingLast) == 232 && offsetof(HistoryGroup, recordPool) == 240 &&
                     sizeof(HistoryGroup) == 264,
                 "HistoryGroup layout");

/* ---- UserObject (113) ------------------------------------------------------------------ */
#define QU_USER_OBJECT_PROXY 0u
#define QU_USER_OBJECT_BOUND 1u

/* Called when the engine lets a bound user object go, with the engine's
 * handle and the object's own reference (both still valid during the call). */
typedef void (*UserObjectReleaseCallback)(ObjectReference* engine, ObjectReference* self);

/* Construction blocks: 16 bytes make a bound object, 24 a proxy. */
typedef struct UserObjectBoundParams {
    uint64_t value;
    UserObjectReleaseCallback release;
} UserObjectBoundParams;
QU_STATIC_ASSERT(sizeof(UserObjectBoundParams) == 16, "bound construction block");

typedef struct UserObjectProxyParams {
    uint32_t typeId;  /* the type the proxy stands for */
    void* wrapped;    /* an engine object, internally referenced by the proxy */
    void* reserved;   /* not read */
} UserObjectProxyParams;
QU_STATIC_ASSERT(sizeof(UserObjectProxyParams) == 24 && offsetof(UserObjectProxyParams, wrapped) == 8,
                 "proxy construction block");

typedef struct UserObjectBoundData {
    ObjectReference* engineHandle; /* the reference callers know this engine by */
    ObjectReference* self;         /* borrowed reference to this object */
    void* holder;                  /* the object it is attached to, or NULL; read atomically */
    uint64_t value;                /* read and exchanged atomically */
    UserObjectReleaseCallback release;
    void* extra; /* an engine block freed with the object, NULL at construction */
} UserObjectBoundData;
QU_STATIC_ASSERT(sizeof(UserObjectBoundData) == 48 && offsetof(UserObjectBoundData, value) == 24,
                 "UserObjectBoundData layout");

typedef struct UserObjectProxyData {
    uint32_t typeId;
    void* wrapped;
    void* unused[4];
} UserObjectProxyData;
QU_STATIC_ASSERT(sizeof(UserObjectProxyData) == 48 && offsetof(UserObjectProxyData, wrapped) == 8,
                 "UserObjectProxyData layout");

/* A 40-byte node of the attached-interface tree (ordered by id, balanced). */
typedef struct UserObjectInterfaceNode {
    struct UserObjectInterfaceNode* left;
    struct UserObjectInterfaceNode* right;
    uint32_t interfaceId;
    int32_t height;
    const void* table;
    void* context;
} UserObjectInterfaceNode;
QU_STATIC_ASSERT(sizeof(UserObjectInterfaceNode) == 40, "a node is 40 bytes");

typedef struct UserObjectInterfaceMap {
    UserObjectInterfaceNode* root;
    uint64_t count;
} UserObjectInterfaceMap;
QU_STATIC_ASSERT(sizeof(UserObjectInterfaceMap) == 16, "UserObjectInterfaceMap layout");

typedef struct UserObject {
    RefCountedObject base;
    uint32_t mode; /* QU_USER_OBJECT_BOUND or QU_USER_OBJECT_PROXY */
    union {
        UserObjectBoundData bound;
        UserObjectProxyData proxy;
    } data;
    UserObjectInterfaceMap interfaces;
} UserObject;
QU_STATIC_ASSERT(offsetof(UserObject, mode) == 16 && offsetof(UserObject, data) == 24 &&
                     offsetof(UserObject, interfaces) == 72 && sizeof(UserObject) == 88,
                 "UserObject layout");

/* The class's public table, each taking the engine and the user object. */
typedef struct UserObjectFunctions {
    /* Proxy mode: the data block's address (when out is given) and the
     * wrapped object; otherwise NULL and NULL. */
    void* (*getProxyData)(EngineCore* engine, UserObject* object, UserObjectProxyData** out);
    /* Bound mode: the data block's address and the self reference. */
    ObjectReference* (*getBoundData)(EngineCore* engine, UserObject* object, UserObjectBoundData** out);
    /* Installs a copy of table (at least two words; its first two are
     * replaced by the object's destroy and type record). */
    bool (*replaceMethodTable)(EngineCore* engine, UserObject* object, const void* table, uint64_t size);
    bool (*attachInterface)(EngineCore* engine, UserObject* object, uint32_t interfaceId, const void* table,
                            void* context);
    void* (*findInterfaceContext)(EngineCore* engine, UserObject* object, uint32_t interfaceId);
} UserObjectFunctions;
QU_STATIC_ASSERT(sizeof(UserObjectFunctions) == 5 * sizeof(void*), "UserObject has five functions");

/* IUserObject (169): on bound user objects only. attachInterface takes the
 * implementation table from the interface's type record: the word after its
 * public table (TypeRecord.reserved1), which an interface declared by a
 * component library may fill. */
typedef struct IUserObjectFunctions {
    uint64_t (*getValue)(ObjectReference* engine, ObjectReference* object);
    uint64_t (*exchangeValue)(ObjectReference* engine, ObjectReference* object, uint64_t value);
    bool (*attachInterface)(ObjectReference* engine, ObjectReference* object, uint32_t interfaceId, void* context);
    ObjectReference* (*getHolder)(ObjectReference* engine, ObjectReference* object);
} IUserObjectFunctions;
QU_STATIC_ASSERT(sizeof(IUserObjectFunctions) == 4 * sizeof(void*), "IUserObject has four");

/* IUserObjectHolder (170): a holder's own table has three words. attach and
 * get work on the holder; the user object get answers is borrowed. The third
 * word may be NULL: then there is no third function and
 * IUserObject_getHolder answers the holder itself if it is still alive.
 * Otherwise it names the object IUserObject_getHolder answers for the
 * holder; with *sure set to 1 that object is certainly alive. */
typedef struct IUserObjectHolderImplementation {
    bool (*attach)(EngineCore* engine, void* holder, UserObject* object);
    UserObject* (*get)(EngineCore* engine, void* holder);
    void* (*owner)(EngineCore* engine, void* holder, uint8_t* sure);
} IUserObjectHolderImplementation;
QU_STATIC_ASSERT(sizeof(IUserObjectHolderImplementation) == 3 * sizeof(void*), "three words");

typedef struct IUserObjectHolderFunctions {
    bool (*attach)(ObjectReference* engine, ObjectReference* holder, ObjectReference* object);
    ObjectReference* (*get)(ObjectReference* engine, ObjectReference* holder);
} IUserObjectHolderFunctions;
QU_STATIC_ASSERT(sizeof(IUserObjectHolderFunctions) == 2 * sizeof(void*), "IUserObjectHolder has two");

#ifdef __cplusplus
}
#endif

#endif /* QUILLORA_HISTORY_H */

/* Quillora engine: the document tree. Node records, typed values, the
 * tree's method slots, its listener interface, the change history's edit
 * records and the namespace extensions, so that a component library edits
 * documents, listens to them and declares extensions from these records. */
#ifndef QUILLORA_DOM_H
#define QUILLORA_DOM_H

#include <stdarg.h>

#include "quillora_types.h"
#include "quillora_records.h"
#include "quillora_streams.h"
#include "quillora_services.h"
#include "quillora_json.h"
#include "quillora_history.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Document value types: the second header byte of a node record --------------------- */
#define QU_DOC_VALUE_NONE 0u          /* an attribute created without a value */
#define QU_DOC_VALUE_STRING_REF 1u    /* {text, u32 length}; the text is not the value's */
#define QU_DOC_VALUE_STRING_INLINE 2u /* up to 15 bytes in place, byte 15 the length (0 at 15) */
#define QU_DOC_VALUE_EMPTY 3u
#define QU_DOC_VALUE_INT64 4u
#define QU_DOC_VALUE_DOUBLE 5u
#define QU_DOC_VALUE_BOOL 6u
#define QU_DOC_VALUE_INT32 7u
#define QU_DOC_VALUE_UINT32 8u
#define QU_DOC_VALUE_UINT64 9u
#define QU_DOC_VALUE_FLOAT 10u

#define QU_DOC_INLINE_MAX 15u  /* longest text held inside a value */
#define QU_DOC_UNIT_TEXT_MAX 500u /* longest text held in 4-byte units; longer ones are on the heap */
#define QU_DOC_TEXT_BUFFER 50u /* bytes of the buffer TypedValue_toText writes numbers into */

/* Exactly 16 bytes; its type is kept beside it. */
typedef union TypedValue {
    struct {
        const uint8_t* text;
        uint32_t length;
        uint32_t reserved;
    } ref;
    uint8_t bytes[16];
    int64_t i64;
    uint64_t u64;
    double f64;
    int32_t i32;
    uint32_t u32;
    float f32;
    uint8_t b;
} TypedValue;
QU_STATIC_ASSERT(sizeof(TypedValue) == 16, "TypedValue is 16 bytes");

/* ---- Node records ------------------------------------------------------------------------ */
#define QU_DOM_ATTRIBUTE 0u
#define QU_DOM_TEXT 1u
#define QU_DOM_NAMESPACE 2u /* the declarations of an element: always its first child */
#define QU_DOM_ELEMENT 3u
#define QU_DOM_DOCUMENT 4u

/* Names are handles of the tree's string pool: they point at NUL-terminated
 * bytes and compare by identity. */
typedef const uint8_t* DomName;

/* What every node begins with; the links are those of texts, namespace
 * declarations, elements and the document (an attribute's first link is its
 * owner element, see DomAttributeRecord). */
typedef struct DomNodeRecord {
    uint8_t kind;
    uint8_t valueType;
    uint16_t refCount;
    uint32_t reserved;
    struct DomNodeRecord* parent;
    struct DomNodeRecord* prev;
    struct DomNodeRecord* next;
} DomNodeRecord;
QU_STATIC_ASSERT(sizeof(DomNodeRecord) == 32, "the common node head");

typedef struct DomAttributeRecord {
    uint8_t kind;
    uint8_t valueType;
    uint16_t refCount;
    uint32_t reserved;
    DomNodeRecord* owner;
    DomName name;
    struct DomAttributeRecord* next;
    TypedValue value;
} DomAttributeRecord;
QU_STATIC_ASSERT(sizeof(DomAttributeRecord) == 48 && offsetof(DomAttributeRecord, owner) == 8 &&
                     offsetof(DomAttributeRecord, name) == 16 && offsetof(DomAttributeRecord, value) == 32,
                 "attribute records are 48 bytes");

typedef struct DomTextRecord {
    DomNodeRecord node;
    TypedValue value;
} DomTextRecord;
QU_STATIC_ASSERT(sizeof(DomTextRecord) == 48, "text records are 48 bytes");

/* 40-byte AVL node of the namespace registry and of prefix trees; begins as
 * AvlNode does (the balance is the low byte of its word). */
typedef struct DomNamespaceTreeNode {
    struct DomNamespaceTreeNode* left;
    struct DomNamespaceTreeNode* right;
    int8_t balance;
    uint8_t reserved[7];
    DomName key;
    void* value; /* a DomExtensionChain */
} DomNamespaceTreeNode;
QU_STATIC_ASSERT(sizeof(DomNamespaceTreeNode) == 40 && offsetof(DomNamespaceTreeNode, key) == 24,
                 "namespace tree nodes are 40 bytes");

typedef struct DomNamespaceRecord {
    DomNodeRecord node;
    DomNamespaceTreeNode* prefixes; /* keyed by interned prefix ("" the default) */
} DomNamespaceRecord;
QU_STATIC_ASSERT(sizeof(DomNamespaceRecord) == 40, "namespace declaration records are 40 bytes");

typedef struct DomElementRecord {
    DomNodeRecord node;
    DomNodeRecord* firstChild;
    DomNodeRecord* lastChild;
    DomName name;
    DomAttributeRecord* firstAttribute;
} DomElementRecord;
QU_STATIC_ASSERT(sizeof(DomElementRecord) == 64 && offsetof(DomElementRecord, firstChild) == 32 &&
                     offsetof(DomElementRecord, name) == 48 && offsetof(DomElementRecord, firstAttribute) == 56,
                 "element records are 64 bytes");

/* The page pool of the JSON store, with the geometries of the tree. */
typedef JsonCellPool CellPool;
typedef JsonCellPage CellPoolPage;

typedef struct IDomTreeListenerFunctions IDomTreeListenerFunctions;

typedef struct DomListenerEntry {
    void* listener;
    uint8_t owned; /* the tree holds a reference */
    uint8_t reserved[7];
    const IDomTreeListenerFunctions* functions;
    DomNodeRecord* scope; /* NULL: the whole document */
} DomListenerEntry;
QU_STATIC_ASSERT(sizeof(DomListenerEntry) == 32, "listener entries are 32 bytes");

typedef struct DomListenerArray {
    DomListenerEntry* entries;
    uint32_t count;
    uint32_t capacity;
} DomListenerArray;

#define QU_DOM_ATTACH_UNKNOWN 0u
#define QU_DOM_ATTACH_IN_DOCUMENT 1u
#define QU_DOM_ATTACH_DETACHED 2u

/* The first words match a DomElementRecord's: the document is a parent like
 * any element. Only the header and the first five words are read from
 * outside; the rest is the tree's. */
typedef struct DomDocumentRecord {
    DomNodeRecord node;
    DomNodeRecord* firstChild;
    DomNodeRecord* lastChild;
    CellPool unitPool;          /* 4-byte units, 1024 a 4096-byte page */
    CellPool elementPool;       /* 64 bytes, 128 a page */
    CellPool attributePool;     /* 48 bytes, 341 a page */
    CellPool textPool;          /* 48 bytes, 85 a page */
    CellPool namespaceTreePool; /* 40 bytes, 102 a page */
    CellPool namespaceNodePool; /* 40 bytes, 4 a page */
    DomNamespaceTreeNode* namespaceRegistry;
    void* queryCache;
    DomListenerArray listeners;
    int32_t notifyDepth;
    uint32_t reserved1;
    DomListenerArray pendingAdds;
    DomListenerArray pendingRemoves;
    uint64_t mutex[5]; /* the thread service's recursive mutex */
    uint32_t attachState;
    uint32_t editCount; /* every edit counts: iterators notice they are stale */
} DomDocumentRecord;
QU_STATIC_ASSERT(offsetof(DomDocumentRecord, firstChild) == 32 && offsetof(DomDocumentRecord, unitPool) == 48 &&
                     offsetof(DomDocumentRecord, namespaceRegistry) == 192 &&
                     offsetof(DomDocumentRecord, listeners) == 208 && offsetof(DomDocumentRecord, mutex) == 264 &&
                     sizeof(DomDocumentRecord) == 312,
                 "DomDocumentRecord layout");

/* ---- DomTree (QU_TYPE_DOM_TREE) ------------------------------------------------------------ */
typedef struct DomTree {
    RefCountedObject base;
    StringPool* pool; /* held */
    DomDocumentRecord* document;
} DomTree;
QU_STATIC_ASSERT(sizeof(DomTree) == 32, "DomTree is 32 bytes");

/* Parameter constructor: flags low byte not 0 gives the tree a change
 * history; pool NULL gives it a pool of its own. */
typedef struct DomTreeParams {
    uint64_t flags;
    StringPool* pool;
} DomTreeParams;
QU_STATIC_ASSERT(sizeof(DomTreeParams) == 16, "DomTreeParams is 16 bytes");

/* ---- DomTreeView (QU_TYPE_DOM_TREE_VIEW): a second tree object over another tree's document ---- */
/* The DomTree fields are the source's pool and document, not held: the
 * view holds its source, which keeps them. A view never destroys the
 * document. */
typedef struct DomTreeView {
    DomTree base;
    DomTree* source;               /* held: a DomTree or another view */
    void* context;                 /* held or NULL */
    struct UserObject* userObject; /* held or NULL; its holder word names this view */
} DomTreeView;
QU_STATIC_ASSERT(sizeof(DomTreeView) == 56 && offsetof(DomTreeView, source) == 32 &&
                     offsetof(DomTreeView, context) == 40 && offsetof(DomTreeView, userObject) == 48,
                 "DomTreeView layout");

/* Parameter constructor of a view (the only one). */
typedef struct DomTreeViewParams {
    DomTree* source; /* a DomTree or a DomTreeView; NULL fails */
    void* context;   /* a reference-counted object or NULL */
} DomTreeViewParams;
QU_STATIC_ASSERT(sizeof(DomTreeViewParams) == 16, "DomTreeViewParams is 16 bytes");

typedef struct DomExtensionChain DomExtensionChain;
typedef bool (*DomNamespaceCallback)(EngineCore* engine, const uint8_t* prefix, const uint8_t* uri, void* user);

/* Texts and names are (start, end), end NULL meaning NUL-terminated. */
typedef struct DomTreeMethods {
    MethodTable header; /* 0, 1 */
    bool (*addListener)(EngineCore* engine, DomTree* tree, void* listener, DomNodeRecord* scope,
                        uint8_t owned);                                                        /* 2 */
    bool (*removeListener)(EngineCore* engine, DomTree* tree, void* listener);                 /* 3 */
    DomDocumentRecord* (*getDocument)(EngineCore* engine, DomTree* tree);                      /* 4 */
    uint8_t* (*allocString)(EngineCore* engine, DomTree* tree, uint32_t length);               /* 5 */
    void (*freeString)(EngineCore* engine, DomTree* tree, uint8_t* buffer, uint32_t length);   /* 6 */
    DomExtensionChain* (*registerNamespace)(EngineCore* engine, DomTree* tree, const uint8_t* uri); /* 7 */
    DomNodeRecord* (*createNamespaceNode)(EngineCore* engine, DomTree* tree);                  /* 8 */
    DomNodeRecord* (*declareNamespace)(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const uint8_t* prefix,
                                       const uint8_t* uri);                                    /* 9 */
    bool (*forEachNamespaceDeclaration)(EngineCore* engine, DomTree* tree, DomNodeRecord* node,
                                        DomNamespaceCallback callback, void* user);            /* 10 */
    DomExtensionChain* (*getDefaultNamespace)(EngineCore* engine, DomTree* tree, DomNodeRecord* node); /* 11 */
    DomNodeRecord* (*createNode)(EngineCore* engine, DomTree* tree, uint8_t kind, DomName name); /* 12 */
    DomNodeRecord* (*createElement)(EngineCore* engine, DomTree* tree, const uint8_t* name, const uint8_t* nameEnd); /* 13 */
    DomNodeRecord* (*createAttribute)(EngineCore* engine, DomTree* tree, const uint8_t* name, const uint8_t* nameEnd,
                                      const TypedValue* value, uint8_t type);                  /* 14 */
    DomNodeRecord* (*createEmptyAttribute)(EngineCore* engine, DomTree* tree, const uint8_t* name,
                                           const uint8_t* nameEnd);                            /* 15 */
    DomNodeRecord* (*createText)(EngineCore* engine, DomTree* tree, const uint8_t* text, const uint8_t* textEnd); /* 16 */
    DomNodeRecord* (*importNode)(EngineCore* engine, DomTree* tree, DomNodeRecord* source, uint8_t deep); /* 17 */
    void (*destroyNode)(EngineCore* engine, DomTree* tree, DomNodeRecord* node);               /* 18 */
    bool (*retainNode)(EngineCore* engine, DomTree* tree, DomNodeRecord* node);                /* 19 */
    void (*releaseNode)(EngineCore* engine, DomTree* tree, DomNodeRecord* node);               /* 20 */
    void (*appendChild)(EngineCore* engine, DomTree* tree, DomNodeRecord* parent, DomNodeRecord* child); /* 21 */
    void (*prependChild)(EngineCore* engine, DomTree* tree, DomNodeRecord* parent, DomNodeRecord* child); /* 22 */
    void (*insertBefore)(EngineCore* engine, DomTree* tree, DomNodeRecord* reference, DomNodeRecord* node); /* 23 */
    void (*insertAfter)(EngineCore* engine, DomTree* tree, DomNodeRecord* reference, DomNodeRecord* node); /* 24 */
    void (*removeChild)(EngineCore* engine, DomTree* tree, DomNodeRecord* parent, DomNodeRecord* child); /* 25 */
    void (*removeChildren)(EngineCore* engine, DomTree* tree, DomNodeRecord* node);            /* 26 */
    void (*setAttributeNode)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, DomNodeRecord* attribute); /* 27 */
    void (*removeAttributeNode)(EngineCore* engine, DomTree* tree, DomNodeRecord* element,
                                DomNodeRecord* attribute);                                     /* 28 */
    void (*detachNode)(EngineCore* engine, DomTree* tree, DomNodeRecord* node);                /* 29 */
    DomNodeRecord* (*findAttribute)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                                    const uint8_t* nameEnd, uint8_t byId);                     /* 30 */
    bool (*setAttributeValue)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                              const uint8_t* nameEnd, const TypedValue* value, uint8_t type);  /* 31 */
    bool (*setTypedValue)(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const TypedValue* value,
                          uint8_t type);                                                       /* 32 */
    bool (*setValue)(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const uint8_t* text,
                     const uint8_t* textEnd);                                                  /* 33 */
    bool (*setAttributeString)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                               const uint8_t* nameEnd, const uint8_t* value, const uint8_t* valueEnd); /* 34 */
    bool (*setInt32Attribute)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                              const uint8_t* nameEnd, int32_t value);                          /* 35 */
    bool (*setUInt32Attribute)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                               const uint8_t* nameEnd, uint32_t value);                        /* 36 */
    bool (*setInt64Attribute)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                              const uint8_t* nameEnd, int64_t value);                          /* 37 */
    bool (*setUInt64Attribute)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                               const uint8_t* nameEnd, uint64_t value);                        /* 38 */
    bool (*setFloatAttribute)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                              const uint8_t* nameEnd, float value);                            /* 39 */
    bool (*setDoubleAttribute)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                               const uint8_t* nameEnd, double value);                          /* 40 */
    bool (*setBoolAttribute)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                             const uint8_t* nameEnd, uint8_t value);                           /* 41 */
    bool (*setColorAttribute)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                              const uint8_t* nameEnd, uint32_t colour);                        /* 42 */
    int32_t (*getInt32Attribute)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                                 const uint8_t* nameEnd, int32_t fallback);                    /* 43 */
    uint32_t (*getUInt32Attribute)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                                   const uint8_t* nameEnd, uint32_t fallback);                 /* 44 */
    int64_t (*getInt64Attribute)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                                 const uint8_t* nameEnd, int64_t fallback);                    /* 45 */
    uint64_t (*getUInt64Attribute)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                                   const uint8_t* nameEnd, uint64_t fallback);                 /* 46 */
    float (*getFloatAttribute)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                               const uint8_t* nameEnd, float fallback);                        /* 47 */
    double (*getDoubleAttribute)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                                 const uint8_t* nameEnd, double fallback);                     /* 48 */
    bool (*getBoolAttribute)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                             const uint8_t* nameEnd, bool fallback);                           /* 49 */
    uint32_t (*getColorAttribute)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                                  const uint8_t* nameEnd, uint32_t fallback);                  /* 50 */
    bool (*getRectangle)(EngineCore* engine, DomTree* tree, DomNodeRecord* element, float* x, float* y, float* width,
                         float* height);                                                       /* 51 */
    DomNodeRecord* (*findChildElement)(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const char* name,
                                       uint8_t fromFirst);                                     /* 52 */
    uint32_t (*countChildren)(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const char* name,
                              uint8_t byId);                                                   /* 53 */
    DomNodeRecord* (*getChild)(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const char* name,
                               uint32_t index, uint8_t byId);                                  /* 54 */
    DomNodeRecord* (*findOrCreateChildElement)(EngineCore* engine, DomTree* tree, DomNodeRecord* node,
                                               const char* name, uint8_t* created, uint8_t append); /* 55 */
    DomNodeRecord* (*findChildByAttribute)(EngineCore* engine, DomTree* tree, DomNodeRecord* node,
                                           const uint8_t* name, const uint8_t* nameEnd, const uint8_t* value,
                                           const uint8_t* valueEnd);                           /* 56 */
    bool (*bindQueryStrings)(EngineCore* engine, DomTree* tree, void* query, uint8_t freeOld); /* 57 */
    bool (*compileQuery)(EngineCore* engine, DomTree* tree, void* state, DomNodeRecord* context, void* options,
                         const char* format, ...);                                             /* 58 */
    bool (*compileQueryV)(EngineCore* engine, DomTree* tree, void* state, DomNodeRecord* context, void* options,
                          const char* format, va_list args);                                   /* 59 */
    int32_t (*countMatches)(EngineCore* engine, DomTree* tree, DomNodeRecord* context, void* options,
                            const char* format, ...);                                          /* 60 */
    int32_t (*countMatchesV)(EngineCore* engine, DomTree* tree, DomNodeRecord* context, void* options,
                             const char* format, va_list args);                                /* 61 */
    int32_t (*removeAttributesByName)(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const char* name); /* 62 */
    /* 63, 64: a view's context object (held); a plain tree answers false and NULL */
    bool (*setViewContext)(EngineCore* engine, DomTree* tree, void* object);                   /* 63 */
    void* (*getViewContext)(EngineCore* engine, DomTree* tree);                                /* 64 */
    void* (*createPatch)(EngineCore* engine, DomTree* tree, DomNodeRecord* nodeA, DomNodeRecord* nodeB,
                         DomTree* treeB, DomExtensionChain* chain);                            /* 65 */
    bool (*checkPatch)(EngineCore* engine, DomTree* tree, DomNodeRecord* start, void* patch, uint8_t* applicable); /* 66 */
    bool (*applyPatch)(EngineCore* engine, DomTree* tree, DomNodeRecord* start, void* patch, void* tagMap); /* 67 */
    void* (*diff)(EngineCore* engine, DomTree* tree, DomNodeRecord* nodeA, DomNodeRecord* nodeB, DomTree* treeB,
                  DomExtensionChain* chain);                                                   /* 68 */
    bool (*applyChanges)(EngineCore* engine, DomTree* tree, void* changes);                    /* 69 */
    void (*releaseChanges)(EngineCore* engine, DomTree* tree, void* changes);                  /* 70 */
    void* (*filterChanges)(EngineCore* engine, DomTree* tree, void* changes, void* filter);    /* 71 */
    DomTree* (*newTreeFromNode)(EngineCore* engine, DomNodeRecord* node);                      /* 72 */
    bool (*collectChildTexts)(EngineCore* engine, DomNodeRecord* node, ByteBuffer* buffer);    /* 73 */
    DomNodeRecord* (*parse)(EngineCore* engine, DomTree* tree, const uint8_t* text, const uint8_t* textEnd); /* 74 */
} DomTreeMethods;
QU_STATIC_ASSERT(sizeof(DomTreeMethods) == 75 * sizeof(void*), "DomTree slots 0 to 74");
QU_STATIC_ASSERT(offsetof(DomTreeMethods, addListener) == 2 * sizeof(void*) &&
                     offsetof(DomTreeMethods, destroyNode) == 18 * sizeof(void*) &&
                     offsetof(DomTreeMethods, appendChild) == 21 * sizeof(void*) &&
                     offsetof(DomTreeMethods, setInt32Attribute) == 35 * sizeof(void*) &&
                     offsetof(DomTreeMethods, findChildElement) == 52 * sizeof(void*) &&
                     offsetof(DomTreeMethods, bindQueryStrings) == 57 * sizeof(void*) &&
                     offsetof(DomTreeMethods, createPatch) == 65 * sizeof(void*) &&
                     offsetof(DomTreeMethods, collectChildTexts) == 73 * sizeof(void*),
                 "DomTree slot numbers");

/* ---- IDomTreeListener (QU_TYPE_IDOM_TREE_LISTENER) ----------------------------------------------
 * Will-callbacks run from the first listener to the last, did-callbacks
 * from the last to the first; a NULL slot is skipped. */
struct IDomTreeListenerFunctions {
    void (*attached)(EngineCore* engine, void* listener, DomTree* tree);                                  /* 0 */
    void (*detached)(EngineCore* engine, void* listener, DomTree* tree);                                  /* 1 */
    void (*willInsertChild)(EngineCore* engine, void* listener, DomTree* tree, DomNodeRecord* parent,
                            DomNodeRecord* child);                                                         /* 2 */
    void (*didInsertChild)(EngineCore* engine, void* listener, DomTree* tree, uint8_t ok, DomNodeRecord* parent,
                           DomNodeRecord* child);                                                          /* 3 */
    void (*willRemoveChild)(EngineCore* engine, void* listener, DomTree* tree, DomNodeRecord* parent,
                            DomNodeRecord* child);                                                         /* 4 */
    void (*didRemoveChild)(EngineCore* engine, void* listener, DomTree* tree, uint8_t ok, DomNodeRecord* parent,
                           DomNodeRecord* child);                                                          /* 5 */
    void (*willSetAttribute)(EngineCore* engine, void* listener, DomTree* tree, DomNodeRecord* element,
                             DomNodeRecord* attribute);                                                    /* 6 */
    void (*didSetAttribute)(EngineCore* engine, void* listener, DomTree* tree, uint8_t ok, DomNodeRecord* element,
                            DomNodeRecord* attribute);                                                     /* 7 */
    void (*willRemoveAttribute)(EngineCore* engine, void* listener, DomTree* tree, DomNodeRecord* element,
                                DomNodeRecord* attribute);                                                 /* 8 */
    void (*didRemoveAttribute)(EngineCore* engine, void* listener, DomTree* tree, uint8_t ok,
                               DomNodeRecord* element, DomNodeRecord* attribute);                          /* 9 */
    void (*willChangeValue)(EngineCore* engine, void* listener, DomTree* tree, DomNodeRecord* node);      /* 10 */
    void (*didChangeValue)(EngineCore* engine, void* listener, DomTree* tree, uint16_t ok, DomNodeRecord* node); /* 11 */
    void (*beginChanges)(EngineCore* engine, void* listener, DomTree* tree);                              /* 12 */
    void (*endChanges)(EngineCore* engine, void* listener, DomTree* tree, uint8_t ok);                    /* 13 */
    void (*nodeDestroyed)(EngineCore* engine, void* listener, DomTree* tree, DomNodeRecord* node);        /* 14 */
    void (*didDestroyNode)(EngineCore* engine, void* listener, DomTree* tree, uint16_t ok, uint8_t freed); /* 15 */
};
QU_STATIC_ASSERT(sizeof(IDomTreeListenerFunctions) == 16 * sizeof(void*), "IDomTreeListener slots 0 to 15");

/* ---- Change history edit records (64 bytes, chained through their second word) ---------- */
#define QU_DOM_EDIT_INSERTED 1u          /* child inserted */
#define QU_DOM_EDIT_INSERTED_AT 2u       /* child inserted at an index */
#define QU_DOM_EDIT_REMOVED 3u           /* child removed */
#define QU_DOM_EDIT_REMOVED_AT 4u        /* child removed at an index */
#define QU_DOM_EDIT_ATTRIBUTE_SET 5u
#define QU_DOM_EDIT_ATTRIBUTE_REMOVED 6u
#define QU_DOM_EDIT_VALUE_CHANGED 7u

/* Codes of the changes: the callback pair that opened them. */
#define QU_DOM_CHANGE_INSERT 1u
#define QU_DOM_CHANGE_REMOVE 2u
#define QU_DOM_CHANGE_SET_ATTRIBUTE 3u
#define QU_DOM_CHANGE_REMOVE_ATTRIBUTE 4u
#define QU_DOM_CHANGE_VALUE 5u
#define QU_DOM_CHANGE_GROUP 6u

typedef struct DomEditRecord {
    uint8_t kind;
    uint8_t reserved[7];
    struct DomEditRecord* next;
    union {
        struct { /* kinds 1 and 3: the siblings at insertion, or before removal */
            DomNodeRecord* parent;
            DomNodeRecord* child; /* held */
            DomNodeRecord* previous;
            DomNodeRecord* next;
        } child;
        struct { /* kinds 2 and 4 */
            DomNodeRecord* parent;
            DomNodeRecord* child; /* held */
            uint32_t index;
        } indexed;
        struct { /* kinds 5 and 6 */
            DomNodeRecord* element;
            DomNodeRecord* attribute; /* held */
            /* kind 6: the attribute that preceded the removed one (not held),
             * NULL when it was first, so that undo puts it back in place */
            DomNodeRecord* preceding;
        } attribute;
        struct { /* kind 7: texts of the values are the history's own copies */
            DomNodeRecord* node;
            uint8_t oldType;
            uint8_t newType;
            uint8_t reserved[6];
            TypedValue oldValue;
            TypedValue newValue;
        } value;
    } u;
} DomEditRecord;
QU_STATIC_ASSERT(sizeof(DomEditRecord) == 64 && offsetof(DomEditRecord, next) == 8 &&
                     offsetof(DomEditRecord, u) == 16,
                 "edit records are 64 bytes");

/* ---- DomHistory (QU_TYPE_DOM_HISTORY, base History) ----------------------------------------
 * Listens to its tree and turns each outer edit into one History change
 * (value: the change code) whose payload is its chain of edit records. */
typedef struct DomHistory {
    History history;
    DomTree* tree;            /* the tree it listens to; not held */
    uint32_t recording;       /* 0 while the history edits the tree itself */
    uint32_t groupDepth;      /* open beginChanges, so nested groups end with the outer one */
    HistoryChange* current;   /* collects the running edit's records */
    DomEditRecord* last;      /* the last record of current */
    DomEditRecord* prepared;  /* made by will-callbacks, waiting for their did; newest first */
    CellPool records;         /* 64-byte edit records, 64 a 4096-byte page */
    CellPool units;           /* 4-byte units of captured texts, 1024 a page */
    uint32_t parentSteps;     /* steps opened on the parent history and not yet ended */
    uint32_t reserved;
} DomHistory;
QU_STATIC_ASSERT(offsetof(DomHistory, tree) == sizeof(History) && offsetof(DomHistory, records) == 256 &&
                     sizeof(DomHistory) == 312,
                 "DomHistory layout");

/* ---- Change lists and patches (the public table of DomHistory) ------------------------------
 * A change list: a head shaped like a History change whose payload heads
 * the edit records, oldest first; copies of nodes of B live in `tree`. */
typedef struct DomChangeList {
    HistoryChange head;
    DomTree* tree;     /* held: where the copies of nodes of B were imported */
    CellPool records;  /* 64-byte edit records, 64 a page */
    CellPool units;    /* captured texts */
} DomChangeList;
QU_STATIC_ASSERT(offsetof(DomChangeList, head) == 0 && offsetof(DomChangeList, tree) == 24,
                 "DomChangeList layout");

typedef struct DomPatchEntry {
    uint32_t kind; /* edit record kind 1-7 */
    uint32_t reserved0;
    uint32_t* path; /* child indexes from the compared root down to the target */
    uint32_t pathLength;
    uint32_t pathCapacity;
    uint32_t index; /* kinds 1-4, else 0 */
    uint32_t reserved1;
    DomNodeRecord* node; /* copy in the payload tree; NULL for kinds 3 and 4 */
} DomPatchEntry;
QU_STATIC_ASSERT(sizeof(DomPatchEntry) == 40 && offsetof(DomPatchEntry, path) == 8 &&
                     offsetof(DomPatchEntry, pathLength) == 16 && offsetof(DomPatchEntry, pathCapacity) == 20 &&
                     offsetof(DomPatchEntry, index) == 24 && offsetof(DomPatchEntry, node) == 32,
                 "patch entries are 40 bytes");

typedef struct DomPatch {
    DomTree* payload; /* a default tree holding the node copies */
    uint32_t count;
    uint32_t reserved;
    DomPatchEntry* entries;
} DomPatch;
QU_STATIC_ASSERT(sizeof(DomPatch) == 24, "patches are 24 bytes");

typedef struct DomTagPair {
    int64_t oldTag;
    int64_t newTag;
} DomTagPair;
QU_STATIC_ASSERT(sizeof(DomTagPair) == 16, "tag pairs are 16 bytes");

typedef struct DomTagMap {
    DomTagPair* pairs;
    uint32_t count;
    uint32_t reserved;
} DomTagMap;
QU_STATIC_ASSERT(sizeof(DomTagMap) == 16, "tag maps are 16 bytes");

/* Predicate of filterChanges: true removes and frees the record. */
typedef bool (*DomChangeFilter)(EngineCore* engine, DomEditRecord* record, void* user);

/* How a declared attribute's ValueKind compares in a diff (the mode of
 * DomDiff_compareValues); a kind not listed compares in mode 0. */
typedef struct DomValueKindMode {
    uint32_t valueKind;
    uint32_t mode;
} DomValueKindMode;
QU_STATIC_ASSERT(sizeof(DomValueKindMode) == 8, "ValueKind modes are 8 bytes");
#define QU_DOM_VALUE_KIND_MODES                                                                    \
    {0x10208u, 7u}, {0x10210u, 7u}, {0x10220u, 7u}, {0x10240u, 4u}, {0x10308u, 8u}, {0x10310u, 8u}, \
        {0x10320u, 8u}, {0x10340u, 9u}, {0x10420u, 10u}, {0x10440u, 5u}, {0x20308u, 6u}, {0x131200u, 1u}

/* ---- Namespace extensions: DomExtensionChain (3040), DomExtension (3041) -------------------- */
typedef struct DomGroupDescriptor DomGroupDescriptor;
typedef struct DomAttributeDescriptor {
    const char* name;
    uint32_t reserved;
    uint32_t valueKind; /* the ValueKind values are compared as */
} DomAttributeDescriptor;
QU_STATIC_ASSERT(sizeof(DomAttributeDescriptor) == 16 && offsetof(DomAttributeDescriptor, valueKind) == 12,
                 "attribute descriptors");

typedef struct DomAttributeEntry {
    const DomAttributeDescriptor* attribute;
    const struct DomAttributeEntry* next;
    float weight;
} DomAttributeEntry;
QU_STATIC_ASSERT(sizeof(DomAttributeEntry) == 24, "attribute entries");

#define QU_DOM_COMPARE_ATTRIBUTES 1u
#define QU_DOM_COMPARE_CHILDREN 2u

typedef struct DomElementDescriptor {
    const char* name;
    int32_t childComparison;
    const DomGroupDescriptor* children;
    const DomAttributeEntry* attributes;
    uint32_t comparisonFlags;
} DomElementDescriptor;
QU_STATIC_ASSERT(sizeof(DomElementDescriptor) == 40 && offsetof(DomElementDescriptor, children) == 16 &&
                     offsetof(DomElementDescriptor, comparisonFlags) == 32,
                 "element descriptors");

/* kind < 0: ignored; 0 or 1: a group of members; 2: one element. */
#define QU_DOM_GROUP_SEQUENCE 0
#define QU_DOM_GROUP_CHOICE 1
#define QU_DOM_GROUP_ELEMENT 2

struct DomGroupDescriptor {
    int32_t kind;
    union {
        const struct DomGroupDescriptor* members;
        const DomElementDescriptor* element;
    } u;
    const struct DomGroupDescriptor* next;
};
QU_STATIC_ASSERT(sizeof(DomGroupDescriptor) == 24, "group descriptors");

#define QU_DOM_DECLARED_ELEMENT 0u
#define QU_DOM_DECLARED_ATTRIBUTE 1u

typedef struct DomDeclarationRecord {
    DomName name;
    struct DomDeclarationRecord* next; /* the next older record of the chain */
    DomExtensionChain* chain;
    struct DomDeclarationRecord* parent;
    uint32_t kind;
    uint32_t reserved;
    const void* descriptor; /* a DomElementDescriptor or DomAttributeDescriptor */
} DomDeclarationRecord;
QU_STATIC_ASSERT(sizeof(DomDeclarationRecord) == 48, "declaration records are 48 bytes");

/* The method table of a registered DomExtension subclass: the chain reads it
 * as a descriptor; the class is never instantiated. A NULL slot is skipped. */
typedef struct DomExtensionMethods {
    const char* namespaceUri; /* 0: the URI served */
    const TypeRecord* record; /* 1 */
    bool (*attach)(EngineCore* engine, DomExtensionChain* chain); /* 2: makes the declarations */
    const void* (*queryElementInterface)(EngineCore* engine, DomExtensionChain* chain,
                                         const DomElementDescriptor* info, uint32_t interfaceId); /* 3 */
    bool (*findElementProperty)(EngineCore* engine, DomExtensionChain* chain, const DomElementDescriptor* info,
                                void* handle, uint32_t propertyId, const PropertyEntry** entry, void** context); /* 4 */
    uint32_t (*elementTypeId)(EngineCore* engine, DomExtensionChain* chain, const DomElementDescriptor* info,
                              uint32_t current); /* 5: QU_TYPE_ID_NONE for no opinion */
    const void* (*queryAttributeInterface)(EngineCore* engine, DomExtensionChain* chain,
                                           const DomAttributeDescriptor* info, uint32_t interfaceId); /* 6 */
    uint32_t (*attributeTypeId)(EngineCore* engine, DomExtensionChain* chain, const DomAttributeDescriptor* info,
                                uint32_t current); /* 7 */
} DomExtensionMethods;
QU_STATIC_ASSERT(sizeof(DomExtensionMethods) == 8 * sizeof(void*), "DomExtension descriptor slots 0 to 7");

typedef struct DomExtensionEntry {
    const DomExtensionMethods* descriptor;
    struct DomExtensionEntry* next;
} DomExtensionEntry;

/* ---- Tree comparison ---------------------------------------------------------------------
 * An alignment of two child lists: pairs in document order, a NULL side for
 * a child inserted (a NULL) or removed (b NULL). The pairs are engine memory,
 * grown to exactly the count; the caller frees them with the engine. */
typedef struct DomAlignmentPair {
    DomNodeRecord* a;
    DomNodeRecord* b;
} DomAlignmentPair;
QU_STATIC_ASSERT(sizeof(DomAlignmentPair) == 16, "alignment pairs are 16 bytes");

typedef struct DomAlignment {
    DomAlignmentPair* pairs;
    uint32_t count;
    uint32_t capacity;
} DomAlignment;
QU_STATIC_ASSERT(sizeof(DomAlignment) == 16, "alignment results are 16 bytes");

#define QU_DOM_COMPARE_NAME_CACHE 5u

/* Shared by the nested calls of one comparison; zeroed by its caller. */
typedef struct DomComparisonScratch {
    DomNodeRecord* lastElement; /* the last element of A whose declaration was looked up */
    const DomElementDescriptor* declaration;
    const char* nameKeys[QU_DOM_COMPARE_NAME_CACHE]; /* attribute names of declarations */
    DomName nameIds[QU_DOM_COMPARE_NAME_CACHE];      /* their handles in the shared pool */
    uint32_t nextName;                               /* the round-robin slot */
    uint32_t depth;                                  /* nested comparisons open */
} DomComparisonScratch;
QU_STATIC_ASSERT(sizeof(DomComparisonScratch) == 104 && offsetof(DomComparisonScratch, nextName) == 96,
                 "comparison scratch is 104 bytes");

/* The public table of QU_TYPE_DOM_HISTORY: diff, change lists and patches. */
typedef struct DomHistoryFunctions {
    DomPatch* (*createPatch)(EngineCore* engine, DomNodeRecord* a, DomNodeRecord* b, DomTree* treeA, DomTree* treeB,
                             DomExtensionChain* chain);                                            /* 0 */
    bool (*checkPatch)(EngineCore* engine, DomHistory* history, DomTree* tree, DomNodeRecord* start,
                       const DomPatch* patch, uint8_t* applicable);                                /* 1 */
    bool (*applyPatch)(EngineCore* engine, DomHistory* history, DomTree* tree, DomNodeRecord* start,
                       const DomPatch* patch, const DomTagMap* tags);                              /* 2 */
    void (*releasePatch)(EngineCore* engine, DomPatch* patch);                                     /* 3 */
    DomChangeList* (*diff)(EngineCore* engine, DomNodeRecord* a, DomNodeRecord* b, DomTree* treeA, DomTree* treeB,
                           DomExtensionChain* chain, DomTree* target);                             /* 4 */
    bool (*applyChanges)(EngineCore* engine, DomTree* tree, DomChangeList* changes);               /* 5 */
    void (*releaseChanges)(EngineCore* engine, DomChangeList* changes);                            /* 6 */
    DomChangeFilter (*filterChanges)(EngineCore* engine, DomChangeList* changes, DomChangeFilter filter,
                                     void* user);                                                  /* 7 */
    DomEditRecord* (*firstChange)(EngineCore* engine, DomChangeList* changes);                     /* 8 */
} DomHistoryFunctions;
QU_STATIC_ASSERT(sizeof(DomHistoryFunctions) == 9 * sizeof(void*), "the history's nine entries");

/* The public table of QU_TYPE_DOM_EXTENSION_CHAIN. */
typedef struct DomExtensionChainFunctions {
    bool (*declareElement)(EngineCore* engine, DomExtensionChain* chain, const DomElementDescriptor* parent,
                           const DomElementDescriptor* element);                                   /* 0 */
    bool (*declareAttribute)(EngineCore* engine, DomExtensionChain* chain, const DomElementDescriptor* parent,
                             const DomAttributeDescriptor* attribute);                             /* 1 */
    const DomElementDescriptor* (*elementInfo)(EngineCore* engine, DomExtensionChain* chain,
                                               DomNodeRecord* node);                               /* 2 */
    const DomAttributeDescriptor* (*attributeInfo)(EngineCore* engine, DomExtensionChain* chain,
                                                   DomNodeRecord* attribute);                      /* 3 */
    /* 4: how different two nodes are (0 the same; -1 with the error recorded) */
    float (*nodeDissimilarity)(EngineCore* engine, DomExtensionChain* chain, DomNodeRecord* a, DomTree* treeA,
                               DomNodeRecord* b, DomTree* treeB);
    /* 5: the children of a and b aligned by a weighted edit distance */
    bool (*alignChildren)(EngineCore* engine, DomExtensionChain* chain, DomNodeRecord* a, DomTree* treeA,
                          DomNodeRecord* b, DomTree* treeB, float* distance, DomAlignment* alignment);
} DomExtensionChainFunctions;
QU_STATIC_ASSERT(sizeof(DomExtensionChainFunctions) == 6 * sizeof(void*), "the chain's six entries");

struct DomExtensionChain {
    const MethodTable* methods;
    const DomExtensionChainFunctions* functions; /* of the chain's own type */
    DomExtensionEntry* extensions;
    StringPool* pool; /* held */
    DomName uri;
    CellPool declarations; /* 48-byte records, 85 a 4080-byte page */
    DomElementDescriptor rootDescriptor;
    DomDeclarationRecord root; /* the newest record of the chain heads root.next */
};
QU_STATIC_ASSERT(sizeof(DomExtensionChain) == 152 && offsetof(DomExtensionChain, declarations) == 40 &&
                     offsetof(DomExtensionChain, rootDescriptor) == 64 && offsetof(DomExtensionChain, root) == 104,
                 "DomExtensionChain is 152 bytes");

/* Parameter block of the chain's constructor: both NULL for an empty chain. */
typedef struct DomExtensionChainParams {
    StringPool* pool;
    DomName uri;
} DomExtensionChainParams;
QU_STATIC_ASSERT(sizeof(DomExtensionChainParams) == 16, "DomExtensionChainParams is 16 bytes");

typedef struct DomExtensionChainMethods {
    MethodTable header;       /* 0, 1 */
    const char* namespaceUri; /* 2: the URI a derived chain class serves, NULL in the base */
    bool (*reserved3)(EngineCore* engine, DomExtensionChain* chain);     /* 3 */
    uint32_t (*reserved4)(EngineCore* engine, DomExtensionChain* chain); /* 4 */
    const void* (*queryElementInterface)(EngineCore* engine, DomExtensionChain* chain,
                                         const DomElementDescriptor* info, uint32_t interfaceId); /* 5 */
    bool (*findElementProperty)(EngineCore* engine, DomExtensionChain* chain, const DomElementDescriptor* info,
                                void* handle, uint32_t propertyId, const PropertyEntry** entry, void** context); /* 6 */
    uint32_t (*elementTypeId)(EngineCore* engine, DomExtensionChain* chain, const DomElementDescriptor* info); /* 7 */
    const void* (*queryAttributeInterface)(EngineCore* engine, DomExtensionChain* chain,
                                           const DomAttributeDescriptor* info, uint32_t interfaceId); /* 8 */
    uint32_t (*attributeTypeId)(EngineCore* engine, DomExtensionChain* chain,
                                const DomAttributeDescriptor* info); /* 9 */
} DomExtensionChainMethods;
QU_STATIC_ASSERT(sizeof(DomExtensionChainMethods) == 10 * sizeof(void*), "DomExtensionChain slots 0 to 9");

#ifdef __cplusplus
}
#endif

#endif /* QUILLORA_DOM_H */

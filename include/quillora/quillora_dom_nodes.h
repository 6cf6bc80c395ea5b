/* Quillora engine: node handles and the DOM interfaces. A DomNode holds one
 * node of a tree for callers outside it; IDomTree creates, imports and
 * parses nodes, IDomNode navigates and edits them, both through object
 * references as applications hold them. */
#ifndef QUILLORA_DOM_NODES_H
#define QUILLORA_DOM_NODES_H

#include "quillora_types.h"
#include "quillora_services.h"
#include "quillora_dom.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- DomNode (QU_TYPE_DOM_NODE) --------------------------------------------------------------
 * Keeps its tree (held) and its node (its count raised) alive. Interface
 * queries are asked per handle: what the fixed interfaces do not answer is
 * asked of the extensions of the node's namespace, which also give the
 * handle's dynamic type id (QU_TYPE_DOM_NODE when none answers). */
typedef struct DomNode {
    RefCountedObject base;
    DomTree* tree;            /* held */
    DomNodeRecord* node;      /* retained; NULL for a handle on no node yet */
    DomExtensionChain* chain; /* of the node's default namespace; not held */
    const void* info;         /* the chain's declaration of the node, or NULL */
} DomNode;
QU_STATIC_ASSERT(sizeof(DomNode) == 48 && offsetof(DomNode, tree) == 16 && offsetof(DomNode, node) == 24 &&
                     offsetof(DomNode, chain) == 32 && offsetof(DomNode, info) == 40,
                 "DomNode is 48 bytes");

/* The only constructor's block; any other size is QU_ERR_NO_SUCH_CONSTRUCTOR. */
typedef struct DomNodeParams {
    DomTree* tree;
    DomNodeRecord* node; /* NULL: no node yet */
} DomNodeParams;
QU_STATIC_ASSERT(sizeof(DomNodeParams) == 16, "DomNodeParams is 16 bytes");

typedef struct DomNodeMethods {
    MethodTable header; /* 0, 1 */
    /* 2: moves the handle to another node of its tree (NULL: none) */
    bool (*setNode)(EngineCore* engine, DomNode* handle, DomNodeRecord* node);
} DomNodeMethods;
QU_STATIC_ASSERT(sizeof(DomNodeMethods) == 3 * sizeof(void*), "DomNode slots 0 to 2");

/* ---- IDomTree (QU_TYPE_IDOM_TREE) and IDomNode (QU_TYPE_IDOM_NODE) ----------------------------
 * Text arguments are (charset or NULL for the engine's default, text)
 * pairs; text results go into the caller's record {data, size} in the
 * charset asked for, as the charset's encoding writes them (size set to the
 * full length, true even when the buffer was too small). Nodes answered are
 * new references to new DomNode handles, released with quReleaseObject;
 * created nodes are detached until appended, and live while a handle does.
 * Names must follow the XML naming rules (ASCII letters, digits, "_", "-"
 * and "." after a letter or "_", at most one colon followed by a letter or
 * "_"; the empty name passes); others fail with QU_ERR_INVALID_ARGUMENT. */
typedef struct IDomTreeFunctions {
    ObjectReference* (*getDocument)(ObjectReference* engine, ObjectReference* tree);                  /* 0 */
    ObjectReference* (*createElement)(ObjectReference* engine, ObjectReference* tree, ObjectReference* charset,
                                      const MemoryStreamParams* name);                                 /* 1 */
    ObjectReference* (*createAttribute)(ObjectReference* engine, ObjectReference* tree, ObjectReference* nameCharset,
                                        const MemoryStreamParams* name, ObjectReference* valueCharset,
                                        const MemoryStreamParams* value);                              /* 2 */
    ObjectReference* (*createEmptyAttribute)(ObjectReference* engine, ObjectReference* tree,
                                             ObjectReference* charset, const MemoryStreamParams* name); /* 3 */
    ObjectReference* (*createText)(ObjectReference* engine, ObjectReference* tree, ObjectReference* charset,
                                   const MemoryStreamParams* text);                                    /* 4 */
    /* 5: a copy of a node of any tree (with its subtree when deep is not 0) */
    ObjectReference* (*importNode)(ObjectReference* engine, ObjectReference* tree, ObjectReference* node,
                                   uint8_t deep);
    /* 6: an XML fragment with one root element, as a detached element */
    ObjectReference* (*parse)(ObjectReference* engine, ObjectReference* tree, ObjectReference* charset,
                              const MemoryStreamParams* text);
} IDomTreeFunctions;
QU_STATIC_ASSERT(sizeof(IDomTreeFunctions) == 7 * sizeof(void*), "IDomTree has 7 entry points");

/* Node types of IDomNode_getType (namespace declarations are never seen). */
#define QU_DOM_TYPE_ELEMENT 1u
#define QU_DOM_TYPE_ATTRIBUTE 2u
#define QU_DOM_TYPE_TEXT 3u
#define QU_DOM_TYPE_DOCUMENT 9u

/* Navigation skips namespace declarations; an attribute has no parent and
 * no siblings. The edits check, in order: the argument is a DomNode
 * (QU_ERR_INVALID_OBJECT_KIND) of the same tree (QU_ERR_INVALID_ARGUMENT);
 * this node can take it (QU_ERR_NOT_SUPPORTED); the argument is of a kind
 * that goes there (QU_ERR_INVALID_OBJECT_KIND); the edit makes no cycle and
 * a sibling insertion has a parent (QU_ERR_INVALID_STATE). */
typedef struct IDomNodeFunctions {
    ObjectReference* (*getTree)(ObjectReference* engine, ObjectReference* node);                       /* 0 */
    uint32_t (*getType)(ObjectReference* engine, ObjectReference* node);                               /* 1 */
    /* 2: the name; "#text" and "#document" for texts and the document */
    bool (*getName)(ObjectReference* engine, ObjectReference* node, ObjectReference* charset,
                    MemoryStreamParams* output);
    /* 3: the value of an attribute or a text, numbers as their text */
    bool (*getValue)(ObjectReference* engine, ObjectReference* node, ObjectReference* charset,
                     MemoryStreamParams* output);
    ObjectReference* (*getFirstChild)(ObjectReference* engine, ObjectReference* node);                 /* 4 */
    ObjectReference* (*getLastChild)(ObjectReference* engine, ObjectReference* node);                  /* 5 */
    ObjectReference* (*getParent)(ObjectReference* engine, ObjectReference* node);                     /* 6 */
    ObjectReference* (*getNextSibling)(ObjectReference* engine, ObjectReference* node);                /* 7 */
    ObjectReference* (*getPreviousSibling)(ObjectReference* engine, ObjectReference* node);            /* 8 */
    ObjectReference* (*getAttribute)(ObjectReference* engine, ObjectReference* element, ObjectReference* charset,
                                     const MemoryStreamParams* name);                                  /* 9 */
    bool (*appendChild)(ObjectReference* engine, ObjectReference* node, ObjectReference* child);       /* 10 */
    bool (*appendChildAgain)(ObjectReference* engine, ObjectReference* node, ObjectReference* child);  /* 11: as 10 */
    bool (*insertAfter)(ObjectReference* engine, ObjectReference* sibling, ObjectReference* node);     /* 12 */
    bool (*insertBefore)(ObjectReference* engine, ObjectReference* sibling, ObjectReference* node);    /* 13 */
    bool (*setAttributeNode)(ObjectReference* engine, ObjectReference* element, ObjectReference* attribute); /* 14 */
    bool (*detach)(ObjectReference* engine, ObjectReference* node);                                    /* 15 */
} IDomNodeFunctions;
QU_STATIC_ASSERT(sizeof(IDomNodeFunctions) == 16 * sizeof(void*) &&
                     offsetof(IDomNodeFunctions, appendChild) == 10 * sizeof(void*) &&
                     offsetof(IDomNodeFunctions, detach) == 15 * sizeof(void*),
                 "IDomNode has 16 entry points");

#ifdef __cplusplus
}
#endif

#endif /* QUILLORA_DOM_NODES_H */

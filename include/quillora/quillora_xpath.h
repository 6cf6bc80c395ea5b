/* Quillora engine: compiled XPath queries. The step and predicate records
 * the XPath parser builds, the placeholder bindings of a compiled query and
 * the options an evaluation reports its matches through. */
#ifndef QUILLORA_XPATH_H
#define QUILLORA_XPATH_H

#include "quillora_types.h"
#include "quillora_dom.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Step kinds, also the operand axes of predicates. The parser makes 1 and
 * 8 to 21; 2 to 7 are the evaluator's prepared and reversed forms. */
#define QU_XPATH_STEP_UNSET 0u
#define QU_XPATH_STEP_ROOT 1u
#define QU_XPATH_STEP_CHILD_REVERSE 2u
#define QU_XPATH_STEP_DESCENDANT_REVERSE 3u
#define QU_XPATH_STEP_DESCENDANT_OR_SELF_REVERSE 4u
#define QU_XPATH_STEP_UNSUPPORTED 5u
#define QU_XPATH_STEP_CHILD_NAMED 6u
#define QU_XPATH_STEP_CHILD_ANY 7u
#define QU_XPATH_STEP_ANCESTOR 8u
#define QU_XPATH_STEP_ANCESTOR_OR_SELF 9u
#define QU_XPATH_STEP_ATTRIBUTE 10u
#define QU_XPATH_STEP_CHILD 11u
#define QU_XPATH_STEP_DESCENDANT 12u
#define QU_XPATH_STEP_DESCENDANT_OR_SELF 13u
#define QU_XPATH_STEP_FOLLOWING 14u
#define QU_XPATH_STEP_FOLLOWING_SIBLING 15u
#define QU_XPATH_STEP_NAMESPACE 16u
#define QU_XPATH_STEP_PARENT 17u
#define QU_XPATH_STEP_PRECEDING 18u
#define QU_XPATH_STEP_PRECEDING_SIBLING 19u
#define QU_XPATH_STEP_SELF 20u
#define QU_XPATH_STEP_NUMBER_SIGN 21u
#define QU_XPATH_STEP_KIND_COUNT 22u
/* last() on a sibling axis: the walk starts at the farthest sibling and ends
 * at the context, so that first() counts from the far end. */
#define QU_XPATH_STEP_PRECEDING_SIBLING_REVERSE 24u
#define QU_XPATH_STEP_FOLLOWING_SIBLING_REVERSE 25u

/* Filter kinds. */
#define QU_XPATH_FILTER_COMPOSITION 0u
#define QU_XPATH_FILTER_LITERAL 1u
#define QU_XPATH_FILTER_SELF_TEST 2u

/* Composition operators. */
#define QU_XPATH_OR_ELSE 1u
#define QU_XPATH_OR 2u
#define QU_XPATH_AND_THEN 3u
#define QU_XPATH_AND 4u

/* Operand kinds of literal predicates. */
#define QU_XPATH_OPERAND_VALUE 0u
#define QU_XPATH_OPERAND_FIRST 1u
#define QU_XPATH_OPERAND_LAST 2u
#define QU_XPATH_OPERAND_POSITION 3u

/* Operators of literal predicates; 12 to 16 are the arithmetic of first()
 * and last(). With a string right value 1 is equality and 7 inequality of
 * the texts. */
#define QU_XPATH_EXISTS 0u
#define QU_XPATH_STRING_EQUAL 1u
#define QU_XPATH_STARTS_WITH 2u
#define QU_XPATH_ENDS_WITH 3u
#define QU_XPATH_CONTAINS 4u
#define QU_XPATH_EQ 6u
#define QU_XPATH_NE 7u
#define QU_XPATH_LT 8u
#define QU_XPATH_GT 9u
#define QU_XPATH_LE 10u
#define QU_XPATH_GE 11u
#define QU_XPATH_PLUS 12u
#define QU_XPATH_MINUS 13u
#define QU_XPATH_TIMES 14u
#define QU_XPATH_MOD 16u

typedef struct DomQueryFilter DomQueryFilter;

/* One location step. The name is an owned text (QU_VALUE_STRING) or, once
 * bound to a tree, a pool handle (QU_VALUE_STRING_REF); NULL takes any name. */
typedef struct DomQueryNode {
    uint32_t kind;
    uint32_t nameKind;
    const uint8_t* name;
    DomQueryFilter* predicate; /* NULL: none */
    struct DomQueryNode* next; /* NULL: the last step */
    uint64_t busy; /* first step of a cached query: evaluations running on it, which a
                    * nested one must not rebind; zero in every other step */
} DomQueryNode;
QU_STATIC_ASSERT(sizeof(DomQueryNode) == 40 && offsetof(DomQueryNode, nameKind) == 4 &&
                     offsetof(DomQueryNode, name) == 8 && offsetof(DomQueryNode, predicate) == 16 &&
                     offsetof(DomQueryNode, next) == 24,
                 "DomQueryNode layout");

/* A predicate: a composition of two predicates, or a literal test of one
 * operand against a right value. */
struct DomQueryFilter {
    uint8_t kind;
    uint8_t op;
    uint8_t operandKind; /* literal predicates */
    uint8_t reserved0;
    uint32_t axis; /* literal predicates: the step kind the operand is reached by */
    union {
        struct {
            DomQueryFilter* left;
            DomQueryFilter* right;
        } composition;
        struct {
            uint32_t kind; /* QU_VALUE_STRING or QU_VALUE_STRING_REF */
            uint32_t reserved;
            const uint8_t* text; /* NULL: any name */
        } name;
    } u;
    uint32_t valueKind; /* the right value; QU_VALUE_NULL when there is none */
    uint32_t reserved1;
    uint64_t value; /* string text, u32, i64, i32 or float bits; first()/last(): the offset n */
    uint64_t reserved2;
};
QU_STATIC_ASSERT(sizeof(DomQueryFilter) == 48 && offsetof(DomQueryFilter, axis) == 4 &&
                     offsetof(DomQueryFilter, u) == 8 && offsetof(DomQueryFilter, valueKind) == 24 &&
                     offsetof(DomQueryFilter, value) == 32,
                 "DomQueryFilter layout");

/* A placeholder: what it expects, the slot it fills and that slot's kind word. */
typedef struct DomQueryBinding {
    uint32_t kind; /* QU_VALUE_STRING ("%s"), QU_VALUE_UINT32 ("%u"), QU_VALUE_INT64 ("%lld") */
    uint32_t reserved;
    void* slot;
    uint32_t* slotKind;
} DomQueryBinding;
QU_STATIC_ASSERT(sizeof(DomQueryBinding) == 24, "DomQueryBinding is 24 bytes");

/* A compiled query: bindings in the order of their placeholders in the text. */
typedef struct DomMutableQuery {
    DomQueryBinding* bindings;
    uint32_t count;
    uint32_t capacity;
    DomQueryNode* first;
} DomMutableQuery;
QU_STATIC_ASSERT(sizeof(DomMutableQuery) == 24, "DomMutableQuery is 24 bytes");

typedef struct XPathEvaluation XPathEvaluation;

/* What a visitor receives for each selected node. */
typedef struct XPathMatch {
    XPathEvaluation* evaluation;
    DomNodeRecord* node;
    uint32_t index; /* 1-based: the match count after this match */
    uint32_t reserved;
} XPathMatch;

typedef bool (*XPathVisitor)(EngineCore* engine, const XPathMatch* match, void* user, uint8_t* stop,
                             uint64_t* result);

typedef struct XPathEvaluationOptions {
    XPathVisitor visitor; /* NULL: count only */
    void* user;
    uint8_t stop;
    uint8_t reserved[3];
    uint32_t matchCount;
    uint64_t result;
} XPathEvaluationOptions;
QU_STATIC_ASSERT(sizeof(XPathEvaluationOptions) == 32 && offsetof(XPathEvaluationOptions, stop) == 16 &&
                     offsetof(XPathEvaluationOptions, matchCount) == 20 &&
                     offsetof(XPathEvaluationOptions, result) == 24,
                 "XPathEvaluationOptions layout");

/* What an evaluation starts from. */
typedef struct XPathQueryState {
    DomTree* tree;
    DomNodeRecord* context;
    const DomQueryNode* first;
    XPathEvaluationOptions* options;
} XPathQueryState;
QU_STATIC_ASSERT(sizeof(XPathQueryState) == 32, "XPathQueryState is 32 bytes");

/* ---- DomStringMap (QU_TYPE_DOM_STRING_MAP): a document's query cache ----------------------- */
typedef struct DomStringMapEntry {
    struct DomStringMapEntry* next; /* chains ascend by key, byte by byte */
    uint8_t* key;                   /* the map's own copy */
    void* value;                    /* a DomMutableQuery */
} DomStringMapEntry;
QU_STATIC_ASSERT(sizeof(DomStringMapEntry) == 24, "DomStringMapEntry is 24 bytes");

/* Radix tables over the key's XXH32 h: 16 root slots by (h >> 16) & 15, 32
 * second-level slots by (h >> 8) & 31, 64 chains by h & 63. */
typedef struct DomStringMap {
    RefCountedObject base;
    void** root; /* NULL while empty */
} DomStringMap;
QU_STATIC_ASSERT(sizeof(DomStringMap) == 24, "DomStringMap is 24 bytes");

typedef struct DomStringMapFunctions {
    void* (*find)(EngineCore* engine, DomStringMap* map, const char* key);
    bool (*insert)(EngineCore* engine, DomStringMap* map, const char* key, void* value, uint8_t* inserted);
} DomStringMapFunctions;

/* ---- XPathIterator (QU_TYPE_XPATH_ITERATOR), IXPath (QU_TYPE_IXPATH), IXPathIterator ---------- */

/* Result kinds of IXPath_evaluate; any other kind counts without calling back. */
#define QU_XPATH_RESULT_INT64 0u
#define QU_XPATH_RESULT_DOUBLE 1u
#define QU_XPATH_RESULT_BOOL 2u
#define QU_XPATH_RESULT_STRING 3u
#define QU_XPATH_RESULT_NODE 4u

/* The value is the integer, the double's bits, 0 or 1, NUL-terminated text
 * valid during the call, or an ObjectReference pointer. */
typedef bool (*XPathResultCallback)(ObjectReference* engine, uint8_t ok, uint32_t kind, uint64_t value, void* user,
                                    uint8_t* stop);

/* Parameters of XPathIterator_init: 40 bytes compile `format` with the
 * arguments; 32 bytes are a ready XPathQueryState. */
typedef struct XPathIteratorParams {
    DomTree* tree;
    DomNodeRecord* context; /* NULL: the document */
    XPathEvaluationOptions* options; /* NULL: none */
    const char* format;
    uint64_t unused;
} XPathIteratorParams;
QU_STATIC_ASSERT(sizeof(XPathIteratorParams) == 40 && offsetof(XPathIteratorParams, format) == 24,
                 "XPathIteratorParams layout");

typedef struct XPathIteratorFunctions {
    bool (*init)(EngineCore* engine, void* iterator, const void* parameters, uint64_t size, ...);
    bool (*initV)(EngineCore* engine, void* iterator, const void* parameters, uint64_t size, va_list args);
} XPathIteratorFunctions;
QU_STATIC_ASSERT(sizeof(XPathIteratorFunctions) == 2 * sizeof(void*), "XPathIterator has 2 entry points");

typedef struct IXPathFunctions {
    int32_t (*evaluate)(ObjectReference* engine, ObjectReference* object, uint32_t kind, XPathResultCallback callback,
                        void* user, const char* format, ...);
    int32_t (*evaluateV)(ObjectReference* engine, ObjectReference* object, uint32_t kind,
                         XPathResultCallback callback, void* user, const char* format, va_list args);
    ObjectReference* (*select)(ObjectReference* engine, ObjectReference* object, const char* format, ...);
    ObjectReference* (*selectV)(ObjectReference* engine, ObjectReference* object, const char* format, va_list args);
} IXPathFunctions;
QU_STATIC_ASSERT(sizeof(IXPathFunctions) == 4 * sizeof(void*), "IXPath has 4 entry points");

/* Moving or reading an iterator after an edit of its tree fails with
 * QU_ERR_INVALID_STATE: its frames may name nodes that are gone. */
typedef struct IXPathIteratorFunctions {
    int32_t (*isAtEnd)(ObjectReference* engine, ObjectReference* iterator);
    bool (*next)(ObjectReference* engine, ObjectReference* iterator);
    int32_t (*equals)(ObjectReference* engine, ObjectReference* a, ObjectReference* b);
    ObjectReference* (*getNode)(ObjectReference* engine, ObjectReference* iterator);
    int32_t (*getPosition)(ObjectReference* engine, ObjectReference* iterator);
} IXPathIteratorFunctions;
QU_STATIC_ASSERT(sizeof(IXPathIteratorFunctions) == 5 * sizeof(void*), "IXPathIterator has 5 entry points");

#ifdef __cplusplus
}
#endif

#endif /* QUILLORA_XPATH_H */

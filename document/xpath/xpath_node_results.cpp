/*
 * Delivers XPath matches to a callback as DomNode handles. XPathTarget_resolve turns a handle into
 * a tree and a context node, and XPathNodeResults_evaluateV counts the matches with Results_visit
 * as the visitor. One node object is moved from match to match through the shared NodeResults, and
 * is replaced when the callback has taken a reference of its own.
 */
#include "document/xpath/xpath_node_results.h"

#include "core/api/api_support.h"
#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/object/reference_table.h"
#include "core/object/ref_counted_object.h"
#include "core/type/type_registry.h"
#include "document/dom/dom_node.h"
#include "document/tree/dom_tree.h"
#include "document/xpath/dom_tree_query.h"
#include "document/xpath/xpath_iterator.h"

namespace qu {
namespace {

// The moving handle: held by one internal count of the evaluation's own and
// shown to the callback through a borrowed reference, which the callback
// cannot drop; keeping the node means taking a reference of one's own.
struct NodeResults {
    EngineCore* engine;
    ObjectReference* handle;
    XPathResultCallback callback;
    void* user;
    DomTree* tree;
    DomNode* node;
    ObjectReference* reference;
};

// Clears both fields, so it can run again after a failed Results_make has already emptied them. A
// node that the callback kept lives on through the callback's references.
void Results_drop(NodeResults* r) {
    if (r->reference) ReferenceTable_release(r->engine, r->reference, false);
    if (r->node) RefCountedObject_releaseRef(r->engine, r->node, true);
    r->reference = nullptr;
    r->node = nullptr;
}

// On success both `node` and `reference` are set, on failure both are NULL.
bool Results_make(NodeResults* r) {
    DomNode* node = DomNode_create(r->engine, r->tree, nullptr);
    r->node = node ? static_cast<DomNode*>(RefCountedObject_retainOrDestroy(r->engine, node)) : nullptr;
    if (!r->node) return false;
    r->reference = ReferenceTable_makeReference(r->engine, node, kReferenceBorrowed);
    if (r->reference) return true;
    Results_drop(r);
    return false;
}

bool Results_visit(EngineCore* engine, const XPathMatch* match, void* user, uint8_t* stop, uint64_t*) {
    auto* r = static_cast<NodeResults*>(user);
    if (!DomNode_setNode(engine, r->node, match->node)) return false;
    uint8_t stopHere = 0;
    // Read before the callback and compared after it, because the callback is free to edit the
    // tree.
    uint32_t edits = r->tree->document->editCount;
    r->callback(r->handle, 1, QU_XPATH_RESULT_NODE, reinterpret_cast<uintptr_t>(r->reference), r->user, &stopHere);
    // The walk stands on nodes an edit may have freed: it cannot go on.
    if (r->tree->document->editCount != edits) return Error_fail(engine, QU_ERR_INVALID_STATE);
    if (stopHere) *stop = 1;
    // With three matches and a callback that keeps the second, one handle serves matches one and
    // two and a new one serves the third.
    if (Counts_external(RefCountedObject_getCounts(engine, r->node)) == 0) return true;
    // Kept: the caller's references alone hold it now, on its node.
    Results_drop(r);
    return Results_make(r);
}

}  // namespace

bool XPathTarget_resolve(EngineCore* engine, ObjectReference* reference, DomTree** tree, DomNodeRecord** context) {
    void* object = Api_resolveObject(engine, reference);
    if (!object) return false;
    if (Object_isInstanceOf(engine, object, TypeRegistry_find(engine, kDomTreeTypeId))) {
        *tree = static_cast<DomTree*>(object);
        *context = nullptr;
        return true;
    }
    // A DomNode that stands on no node has no context to offer and is refused like any other type.
    if (Object_isInstanceOf(engine, object, TypeRegistry_find(engine, kDomNodeTypeId)) &&
        static_cast<DomNode*>(object)->node) {
        *tree = static_cast<DomNode*>(object)->tree;
        *context = static_cast<DomNode*>(object)->node;
        return true;
    }
    return Error_fail(engine, QU_ERR_NOT_SUPPORTED);
}

int32_t XPathNodeResults_evaluateV(EngineCore* engine, ObjectReference* handle, DomTree* tree,
                                   DomNodeRecord* context, XPathResultCallback callback, void* user,
                                   const char* format, va_list args) {
    NodeResults results{engine, handle, callback, user, tree, nullptr, nullptr};
    if (!Results_make(&results)) return -1;
    XPathEvaluationOptions options{};
    options.visitor = Results_visit;
    options.user = &results;
    int32_t count = DomTree_countMatchesV(engine, tree, context, &options, format, args);
    // Also needed after a failed count, since the visitor may have stopped with the handle still
    // in place.
    Results_drop(&results);
    return count;
}

ObjectReference* XPathNodeResults_current(EngineCore* engine, XPathIterator* iterator) {
    return DomNode_handOut(engine, iterator->tree, iterator->current);
}

}  // namespace qu

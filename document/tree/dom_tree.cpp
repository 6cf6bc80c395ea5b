// The tree's construction and destruction, its strings, node creation,
// reference counts and the destruction of subtrees. Destruction walks with
// the parent links or an explicit stack, never native recursion, so chains
// of any depth are freed.
#include <cstring>
#include <initializer_list>

#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"
#include "core/object/ref_counted_object.h"
#include "core/thread/thread_service.h"
#include "core/type/type_registry.h"
#include "document/pool/string_pool.h"
#include "document/tree/cell_pool.h"
#include "document/tree/dom_notify.h"
#include "document/tree/typed_value.h"

namespace qu {

static_assert(sizeof(Mutex) <= sizeof(DomDocumentRecord::mutex), "the document embeds the mutex");

namespace {

constexpr uint32_t kDomUnitBytes = 4;

Mutex* Document_mutex(DomDocumentRecord* document) { return reinterpret_cast<Mutex*>(document->mutex); }

// Reads the pool's own method table as that of a string set, so intern and find go to whatever the
// pool's type supplies.
const StringSetMethods* Pool_methods(StringPool* pool) {
    return reinterpret_cast<const StringSetMethods*>(pool->base.methods);
}

// Counts the terminator and rounds up to whole units of 4 bytes: length 0 or 3 takes 1 unit,
// length 4 takes 2. Allocation and release both come here, so they agree on the size when given
// the same length.
uint32_t String_units(uint32_t length) { return (length + 1 + kDomUnitBytes - 1) / kDomUnitBytes; }

// The attribute must be unlinked from its owner by now. One that is held keeps its value along
// with its cell, and goes when the last holder calls DomTree_releaseNode.
void Attribute_dispose(EngineCore* engine, DomTree* tree, DomNodeRecord* attribute) {
    if (attribute->refCount > 0) return;  // a holder keeps it
    DomTree_freeValue(engine, tree, attribute);
    DomTree_freeCell(engine, tree, attribute);
}

// What goes with a node before its cell: attributes, its text, its prefix tree.
void Node_releaseParts(EngineCore* engine, DomTree* tree, DomNodeRecord* node, DomEdit* edit) {
    // Passing no edit gives the silent form. The node's own cell and its children are left to the
    // caller.
    if (node->kind == QU_DOM_ELEMENT) {
        DomElementRecord* element = Dom_element(node);
        while (DomAttributeRecord* attribute = element->firstAttribute) {
            // The attribute is taken off the list and loses its owner before a listener or holder
            // sees it. A held attribute outlives the element, and a kept link would point into a
            // freed cell.
            element->firstAttribute = attribute->next;
            attribute->next = nullptr;
            attribute->owner = nullptr;
            auto* record = reinterpret_cast<DomNodeRecord*>(attribute);
            if (edit) edit->toUnscoped<&IDomTreeListenerFunctions::nodeDestroyed>(true, record);
            // Read after nodeDestroyed, since a listener may have retained the attribute there,
            // and before the disposal, after which the record may be gone.
            bool freed = record->refCount == 0;
            Attribute_dispose(engine, tree, record);
            if (edit) edit->toUnscoped<&IDomTreeListenerFunctions::didDestroyNode>(false, uint16_t(1), uint8_t(freed));
        }
    } else if (Dom_hasValue(node)) {
        DomTree_freeValue(engine, tree, node);
    } else if (node->kind == QU_DOM_NAMESPACE) {
        DomTree_freePrefixTree(engine, tree, Dom_namespace(node));
    }
}

// Unlinks without callbacks; the parent must have a child. Clearing the parent link matters for a
// held node, because DomTree_releaseNode destroys a node only when it has no parent.
void Child_unlinkFirst(DomNodeRecord* parent) {
    DomElementRecord* p = Dom_element(parent);
    DomNodeRecord* child = p->firstChild;
    p->firstChild = child->next;
    if (child->next) child->next->prev = nullptr;
    else p->lastChild = nullptr;
    child->parent = child->prev = child->next = nullptr;
}

// Frees a subtree without callbacks, walking down first children and back
// up parent links; held descendants are unlinked and kept.
void Subtree_freeQuietly(EngineCore* engine, DomTree* tree, DomNodeRecord* root) {
    // A held root is left whole. The document node is part of the document record and has no cell
    // of its own.
    if (root->refCount > 0 || root->kind == QU_DOM_DOCUMENT) return;
    DomNodeRecord* node = root;
    // Goes down to a first child until a node has no children, frees it and goes on with its
    // parent, so no stack is needed. For A with children B and D, and C below B, the order is C,
    // B, D, A.
    for (;;) {
        if (Dom_hasChildList(node) && Dom_firstChild(node)) {
            DomNodeRecord* child = Dom_firstChild(node);
            // A held child leaves with its whole subtree intact, and the loop looks at the next
            // first child.
            if (child->refCount > 0) Child_unlinkFirst(node);
            else node = child;
            continue;
        }
        // Read before the cell is freed. The root's own parent is ignored, so the caller must
        // already have unlinked the root.
        DomNodeRecord* parent = node == root ? nullptr : node->parent;
        // The descent follows first children, so the node to be freed is the first child of its
        // parent here.
        if (parent) Child_unlinkFirst(parent);
        if (node->kind == QU_DOM_ATTRIBUTE) {
            Attribute_dispose(engine, tree, node);
        } else {
            Node_releaseParts(engine, tree, node, nullptr);
            DomTree_freeCell(engine, tree, node);
        }
        if (!parent) return;
        node = parent;
    }
}

// The nodes whose children are being removed, innermost last.
struct DestroyStack {
    // Allocated by the cascade's push and freed in its destructor.
    DomNodeRecord** items = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
};

// Destroys with the callbacks of a removal of every level's children.
class Cascade {
public:
    // Keeps a reference to the edit, so the cascade must not outlive it. Its users create it as a
    // temporary inside the edit's scope.
    Cascade(EngineCore* engine, DomTree* tree, DomEdit& edit) : engine_(engine), tree_(tree), edit_(edit) {}
    ~Cascade() { CoreServices_free(engine_, stack_.items); }

    void destroy(DomNodeRecord* node) {
        // If the node is held or has no children, nothing is pushed and the run below ends at
        // once.
        enter(node);
        run(nullptr);
    }
    void removeChildren(DomNodeRecord* node) {
        edit_.toEveryone<&IDomTreeListenerFunctions::beginChanges>(true);
        if (!push(node)) {  // no room to follow the levels: the children go without callbacks
            while (Dom_firstChild(node)) {
                DomNodeRecord* child = Dom_firstChild(node);
                Child_unlinkFirst(node);
                Subtree_freeQuietly(engine_, tree_, child);
            }
            // Closes the beginChanges above, so listeners see a matched pair even when the
            // children went silently.
            edit_.toEveryone<&IDomTreeListenerFunctions::endChanges>(false, uint8_t(1));
            return;
        }
        run(node);
    }

private:
    bool push(DomNodeRecord* node) {
        // On failure the stack is unchanged and the levels already on it can still be finished.
        if (!GrowthRule_reserve(engine_, stack_.items, stack_.capacity, uint64_t(stack_.count) + 1)) return false;
        stack_.items[stack_.count++] = node;
        return true;
    }
    void finish(DomNodeRecord* node) {
        // The cell is gone before listeners hear of it, so didDestroyNode carries a count and a
        // flag but no node.
        DomTree_freeCell(engine_, tree_, node);
        edit_.toUnscoped<&IDomTreeListenerFunctions::didDestroyNode>(false, uint16_t(1), uint8_t(1));
    }
    // Ends in one of three ways: a held node is reported as not freed and kept, a node with
    // children waits on the stack for run to empty it, and any other node is freed here.
    void enter(DomNodeRecord* node) {
        edit_.toUnscoped<&IDomTreeListenerFunctions::nodeDestroyed>(true, node);
        // Read after nodeDestroyed, because a listener may retain the node in that call and so
        // keep it with its attributes and children.
        if (node->refCount > 0) {
            edit_.toUnscoped<&IDomTreeListenerFunctions::didDestroyNode>(false, uint16_t(1), uint8_t(0));
            return;
        }
        Node_releaseParts(engine_, tree_, node, &edit_);
        if (Dom_hasChildList(node) && Dom_firstChild(node)) {
            edit_.toEveryone<&IDomTreeListenerFunctions::beginChanges>(true);
            // From here run sends the matching endChanges and frees the cell, once the last child
            // is gone.
            if (push(node)) return;
            // Without room on the stack, the subtrees below go silently, and the node itself is
            // then finished as usual.
            while (Dom_firstChild(node)) {
                DomNodeRecord* child = Dom_firstChild(node);
                Child_unlinkFirst(node);
                Subtree_freeQuietly(engine_, tree_, child);
            }
            edit_.toEveryone<&IDomTreeListenerFunctions::endChanges>(false, uint8_t(1));
        }
        finish(node);
    }
    // Until the stack is empty; `keep` is a root whose own cell stays.
    void run(DomNodeRecord* keep) {
        while (stack_.count) {
            // Read again on each pass, since entering a child may push a deeper level and
            // reallocate the array. For A with child B and grandchild C, nodeDestroyed comes for
            // A, B, C and didDestroyNode for C, B, A.
            DomNodeRecord* node = stack_.items[stack_.count - 1];
            // Takes the current first child instead of following a saved next link, because
            // listeners may edit the list between two passes.
            if (DomNodeRecord* child = Dom_firstChild(node)) {
                // The child must be out of the list before it is entered: entering may free its
                // cell, and the loop advances only because the first child changes.
                DomTree_removeChild(engine_, tree_, node, child);
                enter(child);
                continue;
            }
            --stack_.count;
            edit_.toEveryone<&IDomTreeListenerFunctions::endChanges>(false, uint8_t(1));
            // For removeChildren the starting node stays alive with an empty child list; the
            // levels below it are freed.
            if (node != keep) finish(node);
        }
    }

    EngineCore* engine_;
    DomTree* tree_;
    DomEdit& edit_;
    DestroyStack stack_;
};

void Pools_freeHeapStrings(EngineCore* engine, DomDocumentRecord* document) {
    // Strings above the unit limit have their own heap blocks, which freeing the cell pools would
    // not reach. Shorter ones lie in unitPool and go with it. The limit must be the one
    // DomTree_allocString uses.
    auto freeHeap = [engine](uint8_t* cell) {
        auto* node = reinterpret_cast<DomNodeRecord*>(cell);
        if (node->valueType == kDocStringRef && Dom_value(node)->ref.length > QU_DOC_UNIT_TEXT_MAX)
            CoreServices_free(engine, const_cast<uint8_t*>(Dom_value(node)->ref.text));
    };
    CellPool_forEachLive(&document->attributePool, kDomAttributeCells, freeHeap);
    CellPool_forEachLive(&document->textPool, kDomTextCells, freeHeap);
}

DomTree* Tree_of(void* object) { return static_cast<DomTree*>(object); }

}  // namespace

bool DomTree_constructWithParams(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (size != sizeof(DomTreeParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    DomTreeParams p;
    // Copied out, so the caller's buffer needs no particular alignment.
    std::memcpy(&p, params, sizeof p);
    DomTree* tree = Tree_of(object);
    if (!RefCountedObject_construct(engine, tree)) return false;
    tree->pool = nullptr;
    tree->document = nullptr;
    if (p.pool) {
        // A pool that is passed in is shared with its other users, and the tree holds a reference
        // of its own. Without one the tree creates a default pool.
        tree->pool = static_cast<StringPool*>(RefCountedObject_retain(engine, p.pool));
    } else if (TypeHandle type = TypeRegistry_find(engine, kStringPoolTypeId)) {
        tree->pool = static_cast<StringPool*>(RefCountedObject_retainOrDestroy(engine, TypeRegistry_createDefault(engine, type)));
    } else {
        Error_fail(engine, QU_ERR_NO_SUCH_TYPE);
    }
    if (tree->pool) {
        tree->document = static_cast<DomDocumentRecord*>(CoreServices_allocateZeroed(engine, sizeof(DomDocumentRecord), 1));
        if (tree->document) {
            tree->document->node.kind = QU_DOM_DOCUMENT;
            if (!Mutex_init(Document_mutex(tree->document))) {
                CoreServices_free(engine, tree->document);
                // Cleared so that a failed mutex ends in the same cleanup as a failed allocation,
                // just below.
                tree->document = nullptr;
                Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
            }
        }
    }
    if (!tree->document) {
        RefCountedObject_release(engine, tree->pool);
        RefCountedObject_destroy(engine, tree);
        return false;
    }
    // The query cache comes with the queries; until then a tree has none.
    if (uint8_t(p.flags) != 0) {
        if (TypeHandle history = TypeRegistry_find(engine, kDomHistoryTypeId)) {
            // Held across the attach, so that a refused attach destroys it here.
            void* listener = RefCountedObject_retainOrDestroy(engine, TypeRegistry_createDefault(engine, history));
            bool attached = listener && DomTree_addListener(engine, tree, listener, nullptr, 1);
            // Drops this function's own reference. After a successful attach the listener entry
            // holds one, taken because it was added as owned.
            RefCountedObject_release(engine, listener);
            if (!attached) {
                // The document, mutex and pool exist by now, so the full destruction is needed and
                // not the short cleanup above.
                DomTree_destroy(engine, tree);
                return false;
            }
        }
    }
    return true;
}

bool DomTree_construct(EngineCore* engine, void* object) {
    // The default is a tree with a history, if that type is registered, and a string pool of its
    // own.
    DomTreeParams params{1, nullptr};
    return DomTree_constructWithParams(engine, object, &params, sizeof params);
}

void DomTree_destroy(EngineCore* engine, void* object) {
    DomTree* tree = Tree_of(object);
    if (DomDocumentRecord* document = tree->document) {
        // Comes first, because detached callbacks receive the tree and should find it whole, and
        // because the list is emptied under the mutex that is destroyed below.
        DomTree_dropListeners(engine, tree);
        RefCountedObject_release(engine, document->queryCache);  // frees every cached query
        Mutex_destroy(Document_mutex(document));
        // Walks cells of namespaceTreePool, so it must come before the pools are freed.
        DomTree_destroyRegistry(engine, tree);
        // The heap strings are found through live attribute and text cells, so this too must come
        // before the pools go.
        Pools_freeHeapStrings(engine, document);
        // Nodes go with their pools, without callbacks and whatever their reference counts, so a
        // node pointer held from outside ends with the tree.
        for (CellPool* pool : {&document->unitPool, &document->elementPool, &document->attributePool,
                               &document->textPool, &document->namespaceTreePool, &document->namespaceNodePool})
            CellPool_freeAll(engine, pool);
        CoreServices_free(engine, document);
        tree->document = nullptr;
    }
    // Released after the nodes and chains, whose names and URIs are texts interned in it.
    RefCountedObject_release(engine, tree->pool);
    tree->pool = nullptr;
    RefCountedObject_destroy(engine, tree);
}

DomDocumentRecord* DomTree_getDocument(EngineCore*, DomTree* tree) { return tree ? tree->document : nullptr; }

// Room for length bytes and a terminator. The length picks the source, so DomTree_freeString must
// be given the same length later, or the buffer goes back to the wrong place.
uint8_t* DomTree_allocString(EngineCore* engine, DomTree* tree, uint32_t length) {
    if (length <= QU_DOC_UNIT_TEXT_MAX)
        return static_cast<uint8_t*>(CellPool_alloc(engine, &tree->document->unitPool, kDomUnitCells, String_units(length)));
    // Widened before adding 1, so the largest 32-bit length does not wrap to 0.
    return static_cast<uint8_t*>(CoreServices_allocate(engine, uint64_t(length) + 1, 1));
}

void DomTree_freeString(EngineCore* engine, DomTree* tree, uint8_t* buffer, uint32_t length) {
    if (!buffer) return;
    if (length <= QU_DOC_UNIT_TEXT_MAX) CellPool_free(&tree->document->unitPool, kDomUnitCells, buffer, String_units(length));
    else CoreServices_free(engine, buffer);
}

// Within one pool the result is what names are compared by, pointer against pointer. Callers pass
// a null nameEnd for a terminated text.
const uint8_t* DomTree_intern(EngineCore* engine, DomTree* tree, const uint8_t* name, const uint8_t* nameEnd) {
    auto* set = reinterpret_cast<StringSet*>(tree->pool);
    return Pool_methods(tree->pool)->intern(engine, set, name, nameEnd, nullptr);
}

const uint8_t* DomTree_lookUp(EngineCore* engine, DomTree* tree, const uint8_t* name, const uint8_t* nameEnd) {
    // A null name counts as not found here, while DomTree_intern hands its name on to the pool
    // unchecked.
    if (!name) return nullptr;
    auto* set = reinterpret_cast<StringSet*>(tree->pool);
    return Pool_methods(tree->pool)->find(engine, set, name, nameEnd);
}

// The name must already be interned; text and namespace nodes ignore it. The new node is unlinked
// with a count of 0, so DomTree_releaseNode destroys it even if it was never retained.
DomNodeRecord* DomTree_createNode(EngineCore* engine, DomTree* tree, uint8_t kind, DomName name) {
    DomDocumentRecord* document = tree->document;
    void* cell = nullptr;
    switch (kind) {
        case QU_DOM_ATTRIBUTE: cell = CellPool_alloc(engine, &document->attributePool, kDomAttributeCells, 1); break;
        case QU_DOM_TEXT: cell = CellPool_alloc(engine, &document->textPool, kDomTextCells, 1); break;
        case QU_DOM_NAMESPACE: cell = CellPool_alloc(engine, &document->namespaceNodePool, kDomNamespaceNodeCells, 1); break;
        case QU_DOM_ELEMENT: cell = CellPool_alloc(engine, &document->elementPool, kDomElementCells, 1); break;
        // The document node is refused too: it is embedded in the document record and made by the
        // constructor.
        default: return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, static_cast<DomNodeRecord*>(nullptr));
    }
    if (!cell) return nullptr;
    switch (kind) {
        case QU_DOM_ATTRIBUTE: {
            auto* attribute = static_cast<DomAttributeRecord*>(cell);
            *attribute = DomAttributeRecord{};
            attribute->valueType = kDocEmpty;
            attribute->name = name;
            break;
        }
        case QU_DOM_TEXT:
            *static_cast<DomTextRecord*>(cell) = DomTextRecord{};
            static_cast<DomTextRecord*>(cell)->node.valueType = kDocEmpty;
            break;
        case QU_DOM_NAMESPACE: *static_cast<DomNamespaceRecord*>(cell) = DomNamespaceRecord{}; break;
        // Only elements get here, since the first switch has turned other kinds away.
        default:
            *static_cast<DomElementRecord*>(cell) = DomElementRecord{};
            static_cast<DomElementRecord*>(cell)->name = name;
            break;
    }
    auto* node = static_cast<DomNodeRecord*>(cell);
    // Set last because the assignments above clear the record. DomTree_freeCell picks the pool by
    // it.
    node->kind = kind;
    return node;
}

DomNodeRecord* DomTree_createElement(EngineCore* engine, DomTree* tree, const uint8_t* name, const uint8_t* nameEnd) {
    const uint8_t* id = DomTree_intern(engine, tree, name, nameEnd);
    return id ? DomTree_createNode(engine, tree, QU_DOM_ELEMENT, id) : nullptr;
}

DomNodeRecord* DomTree_createAttribute(EngineCore* engine, DomTree* tree, const uint8_t* name, const uint8_t* nameEnd,
                                       const TypedValue* value, uint8_t type) {
    const uint8_t* id = DomTree_intern(engine, tree, name, nameEnd);
    DomNodeRecord* node = id ? DomTree_createNode(engine, tree, QU_DOM_ATTRIBUTE, id) : nullptr;
    // Without a value the attribute stays kDocEmpty. If setting one fails, the bare cell is
    // returned, since no one else has seen the node.
    if (node && value && !DomTree_setTypedValue(engine, tree, node, value, type)) {
        DomTree_freeCell(engine, tree, node);
        return nullptr;
    }
    return node;
}

DomNodeRecord* DomTree_createEmptyAttribute(EngineCore* engine, DomTree* tree, const uint8_t* name,
                                            const uint8_t* nameEnd) {
    const uint8_t* id = DomTree_intern(engine, tree, name, nameEnd);
    DomNodeRecord* node = id ? DomTree_createNode(engine, tree, QU_DOM_ATTRIBUTE, id) : nullptr;
    // Sets this attribute apart from one created without a value, which has kDocEmpty.
    if (node) node->valueType = kDocNone;
    return node;
}

DomNodeRecord* DomTree_createText(EngineCore* engine, DomTree* tree, const uint8_t* text, const uint8_t* textEnd) {
    DomNodeRecord* node = DomTree_createNode(engine, tree, QU_DOM_TEXT, nullptr);
    if (node && text && !DomTree_setValue(engine, tree, node, text, textEnd)) {
        DomTree_freeCell(engine, tree, node);
        return nullptr;
    }
    return node;
}

// Returns the cell alone and looks at neither links nor count. The value, attributes and prefix
// tree must be gone already. For a document node it does nothing.
void DomTree_freeCell(EngineCore*, DomTree* tree, DomNodeRecord* node) {
    DomDocumentRecord* document = tree->document;
    switch (node->kind) {
        case QU_DOM_ATTRIBUTE: CellPool_free(&document->attributePool, kDomAttributeCells, node, 1); break;
        case QU_DOM_TEXT: CellPool_free(&document->textPool, kDomTextCells, node, 1); break;
        case QU_DOM_NAMESPACE: CellPool_free(&document->namespaceNodePool, kDomNamespaceNodeCells, node, 1); break;
        case QU_DOM_ELEMENT: CellPool_free(&document->elementPool, kDomElementCells, node, 1); break;
        default: break;
    }
}

void DomTree_freeValue(EngineCore* engine, DomTree* tree, DomNodeRecord* node) {
    // Other value types own no buffer and are left as they are.
    if (node->valueType != kDocStringRef) return;
    TypedValue* value = Dom_value(node);
    DomTree_freeString(engine, tree, const_cast<uint8_t*>(value->ref.text), value->ref.length);
    *value = TypedValue{};
    // Makes a second call harmless, and keeps Pools_freeHeapStrings from finding the freed text
    // again.
    node->valueType = kDocEmpty;
}

// Does not unlink the node, so the caller must take it out of its parent or owner first.
void DomTree_destroyNode(EngineCore* engine, DomTree* tree, DomNodeRecord* node) {
    if (!tree || !node || node->kind == QU_DOM_DOCUMENT) return;
    DomEdit edit(engine, tree, node);
    // A node without a parent is its own root, so its destruction is silent unless it runs inside
    // an outer edit that has already set the attach state.
    if (!edit.audible()) {
        Subtree_freeQuietly(engine, tree, node);
        return;
    }
    Cascade(engine, tree, edit).destroy(node);
}

void DomTree_removeChildren(EngineCore* engine, DomTree* tree, DomNodeRecord* node) {
    if (!tree || !Dom_hasChildList(node)) return;
    DomEdit edit(engine, tree, node);
    if (edit.audible()) {
        Cascade(engine, tree, edit).removeChildren(node);
        return;
    }
    // Held children are only unlinked, because Subtree_freeQuietly leaves a held root alone. The
    // node itself stays.
    while (DomNodeRecord* child = Dom_firstChild(node)) {
        Child_unlinkFirst(node);
        Subtree_freeQuietly(engine, tree, child);
    }
}

bool DomTree_retainNode(EngineCore* engine, DomTree*, DomNodeRecord* node) {
    if (!node) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    // A 16-bit count: one more holder past the top would wrap it to 0.
    if (node->refCount == kDomNodeCountMax) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
    // Guards the record, not its place in the tree: a held node can still be unlinked, and then
    // lives on until its last release.
    ++node->refCount;
    return true;
}

void DomTree_releaseNode(EngineCore* engine, DomTree* tree, DomNodeRecord* node) {
    if (!tree || !node) return;
    // A count of 0 is accepted, which lets a creator discard a node it never retained. A node that
    // still has a parent survives its last release, because the tree keeps it.
    if (node->refCount > 0) --node->refCount;
    // The document goes with its tree; an attribute's owner is its parent word.
    if (node->refCount > 0 || node->parent || node->kind == QU_DOM_DOCUMENT) return;
    DomTree_destroyNode(engine, tree, node);
}

}  // namespace qu

// The namespace registry (interned URI -> extension chain) and the prefix
// trees of declaration nodes: AVL trees of 40-byte cells ordered by the
// identity of interned texts, walked with bounded explicit stacks.
#include <cstring>

#include "base/collections/avl_tree.h"
#include "core/engine/core_services.h"
#include "core/type/type_registry.h"
#include "document/tree/cell_pool.h"
#include "document/tree/dom_tree.h"

namespace qu {
namespace {

using Node = DomNamespaceTreeNode;
// Insertion hands these nodes to AvlTree_rotateDouble, which relinks them as AvlNode. A field
// moved in either type would make it write to the wrong place, so the build stops here instead.
static_assert(offsetof(Node, left) == offsetof(AvlNode, left) && offsetof(Node, right) == offsetof(AvlNode, right) &&
                  offsetof(Node, balance) == offsetof(AvlNode, balance),
              "namespace tree nodes rotate as AVL nodes");

// An AVL tree of n nodes is at most 1.44 log2(n + 2) high: 64 covers any
// tree that fits in memory.
constexpr uint32_t kMaxHeight = 64;
constexpr uint32_t kDomExtensionChainTypeId = QU_TYPE_DOM_EXTENSION_CHAIN;

// Orders by address, not by spelling, so a walk in key order is not alphabetical and may differ
// between runs. The casts are needed because < on unrelated pointers has no specified result.
bool Key_less(DomName a, DomName b) { return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b); }

// Matches by pointer, so the key must be interned in this tree's pool first. The same text from
// another buffer would not be found.
Node* Tree_find(Node* node, DomName key) {
    while (node && node->key != key) node = Key_less(key, node->key) ? node->left : node->right;
    return node;
}

// The node of the key, inserted (value NULL) when missing; NULL when no cell is left.
Node* Tree_findOrInsert(EngineCore* engine, DomTree* tree, Node** root, DomName key, bool* inserted) {
    *inserted = false;
    // Holds the links that were followed, not the nodes. A rotation gives a subtree a new top, and
    // it is written back through the same link, whether that is a child field or the root itself.
    Node** path[kMaxHeight];
    uint32_t depth = 0;
    Node** link = root;
    while (*link) {
        if ((*link)->key == key) return *link;
        if (depth == kMaxHeight) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED, static_cast<Node*>(nullptr));
        path[depth++] = link;
        link = Key_less(key, (*link)->key) ? &(*link)->left : &(*link)->right;
    }
    // The cell is obtained before the tree is touched, so a failed allocation leaves the tree as
    // it was.
    auto* fresh = static_cast<Node*>(CellPool_alloc(engine, &tree->document->namespaceTreePool, kDomNamespaceTreeCells, 1));
    if (!fresh) return nullptr;
    *fresh = Node{};
    fresh->key = key;
    *link = fresh;
    *inserted = true;
    Node* child = fresh;
    while (depth-- > 0) {
        Node* parent = *path[depth];
        // The balance is the right height minus the left. Inserting on the left turns 0 into -1,
        // +1 into 0, and -1 into -2.
        parent->balance = int8_t(parent->balance + (parent->left == child ? -1 : 1));
        // The shorter side was filled up, so the height of this subtree is unchanged and no
        // ancestor needs an update.
        if (parent->balance == 0) break;
        // The subtree was level and is now one higher, so its own parent must be adjusted as well.
        // What is left after this is +2 or -2, which needs a rotation.
        if (parent->balance == 1 || parent->balance == -1) {
            child = parent;
            continue;
        }
        *path[depth] = static_cast<Node*>(AvlTree_rotateDouble(nullptr, nullptr, parent));
        // After an insertion, a rotation gives the subtree its former height back, so the balances
        // above it are still right.
        break;
    }
    return fresh;
}

// In key order; stops when visit answers false.
template <class Visit>
bool Tree_walk(Node* root, Visit visit) {
    // Holds the nodes whose left side is being visited. The visitor must not insert into the same
    // tree, since a rotation would change links that this stack relies on.
    Node* stack[kMaxHeight];
    uint32_t depth = 0;
    Node* node = root;
    while (node || depth) {
        while (node && depth < kMaxHeight) {
            stack[depth++] = node;
            node = node->left;
        }
        node = stack[--depth];
        // Read before the visit, because the visitor may free the node, as DomTree_freePrefixTree
        // does.
        Node* right = node->right;
        if (!visit(node)) return false;
        node = right;
    }
    return true;
}

// Carries the wanted URI into the enumeration of types and the match back out of it.
struct ChainSearch {
    EngineCore* engine;
    const uint8_t* uri;
    TypeHandle found;
};

bool Chain_servesUri(EngineCore* engine, TypeHandle type, void* user) {
    auto* search = static_cast<ChainSearch*>(user);
    auto* methods = reinterpret_cast<const DomExtensionChainMethods*>(TypeRegistry_getMethods(engine, type));
    // Compares contents, not identity, because the URI in a type's method table is a plain C
    // string and not one from this tree's pool. Types without a URI are passed over.
    if (methods && methods->namespaceUri &&
        std::strcmp(methods->namespaceUri, reinterpret_cast<const char*>(search->uri)) == 0) {
        search->found = type;
        return false;
    }
    return true;
}

DomExtensionChain* Chain_create(EngineCore* engine, DomTree* tree, DomName uri) {
    ChainSearch search{engine, uri, nullptr};
    TypeRegistry_forEachDerived(engine, kDomExtensionChainTypeId, Chain_servesUri, &search);
    // When no derived type names this URI, the base chain type serves it, so an unknown namespace
    // still gets a chain.
    TypeHandle type = search.found ? search.found : TypeRegistry_find(engine, kDomExtensionChainTypeId);
    if (!type) return Error_fail(engine, QU_ERR_NO_SUCH_TYPE, static_cast<DomExtensionChain*>(nullptr));
    DomExtensionChainParams params{tree->pool, uri};
    return static_cast<DomExtensionChain*>(TypeRegistry_createWithParams(engine, type, &params, sizeof params));
}

// Relies on the declaration node being the first child of its element, which is where
// DomTree_declareNamespace puts it. One further down the child list is not seen.
DomNamespaceRecord* Declarations_of(DomNodeRecord* node) {
    if (node->kind == QU_DOM_NAMESPACE) return Dom_namespace(node);
    DomNodeRecord* first = Dom_firstChild(node);
    return first && first->kind == QU_DOM_NAMESPACE ? Dom_namespace(first) : nullptr;
}

}  // namespace

DomExtensionChain* DomTree_registerNamespace(EngineCore* engine, DomTree* tree, const uint8_t* uri) {
    if (!tree || !uri) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, static_cast<DomExtensionChain*>(nullptr));
    DomName key = DomTree_intern(engine, tree, uri, nullptr);
    if (!key) return nullptr;
    DomDocumentRecord* document = tree->document;
    // A URI that is already registered gives back its existing chain. Two spellings with the same
    // bytes intern to one key, so they share one chain.
    if (Node* found = Tree_find(document->namespaceRegistry, key)) return static_cast<DomExtensionChain*>(found->value);
    DomExtensionChain* chain = Chain_create(engine, tree, key);
    if (!chain) return nullptr;
    bool inserted;
    Node* entry = Tree_findOrInsert(engine, tree, &document->namespaceRegistry, key, &inserted);
    if (!entry) {
        // No registry entry refers to the chain yet, and DomTree_destroyRegistry destroys only
        // what the registry holds, so it has to be destroyed here.
        TypeRegistry_destroyObject(engine, chain);
        return nullptr;
    }
    entry->value = chain;
    return chain;
}

DomNodeRecord* DomTree_createNamespaceNode(EngineCore* engine, DomTree* tree) {
    return DomTree_createNode(engine, tree, QU_DOM_NAMESPACE, nullptr);
}

// Accepts an element or its declaration node and returns the declaration node, not the element. An
// element without one gets it on its first declaration.
DomNodeRecord* DomTree_declareNamespace(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const uint8_t* prefix,
                                        const uint8_t* uri) {
    if (!tree || !node || (node->kind != QU_DOM_ELEMENT && node->kind != QU_DOM_NAMESPACE) || !uri)
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, static_cast<DomNodeRecord*>(nullptr));
    DomNamespaceRecord* declarations = Declarations_of(node);
    if (!declarations) {
        DomNodeRecord* created = DomTree_createNamespaceNode(engine, tree);
        if (!created) return nullptr;
        DomTree_prependChild(engine, tree, node, created);
        declarations = Dom_namespace(created);
    }
    // A missing prefix is stored under the empty text, which is the key
    // DomTree_getDefaultNamespace looks for.
    DomName key = DomTree_intern(engine, tree, prefix ? prefix : reinterpret_cast<const uint8_t*>(""), nullptr);
    DomExtensionChain* chain = key ? DomTree_registerNamespace(engine, tree, uri) : nullptr;
    if (!chain) return nullptr;
    bool inserted;
    Node* entry = Tree_findOrInsert(engine, tree, &declarations->prefixes, key, &inserted);
    if (!entry) return nullptr;
    // Declaring a prefix again replaces its chain. The former chain stays in the registry, which
    // owns it, so nothing is destroyed here.
    entry->value = chain;
    return &declarations->node;
}

bool DomTree_forEachNamespaceDeclaration(EngineCore* engine, DomTree* tree, DomNodeRecord* node,
                                         DomNamespaceCallback callback, void* user) {
    if (!tree || !node || !callback) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    // Nodes that cannot hold declarations count as a finished walk. False therefore means bad
    // arguments or a callback that stopped.
    if (node->kind != QU_DOM_ELEMENT && node->kind != QU_DOM_NAMESPACE) return true;
    DomNamespaceRecord* declarations = Declarations_of(node);
    if (!declarations) return true;
    return Tree_walk(declarations->prefixes, [&](Node* entry) {
        auto* chain = static_cast<DomExtensionChain*>(entry->value);
        return callback(engine, entry->key, chain ? chain->uri : nullptr, user);
    });
}

// The nearest declaration wins: the search starts at the node, or at the owner of an attribute,
// and climbs while it meets elements. A start at another kind of node, such as text, gives null at
// once.
DomExtensionChain* DomTree_getDefaultNamespace(EngineCore* engine, DomTree* tree, DomNodeRecord* node) {
    if (!tree || !node) return nullptr;
    DomName empty = DomTree_intern(engine, tree, reinterpret_cast<const uint8_t*>(""), nullptr);
    if (!empty) return nullptr;
    if (node->kind == QU_DOM_ATTRIBUTE) node = Dom_attribute(node)->owner;
    for (; node && node->kind == QU_DOM_ELEMENT; node = node->parent) {
        DomNamespaceRecord* declarations = Declarations_of(node);
        // An element that declares only named prefixes does not end the search either; its tree
        // merely has no entry for the empty key.
        if (!declarations) continue;
        if (Node* entry = Tree_find(declarations->prefixes, empty)) return static_cast<DomExtensionChain*>(entry->value);
    }
    return nullptr;
}

void DomTree_freePrefixTree(EngineCore*, DomTree* tree, DomNamespaceRecord* node) {
    CellPool* pool = &tree->document->namespaceTreePool;
    // Frees the cells alone. The chains they point to are shared between elements and belong to
    // the registry.
    Tree_walk(node->prefixes, [pool](Node* entry) {
        CellPool_free(pool, kDomNamespaceTreeCells, entry, 1);  // the walk has read its links already
        return true;
    });
    // Without this a second call would walk cells that are already back in the pool.
    node->prefixes = nullptr;
}

// Destroys the chains and leaves the cells to CellPool_freeAll in DomTree_destroy. Prefix trees
// still point to these chains afterwards, so this belongs to the end of the tree's life.
void DomTree_destroyRegistry(EngineCore* engine, DomTree* tree) {
    DomDocumentRecord* document = tree->document;
    Tree_walk(document->namespaceRegistry, [engine](Node* entry) {
        TypeRegistry_destroyObject(engine, entry->value);
        entry->value = nullptr;
        return true;
    });
    document->namespaceRegistry = nullptr;
}

}  // namespace qu

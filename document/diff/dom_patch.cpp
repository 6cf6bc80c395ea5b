// Patches. An entry names its target by the child indexes from the compared
// root in the tree as it stood before the patch, and its child by an index
// in the target's child list as it stands when the entry runs (the indexes
// of the diff's replay). Applying resolves every path first, so the two
// never mix; a patch whose paths or indexes do not fit the tree changes
// nothing: it is checked before the first edit, and with a history its
// edits form one step that is cancelled when any of them fails.
#include "document/diff/dom_patch.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"
#include "core/object/ref_counted_object.h"
#include "core/type/type_registry.h"
#include "document/diff/dom_diff.h"
#include "document/dom/dom_tree_import.h"
#include "document/tree/dom_tree.h"
#include "document/tree/typed_value.h"
#include "document/xpath/dom_tree_query.h"
#include "ink/history/history.h"

namespace qu {
namespace {

constexpr char kTagName[] = "tag";

// An engine array freed with its scope.
template <class T>
struct ScopedArray {
    EngineCore* engine;
    T* items = nullptr;
    explicit ScopedArray(EngineCore* e) : engine(e) {}
    ~ScopedArray() { CoreServices_free(engine, items); }
    ScopedArray(const ScopedArray&) = delete;
    ScopedArray& operator=(const ScopedArray&) = delete;
    bool allocate(uint64_t count) {
        items = static_cast<T*>(CoreServices_allocateZeroed(engine, sizeof(T), count ? count : 1));
        return items != nullptr;
    }
};

uint32_t Sibling_index(const DomNodeRecord* node) {
    uint32_t index = 0;
    for (const DomNodeRecord* previous = node->prev; previous; previous = previous->prev) ++index;
    return index;
}

bool Path_push(EngineCore* engine, DomPatchEntry& entry, uint32_t index) {
    if (entry.pathLength == entry.pathCapacity &&
        !GrowthRule_reserve(engine, entry.path, entry.pathCapacity, uint64_t(entry.pathLength) + 1))
        return false;
    entry.path[entry.pathLength++] = index;
    return true;
}

// The records come in document order, so consecutive paths share their
// upper levels: the ancestors of the last path and their sibling indexes
// are kept, and a level that moved on counts forward from the last node.
struct PathCache {
    EngineCore* engine;
    DomNodeRecord** chain = nullptr;  // the ancestors of a target, innermost first
    uint32_t chainCapacity = 0;
    DomNodeRecord** nodes = nullptr;  // the last path's nodes, outermost first
    uint32_t* indexes = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t indexCapacity = 0;
    explicit PathCache(EngineCore* e) : engine(e) {}
    ~PathCache() {
        CoreServices_free(engine, chain);
        CoreServices_free(engine, nodes);
        CoreServices_free(engine, indexes);
    }
    PathCache(const PathCache&) = delete;
    PathCache& operator=(const PathCache&) = delete;

    uint32_t indexAt(uint32_t level, DomNodeRecord* node) {
        if (level < count && nodes[level] == node) return indexes[level];
        if (level < count && nodes[level]->parent == node->parent) {
            uint32_t index = indexes[level];
            for (DomNodeRecord* sibling = nodes[level]; sibling; sibling = sibling->next, ++index)
                if (sibling == node) return index;
        }
        return Sibling_index(node);
    }
};

// The sibling indexes of target and its ancestors below root, outermost first.
bool Path_build(PathCache& cache, DomPatchEntry& entry, DomNodeRecord* root, DomNodeRecord* target) {
    EngineCore* engine = cache.engine;
    uint32_t depth = 0;
    for (DomNodeRecord* node = target; node != root; node = node->parent) {
        if (!node || node->kind == QU_DOM_DOCUMENT || node->kind == QU_DOM_ATTRIBUTE)
            return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);  // the target lies outside the compared root
        if (!GrowthRule_reserve(engine, cache.chain, cache.chainCapacity, uint64_t(depth) + 1)) return false;
        cache.chain[depth++] = node;
    }
    if (!GrowthRule_reserve(engine, cache.nodes, cache.capacity, depth) ||
        !GrowthRule_reserve(engine, cache.indexes, cache.indexCapacity, depth))
        return false;
    for (uint32_t level = 0; level < depth; ++level) {
        DomNodeRecord* node = cache.chain[depth - 1 - level];
        uint32_t index = cache.indexAt(level, node);
        if (!Path_push(engine, entry, index)) return false;
        if (level >= cache.count || cache.nodes[level] != node) cache.count = level;  // the levels below moved on
        cache.nodes[level] = node;
        cache.indexes[level] = index;
        if (cache.count <= level) cache.count = level + 1;
    }
    return true;
}

bool Node_hold(EngineCore* engine, DomTree* payload, DomNodeRecord*& slot, DomNodeRecord* node) {
    if (!node) return false;
    if (!DomTree_retainNode(engine, payload, node)) {
        if (!node->parent && node->refCount == 0) DomTree_destroyNode(engine, payload, node);
        return false;
    }
    slot = node;
    return true;
}

// One record of the diff as an entry. Kinds 2 and 5 already name copies
// the diff made in the payload tree; the others name nodes of tree A.
bool Entry_fill(PathCache& cache, DomTree* payload, DomNodeRecord* root, const DomEditRecord* record,
                DomPatchEntry& entry) {
    EngineCore* engine = cache.engine;
    entry.kind = record->kind;
    DomNodeRecord* target = nullptr;
    switch (record->kind) {
        case QU_DOM_EDIT_INSERTED:
        case QU_DOM_EDIT_REMOVED:
            target = record->u.child.parent;
            entry.index = Sibling_index(record->u.child.child);
            if (record->kind == QU_DOM_EDIT_INSERTED &&
                !Node_hold(engine, payload, entry.node, DomTree_importNode(engine, payload, record->u.child.child, 1)))
                return false;
            break;
        case QU_DOM_EDIT_INSERTED_AT:
        case QU_DOM_EDIT_REMOVED_AT:
            target = record->u.indexed.parent;
            entry.index = record->u.indexed.index;
            if (record->kind == QU_DOM_EDIT_INSERTED_AT && !Node_hold(engine, payload, entry.node, record->u.indexed.child))
                return false;
            break;
        case QU_DOM_EDIT_ATTRIBUTE_SET:
            target = record->u.attribute.element;
            if (!Node_hold(engine, payload, entry.node, record->u.attribute.attribute)) return false;
            break;
        case QU_DOM_EDIT_ATTRIBUTE_REMOVED:
            target = record->u.attribute.element;
            if (!Node_hold(engine, payload, entry.node,
                           DomTree_importNode(engine, payload, record->u.attribute.attribute, 1)))
                return false;
            break;
        case QU_DOM_EDIT_VALUE_CHANGED: {
            DomNodeRecord* node = record->u.value.node;
            // A text is its own target; an attribute is set on its owner.
            target = node->kind == QU_DOM_TEXT ? node : Dom_attribute(node)->owner;
            if (!Node_hold(engine, payload, entry.node, DomTree_importNode(engine, payload, node, 1)) ||
                !DomTree_setTypedValue(engine, payload, entry.node, &record->u.value.newValue, record->u.value.newType))
                return false;
            break;
        }
        default: return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    }
    return Path_build(cache, entry, root, target);
}

// ---- Resolving and checking ---------------------------------------------------------------

bool Kind_isStructural(uint32_t kind) { return kind >= QU_DOM_EDIT_INSERTED && kind <= QU_DOM_EDIT_REMOVED_AT; }
bool Kind_inserts(uint32_t kind) { return kind == QU_DOM_EDIT_INSERTED || kind == QU_DOM_EDIT_INSERTED_AT; }

// What an entry must carry to be applied at all, whatever the tree.
bool Entry_wellFormed(const DomPatchEntry& entry) {
    if (entry.pathLength && !entry.path) return false;
    const DomNodeRecord* node = entry.node;
    switch (entry.kind) {
        case QU_DOM_EDIT_INSERTED:
        case QU_DOM_EDIT_INSERTED_AT:
            return node && (node->kind == QU_DOM_ELEMENT || node->kind == QU_DOM_TEXT || node->kind == QU_DOM_NAMESPACE);
        case QU_DOM_EDIT_REMOVED:
        case QU_DOM_EDIT_REMOVED_AT: return true;
        case QU_DOM_EDIT_ATTRIBUTE_SET:
        case QU_DOM_EDIT_ATTRIBUTE_REMOVED: return node && node->kind == QU_DOM_ATTRIBUTE;
        case QU_DOM_EDIT_VALUE_CHANGED: return node && (node->kind == QU_DOM_ATTRIBUTE || node->kind == QU_DOM_TEXT);
        default: return false;
    }
}

DomNodeRecord* Path_resolve(DomNodeRecord* root, const DomPatchEntry& entry) {
    DomNodeRecord* node = root;
    for (uint32_t i = 0; node && i < entry.pathLength; ++i) {
        if (!Dom_hasChildList(node)) return nullptr;
        DomNodeRecord* child = Dom_firstChild(node);
        for (uint32_t k = entry.path[i]; child && k; --k) child = child->next;
        node = child;
    }
    return node;
}

bool Target_fits(const DomPatchEntry& entry, const DomNodeRecord* target) {
    if (Kind_isStructural(entry.kind)) return Dom_hasChildList(target);
    if (entry.kind == QU_DOM_EDIT_VALUE_CHANGED && entry.node->kind == QU_DOM_TEXT) return target->kind == QU_DOM_TEXT;
    return target->kind == QU_DOM_ELEMENT;
}

uint32_t Children_count(DomNodeRecord* parent) {
    uint32_t count = 0;
    for (DomNodeRecord* child = Dom_firstChild(parent); child; child = child->next) ++count;
    return count;
}

enum class PlanOutcome { Ready, NotApplicable, Failed };

// The entries' targets in the tree, and the entries ordered by target, so
// that holds are taken once per node and each child list is followed alone:
// an entry changes only its own target's list.
struct PatchPlan {
    struct Slot {
        DomNodeRecord* target;
        uint32_t entry;
        bool operator<(const Slot& other) const {
            return target != other.target ? std::less<DomNodeRecord*>()(target, other.target) : entry < other.entry;
        }
    };
    EngineCore* engine;
    DomTree* tree;
    DomNodeRecord* root = nullptr;
    ScopedArray<DomNodeRecord*> targets;
    ScopedArray<Slot> slots;
    uint32_t count = 0;
    bool holding = false;

    PatchPlan(EngineCore* e, DomTree* t) : engine(e), tree(t), targets(e), slots(e) {}
    ~PatchPlan() {
        if (!holding) return;
        for (uint32_t i = 0; i < count; ++i)
            if (held(i)) DomTree_releaseNode(engine, tree, slots.items[i].target);
    }
    // Once per node, below the root: every such target had a parent when it
    // was held, so one left without is one the patch removed, and its
    // release destroys it; the root (which a caller may keep detached) is
    // the caller's.
    bool held(uint32_t i) const {
        DomNodeRecord* target = slots.items[i].target;
        return target != root && target->kind != QU_DOM_DOCUMENT && (i == 0 || slots.items[i - 1].target != target);
    }

    PlanOutcome make(DomNodeRecord* start, const DomPatch* patch) {
        root = start;
        if (!patch->entries) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, PlanOutcome::Failed);
        if (!targets.allocate(patch->count) || !slots.allocate(patch->count)) return PlanOutcome::Failed;
        count = patch->count;
        bool resolved = true;
        for (uint32_t i = 0; i < count; ++i) {
            const DomPatchEntry& entry = patch->entries[i];
            if (!Entry_wellFormed(entry)) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, PlanOutcome::Failed);
            DomNodeRecord* target = Path_resolve(root, entry);
            if (!target || !Target_fits(entry, target)) resolved = false;
            targets.items[i] = target;
            slots.items[i] = {target, i};
        }
        if (!resolved) return PlanOutcome::NotApplicable;
        std::sort(slots.items, slots.items + count);
        for (uint32_t i = 0, children = 0; i < count; ++i) {
            const Slot& slot = slots.items[i];
            if (i == 0 || slots.items[i - 1].target != slot.target)
                children = Dom_hasChildList(slot.target) ? Children_count(slot.target) : 0;
            const DomPatchEntry& entry = patch->entries[slot.entry];
            if (!Kind_isStructural(entry.kind)) continue;
            if (Kind_inserts(entry.kind) ? entry.index > children : entry.index >= children)
                return PlanOutcome::NotApplicable;
            children = Kind_inserts(entry.kind) ? children + 1 : children - 1;
        }
        return PlanOutcome::Ready;
    }

    // Targets stay valid while the patch runs, even one that an earlier
    // entry of a hand-made patch removes from the tree.
    bool hold() {
        for (uint32_t i = 0; i < count; ++i) {
            if (!held(i)) continue;
            if (!DomTree_retainNode(engine, tree, slots.items[i].target)) {
                for (uint32_t k = 0; k < i; ++k)
                    if (held(k)) DomTree_releaseNode(engine, tree, slots.items[k].target);
                return false;
            }
        }
        holding = true;
        return true;
    }
};

// ---- Applying -------------------------------------------------------------------------------

// The tag map sorted by old tag; the first pair of an old tag wins.
struct TagLookup {
    struct Pair {
        int64_t oldTag;
        int64_t newTag;
        uint32_t order;
        bool operator<(const Pair& other) const {
            return oldTag != other.oldTag ? oldTag < other.oldTag : order < other.order;
        }
    };
    ScopedArray<Pair> pairs;
    uint32_t count = 0;
    explicit TagLookup(EngineCore* engine) : pairs(engine) {}

    bool load(EngineCore* engine, const DomTagMap* map) {
        if (!map->count) return true;
        if (!map->pairs) return Error_fail(engine, QU_ERR_INVALID_POINTER);
        if (!pairs.allocate(map->count)) return false;
        for (uint32_t i = 0; i < map->count; ++i) pairs.items[i] = {map->pairs[i].oldTag, map->pairs[i].newTag, i};
        count = map->count;
        std::sort(pairs.items, pairs.items + count);
        return true;
    }
    bool find(int64_t oldTag, int64_t* newTag) const {
        const Pair* begin = pairs.items;
        const Pair* at = std::lower_bound(begin, begin + count, Pair{oldTag, 0, 0});
        if (at == begin + count || at->oldTag != oldTag) return false;
        *newTag = at->newTag;
        return true;
    }
};

// A value read as INT64; false when it has no such reading.
bool Value_asInt64(EngineCore* engine, const DomNodeRecord* node, int64_t* out) {
    if (!DocType_isValid(node->valueType) || node->valueType == QU_DOC_VALUE_EMPTY) return false;
    // Two fallbacks tell a value that reads as a number from one that does not.
    int64_t low = DomHistory_valueToInt64(engine, node, 0);
    if (low != DomHistory_valueToInt64(engine, node, 1)) return false;
    *out = low;
    return true;
}

struct Applier {
    EngineCore* engine;
    DomTree* tree;
    const TagLookup* tags;  // NULL: tags are copied as they are
    DomName tagName;        // the tree's handle of "tag" when tags are mapped
    DomHistory* history;    // the one that records the edits, or NULL
    HistoryChange* mark = nullptr;  // its last change before the running edit

    bool renumber(DomNodeRecord* attribute) {
        int64_t tag = -1;
        if (!Value_asInt64(engine, attribute, &tag)) tag = -1;
        int64_t mapped;
        if (!tags->find(tag, &mapped)) return true;
        TypedValue value{};
        value.i64 = mapped;
        return DomTree_setTypedValue(engine, tree, attribute, &value, QU_DOC_VALUE_INT64);
    }
    static bool Tag_visit(EngineCore*, const XPathMatch* match, void* user, uint8_t*, uint64_t*) {
        return static_cast<Applier*>(user)->renumber(match->node);
    }
    // Before the copy is linked, so that renumbering is no edit of the tree.
    // ".//" steps to descendants only: the element's own tag is done here.
    bool renumberSubtree(DomNodeRecord* element) {
        DomNodeRecord* own = DomTree_findAttribute(engine, tree, element, tagName, nullptr, 1);
        if (own && !renumber(own)) return false;
        if (!Dom_firstChild(element)) return true;
        XPathEvaluationOptions options{};
        options.visitor = Tag_visit;
        options.user = this;
        return DomTree_countMatches(engine, tree, element, &options, ".//@tag") >= 0;
    }

    // The child at index, or NULL for the end of the list; false past the end.
    bool childAt(DomNodeRecord* parent, uint32_t index, DomNodeRecord** child) {
        DomNodeRecord* node = Dom_firstChild(parent);
        for (uint32_t k = index; node && k; --k) node = node->next;
        if (!node && index != Children_count(parent)) return Error_fail(engine, QU_ERR_NOT_FOUND);
        *child = node;
        return true;
    }

    // The history drops the record of an edit it has no memory for, and the
    // edit stands: such an edit is undone here, without memory and unheard
    // by the history, and the apply fails so that the step's cancel undoes
    // the rest. Every edit below is one outer edit: one change when heard.
    bool heard() const { return !history || history->history.lastChange != mark; }
    void listen() {
        if (history) mark = history->history.lastChange;
    }
    struct Unheard {
        DomHistory* history;
        uint32_t was;
        explicit Unheard(DomHistory* h) : history(h), was(h->recording) { h->recording = 0; }
        ~Unheard() { history->recording = was; }
    };
    bool unheard() { return Error_fail(engine, QU_ERR_OUT_OF_MEMORY); }

    // A value as it was before an edit in place, its text in the tree's own
    // storage, so that putting it back takes no memory. No node: the edit
    // adds an attribute.
    struct Backup {
        DomNodeRecord* node = nullptr;
        TypedValue value{};
        uint8_t type = 0;
        uint8_t* text = nullptr;
        uint32_t length = 0;
    };
    bool backUp(DomNodeRecord* node, Backup& backup) {
        if (!history || !node) return true;
        backup.node = node;
        backup.value = *Dom_value(node);
        backup.type = node->valueType;
        if (backup.type != QU_DOC_VALUE_STRING_REF) return true;
        backup.length = backup.value.ref.length;
        backup.text = DomTree_allocString(engine, tree, backup.length);
        if (!backup.text) return false;
        std::memcpy(backup.text, backup.value.ref.text, backup.length);
        backup.text[backup.length] = 0;
        backup.value.ref.text = backup.text;
        return true;
    }
    void drop(Backup& backup) {
        if (backup.text) DomTree_freeString(engine, tree, backup.text, backup.length);
        backup.text = nullptr;
    }
    void restore(Backup& backup, DomNodeRecord* element, DomName name) {
        Unheard quiet(history);
        if (!backup.node) {
            DomNodeRecord* added = DomTree_findAttribute(engine, tree, element, name, nullptr, 0);
            DomTree_removeAttributeNode(engine, tree, element, added);
            if (added) DomTree_destroyNode(engine, tree, added);
            return;
        }
        if (backup.type != QU_DOC_VALUE_STRING_REF) {
            DomTree_setTypedValue(engine, tree, backup.node, &backup.value, backup.type);
            return;
        }
        // The text goes back as the tree stores it; setting it would copy it again.
        DomTree_freeValue(engine, tree, backup.node);
        *Dom_value(backup.node) = backup.value;
        backup.node->valueType = QU_DOC_VALUE_STRING_REF;
        backup.text = nullptr;
    }

    bool insert(DomNodeRecord* target, const DomPatchEntry& entry) {
        DomNodeRecord* before = nullptr;
        if (!childAt(target, entry.index, &before)) return false;
        DomNodeRecord* copy = DomTree_importNode(engine, tree, entry.node, 1);
        if (!copy) return false;
        if (tags && copy->kind == QU_DOM_ELEMENT && !renumberSubtree(copy)) {
            DomTree_destroyNode(engine, tree, copy);
            return false;
        }
        listen();
        if (before) DomTree_insertBefore(engine, tree, before, copy);
        else DomTree_appendChild(engine, tree, target, copy);
        if (heard()) return true;
        Unheard quiet(history);
        DomTree_removeChild(engine, tree, target, copy);
        DomTree_destroyNode(engine, tree, copy);
        return unheard();
    }
    bool remove(DomNodeRecord* target, const DomPatchEntry& entry) {
        DomNodeRecord* child = nullptr;
        if (!childAt(target, entry.index, &child)) return false;
        if (!child) return Error_fail(engine, QU_ERR_NOT_FOUND);
        DomNodeRecord* next = child->next;
        listen();
        DomTree_removeChild(engine, tree, target, child);
        if (!heard()) {
            Unheard quiet(history);
            if (next) DomTree_insertBefore(engine, tree, next, child);
            else DomTree_appendChild(engine, tree, target, child);
            return unheard();
        }
        DomTree_destroyNode(engine, tree, child);  // a history's record keeps it for undo
        return true;
    }
    // A value edit of `node` (NULL: one that adds an attribute to element).
    template <class Edit>
    bool changeValue(DomNodeRecord* node, DomNodeRecord* element, DomName name, Edit edit) {
        Backup backup;
        if (!backUp(node, backup)) return false;
        listen();
        bool ok = edit();
        if (ok && !heard()) {
            restore(backup, element, name);
            ok = unheard();
        }
        drop(backup);
        return ok;
    }
    // Kinds 5 and 7 of attributes: the value set under the attribute's name.
    bool setAttribute(DomNodeRecord* element, DomNodeRecord* attribute) {
        DomName name = Dom_attribute(attribute)->name;
        int64_t tag;
        bool asTag = tags && std::strcmp(reinterpret_cast<const char*>(name), kTagName) == 0 &&
                     Value_asInt64(engine, attribute, &tag);
        if (asTag) tags->find(tag, &tag);  // unmapped tags keep their number
        return changeValue(DomTree_findAttribute(engine, tree, element, name, nullptr, 0), element, name, [&] {
            return asTag ? DomTree_setInt64Attribute(engine, tree, element, name, nullptr, tag)
                         : DomTree_setAttributeValue(engine, tree, element, name, nullptr, Dom_value(attribute),
                                                     attribute->valueType);
        });
    }
    // Kind 7 of texts: the value of the text the path leads to.
    bool setText(DomNodeRecord* text, DomNodeRecord* value) {
        return changeValue(text, nullptr, nullptr, [&] {
            return DomTree_setTypedValue(engine, tree, text, Dom_value(value), value->valueType);
        });
    }
    bool removeAttribute(DomNodeRecord* element, DomNodeRecord* attribute) {
        DomNodeRecord* present = DomTree_findAttribute(engine, tree, element, Dom_attribute(attribute)->name, nullptr, 0);
        if (!present) return true;
        DomNodeRecord* preceding = nullptr;
        for (DomAttributeRecord* a = Dom_element(element)->firstAttribute; a && a != Dom_attribute(present); a = a->next)
            preceding = reinterpret_cast<DomNodeRecord*>(a);
        listen();
        DomTree_removeAttributeNode(engine, tree, element, present);
        if (!heard()) {
            Unheard quiet(history);
            DomTree_restoreAttributeNode(engine, tree, element, present, preceding);
            return unheard();
        }
        DomTree_destroyNode(engine, tree, present);  // a history's record keeps it for undo
        return true;
    }

    bool run(DomNodeRecord* target, const DomPatchEntry& entry) {
        switch (entry.kind) {
            case QU_DOM_EDIT_INSERTED:
            case QU_DOM_EDIT_INSERTED_AT: return insert(target, entry);
            case QU_DOM_EDIT_REMOVED:
            case QU_DOM_EDIT_REMOVED_AT: return remove(target, entry);
            case QU_DOM_EDIT_ATTRIBUTE_SET: return setAttribute(target, entry.node);
            case QU_DOM_EDIT_ATTRIBUTE_REMOVED: return removeAttribute(target, entry.node);
            case QU_DOM_EDIT_VALUE_CHANGED:
                if (entry.node->kind == QU_DOM_TEXT) return setText(target, entry.node);
                return setAttribute(target, entry.node);
            default: return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
        }
    }
};

DomNodeRecord* Patch_root(DomTree* tree, DomNodeRecord* start) { return start ? start : &tree->document->node; }

}  // namespace

DomPatch* DomHistory_createPatch(EngineCore* engine, DomNodeRecord* a, DomNodeRecord* b, DomTree* treeA,
                                 DomTree* treeB, DomExtensionChain* chain) {
    if (!a || !b || !treeA || !treeB) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, nullptr);
    auto* payload = static_cast<DomTree*>(RefCountedObject_retainOrDestroy(
        engine, TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kDomTreeTypeId))));
    if (!payload) return nullptr;
    DomChangeList* list = DomHistory_diff(engine, a, b, treeA, treeB, chain, payload);
    if (!list) {
        RefCountedObject_release(engine, payload);
        return nullptr;
    }
    uint32_t count = 0;
    for (DomEditRecord* record = DomHistory_firstChange(engine, list); record; record = record->next) ++count;
    auto* patch = static_cast<DomPatch*>(CoreServices_allocateZeroed(engine, sizeof(DomPatch), 1));
    if (!patch) {
        DomHistory_releaseChanges(engine, list);
        RefCountedObject_release(engine, payload);
        return nullptr;
    }
    patch->payload = payload;
    bool ok = true;
    if (count) {
        patch->entries = static_cast<DomPatchEntry*>(CoreServices_allocateZeroed(engine, sizeof(DomPatchEntry), count));
        ok = patch->entries != nullptr;
        if (ok) patch->count = count;
    }
    uint32_t i = 0;
    PathCache cache(engine);
    for (DomEditRecord* record = DomHistory_firstChange(engine, list); ok && record; record = record->next)
        ok = Entry_fill(cache, payload, a, record, patch->entries[i++]);
    DomHistory_releaseChanges(engine, list);
    if (ok) return patch;
    DomHistory_releasePatch(engine, patch);
    return nullptr;
}

bool DomHistory_checkPatch(EngineCore* engine, DomHistory* history, DomTree* tree, DomNodeRecord* start,
                           const DomPatch* patch, uint8_t* applicable) {
    if (!tree || !patch || !applicable) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (history && history->history.openSteps.count) return Error_fail(engine, QU_ERR_INVALID_STATE);
    *applicable = 0;
    if (patch->count == 0) {
        *applicable = 1;
        return true;
    }
    PatchPlan plan(engine, tree);
    PlanOutcome outcome = plan.make(Patch_root(tree, start), patch);
    if (outcome == PlanOutcome::Failed) return false;
    *applicable = outcome == PlanOutcome::Ready;
    return true;
}

bool DomHistory_applyPatch(EngineCore* engine, DomHistory* history, DomTree* tree, DomNodeRecord* start,
                           const DomPatch* patch, const DomTagMap* tags) {
    if (!tree || !patch) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    // Only the tree's own history records its edits, so only it can take them back.
    if (history && history->tree != tree) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (patch->count == 0) return true;
    PatchPlan plan(engine, tree);
    PlanOutcome outcome = plan.make(Patch_root(tree, start), patch);
    if (outcome == PlanOutcome::Failed) return false;
    if (outcome == PlanOutcome::NotApplicable) return Error_fail(engine, QU_ERR_NOT_FOUND);
    TagLookup lookup(engine);
    if (tags && !lookup.load(engine, tags)) return false;
    // A history that is not recording (it is replaying itself) takes no step.
    if (history && !history->recording) history = nullptr;
    Applier applier{engine, tree, tags ? &lookup : nullptr, nullptr, history};
    if (tags) {
        auto* name = reinterpret_cast<const uint8_t*>(kTagName);
        applier.tagName = DomTree_intern(engine, tree, name, name + sizeof kTagName - 1);
        if (!applier.tagName) return false;
    }
    if (!plan.hold()) return false;
    if (history && !History_beginStep(engine, &history->history)) return false;
    bool ok = true;
    for (uint32_t i = 0; ok && i < patch->count; ++i) ok = applier.run(plan.targets.items[i], patch->entries[i]);
    if (!history) return ok;
    if (ok) return History_endStep(engine, &history->history, 0, 0);
    uint32_t code = Error_current(engine);
    History_cancelStep(engine, &history->history);
    return Error_fail(engine, code ? code : QU_ERR_INTERNAL);
}

void DomHistory_releasePatch(EngineCore* engine, DomPatch* patch) {
    if (!patch) return;
    for (uint32_t i = 0; patch->entries && i < patch->count; ++i) {
        DomPatchEntry& entry = patch->entries[i];
        CoreServices_free(engine, entry.path);
        if (entry.node) DomTree_releaseNode(engine, patch->payload, entry.node);
    }
    CoreServices_free(engine, patch->entries);
    if (patch->payload) RefCountedObject_release(engine, patch->payload);
    CoreServices_free(engine, patch);
}

void* DomTree_createPatch(EngineCore* engine, DomTree* tree, DomNodeRecord* a, DomNodeRecord* b, DomTree* treeB,
                          DomExtensionChain* chain) {
    return DomHistory_createPatch(engine, a, b, tree, treeB ? treeB : tree, chain);
}

bool DomTree_checkPatch(EngineCore* engine, DomTree* tree, DomNodeRecord* start, void* patch, uint8_t* applicable) {
    if (!patch) {
        if (applicable) *applicable = 1;
        return true;
    }
    return DomHistory_checkPatch(engine, static_cast<DomHistory*>(DomTree_findHistory(engine, tree)), tree, start,
                                 static_cast<const DomPatch*>(patch), applicable);
}

bool DomTree_applyPatch(EngineCore* engine, DomTree* tree, DomNodeRecord* start, void* patch, void* tags) {
    if (!patch) return true;
    return DomHistory_applyPatch(engine, static_cast<DomHistory*>(DomTree_findHistory(engine, tree)), tree, start,
                                 static_cast<const DomPatch*>(patch), static_cast<const DomTagMap*>(tags));
}

}  // namespace qu

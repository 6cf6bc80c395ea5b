// Tree differencing into change lists. The walk compares B's subtree with
// A's: attributes by name, children by the chain's alignment, and records
// what turns A into B as edit records whose index records (kinds 2 and 4)
// count positions in A's child list as it stands during the replay.
#include "document/diff/dom_diff.h"

#include <cstring>
#include <new>

#include "core/engine/core_services.h"
#include "core/object/ref_counted_object.h"
#include "document/diff/dom_compare.h"
#include "document/diff/dom_patch.h"
#include "document/dom/dom_tree_import.h"
#include "document/extension/dom_extension_chain.h"
#include "document/history/dom_history.h"
#include "document/pool/string_pool.h"
#include "document/tree/cell_pool.h"
#include "document/tree/dom_tree.h"
#include "document/tree/typed_value.h"

namespace qu {
namespace {

// One mutually recursive walk over a pair of nodes appends edit records to a list, and that list
// is later replayed, filtered or released. Its state travels in a single struct: both trees, the
// extension chain, the tail of the list and the depth. The first step that returns false ends the
// walk, and the half-built list goes through the same release as a finished one, so a record must
// be releasable from the moment it is linked. The list retains one tree, through which it holds
// and releases the nodes its records own.
constexpr CellGeometry kRecordCells{64, 64};
constexpr DomValueKindMode kValueKindModes[] = {QU_DOM_VALUE_KIND_MODES};

struct Walk {
    EngineCore* engine;
    DomChangeList* list;
    DomTree* treeA;
    DomTree* treeB;
    DomExtensionChain* chain;
    // Tells "not looked up yet" from "looked up, and there was none": once true, a null chain is
    // final and is not looked up again.
    bool chainFixed;
    // The tail of the list, so that appending takes no scan; the records must stay in walk order
    // because their indexes assume the earlier ones have been replayed.
    DomEditRecord* last;
    uint32_t depth;
};

// The position is that of the last sibling already settled, with -1 before the first. So -1 gives
// 0 and 2 gives 3, and no negative position reaches the unsigned index field.
int64_t Next_position(int64_t position) { return position + 1 > 0 ? position + 1 : 0; }

DomEditRecord* Record_add(Walk& walk, uint8_t kind) {
    auto* record = static_cast<DomEditRecord*>(CellPool_alloc(walk.engine, &walk.list->records, kRecordCells, 1));
    if (!record) return nullptr;
    *record = DomEditRecord{};
    record->kind = kind;
    // The record is linked before its caller fills it, so one whose filling fails is still found
    // and freed with the list.
    if (walk.last) walk.last->next = record;
    else walk.list->head.payload = record;
    walk.last = record;
    return record;
}

// The record holds the node through the list's tree; a node that cannot be
// held leaves the slot empty, which release skips.
bool Record_hold(Walk& walk, DomNodeRecord*& slot, DomNodeRecord* node) {
    if (!node || !DomTree_retainNode(walk.engine, walk.list->tree, node)) return false;
    slot = node;
    return true;
}

DomNodeRecord* Copy_of(Walk& walk, DomNodeRecord* node) { return DomTree_importNode(walk.engine, walk.list->tree, node, 1); }

bool Indexed(Walk& walk, uint8_t kind, DomNodeRecord* parent, DomNodeRecord* child, int64_t at) {
    DomEditRecord* record = Record_add(walk, kind);
    if (!record) return false;
    // The parent is stored without a hold; only the child is retained. The same goes for the
    // element of an attribute edit and the node of a value edit.
    record->u.indexed.parent = parent;
    record->u.indexed.index = uint32_t(at);
    return Record_hold(walk, record->u.indexed.child, child);
}

bool Attribute_edit(Walk& walk, uint8_t kind, DomNodeRecord* element, DomNodeRecord* attribute) {
    DomEditRecord* record = Record_add(walk, kind);
    if (!record) return false;
    record->u.attribute.element = element;
    return Record_hold(walk, record->u.attribute.attribute, attribute);
}

bool Value_edit(Walk& walk, DomNodeRecord* a, DomNodeRecord* b) {
    DomEditRecord* record = Record_add(walk, QU_DOM_EDIT_VALUE_CHANGED);
    if (!record) return false;
    record->u.value.node = a;
    // Both types get a defined value before the first capture, since either capture can fail with
    // the record already linked, and the release passes both types on when it frees the values.
    record->u.value.oldType = kDocNone;
    record->u.value.newType = kDocNone;
    return DomEdit_captureValue(walk.engine, &walk.list->units, Dom_value(a), a->valueType, &record->u.value.oldValue,
                                &record->u.value.oldType) &&
           DomEdit_captureValue(walk.engine, &walk.list->units, Dom_value(b), b->valueType, &record->u.value.newValue,
                                &record->u.value.newType);
}

bool Names_equal(Walk& walk, DomName a, DomName b) {
    // Within one pool equal names share one handle, so comparing handles decides. Handles from two
    // pools differ even for the same text, so length and bytes are compared there; the length
    // check also keeps memcmp inside both strings.
    if (walk.treeA->pool == walk.treeB->pool || a == b) return a == b;
    if (!a || !b) return false;
    uint32_t length = StringPool_entryOf(a)->length;
    return length == StringPool_entryOf(b)->length && std::memcmp(a, b, length) == 0;
}

// The mode comes from A's attribute alone; without a chain or a descriptor it is 0, the same value
// an unlisted value kind gets.
uint8_t Attribute_mode(Walk& walk, DomNodeRecord* a) {
    const DomAttributeDescriptor* descriptor =
        walk.chain ? DomExtensionChain_attributeInfo(walk.engine, walk.chain, a) : nullptr;
    return descriptor ? DomDiff_modeOfValueKind(descriptor->valueKind) : 0;
}

bool Attributes_sameValue(Walk& walk, DomNodeRecord* a, DomNodeRecord* b, uint8_t mode) {
    return DomDiff_compareValues(walk.engine, a->valueType, Dom_value(a), b->valueType, Dom_value(b), mode);
}

bool Attribute_compare(Walk& walk, DomNodeRecord* a, DomNodeRecord* b) {
    DomNodeRecord* owner = Dom_attribute(a)->owner;
    // Names can differ when the two compared roots are themselves attributes. A name is not edited
    // in place, so the old attribute is removed and a copy of the new one set on A's owner.
    if (!Names_equal(walk, Dom_attribute(a)->name, Dom_attribute(b)->name))
        return Attribute_edit(walk, QU_DOM_EDIT_ATTRIBUTE_REMOVED, owner, a) &&
               Attribute_edit(walk, QU_DOM_EDIT_ATTRIBUTE_SET, owner, Copy_of(walk, b));
    if (Attributes_sameValue(walk, a, b, Attribute_mode(walk, a))) return true;
    return Value_edit(walk, a, b);
}

// The handle is passed as its characters, not as an identity, so a name from one tree can be
// looked up in the other.
DomNodeRecord* Attribute_named(Walk& walk, DomTree* tree, DomNodeRecord* element, DomName name) {
    return DomTree_findAttribute(walk.engine, tree, element, reinterpret_cast<const uint8_t*>(name), nullptr, 0);
}

// The index is the position of the sibling before a, not of a itself. Declared ahead because
// nodes, elements and child lists call each other in a cycle.
bool Node_compare(Walk& walk, DomNodeRecord* a, DomNodeRecord* b, int64_t index);

bool Children_compare(Walk& walk, DomNodeRecord* a, DomNodeRecord* b) {
    if (!walk.chainFixed && a->kind == QU_DOM_ELEMENT) {
        if (!walk.chain) walk.chain = DomTree_getDefaultNamespace(walk.engine, walk.treeA, a);
        walk.chainFixed = true;
    }
    float distance = 0.0f;
    DomAlignment alignment{};
    if (!DomExtensionChain_alignChildren(walk.engine, walk.chain, a, walk.treeA, b, walk.treeB, &distance, &alignment))
        return false;
    bool ok = true;
    // Example: A has x, y, z and B has x, z, w. Pairing x moves the position from -1 to 0; y is
    // removed at 1 and the position stays 0; pairing z moves it to 1; w is inserted at 2.
    int64_t position = -1;
    for (uint32_t i = 0; ok && i < alignment.count; ++i) {
        DomAlignmentPair pair = alignment.pairs[i];
        if (!pair.a) {
            position = Next_position(position);
            ok = Indexed(walk, QU_DOM_EDIT_INSERTED_AT, a, Copy_of(walk, pair.b), position);
        } else if (!pair.b) {
            // The position does not advance: once the node is gone, the next sibling takes its
            // index, so two removals in a row carry the same index.
            ok = Indexed(walk, QU_DOM_EDIT_REMOVED_AT, a, pair.a, Next_position(position));
        } else {
            // The callee gets the position before this pair and adds the one itself. Even if it
            // replaces the element, a removal and an insertion at the same index leave one node
            // there, so a single step forward is right either way.
            ok = Node_compare(walk, pair.a, pair.b, position);
            position = Next_position(position);
        }
    }
    // Reached after a failed pair too, because the loop ends through ok instead of returning; the
    // pair array belongs to this call.
    if (alignment.pairs) CoreServices_free(walk.engine, alignment.pairs);
    return ok;
}

bool Element_compare(Walk& walk, DomNodeRecord* a, DomNodeRecord* b, int64_t index) {
    // Elements with different names are replaced whole: their attributes and children are not
    // compared, and B's subtree is copied in at the index the old element had.
    if (!Names_equal(walk, Dom_element(a)->name, Dom_element(b)->name)) {
        int64_t at = Next_position(index);
        return Indexed(walk, QU_DOM_EDIT_REMOVED_AT, a->parent, a, at) &&
               Indexed(walk, QU_DOM_EDIT_INSERTED_AT, a->parent, Copy_of(walk, b), at);
    }
    // Without a chain from the caller, the first element pair with equal names supplies it from
    // A's side, and the rest of the walk uses that one.
    if (!walk.chainFixed) {
        if (!walk.chain) walk.chain = DomTree_getDefaultNamespace(walk.engine, walk.treeA, a);
        walk.chainFixed = true;
    }
    // The removals and value changes of A's attributes come first, then B's
    // new ones; a's list is read before any record is replayed.
    for (DomAttributeRecord* attribute = Dom_element(a)->firstAttribute; attribute; attribute = attribute->next) {
        auto* node = reinterpret_cast<DomNodeRecord*>(attribute);
        DomNodeRecord* other = Attribute_named(walk, walk.treeB, b, attribute->name);
        if (!(other ? Attribute_compare(walk, node, other) : Attribute_edit(walk, QU_DOM_EDIT_ATTRIBUTE_REMOVED, a, node)))
            return false;
    }
    for (DomAttributeRecord* attribute = Dom_element(b)->firstAttribute; attribute; attribute = attribute->next) {
        // An attribute present on both sides was already compared in the first loop; only those A
        // lacks remain.
        if (Attribute_named(walk, walk.treeA, a, attribute->name)) continue;
        if (!Attribute_edit(walk, QU_DOM_EDIT_ATTRIBUTE_SET, a, Copy_of(walk, reinterpret_cast<DomNodeRecord*>(attribute))))
            return false;
    }
    return Children_compare(walk, a, b);
}

// Recursion per level is bounded: deeper trees fail instead of exhausting
// the native stack.
bool Node_compare(Walk& walk, DomNodeRecord* a, DomNodeRecord* b, int64_t index) {
    // The root pair runs at depth 0, so 1024 nested levels pass and the next one fails the whole
    // diff.
    if (walk.depth >= kDomCompareDepthMax) return Error_fail(walk.engine, QU_ERR_LIMIT_EXCEEDED);
    ++walk.depth;
    bool ok;
    // A pair of different kinds is an error, not a replacement, so the alignment must pair only
    // nodes of the same kind.
    if (a->kind != b->kind) {
        ok = Error_fail(walk.engine, QU_ERR_INVALID_ARGUMENT);
    } else {
        switch (a->kind) {
            case QU_DOM_ATTRIBUTE: ok = Attribute_compare(walk, a, b); break;
            case QU_DOM_TEXT:
                ok = DomDiff_compareValues(walk.engine, a->valueType, Dom_value(a), b->valueType, Dom_value(b), 1) ||
                     Value_edit(walk, a, b);
                break;
            case QU_DOM_ELEMENT: ok = Element_compare(walk, a, b, index); break;
            case QU_DOM_DOCUMENT: ok = Children_compare(walk, a, b); break;
            default: ok = Error_fail(walk.engine, QU_ERR_INVALID_ARGUMENT);
        }
    }
    // Every path after the increment has to arrive here, or later siblings would start with too
    // high a depth; that is why the cases set ok instead of returning.
    --walk.depth;
    return ok;
}

bool Node_inDocument(DomNodeRecord* node, DomDocumentRecord* document) {
    // The climb for an attribute starts at its owner element; an attribute without an owner counts
    // as outside the document.
    if (node->kind == QU_DOM_ATTRIBUTE) node = Dom_attribute(node)->owner;
    for (; node; node = node->parent)
        if (node == reinterpret_cast<DomNodeRecord*>(document)) return true;
    return false;
}

void Record_release(EngineCore* engine, DomChangeList* list, DomEditRecord* record) {
    switch (record->kind) {
        case QU_DOM_EDIT_INSERTED:
        case QU_DOM_EDIT_REMOVED: DomTree_releaseNode(engine, list->tree, record->u.child.child); break;
        case QU_DOM_EDIT_INSERTED_AT:
        case QU_DOM_EDIT_REMOVED_AT: DomTree_releaseNode(engine, list->tree, record->u.indexed.child); break;
        case QU_DOM_EDIT_ATTRIBUTE_SET:
        case QU_DOM_EDIT_ATTRIBUTE_REMOVED: DomTree_releaseNode(engine, list->tree, record->u.attribute.attribute); break;
        case QU_DOM_EDIT_VALUE_CHANGED:
            DomEdit_freeValue(engine, &list->units, &record->u.value.oldValue, record->u.value.oldType);
            DomEdit_freeValue(engine, &list->units, &record->u.value.newValue, record->u.value.newType);
            break;
        default: break;
    }
    // The cell goes back last, since the cases above still read the node or values out of it.
    CellPool_free(&list->records, kRecordCells, record, 1);
}

void Records_release(EngineCore* engine, DomChangeList* list) {
    auto* record = static_cast<DomEditRecord*>(list->head.payload);
    // The head is cleared first, so the list is validly empty afterwards and can be released again
    // without touching freed records.
    list->head.payload = nullptr;
    while (record) {
        DomEditRecord* next = record->next;
        Record_release(engine, list, record);
        record = next;
    }
}

}  // namespace

uint8_t DomDiff_modeOfValueKind(uint32_t valueKind) {
    for (const DomValueKindMode& entry : kValueKindModes)
        if (entry.valueKind == valueKind) return uint8_t(entry.mode);
    return 0;
}

DomChangeList* DomHistory_diff(EngineCore* engine, DomNodeRecord* a, DomNodeRecord* b, DomTree* treeA, DomTree* treeB,
                               DomExtensionChain* chain, DomTree* target) {
    if (!a || !b || !treeA || !treeB) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, nullptr);
    // The records point straight at nodes of A, so a must hang in tree A's document; a detached
    // node is refused before anything is allocated.
    if (!Node_inDocument(a, treeA->document)) return Error_fail(engine, QU_ERR_INVALID_STATE, nullptr);
    if (a->kind != b->kind) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, nullptr);
    auto* list = static_cast<DomChangeList*>(CoreServices_allocate(engine, sizeof(DomChangeList), 1));
    if (!list) return nullptr;
    *list = DomChangeList{};
    // The list keeps this tree alive until its own release. Copies of B's nodes are made in it:
    // the target if one is given, otherwise tree A.
    list->tree = static_cast<DomTree*>(RefCountedObject_retain(engine, target ? target : treeA));
    Walk walk{engine, list, treeA, treeB, chain, chain != nullptr, nullptr, 0};
    // -1 says that no sibling comes before the root pair. Equal subtrees yield a list without
    // records, so a null result always means failure.
    if (!Node_compare(walk, a, b, -1)) {
        DomHistory_releaseChanges(engine, list);
        return nullptr;
    }
    return list;
}

bool DomHistory_applyChanges(EngineCore* engine, DomTree* tree, DomChangeList* changes) {
    if (!tree || !changes) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (!DomDiff_replay(engine, tree, static_cast<DomEditRecord*>(changes->head.payload))) return false;
    // Only a successful replay empties the list; after a failure the records stay. In both cases
    // the caller still has to release the list itself.
    Records_release(engine, changes);
    return true;
}

void DomHistory_releaseChanges(EngineCore* engine, DomChangeList* changes) {
    if (!changes) return;
    // The order matters: releasing records needs the list's tree and returns cells to its pools,
    // so the pools go next, then the tree, and the list last.
    Records_release(engine, changes);
    CellPool_freeAll(engine, &changes->records);
    CellPool_freeAll(engine, &changes->units);
    if (changes->tree) RefCountedObject_release(engine, changes->tree);
    CoreServices_free(engine, changes);
}

DomChangeFilter DomHistory_filterChanges(EngineCore* engine, DomChangeList* changes, DomChangeFilter filter,
                                         void* user) {
    if (!changes || !filter) return filter;
    // Works on the link that leads to a record, so dropping the first needs no special case. With
    // R1, R2, R3 and R2 dropped, R1's link is set to R3 and stays current, so R3 is tested next.
    DomEditRecord** link = reinterpret_cast<DomEditRecord**>(&changes->head.payload);
    while (DomEditRecord* record = *link) {
        // A true result from the filter drops the record and what it holds; false keeps it.
        if (filter(engine, record, user)) {
            *link = record->next;
            Record_release(engine, changes, record);
        } else {
            link = &record->next;
        }
    }
    return filter;
}

DomEditRecord* DomHistory_firstChange(EngineCore*, DomChangeList* changes) {
    // The record still belongs to the list: applying, filtering or releasing the list can free it.
    return changes ? static_cast<DomEditRecord*>(changes->head.payload) : nullptr;
}

void* DomTree_diff(EngineCore* engine, DomTree* tree, DomNodeRecord* a, DomNodeRecord* b, DomTree* treeB,
                   DomExtensionChain* chain) {
    // A null treeB means both nodes live in this tree. With no target given, the copies are made
    // in this tree as well.
    return DomHistory_diff(engine, a, b, tree, treeB ? treeB : tree, chain, nullptr);
}

bool DomTree_applyChanges(EngineCore* engine, DomTree* tree, void* changes) {
    return DomHistory_applyChanges(engine, tree, static_cast<DomChangeList*>(changes));
}

void DomTree_releaseChanges(EngineCore* engine, DomTree*, void* changes) {
    DomHistory_releaseChanges(engine, static_cast<DomChangeList*>(changes));
}

// The slot carries no user word: the predicate gets NULL.
void* DomTree_filterChanges(EngineCore* engine, DomTree*, void* changes, void* filter) {
    return reinterpret_cast<void*>(DomHistory_filterChanges(engine, static_cast<DomChangeList*>(changes),
                                                            reinterpret_cast<DomChangeFilter>(filter), nullptr));
}

// Filled by position, so the order must match the fields of DomHistoryFunctions.
const DomHistoryFunctions DomHistory_functions = {
    DomHistory_createPatch,    DomHistory_checkPatch,    DomHistory_applyPatch,
    DomHistory_releasePatch,   DomHistory_diff,          DomHistory_applyChanges,
    DomHistory_releaseChanges, DomHistory_filterChanges, DomHistory_firstChange,
};

}  // namespace qu

// The document change history. A change is opened by the first
// will-callback of an edit (with that pair's code) and committed by the
// did-callback of the same code, so nested edits (the removal inside a
// move, the removals of removeChildren) land in the one change of the outer
// edit. Records hold their nodes; a record that cannot hold its node, or a
// value that cannot be captured, discards the running change.
#include "document/history/dom_history.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/type/class_kit.h"
#include "document/diff/dom_diff.h"
#include "document/tree/cell_pool.h"
#include "document/tree/dom_tree.h"
#include "document/tree/typed_value.h"
#include "ink/history/history.h"

namespace qu {
namespace {

// A record takes one cell, so DomEditRecord must fit in 64 bytes. Text is stored in runs of 4-byte
// cells, counted by Units_for.
constexpr CellGeometry kRecordCells{64, 64};
constexpr CellGeometry kUnitCells{4, 1024};

// The cast is used on listener, object and History pointers alike, so the embedded History has to
// stay the first member of DomHistory.
DomHistory* Dom_of(void* object) { return static_cast<DomHistory*>(object); }
History* Base_of(DomHistory* history) { return &history->history; }

// Recording off for the life of the guard.
class Quiet {
public:
    // The former value is saved rather than assumed to be 1, so guards can nest: a record freed
    // during an undo restores 0, and only the outer guard turns recording on again.
    explicit Quiet(DomHistory* history) : history_(history), was_(history->recording) { history->recording = 0; }
    ~Quiet() { history_->recording = was_; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    DomHistory* history_;
    uint32_t was_;
};

// Number of 4-byte units for a text and its closing zero: length 3 gives 7 / 4 = 1, while length 4
// gives 8 / 4 = 2, the second unit being there for the zero.
uint32_t Units_for(uint32_t length) { return (length + 4) / 4; }


}  // namespace

// A copy of a value whose text lives in `units` (or on the heap).
bool DomEdit_captureValue(EngineCore* engine, CellPool* units, const TypedValue* value, uint8_t type, TypedValue* out,
                          uint8_t* outType) {
    *out = *value;
    *outType = type;
    // Other types hold their content within the value itself, so the plain copy is enough. A
    // string reference points to text owned elsewhere, which may change or vanish while the
    // history still needs it.
    if (type != kDocStringRef) return true;
    uint32_t length = value->ref.length;
    // An empty string becomes kDocEmpty, so no storage is taken and nothing needs freeing later.
    if (length == 0) {
        *out = TypedValue{};
        *outType = kDocEmpty;
    } else if (length <= kDocInlineMax) {
        // Short text moves into the value itself, and the type changes with it. Callers must
        // therefore keep `outType` and not the type they passed in.
        TypedValue_setInline(out, value->ref.text, length);
        *outType = kDocStringInline;
    } else {
        // Text up to QU_DOC_UNIT_TEXT_MAX goes into the unit pool, longer text to the heap with
        // one byte more for the closing zero. DomEdit_freeValue picks the way back by the same
        // limit, so the two must change together.
        auto* copy = static_cast<uint8_t*>(length <= QU_DOC_UNIT_TEXT_MAX
                                               ? CellPool_alloc(engine, units, kUnitCells, Units_for(length))
                                               : CoreServices_allocate(engine, uint64_t(length) + 1, 1));
        if (!copy) return false;
        std::memcpy(copy, value->ref.text, length);
        copy[length] = 0;
        *out = TypedValue{};
        out->ref.text = copy;
        out->ref.length = length;
    }
    return true;
}

// Releases a value made by DomEdit_captureValue; `type` has to be the type that the capture
// returned. Only string references own storage, and their length tells whether the text lies in
// the pool or on the heap and how many units it takes.
void DomEdit_freeValue(EngineCore* engine, CellPool* units, TypedValue* value, uint8_t type) {
    if (type != kDocStringRef) return;
    auto* text = const_cast<uint8_t*>(value->ref.text);
    if (value->ref.length <= QU_DOC_UNIT_TEXT_MAX) CellPool_free(units, kUnitCells, text, Units_for(value->ref.length));
    else CoreServices_free(engine, text);
    *value = TypedValue{};
}

namespace {

bool Value_capture(EngineCore* engine, DomHistory* history, const TypedValue* value, uint8_t type, TypedValue* out,
                   uint8_t* outType) {
    return DomEdit_captureValue(engine, &history->units, value, type, out, outType);
}

void Value_free(EngineCore* engine, DomHistory* history, TypedValue* value, uint8_t type) {
    DomEdit_freeValue(engine, &history->units, value, type);
}

// The slot with the node that a record holds, returned as a reference so that Record_hold can fill
// it and Record_free can read it. Meaningful only for kinds that pass Record_holds.
DomNodeRecord*& Record_held(DomEditRecord* record) {
    return record->kind == QU_DOM_EDIT_ATTRIBUTE_SET || record->kind == QU_DOM_EDIT_ATTRIBUTE_REMOVED
               ? record->u.attribute.attribute
               : record->u.child.child;
}

// A range test that rests on the numeric order of the edit kinds; a kind added between the two
// bounds counts as holding a node.
bool Record_holds(uint8_t kind) { return kind >= QU_DOM_EDIT_INSERTED && kind <= QU_DOM_EDIT_ATTRIBUTE_REMOVED; }

// Holds the node for the record; false leaves the record without it.
bool Record_hold(EngineCore* engine, DomHistory* history, DomEditRecord* record, DomNodeRecord* node) {
    // The slot is filled only after the retain has succeeded, so Record_free never releases a node
    // that was not retained. Only the child or attribute is held this way; the parent and
    // neighbours are stored as plain pointers.
    if (!DomTree_retainNode(engine, history->tree, node)) return false;
    Record_held(record) = node;
    return true;
}

// Frees one record with what it owns. It does not follow `next`, so a caller walking a chain has
// to read the link first.
void Record_free(EngineCore* engine, DomHistory* history, DomEditRecord* record) {
    // Recording stays off while nodes are released, so a callback caused by that is not taken for
    // a new edit.
    Quiet quiet(history);
    if (Record_holds(record->kind)) {
        DomNodeRecord* node = Record_held(record);
        // The node can be NULL in a record that was prepared but never completed, and a release
        // needs the tree, which is gone after detaching.
        if (node && history->tree) DomTree_releaseNode(engine, history->tree, node);
    } else if (record->kind == QU_DOM_EDIT_VALUE_CHANGED) {
        Value_free(engine, history, &record->u.value.oldValue, record->u.value.oldType);
        Value_free(engine, history, &record->u.value.newValue, record->u.value.newType);
    }
    CellPool_free(&history->records, kRecordCells, record, 1);
}

// Drops what the running edit recorded: its change and the prepared records.
void Edit_discard(EngineCore* engine, DomHistory* history) {
    // Each record is unlinked before it is freed, so the list is valid at every step.
    while (DomEditRecord* record = history->prepared) {
        history->prepared = record->next;
        Record_free(engine, history, record);
    }
    if (HistoryChange* change = history->current) {
        // The change is taken off the history before it is freed, so nothing can append to it
        // meanwhile.
        history->current = nullptr;
        history->last = nullptr;
        History_freeChanges(engine, Base_of(history), change);
    }
    // Groups that are still open lose their depth too; their closing calls then find no running
    // change and return early.
    history->groupDepth = 0;
}

// Opens a step in the parent history, if there is one, and counts only the steps that really
// began. Parent_end closes no more than that number, so a failed begin cannot make it end a step
// that belongs to someone else.
void Parent_begin(EngineCore* engine, DomHistory* history) {
    if (History* parent = history->history.parent)
        if (History_beginStep(engine, parent)) ++history->parentSteps;
}

void Parent_end(EngineCore* engine, DomHistory* history) {
    if (!history->parentSteps) return;
    --history->parentSteps;
    if (History* parent = history->history.parent) History_endStep(engine, parent, 0, 0);
}

bool Change_open(EngineCore* engine, DomHistory* history, uint32_t code) {
    // A nested edit joins the change that is already running. The code of the outermost edit stays
    // in place, and it alone decides when the change commits.
    if (history->current) return true;
    history->current = History_allocChange(engine, Base_of(history), code);
    history->last = nullptr;
    return history->current != nullptr;
}

// A will-callback: a prepared record of the kind, filled by `fill`.
template <class Fill>
void Will(EngineCore* engine, void* listener, uint32_t code, uint8_t kind, Fill fill) {
    DomHistory* history = Dom_of(listener);
    if (!history->recording || !history->tree) return;
    // The parent's step is opened before anything can fail, because the matching did-callback
    // closes one even when the change has been discarded.
    Parent_begin(engine, history);
    if (!Change_open(engine, history, code)) return Edit_discard(engine, history);
    auto* record = static_cast<DomEditRecord*>(CellPool_alloc(engine, &history->records, kRecordCells, 1));
    if (!record) return Edit_discard(engine, history);
    *record = DomEditRecord{};
    record->kind = kind;
    // Prepared records form a stack, so nested will-callbacks pair up with their did-callbacks
    // from the inside out.
    record->next = history->prepared;
    history->prepared = record;
    // The record is already on the stack when `fill` runs, so a failure needs no cleanup of its
    // own: the discard finds it there.
    if (!fill(history, record)) Edit_discard(engine, history);
}

void Change_commitIf(EngineCore* engine, DomHistory* history, uint32_t code) {
    // Commits only for the code that opened the change and outside any group. If an insertion
    // contains a removal, the change has the insert code: the end of the removal leaves it open,
    // the end of the insertion commits it.
    if (!history->current || history->current->value != code || history->groupDepth) return;
    HistoryChange* change = history->current;
    history->current = nullptr;
    history->last = nullptr;
    // An accepted change belongs to the base history; a refused one still belongs to this function
    // and is freed.
    if (!History_addChange(engine, Base_of(history), change, 0)) History_freeChanges(engine, Base_of(history), change);
}

// A did-callback: the newest prepared record completed by `complete` and
// chained; the change commits when the pair's code is the change's.
template <class Complete>
void Did(EngineCore* engine, void* listener, uint32_t code, uint8_t ok, Complete complete) {
    DomHistory* history = Dom_of(listener);
    if (!history->recording) return;
    // Comes before the check for a running change, so the parent's steps stay balanced after a
    // discard.
    Parent_end(engine, history);
    if (!history->current) return;
    DomEditRecord* record = history->prepared;
    // A failed edit drops the whole running change, including the records of nested edits that had
    // already succeeded.
    if (!ok || !record) return Edit_discard(engine, history);
    history->prepared = record->next;
    record->next = nullptr;
    bool completed = complete(history, record);
    // Records are chained as edits finish, not as they begin: for a removal inside an insertion
    // the chain is removal, then insertion, which is the order in which the tree changed.
    if (history->last) history->last->next = record;
    else history->current->payload = record;
    history->last = record;
    // The record was chained before this test, so discarding the change also takes the record
    // along.
    if (!completed) return Edit_discard(engine, history);
    Change_commitIf(engine, history, code);
}

// The attribute before the given one, found by walking the element's list. NULL means that it
// comes first or is not in the list.
DomAttributeRecord* Attribute_preceding(DomNodeRecord* element, DomNodeRecord* attribute) {
    DomAttributeRecord* before = nullptr;
    for (DomAttributeRecord* a = Dom_element(element)->firstAttribute; a; a = a->next) {
        if (reinterpret_cast<DomNodeRecord*>(a) == attribute) return before;
        before = a;
    }
    return nullptr;
}

// ---- Listener slots -----------------------------------------------------------

void H_attached(EngineCore* engine, void* listener, DomTree* tree) {
    DomHistory* history = Dom_of(listener);
    // Leaving the old tree must come before the new one is stored: the detached callback clears
    // `tree` and `recording`, and would otherwise wipe out the new values.
    if (history->tree && history->tree != tree) DomTree_removeListener(engine, history->tree, listener);
    history->tree = tree;
    history->recording = 1;
}

void H_detached(EngineCore* engine, void* listener, DomTree*) {
    DomHistory* history = Dom_of(listener);
    // The running edit and the stored steps are freed while `tree` is still set, because
    // Record_free releases the held nodes through it. Clearing the pointer comes last.
    Edit_discard(engine, history);
    History* base = Base_of(history);
    History_freeSubtree(engine, base, &base->root);
    // The whole tree of steps is gone, so the position goes back to the root with nothing left to
    // undo.
    base->current = &base->root;
    base->undoCount = 0;
    history->tree = nullptr;
    history->recording = 0;
}

void H_willInsertChild(EngineCore* engine, void* listener, DomTree*, DomNodeRecord*, DomNodeRecord*) {
    // Nothing can be noted yet, since the child has no place in the tree; the did-callback reads
    // its neighbours once it is linked.
    Will(engine, listener, QU_DOM_CHANGE_INSERT, QU_DOM_EDIT_INSERTED, [](DomHistory*, DomEditRecord*) { return true; });
}

void H_didInsertChild(EngineCore* engine, void* listener, DomTree*, uint8_t ok, DomNodeRecord* parent,
                      DomNodeRecord* child) {
    Did(engine, listener, QU_DOM_CHANGE_INSERT, ok, [&](DomHistory* history, DomEditRecord* record) {
        record->u.child.parent = parent;
        record->u.child.previous = child->prev;
        record->u.child.next = child->next;
        return Record_hold(engine, history, record, child);
    });
}

void H_willRemoveChild(EngineCore* engine, void* listener, DomTree*, DomNodeRecord* parent, DomNodeRecord* child) {
    // The neighbours have to be read before the removal unlinks the child. Holding the child here
    // also keeps it alive through the removal, so that an undo can put back the same node.
    Will(engine, listener, QU_DOM_CHANGE_REMOVE, QU_DOM_EDIT_REMOVED, [&](DomHistory* history, DomEditRecord* record) {
        record->u.child.parent = parent;
        record->u.child.previous = child->prev;
        record->u.child.next = child->next;
        return Record_hold(engine, history, record, child);
    });
}

void H_didRemoveChild(EngineCore* engine, void* listener, DomTree*, uint8_t ok, DomNodeRecord*, DomNodeRecord*) {
    // The record is already complete, so it is only checked for its node.
    Did(engine, listener, QU_DOM_CHANGE_REMOVE, ok, [](DomHistory*, DomEditRecord* record) {
        return record->u.child.child != nullptr;
    });
}

void H_willSetAttribute(EngineCore* engine, void* listener, DomTree*, DomNodeRecord*, DomNodeRecord*) {
    Will(engine, listener, QU_DOM_CHANGE_SET_ATTRIBUTE, QU_DOM_EDIT_ATTRIBUTE_SET,
         [](DomHistory*, DomEditRecord*) { return true; });
}

void H_didSetAttribute(EngineCore* engine, void* listener, DomTree*, uint8_t ok, DomNodeRecord* element,
                       DomNodeRecord* attribute) {
    Did(engine, listener, QU_DOM_CHANGE_SET_ATTRIBUTE, ok, [&](DomHistory* history, DomEditRecord* record) {
        // The attribute is held only after the edit has succeeded; the will-callback merely opened
        // the record.
        record->u.attribute.element = element;
        return Record_hold(engine, history, record, attribute);
    });
}

void H_willRemoveAttribute(EngineCore* engine, void* listener, DomTree*, DomNodeRecord* element,
                           DomNodeRecord* attribute) {
    Will(engine, listener, QU_DOM_CHANGE_REMOVE_ATTRIBUTE, QU_DOM_EDIT_ATTRIBUTE_REMOVED,
         [&](DomHistory* history, DomEditRecord* record) {
             record->u.attribute.element = element;
             // The place in the attribute list is lost with the removal, so the preceding
             // attribute is noted now for Record_undo.
             record->u.attribute.preceding = reinterpret_cast<DomNodeRecord*>(Attribute_preceding(element, attribute));
             return Record_hold(engine, history, record, attribute);
         });
}

void H_didRemoveAttribute(EngineCore* engine, void* listener, DomTree*, uint8_t ok, DomNodeRecord*, DomNodeRecord*) {
    Did(engine, listener, QU_DOM_CHANGE_REMOVE_ATTRIBUTE, ok, [](DomHistory*, DomEditRecord* record) {
        return record->u.attribute.attribute != nullptr;
    });
}

void H_willChangeValue(EngineCore* engine, void* listener, DomTree*, DomNodeRecord* node) {
    Will(engine, listener, QU_DOM_CHANGE_VALUE, QU_DOM_EDIT_VALUE_CHANGED, [&](DomHistory* history, DomEditRecord* record) {
        record->u.value.node = node;
        record->u.value.oldType = kDocNone;
        // The new value is unknown until the did-callback; this type makes Record_free skip it if
        // the edit is dropped before then.
        record->u.value.newType = kDocNone;
        return Value_capture(engine, history, Dom_value(node), node->valueType, &record->u.value.oldValue,
                             &record->u.value.oldType);
    });
}

void H_didChangeValue(EngineCore* engine, void* listener, DomTree*, uint16_t ok, DomNodeRecord* node) {
    // The flag is 16 bits wide here and is reduced by comparison: a plain cast to 8 bits would
    // turn 256 into 0 and report a failure.
    Did(engine, listener, QU_DOM_CHANGE_VALUE, uint8_t(ok != 0), [&](DomHistory* history, DomEditRecord* record) {
        return Value_capture(engine, history, Dom_value(node), node->valueType, &record->u.value.newValue,
                             &record->u.value.newType);
    });
}

// Begins a group, whose edits share one change. Groups may nest through `groupDepth`, but the
// depth counts only when the running change was opened by a group; inside another edit, the group
// joins that edit's change and leaves the commit to it.
void H_beginChanges(EngineCore* engine, void* listener, DomTree*) {
    DomHistory* history = Dom_of(listener);
    if (!history->recording || !history->tree) return;
    Parent_begin(engine, history);
    if (!history->current && !Change_open(engine, history, QU_DOM_CHANGE_GROUP)) return Edit_discard(engine, history);
    if (history->current->value == QU_DOM_CHANGE_GROUP) ++history->groupDepth;
}

void H_endChanges(EngineCore* engine, void* listener, DomTree*, uint8_t ok) {
    DomHistory* history = Dom_of(listener);
    if (!history->recording) return;
    Parent_end(engine, history);
    if (!history->current) return;
    if (!ok) return Edit_discard(engine, history);
    // With two nested groups the depth goes from 2 to 1 at the inner end, which commits nothing,
    // and to 0 at the outer end, which lets the next line commit.
    if (history->current->value == QU_DOM_CHANGE_GROUP && history->groupDepth) --history->groupDepth;
    Change_commitIf(engine, history, QU_DOM_CHANGE_GROUP);
}

// ---- Undo and redo ----------------------------------------------------------------

DomEditRecord* Chain_reverse(DomEditRecord* record) {
    DomEditRecord* reversed = nullptr;
    while (record) {
        DomEditRecord* next = record->next;
        record->next = reversed;
        reversed = record;
        record = next;
    }
    return reversed;
}

// The child at a position counted from 0, or NULL past the end: with three children, index 3 steps
// off the last one. Undo and redo then append instead of inserting before a sibling.
DomNodeRecord* Child_at(DomNodeRecord* parent, uint32_t index) {
    DomNodeRecord* child = Dom_firstChild(parent);
    while (child && index--) child = child->next;
    return child;
}

// Takes back one record. It relies on the tree being as it was just after that edit, since
// neighbours and positions were noted then, so records must be undone newest first. Of the known
// kinds, only a value change can report failure.
bool Record_undo(EngineCore* engine, DomTree* tree, DomEditRecord* r) {
    switch (r->kind) {
        case QU_DOM_EDIT_INSERTED: DomTree_removeChild(engine, tree, r->u.child.parent, r->u.child.child); return true;
        case QU_DOM_EDIT_INSERTED_AT:
            DomTree_removeChild(engine, tree, r->u.indexed.parent, Child_at(r->u.indexed.parent, r->u.indexed.index));
            return true;
        case QU_DOM_EDIT_REMOVED:
            // The previous sibling is the first choice of anchor, then the next one; with neither,
            // the child was the only one and is appended to the parent.
            if (r->u.child.previous) DomTree_insertAfter(engine, tree, r->u.child.previous, r->u.child.child);
            else if (r->u.child.next) DomTree_insertBefore(engine, tree, r->u.child.next, r->u.child.child);
            else DomTree_appendChild(engine, tree, r->u.child.parent, r->u.child.child);
            return true;
        case QU_DOM_EDIT_REMOVED_AT:
            if (DomNodeRecord* at = Child_at(r->u.indexed.parent, r->u.indexed.index))
                DomTree_insertBefore(engine, tree, at, r->u.indexed.child);
            else DomTree_appendChild(engine, tree, r->u.indexed.parent, r->u.indexed.child);
            return true;
        case QU_DOM_EDIT_ATTRIBUTE_SET:
            DomTree_removeAttributeNode(engine, tree, r->u.attribute.element, r->u.attribute.attribute);
            return true;
        case QU_DOM_EDIT_ATTRIBUTE_REMOVED:
            DomTree_restoreAttributeNode(engine, tree, r->u.attribute.element, r->u.attribute.attribute,
                                         r->u.attribute.preceding);
            return true;
        case QU_DOM_EDIT_VALUE_CHANGED:
            return DomTree_setTypedValue(engine, tree, r->u.value.node, &r->u.value.oldValue, r->u.value.oldType);
        default: return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    }
}

// Repeats one record, on a tree in the state it had just before that edit, so records must be
// replayed oldest first.
bool Record_redo(EngineCore* engine, DomTree* tree, DomEditRecord* r) {
    switch (r->kind) {
        case QU_DOM_EDIT_INSERTED:
            // No previous sibling means that the node was inserted as the first child, hence the
            // prepend.
            if (r->u.child.previous) DomTree_insertAfter(engine, tree, r->u.child.previous, r->u.child.child);
            else DomTree_prependChild(engine, tree, r->u.child.parent, r->u.child.child);
            return true;
        case QU_DOM_EDIT_INSERTED_AT:
            if (DomNodeRecord* at = Child_at(r->u.indexed.parent, r->u.indexed.index))
                DomTree_insertBefore(engine, tree, at, r->u.indexed.child);
            else DomTree_appendChild(engine, tree, r->u.indexed.parent, r->u.indexed.child);
            return true;
        case QU_DOM_EDIT_REMOVED: DomTree_removeChild(engine, tree, r->u.child.parent, r->u.child.child); return true;
        case QU_DOM_EDIT_REMOVED_AT:
            DomTree_removeChild(engine, tree, r->u.indexed.parent, Child_at(r->u.indexed.parent, r->u.indexed.index));
            return true;
        case QU_DOM_EDIT_ATTRIBUTE_SET:
            DomTree_setAttributeNode(engine, tree, r->u.attribute.element, r->u.attribute.attribute);
            return true;
        case QU_DOM_EDIT_ATTRIBUTE_REMOVED:
            DomTree_removeAttributeNode(engine, tree, r->u.attribute.element, r->u.attribute.attribute);
            return true;
        case QU_DOM_EDIT_VALUE_CHANGED:
            return DomTree_setTypedValue(engine, tree, r->u.value.node, &r->u.value.newValue, r->u.value.newType);
        default: return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    }
}

bool History_construct_(EngineCore* engine, void* object) {
    // The base constructor runs first; the fields set below belong to this class alone.
    if (!History_construct(engine, object)) return false;
    DomHistory* history = Dom_of(object);
    history->tree = nullptr;
    // Recording may be on before a tree is attached, because the will-callbacks also require a
    // tree and do nothing until then.
    history->recording = 1;
    history->groupDepth = 0;
    history->current = nullptr;
    history->last = nullptr;
    history->prepared = nullptr;
    history->records = CellPool{};
    history->units = CellPool{};
    history->parentSteps = 0;
    history->reserved = 0;
    return true;
}

void History_destroy_(EngineCore* engine, void* object) {
    DomHistory* history = Dom_of(object);
    // The order matters: the running edit is dropped while the tree is known, leaving the tree
    // then frees the stored steps, and the base is destroyed after that. The pools go last,
    // because records and captured text live in their cells until then.
    Edit_discard(engine, history);
    if (history->tree) DomTree_removeListener(engine, history->tree, history);  // detached frees the steps
    History_destroy(engine, object);
    CellPool_freeAll(engine, &history->records);
    CellPool_freeAll(engine, &history->units);
}

// Hands out the listener table, through which a tree reaches the callbacks above; other interfaces
// are answered with NULL.
const void* DomHistory_queryInterface(EngineCore*, uint32_t interfaceId) {
    return interfaceId == QU_TYPE_IDOM_TREE_LISTENER ? &DomHistory_listener : nullptr;
}

const HistoryMethods DomHistory_methods = {
    {History_destroy_, &DomHistory_typeRecord},
    DomHistory_releaseRecord,
    DomHistory_undoChange,
    DomHistory_redoChange,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
const ConstructorTable DomHistory_constructors = {History_construct_, nullptr, nullptr};
const ClassTable DomHistory_classTable =
    ClassKit_table(ClassKit_instanceSize<DomHistory>, &DomHistory_methods.header, &DomHistory_constructors,
                   {.queryInterface = DomHistory_queryInterface});

}  // namespace

// The base history sees a record only as an untyped payload, so this slot supplies the way to free
// one.
void DomHistory_releaseRecord(EngineCore* engine, History* history, void* record) {
    Record_free(engine, Dom_of(history), static_cast<DomEditRecord*>(record));
}

bool DomHistory_undoChange(EngineCore* engine, History* base, HistoryChange* change) {
    DomHistory* history = Dom_of(base);
    if (!history->tree || !change) return Error_fail(engine, QU_ERR_INVALID_STATE);
    // Undoing edits the tree, which calls this listener again; without the guard the undo would be
    // recorded as a new change.
    Quiet quiet(history);
    // The payload runs from oldest to newest, so it is turned round for the undo: records a, b, c
    // are undone as c, b, a.
    auto* newest = Chain_reverse(static_cast<DomEditRecord*>(change->payload));
    bool ok = true;
    for (DomEditRecord* r = newest; r && ok; r = r->next) ok = Record_undo(engine, history->tree, r);
    // The order is restored even after a failure, because a later redo and the freeing of the
    // change both start from the payload's first record.
    change->payload = Chain_reverse(newest);
    return ok;
}

bool DomHistory_redoChange(EngineCore* engine, History* base, HistoryChange* change) {
    DomHistory* history = Dom_of(base);
    if (!history->tree || !change) return Error_fail(engine, QU_ERR_INVALID_STATE);
    Quiet quiet(history);
    // Replay goes in recorded order, so no reversal is needed. The guard above stays in force
    // until it returns.
    return DomDiff_replay(engine, history->tree, static_cast<DomEditRecord*>(change->payload));
}

// Applies a chain of records from its head and stops at the first failure, leaving the earlier
// ones applied. It does not switch recording off itself; DomHistory_redoChange does that for its
// own call.
bool DomDiff_replay(EngineCore* engine, DomTree* tree, DomEditRecord* first) {
    bool ok = true;
    for (DomEditRecord* r = first; r && ok; r = r->next) ok = Record_redo(engine, tree, r);
    return ok;
}

// The slots are filled by position, so their order has to follow IDomTreeListenerFunctions; the
// last two are left empty.
const IDomTreeListenerFunctions DomHistory_listener = {
    H_attached,         H_detached,         H_willInsertChild,     H_didInsertChild,
    H_willRemoveChild,  H_didRemoveChild,   H_willSetAttribute,    H_didSetAttribute,
    H_willRemoveAttribute, H_didRemoveAttribute, H_willChangeValue, H_didChangeValue,
    H_beginChanges,     H_endChanges,       nullptr,               nullptr,
};

// Registers the class as a subclass of the base history, which its embedded History and its
// HistoryMethods table match.
const TypeRecord DomHistory_typeRecord = ClassKit_class(kDomHistoryClassId, kHistoryTypeId, &DomHistory_classTable,
                                                        {.publicTable = &DomHistory_functions});

}  // namespace qu

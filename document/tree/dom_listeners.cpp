// The listener registry and the notification frame. The document mutex
// guards the listener arrays, the depth and the attach state only; it is
// never held across a listener call, so callbacks may edit the tree and
// add or remove listeners (those changes wait for the outermost end).
#include <cstring>
#include <initializer_list>

#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/thread/thread_service.h"
#include "core/type/type_registry.h"
#include "document/tree/dom_notify.h"

namespace qu {
namespace {

// The mutex lives in raw bytes inside the document record, so this view of it holds only between
// Mutex_init in the tree's construction and Mutex_destroy in DomTree_destroy.
Mutex* Document_mutex(DomDocumentRecord* document) { return reinterpret_cast<Mutex*>(document->mutex); }

// Compares listener identity and scans from the newest entry back. The signed 64-bit result holds
// every 32-bit index and still leaves -1 for "not there"; test it before narrowing it to uint32_t.
int64_t Array_find(const DomListenerArray& array, const void* listener) {
    for (uint32_t i = array.count; i-- > 0;)
        if (array.entries[i].listener == listener) return i;
    return -1;
}

// Appends a copy of the entry and takes no reference, so a caller that retained the listener must
// release it on false. With exact set, a full array grows by one entry (capacity 4 becomes 5), as
// used for the active list; the pending lists grow by the shared growth rule instead.
bool Array_push(EngineCore* engine, DomListenerArray& array, const DomListenerEntry& entry, bool exact) {
    if (array.count == array.capacity) {
        if (exact) {
            auto* grown = static_cast<DomListenerEntry*>(
                CoreServices_reallocate(engine, array.entries, sizeof(DomListenerEntry), uint64_t(array.count) + 1));
            // The old array stays in place when growth fails, so the list keeps its entries and
            // its count.
            if (!grown) return false;
            array.entries = grown;
            array.capacity = array.count + 1;
        } else if (!GrowthRule_reserve(engine, array.entries, array.capacity, uint64_t(array.count) + 1)) {
            return false;
        }
    }
    array.entries[array.count++] = entry;
    return true;
}

// Closes the gap and keeps the order of the rest, because that order is the order in which
// listeners are called. With count 4 and index 1, two entries move down. The index must be below
// count, or the size computed here wraps. The capacity is kept for later additions.
void Array_removeAt(DomListenerArray& array, uint32_t index) {
    std::memmove(array.entries + index, array.entries + index + 1,
                 sizeof(DomListenerEntry) * (array.count - index - 1));
    --array.count;
}

// Runs listener code, so it is called with the document mutex free. A listener without this slot
// is passed over.
void Entry_detached(EngineCore* engine, DomTree* tree, const DomListenerEntry& entry) {
    if (entry.functions && entry.functions->detached) entry.functions->detached(engine, entry.listener, tree);
}

void Entry_attached(EngineCore* engine, DomTree* tree, const DomListenerEntry& entry) {
    if (entry.functions && entry.functions->attached) entry.functions->attached(engine, entry.listener, tree);
}

// Drops the reference that DomTree_addListener took for an owned entry. For an unowned entry
// nothing is done: its lifetime is the business of whoever added it.
void Entry_release(EngineCore* engine, const DomListenerEntry& entry) {
    if (entry.owned) RefCountedObject_release(engine, entry.listener);
}

}  // namespace

// A node counts as within itself, and an attribute is judged by its owner, since it hangs on an
// element and not in a child list. A null node or a detached attribute gives false.
bool Dom_isWithin(const DomNodeRecord* node, const DomNodeRecord* scope) {
    if (node && node->kind == QU_DOM_ATTRIBUTE) node = reinterpret_cast<const DomAttributeRecord*>(node)->owner;
    for (; node; node = node->parent)
        if (node == scope) return true;
    return false;
}

// Takes no lock itself, because DomTree_addListener and DomTree_removeListener call it while they
// hold the mutex.
bool DomNotify_isPendingRemoval(const DomDocumentRecord* document, const void* listener) {
    return Array_find(document->pendingRemoves, listener) >= 0;
}

// Must be matched by one DomNotify_end. From depth 1 on, additions and removals go to the pending
// arrays, so the active list keeps its entries and indexes while callbacks run. Nested frames
// merely count: 1, 2, back to 1, and the pending work is done on the step to 0.
void DomNotify_begin(DomDocumentRecord* document) {
    MutexGuard guard(Document_mutex(document));
    ++document->notifyDepth;
}

void DomNotify_end(EngineCore* engine, DomTree* tree) {
    DomDocumentRecord* document = tree->document;
    DomListenerArray removed{}, added{};
    {
        MutexGuard guard(Document_mutex(document));
        // The depth is lowered before anything else, so an inner frame returns here and leaves the
        // pending arrays to the outermost one.
        if (--document->notifyDepth > 0 || (!document->pendingRemoves.count && !document->pendingAdds.count)) return;
        // Both arrays are taken over and the document gets empty ones. Listener code that runs
        // further down can then start frames and queue new changes without touching the arrays
        // this call still reads and frees.
        removed = document->pendingRemoves;
        added = document->pendingAdds;
        document->pendingRemoves = DomListenerArray{};
        document->pendingAdds = DomListenerArray{};
        // Removals go first, so their slots are reused: with 3 of 3 slots taken, one removal and
        // one addition need no reallocation.
        for (uint32_t i = 0; i < removed.count; ++i) {
            int64_t at = Array_find(document->listeners, removed.entries[i].listener);
            if (at >= 0) Array_removeAt(document->listeners, uint32_t(at));
        }
        for (uint32_t i = 0; i < added.count; ++i) {
            // A null listener marks an entry whose reference has passed to the active list.
            // Entries that found no room keep theirs and are dealt with after the lock is
            // released.
            if (Array_push(engine, document->listeners, added.entries[i], true)) added.entries[i].listener = nullptr;
        }
    }
    // Releases run outside the lock: a listener's destruction may call back.
    for (uint32_t i = 0; i < removed.count; ++i) Entry_release(engine, removed.entries[i]);
    for (uint32_t i = 0; i < added.count; ++i) {
        if (!added.entries[i].listener) continue;  // joined the list
        // This listener was told it was attached when it was added, so it must hear the opposite
        // before its reference is dropped.
        Entry_detached(engine, tree, added.entries[i]);
        Entry_release(engine, added.entries[i]);
    }
    CoreServices_free(engine, removed.entries);
    CoreServices_free(engine, added.entries);
}

// Decides once whether this edit needs a frame and whether callbacks are made. An outermost edit
// walks from the node concerned to its root; an edit nested in it finds attachState already set
// and skips the walk.
DomEdit::DomEdit(EngineCore* engine, DomTree* tree, const DomNodeRecord* concerned) : engine_(engine), tree_(tree) {
    DomDocumentRecord* document = tree->document;
    // Counted before the early returns, so edits that nobody hears are counted too.
    ++document->editCount;
    // The counts are read without the mutex, so an edit of a document without listeners costs
    // neither a lock nor a walk to the root.
    if (__atomic_load_n(&document->listeners.count, __ATOMIC_RELAXED) == 0 &&
        __atomic_load_n(&document->pendingAdds.count, __ATOMIC_RELAXED) == 0)
        return;
    if (document->attachState == QU_DOM_ATTACH_UNKNOWN) {
        const DomNodeRecord* node = concerned;
        if (node && node->kind == QU_DOM_ATTRIBUTE) node = reinterpret_cast<const DomAttributeRecord*>(node)->owner;
        while (node && node->parent) node = node->parent;
        // An outermost edit of a detached subtree calls no one: it takes no
        // frame, and edits nested in it find their own state.
        if (node != &document->node) return;
        // Stays set for edits nested in this one. DomNotify_call sets it back to unknown around
        // each listener call, so edits made by a listener work out their own state.
        document->attachState = QU_DOM_ATTACH_IN_DOCUMENT;
        computed_ = true;
    }
    DomNotify_begin(document);
    framed_ = true;
    audible_ = document->attachState == QU_DOM_ATTACH_IN_DOCUMENT;
}

DomEdit::~DomEdit() {
    if (!framed_) return;
    DomNotify_end(engine_, tree_);
    // Only the edit that computed the state clears it. A nested edit doing so would make the rest
    // of the outer operation walk to the root again, perhaps from a node that is already unlinked.
    if (computed_) tree_->document->attachState = QU_DOM_ATTACH_UNKNOWN;
}

// Outside a notification the listener joins the active list at once. During one it waits in
// pendingAdds, or, if its removal is still pending, that removal is cancelled. A listener that is
// already present or waiting is refused with QU_ERR_INVALID_STATE.
bool DomTree_addListener(EngineCore* engine, DomTree* tree, void* listener, DomNodeRecord* scope, uint8_t owned) {
    if (!tree || !listener) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    // The function table is looked up once, before the lock, and kept in the entry, so that
    // dispatch needs no interface query per call.
    auto* functions =
        static_cast<const IDomTreeListenerFunctions*>(Object_queryInterface(engine, listener, kDomTreeListenerTypeId));
    if (!functions) return Error_fail(engine, QU_ERR_NO_SUCH_INTERFACE);
    DomDocumentRecord* document = tree->document;
    DomListenerEntry entry{listener, uint8_t(owned ? 1 : 0), {}, functions, scope};
    {
        MutexGuard guard(Document_mutex(document));
        int64_t present = Array_find(document->listeners, listener);
        if (document->notifyDepth < 1) {
            if (present >= 0) return Error_fail(engine, QU_ERR_INVALID_STATE);
            // The reference is taken before the entry is stored, so an owned entry in a list
            // stands for a reference already held. If there is no room for the entry, the
            // reference is given back below.
            if (owned && !RefCountedObject_retain(engine, listener)) return false;
            if (!Array_push(engine, document->listeners, entry, true)) {
                Entry_release(engine, entry);
                return false;
            }
        } else if (present >= 0 && DomNotify_isPendingRemoval(document, listener)) {
            // Taken back before the removal took effect, with the new ownership.
            DomListenerEntry& kept = document->listeners.entries[present];
            if (entry.owned && !kept.owned && !RefCountedObject_retain(engine, listener)) return false;
            if (!entry.owned && kept.owned) RefCountedObject_release(engine, listener);
            kept.owned = entry.owned;
            kept.scope = scope;
            // The pending removal must go as well, or the outermost end would still take the
            // listener off the list.
            Array_removeAt(document->pendingRemoves, uint32_t(Array_find(document->pendingRemoves, listener)));
        } else {
            if (present >= 0 || Array_find(document->pendingAdds, listener) >= 0)
                return Error_fail(engine, QU_ERR_INVALID_STATE);
            if (owned && !RefCountedObject_retain(engine, listener)) return false;
            if (!Array_push(engine, document->pendingAdds, entry, false)) {
                Entry_release(engine, entry);
                return false;
            }
        }
    }
    // Called after the lock is released, because the listener may edit the tree or the list. A
    // listener that waits in pendingAdds is told now, though its callbacks start after the
    // outermost frame ends. One that was taken back heard a detach on its removal, so the two
    // calls stay paired.
    Entry_attached(engine, tree, entry);
    return true;
}

bool DomTree_removeListener(EngineCore* engine, DomTree* tree, void* listener) {
    if (!tree || !listener) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    DomDocumentRecord* document = tree->document;
    DomListenerEntry entry{};
    bool release = false;
    {
        MutexGuard guard(Document_mutex(document));
        int64_t present = Array_find(document->listeners, listener);
        if (document->notifyDepth < 1) {
            if (present < 0) return Error_fail(engine, QU_ERR_INVALID_STATE);
            entry = document->listeners.entries[present];
            Array_removeAt(document->listeners, uint32_t(present));
            // The entry has left the list here, so its reference can go with it. A removal that is
            // merely queued leaves this false, and DomNotify_end drops the reference later.
            release = true;
        } else if (int64_t pending = Array_find(document->pendingAdds, listener); pending >= 0) {
            entry = document->pendingAdds.entries[pending];
            Array_removeAt(document->pendingAdds, uint32_t(pending));
            release = true;
        } else {
            if (present < 0 || DomNotify_isPendingRemoval(document, listener))
                return Error_fail(engine, QU_ERR_INVALID_STATE);
            entry = document->listeners.entries[present];
            // The active entry stays where it is, because a dispatch loop may be standing on its
            // index. DomNotify_call skips it from now on.
            if (!Array_push(engine, document->pendingRemoves, entry, false)) return false;
        }
    }
    // The listener hears of its removal at once, even when the entry itself is taken out later.
    Entry_detached(engine, tree, entry);
    if (release) Entry_release(engine, entry);
    return true;
}

// Returns the first active listener whose type is the history type or derives from it. The pointer
// is borrowed: no reference is taken for the caller. A history that waits in pendingAdds is found
// once the outermost notification has ended.
void* DomTree_findHistory(EngineCore* engine, DomTree* tree) {
    if (!tree) return nullptr;
    TypeHandle history = TypeRegistry_find(engine, kDomHistoryTypeId);
    if (!history) return nullptr;
    DomDocumentRecord* document = tree->document;
    MutexGuard guard(Document_mutex(document));
    for (uint32_t i = 0; i < document->listeners.count; ++i)
        if (Object_isInstanceOf(engine, document->listeners.entries[i].listener, history))
            return document->listeners.entries[i].listener;
    return nullptr;
}

// Part of the tree's destruction: it needs the mutex and a complete document, so it runs before
// either is torn down.
void DomTree_dropListeners(EngineCore* engine, DomTree* tree) {
    DomDocumentRecord* document = tree->document;
    for (DomListenerArray* array : {&document->listeners, &document->pendingAdds}) {
        while (array->count) {
            DomListenerEntry entry;
            {
                MutexGuard guard(Document_mutex(document));
                // Checked again under the lock, since the loop condition reads the count without
                // it. One entry is taken per pass and the lock is freed before listener code runs.
                if (!array->count) break;
                entry = array->entries[array->count - 1];
                --array->count;
            }
            // A listener pending removal was told of its detachment when it was removed, so it is
            // not told a second time.
            if (!DomNotify_isPendingRemoval(document, entry.listener)) Entry_detached(engine, tree, entry);
            Entry_release(engine, entry);
        }
    }
    // The entries in pendingRemoves are copies of active ones whose references were dropped in the
    // loop above, so this array is freed without releasing anything.
    for (DomListenerArray* array : {&document->pendingAdds, &document->listeners, &document->pendingRemoves}) {
        CoreServices_free(engine, array->entries);
        *array = DomListenerArray{};
    }
}

}  // namespace qu

// HistoryGroup: the group's virtual slots. Records of a child that left the
// group keep child NULL and act on nothing.
#include "ink/history/history_group.h"

#include "core/engine/core_services.h"
#include "core/type/class_kit.h"

namespace qu {
namespace {

// Records the steps of child histories as changes of a group history and replays them when the
// group is undone or redone. An appended child step arrives in onChildStepAppended, becomes a
// ChildStepRecord in a new change, and is later applied to its child by undoChange or redoChange.
// When a child moves on its own, the undone and redone callbacks shift the group's current step to
// match. The shared recording flag is off during the group's own replay, so that the children's
// callbacks do not feed back into it. The casts between History and HistoryGroup need the history
// to sit at the start of the group.
HistoryGroup* groupOf(History* history) { return reinterpret_cast<HistoryGroup*>(history); }
BlockPool* recordPool(HistoryGroup* group) { return reinterpret_cast<BlockPool*>(&group->recordPool); }
// A change without payload gives a null record, which the loops over records take as an empty
// list.
ChildStepRecord* firstRecord(const HistoryChange* change) { return static_cast<ChildStepRecord*>(change->payload); }

// Turns recording off for the life of the guard, back to what it was.
class RecordingOff {
public:
    // The old value is read in the initialiser list, before the body clears the flag. Guards may
    // nest: an inner one saves 0 and puts 0 back, so recording stays off until the outermost one
    // ends.
    explicit RecordingOff(HistoryGroup* group) : group_(group), was_(group->recording) { group->recording = 0; }
    ~RecordingOff() { group_->recording = was_; }
    RecordingOff(const RecordingOff&) = delete;
    RecordingOff& operator=(const RecordingOff&) = delete;

private:
    HistoryGroup* group_;
    uint8_t was_;
};

// A child step is undone only from the child's current step and redone only
// onto it: a child that went its own way refuses rather than receiving
// changes out of place.
bool applyRecord(EngineCore* engine, ChildStepRecord* record, bool undo) {
    HistoryStep* step = record->childStep;
    History* child = record->child;
    // Besides refusing a child that moved away, this test fixes the direction. The one-step path
    // below carries none: History_applyPath undoes a step that equals the child's current one and
    // redoes any other.
    if (undo ? child->current != step : step->parent != child->current) return Error_fail(engine, QU_ERR_INVALID_STATE);
    return History_applyPath(engine, child, &step, 1);
}

// Shared end of both constructors. When the base failed, the group's fields stay untouched and
// there is nothing to take back.
bool construct(void* object, bool base) {
    if (!base) return false;
    auto* group = static_cast<HistoryGroup*>(object);
    group->recording = 1;
    group->pending = nullptr;
    group->pendingLast = nullptr;
    group->recordPool = {};
    return true;
}

bool HistoryGroup_construct(EngineCore* engine, void* object) {
    // The argument is evaluated before the call, so the base part is complete when the group's
    // fields are set.
    return construct(object, History_construct(engine, object));
}

bool HistoryGroup_constructWithParams(EngineCore* engine, void* object, const void* params, uint64_t size) {
    return construct(object, History_constructWithParams(engine, object, params, size));
}

void HistoryGroup_destroy(EngineCore* engine, void* object) {
    auto* group = static_cast<HistoryGroup*>(object);
    // A pending change may not belong to a step yet, so the base destructor cannot be relied on to
    // find it.
    if (group->pending) History_freeChanges(engine, &group->history, group->pending);
    group->pending = nullptr;
    History_destroy(engine, object);
    // Must come last: payloads released while changes are freed go back into this pool. It also
    // means that History_destroy has to leave the group's own memory in place.
    BlockPool_freeAll(engine, recordPool(group));
}

// Gives back one block, matching the single record that onChildStepAppended puts into a change.
void HistoryGroup_releasePayload(EngineCore*, History* history, void* payload) {
    RecordingOff off(groupOf(history));
    BlockPool_free(recordPool(groupOf(history)), payload, sizeof(ChildStepRecord));
}

// The change's records newest first; a refusal redoes those already undone.
bool HistoryGroup_undoChange(EngineCore* engine, History* history, HistoryChange* change) {
    RecordingOff off(groupOf(history));
    ChildStepRecord* records[64];
    uint32_t count = 0;
    // The list links forward only, so the records are gathered first to be walked backwards.
    // Records whose child has left are dropped here.
    for (ChildStepRecord* r = firstRecord(change); r; r = r->next)
        if (r->child) {
            // Refused while still gathering, before a child has been touched, so nothing needs to
            // be put back.
            if (count == 64) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
            records[count++] = r;
        }
    for (uint32_t i = count; i-- > 0;) {
        if (applyRecord(engine, records[i], true)) continue;
        // With three records and a refusal at index 1, just index 2 was undone and is redone here.
        // Going upwards restores the children in the order in which the steps were first made.
        for (uint32_t j = i + 1; j < count; ++j) applyRecord(engine, records[j], false);
        return false;
    }
    return true;
}

bool HistoryGroup_redoChange(EngineCore* engine, History* history, HistoryChange* change) {
    RecordingOff off(groupOf(history));
    ChildStepRecord* done[64];
    uint32_t count = 0;
    for (ChildStepRecord* r = firstRecord(change); r; r = r->next) {
        if (!r->child) continue;
        // A full array and a refusing child leave by the same way: the records already redone are
        // undone from last to first. If the third record refuses, done[1] is undone, then done[0].
        if (count == 64 || !applyRecord(engine, r, false)) {
            while (count-- > 0) applyRecord(engine, done[count], true);
            return false;
        }
        done[count++] = r;
    }
    return true;
}

// Follows link, the scratch chain that onTrim builds, and not next, which chains the records of
// one change.
bool listed(ChildStepRecord* list, const History* child) {
    for (; list; list = list->link)
        if (list->child == child) return true;
    return false;
}

// Each child once, at the newest of its steps recorded at or before the
// trim point: the nearest step that names it, and in it the latest record.
void HistoryGroup_onTrim(EngineCore* engine, History*, HistoryStep* trimPoint) {
    ChildStepRecord* seen = nullptr;
    for (HistoryStep* step = trimPoint; step; step = step->parent) {
        // Records of the step at hand are kept apart from seen. Within one step a later record
        // replaces an earlier one, whereas a child already in seen was named by a nearer step and
        // must not be replaced.
        ChildStepRecord* inStep = nullptr;
        for (HistoryChange* c = step->changes; c; c = c->next)
            for (ChildStepRecord* r = firstRecord(c); r; r = r->next) {
                if (!r->child || listed(seen, r->child)) continue;
                ChildStepRecord** at = &inStep;
                while (*at && (*at)->child != r->child) at = &(*at)->link;
                // Takes the place of the child's earlier record, or goes to the end. Records for A
                // at s1, B at s2 and A at s3 leave A at s3 and B at s2. Link is set anew on
                // insertion, so values left from an earlier trim do no harm.
                r->link = *at ? (*at)->link : nullptr;
                *at = r;
            }
        while (inStep) {
            ChildStepRecord* next = inStep->link;
            inStep->link = seen;
            seen = inStep;
            inStep = next;
        }
    }
    // Children are trimmed after the walk, when the trim point of each one is settled.
    for (ChildStepRecord* s = seen; s; s = s->link) History_trimBefore(engine, s->child, s->childStep);
}

void HistoryGroup_onStepAppended(EngineCore*, History*, HistoryStep* step) {
    bool any = false;
    for (HistoryChange* c = step->changes; c; c = c->next)
        for (ChildStepRecord* r = firstRecord(c); r; r = r->next) {
            // One counted child step is enough to keep the group step counted. A step with no
            // records at all also stays as it is, since any remains false.
            if (HistoryStep_counted(r->childStep)) return;
            any = true;
        }
    if (any) step->flags |= QU_HISTORY_STEP_UNCOUNTED;
}

// Records point straight at child steps, so a child must not trim by its own limit while the group
// may still name those steps. onTrim does it for the child, and onChildLeft gives the limit back.
void HistoryGroup_onChildJoined(EngineCore* engine, History*, History* child) { History_suspendLimit(engine, child); }

void forgetIn(HistoryChange* change, History* child) {
    for (; change; change = change->next)
        for (ChildStepRecord* r = firstRecord(change); r; r = r->next)
            if (r->child == child) r->child = nullptr;
}

// The child's records can sit in the pending change, in steps still open and in the tree of
// finished steps; a record missed in one of them would keep a pointer to a child that is gone.
void HistoryGroup_onChildLeft(EngineCore* engine, History* history, History* child) {
    History_resumeLimit(engine, child);
    HistoryGroup* group = groupOf(history);
    forgetIn(group->pending, child);
    for (uint32_t i = 0; i < history->openSteps.count; ++i) forgetIn(history->openSteps.entries[i].step->changes, child);
    // Every step of the tree, in preorder without a stack.
    HistoryStep* root = &history->root;
    // Goes to the first child if there is one, otherwise climbs until a sibling follows. For a
    // root with children A and B, and A1 below A, the order is root, A, A1, B; climbing back to
    // the root ends the walk.
    for (HistoryStep* step = root; step;) {
        forgetIn(step->changes, child);
        if (step->firstChild) {
            step = step->firstChild;
            continue;
        }
        while (step != root && !step->nextSibling) step = step->parent;
        step = step == root ? nullptr : step->nextSibling;
    }
}

void HistoryGroup_onChildStepAppended(EngineCore* engine, History* history, History* child, HistoryStep* step) {
    HistoryGroup* group = groupOf(history);
    if (!group->recording) return;
    // Held in the group while it is being built, so that onChildLeft and the destructor can reach
    // it.
    group->pending = History_allocChange(engine, history, 0);
    if (!group->pending) return;
    auto* record = static_cast<ChildStepRecord*>(BlockPool40_alloc(engine, recordPool(group)));
    if (!record) {
        History_freeChanges(engine, history, group->pending);
    } else {
        *record = {0, nullptr, child, step, nullptr};
        group->pending->payload = record;
        group->pendingLast = record;
        // Once added, the change belongs to the history. A refused one is still owned here and is
        // freed together with the record in its payload.
        if (!History_addChange(engine, history, group->pending, 0)) History_freeChanges(engine, history, group->pending);
    }
    // Needed on success as well: a pointer left here would make the destructor free a change that
    // a step already owns.
    group->pending = nullptr;
    group->pendingLast = nullptr;
}

// A null step matches any record of the child.
bool names(const HistoryStep* s, const History* child, const HistoryStep* step) {
    for (HistoryChange* c = s->changes; c; c = c->next)
        for (ChildStepRecord* r = firstRecord(c); r; r = r->next)
            if (r->child == child && (!step || r->childStep == step)) return true;
    return false;
}

bool severalChanges(const HistoryStep* s) { return s->changes && s->changes->next; }

// Takes S out of its place (its children take that place, in order) and
// puts it just below current, over current's former children: every step
// stays reachable exactly once.
void moveBelowCurrent(History* history, HistoryStep* s) {
    HistoryStep* parent = s->parent;
    // Holds the address of the pointer that leads to S, so a first child and a later sibling are
    // unlinked in the same way. S must have a parent, so the root cannot be moved.
    HistoryStep** link = &parent->firstChild;
    while (*link != s) link = &(*link)->nextSibling;
    if (HistoryStep* children = s->firstChild) {
        HistoryStep* last = children;
        for (HistoryStep* c = children; c; c = c->nextSibling) {
            c->parent = parent;
            last = c;
        }
        last->nextSibling = s->nextSibling;
        *link = children;
    } else {
        *link = s->nextSibling;
    }
    // In the chain root, A, B, C with C current, moving A gives root, B, C, A: B and C stay
    // applied, and A becomes the next step to redo.
    HistoryStep* current = history->current;
    s->firstChild = current->firstChild;
    for (HistoryStep* c = s->firstChild; c; c = c->nextSibling) c->parent = s;
    s->nextSibling = nullptr;
    s->parent = current;
    current->firstChild = s;
}

// The group moved its current step without History_applyPath, which would have told its parent. A
// group inside another group therefore has to report the move itself.
void tellParent(EngineCore* engine, History* history, HistoryStep* step, bool undone) {
    History* parent = history->parent;
    if (!parent) return;
    auto slot = undone ? History_methods(parent)->onChildStepUndone : History_methods(parent)->onChildStepRedone;
    if (slot) slot(engine, parent, history, step);
}

void HistoryGroup_onChildStepUndone(EngineCore* engine, History* history, History* child, HistoryStep* step) {
    HistoryGroup* group = groupOf(history);
    if (!group->recording) return;
    // The search starts at the current step and goes towards the root, so it looks at applied
    // steps only and finds the nearest one.
    HistoryStep* s = history->current;
    while (s && !names(s, child, step)) s = s->parent;
    if (!s) return;
    // A group step that covers several children is undone as a whole. If it holds A1 and B1 and
    // the user undoes A1 in A, then B is undone too, provided that it still stands on B1.
    if (severalChanges(s)) {
        RecordingOff off(group);
        for (HistoryChange* c = s->changes; c; c = c->next) {
            ChildStepRecord* r = firstRecord(c);
            // The child stands on this counted step, so History_undo takes back exactly this one
            // and no other.
            if (r && r->child && r->childStep != step && HistoryStep_counted(r->childStep) &&
                r->child->current == r->childStep)
                History_undo(engine, r->child);
        }
    }
    // In the plain case S stays where it is, as a child of the new current step, ready to be
    // redone. Deeper down, the later steps remain applied and S is moved below them.
    if (s == history->current) history->current = s->parent;
    else moveBelowCurrent(history, s);
    if (HistoryStep_counted(s)) --history->undoCount;
    tellParent(engine, history, s, true);
}

void HistoryGroup_onChildStepRedone(EngineCore* engine, History* history, History* child, HistoryStep* step) {
    HistoryGroup* group = groupOf(history);
    if (!group->recording) return;
    HistoryStep* s = nullptr;
    // Goes down along first children and looks at all siblings on each level; branches below the
    // other siblings are not searched.
    for (HistoryStep* level = history->current->firstChild; level && !s; level = level->firstChild)
        for (HistoryStep* sibling = level; sibling && !s; sibling = sibling->nextSibling)
            if (names(sibling, child, step)) s = sibling;
    if (!s) return;
    if (severalChanges(s)) {
        RecordingOff off(group);
        for (HistoryChange* c = s->changes; c; c = c->next) {
            ChildStepRecord* r = firstRecord(c);
            // Asks for the first child, not just for a matching parent, because History_redo takes
            // the first counted child and could otherwise follow another branch.
            if (r && r->child && r->childStep != step && HistoryStep_counted(r->childStep) &&
                r->child->current->firstChild == r->childStep)
                History_redo(engine, r->child);
        }
    }
    // With B below current C and A below B, redoing A turns C, B, A into C, A, B. Current then
    // moves one step down to A, and B can still be redone.
    if (s->parent != history->current) moveBelowCurrent(history, s);
    history->current = s;
    if (HistoryStep_counted(s)) ++history->undoCount;
    tellParent(engine, history, s, false);
}

const HistoryMethods kGroupMethods = {
    {HistoryGroup_destroy, &HistoryGroup_typeRecord},
    HistoryGroup_releasePayload,
    HistoryGroup_undoChange,
    HistoryGroup_redoChange,
    HistoryGroup_onTrim,
    HistoryGroup_onStepAppended,
    HistoryGroup_onChildJoined,
    HistoryGroup_onChildLeft,
    HistoryGroup_onChildStepAppended,
    HistoryGroup_onChildStepUndone,
    HistoryGroup_onChildStepRedone,
};
const ConstructorTable kGroupConstructors = {HistoryGroup_construct, nullptr, HistoryGroup_constructWithParams};
const ClassTable kGroupClass =
    ClassKit_table(ClassKit_instanceSize<HistoryGroup>, &kGroupMethods.header, &kGroupConstructors);

}  // namespace

// Names History as its base type, so functions that ask for a kHistoryTypeId instance take a group
// as well.
const TypeRecord HistoryGroup_typeRecord = ClassKit_class(kHistoryGroupTypeId, kHistoryTypeId, &kGroupClass);

}  // namespace qu

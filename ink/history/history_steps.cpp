// Opening, closing and cancelling steps, and recording changes. An open
// step holds the chain's lock from its begin to its end or cancel; only an
// outermost step is appended to the tree, nested ones merge into it.
#include "ink/history/history.h"

#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"

namespace qu {
namespace {

HistoryOpenStep* innermost(History* history) { return &history->openSteps.entries[history->openSteps.count - 1]; }

HistoryChange* lastOf(HistoryChange* change) {
    while (change->next) change = change->next;
    return change;
}

void linkChange(History* history, HistoryChange* change) {
    HistoryOpenStep* open = innermost(history);
    if (open->last) open->last->next = change;
    else open->step->changes = change;
    open->last = lastOf(change);
    history->lastChange = open->last;
}

}  // namespace

void History_appendStep(EngineCore* engine, History* history, HistoryStep* step) {
    HistoryStep* current = history->current;
    step->parent = current;
    step->nextSibling = current->firstChild;
    current->firstChild = step;
    history->current = step;
    if (History_methods(history)->onStepAppended) History_methods(history)->onStepAppended(engine, history, step);
    if (HistoryStep_counted(step)) ++history->undoCount;
    if (History* parent = history->parent) {
        // Children never trim themselves: the group trims them with itself.
        if (History_methods(parent)->onChildStepAppended)
            History_methods(parent)->onChildStepAppended(engine, parent, history, step);
    } else {
        History_trimToLimit(engine, history);
    }
}

bool History_beginStep(EngineCore* engine, History* history) {
    if (!History_lock(engine, history)) return false;
    bool outermost = history->openSteps.count == 0;
    if (outermost) {
        if (history->parent && !History_beginStep(engine, history->parent)) {
            History_unlock(engine, history);
            return false;
        }
        History_notify(engine, history, kListenerStepBegun);
    }
    HistoryStep* step = nullptr;
    if (history->openSteps.count == history->openSteps.capacity &&
        !GrowthRule_reserve(engine, history->openSteps.entries, history->openSteps.capacity,
                            uint64_t(history->openSteps.count) + 1)) {
    } else {
        step = History_allocStep(engine, history);
    }
    if (!step) {
        // The parent's step opened for this one closes again, empty.
        if (outermost && history->parent) History_cancelStep(engine, history->parent);
        History_unlock(engine, history);
        return false;
    }
    history->lastChange = nullptr;
    history->openSteps.entries[history->openSteps.count++] = {step, nullptr};
    return true;
}

bool History_endStep(EngineCore* engine, History* history, uint16_t flags, uint16_t tag) {
    if (history->openSteps.count == 0) return Error_fail(engine, QU_ERR_INVALID_STATE);
    HistoryOpenStep open = *innermost(history);
    if (history->openSteps.count == 1) {
        bool discarded = open.step->changes == nullptr;
        history->lastChange = nullptr;
        if (discarded) {
            History_freeStep(engine, history, open.step);
        } else {
            open.step->flags = flags;
            open.step->tag = tag;
            History_appendStep(engine, history, open.step);
        }
        bool ok = !history->parent || History_endStep(engine, history->parent, 0, 0);
        history->openSteps.count = 0;
        if (ok) History_notify(engine, history, kListenerStepEnded, discarded);
        History_unlock(engine, history);
        return ok;
    }
    HistoryOpenStep* enclosing = &history->openSteps.entries[history->openSteps.count - 2];
    if (open.step->changes) {
        if (enclosing->last) enclosing->last->next = open.step->changes;
        else enclosing->step->changes = open.step->changes;
        enclosing->last = open.last;
        open.step->changes = nullptr;
    }
    history->lastChange = enclosing->last;
    History_freeStep(engine, history, open.step);
    --history->openSteps.count;
    History_unlock(engine, history);
    return true;
}

// Reverts changes[from..to) newest first through slot 3, or applies them
// oldest first through slot 4; on a refusal, what this call already did is
// done back (newest first) so that the document and the history agree.
bool History_runChanges(EngineCore* engine, History* history, HistoryChange** changes, uint32_t count, bool undo) {
    auto revert = History_methods(history)->undoChange;
    auto apply = History_methods(history)->redoChange;
    if (undo) {
        for (uint32_t i = count; i-- > 0;) {
            if (revert && revert(engine, history, changes[i])) continue;
            for (uint32_t j = i + 1; j < count; ++j)
                if (apply) apply(engine, history, changes[j]);
            return false;
        }
        return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (apply && apply(engine, history, changes[i])) continue;
        for (uint32_t j = i; j-- > 0;)
            if (revert) revert(engine, history, changes[j]);
        return false;
    }
    return true;
}

// The step's changes in order, in the history's scratch list.
bool History_collectChanges(EngineCore* engine, History* history, HistoryStep* step) {
    history->scratch.count = 0;
    for (HistoryChange* change = step->changes; change; change = change->next) {
        if (history->scratch.count == history->scratch.capacity &&
            !GrowthRule_reserve(engine, history->scratch.items, history->scratch.capacity,
                                uint64_t(history->scratch.count) + 1))
            return false;
        history->scratch.items[history->scratch.count++] = change;
    }
    return true;
}

bool History_cancelStep(EngineCore* engine, History* history) {
    if (history->openSteps.count == 0) return true;
    History_notify(engine, history, kListenerBeforeChanges);
    HistoryOpenStep open = *innermost(history);
    if (!History_collectChanges(engine, history, open.step) ||
        !History_runChanges(engine, history, history->scratch.items, history->scratch.count, true)) {
        // The step stays open with its changes, and with it the lock it holds.
        History_notify(engine, history, kListenerAfterChanges);
        return false;
    }
    History_freeStep(engine, history, open.step);
    --history->openSteps.count;
    History_notify(engine, history, kListenerAfterChanges);
    bool ok = true;
    if (history->openSteps.count) {
        history->lastChange = innermost(history)->last;
    } else {
        history->lastChange = nullptr;
        History_notify(engine, history, kListenerStepCancelled);
        if (history->parent) ok = History_cancelStep(engine, history->parent);
    }
    History_unlock(engine, history);
    return ok;
}

bool History_addChange(EngineCore* engine, History* history, HistoryChange* change, uint8_t uncounted) {
    if (!change) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (history->openSteps.count) {
        linkChange(history, change);
        return true;
    }
    HistoryStep* step = History_allocStep(engine, history);
    if (!step) return false;
    step->flags = uncounted ? QU_HISTORY_STEP_UNCOUNTED : 0;
    step->changes = change;
    History_appendStep(engine, history, step);
    return true;
}

bool History_applyAndAddChange(EngineCore* engine, History* history, HistoryChange* change) {
    if (!change) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    // The cell is taken first, so that an applied change is always recorded.
    HistoryStep* step = history->openSteps.count ? nullptr : History_allocStep(engine, history);
    if (!history->openSteps.count && !step) return false;
    auto apply = History_methods(history)->redoChange;
    if (!apply || !apply(engine, history, change)) {
        if (step) BlockPool_free(History_stepPool(history), step, sizeof(HistoryStep));
        return false;
    }
    if (!step) {
        linkChange(history, change);
        return true;
    }
    step->changes = change;
    History_appendStep(engine, history, step);
    return true;
}

}  // namespace qu

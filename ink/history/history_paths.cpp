// Undo and redo paths, their application, and positions and serials. An
// uncounted step travels with its nearest counted neighbour: the undo path
// runs up to the nearest counted step, the redo path down the uncounted
// first-child chain below the counted step it redoes.
#include "ink/history/history.h"

#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"

namespace qu {
namespace {

// A path under construction: a few steps inline, more in engine memory.
class StepPath {
public:
    // Works in two ways. With out, steps go straight into the caller's array, whose memory is
    // reused and stays the caller's to free; without it, the path keeps its own storage.
    explicit StepPath(EngineCore* engine, HistoryStepArray* out = nullptr) : engine_(engine), out_(out) {
        if (out_) out_->count = 0;
    }
    ~StepPath() {
        if (!out_ && heap_.items) CoreServices_free(engine_, heap_.items);
    }
    StepPath(const StepPath&) = delete;
    StepPath& operator=(const StepPath&) = delete;

    bool push(HistoryStep* step) {
        HistoryStepArray& array = out_ ? *out_ : heap_;
        if (!out_ && !heap_.items && count_ < kInline) {
            inline_[count_++] = step;
            return true;
        }
        // Reached once, by the ninth step: room for 16 is reserved and the eight inline steps are
        // copied over. After that heap_.items is set and the inline array is no longer used.
        if (!out_ && !heap_.items) {
            if (!GrowthRule_reserve(engine_, heap_.items, heap_.capacity, kInline * 2)) return false;
            for (uint32_t i = 0; i < count_; ++i) heap_.items[i] = inline_[i];
            heap_.count = count_;
        }
        if (array.count == array.capacity &&
            !GrowthRule_reserve(engine_, array.items, array.capacity, uint64_t(array.count) + 1))
            return false;
        array.items[array.count++] = step;
        // Mirrors the array's count so that count() and last() work the same for all three kinds
        // of storage.
        count_ = array.count;
        return true;
    }
    // Keeps the memory, so that a loop building one path after another does not allocate each
    // time.
    void clear() {
        count_ = 0;
        if (out_) out_->count = 0;
        heap_.count = 0;
    }
    uint32_t count() const { return count_; }
    // The pointer may become stale with the next push, which can move the steps to other memory.
    HistoryStep* const* steps() const { return out_ ? out_->items : heap_.items ? heap_.items : inline_; }
    // The path must not be empty: 0 - 1 would wrap round to a huge index.
    HistoryStep* last() const { return steps()[count_ - 1]; }

private:
    static constexpr uint32_t kInline = 8;
    EngineCore* engine_;
    HistoryStepArray* out_;
    HistoryStepArray heap_{};
    HistoryStep* inline_[kInline];
    uint32_t count_ = 0;
};

// With counted A, then uncounted U1 and U2, and U2 current, the path is U2, U1, A. False means
// that a push failed. A path that ends at the root without a counted step is still built, and
// isApplicable turns it down because the root has no parent.
bool buildUndoPath(HistoryStep* start, StepPath& path) {
    path.clear();
    for (HistoryStep* step = start; step; step = step->parent) {
        if (!path.push(step)) return false;
        if (HistoryStep_counted(step)) break;
    }
    return true;
}

HistoryStep* firstCountedChild(HistoryStep* step) {
    for (HistoryStep* child = step->firstChild; child; child = child->nextSibling)
        if (HistoryStep_counted(child)) return child;
    return nullptr;
}

// For counted A followed by uncounted U1 and U2 and counted B, the path is A, U1, U2; B waits for
// the next redo.
bool pushRedoChain(HistoryStep* counted, StepPath& path) {
    if (!path.push(counted)) return false;
    for (HistoryStep* step = counted->firstChild; step && !HistoryStep_counted(step); step = step->firstChild)
        if (!path.push(step)) return false;
    return true;
}

bool buildRedoPath(HistoryStep* start, StepPath& path) {
    path.clear();
    if (HistoryStep_counted(start) || start->firstChild) {
        HistoryStep* next = firstCountedChild(start);
        // No counted child means nothing to redo: the path stays empty and the answer is still
        // true.
        return !next || pushRedoChain(next, path);
    }
    // An uncounted leaf: back up the uncounted chain to where a counted
    // branch may be redone.
    HistoryStep* walk = start;
    // Stops at a counted step, at an uncounted one whose children branch, or above the root. The
    // steps passed on the way are pushed because they must be undone first.
    while (walk && !HistoryStep_counted(walk) && (!walk->firstChild || !walk->firstChild->nextSibling)) {
        if (!path.push(walk)) return false;
        walk = walk->parent;
    }
    HistoryStep* next = walk ? firstCountedChild(walk) : nullptr;
    if (!next) {
        // The steps collected so far would just undo without redoing anything, so they are
        // dropped.
        path.clear();
        return true;
    }
    return pushRedoChain(next, path);
}

// A dry run of History_applyPath that changes nothing. An empty path is not applicable, which
// callers read as nothing to do.
bool isApplicable(const History* history, HistoryStep* const* steps, uint32_t count) {
    if (count == 0) return false;
    const HistoryStep* running = history->current;
    for (uint32_t i = 0; i < count; ++i) {
        if (steps[i] == running) {
            if (!running->parent) return false;
            running = running->parent;
        } else {
            // Asks for some child, not for this very step among the children, so the path has to
            // come from the builders above.
            if (!running->firstChild) return false;
            running = steps[i];
        }
    }
    return true;
}

void tellParent(EngineCore* engine, History* history, HistoryStep* step, bool undone) {
    History* parent = history->parent;
    if (!parent) return;
    auto slot = undone ? History_methods(parent)->onChildStepUndone : History_methods(parent)->onChildStepRedone;
    if (slot) slot(engine, parent, history, step);
}

// Undoes (or redoes) one whole step; false with nothing of it left done.
bool runStep(EngineCore* engine, History* history, HistoryStep* step, bool undo) {
    // Collecting fills the history's scratch array, which the second call reads at once; the order
    // of the two calls matters.
    return History_collectChanges(engine, history, step) &&
           History_runChanges(engine, history, history->scratch.items, history->scratch.count, undo);
}

bool runPath(EngineCore* engine, History* history, bool redo) {
    if (history->openSteps.count) return Error_fail(engine, QU_ERR_INVALID_STATE);
    // Taken before the path is built, so that building, checking and applying all see the same
    // current step.
    if (!History_lock(engine, history)) return false;
    StepPath path(engine);
    bool built = redo ? buildRedoPath(history->current, path) : buildUndoPath(history->current, path);
    // A path that was built but cannot be applied leaves ok true: having nothing to undo or redo
    // is no failure. False stands for a failed build or a step that could not be run.
    bool ok = built;
    if (built && isApplicable(history, path.steps(), path.count()))
        ok = History_applyPath(engine, history, path.steps(), path.count());
    History_unlock(engine, history);
    return ok;
}

}  // namespace

// The caller frees the items, also after false, since some steps may have been stored by then.
bool History_getUndoPath(EngineCore* engine, History* history, HistoryStepArray* out) {
    if (!out) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    StepPath path(engine, out);
    return buildUndoPath(history->current, path);
}

bool History_getRedoPath(EngineCore* engine, History* history, HistoryStepArray* out) {
    if (!out) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    StepPath path(engine, out);
    return buildRedoPath(history->current, path);
}

bool History_isPathApplicable(EngineCore*, History* history, const HistoryStepArray* path) {
    return path && isApplicable(history, path->items, path->count);
}

bool History_canUndo(EngineCore* engine, History* history) {
    // Answers false without an error, while runPath records INVALID_STATE for the same condition.
    if (history->openSteps.count) return false;
    StepPath path(engine);
    return buildUndoPath(history->current, path) && isApplicable(history, path.steps(), path.count());
}

bool History_canRedo(EngineCore* engine, History* history) {
    if (history->openSteps.count) return false;
    StepPath path(engine);
    return buildRedoPath(history->current, path) && isApplicable(history, path.steps(), path.count());
}

bool History_undo(EngineCore* engine, History* history) { return runPath(engine, history, false); }
bool History_redo(EngineCore* engine, History* history) { return runPath(engine, history, true); }

bool History_applyPath(EngineCore* engine, History* history, HistoryStep* const* steps, uint32_t count) {
    if (count == 0 || !steps) return false;
    // From here on failures break out of the loop instead of returning, so that the state goes
    // back to idle and the listener's before call is followed by its after call.
    history->state = QU_HISTORY_STATE_APPLYING;
    History_notify(engine, history, kListenerBeforeChanges);
    // The position is tracked apart from history->current, which changes only after the whole path
    // has succeeded.
    HistoryStep* running = history->current;
    uint32_t done = 0;
    bool ok = true;
    for (; done < count; ++done) {
        HistoryStep* step = steps[done];
        bool undo = step == running;
        if (undo ? !running->parent : !running->firstChild) {
            ok = false;
            break;
        }
        if (!runStep(engine, history, step, undo)) {
            ok = false;
            break;
        }
        // Uncounted steps move the position but not the count, which History_getSerialAt relies
        // on.
        if (HistoryStep_counted(step)) undo ? --history->undoCount : ++history->undoCount;
        running = undo ? step->parent : step;
        // Told after the step's changes have run, so that a parent does not follow a step that
        // failed.
        tellParent(engine, history, step, undo);
    }
    if (ok) {
        history->current = running;
    } else {
        // Done back newest first, so that current and the document agree.
        while (done-- > 0) {
            HistoryStep* step = steps[done];
            // After an undo the position is the step's parent, after a redo it is the step itself.
            // If path U, B fails at B, the position is U's parent, so U was undone and is now
            // redone.
            bool wasUndo = running == step->parent && step != running;
            if (!runStep(engine, history, step, !wasUndo)) break;
            if (HistoryStep_counted(step)) wasUndo ? ++history->undoCount : --history->undoCount;
            running = wasUndo ? step : step->parent;
            // Reports the opposite move, so that a parent which followed the step goes back as
            // well.
            tellParent(engine, history, step, !wasUndo);
        }
    }
    history->state = QU_HISTORY_STATE_IDLE;
    History_notify(engine, history, kListenerAfterChanges);
    return ok;
}

// ---- Positions and serials -------------------------------------------------------------

int32_t History_countRedoSteps(EngineCore* engine, History* history) {
    StepPath path(engine);
    HistoryStep* from = history->current;
    int32_t count = 0;
    for (;;) {
        // Walks on from the end of the last path without touching current. An empty path ends the
        // count; -1 means that a path could not be built.
        if (!buildRedoPath(from, path)) return -1;
        if (path.count() == 0) return count;
        ++count;
        from = path.last();
    }
}

namespace {

// A redo path may open with uncounted steps that are undone on the way, so the first counted step
// gives the serial. A path without one, such as an undo path ending at an uncounted root, gives
// its last step's serial.
uint32_t firstCountedSerial(const StepPath& path) {
    for (uint32_t i = 0; i < path.count(); ++i)
        if (HistoryStep_counted(path.steps()[i])) return path.steps()[i]->serial;
    return path.last()->serial;
}

}  // namespace

bool History_getSerialAt(EngineCore* engine, History* history, int32_t position, uint32_t* serial) {
    if (!serial) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    *serial = 0;
    if (position < 0) return Error_fail(engine, QU_ERR_OUT_OF_RANGE);
    // Positions include the steps already trimmed. With 5 trimmed and an undo count of 3, current
    // is at 8; going back is possible to 5, and position 4 is out of range.
    int64_t at = int64_t(history->trimmedCount) + history->undoCount;
    StepPath path(engine);
    uint32_t found = 0;
    if (position <= at) {
        int64_t back = at - position;
        if (back > history->undoCount) return Error_fail(engine, QU_ERR_OUT_OF_RANGE);
        HistoryStep* from = history->current;
        // Runs back + 1 times because the first path names the current position. From 8 to 6, back
        // is 2 and the three rounds find 8, 7 and 6.
        for (int64_t i = 0; i <= back && from; ++i) {
            if (!buildUndoPath(from, path)) return false;
            if (path.count() == 0) return Error_fail(engine, QU_ERR_OUT_OF_RANGE);
            found = firstCountedSerial(path);
            from = path.last()->parent;
        }
    } else {
        int64_t ahead = position - at;
        // Counted beforehand, so that the loop below does not meet an empty path, on which last()
        // would fail.
        int32_t reachable = History_countRedoSteps(engine, history);
        if (reachable < 0) return false;
        if (ahead > reachable) return Error_fail(engine, QU_ERR_OUT_OF_RANGE);
        HistoryStep* from = history->current;
        for (int64_t i = 0; i < ahead; ++i) {
            if (!buildRedoPath(from, path)) return false;
            from = path.last();
        }
        // Path still holds the last round's steps, and ahead is at least 1 here, so there was a
        // last round.
        found = firstCountedSerial(path);
    }
    *serial = found;
    return true;
}

}  // namespace qu

// History: its cells, construction, the chain of parents and its lock, and
// the step limit with trimming. Steps, paths and the public tables live in
// the neighbouring files.
#include "ink/history/history.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/thread/thread_service.h"

namespace qu {
namespace {

Mutex* Mutex_create(EngineCore* engine) {
    auto* mutex = static_cast<Mutex*>(CoreServices_allocate(engine, ThreadService_mutexSize(), 1));
    if (!mutex) return nullptr;
    if (Mutex_init(mutex)) return mutex;
    CoreServices_free(engine, mutex);
    return Error_fail(engine, QU_ERR_INTERNAL, nullptr);
}

void Mutex_free(EngineCore* engine, Mutex* mutex) {
    if (!mutex) return;
    Mutex_destroy(mutex);
    CoreServices_free(engine, mutex);
}

bool constructHistory(EngineCore* engine, void* object, bool createMutex) {
    if (!RefCountedObject_construct(engine, object)) return false;
    auto* history = static_cast<History*>(object);
    std::memset(reinterpret_cast<uint8_t*>(history) + sizeof(RefCountedObject), 0,
                sizeof(History) - sizeof(RefCountedObject));
    history->current = &history->root;
    history->nextSerial = 1;
    history->maxSteps = QU_HISTORY_DEFAULT_MAX_STEPS;
    history->hysteresis = QU_HISTORY_DEFAULT_HYSTERESIS;
    History_updateLimit(history);
    if (createMutex && !(history->mutex = Mutex_create(engine))) {
        RefCountedObject_destroy(engine, object);
        return false;
    }
    return true;
}

}  // namespace

bool History_construct(EngineCore* engine, void* history) { return constructHistory(engine, history, true); }

bool History_constructWithParams(EngineCore* engine, void* history, const void* params, uint64_t size) {
    if (!params || size < sizeof(HistoryParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    return constructHistory(engine, history, static_cast<const HistoryParams*>(params)->createMutex != 0);
}

void History_destroy(EngineCore* engine, void* object) {
    auto* history = static_cast<History*>(object);
    History_freeSubtree(engine, history, &history->root);
    if (History* parent = history->parent) {
        history->parent = nullptr;
        if (History_methods(parent)->onChildLeft) History_methods(parent)->onChildLeft(engine, parent, history);
        RefCountedObject_release(engine, parent);
    }
    Mutex_free(engine, history->mutex);
    history->mutex = nullptr;
    for (uint32_t i = history->openSteps.count; i-- > 0;) History_freeStep(engine, history, history->openSteps.entries[i].step);
    CoreServices_free(engine, history->openSteps.entries);
    CoreServices_free(engine, history->scratch.items);
    history->openSteps = {};
    history->scratch = {};
    BlockPool_freeAll(engine, History_changePool(history));
    BlockPool_freeAll(engine, History_stepPool(history));
    if (history->listener) RefCountedObject_release(engine, history->listener);
    history->listener = nullptr;
    RefCountedObject_destroy(engine, object);
}

// ---- Cells ---------------------------------------------------------------------------

HistoryChange* History_allocChange(EngineCore* engine, History* history, uint64_t value) {
    auto* change = static_cast<HistoryChange*>(BlockPool24_alloc(engine, History_changePool(history)));
    if (change) *change = {value, nullptr, nullptr};
    return change;
}

void History_freeChanges(EngineCore* engine, History* history, HistoryChange* change) {
    auto release = History_methods(history)->releasePayload;
    while (change) {
        HistoryChange* next = change->next;
        for (void* payload = change->payload; payload;) {
            void* following = static_cast<void**>(payload)[1];
            if (release) release(engine, history, payload);
            payload = following;
        }
        BlockPool_free(History_changePool(history), change, sizeof(HistoryChange));
        change = next;
    }
}

HistoryStep* History_allocStep(EngineCore* engine, History* history) {
    auto* step = static_cast<HistoryStep*>(BlockPool40_alloc(engine, History_stepPool(history)));
    if (step) *step = {nullptr, nullptr, nullptr, nullptr, history->nextSerial++, 0, 0};
    return step;
}

void History_freeStep(EngineCore* engine, History* history, HistoryStep* step) {
    if (!step) return;
    History_freeChanges(engine, history, step->changes);
    BlockPool_free(History_stepPool(history), step, sizeof(HistoryStep));
}

void History_freeSubtree(EngineCore* engine, History* history, HistoryStep* top) {
    if (!top) return;
    // Iterative: a history may hold a million steps in one chain. A freed
    // step's children take its place in the list still to free.
    HistoryStep* pending = top->firstChild;
    top->firstChild = nullptr;
    while (pending) {
        HistoryStep* step = pending;
        if (HistoryStep* child = step->firstChild) {
            HistoryStep* last = child;
            while (last->nextSibling) last = last->nextSibling;
            last->nextSibling = step->nextSibling;
            pending = child;
        } else {
            pending = step->nextSibling;
        }
        History_freeStep(engine, history, step);
    }
}

// ---- Chain, lock and listener ------------------------------------------------------------

History* History_root(History* history) {
    while (history->parent) history = history->parent;
    return history;
}

bool History_setParent(EngineCore* engine, History* history, History* parent) {
    if (parent && !RefCountedObject_retain(engine, parent)) return false;
    if (History* old = history->parent) {
        history->parent = nullptr;
        if (History_methods(old)->onChildLeft) History_methods(old)->onChildLeft(engine, old, history);
        RefCountedObject_release(engine, old);
    }
    if (parent) {
        history->parent = parent;
        if (History_methods(parent)->onChildJoined) History_methods(parent)->onChildJoined(engine, parent, history);
        if (history->parent) {
            Mutex_free(engine, history->mutex);
            history->mutex = nullptr;
        }
        return true;
    }
    return history->mutex || (history->mutex = Mutex_create(engine)) != nullptr;
}

bool History_lock(EngineCore*, History* history) {
    History* root = History_root(history);
    if (root->mutex) Mutex_lock(root->mutex);
    return true;
}

bool History_unlock(EngineCore*, History* history) {
    History* root = History_root(history);
    if (root->mutex) Mutex_unlock(root->mutex);
    return true;
}

void History_takeMutex(EngineCore* engine, History* history, History* target) {
    if (!target || target == history) return;
    Mutex_free(engine, target->mutex);
    target->mutex = history->mutex;
    history->mutex = nullptr;
}

bool History_setListener(EngineCore* engine, History* history, void* listener) {
    if (listener && !RefCountedObject_retain(engine, listener)) return false;
    if (history->listener) RefCountedObject_release(engine, history->listener);
    history->listener = listener;
    return true;
}

void History_notify(EngineCore* engine, History* history, HistoryListenerCall call, uint8_t discarded) {
    if (!history->listener) return;
    void* served = nullptr;
    auto* functions = static_cast<const IHistoryListenerFunctions*>(
        Object_queryInstanceInterface(engine, history->listener, kIHistoryListenerTypeId, &served));
    if (!functions || !served) return;
    switch (call) {
        case kListenerStepBegun: if (functions->stepBegun) functions->stepBegun(engine, served); break;
        case kListenerStepEnded: if (functions->stepEnded) functions->stepEnded(engine, served, discarded); break;
        case kListenerStepCancelled: if (functions->stepCancelled) functions->stepCancelled(engine, served); break;
        case kListenerBeforeChanges: if (functions->beforeChanges) functions->beforeChanges(engine, served); break;
        case kListenerAfterChanges: if (functions->afterChanges) functions->afterChanges(engine, served); break;
        case kListenerBeforeTrim: if (functions->beforeTrim) functions->beforeTrim(engine, served); break;
        case kListenerAfterTrim: if (functions->afterTrim) functions->afterTrim(engine, served); break;
    }
}

uint32_t History_getState(EngineCore*, History* history) { return history->state; }

// ---- Limits and trimming ------------------------------------------------------------------

void History_updateLimit(History* history) {
    if (history->maxSteps < 1 || history->suspendCount != 0) {
        history->limit = QU_HISTORY_NO_LIMIT;
        return;
    }
    uint64_t limit = uint64_t(history->maxSteps) * history->hysteresis / 256;
    history->limit = limit > uint64_t(QU_HISTORY_NO_LIMIT) ? QU_HISTORY_NO_LIMIT : int32_t(limit);
}

uint32_t History_countUndoSteps(const History* history) {
    uint32_t count = 0;
    for (const HistoryStep* step = history->current; step != &history->root; step = step->parent)
        count += HistoryStep_counted(step);
    return count;
}

void History_trimToLimit(EngineCore* engine, History* history) {
    if (history->limit < 0 || int64_t(history->undoCount) <= int64_t(history->limit)) return;
    // Keep maxSteps counted steps; a walk that passes the root trims nothing.
    HistoryStep* step = history->current;
    for (int32_t passed = 0; passed < history->maxSteps; step = step->parent) {
        if (step == &history->root) return;
        passed += HistoryStep_counted(step);
    }
    History_trimBefore(engine, history, step);
}

void History_trimBefore(EngineCore* engine, History* history, HistoryStep* trimPoint) {
    if (!trimPoint) return;
    HistoryStep* root = &history->root;
    bool belowCurrent = false, aboveCurrent = false;
    for (HistoryStep* step = trimPoint; step; step = step->parent)
        if (step == history->current) belowCurrent = true;
    if (!belowCurrent)
        for (HistoryStep* step = history->current; step; step = step->parent)
            if (step == trimPoint) aboveCurrent = true;
    // A step on another branch would free the current step with it.
    if (!belowCurrent && !aboveCurrent) return;
    history->state = QU_HISTORY_STATE_TRIMMING;
    History_notify(engine, history, kListenerBeforeTrim);
    if (History_methods(history)->onTrim) History_methods(history)->onTrim(engine, history, trimPoint);
    HistoryStep* kept = trimPoint;
    if (belowCurrent) {
        while (kept->firstChild) kept = kept->firstChild;
        history->current = root;
    }
    if (kept != root) {
        root->flags = kept->flags;
        root->tag = kept->tag;
        if (!kept->firstChild) root->serial = kept->serial;
        HistoryStep* children = kept->firstChild;
        kept->firstChild = nullptr;
        History_freeSubtree(engine, history, root);
        root->firstChild = children;
        for (HistoryStep* child = children; child; child = child->nextSibling) child->parent = root;
    }
    uint32_t before = history->undoCount;
    history->undoCount = History_countUndoSteps(history);
    if (before > history->undoCount) history->trimmedCount += before - history->undoCount;
    History_notify(engine, history, kListenerAfterTrim);
    history->state = QU_HISTORY_STATE_IDLE;
}

bool History_setMaxSteps(EngineCore* engine, History* history, int32_t maxSteps) {
    if (maxSteps < 0) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    History* root = History_root(history);
    root->maxSteps = maxSteps;
    History_updateLimit(root);
    History_trimToLimit(engine, root);
    return true;
}

bool History_setHysteresis(EngineCore* engine, History* history, float factor) {
    // Refused before rounding, so that 0.999 does not round up to 1.0; NaN
    // fails the comparison too.
    if (!(factor >= 1.0f)) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    float scaled = factor * 256.0f + 0.5f;
    uint32_t hysteresis = scaled >= 4294967040.0f ? 0xFFFFFF00u : uint32_t(scaled);
    History* root = History_root(history);
    root->hysteresis = hysteresis;
    History_updateLimit(root);
    History_trimToLimit(engine, root);
    return true;
}

int32_t History_getMaxSteps(EngineCore*, History* history) { return History_root(history)->maxSteps; }
float History_getHysteresis(EngineCore*, History* history) { return float(History_root(history)->hysteresis) / 256.0f; }

void History_suspendLimit(EngineCore*, History* history) {
    ++history->suspendCount;
    History_updateLimit(history);
}

void History_resumeLimit(EngineCore*, History* history) {
    if (--history->suspendCount == 0) History_updateLimit(history);
}

bool History_clear(EngineCore* engine, History* history) {
    History_lock(engine, history);
    bool ok = true;
    if (history->parent) ok = History_clear(engine, history->parent);
    else History_trimBefore(engine, history, history->current);
    History_unlock(engine, history);
    return ok;
}

bool History_isEmpty(EngineCore*, History* history) {
    return history->current == &history->root && !history->root.firstChild;
}

uint32_t History_getUndoCount(EngineCore*, History* history) { return history->undoCount; }
uint32_t History_getPosition(EngineCore*, History* history) { return history->trimmedCount + history->undoCount; }
uint32_t History_getCurrentSerial(EngineCore*, History* history) { return history->current->serial; }

}  // namespace qu

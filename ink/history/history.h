// The undo/redo machine (History, type 112, abstract): a tree of steps under
// an embedded root, where a new step becomes the current step's first child
// so that undone branches stay reachable as older siblings. Changes are
// opaque; a subclass reverts, reapplies and frees them through its virtual
// slots. Histories chain: a child reports its steps to its parent and the
// chain shares the root history's recursive mutex.
#pragma once

#include <quillora/quillora.h>

#include "core/memory/block_pool.h"

namespace qu {

constexpr uint32_t kHistoryTypeId = QU_TYPE_HISTORY;
constexpr uint32_t kIHistoryTypeId = QU_TYPE_IHISTORY;
constexpr uint32_t kIHistoryOwnerTypeId = QU_TYPE_IHISTORY_OWNER;
constexpr uint32_t kIHistoryListenerTypeId = QU_TYPE_IHISTORY_LISTENER;

using ::History;
using ::HistoryChange;
using ::HistoryMethods;
using ::HistoryStep;
using ::HistoryStepArray;

static_assert(sizeof(BlockPoolRecord) == sizeof(BlockPool), "the public pool record is the pool's directory");

inline const HistoryMethods* History_methods(const History* history) {
    return reinterpret_cast<const HistoryMethods*>(history->base.methods);
}
inline BlockPool* History_changePool(History* history) { return reinterpret_cast<BlockPool*>(&history->changePool); }
inline BlockPool* History_stepPool(History* history) { return reinterpret_cast<BlockPool*>(&history->stepPool); }
inline bool HistoryStep_counted(const HistoryStep* step) { return !(step->flags & QU_HISTORY_STEP_UNCOUNTED); }

// Constructors and destructor, run by subclasses too.
bool History_construct(EngineCore* engine, void* history);
bool History_constructWithParams(EngineCore* engine, void* history, const void* params, uint64_t size);
void History_destroy(EngineCore* engine, void* history);

// The type's function table, in its order.
bool History_setParent(EngineCore* engine, History* history, History* parent);
HistoryChange* History_allocChange(EngineCore* engine, History* history, uint64_t value);
void History_freeChanges(EngineCore* engine, History* history, HistoryChange* change);
HistoryStep* History_allocStep(EngineCore* engine, History* history);
void History_freeStep(EngineCore* engine, History* history, HistoryStep* step);
void History_freeSubtree(EngineCore* engine, History* history, HistoryStep* step);
bool History_clear(EngineCore* engine, History* history);
bool History_canUndo(EngineCore* engine, History* history);
bool History_undo(EngineCore* engine, History* history);
bool History_canRedo(EngineCore* engine, History* history);
bool History_redo(EngineCore* engine, History* history);
bool History_getUndoPath(EngineCore* engine, History* history, HistoryStepArray* out);
bool History_getRedoPath(EngineCore* engine, History* history, HistoryStepArray* out);
bool History_isPathApplicable(EngineCore* engine, History* history, const HistoryStepArray* path);
bool History_applyPath(EngineCore* engine, History* history, HistoryStep* const* steps, uint32_t count);
bool History_beginStep(EngineCore* engine, History* history);
bool History_endStep(EngineCore* engine, History* history, uint16_t flags, uint16_t tag);
bool History_cancelStep(EngineCore* engine, History* history);
bool History_addChange(EngineCore* engine, History* history, HistoryChange* change, uint8_t uncounted);
bool History_applyAndAddChange(EngineCore* engine, History* history, HistoryChange* change);
uint32_t History_getCurrentSerial(EngineCore* engine, History* history);
bool History_getSerialAt(EngineCore* engine, History* history, int32_t position, uint32_t* serial);
uint32_t History_getUndoCount(EngineCore* engine, History* history);
int32_t History_countRedoSteps(EngineCore* engine, History* history);
uint32_t History_getPosition(EngineCore* engine, History* history);
int32_t History_getMaxSteps(EngineCore* engine, History* history);
bool History_setMaxSteps(EngineCore* engine, History* history, int32_t maxSteps);
bool History_isEmpty(EngineCore* engine, History* history);
float History_getHysteresis(EngineCore* engine, History* history);
bool History_setHysteresis(EngineCore* engine, History* history, float factor);
void History_suspendLimit(EngineCore* engine, History* history);
void History_resumeLimit(EngineCore* engine, History* history);
void History_trimBefore(EngineCore* engine, History* history, HistoryStep* step);
uint32_t History_getState(EngineCore* engine, History* history);
bool History_lock(EngineCore* engine, History* history);
bool History_unlock(EngineCore* engine, History* history);
bool History_setListener(EngineCore* engine, History* history, void* listener);
void History_takeMutex(EngineCore* engine, History* history, History* target);

// Shared by the files of the history.
enum HistoryListenerCall : uint32_t {
    kListenerStepBegun,
    kListenerStepEnded,
    kListenerStepCancelled,
    kListenerBeforeChanges,
    kListenerAfterChanges,
    kListenerBeforeTrim,
    kListenerAfterTrim,
};
void History_notify(EngineCore* engine, History* history, HistoryListenerCall call, uint8_t discarded = 0);
// Links a finished step as current, counts it, and trims or reports it.
void History_appendStep(EngineCore* engine, History* history, HistoryStep* step);
// The topmost parent of the chain.
History* History_root(History* history);
// Recomputes the effective limit from maxSteps, hysteresis and suspendCount.
void History_updateLimit(History* history);
// Trims the root history when its undo count is above its limit.
void History_trimToLimit(EngineCore* engine, History* history);
// Reverts changes newest first (undo) or applies them oldest first; on a
// refusal what this call did is done back before it answers false.
bool History_runChanges(EngineCore* engine, History* history, HistoryChange** changes, uint32_t count, bool undo);
// The step's changes in order, in the history's scratch list.
bool History_collectChanges(EngineCore* engine, History* history, HistoryStep* step);
// Counted steps from current up to, not including, the root step.
uint32_t History_countUndoSteps(const History* history);

extern const HistoryFunctions History_functions;
extern const HistoryMethods History_ownMethods;
extern const ConstructorTable History_constructors;
extern const TypeRecord History_typeRecord;
extern const TypeRecord IHistory_typeRecord;
extern const TypeRecord IHistoryOwner_typeRecord;
extern const TypeRecord IHistoryListener_typeRecord;

}  // namespace qu

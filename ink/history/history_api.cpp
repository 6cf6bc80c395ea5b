// History's function table and type record, and the public interfaces
// through which callers drive a history (IHistory) or reach the history of
// an object that owns one (IHistoryOwner).
#include "core/api/api_support.h"
#include "core/engine/core_services.h"
#include "core/object/reference_table.h"
#include "core/type/class_kit.h"
#include "ink/history/history.h"

namespace qu {

// Lets callers reach a history in three ways: through the class's own function table, through
// IHistory on a reference to the history, and through IHistoryOwner on an object that has one. An
// IHistory call turns its two references into an engine and a History through HistoryCall, then
// hands over to the matching History_ function; a reference that does not resolve gives false or a
// negative number. The owner calls first ask the object's own implementation for its history. The
// type records at the end tie these tables to their type ids.
const HistoryFunctions History_functions = {
    History_setParent,      History_allocChange,     History_freeChanges,        History_allocStep,
    History_freeStep,       History_freeSubtree,     History_clear,              History_canUndo,
    History_undo,           History_canRedo,         History_redo,               History_getUndoPath,
    History_getRedoPath,    History_isPathApplicable, History_applyPath,         History_beginStep,
    History_endStep,        History_cancelStep,      History_addChange,          History_applyAndAddChange,
    History_getCurrentSerial, History_getSerialAt,   History_getUndoCount,       History_countRedoSteps,
    History_getPosition,    History_getMaxSteps,     History_setMaxSteps,        History_isEmpty,
    History_getHysteresis,  History_setHysteresis,   History_suspendLimit,       History_resumeLimit,
    History_trimBefore,     History_getState,        History_lock,               History_unlock,
    History_setListener,    History_takeMutex,
};

// History leaves the virtual slots empty: subclasses fill them.
const HistoryMethods History_ownMethods = {{History_destroy, &History_typeRecord}, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const ConstructorTable History_constructors = {History_construct, nullptr, History_constructWithParams};

namespace {

// ---- IHistory -------------------------------------------------------------------------

struct HistoryCall {
    // Members are initialised in the order of their declaration, so call must stay declared before
    // history: the second initialiser already uses it. The lookup asks for an instance of
    // kHistoryTypeId, which also admits subclasses such as HistoryGroup.
    explicit HistoryCall(ObjectReference* handle, ObjectReference* reference)
        : call(handle), history(call.instanceOf<History>(reference, kHistoryTypeId)) {}
    EngineCore* engine() const { return call.engine(); }
    ApiCall call;
    // Null when the reference did not give a History; the wrappers test this before they go on.
    History* history;
};

// Three answers in one integer: 1 or 0 from History_canUndo, and -1 when there is no history to
// ask. An open step gives 0, not -1.
int32_t IHistory_canUndo(ObjectReference* e, ObjectReference* h) {
    HistoryCall c(e, h);
    return c.history ? History_canUndo(c.engine(), c.history) : -1;
}
// True does not prove that a step was undone: with nothing to undo, runPath does no work and still
// answers true. Callers who need to know ask IHistory_canUndo first.
bool IHistory_undo(ObjectReference* e, ObjectReference* h) {
    HistoryCall c(e, h);
    return c.history && History_undo(c.engine(), c.history);
}
int32_t IHistory_canRedo(ObjectReference* e, ObjectReference* h) {
    HistoryCall c(e, h);
    return c.history ? History_canRedo(c.engine(), c.history) : -1;
}
bool IHistory_redo(ObjectReference* e, ObjectReference* h) {
    HistoryCall c(e, h);
    return c.history && History_redo(c.engine(), c.history);
}
bool IHistory_beginStep(ObjectReference* e, ObjectReference* h) {
    HistoryCall c(e, h);
    return c.history && History_beginStep(c.engine(), c.history);
}
bool IHistory_endStepWithTag(ObjectReference* e, ObjectReference* h, uint16_t flags, uint16_t tag) {
    HistoryCall c(e, h);
    return c.history && History_endStep(c.engine(), c.history, flags, tag);
}
bool IHistory_endStep(ObjectReference* e, ObjectReference* h) { return IHistory_endStepWithTag(e, h, 0, 0); }
// The flag keeps the step out of the undo count, so that it is undone and redone together with a
// counted neighbour instead of by itself.
bool IHistory_endStepUncounted(ObjectReference* e, ObjectReference* h) {
    return IHistory_endStepWithTag(e, h, QU_HISTORY_STEP_UNCOUNTED, 0);
}
bool IHistory_cancelStep(ObjectReference* e, ObjectReference* h) {
    HistoryCall c(e, h);
    return c.history && History_cancelStep(c.engine(), c.history);
}
// The cast keeps both branches signed, so that -1 reaches the caller as the failure value.
int32_t IHistory_getUndoCount(ObjectReference* e, ObjectReference* h) {
    HistoryCall c(e, h);
    return c.history ? int32_t(History_getUndoCount(c.engine(), c.history)) : -1;
}
int32_t IHistory_getMaxSteps(ObjectReference* e, ObjectReference* h) {
    HistoryCall c(e, h);
    return c.history ? History_getMaxSteps(c.engine(), c.history) : -1;
}
bool IHistory_setMaxSteps(ObjectReference* e, ObjectReference* h, int32_t maxSteps) {
    HistoryCall c(e, h);
    return c.history && History_setMaxSteps(c.engine(), c.history, maxSteps);
}
float IHistory_getHysteresis(ObjectReference* e, ObjectReference* h) {
    HistoryCall c(e, h);
    return c.history ? History_getHysteresis(c.engine(), c.history) : -1.0f;
}
bool IHistory_setHysteresis(ObjectReference* e, ObjectReference* h, float factor) {
    HistoryCall c(e, h);
    return c.history && History_setHysteresis(c.engine(), c.history, factor);
}
bool IHistory_clear(ObjectReference* e, ObjectReference* h) {
    HistoryCall c(e, h);
    return c.history && History_clear(c.engine(), c.history);
}

// The steps of the next undo or redo, the running position moving with
// each so that every record says which way its step goes.
int32_t stepInfos(ObjectReference* e, ObjectReference* h, HistoryStepInfo* out, int32_t max, bool redo) {
    // Answers the number of steps in the path, 0 when there is nothing to do, or -1 on an error.
    // The number comes back even when the records do not fit, so a caller can ask with max 0 and a
    // null out, then call again with enough room.
    HistoryCall c(e, h);
    if (!c.history) return -1;
    EngineCore* engine = c.engine();
    if (max < 0) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    // StepPath appends into this array without taking ownership, so the memory belongs to this
    // function. From here on errors set n instead of returning, because the free at the end must
    // be reached.
    HistoryStepArray path{};
    bool built = redo ? History_getRedoPath(engine, c.history, &path) : History_getUndoPath(engine, c.history, &path);
    int32_t n = -1;
    if (built) {
        // An empty path is not applicable either, so having nothing to undo or redo gives 0 and no
        // error.
        n = History_isPathApplicable(engine, c.history, &path) ? int32_t(path.count) : 0;
        // All or nothing: with a path of 3 steps and max 2, no record is written and 3 is
        // returned.
        if (n > 0 && max >= n) {
            // The test covers all max records, not just the n that are written, so the caller must
            // own the whole buffer it declares. Widening max first keeps the product from
            // overflowing 32 bits.
            if (!out || !CoreServices_isWritable(engine, out, uint64_t(max) * sizeof(HistoryStepInfo))) {
                n = Error_fail(engine, QU_ERR_INVALID_POINTER, -1);
            } else {
                const HistoryStep* running = c.history->current;
                for (int32_t i = 0; i < n; ++i) {
                    const HistoryStep* step = path.items[i];
                    // Same rule as in History_applyPath: a step equal to the running position is
                    // undone, another one is redone. From an uncounted leaf U whose parent P also
                    // has a counted child B, the redo path is U, B; U gets 0 and moves the
                    // position to P, then B gets 1.
                    bool forward = step != running;
                    out[i] = {step->serial, step->flags, step->tag, uint16_t(forward)};
                    // The parent cannot be null here, since History_isPathApplicable has walked
                    // the same path by the same rule.
                    running = forward ? step : running->parent;
                }
            }
        }
    }
    // Also runs after a failed build, which may have stored some steps before it gave up.
    CoreServices_free(engine, path.items);
    return n;
}
int32_t IHistory_getUndoSteps(ObjectReference* e, ObjectReference* h, HistoryStepInfo* out, int32_t max) {
    return stepInfos(e, h, out, max, false);
}
int32_t IHistory_getRedoSteps(ObjectReference* e, ObjectReference* h, HistoryStepInfo* out, int32_t max) {
    return stepInfos(e, h, out, max, true);
}
int64_t IHistory_getPosition(ObjectReference* e, ObjectReference* h) {
    HistoryCall c(e, h);
    return c.history ? int64_t(History_getPosition(c.engine(), c.history)) : -1;
}
// Here -1 has two causes: a reference that did not resolve, or a redo path that could not be
// built.
int32_t IHistory_countRedoSteps(ObjectReference* e, ObjectReference* h) {
    HistoryCall c(e, h);
    return c.history ? History_countRedoSteps(c.engine(), c.history) : -1;
}
bool IHistory_getSerialAt(ObjectReference* e, ObjectReference* h, int32_t position, uint32_t* serial) {
    HistoryCall c(e, h);
    if (!c.history) return false;
    // A call with both a negative position and a null pointer reports the range error.
    // History_getSerialAt tests the two in the opposite order, so these lines decide what the
    // caller sees.
    if (position < 0) return c.call.fail(QU_ERR_OUT_OF_RANGE);
    if (!serial) return c.call.fail(QU_ERR_INVALID_POINTER);
    return History_getSerialAt(c.engine(), c.history, position, serial);
}

// Filled by position, so the order must follow the fields of IHistoryFunctions. Swapping two
// entries of the same signature, such as undo and redo, would still compile.
const IHistoryFunctions IHistory_functions = {
    IHistory_canUndo,       IHistory_undo,          IHistory_canRedo,         IHistory_redo,
    IHistory_beginStep,     IHistory_endStep,       IHistory_cancelStep,      IHistory_getUndoCount,
    IHistory_getMaxSteps,   IHistory_setMaxSteps,   IHistory_getHysteresis,   IHistory_setHysteresis,
    IHistory_clear,         IHistory_endStepUncounted, IHistory_endStepWithTag, IHistory_getUndoSteps,
    IHistory_getRedoSteps,  IHistory_getPosition,   IHistory_countRedoSteps,  IHistory_getSerialAt,
};

// ---- IHistoryOwner --------------------------------------------------------------------

History* ownedHistory(ApiCall& call, ObjectReference* owner) {
    ServedInterface<IHistoryOwnerImplementation> found;
    // Null can mean that the owner does not offer the interface or that it left getHistory empty.
    // The second case records no error here, which lockOwned allows for.
    if (!call.implementation(owner, kIHistoryOwnerTypeId, found) || !found.impl->getHistory) return nullptr;
    // The implementation is called with the object that the lookup says it serves, not with the
    // caller's reference.
    return found.impl->getHistory(call.engine(), found.served);
}

// The caller gets a new external reference to the history; an owner without a history gives null.
ObjectReference* IHistoryOwner_getHistory(ObjectReference* e, ObjectReference* owner) {
    ApiCall call(e);
    History* history = ownedHistory(call, owner);
    return history ? ReferenceTable_makeReference(call.engine(), history, kReferenceExternal) : nullptr;
}

bool lockOwned(ObjectReference* e, ObjectReference* owner, bool lock) {
    ApiCall call(e);
    // The engine must be there before the error state is read below.
    if (!call) return false;
    History* history = ownedHistory(call, owner);
    if (!history) {
        // An error recorded during the lookup is kept, as it tells more. INVALID_STATE is added
        // just when the owner gave no history and no reason.
        if (Error_current(call.engine()) == QU_ERR_NONE) return call.fail(QU_ERR_INVALID_STATE);
        return false;
    }
    // This is the lock that runPath takes around an undo or redo, where one unlock answers one
    // lock.
    return lock ? History_lock(call.engine(), history) : History_unlock(call.engine(), history);
}
bool IHistoryOwner_lockHistory(ObjectReference* e, ObjectReference* owner) { return lockOwned(e, owner, true); }
bool IHistoryOwner_unlockHistory(ObjectReference* e, ObjectReference* owner) { return lockOwned(e, owner, false); }

const IHistoryOwnerFunctions IHistoryOwner_functions = {IHistoryOwner_getHistory, IHistoryOwner_lockHistory,
                                                        IHistoryOwner_unlockHistory};

// ClassKit_queryOne needs an address to hand out. IHistory works on the History itself and needs
// no implementation table, so the address of this byte serves as the answer and its value has no
// meaning here.
const uint8_t kAnswered = 0;
const ClassTable kHistoryClass =
    ClassKit_table(ClassKit_instanceSize<History>, &History_ownMethods.header, &History_constructors,
                   {.queryInterface = ClassKit_queryOne<kIHistoryTypeId, &kAnswered>});

}  // namespace

// Abstract, yet it has constructors: a subclass runs them for its base part, as HistoryGroup does.
const TypeRecord History_typeRecord = ClassKit_abstractClass(kHistoryTypeId, QU_TYPE_REF_COUNTED_OBJECT,
                                                              &kHistoryClass, {.publicTable = &History_functions});
const TypeRecord IHistory_typeRecord = ClassKit_interface(kIHistoryTypeId, &IHistory_functions);
const TypeRecord IHistoryOwner_typeRecord = ClassKit_interface(kIHistoryOwnerTypeId, &IHistoryOwner_functions);
// Has no function table: nothing is offered here for calling a listener from outside.
const TypeRecord IHistoryListener_typeRecord = ClassKit_interface(kIHistoryListenerTypeId, nullptr);

}  // namespace qu

// One million single-change steps pushed, then all undone and all redone,
// against Qt 5's QUndoStack with one QUndoCommand per step: each side edits
// the same integer, with no limit and with a limit of 50 steps (the cost of
// trimming). The ratio is QUndoStack's time over ours.
#include <QUndoCommand>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include "core/engine/engine_core.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "ink/history/history.h"
#include "library/engine_create.h"

namespace qu {
namespace {

constexpr int64_t kSteps = 1000000;

// ---- Ours: a history whose change adds its value to one integer ------------------------
struct CounterHistory {
    // The history must stay the first member: the callbacks receive a History* and cast it back to
    // the whole struct, which works only while both share one address.
    History history;
    int64_t counter;
};

bool Counter_undo(EngineCore*, History* h, HistoryChange* change) {
    reinterpret_cast<CounterHistory*>(h)->counter -= int64_t(change->value);
    return true;
}
bool Counter_redo(EngineCore*, History* h, HistoryChange* change) {
    reinterpret_cast<CounterHistory*>(h)->counter += int64_t(change->value);
    return true;
}
// Declared ahead because the tables form a ring: the methods point to this record, the record to
// the class, and the class to the methods.
extern const TypeRecord kCounterRecord;
const HistoryMethods kCounterMethods = {{History_destroy, &kCounterRecord}, nullptr, Counter_undo, Counter_redo,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
// The size covers the whole CounterHistory, but the constructors are History's own and know
// nothing of the counter, so ours() sets it to zero itself.
const ClassTable kCounterClass =
    ClassKit_table(ClassKit_instanceSize<CounterHistory>, &kCounterMethods.header, &History_constructors);
const TypeRecord kCounterRecord = ClassKit_class(9401, kHistoryTypeId, &kCounterClass);

EngineCore* engine() {
    static EngineCore* core = [] {
        EngineCore* e = EngineCore_create(&EngineCore_defaultMemoryFunctions, nullptr, nullptr);
        Engine_registerModuleTypes(e);
        // Must come before ours() looks up 9401.
        TypeRegistry_register(e, &kCounterRecord);
        return e;
    }();
    return core;
}

void ours(benchmark::State& state, int32_t maxSteps) {
    EngineCore* e = engine();
    for (auto _ : state) {
        auto* h = static_cast<CounterHistory*>(TypeRegistry_createDefault(e, TypeRegistry_find(e, 9401)));
        h->counter = 0;
        // Set before the first step, so that trimming is paid for while steps are added.
        History_setMaxSteps(e, &h->history, maxSteps);
        for (int64_t i = 0; i < kSteps; ++i)
            History_applyAndAddChange(e, &h->history, History_allocChange(e, &h->history, uint64_t(i & 7)));
        while (History_canUndo(e, &h->history)) History_undo(e, &h->history);
        while (History_canRedo(e, &h->history)) History_redo(e, &h->history);
        benchmark::DoNotOptimize(h->counter);
        TypeRegistry_destroyObject(e, h);
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}

// ---- Qt: one command per step ----------------------------------------------------------
class AddCommand : public QUndoCommand {
public:
    // The counter is borrowed. QUndoStack::push calls redo() itself, so the constructor must not
    // add the value.
    AddCommand(int64_t* counter, int64_t value) : counter_(counter), value_(value) {}
    void undo() override { *counter_ -= value_; }
    void redo() override { *counter_ += value_; }

private:
    int64_t* counter_;
    int64_t value_;
};

// The values 0 to 7 sum to 28, so a million steps leave 3,500,000. With no limit the undo loop
// returns to 0. With a limit of 50 it takes back the last 50 steps, 6 * 28 + 6 + 7 = 181, stops at
// 3,499,819, and redoing restores 3,500,000.
void qt(benchmark::State& state, int32_t maxSteps) {
    for (auto _ : state) {
        int64_t counter = 0;
        auto* stack = new QUndoStack;
        // Qt accepts a new limit only while the stack is empty, so this precedes the first push.
        stack->setUndoLimit(maxSteps);
        for (int64_t i = 0; i < kSteps; ++i) stack->push(new AddCommand(&counter, i & 7));
        while (stack->canUndo()) stack->undo();
        while (stack->canRedo()) stack->redo();
        benchmark::DoNotOptimize(counter);
        // Deletes the remaining commands too, while the counter they point to is still in scope;
        // this release is part of the measured time.
        delete stack;
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}

void BM_History_NoLimit(benchmark::State& state) { ours(state, 0); }
void BM_QUndoStack_NoLimit(benchmark::State& state) { qt(state, 0); }
void BM_History_Limit50(benchmark::State& state) { ours(state, 50); }
void BM_QUndoStack_Limit50(benchmark::State& state) { qt(state, 50); }

BENCHMARK(BM_History_NoLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QUndoStack_NoLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_History_Limit50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QUndoStack_Limit50)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qu

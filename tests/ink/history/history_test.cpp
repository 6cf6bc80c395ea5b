// History edge cases as the behaviour describes them, the guarantees of the
// mends (a refused change leaves the document and the history agreeing), and
// the chain's lock across threads.
#include <atomic>
#include <thread>

#include "tests/ink/history/history_test_support.h"

namespace qu::test {
namespace {

// Gives each test a fresh history over an array of zeros, with a counting listener attached. Tests
// record edits through step or with explicit begin and end calls, then compare the array, the
// counts and the listener's counters.
class HistoryEdgeTest : public HistoryTest {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        history = makeArrayHistory(&document);
        listener = make<CountingListener>(kCountingListenerId);
        // The fixture's own reference, given back in TearDown, keeps the counters readable
        // whatever the history does with its reference.
        RefCountedObject_retain(engine, listener);
        ASSERT_TRUE(History_setListener(engine, h(), listener));
    }
    void TearDown() override {
        // The history goes first: destroying it releases the remaining payload records, and the
        // count checked below must include them.
        destroy(history);
        release(listener);
        EXPECT_EQ(livePayloads, 0);
        HistoryTest::TearDown();
    }
    History* h() { return as(history); }
    // One counted (or uncounted) step of single edits.
    void step(std::initializer_list<std::pair<uint32_t, int32_t>> edits, uint16_t flags = 0) {
        ASSERT_TRUE(History_beginStep(engine, h()));
        // Each edit starts from the value the cell holds at that moment, so two edits of one cell
        // in a step form a chain.
        for (auto [cell, to] : edits) ASSERT_TRUE(edit(history, document, cell, to));
        ASSERT_TRUE(History_endStep(engine, h(), flags, 0));
    }
    std::array<int32_t, kCells> document{};
    ArrayHistory* history = nullptr;
    CountingListener* listener = nullptr;
};

TEST_F(HistoryEdgeTest, UndoAtTheRootSucceedsAndChangesNothing) {
    EXPECT_FALSE(History_canUndo(engine, h()));
    // Undo with nothing to undo is a success, not an error; canUndo is the call that tells the two
    // cases apart.
    EXPECT_TRUE(History_undo(engine, h()));
    EXPECT_TRUE(History_isEmpty(engine, h()));
    EXPECT_EQ(listener->calls[3], 0) << "nothing was applied";
}

TEST_F(HistoryEdgeTest, AStepWithoutChangesIsDiscardedButConsumesASerial) {
    ASSERT_TRUE(History_beginStep(engine, h()));
    ASSERT_TRUE(History_endStep(engine, h(), 0, 0));
    EXPECT_EQ(listener->calls[1], 1);
    EXPECT_EQ(listener->endedKept, 0) << "ended with discarded = true";
    EXPECT_TRUE(History_isEmpty(engine, h()));
    step({{0, 5}});
    // The discarded step took serial 1, so the first step that is kept gets 2.
    EXPECT_EQ(History_getCurrentSerial(engine, h()), 2u);
    EXPECT_EQ(listener->endedKept, 1);
}

TEST_F(HistoryEdgeTest, EndingWithoutAnOpenStepIsAnInvalidState) {
    EXPECT_FALSE(History_endStep(engine, h(), 0, 0));
    EXPECT_EQ(Error_current(engine), QU_ERR_INVALID_STATE);
    ASSERT_TRUE(History_beginStep(engine, h()));
    // Undo is refused while a step is open, unlike undo at the root, which succeeds without
    // effect.
    EXPECT_FALSE(History_undo(engine, h()));
    EXPECT_EQ(Error_current(engine), QU_ERR_INVALID_STATE);
    EXPECT_FALSE(History_canUndo(engine, h())) << "false while a step is open";
    ASSERT_TRUE(History_cancelStep(engine, h()));
}

TEST_F(HistoryEdgeTest, AnUndoneBranchStaysAsOlderSiblingAndRedoFollowsTheNewest) {
    step({{0, 1}});
    step({{0, 2}});
    ASSERT_TRUE(History_undo(engine, h()));
    // The current step is the one that set 1, so this becomes a second child of it beside the
    // undone step that set 2. Redo must then lead to 3, not 2.
    step({{0, 3}});
    HistoryStep* newest = h()->current;
    ASSERT_TRUE(History_undo(engine, h()));
    EXPECT_EQ(document[0], 1);
    ASSERT_NE(h()->current->firstChild->nextSibling, nullptr) << "the undone branch stays";
    EXPECT_EQ(h()->current->firstChild, newest);
    ASSERT_TRUE(History_redo(engine, h()));
    EXPECT_EQ(document[0], 3);
    EXPECT_FALSE(History_canRedo(engine, h()));
}

TEST_F(HistoryEdgeTest, AnUncountedStepIsUndoneAndRedoneWithItsCountedParent) {
    step({{0, 1}});
    step({{1, 7}}, QU_HISTORY_STEP_UNCOUNTED);
    EXPECT_EQ(History_getUndoCount(engine, h()), 1u);
    // A single undo takes back both steps, since the uncounted one does not stop the walk.
    ASSERT_TRUE(History_undo(engine, h()));
    EXPECT_EQ(document, (std::array<int32_t, kCells>{}));
    EXPECT_TRUE(History_isEmpty(engine, h()) || h()->current == &h()->root);
    ASSERT_TRUE(History_redo(engine, h()));
    EXPECT_EQ(document[0], 1);
    EXPECT_EQ(document[1], 7) << "the uncounted child comes back with its counted parent";
}

TEST_F(HistoryEdgeTest, LimitsWithHysteresisTrimAndPositionsKeepGrowing) {
    struct Case {
        int32_t maxSteps;
        float hysteresis;
        int steps;
        uint32_t undoCount, position;
    };
    // The limit is the maximum times the factor with the fraction dropped. In the last row 50
    // times 1.5 is 75, so the 76th step is the first to exceed it and brings the count back to 50,
    // while the position goes on to 76.
    const Case cases[] = {
        {3, 1.5f, 4, 4, 4},     // limit 4: not yet
        {3, 1.5f, 5, 3, 5},     // the fifth trims back to 3
        {3, 1.0f, 4, 3, 4},     // limit = maxSteps
        {0, 1.5f, 60, 60, 60},  // no limit
        {50, 1.5f, 76, 50, 76},
    };
    for (const Case& c : cases) {
        // The cases share one history, so the steps of the previous one must go before new limits
        // are set.
        ASSERT_TRUE(History_clear(engine, h()));
        // Clearing does not reset the position, so it is measured from this base.
        uint32_t base = History_getPosition(engine, h());
        ASSERT_TRUE(History_setMaxSteps(engine, h(), c.maxSteps));
        ASSERT_TRUE(History_setHysteresis(engine, h(), c.hysteresis));
        for (int i = 0; i < c.steps; ++i) step({{uint32_t(i % kCells), i + 1}});
        EXPECT_EQ(History_getUndoCount(engine, h()), c.undoCount) << c.maxSteps << " " << c.steps;
        EXPECT_EQ(History_getPosition(engine, h()) - base, c.position) << c.maxSteps << " " << c.steps;
    }
}

TEST_F(HistoryEdgeTest, SerialsAndPositionsAfterTrimming) {
    ASSERT_TRUE(History_setMaxSteps(engine, h(), 3));
    // Serials 1 to 5; the fifth trims 2, and the root stands for the kept
    // step 2 (its serial stays 0: the kept step had children).
    for (int i = 0; i < 5; ++i) step({{0, i + 1}});
    uint32_t serial = 0;
    // After the trim, position 5 is the current step and 2 is the root. Lower positions have no
    // step left to name.
    const std::pair<int32_t, uint32_t> expected[] = {{5, 5}, {4, 4}, {3, 3}, {2, 0}};
    for (auto [position, want] : expected) {
        ASSERT_TRUE(History_getSerialAt(engine, h(), position, &serial)) << position;
        EXPECT_EQ(serial, want) << position;
    }
    EXPECT_FALSE(History_getSerialAt(engine, h(), 1, &serial)) << "trimmed away";
    EXPECT_EQ(Error_current(engine), QU_ERR_OUT_OF_RANGE);
    EXPECT_FALSE(History_getSerialAt(engine, h(), 6, &serial)) << "nothing to redo";
    ASSERT_TRUE(History_undo(engine, h()));
    ASSERT_TRUE(History_undo(engine, h()));
    // Two undos put the history at position 3, so 5 lies two redos ahead and is searched for in
    // that direction.
    ASSERT_TRUE(History_getSerialAt(engine, h(), 5, &serial));
    EXPECT_EQ(serial, 5u) << "reached by redos";
    EXPECT_EQ(History_countRedoSteps(engine, h()), 2);
}

TEST_F(HistoryEdgeTest, HysteresisBelowOneIsRefusedBeforeRounding) {
    // In 256ths, 0.999 and 0.9999 both round to 256, the same as 1.0, so a check made after
    // rounding would accept them. NaN is listed because a plain "less than 1" comparison is false
    // for it.
    const std::pair<float, bool> cases[] = {{1.0f, true}, {0.999f, false}, {0.9999f, false}, {2.5f, true},
                                            {-1.0f, false}, {__builtin_nanf(""), false}};
    for (auto [factor, accepted] : cases) {
        EXPECT_EQ(History_setHysteresis(engine, h(), factor), accepted) << factor;
        if (!accepted) EXPECT_EQ(Error_current(engine), QU_ERR_INVALID_ARGUMENT);
    }
    // The refused values after 2.5 have left the last accepted one in place.
    EXPECT_FLOAT_EQ(History_getHysteresis(engine, h()), 2.5f);
    EXPECT_FALSE(History_setMaxSteps(engine, h(), -1));
    EXPECT_EQ(Error_current(engine), QU_ERR_INVALID_ARGUMENT);
}

// Mends: a subclass that refuses half-way leaves no change done twice.
TEST_F(HistoryEdgeTest, ARefusedUndoDoesBackWhatItHadRevertedSoTheNextUndoAgrees) {
    step({{0, 1}, {1, 2}, {2, 3}});
    // Cell 2 goes back from 3 to 0, then the change of cell 1 is refused. The refusal also
    // switches the counter off, so the history can apply cell 2 again and end up with 1, 2, 3.
    history->refuseAfter = 1;  // the newest change reverts, the next refuses
    EXPECT_FALSE(History_undo(engine, h()));
    EXPECT_EQ(document, (std::array<int32_t, kCells>{1, 2, 3}));
    EXPECT_EQ(History_getUndoCount(engine, h()), 1u);
    history->refuseAfter = -1;
    ASSERT_TRUE(History_undo(engine, h())) << "the cell checks fail if a change were reverted twice";
    EXPECT_EQ(document, (std::array<int32_t, kCells>{}));
}

TEST_F(HistoryEdgeTest, ARefusedRedoDoesBackWhatItHadAppliedAcrossSteps) {
    step({{0, 1}});
    step({{1, 2}}, QU_HISTORY_STEP_UNCOUNTED);
    step({{2, 3}}, QU_HISTORY_STEP_UNCOUNTED);
    ASSERT_TRUE(History_undo(engine, h()));
    // The third call refuses, by which time two separate steps have been applied. Both must be
    // taken back, and the undo count with them.
    history->refuseAfter = 2;  // the counted step and one uncounted one apply
    EXPECT_FALSE(History_redo(engine, h()));
    EXPECT_EQ(document, (std::array<int32_t, kCells>{}));
    EXPECT_EQ(History_getUndoCount(engine, h()), 0u);
    history->refuseAfter = -1;
    ASSERT_TRUE(History_redo(engine, h()));
    EXPECT_EQ(document, (std::array<int32_t, kCells>{1, 2, 3}));
}

TEST_F(HistoryEdgeTest, ARefusedCancelKeepsTheStepOpenWithItsChangesAndItsLock) {
    ASSERT_TRUE(History_beginStep(engine, h()));
    ASSERT_TRUE(edit(history, document, 0, 4));
    ASSERT_TRUE(edit(history, document, 1, 5));
    history->refuseAfter = 1;
    // The failed cancel must restore the cell it had already reverted and leave the step open, or
    // the second cancel below would have nothing to act on.
    EXPECT_FALSE(History_cancelStep(engine, h()));
    EXPECT_EQ(document[0], 4);
    EXPECT_EQ(document[1], 5);
    history->refuseAfter = -1;
    ASSERT_TRUE(History_cancelStep(engine, h()));
    EXPECT_EQ(document, (std::array<int32_t, kCells>{}));
    EXPECT_TRUE(History_isEmpty(engine, h()));
}

TEST_F(HistoryEdgeTest, NestedStepsMergeIntoTheOutermostAndCancelRevertsOnlyTheInnermost) {
    ASSERT_TRUE(History_beginStep(engine, h()));
    ASSERT_TRUE(edit(history, document, 0, 1));
    ASSERT_TRUE(History_beginStep(engine, h()));
    ASSERT_TRUE(edit(history, document, 1, 2));
    // Ending the nested step hands its change to the outer step; the flags 7 and tag 9 go no
    // further.
    ASSERT_TRUE(History_endStep(engine, h(), 7, 9));
    ASSERT_TRUE(History_beginStep(engine, h()));
    ASSERT_TRUE(edit(history, document, 2, 3));
    // Reverts cell 2 alone. The edits of cells 0 and 1 belong to the outer step by now and stay.
    ASSERT_TRUE(History_cancelStep(engine, h()));
    ASSERT_TRUE(History_endStep(engine, h(), 0, 42));
    EXPECT_EQ(document, (std::array<int32_t, kCells>{1, 2, 0}));
    EXPECT_EQ(h()->current->tag, 42) << "the nested step's flags and tag are dropped";
    EXPECT_EQ(History_getUndoCount(engine, h()), 1u);
    EXPECT_EQ(listener->calls[0], 1) << "one outermost begin";
    ASSERT_TRUE(History_undo(engine, h()));
    EXPECT_EQ(document, (std::array<int32_t, kCells>{}));
}

TEST_F(HistoryEdgeTest, ASecondThreadsLockWaitsWhileAStepIsOpen) {
    // An open step holds the history's lock, and the outermost end gives it back.
    ASSERT_TRUE(History_beginStep(engine, h()));
    std::atomic<bool> locked{false};
    std::thread other([&] {
        History_lock(engine, h());
        locked = true;
        History_unlock(engine, h());
    });
    // The sleep gives the other thread time to reach the lock. If it starts late, the check below
    // still passes, so a slow machine cannot cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(locked.load());
    ASSERT_TRUE(History_beginStep(engine, h())) << "the holding thread locks again";
    // Ending the nested step must release one level of the lock and not the whole of it.
    ASSERT_TRUE(History_endStep(engine, h(), 0, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(locked.load());
    ASSERT_TRUE(History_endStep(engine, h(), 0, 0));
    // Joining before the outermost end would wait forever, since the other thread cannot finish
    // while the step is open.
    other.join();
    EXPECT_TRUE(locked.load());
}

}  // namespace
}  // namespace qu::test

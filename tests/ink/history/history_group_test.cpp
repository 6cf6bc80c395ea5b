// History groups: child steps recorded as group changes, group undo and
// redo replaying them, children undoing and redoing on their own, uncounted
// group steps, the group's limit trimming its children, children leaving,
// and a random sequence over three children after which every group step is
// reachable exactly once.
#include <random>
#include <set>

#include "ink/history/history_group.h"
#include "tests/ink/history/history_test_support.h"

namespace qu::test {
namespace {

class HistoryGroupTest : public HistoryTest {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        group = make<History>(QU_TYPE_HISTORY_GROUP);
        ASSERT_NE(group, nullptr);
        RefCountedObject_retain(engine, group);  // the children hold it too
        listener = make<CountingListener>(kCountingListenerId);
        RefCountedObject_retain(engine, listener);
        ASSERT_TRUE(History_setListener(engine, group, listener));
        ASSERT_TRUE(History_setMaxSteps(engine, group, 0));
        for (int i = 0; i < 3; ++i) {
            children[i] = makeArrayHistory(&documents[i]);
            ASSERT_TRUE(History_setParent(engine, as(children[i]), group));
            EXPECT_EQ(as(children[i])->mutex, nullptr) << "a child shares the group's lock";
        }
    }
    void TearDown() override {
        for (ArrayHistory* child : children)
            if (child) destroy(child);
        release(group);
        release(listener);
        EXPECT_EQ(livePayloads, 0);
        HistoryTest::TearDown();
    }
    void childStep(int i, int32_t to, uint16_t flags = 0) {
        ASSERT_TRUE(History_beginStep(engine, as(children[i])));
        ASSERT_TRUE(edit(children[i], documents[i], 0, to));
        ASSERT_TRUE(History_endStep(engine, as(children[i]), flags, 0));
    }
    // Group steps reachable from the root, each counted once; false when a
    // step is met twice or a parent link disagrees.
    bool reachable(size_t& count) {
        std::set<HistoryStep*> met;
        std::vector<HistoryStep*> stack{&group->root};
        while (!stack.empty()) {
            HistoryStep* s = stack.back();
            stack.pop_back();
            if (!met.insert(s).second) return false;
            for (HistoryStep* c = s->firstChild; c; c = c->nextSibling) {
                if (c->parent != s) return false;
                stack.push_back(c);
            }
        }
        count = met.size() - 1;
        return true;
    }
    int32_t cell(int i) { return documents[i][0]; }

    History* group = nullptr;
    CountingListener* listener = nullptr;
    ArrayHistory* children[3] = {};
    std::array<int32_t, kCells> documents[3]{};
};

TEST_F(HistoryGroupTest, TwoChildrenInOneTransactionAreUndoneByOneGroupUndo) {
    ASSERT_TRUE(History_beginStep(engine, group));
    childStep(0, 1);
    childStep(1, 2);
    ASSERT_TRUE(History_endStep(engine, group, 0, 0));
    EXPECT_EQ(History_getUndoCount(engine, group), 1u);
    ASSERT_TRUE(History_undo(engine, group));
    EXPECT_EQ(cell(0), 0);
    EXPECT_EQ(cell(1), 0);
    EXPECT_TRUE(History_canRedo(engine, as(children[0])));
    ASSERT_TRUE(History_redo(engine, group));
    EXPECT_EQ(cell(0), 1);
    EXPECT_EQ(cell(1), 2);
    EXPECT_EQ(History_getUndoCount(engine, as(children[1])), 1u);
}

TEST_F(HistoryGroupTest, AChildUndoingOnItsOwnTakesTheGroupAndTheOtherChildrenAlong) {
    ASSERT_TRUE(History_beginStep(engine, group));
    childStep(0, 1);
    childStep(1, 2);
    ASSERT_TRUE(History_endStep(engine, group, 0, 0));
    childStep(2, 3);
    ASSERT_TRUE(History_undo(engine, as(children[0])));  // an older group step
    EXPECT_EQ(cell(1), 0) << "the other child of the group step follows";
    EXPECT_EQ(cell(2), 3) << "the newer step of another child stays";
    EXPECT_EQ(History_getUndoCount(engine, group), 1u);
    ASSERT_TRUE(History_redo(engine, as(children[0])));
    EXPECT_EQ(cell(1), 2);
    EXPECT_EQ(History_getUndoCount(engine, group), 2u);
    size_t count = 0;
    ASSERT_TRUE(reachable(count));
    EXPECT_EQ(count, 2u);
}

TEST_F(HistoryGroupTest, AGroupStepOfUncountedChildStepsIsUncounted) {
    childStep(0, 1);
    childStep(1, 2, QU_HISTORY_STEP_UNCOUNTED);
    EXPECT_EQ(History_getUndoCount(engine, group), 1u);
    EXPECT_FALSE(HistoryStep_counted(group->current));
    ASSERT_TRUE(History_undo(engine, group));
    EXPECT_EQ(cell(0), 0);
    EXPECT_EQ(cell(1), 0) << "undone with its counted parent";
}

TEST_F(HistoryGroupTest, TheGroupsLimitTrimsItsChildren) {
    ASSERT_TRUE(History_setMaxSteps(engine, group, 2));
    ASSERT_TRUE(History_setHysteresis(engine, group, 1.0f));
    for (int i = 0; i < 4; ++i) childStep(i % 2, 10 + i);
    EXPECT_EQ(History_getUndoCount(engine, group), 2u);
    EXPECT_EQ(History_getUndoCount(engine, as(children[0])) + History_getUndoCount(engine, as(children[1])), 2u);
    EXPECT_EQ(History_getMaxSteps(engine, as(children[0])), 2) << "a child reads the root's limit";
    while (History_canUndo(engine, group)) ASSERT_TRUE(History_undo(engine, group));
    EXPECT_FALSE(History_canUndo(engine, as(children[0])));
    EXPECT_EQ(cell(0), 10);
    EXPECT_EQ(cell(1), 11);
}

TEST_F(HistoryGroupTest, AChildThatLeftKeepsItsStepsAndItsRecordsActOnNothing) {
    childStep(0, 1);
    childStep(1, 2);
    ASSERT_TRUE(History_setParent(engine, as(children[0]), nullptr));
    EXPECT_NE(as(children[0])->mutex, nullptr) << "a history without parent owns its lock again";
    destroy(children[0]);
    children[0] = nullptr;
    ASSERT_TRUE(History_undo(engine, group));
    ASSERT_TRUE(History_undo(engine, group)) << "the left child's record acts on nothing";
    EXPECT_EQ(cell(1), 0);
    ASSERT_TRUE(History_redo(engine, group));
    ASSERT_TRUE(History_clear(engine, group));
}

// Redoing through an uncounted group step leaves the current group step its
// parent's second child; a child then undoing that step on its own moves it
// below current without losing the uncounted step or its siblings.
TEST_F(HistoryGroupTest, ReparentingAStepThatIsNotTheFirstChildKeepsEveryStep) {
    childStep(0, 1);  // G1
    childStep(0, 2);  // G2
    ASSERT_TRUE(History_undo(engine, group));
    childStep(1, 5, QU_HISTORY_STEP_UNCOUNTED);  // Gu, G1's first child
    ASSERT_TRUE(History_redo(engine, group));    // undoes Gu, redoes G2
    ASSERT_EQ(group->current->parent->firstChild->nextSibling, group->current);
    childStep(1, 6);  // G4 below G2
    ASSERT_TRUE(History_undo(engine, as(children[0])));  // G2, not current
    EXPECT_EQ(cell(0), 1);
    size_t count = 0;
    ASSERT_TRUE(reachable(count)) << "no step is met twice";
    EXPECT_EQ(count, size_t(listener->endedKept)) << "every appended group step stays reachable";
    EXPECT_EQ(History_getUndoCount(engine, group), 2u);
    ASSERT_TRUE(History_redo(engine, as(children[0])));
    EXPECT_EQ(cell(0), 2);
    ASSERT_TRUE(reachable(count));
    EXPECT_EQ(count, size_t(listener->endedKept));
}

TEST_F(HistoryGroupTest, RandomChildAndGroupOperationsKeepEveryGroupStepReachableOnce) {
    std::mt19937 random(7);
    for (int op = 0; op < 2000; ++op) {
        int i = int(random() % 3);
        switch (random() % 7) {
            case 0:
            case 1:
                childStep(i, int32_t(random() % 100), random() % 4 ? 0 : QU_HISTORY_STEP_UNCOUNTED);
                break;
            case 2:
                ASSERT_TRUE(History_beginStep(engine, group));
                childStep(i, int32_t(random() % 100));
                childStep((i + 1) % 3, int32_t(random() % 100));
                ASSERT_TRUE(History_endStep(engine, group, 0, 0));
                break;
            // A group redo may be refused where a child went its own way;
            // the tree must stay whole either way.
            case 3: History_undo(engine, as(children[i])); break;
            case 4: History_redo(engine, as(children[i])); break;
            case 5: History_undo(engine, group); break;
            case 6: History_redo(engine, group); break;
        }
        size_t count = 0;
        ASSERT_TRUE(reachable(count)) << "operation " << op;
        ASSERT_EQ(count, size_t(listener->endedKept)) << "operation " << op;
    }
}

}  // namespace
}  // namespace qu::test

// Allocation failures at every point of a group transaction, a child's own
// step, undos and redos: each call may fail, but nothing leaks, no change is
// applied twice (the test history's cell checks), and every group step stays
// reachable exactly once.
#include <set>

#include "ink/history/history_group.h"
#include "tests/ink/history/history_test_support.h"

namespace qu::test {
namespace {

// Repeats one fixed sequence of group and child operations with a growing allocation budget, so
// that each round fails at a later point. Every round builds a new group with two children, runs
// the sequence, lifts the limit and then checks both trees and open steps, undoes what it can and
// frees everything. The sweep ends with the first round that has budget left over.
class HistoryFailureTest : public HistoryTest {};

// Walks the tree with its own stack. A step met a second time ends the walk with false, so even a
// cycle in the links cannot make it run forever.
bool wholeTree(History* history) {
    std::set<HistoryStep*> met;
    std::vector<HistoryStep*> stack{&history->root};
    while (!stack.empty()) {
        HistoryStep* s = stack.back();
        stack.pop_back();
        if (!met.insert(s).second) return false;
        for (HistoryStep* c = s->firstChild; c; c = c->nextSibling) {
            if (c->parent != s) return false;
            stack.push_back(c);
        }
    }
    return true;
}

TEST_F(HistoryFailureTest, FailedAllocationsLoseNothingAndApplyNothingTwice) {
    bool exhausted = false;
    int64_t budgets = 0;
    for (int64_t budget = 0; !exhausted && budget < 400; ++budget, ++budgets) {
        SCOPED_TRACE(budget);
        std::array<int32_t, kCells> documents[2]{};
        auto* group = make<History>(QU_TYPE_HISTORY_GROUP);
        ASSERT_NE(group, nullptr);
        // The test's own hold keeps the group valid until release(group), after the children are
        // gone.
        RefCountedObject_retain(engine, group);
        ArrayHistory* children[2] = {makeArrayHistory(&documents[0]), makeArrayHistory(&documents[1])};
        for (ArrayHistory* child : children) ASSERT_TRUE(History_setParent(engine, as(child), group));

        // Set only after the objects exist, so that the failures fall into the operations and not
        // into the setup.
        CountingMemory::failAfter = budget;
        auto childStep = [&](int i, int32_t to) {
            if (!History_beginStep(engine, as(children[i]))) return;
            edit(children[i], documents[i], uint32_t(i), to);
            edit(children[i], documents[i], 4, to + 1, 2);
            // Called whether or not the edits succeeded, because a step once begun must be closed.
            History_endStep(engine, as(children[i]), 0, 0);
        };
        if (History_beginStep(engine, group)) {
            childStep(0, 1);
            childStep(1, 2);
            History_endStep(engine, group, 0, 0);
        }
        childStep(0, 3);
        History_undo(engine, group);
        History_undo(engine, as(children[1]));
        History_redo(engine, group);
        History_redo(engine, as(children[1]));
        if (History_beginStep(engine, as(children[0]))) {
            edit(children[0], documents[0], 2, 9);
            History_cancelStep(engine, as(children[0]));
        }
        // Read before the reset below. A round that uses its budget up exactly ends at 0 and does
        // not count; the next one, with 1 left, does.
        exhausted = CountingMemory::failAfter.load() > 0;  // budget left over: nothing failed
        CountingMemory::failAfter = -1;

        EXPECT_TRUE(wholeTree(group));
        for (ArrayHistory* child : children) {
            EXPECT_TRUE(wholeTree(as(child)));
            EXPECT_EQ(as(child)->openSteps.count, 0u) << "no step is left open";
        }
        // An undo that is refused ends the loop too, so canUndo staying true cannot keep it
        // running.
        while (History_canUndo(engine, group) && History_undo(engine, group)) {}
        for (ArrayHistory* child : children)
            while (History_canUndo(engine, as(child)) && History_undo(engine, as(child))) {}
        for (ArrayHistory* child : children) destroy(child);
        release(group);
        ASSERT_EQ(livePayloads, 0);
    }
    EXPECT_TRUE(exhausted) << "the sequence ran without failures at last";
    EXPECT_GT(budgets, 20) << "the sweep reaches the allocations of every operation";
}

}  // namespace
}  // namespace qu::test

// A history driven by a seeded random sequence of steps (nested, cancelled,
// uncounted), undos, redos, clears and limit changes, checked after every
// operation against a model of the step tree written here: the document,
// canUndo, canRedo, the undo count, the position, the redo steps, the
// current serial and the live payload records.
#include <climits>
#include <random>
#include <vector>

#include "tests/ink/history/history_test_support.h"

namespace qu::test {
namespace {

// A node of the model's tree. Nodes refer to each other by index into StepTreeModel::steps, which
// stays valid when the vector grows, and a parent of -1 marks the root. Nodes cut off by a trim or
// a clear stay in the vector but can no longer be reached from index 0.
struct ModelStep {
    int parent = -1;
    std::vector<int> children;  // newest first
    // Packed with Edit_value and kept oldest first; undoing walks them backwards.
    std::vector<uint64_t> changes;
    int payloads = 0;
    bool counted = true;
    uint32_t serial = 0;
};

// Plans and carries out are kept apart: undoPath and redoPath list the steps to visit, applicable
// tries the list without touching anything, and apply changes the document, the current step and
// the undo count. A path entry equal to the current step means undo it; a different entry means
// move forward into it.
class StepTreeModel {
public:
    // Index 0 is the root for the whole life of the model. It holds no changes, and it starts out
    // counted, so an undo path always ends there at the latest unless a trim or clear has made it
    // uncounted.
    StepTreeModel() { steps.push_back({}); }

    // The hysteresis is a factor in 256ths, and the division drops the fraction: 3 steps at 384
    // give 1152 / 256 = 4, and 50 steps give 75. A maximum below 1 means no limit.
    int64_t limit() const { return maxSteps < 1 ? INT_MAX : int64_t(maxSteps) * hysteresis / 256; }

    void append(std::vector<uint64_t> changes, int payloads, bool counted, uint32_t serial) {
        ModelStep step{current, {}, std::move(changes), payloads, counted, serial};
        steps.push_back(step);
        int id = int(steps.size()) - 1;
        // The front is the newest place, which makes redo prefer this branch over older ones that
        // were undone.
        steps[current].children.insert(steps[current].children.begin(), id);
        current = id;
        if (counted) ++undoCount;
        trimToLimit();
    }
    // Nothing happens until the count exceeds the limit, and then the cut goes down to maxSteps,
    // not to the limit. With a maximum of 3 and a limit of 4, a fifth counted step makes the walk
    // pass 5, 4 and 3 and stop at step 2, which is kept as the root. Uncounted steps are passed
    // without adding to the total.
    void trimToLimit() {
        if (int64_t(undoCount) <= limit()) return;
        int at = current;
        for (int passed = 0; passed < maxSteps; at = steps[at].parent) {
            if (at == 0) return;
            passed += steps[at].counted;
        }
        keepBelow(at);
    }
    // The kept step stands in as the root; its children become the root's.
    void keepBelow(int kept) {
        if (kept != 0) {
            steps[0].counted = steps[kept].counted;
            // A kept step with children leaves the root's serial as it was, so the root can report
            // 0 although it stands for a later step.
            if (steps[kept].children.empty()) steps[0].serial = steps[kept].serial;
            steps[0].children = steps[kept].children;
            // The children still name the kept step as parent; without this an undo would walk
            // into nodes that have been cut off.
            for (int c : steps[0].children) steps[c].parent = 0;
        }
        recount();
    }
    // The root takes the flag and serial of the newest leaf below the current step, found by
    // following first children. The document is left alone, and recount moves the lost undo count
    // into trimmed, so the position does not fall.
    void clear() {
        int kept = current;
        while (!steps[kept].children.empty()) kept = steps[kept].children.front();
        current = 0;
        if (kept != 0) {
            steps[0].counted = steps[kept].counted;
            steps[0].serial = steps[kept].serial;
        }
        steps[0].children.clear();
        recount();
    }
    // Uncounted steps are undone together with the counted one before them. With counted A, then
    // uncounted B as the current step, the path is B, A.
    std::vector<int> undoPath() const {
        std::vector<int> path;
        for (int s = current; s >= 0; s = steps[s].parent) {
            path.push_back(s);
            if (steps[s].counted) break;
        }
        return path;
    }
    int firstCountedChild(int s) const {
        for (int c : steps[s].children)
            if (steps[c].counted) return c;
        return -1;
    }
    // Lists the steps of one redo starting at the given step; an empty list means there is none.
    // Suppose A has an undone counted child B, and an uncounted C was then added under A. From C
    // the path is C, B: C is undone first, then B is applied.
    std::vector<int> redoPath(int from) const {
        std::vector<int> path;
        int w = from;
        if (!steps[from].counted && steps[from].children.empty()) {
            // An uncounted leaf goes back up its lone uncounted chain first.
            while (w >= 0 && !steps[w].counted && steps[w].children.size() <= 1) {
                path.push_back(w);
                w = steps[w].parent;
            }
            // The walk left the tree through the root, which may itself be uncounted after a trim
            // or a clear.
            if (w < 0) return {};
        }
        int n = firstCountedChild(w);
        if (n < 0) return {};
        path.push_back(n);
        // Uncounted steps that follow the counted one come back with it. The walk looks at the
        // newest child alone and stops at a leaf or where that child is counted.
        for (int s = n; !steps[s].children.empty() && !steps[steps[s].children.front()].counted;) {
            s = steps[s].children.front();
            path.push_back(s);
        }
        return path;
    }
    // A dry run of apply in which r plays the part of the current step. It rejects an empty path,
    // undoing the root, and going forward from a step without children.
    bool applicable(const std::vector<int>& path) const {
        if (path.empty()) return false;
        int r = current;
        for (int s : path) {
            if (s == r) {
                if (steps[r].parent < 0) return false;
                r = steps[r].parent;
            } else {
                if (steps[r].children.empty()) return false;
                r = s;
            }
        }
        return true;
    }
    void apply(const std::vector<int>& path) {
        for (int s : path) {
            if (s == current) {
                // Newest change first, because a step may set one cell twice: after 0 to 1 and 1
                // to 2, going backwards restores 1 and then 0.
                for (auto it = steps[s].changes.rbegin(); it != steps[s].changes.rend(); ++it)
                    document[Edit_cell(*it)] = Edit_from(*it);
                undoCount -= steps[s].counted;
                current = steps[s].parent;
            } else {
                for (uint64_t c : steps[s].changes) document[Edit_cell(c)] = Edit_to(c);
                undoCount += steps[s].counted;
                current = s;
            }
        }
    }
    int countRedos() const {
        int count = 0;
        // Each round plans the next redo from the step where the last one would end, so nothing is
        // applied while counting.
        for (std::vector<int> path = redoPath(current); !path.empty(); path = redoPath(path.back())) ++count;
        return count;
    }
    // Walks from the root instead of summing the whole vector, since nodes that were cut off still
    // sit there with payload numbers that must no longer count.
    int64_t livePayloads() const {
        int64_t n = 0;
        std::vector<int> stack{0};
        while (!stack.empty()) {
            int s = stack.back();
            stack.pop_back();
            n += steps[s].payloads;
            for (int c : steps[s].children) stack.push_back(c);
        }
        return n;
    }

    std::vector<ModelStep> steps;
    int current = 0;
    uint32_t undoCount = 0;
    // Counted steps that have left the undo chain through a trim or a clear. The position is this
    // plus undoCount, so it carries on where it was.
    uint32_t trimmed = 0;
    // This and the hysteresis below must equal the defaults of a fresh history, because the
    // comparison starts before either has been set.
    int32_t maxSteps = 50;
    uint32_t hysteresis = 384;
    uint32_t nextSerial = 1;
    std::array<int32_t, kCells> document{};

private:
    // Stops short of the root, which is never part of the undo count even when it carries the
    // counted flag.
    void recount() {
        uint32_t before = undoCount;
        undoCount = 0;
        for (int s = current; s != 0; s = steps[s].parent) undoCount += steps[s].counted;
        if (before > undoCount) trimmed += before - undoCount;
    }
};

// Keeps two documents: one is changed by the real history through its slots, the other by the
// model. An operation goes to both sides, and check then compares them.
class HistoryModelTest : public HistoryTest {
protected:
    // One transaction: a few edits, perhaps a nested step that is ended or
    // cancelled, then the end with or without the uncounted flag.
    void transaction(std::mt19937& random) {
        std::vector<uint64_t> kept;
        int payloads = 0;
        // Beginning a step uses up a serial even if the step turns out empty, and a nested step
        // takes one as well.
        uint32_t serial = model.nextSerial++;
        ASSERT_TRUE(History_beginStep(engine, as(history)));
        auto edits = [&](int n, std::vector<uint64_t>& into, int& into_payloads) {
            for (int i = 0; i < n; ++i) {
                uint32_t cell = random() % kCells;
                int32_t to = int32_t(random() % 1000);
                int p = 1 + int(random() % 2);
                // Must be packed before the edit below runs, because that call overwrites
                // document[cell] and the old value would be lost.
                into.push_back(Edit_value(cell, document[cell], to));
                into_payloads += p;
                ASSERT_TRUE(edit(history, document, cell, to, p));
                model.document[cell] = to;
            }
        };
        edits(int(random() % 3), kept, payloads);
        if (random() % 3 == 0) {
            ++model.nextSerial;
            ASSERT_TRUE(History_beginStep(engine, as(history)));
            std::vector<uint64_t> inner;
            int innerPayloads = 0;
            edits(int(random() % 3), inner, innerPayloads);
            if (random() % 2) {
                ASSERT_TRUE(History_cancelStep(engine, as(history)));
                for (auto it = inner.rbegin(); it != inner.rend(); ++it)
                    model.document[Edit_cell(*it)] = Edit_from(*it);
            } else {
                ASSERT_TRUE(History_endStep(engine, as(history), 0, 0));
                // The changes and payloads of an ended nested step pass to the outer one; those of
                // a cancelled step are reverted and forgotten.
                kept.insert(kept.end(), inner.begin(), inner.end());
                payloads += innerPayloads;
            }
        }
        edits(int(random() % 2), kept, payloads);
        bool counted = random() % 4 != 0;
        ASSERT_TRUE(History_endStep(engine, as(history), counted ? 0 : QU_HISTORY_STEP_UNCOUNTED, 0));
        // A step left without changes is discarded, so the model gets no node for it although its
        // serial is gone.
        if (!kept.empty()) model.append(kept, payloads, counted, serial);
    }
    void check(int op) {
        ASSERT_EQ(document, model.document) << "after operation " << op;
        ASSERT_EQ(History_canUndo(engine, as(history)), model.applicable(model.undoPath())) << op;
        ASSERT_EQ(History_canRedo(engine, as(history)), model.applicable(model.redoPath(model.current))) << op;
        ASSERT_EQ(History_getUndoCount(engine, as(history)), model.undoCount) << op;
        ASSERT_EQ(History_getPosition(engine, as(history)), model.trimmed + model.undoCount) << op;
        ASSERT_EQ(History_countRedoSteps(engine, as(history)), model.countRedos()) << op;
        ASSERT_EQ(History_getCurrentSerial(engine, as(history)), model.steps[model.current].serial) << op;
        ASSERT_EQ(livePayloads, model.livePayloads()) << op;
    }

    std::array<int32_t, kCells> document{};
    ArrayHistory* history = nullptr;
    StepTreeModel model;
};

TEST_F(HistoryModelTest, RandomOperationsFollowTheModelOfTheStepTree) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        document = {};
        model = StepTreeModel();
        history = makeArrayHistory(&document);
        // The standard fixes the output of mt19937 for a given seed, so a failing seed and
        // operation number can be replayed.
        std::mt19937 random(seed);
        for (int op = 0; op < 1500; ++op) {
            uint32_t pick = random() % 20;
            if (pick < 9) {
                transaction(random);
            } else if (pick < 13) {
                std::vector<int> path = model.undoPath();
                // Decided before the real call, which reports success even when there is nothing
                // to undo; the model moves only if the path can be walked.
                bool applicable = model.applicable(path);
                ASSERT_TRUE(History_undo(engine, as(history)));
                if (applicable) model.apply(path);
            } else if (pick < 18) {
                std::vector<int> path = model.redoPath(model.current);
                bool applicable = model.applicable(path);
                ASSERT_TRUE(History_redo(engine, as(history)));
                if (applicable) model.apply(path);
            } else if (pick == 18 && random() % 8 == 0) {
                ASSERT_TRUE(History_clear(engine, as(history)));
                model.clear();
            } else if (pick == 19) {
                const int32_t maxima[] = {0, 2, 3, 5, 12};
                const float factors[] = {1.0f, 1.5f, 2.0f};
                int32_t maxSteps = maxima[random() % 5];
                float factor = factors[random() % 3];
                ASSERT_TRUE(History_setHysteresis(engine, as(history), factor));
                model.hysteresis = uint32_t(factor * 256 + 0.5f);
                // Trimming after each setter matters. With 8 undo steps, a maximum of 5 and a
                // factor going from 2.0 to 1.0, the history drops to 5 here; raising the maximum
                // to 12 afterwards cannot bring the other 3 back.
                model.trimToLimit();
                ASSERT_TRUE(History_setMaxSteps(engine, as(history), maxSteps));
                model.maxSteps = maxSteps;
                model.trimToLimit();
            }
            check(op);
            // A failed ASSERT leaves just the function it stands in, so the loop has to notice the
            // failure and stop by itself.
            if (HasFatalFailure()) return;
        }
        EXPECT_GT(model.trimmed, 0u) << "the sequence reaches the limit";
        destroy(history);
        EXPECT_EQ(livePayloads, 0) << "every payload record is released exactly once";
    }
}

}  // namespace
}  // namespace qu::test

// The change history: the records each edit kind leaves, undo and redo of
// each kind against snapshots (the very same records back in place), a
// random edit sequence undone and redone step by step, and the attribute
// order that undo keeps.
#include <random>

#include "core/object/object.h"
#include "document/history/dom_history.h"
#include "ink/history/history.h"
#include "tests/document/tree/dom_test_support.h"

namespace qu::test {
namespace {

// Fixture whose tree is created with flag 1 and so has a history of its own. SetUp replaces the
// plain tree of the base fixture, builds the small sample and empties the history, so that in each
// test the first recorded step is the test's own edit. Tests then compare snapshots taken before
// and after edits with what undo and redo produce.
class DomHistoryTest : public DomTest {
public:
    // Borrowed from the tree, which the base fixture releases in TearDown; it is looked up again
    // on each SetUp.
    History* history = nullptr;
    void SetUp() override {
        DomTest::SetUp();
        tree = newTree(1);
        ASSERT_NE(tree, nullptr);
        doc = &tree->document->node;
        history = static_cast<History*>(DomTree_findHistory(engine, tree));
        ASSERT_NE(history, nullptr);
        // The limit is set before anything is recorded. The random test later undoes everything it
        // did, so it counts on 0 dropping no step.
        ASSERT_TRUE(History_setMaxSteps(engine, history, 0));
        ASSERT_TRUE(buildSample());
        // Building the sample was recorded too. Without this, undo could go on past the test's
        // edit and take the sample apart.
        ASSERT_TRUE(History_clear(engine, history));
    }
    // "code/[kinds]" of the newest step's changes.
    std::string newestChange() {
        // At the root there is no step to describe, which gives "none". Otherwise the changes of
        // the step are joined without a separator, so an edit that left two changes could not
        // match the single "code/[kinds]" a test expects.
        HistoryStep* step = history->current;
        if (step == &history->root) return "none";
        std::string out;
        for (HistoryChange* change = step->changes; change; change = change->next) {
            out += std::to_string(change->value) + "/[";
            for (auto* record = static_cast<DomEditRecord*>(change->payload); record; record = record->next)
                out += std::to_string(record->kind) + (record->next ? ", " : "");
            out += "]";
        }
        return out;
    }
    DomNodeRecord* attr(DomNodeRecord* element, const char* name) {
        return DomTree_findAttribute(engine, tree, element, u8(name), nullptr, 0);
    }
};

// One row of the edit table. The edit gets the fixture as a parameter because r, a, b and c are
// assigned anew for each row; change is the text newestChange must give after it.
struct HistoryCase {
    const char* name;
    std::function<void(DomHistoryTest&)> edit;
    const char* change;
};

// Runs each edit on a fresh sample, then undo, redo and undo again. In the expected texts a move
// is a removal followed by an insertion, "1/[3, 1]", and a replaced attribute is "3/[6, 5]". The
// move into a detached element leaves only "2/[3]", as the insertion happens outside the document.
TEST_F(DomHistoryTest, EachEditKindIsOneChangeUndoneAndRedoneInPlace) {
    const HistoryCase cases[] = {
        {"append", [](DomHistoryTest& t) { t.append(t.r, t.E("d")); }, "1/[1]"},
        {"move", [](DomHistoryTest& t) { t.append(t.r, t.a); }, "1/[3, 1]"},
        {"prepend a move", [](DomHistoryTest& t) { DomTree_prependChild(t.engine, t.tree, t.r, t.c); }, "1/[3, 1]"},
        {"insert before", [](DomHistoryTest& t) { DomTree_insertBefore(t.engine, t.tree, t.b, t.E("d")); }, "1/[1]"},
        {"insert after", [](DomHistoryTest& t) { DomTree_insertAfter(t.engine, t.tree, t.a, t.c); }, "1/[3, 1]"},
        {"remove", [](DomHistoryTest& t) { DomTree_removeChild(t.engine, t.tree, t.r, t.b); }, "2/[3]"},
        {"a move into a detached element is undone as a removal",
         [](DomHistoryTest& t) { t.append(t.E("away"), t.b); }, "2/[3]"},
        {"remove children", [](DomHistoryTest& t) { DomTree_removeChildren(t.engine, t.tree, t.r); }, "6/[3, 3, 3]"},
        {"replace an attribute", [](DomHistoryTest& t) { DomTree_setAttributeNode(t.engine, t.tree, t.r, t.A("x", "9")); },
         "3/[6, 5]"},
        {"remove the first attribute",
         [](DomHistoryTest& t) { DomTree_removeAttributeNode(t.engine, t.tree, t.r, t.attr(t.r, "x")); }, "4/[6]"},
        {"new attribute", [](DomHistoryTest& t) { t.setAttr(t.a, "k", "v"); }, "3/[5]"},
        {"set value", [](DomHistoryTest& t) { t.setAttr(t.r, "y", "two"); }, "5/[7]"},
        {"typed value", [](DomHistoryTest& t) { DomTree_setDoubleAttribute(t.engine, t.tree, t.r, u8("y"), nullptr, 2.5); },
         "5/[7]"},
        {"a 600-byte text",
         [](DomHistoryTest& t) {
             // The last byte differs from the others, so a text cut short or filled up with the
             // repeated letter would show in the snapshot.
             std::string text(600, 'q');
             text[599] = 'z';
             t.setAttr(t.r, "y", text.c_str());
         },
         "5/[7]"},
    };
    for (const HistoryCase& row : cases) {
        SCOPED_TRACE(row.name);
        // A new tree and history for each row, so no row sees the edits or steps of the one
        // before. The first pass also drops what the framework had set up.
        TearDown();
        SetUp();
        std::string before = snap();
        // The address is kept, not the value: after undo the attribute must be this same record,
        // which an equal copy would not satisfy.
        DomNodeRecord* x = attr(r, "x");
        row.edit(*this);
        std::string after = snap();
        // Guards the rest of the row: if the edit changed nothing, the comparisons after undo
        // would hold without proving anything.
        EXPECT_NE(after, before);
        EXPECT_EQ(newestChange(), row.change);
        ASSERT_TRUE(History_undo(engine, history));
        EXPECT_EQ(snap(), before);
        EXPECT_EQ(Dom_firstChild(r), a);  // the very records, back in place
        EXPECT_EQ(attr(r, "x"), x);
        ASSERT_TRUE(History_redo(engine, history));
        EXPECT_EQ(snap(), after);
        // A second undo shows that redo left the step fit to be undone again.
        ASSERT_TRUE(History_undo(engine, history));
        EXPECT_EQ(snap(), before);
    }
}

// Attribute order is part of the snapshot, so both halves check position as well as value: first a
// removed middle attribute, then a replaced first one.
TEST_F(DomHistoryTest, UndoPutsARemovedAttributeBackInItsPlace) {
    ASSERT_TRUE(setAttr(r, "z", "3"));
    // Taken after z is added, so that y has a neighbour on each side and an undo that appended it
    // would give x, z, y.
    std::string before = snap();
    DomTree_removeAttributeNode(engine, tree, r, attr(r, "y"));
    ASSERT_TRUE(History_undo(engine, history));
    EXPECT_EQ(snap(), before);  // x, y, z: not moved to the end
    DomTree_setAttributeNode(engine, tree, r, A("x", "new"));
    ASSERT_TRUE(History_undo(engine, history));
    EXPECT_EQ(snap(), before);
}

TEST_F(DomHistoryTest, A600ByteTextComesBackByteForByte) {
    std::string text(600, 'a');
    // The letter depends on the position, for example text[27] is 'b' as 27 % 26 is 1, so bytes
    // that were shifted or lost would be noticed.
    for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);
    DomNodeRecord* t = T(text.c_str());
    append(c, t);
    DomTree_setValue(engine, tree, t, u8("short"), nullptr);
    ASSERT_TRUE(History_undo(engine, history));
    // The type has to be checked first and must stop the test, since the next line reads the value
    // through its ref member.
    ASSERT_EQ(t->valueType, kDocStringRef);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Dom_value(t)->ref.text), Dom_value(t)->ref.length), text);
}

// Applies up to 300 random edits and keeps a snapshot after each one that was carried out. It then
// walks back through all snapshots by undo and forward again by redo. The seed is fixed, so a
// failure repeats with the same edits.
TEST_F(DomHistoryTest, ARandomEditSequenceUndoesAndRedoesStepByStep) {
    std::mt19937 random(31);
    // snapshots[0] is the sample and snapshots[i] the state after the i-th edit, which pairs each
    // later entry with one undo step.
    std::vector<std::string> snapshots{snap()};
    // Holds elements that were removed as well as attached ones. This test never destroys a node
    // itself, and pick sorts out the detached ones by walking up their parents.
    std::vector<DomNodeRecord*> elements{r, a, b, c};
    // Draws until an element is inside or outside the document as asked, at most 20 times. The
    // fallback r fits the calls below, which ask for attached elements: no edit here moves or
    // removes r.
    auto pick = [&](bool inDocument) {
        for (int tries = 0; tries < 20; ++tries) {
            DomNodeRecord* n = elements[random() % elements.size()];
            bool attached = false;
            for (DomNodeRecord* at = n; at; at = at->parent) attached |= at == doc;
            if (attached == inDocument) return n;
        }
        return r;
    };
    // A node counts as its own ancestor, so a move of an element into itself is ruled out along
    // with a move into its subtree.
    auto isAncestor = [](DomNodeRecord* maybe, DomNodeRecord* node) {
        for (DomNodeRecord* at = node; at; at = at->parent)
            if (at == maybe) return true;
        return false;
    };
    // Inside the switch, break leads to the snapshot at the end of the loop body, while continue
    // skips it. An edit that does not apply must use continue, or the snapshots would outnumber
    // the undo steps.
    for (int step = 0; step < 300; ++step) {
        DomNodeRecord* target = pick(true);
        switch (random() % 9) {
            case 0: {
                // Seven names in turn, so several elements share a name: steps 2 and 9 would both
                // make "e2".
                DomNodeRecord* e = E(("e" + std::to_string(step % 7)).c_str());
                elements.push_back(e);
                append(target, e);
                break;
            }
            case 1: {
                DomNodeRecord* moved = pick(true);
                if (moved == r || isAncestor(moved, target)) continue;
                DomTree_prependChild(engine, tree, target, moved);
                break;
            }
            case 2: {
                DomNodeRecord* ref = Dom_firstChild(target);
                if (!ref) continue;
                DomTree_insertAfter(engine, tree, ref, T(("t" + std::to_string(step)).c_str()));
                break;
            }
            case 3: {
                DomNodeRecord* child = Dom_element(target)->lastChild;
                if (!child || child == r) continue;
                DomTree_removeChild(engine, tree, target, child);
                break;
            }
            // Only three names, so values are often overwritten; the step number as value makes
            // sure that each write differs from the last.
            case 4: setAttr(target, ("k" + std::to_string(step % 3)).c_str(), std::to_string(step).c_str()); break;
            case 5: DomTree_setInt64Attribute(engine, tree, target, u8("n"), nullptr, step); break;
            case 6: {
                DomAttributeRecord* first = Dom_element(target)->firstAttribute;
                if (!first) continue;
                DomTree_removeAttributeNode(engine, tree, target, reinterpret_cast<DomNodeRecord*>(first));
                break;
            }
            case 7: {
                DomAttributeRecord* first = Dom_element(target)->firstAttribute;
                if (!first) continue;
                // A new record takes the place of the first attribute under the same name, which
                // exercises the replacement path and not a change of value.
                DomTree_setAttributeNode(engine, tree, target,
                                         A(reinterpret_cast<const char*>(first->name), std::string(20, 'v').c_str()));
                break;
            }
            default:
                // Only one in eight of these draws goes through, as clearing a whole subtree often
                // would keep the tree small. r keeps its children.
                if (random() % 8 || target == r) continue;
                DomTree_removeChildren(engine, tree, target);
                break;
        }
        snapshots.push_back(snap());
    }
    // Undo from state i must give state i - 1. The first mismatch ends the test, since the states
    // after it would be off as well.
    for (size_t i = snapshots.size() - 1; i > 0; --i) {
        ASSERT_TRUE(History_undo(engine, history));
        ASSERT_EQ(snap(), snapshots[i - 1]) << "undo to step " << i - 1;
    }
    // Nothing may be left to undo, which shows that no edit recorded more steps than it has
    // snapshots.
    EXPECT_FALSE(History_canUndo(engine, history));
    for (size_t i = 1; i < snapshots.size(); ++i) {
        ASSERT_TRUE(History_redo(engine, history));
        ASSERT_EQ(snap(), snapshots[i]) << "redo to step " << i;
    }
}

// A history created on its own has no tree to apply changes to, so both directions must return
// false.
TEST_F(DomHistoryTest, AHistoryWithoutATreeRefusesUndoAndRedo) {
    auto* lone = static_cast<History*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kDomHistoryClassId)));
    ASSERT_NE(lone, nullptr);
    HistoryChange* change = History_allocChange(engine, lone, QU_DOM_CHANGE_INSERT);
    EXPECT_FALSE(DomHistory_undoChange(engine, lone, change));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_STATE);
    EXPECT_FALSE(DomHistory_redoChange(engine, lone, change));
    // The change was never linked into a step, so it is freed by hand, and before the history it
    // was allocated from.
    History_freeChanges(engine, lone, change);
    TypeRegistry_destroyObject(engine, lone);
}

// The owner interface and the direct lookup must lead to the same history, and a tree made with
// flags 0 must have none.
TEST_F(DomHistoryTest, TheTreeAnswersItsHistoryAsItsOwner) {
    auto* owner = static_cast<const IHistoryOwnerImplementation*>(Object_queryInterface(engine, tree, QU_TYPE_IHISTORY_OWNER));
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->getHistory(engine, tree), history);
    EXPECT_EQ(DomTree_findHistory(engine, newTree(0)), nullptr);
}

TEST_F(DomHistoryTest, ARecordThatCannotHoldItsNodeDiscardsTheChange) {
    DomNodeRecord* d = E("d");
    // At the maximum, a history record cannot take one more hold on the node.
    d->refCount = kDomNodeCountMax;  // as if 65,535 holders had it
    uint32_t undoCount = history->undoCount;
    append(r, d);
    EXPECT_EQ(d->refCount, kDomNodeCountMax);
    EXPECT_EQ(history->undoCount, undoCount);  // nothing recorded for the append
    // Only the recording is given up; the append itself still takes place.
    EXPECT_EQ(Dom_element(r)->lastChild, d);
    DomTree_removeChild(engine, tree, r, d);
    // The count was only set by hand and no holder will ever release it, so it is put back before
    // the node is destroyed.
    d->refCount = 0;
    DomTree_destroyNode(engine, tree, d);
}

}  // namespace
}  // namespace qu::test

namespace qu::test {
namespace {

using DomAllocationTest = DomTest;

// Every allocation of a build, an edit sequence and its undo fails in turn:
// nothing crashes, nothing leaks (the fixture counts the blocks).
TEST_F(DomAllocationTest, EditsAndUndoSurviveEveryAllocationFailing) {
    bool completed = false;
    // Each pass allows one allocation more than the last, so the failure moves through creation,
    // edits and undo until a pass gets through with some budget left.
    for (int64_t budget = 0; !completed; ++budget) {
        CountingMemory::failAfter = budget;
        DomTreeParams params{1, nullptr};
        auto* t = static_cast<DomTree*>(
            TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kDomTreeTypeId), &params, sizeof params));
        if (!t) {
            CountingMemory::failAfter = -1;
            continue;
        }
        RefCountedObject_retain(engine, t);
        DomNodeRecord* root = DomTree_createElement(engine, t, u8("root"), nullptr);
        if (root) {
            DomTree_appendChild(engine, t, &t->document->node, root);
            // Results of the edits are ignored, since any of them may fail in a given pass. Only a
            // missing node is checked, because the calls after it need one.
            for (int i = 0; i < 4; ++i) {
                DomNodeRecord* child = DomTree_createElement(engine, t, u8("child"), nullptr);
                if (!child) continue;
                DomTree_appendChild(engine, t, root, child);
                // Names of 30, 330, 630 and 930 bytes, so that values of quite different sizes are
                // stored. The temporary string lives until the call returns.
                DomTree_setAttributeString(engine, t, child, u8("name"), nullptr, u8(std::string(30 + 300 * i, 'n').c_str()),
                                           nullptr);
                DomTree_setInt32Attribute(engine, t, child, u8("i"), nullptr, i);
                DomTree_declareNamespace(engine, t, child, u8("p"), u8("urn:p"));
            }
            DomTree_removeChildren(engine, t, root);
            if (auto* history = static_cast<History*>(DomTree_findHistory(engine, t))) History_undo(engine, history);
        }
        // Must be read before the reset below: -1 is never above 0, so the loop would not end.
        completed = CountingMemory::failAfter > 0;  // the budget outlasted the whole sequence
        CountingMemory::failAfter = -1;
        RefCountedObject_release(engine, t);
    }
}

}  // namespace
}  // namespace qu::test

namespace qu::test {
namespace {

using DomHistoryMoveTest = DomTest;

// Detaching turns recording off; a history attached to another tree
// records that tree's edits again.
TEST_F(DomHistoryMoveTest, AHistoryMovedToAnotherTreeRecordsThere) {
    auto* history = static_cast<History*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kDomHistoryClassId)));
    ASSERT_NE(history, nullptr);
    // The test's own hold keeps the history alive while it changes from one tree to the other.
    RefCountedObject_retain(engine, history);
    ASSERT_TRUE(DomTree_addListener(engine, tree, history, nullptr, 0));
    append(doc, E("first"));
    EXPECT_EQ(history->undoCount, 1u);
    DomTree* other = newTree(0);
    ASSERT_TRUE(DomTree_addListener(engine, other, history, nullptr, 0));  // leaves the first tree
    EXPECT_EQ(tree->document->listeners.count, 0u);
    // The step recorded on the first tree is gone, so an undo can't apply it to the second.
    EXPECT_EQ(history->undoCount, 0u);
    // Called directly because the fixture's append and E work on the first tree.
    DomTree_appendChild(engine, other, &other->document->node, DomTree_createElement(engine, other, u8("second"), nullptr));
    EXPECT_EQ(history->undoCount, 1u);
    ASSERT_TRUE(History_undo(engine, history));
    EXPECT_EQ(snapshot(other), "");
    ASSERT_TRUE(DomTree_removeListener(engine, other, history));
    RefCountedObject_release(engine, history);
}

}  // namespace
}  // namespace qu::test

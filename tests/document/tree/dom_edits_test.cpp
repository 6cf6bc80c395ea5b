// Tree edits against snapshots read from the node records, with the exact
// callback sequence of each edit kind, and the listener registry.
#include "tests/document/tree/dom_test_support.h"

namespace qu::test {
namespace {

// Runs single edits on a small sample tree and compares two results: the log that listener
// recorders wrote during the edit and a snapshot of the tree after it. SetUp builds the root r
// with children a, b and c, registers recorder A for the whole tree and empties the log, so a test
// starts with silence. Tests that need to act in the middle of a notification set hook, which is
// called with the logged line. Others add recorders B or S to check order, scope and ownership.
class DomEditTest : public DomTest {
public:
    // Belongs to the tree but isn't attached to the document, so it serves both as a new child and
    // as a detached target.
    DomNodeRecord* loose;
    void SetUp() override {
        DomTest::SetUp();
        ASSERT_TRUE(buildSample());
        loose = E("loose");
        ASSERT_TRUE(DomTree_addListener(engine, tree, recorder('A'), nullptr, 0));
        // Adding a listener logs its own attached line, which must not appear in the first
        // comparison.
        takeLog();
    }
};

// One row of the table: the edit runs on a rebuilt fixture, then the log and the snapshot must
// match the two strings exactly.
struct EditCase {
    const char* name;
    std::function<void(DomEditTest&)> edit;
    const char* callbacks;
    const char* after;
};

// A move is reported as an insertion with the removal nested inside it, even when the last child
// is appended again and the order stays the same. Replacing an attribute nests the same way, and
// the new one goes to the end: x="1" y="2" becomes y="2" x="3". Removing all children is one
// bracket of beginChanges and endChanges in which each child is removed and destroyed before the
// next one is touched.
TEST_F(DomEditTest, EveryEditKindMakesItsCallbacksAndLeavesItsTree) {
    const EditCase cases[] = {
        {"append a new child", [](DomEditTest& t) { t.append(t.r, t.E("d")); },
         "A.willInsertChild(r,d) A.didInsertChild(1,r,d)", R"(<r x="1" y="2"><a></a><b></b><c></c><d></d></r>)"},
        {"append the last child again",
         [](DomEditTest& t) { t.append(t.r, t.c); },
         "A.willInsertChild(r,c) A.willRemoveChild(r,c) A.didRemoveChild(1,r,c) A.didInsertChild(1,r,c)",
         R"(<r x="1" y="2"><a></a><b></b><c></c></r>)"},
        {"prepend moves", [](DomEditTest& t) { DomTree_prependChild(t.engine, t.tree, t.r, t.c); },
         "A.willInsertChild(r,c) A.willRemoveChild(r,c) A.didRemoveChild(1,r,c) A.didInsertChild(1,r,c)",
         R"(<r x="1" y="2"><c></c><a></a><b></b></r>)"},
        {"insert before the first", [](DomEditTest& t) { DomTree_insertBefore(t.engine, t.tree, t.a, t.loose); },
         "A.willInsertChild(r,loose) A.didInsertChild(1,r,loose)",
         R"(<r x="1" y="2"><loose></loose><a></a><b></b><c></c></r>)"},
        {"insert after moves", [](DomEditTest& t) { DomTree_insertAfter(t.engine, t.tree, t.a, t.c); },
         "A.willInsertChild(r,c) A.willRemoveChild(r,c) A.didRemoveChild(1,r,c) A.didInsertChild(1,r,c)",
         R"(<r x="1" y="2"><a></a><c></c><b></b></r>)"},
        {"insert after the last", [](DomEditTest& t) { DomTree_insertAfter(t.engine, t.tree, t.c, t.loose); },
         "A.willInsertChild(r,loose) A.didInsertChild(1,r,loose)",
         R"(<r x="1" y="2"><a></a><b></b><c></c><loose></loose></r>)"},
        {"remove the middle child", [](DomEditTest& t) { DomTree_removeChild(t.engine, t.tree, t.r, t.b); },
         "A.willRemoveChild(r,b) A.didRemoveChild(1,r,b)", R"(<r x="1" y="2"><a></a><c></c></r>)"},
        {"remove every child", [](DomEditTest& t) { DomTree_removeChildren(t.engine, t.tree, t.r); },
         "A.beginChanges A.willRemoveChild(r,a) A.didRemoveChild(1,r,a) A.nodeDestroyed(a) A.didDestroyNode(1,1) "
         "A.willRemoveChild(r,b) A.didRemoveChild(1,r,b) A.nodeDestroyed(b) A.didDestroyNode(1,1) "
         "A.willRemoveChild(r,c) A.didRemoveChild(1,r,c) A.nodeDestroyed(c) A.didDestroyNode(1,1) A.endChanges(1)",
         R"(<r x="1" y="2"></r>)"},
        {"remove the children of a text",
         [](DomEditTest& t) {
             // The text is added first and the log emptied, so the expected silence concerns the
             // last call alone: a text node has no children to remove.
             DomNodeRecord* text = t.T("t");
             DomTree_appendChild(t.engine, t.tree, t.a, text);
             t.takeLog();
             DomTree_removeChildren(t.engine, t.tree, text);
         },
         "", R"(<r x="1" y="2"><a>'t'</a><b></b><c></c></r>)"},
        {"set an attribute node replacing its namesake",
         [](DomEditTest& t) { DomTree_setAttributeNode(t.engine, t.tree, t.r, t.A("x", "3")); },
         "A.willSetAttribute(r,@x) A.willRemoveAttribute(r,@x) A.didRemoveAttribute(1,r,@x) A.nodeDestroyed(@x) "
         "A.didDestroyNode(1,1) A.didSetAttribute(1,r,@x)",
         R"(<r y="2" x="3"><a></a><b></b><c></c></r>)"},
        {"remove an attribute of another element",
         [](DomEditTest& t) {
             // The attribute belongs to r while a is named as its owner, so nothing is removed and
             // no callback is made.
             DomTree_removeAttributeNode(t.engine, t.tree, t.a, DomTree_findAttribute(t.engine, t.tree, t.r, u8("x"), nullptr, 0));
         },
         "", R"(<r x="1" y="2"><a></a><b></b><c></c></r>)"},
        {"remove the first attribute",
         [](DomEditTest& t) {
             DomNodeRecord* x = DomTree_findAttribute(t.engine, t.tree, t.r, u8("x"), nullptr, 0);
             // Detaching keeps the node alive, so x can still be passed to the next call. By then
             // it is outside the document, which is why its destruction isn't heard.
             DomTree_detachNode(t.engine, t.tree, x);
             DomTree_destroyNode(t.engine, t.tree, x);
         },
         "A.willRemoveAttribute(r,@x) A.didRemoveAttribute(1,r,@x)", R"(<r y="2"><a></a><b></b><c></c></r>)"},
        {"set an existing attribute's text",
         [](DomEditTest& t) { t.setAttr(t.r, "y", "two"); },
         "A.willChangeValue(@y) A.didChangeValue(1,@y)", R"(<r x="1" y="two"><a></a><b></b><c></c></r>)"},
        {"set a new typed attribute",
         [](DomEditTest& t) { DomTree_setInt32Attribute(t.engine, t.tree, t.b, u8("n"), nullptr, -5); },
         "A.willSetAttribute(b,@n) A.didSetAttribute(1,b,@n)",
         R"(<r x="1" y="2"><a></a><b n=7:-5></b><c></c></r>)"},
        {"set a text's value",
         [](DomEditTest& t) {
             DomNodeRecord* text = t.T("old");
             t.append(t.c, text);
             t.takeLog();
             // The will callback still sees the old value and the did callback sees the new one.
             DomTree_setValue(t.engine, t.tree, text, u8("new"), nullptr);
         },
         "A.willChangeValue('old') A.didChangeValue(1,'new')", R"(<r x="1" y="2"><a></a><b></b><c>'new'</c></r>)"},
        {"edit inside a detached subtree",
         [](DomEditTest& t) {
             // Nothing done below loose reaches a listener, since it isn't in the document. The
             // row also destroys loose, which is acceptable because the next SetUp assigns a new
             // one.
             t.append(t.loose, t.E("z"));
             t.setAttr(t.loose, "q", "1");
             DomTree_removeChildren(t.engine, t.tree, t.loose);
             DomTree_destroyNode(t.engine, t.tree, t.loose);
         },
         "", R"(<r x="1" y="2"><a></a><b></b><c></c></r>)"},
        {"a node moved into a detached subtree is heard leaving the document",
         [](DomEditTest& t) { t.append(t.loose, t.b); },
         "A.willRemoveChild(r,b) A.didRemoveChild(1,r,b)", R"(<r x="1" y="2"><a></a><c></c></r>)"},
        {"an attribute moved to a detached element is heard leaving",
         [](DomEditTest& t) {
             // The two halves of a move are judged separately: leaving r is heard, arriving at the
             // detached element is not.
             DomTree_setAttributeNode(t.engine, t.tree, t.loose, DomTree_findAttribute(t.engine, t.tree, t.r, u8("x"), nullptr, 0));
         },
         "A.willRemoveAttribute(r,@x) A.didRemoveAttribute(1,r,@x)", R"(<r y="2"><a></a><b></b><c></c></r>)"},
    };
    for (const EditCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Rebuilding gives the row the untouched sample, an empty log and valid node pointers.
        TearDown();
        SetUp();
        row.edit(*this);
        EXPECT_EQ(takeLog(), row.callbacks);
        EXPECT_EQ(snap(), row.after);
    }
}

TEST_F(DomEditTest, WillCallbacksRunFirstToLastAndDidCallbacksLastToFirst) {
    ASSERT_TRUE(DomTree_addListener(engine, tree, recorder('B'), nullptr, 0));
    takeLog();
    append(r, E("d"));
    // The callbacks nest like brackets around the edit, so the listener added last is the first to
    // hear that it is done.
    EXPECT_EQ(takeLog(), "A.willInsertChild(r,d) B.willInsertChild(r,d) B.didInsertChild(1,r,d) A.didInsertChild(1,r,d)");
}

TEST_F(DomEditTest, AListenerIsAddedOnce) {
    Recorder* b = recorder('B');
    ASSERT_TRUE(DomTree_addListener(engine, tree, b, nullptr, 0));
    EXPECT_FALSE(DomTree_addListener(engine, tree, b, nullptr, 0));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_STATE);
    ASSERT_TRUE(DomTree_removeListener(engine, tree, b));
    EXPECT_FALSE(DomTree_removeListener(engine, tree, b));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_STATE);
    // The refused second add and second remove leave no line in the log.
    EXPECT_EQ(takeLog(), "B.attached B.detached");
}

TEST_F(DomEditTest, AListenerRemovedInACallbackHearsNoMoreAndLeavesAtTheOutermostEnd) {
    Recorder* b = recorder('B');
    ASSERT_TRUE(DomTree_addListener(engine, tree, b, nullptr, 0));
    takeLog();
    uint32_t countInside = 0;
    hook = [&](const std::string& line) {
        // The hook gets every logged line, so it must pick one. At this line A is being notified
        // and B's turn hasn't come yet.
        if (line != "A.willInsertChild(r,c)") return;
        EXPECT_TRUE(DomTree_removeListener(engine, tree, b));
        countInside = tree->document->listeners.count;
    };
    append(r, c);  // the move: insert, then the nested removal
    // The hook refers to local variables and must be cleared before they go out of scope.
    hook = nullptr;
    EXPECT_EQ(takeLog(), "A.willInsertChild(r,c) B.detached A.willRemoveChild(r,c) A.didRemoveChild(1,r,c) "
                         "A.didInsertChild(1,r,c)");
    // B hears detached at once, but its entry is still counted during the notification. It is
    // dropped when the outermost edit ends, here the move and not the removal nested in it, which
    // brings the count from 2 to 1.
    EXPECT_EQ(countInside, 2u);
    EXPECT_EQ(tree->document->listeners.count, 1u);
    append(r, E("d"));
    EXPECT_EQ(takeLog(), "A.willInsertChild(r,d) A.didInsertChild(1,r,d)");
}

TEST_F(DomEditTest, AListenerAddedInACallbackHearsTheNextEdit) {
    Recorder* b = recorder('B');
    hook = [&](const std::string& line) {
        if (line == "A.willInsertChild(r,d)") {
            EXPECT_TRUE(DomTree_addListener(engine, tree, b, nullptr, 0));
        }
        // A second attempt in the same callback is refused, so a listener added during a
        // notification already counts as registered before it hears any edit.
        if (line == "A.willInsertChild(r,d)") {
            EXPECT_FALSE(DomTree_addListener(engine, tree, b, nullptr, 0));
        }
    };
    append(r, E("d"));
    hook = nullptr;
    // B is attached during the will callback but doesn't hear the matching did callback, so a
    // listener isn't given the end of an edit whose start it missed.
    EXPECT_EQ(takeLog(), "A.willInsertChild(r,d) B.attached A.didInsertChild(1,r,d)");
    append(r, E("e"));
    EXPECT_EQ(takeLog(), "A.willInsertChild(r,e) B.willInsertChild(r,e) B.didInsertChild(1,r,e) A.didInsertChild(1,r,e)");
}

TEST_F(DomEditTest, ARemovedListenerTakenBackInTheSameNotificationStays) {
    Recorder* b = recorder('B');
    ASSERT_TRUE(DomTree_addListener(engine, tree, b, nullptr, 0));
    hook = [&](const std::string& line) {
        if (line != "A.willInsertChild(r,d)") return;
        EXPECT_TRUE(DomTree_removeListener(engine, tree, b));
        // B's entry is still in the list when it is added again. The add must cancel the pending
        // removal, or the clean-up at the end of the edit would drop a listener that was just
        // accepted. The flag 1 also replaces the earlier 0, so the tree now owns it.
        EXPECT_TRUE(DomTree_addListener(engine, tree, b, nullptr, 1));
    };
    append(r, E("d"));
    hook = nullptr;
    EXPECT_EQ(tree->document->listeners.count, 2u);
    EXPECT_TRUE(tree->document->listeners.entries[1].owned);
    // The reference count is read from above the low 16 bits.
    EXPECT_EQ(RefCountedObject_getCounts(engine, b) >> 16, 2u);  // the test's and the tree's
}

TEST_F(DomEditTest, AScopedListenerHearsItsSubtreeOnlyAndNeverDestruction) {
    DomNodeRecord* inner = E("inner");
    append(a, inner);
    Recorder* s = recorder('S');
    ASSERT_TRUE(DomTree_addListener(engine, tree, s, a, 0));
    takeLog();
    append(inner, E("deep"));
    // This edit lies under b, outside the scope a, so A alone hears it.
    append(b, E("sibling"));
    setAttr(inner, "k", "v");
    // S hears inner being removed from a, but not deep being removed from inner, because inner has
    // left the scope by then. It still hears beginChanges and endChanges of both levels, so its
    // brackets stay balanced. The destroy callbacks go to A alone.
    DomTree_removeChildren(engine, tree, a);
    EXPECT_EQ(takeLog(),
              "A.willInsertChild(inner,deep) S.willInsertChild(inner,deep) S.didInsertChild(1,inner,deep) "
              "A.didInsertChild(1,inner,deep) "
              "A.willInsertChild(b,sibling) A.didInsertChild(1,b,sibling) "
              "A.willSetAttribute(inner,@k) S.willSetAttribute(inner,@k) S.didSetAttribute(1,inner,@k) "
              "A.didSetAttribute(1,inner,@k) "
              "A.beginChanges S.beginChanges A.willRemoveChild(a,inner) S.willRemoveChild(a,inner) "
              "S.didRemoveChild(1,a,inner) A.didRemoveChild(1,a,inner) A.nodeDestroyed(inner) A.nodeDestroyed(@k) "
              "A.didDestroyNode(1,1) A.beginChanges S.beginChanges A.willRemoveChild(inner,deep) "
              "A.didRemoveChild(1,inner,deep) A.nodeDestroyed(deep) A.didDestroyNode(1,1) S.endChanges(1) "
              "A.endChanges(1) A.didDestroyNode(1,1) S.endChanges(1) A.endChanges(1)");
}

TEST_F(DomEditTest, OwnedListenersAreReleasedWithTheTree) {
    DomTree* other = newTree(0);
    // Created directly instead of through recorder(), since the fixture keeps a reference to those
    // and the object would then outlive its tree.
    auto* owned = static_cast<Recorder*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kRecorderTypeId)));
    owned->tag = 'O';
    // Without a log or a hook this recorder holds no pointer into the fixture that is torn down
    // below.
    owned->log = nullptr;
    owned->hook = nullptr;
    ASSERT_TRUE(DomTree_addListener(engine, other, owned, nullptr, 1));  // the tree's is the only reference
    int before = gRecordersDestroyed;
    TearDown();  // releases the trees, then the fixture's own recorder
    // The two are this recorder, released by its tree, and recorder A of the fixture.
    EXPECT_EQ(gRecordersDestroyed, before + 2);
    // The framework calls TearDown once more after the test and needs a live fixture for it.
    SetUp();
}

}  // namespace
}  // namespace qu::test

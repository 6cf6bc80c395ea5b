// Patches: worked entries (kinds, child-index paths, indexes), check and
// apply on other trees of the same shape, trees that do not fit, tag maps,
// the single undo step, failures that leave the tree as it was, and random
// pairs whose patch turns a copy of A into B.
#include <random>
#include <tuple>

#include "document/diff/dom_diff.h"
#include "document/diff/dom_patch.h"
#include "document/dom/dom_tree_import.h"
#include "document/history/dom_history.h"
#include "ink/history/history.h"
#include "tests/document/diff/dom_diff_support.h"

namespace qu::test {
namespace {

using Entry = std::tuple<uint32_t, std::vector<uint32_t>, uint32_t>;  // kind, path, index

class DomPatchTest : public DomDiffFixture {
public:
    DomPatch* patch(DomTree* ta, DomNodeRecord* a, DomTree* tb, DomNodeRecord* b) {
        return DomHistory_functions.createPatch(engine, a, b, ta, tb, nullptr);
    }
    static std::vector<Entry> entries(const DomPatch* p) {
        std::vector<Entry> out;
        for (uint32_t i = 0; i < p->count; ++i) {
            const DomPatchEntry& e = p->entries[i];
            out.emplace_back(e.kind, std::vector<uint32_t>(e.path, e.path + e.pathLength), e.index);
        }
        return out;
    }
    bool applicable(DomTree* t, const DomPatch* p, DomHistory* history = nullptr) {
        uint8_t answer = 2;
        EXPECT_TRUE(DomHistory_functions.checkPatch(engine, history, t, nullptr, p, &answer));
        EXPECT_LE(answer, 1);
        return answer == 1;
    }
    DomHistory* historyOf(DomTree* t) { return static_cast<DomHistory*>(DomTree_findHistory(engine, t)); }
    // A document from a nested description: {name, attributes, children}.
    struct Node {
        using Attributes = std::vector<std::pair<const char*, const char*>>;
        Node(const char* n, Attributes a = {}, std::vector<Node> c = {})
            : name(n), attributes(std::move(a)), children(std::move(c)) {}
        const char* name;  // NULL: a text
        Attributes attributes;
        std::vector<Node> children;
        const char* text = nullptr;
    };
    void build(DomTree* t, DomNodeRecord* parent, const std::vector<Node>& nodes) {
        for (const Node& n : nodes) {
            if (!n.name) {
                Tx(t, parent, n.text);
                continue;
            }
            DomNodeRecord* e = El(t, parent, n.name);
            for (auto [name, value] : n.attributes) At(t, e, name, value);
            build(t, e, n.children);
        }
    }
    DomTree* document(const std::vector<Node>& nodes, uint64_t flags = 0) {
        DomTree* t = newTree(flags);
        build(t, root(t), nodes);
        return t;
    }
    static Node text(const char* value) {
        Node node(nullptr);
        node.text = value;
        return node;
    }
};

// Worked by hand from the diff's records: paths count siblings in A from
// the compared root; indexes are positions in the list as it is replayed.
TEST_F(DomPatchTest, EntriesCarryKindsPathsAndIndexes) {
    struct Case {
        const char* name;
        std::vector<Node> a, b;
        std::vector<Entry> expected;
        std::string payload;  // the labels of the entries' nodes
    };
    const std::vector<Case> cases = {
        {"value of a nested attribute",
         {{"r", {}, {{"a", {{"x", "1"}}, {}}}}},
         {{"r", {}, {{"a", {{"x", "2"}}, {}}}}},
         {{QU_DOM_EDIT_VALUE_CHANGED, {0, 0}, 0}},
         "@x=2"},
        {"child appended", {{"r", {}, {{"a"}}}}, {{"r", {}, {{"a"}, {"b"}}}}, {{QU_DOM_EDIT_INSERTED_AT, {0}, 1}}, "b"},
        {"first child removed", {{"r", {}, {{"a"}, {"b"}}}}, {{"r", {}, {{"b"}}}}, {{QU_DOM_EDIT_REMOVED_AT, {0}, 0}},
         "-"},
        {"second child renamed",
         {{"r", {}, {{"s"}, {"p"}}}},
         {{"r", {}, {{"s"}, {"q"}}}},
         {{QU_DOM_EDIT_REMOVED_AT, {0}, 1}, {QU_DOM_EDIT_INSERTED_AT, {0}, 1}},
         "- q"},
        {"attribute renamed",
         {{"a", {{"x", "1"}}, {}}},
         {{"a", {{"y", "1"}}, {}}},
         {{QU_DOM_EDIT_ATTRIBUTE_REMOVED, {0}, 0}, {QU_DOM_EDIT_ATTRIBUTE_SET, {0}, 0}},
         "@x=1 @y=1"},
        // The path of b is taken before the removal of a moves it to index 0.
        {"removal before a deeper insertion",
         {{"r", {}, {{"a"}, {"b", {}, {{"c"}}}}}},
         {{"r", {}, {{"b", {}, {{"c"}, {"d"}}}}}},
         {{QU_DOM_EDIT_REMOVED_AT, {0}, 0}, {QU_DOM_EDIT_INSERTED_AT, {0, 1}, 1}},
         "- d"},
    };
    auto label = [](DomNodeRecord* n) {
        if (!n) return std::string("-");
        std::string out = Dom_label(n);
        if (n->kind == QU_DOM_ATTRIBUTE) {
            char buffer[kDocTextBuffer];
            uint32_t length = 0;
            auto* text = TypedValue_toText(nullptr, Dom_value(n), n->valueType, &length, buffer);
            out += "=" + std::string(reinterpret_cast<const char*>(text), length);
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DomTree* a = document(c.a);
        DomTree* b = document(c.b);
        DomPatch* p = patch(a, root(a), b, root(b));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(entries(p), c.expected);
        std::string payload;
        for (uint32_t i = 0; i < p->count; ++i) payload += (i ? " " : "") + label(p->entries[i].node);
        EXPECT_EQ(payload, c.payload);
        DomHistory_functions.releasePatch(engine, p);
    }
}

// Two texts compared themselves: the entry's empty path leads to the text,
// whose value it sets.
TEST_F(DomPatchTest, TextValueEntriesSetTheTextTheirPathLeadsTo) {
    DomTree* a = document({{"r", {}, {text("old")}}});
    DomTree* b = document({{"r", {}, {text("new")}}});
    DomTree* c = document({{"q", {}, {text("other")}}});
    auto textOf = [](DomTree* t) { return Dom_firstChild(Dom_firstChild(root(t))); };
    DomPatch* p = patch(a, textOf(a), b, textOf(b));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(entries(p), (std::vector<Entry>{{QU_DOM_EDIT_VALUE_CHANGED, {}, 0}}));
    ASSERT_TRUE(DomHistory_functions.applyPatch(engine, nullptr, c, textOf(c), p, nullptr));
    EXPECT_EQ(canonical(root(c)), "#doc<q>['new']//");
    DomHistory_functions.releasePatch(engine, p);
}

TEST_F(DomPatchTest, AppliesToAnotherTreeOfTheSameShape) {
    DomTree* a = document({{"r", {}, {{"a", {{"x", "1"}}, {}}, {"b"}}}});
    DomTree* b = document({{"r", {}, {{"a", {{"x", "2"}}, {}}, {"b", {}, {{"c", {{"k", "v"}}, {}}}}, {"d"}}}});
    // Same shape, other content: what the patch does not name stays.
    DomTree* c = document({{"r", {{"y", "keep"}}, {{"a", {{"x", "1"}, {"z", "3"}}, {}}, {"b"}}}});
    DomPatch* p = patch(a, root(a), b, root(b));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(applicable(c, p));
    ASSERT_TRUE(DomHistory_functions.applyPatch(engine, nullptr, c, nullptr, p, nullptr));
    EXPECT_EQ(canonical(root(c)), "#doc<r @y=keep><a @x=2 @z=3>/<b><c @k=v>//<d>///");
    // A start node: the paths count from it.
    DomTree* d = document({{"w", {}, {{"r", {}, {{"a", {{"x", "1"}}, {}}, {"b"}}}}}});
    DomPatch* inner = patch(a, Dom_firstChild(root(a)), b, Dom_firstChild(root(b)));
    ASSERT_NE(inner, nullptr);
    DomNodeRecord* start = Dom_firstChild(Dom_firstChild(root(d)));
    ASSERT_TRUE(DomHistory_functions.applyPatch(engine, nullptr, d, start, inner, nullptr));
    EXPECT_EQ(canonical(root(d)), "#doc<w><r><a @x=2>/<b><c @k=v>//<d>////");
    DomHistory_functions.releasePatch(engine, p);
    DomHistory_functions.releasePatch(engine, inner);
}

// Trees the patch does not fit: check says so, apply fails with the tree as
// it was, with a history (no step left behind) and without one.
TEST_F(DomPatchTest, TreesThatDoNotFitAreLeftAsTheyWere) {
    // Removes r's third child, then sets an attribute of the second.
    DomTree* a = document({{"r", {}, {{"a"}, {"b", {{"x", "1"}}, {}}, {"c"}}}});
    DomTree* b = document({{"r", {}, {{"a"}, {"b", {{"x", "2"}}, {}}}}});
    DomPatch* p = patch(a, root(a), b, root(b));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(entries(p), (std::vector<Entry>{{QU_DOM_EDIT_VALUE_CHANGED, {0, 1}, 0}, {QU_DOM_EDIT_REMOVED_AT, {0}, 2}}));
    const std::vector<std::pair<const char*, std::vector<Node>>> cases = {
        {"no child at the removed index", {{"r", {}, {{"a"}, {"b", {{"x", "1"}}, {}}}}}},
        {"no node at the path", {{"r", {}, {{"a"}}}}},
        {"the path leads to a text", {{"r", {}, {{"a"}, text("t"), {"c"}}}}},
        {"an empty document", {}},
    };
    for (const auto& [name, shape] : cases) {
        for (uint64_t flags : {0u, 1u}) {
            SCOPED_TRACE(std::string(name) + (flags ? " with a history" : " without a history"));
            DomTree* t = document(shape, flags);
            DomHistory* history = historyOf(t);
            ASSERT_EQ(history != nullptr, flags != 0);
            uint32_t undoSteps = history ? History_getUndoCount(engine, &history->history) : 0;
            std::string before = snapshot(t);
            EXPECT_FALSE(applicable(t, p, history));
            EXPECT_FALSE(DomHistory_functions.applyPatch(engine, history, t, nullptr, p, nullptr));
            EXPECT_EQ(lastError(), QU_ERR_NOT_FOUND);
            EXPECT_EQ(snapshot(t), before);
            if (history) {
                EXPECT_EQ(history->history.openSteps.count, 0u);
                EXPECT_EQ(History_getUndoCount(engine, &history->history), undoSteps);
            }
        }
    }
    DomTree* fits = document({{"r", {}, {{"p"}, {"q", {{"x", "1"}}, {}}, {"s"}}}});
    EXPECT_TRUE(applicable(fits, p));
    DomHistory_functions.releasePatch(engine, p);
}

TEST_F(DomPatchTest, FailureCodes) {
    DomTree* a = document({{"r", {}, {{"a"}}}});
    DomTree* b = document({{"r", {}, {{"b"}}}});
    DomTree* t = document({{"r", {}, {{"a"}}}}, 1);
    DomHistory* history = historyOf(t);
    DomPatch* p = patch(a, root(a), b, root(b));
    ASSERT_NE(p, nullptr);
    uint8_t answer = 0;
    // A step open on the history: its edits would join the caller's step.
    ASSERT_TRUE(History_beginStep(engine, &history->history));
    EXPECT_FALSE(DomHistory_functions.checkPatch(engine, history, t, nullptr, p, &answer));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_STATE);
    ASSERT_TRUE(History_endStep(engine, &history->history, 0, 0));
    // Another tree's history could not take the edits back.
    EXPECT_FALSE(DomHistory_functions.applyPatch(engine, history, a, nullptr, p, nullptr));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    EXPECT_FALSE(DomHistory_functions.checkPatch(engine, nullptr, t, nullptr, nullptr, &answer));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_POINTER);
    // The compared root is an attribute: its record's target lies outside it.
    DomNodeRecord* x = DomTree_createAttribute(engine, a, u8("x"), nullptr, nullptr, 0);
    DomNodeRecord* y = DomTree_createAttribute(engine, b, u8("x"), nullptr, nullptr, 0);
    ASSERT_TRUE(DomTree_setValue(engine, a, x, u8("1"), nullptr));
    ASSERT_TRUE(DomTree_setValue(engine, b, y, u8("2"), nullptr));
    DomTree_setAttributeNode(engine, a, Dom_firstChild(root(a)), x);
    DomTree_setAttributeNode(engine, b, Dom_firstChild(root(b)), y);
    EXPECT_EQ(patch(a, x, b, y), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    // A hand-made entry of no kind.
    DomPatch bad = *p;
    DomPatchEntry entry = p->entries[0];
    entry.kind = 9;
    bad.entries = &entry;
    bad.count = 1;
    EXPECT_FALSE(DomHistory_functions.applyPatch(engine, nullptr, t, nullptr, &bad, nullptr));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    DomHistory_functions.releasePatch(engine, p);
}

// A hand-made patch whose first entry removes the node a later entry's path
// resolved to: the later entry edits the removed node, which goes after the
// apply; and a detached start node stays the caller's.
TEST_F(DomPatchTest, TargetsStayValidWhileThePatchRuns) {
    DomTree* t = document({{"r", {}, {{"a", {}, {{"b"}}}, {"c"}}}});
    DomNodeRecord* attribute = DomTree_createAttribute(engine, t, u8("x"), nullptr, nullptr, 0);
    ASSERT_TRUE(DomTree_setValue(engine, t, attribute, u8("1"), nullptr));
    uint32_t pathA[] = {0, 0};
    uint32_t pathR[] = {0};
    DomPatchEntry entries[] = {
        {QU_DOM_EDIT_REMOVED_AT, 0, pathR, 1, 1, 0, 0, nullptr},
        {QU_DOM_EDIT_ATTRIBUTE_SET, 0, pathA, 2, 2, 0, 0, attribute},
        {QU_DOM_EDIT_REMOVED_AT, 0, pathA, 2, 2, 0, 0, nullptr},
    };
    DomPatch handMade{t, 3, 0, entries};
    ASSERT_TRUE(DomHistory_functions.applyPatch(engine, nullptr, t, nullptr, &handMade, nullptr));
    EXPECT_EQ(snapshot(t), "<r><c></c></r>");
    DomTree_destroyNode(engine, t, attribute);

    DomTree* a = document({{"r", {}, {{"a"}}}});
    DomTree* b = document({{"r", {}, {{"a"}, {"n"}}}});
    DomPatch* p = patch(a, Dom_firstChild(root(a)), b, Dom_firstChild(root(b)));
    ASSERT_NE(p, nullptr);
    DomNodeRecord* detached = DomTree_createElement(engine, t, u8("r"), nullptr);
    DomTree_appendChild(engine, t, detached, DomTree_createElement(engine, t, u8("a"), nullptr));
    ASSERT_TRUE(DomHistory_functions.applyPatch(engine, nullptr, t, detached, p, nullptr));
    EXPECT_EQ(canonical(detached), "<r><a>/<n>//");
    DomTree_destroyNode(engine, t, detached);
    DomHistory_functions.releasePatch(engine, p);
}

// Inserted subtrees: their own tag and every tag below map once (10 would
// map on to 99); unmapped tags stay. Set and changed "tag" attributes are
// written as INT64, mapped or not.
TEST_F(DomPatchTest, TagMapRenumbersInsertedSubtrees) {
    DomTree* a = document({{"r", {}, {{"k", {{"tag", "5"}}, {}}, {"m"}}}});
    DomTree* b = document({{"r",
                            {},
                            {{"k", {{"tag", "1"}}, {}},
                             {"m", {{"tag", "7"}}, {}},
                             {"g", {{"tag", "1"}}, {{"s", {{"tag", "2"}}, {}}, {"s", {{"tag", "9"}}, {}}}},
                             {"h", {{"tag", "2"}}, {}},
                             {"u", {{"tag", "x"}}, {}}}}});
    DomPatch* p = patch(a, root(a), b, root(b));
    ASSERT_NE(p, nullptr);
    DomTagPair pairs[] = {{1, 10}, {2, 20}, {10, 99}, {1, 55}};
    DomTagMap map{pairs, 4, 0};
    DomTree* t = document({{"r", {}, {{"k", {{"tag", "5"}}, {}}, {"m"}}}});
    ASSERT_TRUE(DomHistory_functions.applyPatch(engine, nullptr, t, nullptr, p, &map));
    EXPECT_EQ(snapshot(t), "<r><k tag=4:10></k><m tag=4:7></m><g tag=4:10><s tag=4:20></s><s tag=\"9\"></s></g>"
                           "<h tag=4:20></h><u tag=\"x\"></u></r>");
    // Without a map the tags are copied as they are.
    DomTree* plain = document({{"r", {}, {{"k", {{"tag", "5"}}, {}}, {"m"}}}});
    ASSERT_TRUE(DomHistory_functions.applyPatch(engine, nullptr, plain, nullptr, p, nullptr));
    EXPECT_EQ(canonical(root(plain)), canonical(root(b)));
    DomHistory_functions.releasePatch(engine, p);
}

TEST_F(DomPatchTest, TheWholePatchIsOneUndoStep) {
    DomTree* a = document({{"r", {{"x", "1"}}, {{"a"}, {"b"}}}});
    DomTree* b = document({{"r", {{"x", "2"}, {"y", "3"}}, {{"b", {}, {text("t")}}, {"c"}}}});
    DomTree* t = document({{"r", {{"x", "1"}}, {{"a"}, {"b"}}}}, 1);
    DomHistory* history = historyOf(t);
    ASSERT_NE(history, nullptr);
    DomPatch* p = patch(a, root(a), b, root(b));
    ASSERT_NE(p, nullptr);
    ASSERT_GT(p->count, 3u);
    uint32_t steps = History_getUndoCount(engine, &history->history);
    std::string before = snapshot(t);
    ASSERT_TRUE(DomTree_methods(t)->applyPatch(engine, t, nullptr, p, nullptr));
    std::string after = snapshot(t);
    EXPECT_EQ(canonical(root(t)), canonical(root(b)));
    EXPECT_EQ(History_getUndoCount(engine, &history->history), steps + 1);
    ASSERT_TRUE(History_undo(engine, &history->history));
    EXPECT_EQ(snapshot(t), before);
    ASSERT_TRUE(History_redo(engine, &history->history));
    EXPECT_EQ(snapshot(t), after);
    DomHistory_functions.releasePatch(engine, p);
}

// Every allocation of an apply failing in turn: with a history the step is
// cancelled and the tree is as before; whatever happens, nothing leaks. B's
// 150 new elements take the tree past its first page of elements, so some
// failures come after edits were made (the tree's edit count moved).
TEST_F(DomPatchTest, FailingApplyWithAHistoryLeavesTheTreeAsBefore) {
    DomTree* a = document({{"r", {{"x", "1"}}, {{"a"}, {"b"}}}});
    DomTree* b = document({{"r", {{"x", "2"}, {"tag", "1"}}, {{"b", {{"tag", "2"}}, {text("t")}}, {"c"}}}});
    for (int i = 0; i < 150; ++i) El(b, Dom_firstChild(root(b)), "e");
    DomPatch* p = patch(a, root(a), b, root(b));
    ASSERT_NE(p, nullptr);
    DomTagPair pairs[] = {{1, 10}, {2, 20}};
    DomTagMap map{pairs, 2, 0};
    bool succeeded = false;
    int cancelled = 0;
    for (int64_t budget = 0; !succeeded && budget < 2000; ++budget) {
        SCOPED_TRACE(budget);
        DomTree* t = document({{"r", {{"x", "1"}}, {{"a"}, {"b"}}}}, 1);
        DomHistory* history = historyOf(t);
        std::string before = snapshot(t);
        uint32_t edits = t->document->editCount;
        CountingMemory::failAfter = budget;
        succeeded = DomHistory_functions.applyPatch(engine, history, t, nullptr, p, &map);
        CountingMemory::failAfter = -1;
        if (!succeeded) {
            cancelled += t->document->editCount != edits;
            EXPECT_EQ(snapshot(t), before);
            EXPECT_EQ(history->history.openSteps.count, 0u);
        }
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GT(cancelled, 0);
    DomHistory_functions.releasePatch(engine, p);
}

// A path as deep as the tree: it grows from an empty array.
TEST_F(DomPatchTest, DeepPathsGrowFromAnEmptyArray) {
    DomTree* a = newTree(0);
    DomTree* b = newTree(0);
    DomNodeRecord* pa = root(a);
    DomNodeRecord* pb = root(b);
    for (int i = 0; i < 40; ++i) {
        if (i % 2) {  // a sibling first: the path shows index 1 at these levels
            El(a, pa, "s");
            El(b, pb, "s");
        }
        pa = El(a, pa, "d");
        pb = El(b, pb, "d");
    }
    El(b, pb, "leaf");
    DomPatch* p = patch(a, root(a), b, root(b));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->count, 1u);
    std::vector<uint32_t> expected;
    for (int i = 0; i < 40; ++i) expected.push_back(i % 2);
    EXPECT_EQ(std::vector<uint32_t>(p->entries[0].path, p->entries[0].path + p->entries[0].pathLength), expected);
    EXPECT_GE(p->entries[0].pathCapacity, 40u);
    DomTree* c = newTree(0);
    DomTree_appendChild(engine, c, root(c), DomTree_importNode(engine, c, Dom_firstChild(root(a)), 1));
    ASSERT_TRUE(DomHistory_functions.applyPatch(engine, nullptr, c, nullptr, p, nullptr));
    EXPECT_EQ(canonical(root(c)), canonical(root(b)));
    DomHistory_functions.releasePatch(engine, p);
}

TEST_F(DomPatchTest, RandomPatchesTurnACopyOfAIntoB) {
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::mt19937 same = rng;
        DomTree* a = newTree(0);
        DomDiff_randomBuild(*this, a, El(a, root(a), "top"), rng, 0);
        // The copy is built from the same draws: a tree of its own, other pool.
        DomTree* copy = newTree(seed % 2);
        DomDiff_randomBuild(*this, copy, El(copy, root(copy), "top"), same, 0);
        DomTree* b = newTree(0, seed % 3 ? nullptr : a->pool);
        DomDiff_randomBuild(*this, b, El(b, root(b), "top"), rng, 0);
        DomPatch* p = patch(a, root(a), b, root(b));
        ASSERT_NE(p, nullptr);
        std::string before = canonical(root(copy));
        EXPECT_TRUE(applicable(copy, p));
        ASSERT_TRUE(DomTree_methods(copy)->applyPatch(engine, copy, nullptr, p, nullptr));
        EXPECT_EQ(canonical(root(copy)), canonical(root(b)));
        DomHistory* history = historyOf(copy);
        if (history && p->count) {
            ASSERT_TRUE(History_undo(engine, &history->history));
            EXPECT_EQ(canonical(root(copy)), before);
        }
        DomHistory_functions.releasePatch(engine, p);
    }
}

TEST_F(DomPatchTest, TreeSlotsReachThePatches) {
    DomTree* b = newTree(0);
    At(tree, El(tree, root(tree), "a"), "x", "1");
    At(b, El(b, root(b), "a"), "x", "2");
    const DomTreeMethods* methods = DomTree_methods(tree);
    auto* p = static_cast<DomPatch*>(methods->createPatch(engine, tree, root(tree), root(b), b, nullptr));
    ASSERT_NE(p, nullptr);
    uint8_t answer = 0;
    ASSERT_TRUE(methods->checkPatch(engine, tree, nullptr, p, &answer));
    EXPECT_EQ(answer, 1);
    ASSERT_TRUE(methods->applyPatch(engine, tree, nullptr, p, nullptr));
    EXPECT_EQ(canonical(root(tree)), canonical(root(b)));
    // No patch: nothing to do, so applicable and applied.
    answer = 0;
    EXPECT_TRUE(methods->checkPatch(engine, tree, nullptr, nullptr, &answer));
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(methods->applyPatch(engine, tree, nullptr, nullptr, nullptr));
    // Tree B defaults to this tree: a subtree against another of its own.
    DomNodeRecord* other = El(tree, root(tree), "a");
    DomPatch* self = static_cast<DomPatch*>(methods->createPatch(engine, tree, Dom_firstChild(root(tree)), other, nullptr, nullptr));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(entries(self), (std::vector<Entry>{{QU_DOM_EDIT_ATTRIBUTE_REMOVED, {}, 0}}));
    DomHistory_functions.releasePatch(engine, self);
    DomHistory_functions.releasePatch(engine, p);
}

}  // namespace
}  // namespace qu::test

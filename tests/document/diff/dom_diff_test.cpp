// Change lists: worked differences, random pairs of documents whose diff
// replayed onto A gives B (checked with the canonical form of the support header),
// filters, failures, and the DomTree slots that reach them.
#include <algorithm>
#include <random>

#include "document/diff/dom_diff.h"
#include "document/extension/dom_extension_chain.h"
#include "document/history/dom_history.h"
#include "tests/document/diff/dom_diff_support.h"

namespace qu::test {
namespace {

// Builds small pairs of documents, A and B, takes the change list between them, and checks both
// the recorded kinds and the effect of the list. In most tests the list is replayed onto A and A's
// canonical text is compared with the text wanted. Calls go through the DomHistory function table,
// the plain functions or the tree's own method slots. A list is read or filtered before it is
// replayed, since replaying empties it, and it is released afterwards in every case.
class DomDiffTest : public DomDiffFixture {
public:
    // Callers here pass each tree beside its node, while the function takes both nodes first and
    // then both trees. The null after the trees is the extension chain, so values compare without
    // declared kinds.
    DomChangeList* diff(DomTree* ta, DomNodeRecord* a, DomTree* tb, DomNodeRecord* b) {
        return DomHistory_functions.diff(engine, a, b, ta, tb, nullptr, nullptr);
    }
    // Collects the kinds in list order by following next from the first record, so comparisons
    // against the result check order as well as content. An empty list gives an empty vector.
    static std::vector<uint8_t> kinds(DomChangeList* list) {
        std::vector<uint8_t> out;
        for (DomEditRecord* r = DomHistory_firstChange(nullptr, list); r; r = r->next) out.push_back(r->kind);
        return out;
    }
};

TEST_F(DomDiffTest, IdenticalTreesGiveNoRecords) {
    DomTree* other = newTree(0);
    for (DomTree* t : {tree, other}) {
        DomNodeRecord* r = El(t, root(t), "r");
        At(t, r, "x", "1");
        Tx(t, El(t, r, "a"), "hello");
        El(t, r, "b");
    }
    // Equal trees still give a list, just one with no records; a null result means the diff
    // failed, so the two outcomes are asserted separately.
    DomChangeList* list = diff(tree, root(tree), other, root(other));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(DomHistory_functions.firstChange(engine, list), nullptr);
    DomHistory_functions.releaseChanges(engine, list);
}

// Worked differences: the kinds recorded, and the replay giving B.
TEST_F(DomDiffTest, WorkedDifferences) {
    // One builder serves both sides of a case: it runs once with isB false for A and once with
    // true for B, so the flag marks exactly where the documents differ.
    struct Case {
        const char* name;
        std::function<void(DomDiffTest&, DomTree*, bool)> build;
        std::vector<uint8_t> kinds;
    };
    const std::vector<Case> cases = {
        {"value", [](DomDiffTest& t, DomTree* d, bool isB) { t.At(d, t.El(d, root(d), "a"), "x", isB ? "2" : "1"); },
         {QU_DOM_EDIT_VALUE_CHANGED}},
        {"renamed element",
         [](DomDiffTest& t, DomTree* d, bool isB) { t.El(d, t.El(d, root(d), "r"), isB ? "q" : "p"); },
         {QU_DOM_EDIT_REMOVED_AT, QU_DOM_EDIT_INSERTED_AT}},
        {"attribute added and removed",
         [](DomDiffTest& t, DomTree* d, bool isB) { t.At(d, t.El(d, root(d), "a"), isB ? "y" : "x", "1"); },
         {QU_DOM_EDIT_ATTRIBUTE_REMOVED, QU_DOM_EDIT_ATTRIBUTE_SET}},
        // Texts of different values are never paired: the text is replaced.
        {"text changed",
         [](DomDiffTest& t, DomTree* d, bool isB) { t.Tx(d, t.El(d, root(d), "a"), isB ? "new" : "old"); },
         {QU_DOM_EDIT_REMOVED_AT, QU_DOM_EDIT_INSERTED_AT}},
        {"child appended",
         [](DomDiffTest& t, DomTree* d, bool isB) {
             DomNodeRecord* r = t.El(d, root(d), "r");
             t.El(d, r, "a");
             if (isB) t.El(d, r, "b");
         },
         {QU_DOM_EDIT_INSERTED_AT}},
        {"first child removed",
         [](DomDiffTest& t, DomTree* d, bool isB) {
             // B keeps only b. Pairing it with A's b leaves a single removal of a; pairing purely
             // by position would have compared a with b and recorded more.
             DomNodeRecord* r = t.El(d, root(d), "r");
             if (!isB) t.El(d, r, "a");
             t.El(d, r, "b");
         },
         {QU_DOM_EDIT_REMOVED_AT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DomTree* a = newTree(0);
        DomTree* b = newTree(0);
        c.build(*this, a, false);
        c.build(*this, b, true);
        DomChangeList* list = diff(a, root(a), b, root(b));
        ASSERT_NE(list, nullptr);
        // The kinds have to be read before the replay, which leaves the list without records.
        EXPECT_EQ(kinds(list), c.kinds);
        ASSERT_TRUE(DomHistory_functions.applyChanges(engine, a, list));
        EXPECT_EQ(DomHistory_firstChange(engine, list), nullptr);
        // Replaying takes the records out but does not free the list itself, so the release is
        // still needed.
        DomHistory_functions.releaseChanges(engine, list);
        EXPECT_EQ(canonical(root(a)), canonical(root(b)));
    }
}

// A value change of a 600-byte text keeps its own copy of both texts.
TEST_F(DomDiffTest, LongTextsAreCaptured) {
    DomTreeParams params{0, nullptr};
    auto* b = static_cast<DomTree*>(
        TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kDomTreeTypeId), &params, sizeof params));
    ASSERT_NE(b, nullptr);
    RefCountedObject_retain(engine, b);
    std::string oldText(600, 'o'), newText(600, 'n');
    Tx(tree, El(tree, root(tree), "a"), oldText.c_str());
    Tx(b, El(b, root(b), "a"), newText.c_str());
    // The texts themselves, so their value change is recorded.
    DomNodeRecord* textA = Dom_firstChild(Dom_firstChild(root(tree)));
    DomChangeList* list = diff(tree, textA, b, Dom_firstChild(Dom_firstChild(root(b))));
    ASSERT_NE(list, nullptr);
    RefCountedObject_release(engine, b);  // the list does not depend on B
    ASSERT_EQ(kinds(list), std::vector<uint8_t>{QU_DOM_EDIT_VALUE_CHANGED});
    ASSERT_TRUE(DomHistory_applyChanges(engine, tree, list));
    DomHistory_releaseChanges(engine, list);
    // In the canonical form each slash closes one level: here the first closes a and the second
    // the document.
    EXPECT_EQ(canonical(root(tree)), "#doc<a>['" + newText + "']//");
}

TEST_F(DomDiffTest, ReplayTurnsRandomAIntoB) {
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(seed);
        // The seed is fixed per round, so a failing round can be repeated from the traced number.
        // A and B draw from the same generator one after the other and therefore usually differ.
        std::mt19937 rng(seed);
        DomTree* a = newTree(0);
        // Half the pairs share a pool, so names compare by handle as well as by text.
        DomTree* b = newTree(0, seed % 2 ? a->pool : nullptr);
        DomDiff_randomBuild(*this, a, El(a, root(a), "top"), rng, 0);
        DomDiff_randomBuild(*this, b, El(b, root(b), "top"), rng, 0);
        // Taken before the diff and the replay, so a change made to B by either would show up as a
        // mismatch.
        std::string expected = canonical(root(b));
        DomChangeList* list = diff(a, root(a), b, root(b));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(DomHistory_applyChanges(engine, a, list));
        DomHistory_releaseChanges(engine, list);
        EXPECT_EQ(canonical(root(a)), expected);
        // A second diff has to find nothing left to record, which checks the replay by the diff's
        // own idea of equality and not only by the canonical text.
        DomChangeList* again = diff(a, root(a), b, root(b));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(DomHistory_firstChange(engine, again), nullptr);
        DomHistory_releaseChanges(engine, again);
    }
}

TEST_F(DomDiffTest, FilterRemovesWhatThePredicateAccepts) {
    DomTree* b = newTree(0);
    DomNodeRecord* ea = El(tree, root(tree), "a");
    At(tree, ea, "x", "1");
    DomNodeRecord* eb = El(b, root(b), "a");
    At(b, eb, "x", "2");
    El(b, eb, "new");
    DomChangeList* list = diff(tree, root(tree), b, root(b));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(kinds(list), (std::vector<uint8_t>{QU_DOM_EDIT_VALUE_CHANGED, QU_DOM_EDIT_INSERTED_AT}));
    // A lambda without captures converts to the plain function pointer type, so the counter
    // travels through the user pointer. Returning true drops the record.
    DomChangeFilter values = [](EngineCore*, DomEditRecord* r, void* user) {
        ++*static_cast<int*>(user);
        return r->kind == QU_DOM_EDIT_VALUE_CHANGED;
    };
    int asked = 0;
    // The call hands back the filter it was given. Both records are offered, so the count is 2,
    // and only the insertion survives.
    EXPECT_EQ(DomHistory_functions.filterChanges(engine, list, values, &asked), values);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(kinds(list), std::vector<uint8_t>{QU_DOM_EDIT_INSERTED_AT});
    ASSERT_TRUE(DomHistory_applyChanges(engine, tree, list));
    DomHistory_releaseChanges(engine, list);
    // With the value change filtered out, x keeps A's value 1 while the new child still arrives.
    EXPECT_EQ(canonical(root(tree)), "#doc<a @x=1><new>///");
}

TEST_F(DomDiffTest, FailureCodes) {
    DomTree* b = newTree(0);
    DomNodeRecord* ea = El(tree, root(tree), "a");
    DomNodeRecord* eb = El(b, root(b), "a");
    DomNodeRecord* text = DomTree_createText(engine, b, u8("t"), nullptr);
    DomTree_appendChild(engine, b, eb, text);
    // Same kind and name as eb, so the only thing wrong with this node is that it was never
    // attached under the tree's root.
    DomNodeRecord* detached = DomTree_createElement(engine, tree, u8("a"), nullptr);
    struct Case {
        const char* name;
        DomNodeRecord* a;
        DomNodeRecord* b;
        uint32_t code;
    } cases[] = {
        {"node A outside tree A", detached, eb, QU_ERR_INVALID_STATE},
        {"kinds differ", ea, text, QU_ERR_INVALID_ARGUMENT},
        {"document against element", root(tree), eb, QU_ERR_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diff(tree, c.a, b, c.b), nullptr);
        EXPECT_EQ(lastError(), c.code);
    }
    // Nothing adopted this node, so the test destroys it itself.
    DomTree_destroyNode(engine, tree, detached);
}

// Two deep chains: the walk gives up with a code instead of running out of stack.
TEST_F(DomDiffTest, DeepTreesFailWithLimitExceeded) {
    DomTree* b = newTree(0);
    DomNodeRecord* pa = root(tree);
    DomNodeRecord* pb = root(b);
    // Equal names at every level keep the two chains paired, which leads the walk all the way down
    // instead of stopping at a replaced subtree.
    for (int i = 0; i < 5000; ++i) {
        pa = El(tree, pa, "d");
        pb = El(b, pb, "d");
    }
    Tx(b, pb, "leaf");
    EXPECT_EQ(diff(tree, root(tree), b, root(b)), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
}

TEST_F(DomDiffTest, TreeSlotsReachTheChangeLists) {
    DomTree* b = newTree(0);
    At(tree, El(tree, root(tree), "a"), "x", "1");
    At(b, El(b, root(b), "a"), "x", "2");
    auto* methods = reinterpret_cast<const DomTreeMethods*>(tree->base.methods);
    // The slot takes its own tree first, then both nodes, then tree B, and returns the list
    // untyped.
    void* list = methods->diff(engine, tree, root(tree), root(b), b, nullptr);
    ASSERT_NE(list, nullptr);
    // A null filter returns null and removes nothing: the value change is still there for the
    // replay below.
    EXPECT_EQ(methods->filterChanges(engine, tree, list, nullptr), nullptr);
    ASSERT_TRUE(methods->applyChanges(engine, tree, list));
    methods->releaseChanges(engine, tree, list);
    EXPECT_EQ(canonical(root(tree)), canonical(root(b)));
}

// Several kinds may share a mode, as 0x10208 and 0x10220 both give 7. Kind 0 and 0x12345 give mode
// 0.
TEST(DomDiffModes, ValueKindsMapToComparisonModes) {
    const std::pair<uint32_t, uint8_t> cases[] = {{0, 0},        {0x10208, 7}, {0x10220, 7}, {0x10240, 4},
                                                  {0x10310, 8},  {0x10340, 9}, {0x10420, 10}, {0x10440, 5},
                                                  {0x20308, 6},  {0x131200, 1}, {0x12345, 0}};
    for (auto [kind, mode] : cases) EXPECT_EQ(DomDiff_modeOfValueKind(kind), mode) << std::hex << kind;
}

}  // namespace
}  // namespace qu::test

namespace qu::test {
namespace {

// These three descriptors link by pointer: element a has one attribute entry, which declares n as
// INT32.
const DomAttributeDescriptor kCount{"n", 0, QU_VALUE_INT32};
const DomAttributeEntry kCountEntry{&kCount, nullptr, 1.0f};
const DomElementDescriptor kCounted{"a", 0, nullptr, &kCountEntry, 0};

// A declared INT32 compares "7" and "07" as the same number; undeclared, they differ as texts.
TEST_F(DomDiffTest, DeclaredValueKindDecidesWhatIsEqual) {
    DomExtensionChainParams params{tree->pool, DomTree_intern(engine, tree, u8("urn:diff"), nullptr)};
    auto* chain = static_cast<DomExtensionChain*>(TypeRegistry_createWithParams(
        engine, TypeRegistry_find(engine, QU_TYPE_DOM_EXTENSION_CHAIN), &params, sizeof params));
    ASSERT_NE(chain, nullptr);
    ASSERT_TRUE(chain->functions->declareElement(engine, chain, &chain->rootDescriptor, &kCounted));
    DomTree* b = newTree(0, tree->pool);
    At(tree, El(tree, root(tree), "a"), "n", "7");
    At(b, El(b, root(b), "a"), "n", "07");
    // Neither pass replays its list, so both compare the same trees: without the chain "7" and
    // "07" give one record, with it none.
    for (DomExtensionChain* used : {static_cast<DomExtensionChain*>(nullptr), chain}) {
        DomChangeList* list = DomHistory_functions.diff(engine, root(tree), root(b), tree, b, used, nullptr);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(kinds(list).size(), used ? 0u : 1u);
        DomHistory_releaseChanges(engine, list);
    }
    TypeRegistry_destroyObject(engine, chain);
}

}  // namespace
}  // namespace qu::test

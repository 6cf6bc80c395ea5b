// XPathIterator: one selected node at a time, in the order a counting
// evaluation delivers them; sound across calls: it holds its tree, notices
// edits, and keeps its own bindings while other evaluations run on its format.
#include <string>

#include "document/tree/dom_tree.h"
#include "document/xpath/dom_tree_query.h"
#include "document/xpath/xpath_iterator.h"
#include "tests/document/xpath/xpath_test_support.h"

namespace qu::test {
namespace {

// Starts iterators directly on a tree and drains them into text such as "/r/a#0 /r/b/a#1", which
// the tests compare with a plain evaluation or a fixed string. start creates and initialises an
// iterator and records it for teardown; drain then walks it to its end. The remaining tests
// disturb a live iterator by editing the tree, releasing it, or running other queries on the same
// format.
class XPathIteratorTest : public XPathTest {
public:
    std::vector<XPathIterator*> iterators;
    void TearDown() override {
        // Iterators go before the base teardown because each may hold the last reference to its
        // tree.
        for (XPathIterator* i : iterators) TypeRegistry_destroyObject(engine, i);
        iterators.clear();
        XPathTest::TearDown();
    }

    template <class... Args>
    XPathIterator* start(DomTree* t, const char* format, Args... args) {
        auto* it = static_cast<XPathIterator*>(create(QU_TYPE_XPATH_ITERATOR));
        EXPECT_NE(it, nullptr);
        XPathIteratorParams params{t, nullptr, nullptr, format, 0};
        // Only an iterator that initialised reaches the list. One that failed is destroyed here,
        // so teardown does not destroy it again.
        if (!XPathIterator_init(engine, it, &params, sizeof params, args...)) {
            TypeRegistry_destroyObject(engine, it);
            return nullptr;
        }
        iterators.push_back(it);
        return it;
    }

    // The remaining paths, each with its position.
    std::string drain(XPathIterator* it) {
        std::string s;
        // A fresh iterator already stands on its first match, so the node is read before each
        // step. The step off the last match returns true as well, which is why it can be expected
        // on every round.
        while (!XPathIterator_isAtEnd(engine, it)) {
            s += (s.empty() ? "" : " ") + Node_path(it->current) + "#" + std::to_string(it->position);
            EXPECT_TRUE(XPathIterator_next(engine, it)) << std::hex << lastError();
        }
        return s;
    }
};

TEST_F(XPathIteratorTest, DeliversWhatACountingEvaluationDeliversInItsOrder) {
    DomTree* t = loadBytes("<r><a i='1'><a i='2'/></a><b><a i='3'/><c/></b><a/></r>");
    ASSERT_NE(t, nullptr);
    for (const char* expression : {"//a", "a", "//a[@i]", "//b/*", "//a[last()]", "/r/a/@i", "//zz"}) {
        SCOPED_TRACE(expression);
        XPathIterator* it = start(t, expression);
        ASSERT_NE(it, nullptr);
        std::string expected, got = drain(it);
        std::string paths = select(t, expression);
        size_t k = 0;
        // Numbers the space-separated paths. For "/r/b/a /r/b/c" the first space is at 6, giving
        // "/r/b/a#0" and p = 7; the second search finds none, so q becomes 13, "/r/b/c#1" is added
        // and p = 14 ends the loop. An empty selection skips it.
        for (size_t p = 0; p <= paths.size() && !paths.empty(); ++k) {
            size_t q = paths.find(' ', p);
            if (q == std::string::npos) q = paths.size();
            expected += (expected.empty() ? "" : " ") + paths.substr(p, q - p) + "#" + std::to_string(k);
            p = q + 1;
        }
        EXPECT_EQ(got, expected);
        EXPECT_FALSE(XPathIterator_next(engine, it));
        EXPECT_EQ(lastError(), QU_ERR_AT_END);
    }
}

TEST_F(XPathIteratorTest, RefusesParameterBlocksOfOtherSizesAndBadExpressions) {
    DomTree* t = loadBytes("<r/>");
    ASSERT_NE(t, nullptr);
    auto* it = static_cast<XPathIterator*>(create(QU_TYPE_XPATH_ITERATOR));
    XPathIteratorParams params{t, nullptr, nullptr, "//r", 0};
    // The block itself is valid, so the size alone causes this refusal. The same object is tried
    // again below and then destroyed, so a failed init must leave it fit for both.
    EXPECT_FALSE(XPathIterator_init(engine, it, &params, 24));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    params.format = "//r[";
    EXPECT_FALSE(XPathIterator_init(engine, it, &params, sizeof params));
    TypeRegistry_destroyObject(engine, it);
}

TEST_F(XPathIteratorTest, AnIteratorOverAnEditedTreeRefusesToMove) {
    DomTree* t = loadBytes("<r><a i='1'/><a i='2'/><a i='3'/></r>");
    ASSERT_NE(t, nullptr);
    XPathIterator* it = start(t, "//a/@i");
    ASSERT_NE(it, nullptr);
    ASSERT_FALSE(XPathIterator_isAtEnd(engine, it));
    // The attributes the frames stand on go away.
    EXPECT_EQ(DomTree_removeAttributesByName(engine, t, nullptr, "i"), 3);
    // The iterator stood on an attribute that has now been removed. It must report the edit
    // instead of following its old position.
    EXPECT_FALSE(XPathIterator_next(engine, it));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_STATE);
    // An iterator started after the edit walks the tree as it is.
    XPathIterator* fresh = start(t, "//a");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(drain(fresh), "/r/a[1]#0 /r/a[2]#1 /r/a[3]#2");
}

TEST_F(XPathIteratorTest, AnIteratorKeepsItsTreeAfterTheCallerReleasesIt) {
    DomTree* t = loadBytes("<r><a/><b><a/></b></r>");
    ASSERT_NE(t, nullptr);
    XPathIterator* it = start(t, "//a");
    ASSERT_NE(it, nullptr);
    // The tree leaves the fixture's list because the test gives up that reference itself on the
    // next line.
    loaded.clear();
    RefCountedObject_release(engine, t);
    EXPECT_EQ(drain(it), "/r/a#0 /r/b/a#1");
    // The teardown finds every block freed once the iterator goes.
}

TEST_F(XPathIteratorTest, TwoIteratorsOnOneFormatKeepTheirOwnArguments) {
    DomTree* t = loadBytes("<r><a x='1'/><b x='1'/><a x='2'/><b x='2'/></r>");
    ASSERT_NE(t, nullptr);
    // Both iterators are live before either is drained. If they shared bindings, the later "b" and
    // 1 would replace "a" and 2 here.
    XPathIterator* as = start(t, "//%s[@x = %u]", "a", 2u);
    XPathIterator* bs = start(t, "//%s[@x = %u]", "b", 1u);
    ASSERT_NE(as, nullptr);
    ASSERT_NE(bs, nullptr);
    // An evaluation in between rebinds the cached query of the same format.
    EXPECT_EQ(DomTree_countMatches(engine, t, nullptr, nullptr, "//%s[@x = %u]", "b", 2u), 1);
    EXPECT_EQ(drain(as), "/r/a[2]#0");
    EXPECT_EQ(drain(bs), "/r/b[1]#0");
}

// Carries what the visitor needs through the untyped user pointer; seen gathers each outer match
// with the inner result in brackets.
struct Nested {
    XPathIteratorTest* test;
    DomTree* tree;
    std::string seen;
};

bool Nested_visit(EngineCore*, const XPathMatch* match, void* user, uint8_t*, uint64_t*) {
    auto* n = static_cast<Nested*>(user);
    // An iterator over the same format, started and drained inside the evaluation.
    XPathIterator* inner = n->test->start(n->tree, "//%s", "b");
    // Returning false reports the failure to the evaluation. Iterators that did start stay in the
    // test's list, so they remain alive while the outer evaluation goes on.
    if (!inner) return false;
    n->seen += Node_path(match->node) + "(" + n->test->drain(inner) + ") ";
    return true;
}

TEST_F(XPathIteratorTest, IteratorsInsideAnEvaluationOfTheSameFormatLeaveItsBindings) {
    DomTree* t = loadBytes("<r><a/><b/><a/></r>");
    ASSERT_NE(t, nullptr);
    Nested n{this, t, ""};
    XPathEvaluationOptions options{};
    options.visitor = Nested_visit;
    options.user = &n;
    // If the inner "b" leaked into the outer query, the search after the first a would look for b,
    // and the count of 2 and the second a in seen would be lost.
    EXPECT_EQ(DomTree_countMatches(engine, t, nullptr, &options, "//%s", "a"), 2);
    EXPECT_EQ(n.seen, "/r/a[1](/r/b#0) /r/a[2](/r/b#0) ");
}

}  // namespace
}  // namespace qu::test

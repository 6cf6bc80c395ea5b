// Evaluation over small documents: the order of delivery (post-order
// descendants, reversed walks for last()), positions counted per list of
// siblings, value comparisons, the unsupported axes and the stop flag.
#include "tests/document/xpath/xpath_test_support.h"

namespace qu::test {
namespace {

using XPathEvaluateTest = XPathTest;

struct SelectCase {
    const char* document;
    const char* expression;
    const char* paths;  // delivery order; "!eval" when the evaluation fails
};

TEST_F(XPathEvaluateTest, SelectsInDeliveryOrder) {
    const SelectCase cases[] = {
        {"<r><a><a/></a></r>", "//a", "/r/a/a /r/a"},
        {"<r><a><a/></a></r>", "//a[last()]", "/r/a/a /r/a"},
        {"<r><a/><a/></r>", "//a[1]", "/r/a[1]"},
        {"<r><a/><a/></r>", "//a[last()]", "/r/a[2]"},
        {"<r><a/><a/><a/></r>", "//a[last() - 1]", "/r/a[2]"},
        {"<r><a/><a/><a/></r>", "//a[first() + 2]", "/r/a[3]"},
        {"<r><a/><a/><a/></r>", "//a[position() >= 2]", "/r/a[2] /r/a[3]"},
        {"<r><a><b/><b/></a><a><b/><b/></a></r>", "a/b[1]", "/r/a[1]/b[1] /r/a[2]/b[1]"},
        {"<r><a/><a x='1'/><a x='2'/></r>", "a[@x][1]", "/r/a[2]"},
        {"<r><a/><a x='1'/><a x='2'/></r>", "a[1][@x]", ""},
        {"<r><a><a/><a/></a><a/></r>", "descendant::a[1]", "/r/a[1]/a[1] /r/a[1]"},
        {"<r><a><a><c/></a></a></r>", "//a//c", "/r/a/a/c /r/a/a/c"},
        {"<r><a/><b/></r>", "/r/*", "/r/a /r/b"},
        {"<r><a/><b/></r>", "/r/b", "/r/b"},
        {"<r><a/><b/></r>", "/a", ""},
        {"<r><a x='1' y='2'/></r>", "//a/@*", "/r/a/@x /r/a/@y"},
        {"<r><a x='1' y='2'/></r>", "//@y", "/r/a/@y"},
        {"<r><a><b/></a><c><b/></c></r>", "//b/..", "/r/a /r/c"},
        {"<r><a/><b/><c/></r>", "//b/following-sibling::*", "/r/c"},
        {"<r><a/><b/><c/></r>", "//c/preceding-sibling::*", "/r/b /r/a"},
        {"<r><a/><b/><c/></r>", "//c/preceding-sibling::*[last()]", "/r/a"},
        {"<r><a/><b/><c/></r>", "//c/preceding-sibling::*[last() - 1]", "/r/b"},
        {"<r><a/><b/><c/></r>", "//a/following-sibling::*[last()]", "/r/c"},
        {"<r><a/><b/><c/></r>", "//b/following-sibling::*[last() - 1]", ""},
        {"<r><a><b/></a></r>", "//b/ancestor-or-self::*", "/r /r/a /r/a/b"},
        {"<r><a><a><b/></a></a></r>", "//b/ancestor::a[1]", "/r/a /r/a/a"},
        {"<r><a x='1'/><a y='1'/><a/></r>", "//a[@x or @y]", "/r/a[1] /r/a[2]"},
        {"<r><a x='1' y='1'/><a y='1'/></r>", "//a[@x and @y]", "/r/a[1]"},
        {"<r><a><b/></a><a/></r>", "//a[b]", "/r/a[1]"},
        {"<r><a><b/></a><a/></r>", "//a[*]", "!"},
        {"<r><a/></r>", ".", "/"},
        {"<r><a/></r>", "//self::a", "/r/a"},
        {"<r><a/></r>", "following::a", "!eval"},
        {"<r><a/></r>", "preceding::a", "!eval"},
        {"<r><a/></r>", "namespace::a", "!eval"},
        {"<r><a/></r>", "#a", "!eval"},
        {"<r><a><b/></a></r>", "//b/ancestor::a[last()]", "!eval"},
        {"<r><a/></r>", "..", "!eval"},
    };
    for (const auto& c : cases) {
        DomTree* t = loadBytes(c.document);
        ASSERT_NE(t, nullptr) << c.document;
        EXPECT_EQ(select(t, c.expression), c.paths) << c.document << " " << c.expression;
    }
}

TEST_F(XPathEvaluateTest, ComparesValuesByTheRightValuesKind) {
    const char* document =
        "<r><a v='5'/><a v='05'/><a v='x'/><a v='ab'/><a v='2.6'/><a v='true'/>"
        "<c>5</c><c>ab</c><c>x<b/></c><c><b/></c></r>";
    const SelectCase cases[] = {
        {document, "//a[@v = 5]", "/r/a[1] /r/a[2]"},
        {document, "//a[@v != 5]", "/r/a[5] /r/a[6]"},  // texts that are no number compare false
        {document, "//a[@v = 'ab']", "/r/a[4]"},
        {document, "//a[@v != 'ab']", "/r/a[1] /r/a[2] /r/a[3] /r/a[5] /r/a[6]"},
        {document, "//a[starts-with(@v, 'a')]", "/r/a[4]"},
        {document, "//a[ends-with(@v, 'b')]", "/r/a[4]"},
        {document, "//a[contains(@v, '.')]", "/r/a[5]"},
        {document, "//a[@v > 2]", "/r/a[1] /r/a[2]"},  // 2.6 as an integer is 2; "true" is 1
        {document, "//a[@v = 2.6]", "/r/a[5]"},
        {document, "//a[@v < 2.7]", "/r/a[5] /r/a[6]"},
        {document, "//c[. = 5]", "/r/c[1]"},
        {document, "//c[. = 'ab']", "/r/c[2]"},
        {document, "//c[. = 'x']", ""},
        {document, "//c[contains(., 'a')]", "/r/c[2]"},
        {document, "//r[c = 'ab']", "/r"},
        {document, "//r[c = 'zz']", ""},
    };
    for (const auto& c : cases) {
        DomTree* t = loadBytes(c.document);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(select(t, c.expression), c.paths) << c.expression;
    }
}

TEST_F(XPathEvaluateTest, AStopFlagEndsAfterThatMatchAndCountsIt) {
    DomTree* t = loadBytes("<r><a/><a/><a/></r>");
    ASSERT_NE(t, nullptr);
    int32_t count = 0;
    EXPECT_EQ(select(t, "//a", nullptr, 1, &count), "/r/a[1]");
    EXPECT_EQ(count, 1);
    EXPECT_EQ(select(t, "//a", nullptr, 2, &count), "/r/a[1] /r/a[2]");
    EXPECT_EQ(count, 2);
}

TEST_F(XPathEvaluateTest, RelativeQueriesStartAtTheirContext) {
    DomTree* t = loadBytes("<r><a><b/><c><b/></c></a><b/></r>");
    ASSERT_NE(t, nullptr);
    DomMutableQuery* q = XPathEvaluator_compile(engine, "/r/a", nullptr);
    ASSERT_NE(q, nullptr);
    ASSERT_TRUE(XPathQuery_bindStrings(engine, t, q));
    XPathEvaluator_prepare(engine, q->first);
    XPathEvaluationOptions options{};
    options.visitor = XPathEvaluator_takeFirstNode;
    XPathQueryState state{t, nullptr, q->first, &options};
    EXPECT_EQ(XPathEvaluator_count(engine, &state), 1);
    auto* a = reinterpret_cast<DomNodeRecord*>(options.result);
    XPathEvaluator_freeQuery(engine, q, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(select(t, "./b", a), "/r/a/b");
    EXPECT_EQ(select(t, ".//b", a), "/r/a/b /r/a/c/b");
    EXPECT_EQ(select(t, "b", a), "/r/a/b /r/a/c/b");
    EXPECT_EQ(select(t, "/r/b", a), "/r/b");
    EXPECT_EQ(select(t, "..", a), "/r");
}

TEST_F(XPathEvaluateTest, LongChainsNeitherRecurseNorOverflow) {
    // Built by hand: the reader bounds its nesting far below this.
    constexpr int kDepth = 100000;
    DomTree* t = newTree(0);
    ASSERT_NE(t, nullptr);
    DomNodeRecord* parent = &t->document->node;
    const auto* name = reinterpret_cast<const uint8_t*>("a");
    for (int i = 0; i < kDepth; ++i) {
        DomNodeRecord* a = DomTree_createElement(engine, t, name, name + 1);
        ASSERT_NE(a, nullptr);
        DomTree_appendChild(engine, t, parent, a);
        parent = a;
    }
    EXPECT_EQ(count(t, "//a"), kDepth);
    EXPECT_EQ(count(t, "//a[last()]"), kDepth);
    EXPECT_EQ(count(t, "//a[1]"), kDepth);
}

}  // namespace
}  // namespace qu::test

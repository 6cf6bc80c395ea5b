// Tree comparison against a plain weighted edit distance written here, the
// worked alignments, value dissimilarities across types, and the element
// rule of a declaration with weighted attributes and compared children.
#include <cfloat>
#include <random>

#include "document/diff/dom_compare.h"
#include "document/extension/dom_extension_chain.h"
#include "tests/document/tree/dom_test_support.h"

namespace qu::test {
namespace {

// Checks a chain's two comparison functions, alignChildren and nodeDissimilarity, on small trees
// built through the base fixture. The helpers wrap the calls and turn the aligned nodes into label
// pairs that can be compared as strings. Expected values come from worked tables, and for random
// lists from a separate edit distance. The chain is built on the fixture's tree, so it is created
// after that tree and destroyed before it; the random test repeats this cycle by hand for every
// round.
class DomCompareTest : public DomTest {
public:
    DomExtensionChain* chain = nullptr;
    void SetUp() override {
        DomTest::SetUp();
        DomExtensionChainParams params{tree->pool, DomTree_intern(engine, tree, u8("urn:compare"), nullptr)};
        chain = static_cast<DomExtensionChain*>(TypeRegistry_createWithParams(
            engine, TypeRegistry_find(engine, kDomExtensionChainTypeId), &params, sizeof params));
        ASSERT_NE(chain, nullptr);
    }
    void TearDown() override {
        // The check covers a SetUp that failed before the chain existed. Clearing the pointer
        // keeps a second TearDown from destroying the same chain twice.
        if (chain) TypeRegistry_destroyObject(engine, chain);
        chain = nullptr;
        DomTest::TearDown();
    }
    // Children from a spec: "t:x" a text x, "e:n" an element named n.
    DomNodeRecord* list(const std::vector<std::string>& items) {
        // Each call adds a new parent under the document, so two lists built from the same spec
        // are still separate nodes.
        DomNodeRecord* parent = E("list");
        append(doc, parent);
        for (const std::string& item : items)
            append(parent, item[0] == 't' ? T(item.c_str() + 2) : E(item.c_str() + 2));
        return parent;
    }
    struct Aligned {
        bool ok;
        float distance;
        std::vector<std::pair<std::string, std::string>> pairs;
    };
    // Copies the labels into strings before freeing the pairs array, which the caller of
    // alignChildren owns. A node without a partner has a null on the other side and shows up as
    // "null". The zeroed alignment makes the loop run no times if nothing was filled in.
    Aligned align(DomNodeRecord* a, DomNodeRecord* b) {
        Aligned out{};
        DomAlignment alignment{};
        out.ok = chain->functions->alignChildren(engine, chain, a, tree, b, tree, &out.distance, &alignment);
        for (uint32_t i = 0; i < alignment.count; ++i)
            out.pairs.emplace_back(Dom_label(alignment.pairs[i].a), Dom_label(alignment.pairs[i].b));
        CoreServices_free(engine, alignment.pairs);
        return out;
    }
    float dissimilarity(DomNodeRecord* a, DomNodeRecord* b) {
        return chain->functions->nodeDissimilarity(engine, chain, a, tree, b, tree);
    }
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The distance is the edit cost divided by the lengths of both lists together. Removing one text
// from three to reach two gives 1 / (3 + 2), and filling an empty list with two texts gives 2 / 2.
// Two empty lists have no length to divide by and must give 0.
TEST_F(DomCompareTest, WorkedAlignments) {
    struct Case {
        const char* name;
        std::vector<std::string> a, b;
        float distance;
        Pairs pairs;
    };
    const Case cases[] = {
        {"one text removed", {"t:a", "t:b", "t:c"}, {"t:a", "t:c"}, 1.0f / 5, {{"'a'", "'a'"}, {"'b'", "null"}, {"'c'", "'c'"}}},
        {"into an empty list", {}, {"t:x", "t:y"}, 1.0f, {{"null", "'x'"}, {"null", "'y'"}}},
        {"two empty lists", {}, {}, 0.0f, {}},
        {"texts of different values are never paired", {"t:a"}, {"t:b"}, 1.0f, {{"'a'", "null"}, {"null", "'b'"}}},
        {"same-named elements pair", {"e:p", "t:a"}, {"e:p"}, 1.0f / 3, {{"p", "p"}, {"'a'", "null"}}},
        {"an element is no text", {"e:p"}, {"t:p"}, 1.0f, {{"p", "null"}, {"null", "'p'"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Aligned got = align(list(c.a), list(c.b));
        ASSERT_TRUE(got.ok);
        EXPECT_FLOAT_EQ(got.distance, c.distance);
        EXPECT_EQ(got.pairs, c.pairs);
    }
}

TEST_F(DomCompareTest, DissimilarityOfNodesAndOfValuesAcrossTypes) {
    DomNodeRecord* p = E("p");
    append(doc, p);
    // The steps are 10 for nodes of different kinds, 2 for undeclared elements with different
    // names and 1 for texts with different values.
    EXPECT_EQ(dissimilarity(T("x"), E("x")), 10.0f);
    EXPECT_EQ(dissimilarity(T("x"), T("x")), 0.0f);
    EXPECT_EQ(dissimilarity(T("x"), T("y")), 1.0f);
    EXPECT_EQ(dissimilarity(E("x"), E("y")), 2.0f);
    // Documents are not comparable by this rule: even the same node against itself gives 10.
    EXPECT_EQ(dissimilarity(&tree->document->node, &tree->document->node), 10.0f);
    auto attribute = [&](const char* name, uint8_t type, TypedValue value) {
        DomNodeRecord* a = DomTree_createAttribute(engine, tree, u8(name), nullptr, &value, type);
        EXPECT_NE(a, nullptr);
        return a;
    };
    auto f64 = [](double v) { TypedValue t{}; t.f64 = v; return t; };
    auto f32 = [](float v) { TypedValue t{}; t.f32 = v; return t; };
    auto u64 = [](uint64_t v) { TypedValue t{}; t.u64 = v; return t; };
    auto i32 = [](int32_t v) { TypedValue t{}; t.i32 = v; return t; };
    auto text = [](const char* s) { TypedValue t{}; t.ref.text = reinterpret_cast<const uint8_t*>(s); t.ref.length = uint32_t(std::strlen(s)); return t; };
    struct Case {
        const char* name;
        DomNodeRecord *a, *b;
        float expected;
    };
    // The tolerance at 1 includes its bound. Doubles just above 1 are 2.22e-16 apart, so 1 +
    // 4.0e-16 rounds to two steps, 4.44e-16, and still counts as equal, while 1 + 8.9e-16 rounds
    // to four steps and does not. For floats, one FLT_EPSILON (1.19e-7) is inside and three
    // (3.58e-7) are outside. The value 2 to the power 63 is exact as a double, so it can equal its
    // unsigned integer form.
    const Case cases[] = {
        {"doubles within 4.44e-16 of 1", attribute("v", kDocDouble, f64(1.0)), attribute("v", kDocDouble, f64(1.0 + 4.0e-16)), 0.0f},
        {"doubles beyond 4.44e-16 of 1", attribute("v", kDocDouble, f64(1.0)), attribute("v", kDocDouble, f64(1.0 + 8.9e-16)), 1.0f},
        {"floats within 2.38e-7 of 1", attribute("v", kDocFloat, f32(1.0f)), attribute("v", kDocFloat, f32(1.0f + FLT_EPSILON)), 0.0f},
        {"floats beyond 2.38e-7 of 1", attribute("v", kDocFloat, f32(1.0f)), attribute("v", kDocFloat, f32(1.0f + 3 * FLT_EPSILON)), 1.0f},
        {"uint64 with the top bit and its double", attribute("v", kDocUInt64, u64(1ull << 63)), attribute("v", kDocDouble, f64(9223372036854775808.0)), 0.0f},
        {"uint64 with the top bit is no int64 0", attribute("v", kDocUInt64, u64(1ull << 63)), attribute("v", kDocDouble, f64(0.0)), 1.0f},
        {"a text and the number it spells", attribute("v", kDocStringRef, text("7")), attribute("v", kDocInt32, i32(7)), 0.0f},
        {"a text and another number", attribute("v", kDocStringRef, text("7")), attribute("v", kDocInt32, i32(8)), 1.0f},
        {"different names", attribute("v", kDocInt32, i32(7)), attribute("w", kDocInt32, i32(7)), 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dissimilarity(c.a, c.b), c.expected);
        // The order of the arguments must not matter, which also runs every conversion between
        // types from both sides.
        EXPECT_EQ(dissimilarity(c.b, c.a), c.expected);
    }
}

TEST_F(DomCompareTest, TreesOfDifferentPoolsCompareNamesByText) {
    DomTree* other = newTree(0);
    ASSERT_NE(other, nullptr);
    // With a shared pool the two names could match by identity, and the test would not show that
    // their text is compared.
    ASSERT_NE(other->pool, tree->pool);
    DomNodeRecord* mine = E("shared");
    DomNodeRecord* theirs = DomTree_createElement(engine, other, u8("shared"), nullptr);
    DomNodeRecord* stranger = DomTree_createElement(engine, other, u8("stranger"), nullptr);
    EXPECT_EQ(chain->functions->nodeDissimilarity(engine, chain, mine, tree, theirs, other), 0.0f);
    EXPECT_EQ(chain->functions->nodeDissimilarity(engine, chain, mine, tree, stranger, other), 2.0f);
}

// The element rule: weighted attributes count their mismatches (not
// weighted), the aligned children add their distance and 1 to the weights.
const DomAttributeDescriptor kX{"x", 0, 0}, kY{"y", 0, 0}, kZ{"z", 0, 0};
// Each entry points to the next, so the list is defined from its tail: x, then y, then z. The
// weights add up to 1 + 3 + 0 = 4, and the compared children add 1, which gives the divisor 5 in
// the expected values below.
const DomAttributeEntry kZEntry{&kZ, nullptr, 0.0f};  // weight 0: not compared
const DomAttributeEntry kYEntry{&kY, &kZEntry, 3.0f};
const DomAttributeEntry kXEntry{&kX, &kYEntry, 1.0f};
const DomElementDescriptor kShape{"shape", 0, nullptr, &kXEntry, QU_DOM_COMPARE_ATTRIBUTES | QU_DOM_COMPARE_CHILDREN};
// Has no attribute list, so the result comes from the children alone, with nothing else in the
// divisor.
const DomElementDescriptor kFirst{"first", 3, nullptr, nullptr, QU_DOM_COMPARE_CHILDREN};

TEST_F(DomCompareTest, DeclaredElementsCompareTheirWeightedAttributesAndChildren) {
    ASSERT_TRUE(chain->functions->declareElement(engine, chain, &chain->rootDescriptor, &kShape));
    ASSERT_TRUE(chain->functions->declareElement(engine, chain, &chain->rootDescriptor, &kFirst));
    // A null argument leaves that attribute out of the element altogether, which is different from
    // setting it to an empty value.
    auto shape = [&](const char* x, const char* y, const char* z, std::vector<const char*> texts) {
        DomNodeRecord* e = E("shape");
        append(doc, e);
        if (x) setAttr(e, "x", x);
        if (y) setAttr(e, "y", y);
        if (z) setAttr(e, "z", z);
        for (const char* t : texts) append(e, T(t));
        return e;
    };
    struct Case {
        const char* name;
        DomNodeRecord *a, *b;
        float expected;
    };
    // A mismatch counts 1 whatever its weight: the missing y has weight 3 and still gives 1/5, not
    // 3/5. Different z values change nothing. With children {a, b} against {a}, the aligned
    // distance is 1/3, so the result is 1/15. In the last case x and y both mismatch and one text
    // faces an empty list, giving (2 + 1) / 5.
    const Case cases[] = {
        {"alike", shape("1", "2", "3", {"a"}), shape("1", "2", "9", {"a"}), 0.0f},
        {"one attribute differs", shape("1", "2", nullptr, {}), shape("0", "2", nullptr, {}), 1.0f / 5},
        {"one attribute is missing", shape("1", "2", nullptr, {}), shape("1", nullptr, nullptr, {}), 1.0f / 5},
        {"children differ", shape("1", "2", nullptr, {"a", "b"}), shape("1", "2", nullptr, {"a"}), (1.0f / 3) / 5},
        {"both", shape(nullptr, "2", nullptr, {"a"}), shape("1", "3", nullptr, {}), (2.0f + 1.0f) / 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(dissimilarity(c.a, c.b), c.expected);
    }
    // The closing text is the same in all of these elements and must not affect the result.
    // Aligning the whole lists {a, tail} and {b, tail} would give 2/4 instead of the expected 1.
    // Without t, the closing text itself becomes the first child and is compared with "b".
    auto first = [&](const char* t) {
        DomNodeRecord* e = E("first");
        append(doc, e);
        if (t) append(e, T(t));
        append(e, T("tail differs") );
        return e;
    };
    EXPECT_EQ(dissimilarity(first("a"), first("a")), 0.0f) << "only the first children are compared";
    EXPECT_EQ(dissimilarity(first("a"), first("b")), 1.0f);
    EXPECT_EQ(dissimilarity(first(nullptr), first("b")), 1.0f);
}

// The plain weighted edit distance with the costs of the comparison: texts
// 0 or 1, undeclared elements 0 or 2 by name, other kinds 10.
float editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // Compares the leading letters first: a text against an element costs 10 whatever follows the
    // colon.
    auto cost = [](const std::string& x, const std::string& y) {
        if (x[0] != y[0]) return 10.0f;
        return x == y ? 0.0f : x[0] == 't' ? 1.0f : 2.0f;
    };
    // d[i][j] is the lowest cost of turning the first i items of a into the first j items of b.
    // The borders remove or insert everything, at 1 per item.
    std::vector<std::vector<float>> d(a.size() + 1, std::vector<float>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = float(i);
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = float(j);
    // Pairing costs ten times the dissimilarity, so the cheapest unequal pair costs 10, while
    // removing one item and inserting the other costs 2. Unequal items are therefore left
    // unpaired. For {t:a} and {t:b} the result is min(2, 2, 10) = 2, which the caller divides by 1
    // + 1.
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j)
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + 10 * cost(a[i - 1], b[j - 1])});
    return d[a.size()][b.size()];
}

TEST_F(DomCompareTest, AlignmentsMatchAPlainEditDistanceOnBothSidesOfTheLocalLimit) {
    // A fixed seed, with plain remainders in place of a library distribution, makes the rounds
    // repeatable, so a failing round fails again. List lengths run from 0 to 14, and five items
    // make repeated nodes frequent.
    std::mt19937 rng(131);
    static const char* kItems[] = {"t:a", "t:b", "t:c", "e:p", "e:q"};
    for (int round = 0; round < 400; ++round) {
        std::vector<std::string> a(rng() % 15), b(rng() % 15);
        for (auto& s : a) s = kItems[rng() % 5];
        for (auto& s : b) s = kItems[rng() % 5];
        SCOPED_TRACE(testing::PrintToString(a) + " / " + testing::PrintToString(b));
        DomNodeRecord* la = list(a);
        DomNodeRecord* lb = list(b);
        Aligned got = align(la, lb);
        ASSERT_TRUE(got.ok);
        float expected = editDistance(a, b);
        // Two empty lists would divide 0 by 0, so their distance is given directly.
        EXPECT_FLOAT_EQ(got.distance, a.empty() && b.empty() ? 0.0f : expected / float(a.size() + b.size()));
        // The pairs keep both lists in order and cost what the distance says.
        size_t i = 0, j = 0;
        float cost = 0;
        // Recomputes the cost from the pairs: an unpaired node counts 1 and a pair of equal nodes
        // counts nothing. i and j count the nodes used from each side and must end at the list
        // sizes, so an alignment that drops nodes fails even if its distance is right.
        for (auto& [x, y] : got.pairs) {
            if (x != "null") {
                ASSERT_LT(i, a.size());
                ++i;
            }
            if (y != "null") {
                ASSERT_LT(j, b.size());
                ++j;
            }
            if (x == "null" || y == "null") cost += 1;
            else EXPECT_EQ(x, y) << "only equal nodes pair here";
        }
        EXPECT_EQ(i, a.size());
        EXPECT_EQ(j, b.size());
        EXPECT_FLOAT_EQ(cost, expected);
        // Starts the next round with a new tree and chain, so nodes do not pile up over 400
        // rounds. Node pointers from this round are invalid afterwards. The framework's own
        // TearDown then handles the fixture left by the last SetUp.
        TearDown();
        SetUp();
    }
}

TEST_F(DomCompareTest, ComparisonsNestedBeyondTheLimitFailInsteadOfExhaustingTheStack) {
    // Declared at the top; the comparison reuses the declaration of the last
    // element of the same name, so every level compares its children.
    static const DomElementDescriptor kDeep{"d", 0, nullptr, nullptr, QU_DOM_COMPARE_CHILDREN};
    ASSERT_TRUE(chain->functions->declareElement(engine, chain, &chain->rootDescriptor, &kDeep));
    // Nests depth elements inside each other below the document and returns the outermost one, or
    // null for depth 0.
    auto chainOf = [&](uint32_t depth) {
        DomNodeRecord* at = doc;
        DomNodeRecord* top = nullptr;
        for (uint32_t i = 0; i < depth; ++i) {
            DomNodeRecord* e = E("d");
            append(at, e);
            if (!top) top = e;
            at = e;
        }
        return top;
    };
    // One level beyond the limit is the smallest depth that has to fail. The failure shows as -1,
    // which cannot be mistaken for a real result since those start at 0.
    DomNodeRecord* a = chainOf(kDomCompareDepthMax + 1);
    DomNodeRecord* b = chainOf(kDomCompareDepthMax + 1);
    EXPECT_EQ(dissimilarity(a, b), -1.0f);
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    // Run on the same chain after the failure, so this also shows that the failed comparison left
    // it usable.
    DomNodeRecord* c = chainOf(100);
    DomNodeRecord* d = chainOf(100);
    EXPECT_EQ(dissimilarity(c, d), 0.0f);
}

}  // namespace
}  // namespace qu::test

// The tree's query slots and its cache: one compile per expression text,
// arguments bound in placeholder order (pool texts borrowed, others owned),
// evaluations nested on one format, attribute removal by name; and the
// cache map's chains.
#include <algorithm>
#include <random>

#include "document/pool/string_pool.h"
#include "document/xpath/dom_string_map.h"
#include "document/xpath/dom_tree_query.h"
#include "tests/document/xpath/xpath_test_support.h"

namespace qu::test {
namespace {

using DomTreeQueryTest = XPathTest;

TEST_F(DomTreeQueryTest, AFormatIsCompiledOnceAndRebound) {
    DomTree* t = loadBytes("<r><a/><b/></r>");
    ASSERT_NE(t, nullptr);
    XPathQueryState first{}, second{};
    ASSERT_TRUE(DomTree_compileQuery(engine, t, &first, nullptr, nullptr, "//%s", "a"));
    ASSERT_TRUE(DomTree_compileQuery(engine, t, &second, nullptr, nullptr, "//%s", "zz"));
    EXPECT_EQ(first.first, second.first);
    auto* cache = static_cast<DomStringMap*>(t->document->queryCache);
    auto* query = static_cast<DomMutableQuery*>(DomStringMap_find(engine, cache, "//%s"));
    ASSERT_NE(query, nullptr);
    const DomQueryNode* step = query->first->next;
    // An unknown text is an owned copy that matches nothing; a pool text is borrowed.
    EXPECT_EQ(step->nameKind, QU_VALUE_STRING);
    EXPECT_STREQ(reinterpret_cast<const char*>(step->name), "zz");
    EXPECT_EQ(XPathEvaluator_count(engine, &second), 0);
    ASSERT_TRUE(DomTree_compileQuery(engine, t, &second, nullptr, nullptr, "//%s", "b"));
    EXPECT_EQ(step->nameKind, QU_VALUE_STRING_REF);
    EXPECT_EQ(step->name, DomTree_lookUp(engine, t, reinterpret_cast<const uint8_t*>("b"), nullptr));
    EXPECT_EQ(XPathEvaluator_count(engine, &second), 1);
}

TEST_F(DomTreeQueryTest, CountsWithArgumentsInPlaceholderOrder) {
    DomTree* t = loadBytes("<r><a x='1' n='k'/><a x='2' n='m'/><a x='-5'/><b v='a'/></r>");
    ASSERT_NE(t, nullptr);
    const DomTreeMethods* m = DomTree_methods(t);
    EXPECT_EQ(m->countMatches(engine, t, nullptr, nullptr, "//a[@x = %u]", 2u), 1);
    EXPECT_EQ(m->countMatches(engine, t, nullptr, nullptr, "//a[@x = %lld]", -5ll), 1);
    EXPECT_EQ(m->countMatches(engine, t, nullptr, nullptr, "//a[%u]", 3u), 1);
    EXPECT_EQ(m->countMatches(engine, t, nullptr, nullptr, "//a[%u]", 4u), 0);
    EXPECT_EQ(m->countMatches(engine, t, nullptr, nullptr, "%s[@%s = %s]", "a", "n", "m"), 1);
    EXPECT_EQ(m->countMatches(engine, t, nullptr, nullptr, "%s[@%s = %s]", "b", "v", "a"), 1);
    EXPECT_EQ(m->countMatches(engine, t, nullptr, nullptr, "%s[@%s != %s]", "a", "n", "m"), 1);
    EXPECT_EQ(m->countMatches(engine, t, nullptr, nullptr, "//a["), -1);
    EXPECT_EQ(m->countMatches(engine, t, nullptr, nullptr, "following::a"), -1);
}

struct Nested {
    DomTree* tree;
    std::vector<std::string> outer;
    std::vector<int32_t> inner;
};

bool Nested_visit(EngineCore* engine, const XPathMatch* match, void* user, uint8_t*, uint64_t*) {
    auto* n = static_cast<Nested*>(user);
    n->outer.push_back(Node_path(match->node));
    // The same format with another argument, while the outer evaluation runs on it.
    n->inner.push_back(DomTree_countMatches(engine, n->tree, nullptr, nullptr, "//a[@k = %s]", "2"));
    // A query state on the running query cannot be handed out rebound.
    XPathQueryState state{};
    if (DomTree_compileQuery(engine, n->tree, &state, nullptr, nullptr, "//a[@k = %s]", "2") ||
        CoreServices_getError(engine, nullptr) != QU_ERR_INVALID_STATE)
        n->inner.push_back(-100);
    return true;
}

TEST_F(DomTreeQueryTest, AnEvaluationInsideAnotherOnTheSameFormatKeepsItsBindings) {
    DomTree* t = loadBytes("<r><a k='1'/><a k='2'/><a k='1'/><a k='2'/><a k='2'/></r>");
    ASSERT_NE(t, nullptr);
    Nested n{t, {}, {}};
    XPathEvaluationOptions options{};
    options.visitor = Nested_visit;
    options.user = &n;
    EXPECT_EQ(DomTree_countMatches(engine, t, nullptr, &options, "//a[@k = %s]", "1"), 2);
    EXPECT_EQ(n.outer, (std::vector<std::string>{"/r/a[1]", "/r/a[3]"}));
    EXPECT_EQ(n.inner, (std::vector<int32_t>{3, 3}));
}

TEST_F(DomTreeQueryTest, RemovesAttributesByNameBelowANode) {
    DomTree* t = loadBytes("<r x='1'><a x='2' y='3'/><b><c x='4'/></b></r>");
    ASSERT_NE(t, nullptr);
    const DomTreeMethods* m = DomTree_methods(t);
    DomNodeRecord* r = Dom_element(&t->document->node)->firstChild;
    DomNodeRecord* b = Dom_element(r)->lastChild;
    EXPECT_EQ(m->removeAttributesByName(engine, t, b, "x"), 1);
    EXPECT_EQ(select(t, "//@x"), "/r/a/@x /r/@x");  // descendants before their ancestor
    EXPECT_EQ(m->removeAttributesByName(engine, t, nullptr, "x"), 2);
    EXPECT_EQ(select(t, "//@*"), "/r/a/@y");
    EXPECT_EQ(m->removeAttributesByName(engine, t, nullptr, "unknown"), 0);
}

class DomStringMapTest : public XPathTest {
public:
    DomStringMap* map = nullptr;
    void SetUp() override {
        XPathTest::SetUp();
        map = static_cast<DomStringMap*>(
            RefCountedObject_retain(engine, create(QU_TYPE_DOM_STRING_MAP)));
        ASSERT_NE(map, nullptr);
    }
    void TearDown() override {
        RefCountedObject_release(engine, map);
        XPathTest::TearDown();
    }
    DomMutableQuery* query(const char* text) { return XPathEvaluator_compile(engine, text, nullptr); }
};

TEST_F(DomStringMapTest, KeepsTheFirstValueOfAKey) {
    EXPECT_EQ(DomStringMap_find(engine, map, "a"), nullptr);
    EXPECT_EQ(map->root, nullptr);  // a look-up allocates nothing
    DomMutableQuery* a = query("a");
    DomMutableQuery* b = query("b");
    uint8_t inserted = 9;
    EXPECT_TRUE(DomStringMap_insert(engine, map, "a", a, &inserted));
    EXPECT_EQ(inserted, 1);
    EXPECT_TRUE(DomStringMap_insert(engine, map, "a", b, &inserted));
    EXPECT_EQ(inserted, 0);
    EXPECT_EQ(DomStringMap_find(engine, map, "a"), a);
    XPathEvaluator_freeQuery(engine, b, 0);
}

TEST_F(DomStringMapTest, KeysOfOneChainAreFoundAndKeptInOrder) {
    // Keys whose hashes agree in the bits the three levels index.
    constexpr uint32_t kMask = 0x3Fu | (0x1Fu << 8) | (0xFu << 16);
    auto hash = [](const std::string& k) { return XxHash32_hashWithSeed(0, k.data(), int32_t(k.size())); };
    std::vector<std::string> keys{"k0"};
    for (uint32_t i = 1; keys.size() < 5; ++i) {
        std::string k = "k" + std::to_string(i);
        if ((hash(k) & kMask) == (hash(keys[0]) & kMask)) keys.push_back(k);
    }
    std::vector<std::string> shuffled = keys;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (const auto& k : shuffled) ASSERT_TRUE(DomStringMap_insert(engine, map, k.c_str(), query("a"), nullptr));
    for (const auto& k : keys) EXPECT_NE(DomStringMap_find(engine, map, k.c_str()), nullptr) << k;
    EXPECT_EQ(DomStringMap_find(engine, map, "k"), nullptr);
    std::vector<std::string> chain;
    for (const DomStringMapEntry* e = DomStringMap_chain(map, "k0"); e; e = e->next)
        chain.push_back(reinterpret_cast<const char*>(e->key));
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(chain, keys);
}

}  // namespace
}  // namespace qu::test

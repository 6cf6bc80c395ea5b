// pugixml's XPath 1.0 as the oracle of selections: seeded random trees and
// expressions paired with the XPath 1.0 expression that selects the same
// nodes under this engine's rules (a bare first step is a descendant step,
// positions count within one list of siblings), compared as sets of paths.
#include <random>
#include <set>

#include "tests/document/xpath/xpath_test_support.h"

#ifdef QU_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace qu::test {
namespace {

using XPathOracleTest = XPathTest;

#ifdef QU_HAVE_PUGIXML
// Compares this engine's selections with pugixml's on the same generated XML text, reducing both
// sides to sets of path strings. Random_element builds the text, both parsers load it, and each
// Pair is run from the document and then from every a element. Pugi_path has to spell a path
// exactly as Node_path does, because the strings are the only link between the two node types. An
// index therefore appears only when several siblings share the name.
std::string Pugi_path(const pugi::xpath_node& n) {
    if (n.attribute()) return Pugi_path(pugi::xpath_node(n.parent())) + "/@" + n.attribute().name();
    pugi::xml_node node = n.node();
    if (node.type() == pugi::node_document) return "/";
    std::string self = node.name();
    uint32_t index = 0, count = 0;
    for (pugi::xml_node c = node.parent().first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && std::strcmp(c.name(), node.name()) == 0) {
            ++count;
            if (c == node) index = count;
        }
    if (count > 1) self += "[" + std::to_string(index) + "]";
    pugi::xml_node parent = node.parent();
    // The document adds nothing here; its own path "/" would turn the root element's "/r" into
    // "//r".
    return (parent.type() == pugi::node_document ? "" : Pugi_path(pugi::xpath_node(parent))) + "/" + self;
}

// Every choice is a plain remainder of the generator's output, drawn in a fixed order, so one seed
// gives the same trees on each run. Adding or moving a draw changes all trees after it.
void Random_element(std::mt19937& rng, std::string& out, int depth) {
    static const char* names[] = {"a", "b", "c"};
    static const char* texts[] = {"p", "pq", "q", "qp"};
    const char* name = names[rng() % 3];
    out += "<";
    out += name;
    if (rng() % 2) out += " x='" + std::to_string(rng() % 4) + "'";
    if (rng() % 3 == 0) out += std::string(" t='") + texts[rng() % 4] + "'";
    if (rng() % 3 == 0) out += " i='" + std::to_string(1 + rng() % 3) + "'";
    // The caller starts at depth 1, so elements at depth 5 are leaves; above that an element gets
    // 0 to 4 children.
    uint32_t children = depth < 5 ? rng() % 5 : 0;
    if (!children) {
        out += "/>";
        return;
    }
    out += ">";
    for (uint32_t i = 0; i < children; ++i) Random_element(rng, out, depth + 1);
    out += "</";
    out += name;
    out += ">";
}

// A set drops order and duplicates, so only membership is compared. An empty string gives an empty
// set, while the "!" of a failed compile becomes a member no pugixml path equals.
std::set<std::string> Split(const std::string& s) {
    std::set<std::string> out;
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find(' ', start);
        if (end == std::string::npos) end = s.size();
        out.insert(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}
#endif

// One selection in both dialects: ours goes to this engine, xpath to pugixml.
struct Pair {
    const char* ours;
    const char* xpath;
};

TEST_F(XPathOracleTest, SelectionsAgreeWithXPathOne) {
#ifndef QU_HAVE_PUGIXML
    GTEST_SKIP() << "pugixml is not installed";
#else
    // Most rows read the same on both sides. In //a/descendant::c[1] the position counts among
    // siblings here, so its partner is //a//c[1], the first c under each parent, and not XPath's
    // first c in the whole subtree.
    const Pair fromDocument[] = {
        {"a", "//a"},
        {"//a", "//a"},
        {"/r/a/b", "/r/a/b"},
        {"//a[@x]", "//a[@x]"},
        {"//a[@x = 1]", "//a[@x = 1]"},
        {"//*[@x > 2]", "//*[@x > 2]"},
        {"//*[@x <= 1]", "//*[@x <= 1]"},
        {"//a[@t = 'p']", "//a[@t = 'p']"},
        {"//a[@t != 'p']", "//a[@t != 'p']"},
        {"//a[contains(@t, 'q')]", "//a[contains(@t, 'q')]"},
        {"//a[starts-with(@t, 'p')]", "//a[starts-with(@t, 'p')]"},
        {"//a/b[1]", "//a/b[1]"},
        {"//a/b[last()]", "//a/b[last()]"},
        {"//a/b[last() - 1]", "//a/b[last() - 1]"},
        {"//a[2]", "//a[2]"},
        {"//a[position() > 1]", "//a[position() > 1]"},
        {"//a/descendant::c[1]", "//a//c[1]"},
        {"//b[@i = 2]/c", "//b[@i = 2]/c"},
        {"//a[b or c]", "//a[b or c]"},
        {"//a[b and @x]", "//a[b and @x]"},
        {"//a[@x][1]", "//a[@x][1]"},
        {"//a/..", "//a/.."},
        {"//c/ancestor::a", "//c/ancestor::a"},
        {"//c/ancestor-or-self::*", "//c/ancestor-or-self::*"},
        {"//b/following-sibling::*", "//b/following-sibling::*"},
        {"//b/preceding-sibling::c", "//b/preceding-sibling::c"},
        {"//a/@x", "//a/@x"},
        {"//@*", "//@*"},
        {"/r/*/*", "/r/*/*"},
    };
    // A bare b or *[1] searches all descendants and needs .// on the pugixml side; a leading ./
    // keeps the step to children, and steps with an axis stay as they are.
    const Pair fromElement[] = {
        {"b", ".//b"}, {"./b", "./b"}, {".//c", ".//c"}, {"../b", "../b"}, {"@x", "@x"},
        {"ancestor::*", "ancestor::*"}, {"*[1]", ".//*[1]"}, {"./*[1]", "./*[1]"}, {"self::a[@x]", "self::a[@x]"},
    };
    std::mt19937 rng(20261229);
    for (int round = 0; round < 40; ++round) {
        std::string text = "<r>";
        // n is drawn once, in the loop's initialiser, giving r between 1 and 4 children.
        for (uint32_t i = 0, n = 1 + rng() % 4; i < n; ++i) Random_element(rng, text, 1);
        text += "</r>";
        DomTree* t = loadBytes(text);
        ASSERT_NE(t, nullptr) << text;
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(text.c_str()));
        auto pugiSet = [&](const pugi::xpath_node& context, const char* xpath) {
            std::set<std::string> out;
            for (const pugi::xpath_node& n : context.node().select_nodes(xpath)) out.insert(Pugi_path(n));
            return out;
        };
        for (const Pair& p : fromDocument)
            EXPECT_EQ(Split(select(t, p.ours)), pugiSet(pugi::xpath_node(doc), p.xpath)) << p.ours << " on " << text;
        // Each a element as the context.
        DomMutableQuery* q = XPathEvaluator_compile(engine, "//a", nullptr);
        // Strings are bound against this tree and the steps prepared before the count runs.
        ASSERT_TRUE(XPathQuery_bindStrings(engine, t, q));
        XPathEvaluator_prepare(engine, q->first);
        std::vector<DomNodeRecord*> contexts;
        XPathEvaluationOptions options{};
        // The visitor captures nothing, so it converts to a function pointer; the list travels
        // through user instead.
        options.visitor = [](EngineCore*, const XPathMatch* m, void* user, uint8_t*, uint64_t*) {
            static_cast<std::vector<DomNodeRecord*>*>(user)->push_back(m->node);
            return true;
        };
        options.user = &contexts;
        XPathQueryState state{t, nullptr, q->first, &options};
        XPathEvaluator_count(engine, &state);
        // The collected nodes belong to the tree, so the query can be freed before they are used.
        XPathEvaluator_freeQuery(engine, q, 0);
        for (DomNodeRecord* context : contexts) {
            // The path of a node is itself an XPath expression: /r/a[2]/b finds the same element
            // in the other document.
            pugi::xpath_node pugiContext = doc.select_node(Node_path(context).c_str());
            ASSERT_TRUE(pugiContext) << Node_path(context);
            for (const Pair& p : fromElement)
                EXPECT_EQ(Split(select(t, p.ours, context)), pugiSet(pugiContext, p.xpath))
                    << p.ours << " from " << Node_path(context) << " on " << text;
        }
    }
#endif
}

}  // namespace
}  // namespace qu::test

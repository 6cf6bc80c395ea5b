// IDomTree, IDomNode and the node results of IXPath as applications reach
// them: references only, tables from quGetInterface, texts in charsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/default_engine.h"
#include "library/engine_create.h"
#include "tests/core/engine_test_support.h"

namespace qu::test {
namespace {

// Drives the tree, node and XPath function tables of a running engine with object references and
// text blocks alone. The fixture owns an engine and two trees. Tests build content through load,
// element and attribute, and references passed to keep are released before the trees and the
// engine go. The last error is held by the engine, so tests read it after the call they expect to
// fail and before another can replace it. Collect and Prune run inside an evaluation and report
// back through its user pointer. The memory test makes its own engine and repeats one round of
// work under a growing allocation budget.
MemoryStreamParams Text(const char* text) { return {reinterpret_cast<const uint8_t*>(text), ~uint64_t(0)}; }
// A text argument in place: lives to the end of the call it is written in.
struct P {
    explicit P(const char* text) : params(Text(text)) {}
    // The pointer leads into this object and the block points at the caller's characters, so
    // neither may be stored by a callee beyond the statement that holds the temporary.
    operator const MemoryStreamParams*() const { return &params; }
    MemoryStreamParams params;
};

// The second tree exists so that tests can offer nodes of a foreign tree to edits and imports.
class DomInterfacesTest : public ::testing::Test {
protected:
    ObjectReference* e = nullptr;
    ObjectReference* tree = nullptr;
    ObjectReference* otherTree = nullptr;
    const IDomTreeFunctions* trees = nullptr;
    const IDomNodeFunctions* nodes = nullptr;
    const IXPathFunctions* xpath = nullptr;
    const IXPathIteratorFunctions* iterators = nullptr;
    // One entry stands for one release owed. TearDown expects each release to succeed, so a
    // reference must be added once per acquisition and never released by hand as well.
    std::vector<ObjectReference*> held;

    void SetUp() override {
        e = Engine_create(QU_ENGINE_VERSION, nullptr, 16, nullptr);
        ASSERT_NE(e, nullptr);
        trees = static_cast<const IDomTreeFunctions*>(quGetInterface(e, QU_TYPE_IDOM_TREE));
        nodes = static_cast<const IDomNodeFunctions*>(quGetInterface(e, QU_TYPE_IDOM_NODE));
        xpath = static_cast<const IXPathFunctions*>(quGetInterface(e, QU_TYPE_IXPATH));
        iterators = static_cast<const IXPathIteratorFunctions*>(quGetInterface(e, QU_TYPE_IXPATH_ITERATOR));
        // The tables are called without further checks in the tests, so a missing one has to stop
        // the test here.
        ASSERT_TRUE(trees && nodes && xpath && iterators);
        tree = quCreateObject(e, QU_TYPE_DOM_TREE);
        otherTree = quCreateObject(e, QU_TYPE_DOM_TREE);
        ASSERT_TRUE(tree && otherTree);
    }
    void TearDown() override {
        // Node references go first, then the trees they belong to, and the engine last because
        // every release needs it.
        for (ObjectReference* r : held) EXPECT_TRUE(quReleaseObject(e, r));
        quReleaseObject(e, tree);
        quReleaseObject(e, otherTree);
        Engine_destroy(e);
    }
    ObjectReference* keep(ObjectReference* r) {
        // Null passes through unrecorded, so a call that may find nothing can be wrapped directly
        // and TearDown has no null to release.
        if (r) held.push_back(r);
        return r;
    }
    // Parses the fragment into the tree as its root element.
    ObjectReference* load(const char* xml) {
        MemoryStreamParams text = Text(xml);
        // Parsing only yields a detached root. It becomes part of the document through the
        // appendChild below, which is why the document's own reference is fetched too.
        ObjectReference* root = keep(trees->parse(e, tree, nullptr, &text));
        ObjectReference* document = keep(trees->getDocument(e, tree));
        // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(root && document) << quGetErrorMessage(e);
        EXPECT_TRUE(nodes->appendChild(e, document, root)) << quGetErrorMessage(e);
        return root;
    }
    std::string name(ObjectReference* node) {
        uint8_t buffer[64];
        // The size goes in as the room in the buffer and comes back as the length written, so the
        // text is built from out.size and needs no terminator. Names longer than 64 bytes are
        // outside what this helper provides for.
        MemoryStreamParams out{buffer, sizeof buffer};
        // Two markers keep the outcomes apart in the tables of cases: "(none)" for no node at all,
        // "!" for a node whose name could not be read.
        if (!node) return "(none)";
        if (!nodes->getName(e, node, nullptr, &out)) return "!";
        return std::string(reinterpret_cast<const char*>(buffer), out.size);
    }
    std::string value(ObjectReference* node) {
        uint8_t buffer[64];
        MemoryStreamParams out{buffer, sizeof buffer};
        // A refused read gives "!", which no test uses as a real value, so a refusal cannot pass
        // for a value. The node must not be null here, unlike in name.
        if (!nodes->getValue(e, node, nullptr, &out)) return "!";
        return std::string(reinterpret_cast<const char*>(buffer), out.size);
    }
    ObjectReference* element(const char* text, ObjectReference* in = nullptr) {
        MemoryStreamParams n = Text(text);
        // The element comes back without a parent, in the fixture's first tree unless another is
        // given.
        return keep(trees->createElement(e, in ? in : tree, nullptr, &n));
    }
    ObjectReference* attribute(const char* n, const char* v) {
        MemoryStreamParams nt = Text(n), vt = Text(v);
        // The attribute belongs to the tree but sits on no element until setAttributeNode puts it
        // there.
        return keep(trees->createAttribute(e, tree, nullptr, &nt, nullptr, &vt));
    }
};

TEST_F(DomInterfacesTest, NamesFollowTheXmlNamingRules) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {{"a:b", true}, {"", true},      {"a:", true},    {"_x-1.y", true}, {"1a", false},
                 {"a:b:c", false}, {":a", false}, {"a b", false}, {"a:1", false},   {"-a", false}, {"é", false}};
    for (const Case& c : cases) {
        MemoryStreamParams n = Text(c.name), v = Text("1");
        // One name goes through all three creating calls, so they are held to the same rule. For
        // example "a:b" is accepted with its one colon, while "a:b:c" has two and "a:1" has a
        // digit where the local part starts.
        ObjectReference* made[] = {trees->createElement(e, tree, nullptr, &n),
                                   trees->createAttribute(e, tree, nullptr, &n, nullptr, &v),
                                   trees->createEmptyAttribute(e, tree, nullptr, &n)};
        for (ObjectReference* r : made) {
            EXPECT_EQ(r != nullptr, c.valid) << c.name;
            if (r) {
                // The name must come back whole, prefix included: "a:b" reads as "a:b" and not as
                // "b".
                EXPECT_EQ(name(r), c.name);
                // Released at once instead of kept, because nothing later needs these nodes.
                quReleaseObject(e, r);
            } else {
                EXPECT_EQ(quGetError(e), QU_ERR_INVALID_ARGUMENT);
                EXPECT_STREQ(quGetErrorMessage(e), "name does not follow XML naming rules");
            }
        }
    }
}

TEST_F(DomInterfacesTest, NodesReportTheirTypesNamesAndValues) {
    ObjectReference* root = load("<r xmlns='urn:x' k='5'>t<b/></r>");
    ObjectReference* document = keep(trees->getDocument(e, tree));
    ObjectReference* text = keep(nodes->getFirstChild(e, root));  // the namespace declaration is passed over
    MemoryStreamParams k = Text("k");
    // Attributes are not met by walking the children, so this one is looked up by name on its
    // element.
    ObjectReference* attr = keep(nodes->getAttribute(e, root, nullptr, &k));
    ASSERT_TRUE(text && attr);
    struct Case {
        ObjectReference* node;
        uint32_t type;
        const char* name;
        const char* value;
    } cases[] = {{document, QU_DOM_TYPE_DOCUMENT, "#document", "!"},
                 {root, QU_DOM_TYPE_ELEMENT, "r", "!"},
                 {text, QU_DOM_TYPE_TEXT, "#text", "t"},
                 {attr, QU_DOM_TYPE_ATTRIBUTE, "k", "5"}};
    for (const Case& c : cases) {
        EXPECT_EQ(nodes->getType(e, c.node), c.type) << c.name;
        EXPECT_EQ(name(c.node), c.name);
        // The value is read after the type and the name so that, for the document and the element,
        // the error checked next is the one this refused read left.
        EXPECT_EQ(value(c.node), c.value) << c.name;
        if (std::string(c.value) == "!") {
            EXPECT_EQ(quGetError(e), QU_ERR_NOT_SUPPORTED);
        }
        // All four kinds of node share one object type. Only getType of the node table tells an
        // element from a text or an attribute.
        EXPECT_EQ(quGetType(e, c.node), QU_TYPE_DOM_NODE);
    }
    // A text result in the caller's charset.
    ObjectReference* utf16 = quCreateObjectEx(e, QU_TYPE_CHARSET, "UTF-16LE", 8);
    ASSERT_NE(utf16, nullptr);
    uint8_t buffer[16] = {};
    MemoryStreamParams out{buffer, sizeof buffer};
    ASSERT_TRUE(nodes->getName(e, root, utf16, &out));
    // Sizes count bytes and not characters: "r" is one UTF-16 unit, the bytes 0x72 and 0x00.
    EXPECT_EQ(out.size, 2u);
    // Both strings are given the length 2, since a plain C string comparison would stop at the
    // zero byte and miss the second half of the unit.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), 2), std::string("r\0", 2));
    quReleaseObject(e, utf16);
    // A tree is an object but not a node, so the node table answers 0 for it and sets an error
    // instead of treating it as the document.
    EXPECT_EQ(nodes->getType(e, tree), 0u);
    EXPECT_EQ(quGetError(e), QU_ERR_NOT_SUPPORTED);
}

TEST_F(DomInterfacesTest, NavigationPassesOverNamespaceDeclarationsAndAttributesHaveNoRelatives) {
    ObjectReference* root = load("<r xmlns='urn:x' k='1'>t<b/></r>");
    ObjectReference* document = keep(trees->getDocument(e, tree));
    MemoryStreamParams k = Text("k");
    ObjectReference* attr = keep(nodes->getAttribute(e, root, nullptr, &k));
    ObjectReference* b = keep(nodes->getLastChild(e, root));
    ObjectReference* t = keep(nodes->getPreviousSibling(e, b));
    EXPECT_EQ(name(b), "b");
    EXPECT_EQ(name(t), "#text");
    struct Case {
        // Points at a member of the function table, not at a function. The loop first fetches the
        // entry from the table with ->* and then calls it, so one table of cases covers five
        // different steps.
        ObjectReference* (*const IDomNodeFunctions::*step)(ObjectReference*, ObjectReference*);
        ObjectReference* from;
        const char* expected;
    } cases[] = {
        {&IDomNodeFunctions::getPreviousSibling, t, "(none)"},  // only the declaration is before it
        {&IDomNodeFunctions::getNextSibling, t, "b"},
        {&IDomNodeFunctions::getNextSibling, b, "(none)"},
        {&IDomNodeFunctions::getParent, b, "r"},
        {&IDomNodeFunctions::getParent, root, "#document"},
        {&IDomNodeFunctions::getParent, document, "(none)"},
        {&IDomNodeFunctions::getParent, attr, "(none)"},
        {&IDomNodeFunctions::getNextSibling, attr, "(none)"},
        {&IDomNodeFunctions::getPreviousSibling, attr, "(none)"},
        {&IDomNodeFunctions::getFirstChild, document, "r"},
        {&IDomNodeFunctions::getFirstChild, b, "(none)"},
        {&IDomNodeFunctions::getFirstChild, attr, "(none)"},
    };
    for (const Case& c : cases) {
        // A step that leads nowhere returns null, which keep passes on and name turns into
        // "(none)".
        ObjectReference* found = keep((nodes->*c.step)(e, c.from));
        EXPECT_EQ(name(found), c.expected) << name(c.from);
    }
    MemoryStreamParams missing = Text("zz");
    EXPECT_EQ(nodes->getAttribute(e, root, nullptr, &missing), nullptr);
    // Handles compare by the node they stand on.
    ObjectReference* again = keep(nodes->getLastChild(e, root));
    // Same name as b but another node, which shows that content plays no part in the comparison
    // below.
    ObjectReference* twin = element("b");
    EXPECT_EQ(quIsSame(e, b, again), 1);
    EXPECT_EQ(quIsSame(e, b, twin), 0);
    // The tree comes back as a reference to release like any other. It is compared through
    // quIsSame, so the test does not depend on the two pointers being equal.
    ObjectReference* owner = keep(nodes->getTree(e, b));
    EXPECT_EQ(quIsSame(e, owner, tree), 1);
}

// Several cases carry two faults to fix which one wins. A foreign element appended to a text
// reports the wrong tree (INVALID_ARGUMENT) before the unsuitable target (NOT_SUPPORTED). An
// attribute appended to a text reports the target before the argument's kind. An attribute
// inserted beside the parentless "loose" reports the kind before the missing parent. Callers that
// branch on the code depend on this order.
TEST_F(DomInterfacesTest, EditChecksReportTheFirstFaultInTheirOrder) {
    ObjectReference* root = load("<r><b>t</b></r>");
    ObjectReference* b = keep(nodes->getFirstChild(e, root));
    ObjectReference* t = keep(nodes->getFirstChild(e, b));
    ObjectReference* document = keep(trees->getDocument(e, tree));
    // These four have no parent yet. They serve first as arguments of refused edits, and three of
    // them are used afterwards for edits that succeed, so a refusal must leave them unchanged.
    ObjectReference* attr = attribute("k", "v");
    ObjectReference* loose = element("loose");
    ObjectReference* foreign = element("f", otherTree);
    ObjectReference* fresh = element("c");
    ASSERT_TRUE(b && t && attr && loose && foreign && fresh);
    using Edit = bool (*const IDomNodeFunctions::*)(ObjectReference*, ObjectReference*, ObjectReference*);
    struct Case {
        const char* what;
        // A pointer to an entry of the node table, so that append, insert and set share one loop.
        Edit edit;
        ObjectReference* target;
        ObjectReference* argument;
        uint32_t code;
    } cases[] = {
        {"append a tree", &IDomNodeFunctions::appendChild, b, tree, QU_ERR_INVALID_OBJECT_KIND},
        {"append from another tree to a text", &IDomNodeFunctions::appendChild, t, foreign, QU_ERR_INVALID_ARGUMENT},
        {"append an attribute to a text", &IDomNodeFunctions::appendChild, t, attr, QU_ERR_NOT_SUPPORTED},
        {"append an attribute", &IDomNodeFunctions::appendChild, b, attr, QU_ERR_INVALID_OBJECT_KIND},
        {"append the document", &IDomNodeFunctions::appendChild, b, document, QU_ERR_INVALID_OBJECT_KIND},
        {"append to itself", &IDomNodeFunctions::appendChild, b, b, QU_ERR_INVALID_STATE},
        {"append to its own descendant", &IDomNodeFunctions::appendChild, b, root, QU_ERR_INVALID_STATE},
        {"append via the second entry", &IDomNodeFunctions::appendChildAgain, b, root, QU_ERR_INVALID_STATE},
        {"insert a tree", &IDomNodeFunctions::insertAfter, b, tree, QU_ERR_INVALID_OBJECT_KIND},
        {"insert from another tree", &IDomNodeFunctions::insertBefore, attr, foreign, QU_ERR_INVALID_ARGUMENT},
        {"insert beside an attribute", &IDomNodeFunctions::insertAfter, attr, fresh, QU_ERR_NOT_SUPPORTED},
        {"insert beside the document", &IDomNodeFunctions::insertBefore, document, fresh, QU_ERR_NOT_SUPPORTED},
        {"insert an attribute", &IDomNodeFunctions::insertBefore, loose, attr, QU_ERR_INVALID_OBJECT_KIND},
        {"insert an ancestor", &IDomNodeFunctions::insertAfter, t, root, QU_ERR_INVALID_STATE},
        {"insert beside no parent", &IDomNodeFunctions::insertAfter, loose, fresh, QU_ERR_INVALID_STATE},
        {"set a tree", &IDomNodeFunctions::setAttributeNode, b, tree, QU_ERR_INVALID_OBJECT_KIND},
        {"set from another tree on a text", &IDomNodeFunctions::setAttributeNode, t, foreign, QU_ERR_INVALID_ARGUMENT},
        {"set an element on a text", &IDomNodeFunctions::setAttributeNode, t, fresh, QU_ERR_NOT_SUPPORTED},
        {"set an element", &IDomNodeFunctions::setAttributeNode, b, fresh, QU_ERR_INVALID_OBJECT_KIND},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE((nodes->*c.edit)(e, c.target, c.argument)) << c.what;
        // Read directly after the refused edit, before another call on the engine can replace the
        // code.
        EXPECT_EQ(quGetError(e), c.code) << c.what;
    }
    // The same entries succeed where nothing is wrong; the tree is untouched until then.
    EXPECT_EQ(name(keep(nodes->getParent(e, b))), "r");
    // With b as the only child of r, this gives b, c. The next insert puts loose before c, so the
    // children become b, loose, c, as the two sibling checks confirm.
    EXPECT_TRUE(nodes->insertAfter(e, b, fresh));
    EXPECT_TRUE(nodes->insertBefore(e, fresh, loose));
    EXPECT_TRUE(nodes->setAttributeNode(e, b, attr));
    EXPECT_EQ(name(keep(nodes->getNextSibling(e, b))), "loose");
    EXPECT_EQ(name(keep(nodes->getNextSibling(e, loose))), "c");
    // b already has a parent, and appending takes it out of r first. Nothing has to be detached by
    // hand, and b's own text and attribute go along with it.
    EXPECT_TRUE(nodes->appendChild(e, fresh, b));  // a move
    EXPECT_EQ(name(keep(nodes->getParent(e, b))), "c");
    // The document is the root of its tree and has no place to be taken from, so detaching it is
    // refused.
    EXPECT_FALSE(nodes->detach(e, document));
    EXPECT_EQ(quGetError(e), QU_ERR_NOT_SUPPORTED);
    // Takes c out together with b inside it. The handles kept by the fixture still work on the
    // detached nodes, which the next lines rely on.
    EXPECT_TRUE(nodes->detach(e, fresh));
    EXPECT_EQ(nodes->getParent(e, fresh), nullptr);
    EXPECT_TRUE(nodes->detach(e, attr));
    // The attribute object is still held through attr, but the element no longer finds it by name.
    EXPECT_EQ(nodes->getAttribute(e, b, nullptr, P("k")), nullptr);
}

TEST_F(DomInterfacesTest, TreesCreateImportAndParseDetachedNodes) {
    MemoryStreamParams text = Text("x < y");
    ObjectReference* t = keep(trees->createText(e, tree, nullptr, &text));
    ASSERT_NE(t, nullptr);
    // The text is taken as characters and not as markup, so "<" needs no escape on the way in and
    // shows none on the way out.
    EXPECT_EQ(value(t), "x < y");
    EXPECT_EQ(nodes->getParent(e, t), nullptr);
    ObjectReference* empty = keep(trees->createEmptyAttribute(e, tree, nullptr, P("e")));
    EXPECT_EQ(value(empty), "");
    ObjectReference* a = attribute("n", "12");
    EXPECT_EQ(value(a), "12");
    // Import a subtree of another tree.
    MemoryStreamParams xml = Text("<p q='1'><c/>z</p>");
    // The source is never appended to the document of its tree, so the imports below also show
    // that a detached subtree can be copied.
    ObjectReference* source = keep(trees->parse(e, otherTree, nullptr, &xml));
    ASSERT_NE(source, nullptr) << quGetErrorMessage(e);
    // The last argument chooses the depth: 0 copies the node without its children, 1 the whole
    // subtree. Here <p> has the children <c/> and "z", so the shallow copy has no first child and
    // the deep one starts with c.
    ObjectReference* shallow = keep(trees->importNode(e, tree, source, 0));
    ObjectReference* deep = keep(trees->importNode(e, tree, source, 1));
    ASSERT_TRUE(shallow && deep);
    EXPECT_EQ(nodes->getFirstChild(e, shallow), nullptr);
    EXPECT_EQ(name(keep(nodes->getFirstChild(e, deep))), "c");
    EXPECT_EQ(value(keep(nodes->getAttribute(e, deep, nullptr, P("q")))), "1");
    // The copy belongs to the tree that imported it and not to the one its source lives in.
    ObjectReference* owner = keep(nodes->getTree(e, deep));
    EXPECT_EQ(quIsSame(e, owner, tree), 1);
    // The thing to import must be a node. A whole tree is refused as the wrong kind of object, not
    // replaced by its document.
    EXPECT_EQ(trees->importNode(e, tree, otherTree, 1), nullptr);
    EXPECT_EQ(quGetError(e), QU_ERR_INVALID_OBJECT_KIND);
    // Refusals by the target's class.
    EXPECT_EQ(trees->parse(e, deep, nullptr, &xml), nullptr);
    EXPECT_EQ(quGetError(e), QU_ERR_NOT_SUPPORTED);
    EXPECT_STREQ(quGetErrorMessage(e), "target is not a DomTree");
    EXPECT_EQ(trees->createElement(e, deep, nullptr, P("a")), nullptr);
    EXPECT_EQ(quGetError(e), QU_ERR_NOT_SUPPORTED);
    EXPECT_EQ(trees->parse(e, tree, nullptr, P("<a>")), nullptr);
    // The element is never closed. Only the fact of an error is checked, so the parser is free to
    // choose its code.
    EXPECT_NE(quGetError(e), QU_ERR_NONE);
}

// ---- Node results of XPath -------------------------------------------------------------

struct Seen {
    ObjectReference* engine;
    const IDomNodeFunctions* nodes;
    // Decides who owns the entries of references. When true each is acquired and has to be
    // released by the test; when false they are the evaluation's own and serve only for comparing
    // pointers afterwards.
    bool keepAll;
    std::vector<ObjectReference*> references;  // kept ones are ours to release
    std::vector<std::string> values;
    // Zero lets the evaluation run to its end. Otherwise Collect asks for a stop once this many
    // results have been seen.
    uint32_t stopAfter = 0;
};

bool Collect(ObjectReference* engine, uint8_t ok, uint32_t kind, uint64_t value, void* user, uint8_t* stop) {
    auto* seen = static_cast<Seen*>(user);
    // For node results the 64-bit value carries an object reference, so it is narrowed to pointer
    // width before the cast.
    auto* node = reinterpret_cast<ObjectReference*>(static_cast<uintptr_t>(value));
    EXPECT_EQ(ok, 1u);
    EXPECT_EQ(kind, QU_XPATH_RESULT_NODE);
    if (!seen->keepAll) quReleaseObject(engine, node);  // the evaluation's own: a caller cannot drop it
    uint8_t buffer[8];
    MemoryStreamParams out{buffer, sizeof buffer};
    MemoryStreamParams n = Text("n");
    // Uses the node after the release above. This works only because that release did not take
    // away the evaluation's hold on it.
    ObjectReference* attr = seen->nodes->getAttribute(engine, node, nullptr, &n);
    if (attr && seen->nodes->getValue(engine, attr, nullptr, &out))
        seen->values.emplace_back(reinterpret_cast<const char*>(buffer), out.size);
    // Looking up the attribute made a reference of its own for this callback, whoever owns the
    // node.
    if (attr) quReleaseObject(engine, attr);
    // Acquiring is what tells the evaluation that this handle is kept. The next match then arrives
    // on another handle instead of this one being moved on.
    seen->references.push_back(seen->keepAll ? quAcquireObject(engine, node) : node);
    // Checked after the push, so the result that causes the stop is counted as seen.
    if (seen->stopAfter && seen->references.size() == seen->stopAfter) *stop = 1;
    return true;
}

TEST_F(DomInterfacesTest, NodeResultsMoveOneHandleUnlessTheCallbackKeepsIt) {
    load("<r><a n='1'/><b><a n='2'/></b><a n='3'/></r>");
    Seen none{e, nodes, false, {}, {}};
    // The matches come in document order, so the a inside b is second and the values read 1, 2, 3.
    EXPECT_EQ(xpath->evaluate(e, tree, QU_XPATH_RESULT_NODE, Collect, &none, "//a"), 3);
    EXPECT_EQ(none.values, (std::vector<std::string>{"1", "2", "3"}));
    ASSERT_EQ(none.references.size(), 3u);
    // Only the pointers are compared. The evaluation has ended and these handles were never
    // acquired, so they must not be used any more.
    EXPECT_EQ(none.references[0], none.references[1]);
    EXPECT_EQ(none.references[1], none.references[2]);
    Seen all{e, nodes, true, {}, {}};
    EXPECT_EQ(xpath->evaluate(e, tree, QU_XPATH_RESULT_NODE, Collect, &all, "//a"), 3);
    EXPECT_EQ(all.values, none.values);
    ASSERT_EQ(all.references.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = i + 1; j < 3; ++j) EXPECT_EQ(quIsSame(e, all.references[i], all.references[j]), 0);
    // Each kept handle still stands on its own node after the evaluation.
    std::vector<std::string> after;
    for (ObjectReference* r : all.references) {
        MemoryStreamParams n = Text("n");
        ObjectReference* attr = keep(nodes->getAttribute(e, r, nullptr, &n));
        after.push_back(value(attr));
        // Passes the reference acquired in Collect to the fixture, which releases it in TearDown.
        keep(r);
    }
    EXPECT_EQ(after, none.values);
    Seen stopping{e, nodes, false, {}, {}, 1};
    // The match at which the callback stopped is part of the count: 1 of the 3 possible, and an
    // early stop is not a failure.
    EXPECT_EQ(xpath->evaluate(e, tree, QU_XPATH_RESULT_NODE, Collect, &stopping, "//a"), 1);
}

TEST_F(DomInterfacesTest, AHandleIsAnXPathContextAndIteratorsHandOutTheirNode) {
    ObjectReference* root = load("<r><a n='1'/><b><a n='2'/></b><c/></r>");
    ObjectReference* first = keep(nodes->getFirstChild(e, root));
    ObjectReference* middle = keep(nodes->getNextSibling(e, first));
    ASSERT_EQ(name(middle), "b");
    // Without a callback only the number of matches comes back. From the tree the bare name finds
    // both a elements although one lies a level deeper; with b as the context in the next line it
    // finds just the one inside b.
    EXPECT_EQ(xpath->evaluate(e, tree, 99u, nullptr, nullptr, "a"), 2);
    EXPECT_EQ(xpath->evaluate(e, middle, 99u, nullptr, nullptr, "a"), 1);
    ObjectReference* it = keep(xpath->select(e, middle, "a"));
    ASSERT_NE(it, nullptr) << quGetErrorMessage(e);
    // A fresh iterator already stands on its first match, so the node is fetched before any call
    // of next.
    ObjectReference* found = keep(iterators->getNode(e, it));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(value(keep(nodes->getAttribute(e, found, nullptr, P("n")))), "2");
    EXPECT_EQ(quIsSame(e, keep(nodes->getParent(e, found)), middle), 1);
    // Stepping past the only match still succeeds. The end shows in getNode, which then returns
    // null with QU_ERR_AT_END, so a loop has to test the node and not just the result of next.
    EXPECT_TRUE(iterators->next(e, it));
    EXPECT_EQ(iterators->getNode(e, it), nullptr);
    EXPECT_EQ(quGetError(e), QU_ERR_AT_END);
    // An edit makes a standing iterator refuse to hand out its node.
    ObjectReference* moving = keep(xpath->select(e, tree, "//a"));
    ASSERT_NE(moving, nullptr);
    // The new element is no match and leaves the a elements where they were. The change to the
    // tree alone is enough to make the iterator invalid.
    EXPECT_TRUE(nodes->appendChild(e, root, element("d")));
    EXPECT_EQ(iterators->getNode(e, moving), nullptr);
    EXPECT_EQ(quGetError(e), QU_ERR_INVALID_STATE);
}

struct Pruner {
    const IDomNodeFunctions* nodes;
    // Shows how many matches were delivered before the evaluation ended.
    int calls = 0;
};

// Takes the next sibling of each match out of the tree, and with it the
// node the walk would visit next.
bool Prune(ObjectReference* engine, uint8_t, uint32_t, uint64_t value, void* user, uint8_t*) {
    auto* pruner = static_cast<Pruner*>(user);
    ++pruner->calls;
    auto* node = reinterpret_cast<ObjectReference*>(static_cast<uintptr_t>(value));
    ObjectReference* next = pruner->nodes->getNextSibling(engine, node);
    if (next) {
        // Detaching comes first: while the tree still links the node, dropping this reference
        // would not free it.
        pruner->nodes->detach(engine, next);
        quReleaseObject(engine, next);  // the last holder: the node is freed
    }
    // Reports success and leaves the stop flag alone, so the end of the evaluation can come only
    // from the edit.
    return true;
}

TEST_F(DomInterfacesTest, AnEditInsideANodeCallbackEndsTheEvaluation) {
    load("<r><a/><a/><a/></r>");
    Pruner pruner{nodes};
    // The first a loses its sibling, and the walk notices the change before it moves on: one call,
    // then -1 instead of a count. Of the three elements two remain, as the last line of the test
    // counts.
    EXPECT_EQ(xpath->evaluate(e, tree, QU_XPATH_RESULT_NODE, Prune, &pruner, "r/a"), -1);
    EXPECT_EQ(quGetError(e), QU_ERR_INVALID_STATE);
    EXPECT_EQ(pruner.calls, 1);
    EXPECT_EQ(xpath->evaluate(e, tree, 99u, nullptr, nullptr, "r/a"), 2);  // the edit itself stands
}

// Every allocation of the interfaces failing in turn: each call fails
// cleanly or succeeds, and what it made goes when its references do.
TEST(DomInterfacesMemoryTest, EveryFailedAllocationLeavesNothingBehind) {
    // The engine gets its memory from the counting functions, which makes both the injected
    // failures and the count of live blocks possible.
    ObjectReference* e = Engine_create(QU_ENGINE_VERSION, nullptr, 16, &CountingMemory::functions);
    ASSERT_NE(e, nullptr);
    auto* trees = static_cast<const IDomTreeFunctions*>(quGetInterface(e, QU_TYPE_IDOM_TREE));
    auto* nodes = static_cast<const IDomNodeFunctions*>(quGetInterface(e, QU_TYPE_IDOM_NODE));
    auto* xpath = static_cast<const IXPathFunctions*>(quGetInterface(e, QU_TYPE_IXPATH));
    ObjectReference* tree = quCreateObject(e, QU_TYPE_DOM_TREE);
    ASSERT_TRUE(trees && nodes && xpath && tree);
    // One round of the operations; false when one of them failed.
    auto round = [&]() {
        std::vector<ObjectReference*> made;
        // Records what has to be released at the end of the round. A null from a failed call is
        // passed on but not recorded.
        auto take = [&](ObjectReference* r) {
            if (r) made.push_back(r);
            return r;
        };
        bool ok = true;
        ObjectReference* document = take(trees->getDocument(e, tree));
        ObjectReference* root = take(trees->parse(e, tree, nullptr, P("<r><a n='1'/><a n='2'/></r>")));
        // From here on each step runs only if all before it succeeded, so no later call is handed
        // a null reference.
        ok = document && root && nodes->appendChild(e, document, root);
        ObjectReference* attribute = take(trees->createAttribute(e, tree, nullptr, P("k"), nullptr, P("a longer value")));
        ok = ok && attribute && nodes->setAttributeNode(e, root, attribute);
        Seen all{e, nodes, true, {}, {}};
        ok = ok && xpath->evaluate(e, tree, QU_XPATH_RESULT_NODE, Collect, &all, "//a") == 2;
        // Runs even when the evaluation failed, because Collect may have acquired a node before
        // the failure and that reference is still owed a release.
        for (ObjectReference* r : all.references) take(r);
        ok = ok && take(nodes->getFirstChild(e, root)) != nullptr;
        // Empties the document again, so that the next round starts from the same tree and the
        // root can go with its last reference.
        if (root) nodes->detach(e, root);
        // The budget is lifted before the releases, so the cleanup does not run under injected
        // failures.
        CountingMemory::failAfter = -1;
        for (ObjectReference* r : made) quReleaseObject(e, r);
        return ok;
    };
    ASSERT_TRUE(round());  // fills the caches that stay
    // Taken after the first round. Otherwise blocks cached for the engine's lifetime would look
    // like leaks of the later rounds.
    int64_t baseline = CountingMemory::liveBlocks.load();
    bool succeeded = false;
    // Raising the budget by one moves the failure to a later allocation, until a whole round gets
    // through. The limit of 400 keeps the loop finite if none ever does.
    for (int64_t budget = 0; budget < 400 && !succeeded; ++budget) {
        CountingMemory::failAfter = budget;
        succeeded = round();
        EXPECT_EQ(CountingMemory::liveBlocks.load(), baseline) << "budget " << budget;
    }
    // Without a successful round the loop would have run out of budgets before reaching the last
    // allocation, and the sweep would prove less than it claims.
    EXPECT_TRUE(succeeded);
    quReleaseObject(e, tree);
    Engine_destroy(e);
}

}  // namespace
}  // namespace qu::test

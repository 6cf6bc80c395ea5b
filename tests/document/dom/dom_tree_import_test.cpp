// Fragments parsed into detached nodes, with the reader's codes kept, and
// nodes imported from other trees (other pools) with their values.
#include "document/dom/dom_tree_import.h"
#include "tests/document/xml/xml_test_support.h"

namespace qu::test {
namespace {

using DomTreeImportTest = XmlTest;

// "name(children...)" of a node and what hangs below it.
std::string Shape(const DomNodeRecord* n) {
    // An element prints its label, then each attribute as label, "=", value text, ":" and the raw
    // valueType number, then its children in parentheses. Any other kind of node stops at its
    // label. So <a x='1'><b/>text</a> gives "a @x=1:9(b 'text')".
    std::string s = Dom_label(n);
    if (n->kind != QU_DOM_ELEMENT) return s;
    auto* e = reinterpret_cast<const DomElementRecord*>(n);
    for (const DomAttributeRecord* a = e->firstAttribute; a; a = a->next)
        s += " " + Dom_label(reinterpret_cast<const DomNodeRecord*>(a)) + "=" +
             Dom_label(reinterpret_cast<const DomNodeRecord*>(a)).substr(0, 0) +
             [&] {
                 // The text may be written into this buffer, so the std::string is built before
                 // the lambda returns, and from the reported length, not a terminator.
                 char buffer[QU_DOC_TEXT_BUFFER];
                 uint32_t length = 0;
                 auto* t = TypedValue_toText(nullptr, &a->value, a->valueType, &length, buffer);
                 return std::string(reinterpret_cast<const char*>(t), length) + ":" + std::to_string(a->valueType);
             }();
    // A childless element gets no parentheses, which is how the tests tell a shallow copy from a
    // deep one.
    if (!e->firstChild) return s;
    s += "(";
    // Recursion goes one call deeper for each level of the tree. The space is put before every
    // child but the first.
    for (const DomNodeRecord* c = e->firstChild; c; c = c->next) s += (c == e->firstChild ? "" : " ") + Shape(c);
    return s + ")";
}

TEST_F(DomTreeImportTest, ParsesAFragmentIntoADetachedNode) {
    const DomTreeMethods* m = DomTree_methods(tree);
    // With a null end pointer the whole string is parsed, up to its terminator.
    DomNodeRecord* a = m->parse(engine, tree, u8("<a x='1'><b/>text</a>"), nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_EQ(Shape(a), "a @x=1:9(b 'text')");
    EXPECT_EQ(tree->document->firstChild, nullptr);  // nothing was added to the document
    // The node has no parent and the document does not link to it, so the test must destroy it
    // itself.
    DomTree_destroyNode(engine, tree, a);
    const char* text = "<c/>ignored";
    // The end pointer lies 4 bytes in, just past "<c/>", so the text after it must not be read.
    // The string has no terminator at that point, so only the pointer can stop the parser.
    DomNodeRecord* c = m->parse(engine, tree, u8(text), u8(text) + 4);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Shape(c), "c");
    DomTree_destroyNode(engine, tree, c);
}

TEST_F(DomTreeImportTest, ParseFailuresCarryTheirCodeAndReport) {
    const DomTreeMethods* m = DomTree_methods(tree);
    const char* message = nullptr;
    // A refused parse returns null and leaves both a code and a message, which lastError reads
    // together.
    EXPECT_EQ(m->parse(engine, tree, u8(""), nullptr), nullptr);
    EXPECT_EQ(lastError(&message), QU_ERR_INVALID_ARGUMENT);
    EXPECT_STREQ(message, "DomTree cannot parse an empty string");
    // The grammar refuses a second root before the count of roots could.
    EXPECT_EQ(m->parse(engine, tree, u8("<a/><b/>"), nullptr), nullptr);
    EXPECT_EQ(lastError(&message), QU_ERR_INVALID_ARGUMENT);
    // rfind with position 0 tests only the start of the message. With the search below it pins the
    // prefix and the cause, but leaves the rest of the wording free to change.
    EXPECT_EQ(std::string(message).rfind("DomTree parse:", 0), 0u) << message;
    EXPECT_NE(std::string(message).find("unexpected token"), std::string::npos) << message;
    EXPECT_EQ(m->parse(engine, tree, u8("<a>"), nullptr), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    // None of the three refused fragments may leave a node behind in the document.
    EXPECT_EQ(tree->document->firstChild, nullptr);
}

TEST_F(DomTreeImportTest, TheReadersNestingBoundKeepsItsCode) {
    std::string text;
    // The 2000 opening tags are matched by 2000 closing ones, so the text is well formed and only
    // its depth can be refused.
    for (int i = 0; i < 2000; ++i) text += "<a>";
    for (int i = 0; i < 2000; ++i) text += "</a>";
    EXPECT_EQ(DomTree_methods(tree)->parse(engine, tree, u8(text.c_str()), nullptr), nullptr);
    // The other parse failures give QU_ERR_INVALID_ARGUMENT. This code must come through
    // unchanged, so that callers can tell too deep from malformed.
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
}

TEST_F(DomTreeImportTest, ImportsNodesOfAnotherTree) {
    DomTree* source = loadBytes("<r xmlns:p='urn:p'><a n='5' d='2.5' s='ab'><b>x</b>tail</a></r>");
    ASSERT_NE(source, nullptr);
    DomNodeRecord* r = source->document->firstChild;
    // The xmlns:p declaration is a child node of r and comes first, so the element a is the last
    // child.
    DomNodeRecord* a = Dom_element(r)->lastChild;
    const DomTreeMethods* m = DomTree_methods(tree);
    // The last argument chooses the depth: 1 copies the children too, 0 only the node with its
    // attributes.
    DomNodeRecord* deep = m->importNode(engine, tree, a, 1);
    ASSERT_NE(deep, nullptr);
    // Shape includes the valueType numbers, so the copy must keep the type of each attribute as
    // well as its text.
    EXPECT_EQ(Shape(deep), Shape(a));
    EXPECT_NE(Dom_element(deep)->name, Dom_element(a)->name);  // interned in this tree's own pool
    DomTree_destroyNode(engine, tree, deep);
    DomNodeRecord* shallow = m->importNode(engine, tree, a, 0);
    ASSERT_NE(shallow, nullptr);
    // There are no parentheses here, though a has the children b and "tail".
    EXPECT_EQ(Shape(shallow), "a @n=5:9 @d=2.5:5 @s=ab:2");
    DomTree_destroyNode(engine, tree, shallow);
    DomNodeRecord* declarations = Dom_element(r)->firstChild;
    ASSERT_EQ(declarations->kind, QU_DOM_NAMESPACE);
    DomNodeRecord* copy = m->importNode(engine, tree, declarations, 0);
    ASSERT_NE(copy, nullptr);
    std::string seen;
    // The pairs are appended with no separator, so the exact match below also proves that the
    // callback ran only once.
    DomTree_forEachNamespaceDeclaration(engine, tree, copy, [](EngineCore*, const uint8_t* p, const uint8_t* u, void* s) {
        *static_cast<std::string*>(s) += std::string(reinterpret_cast<const char*>(p)) + "=" + reinterpret_cast<const char*>(u);
        return true;
    }, &seen);
    EXPECT_EQ(seen, "p=urn:p");
    DomTree_destroyNode(engine, tree, copy);
    // A document node is refused even when a deep copy is asked for; only nodes below it can be
    // imported.
    EXPECT_EQ(m->importNode(engine, tree, &source->document->node, 1), nullptr);
}

TEST_F(DomTreeImportTest, ImportedNumbersBecomeTheirDecimalText) {
    DomNodeRecord* text = DomTree_createText(engine, tree, nullptr, nullptr);
    TypedValue value{};
    // The number is negative and too large for 32 bits, so a lost sign or a cut value would show
    // in the text.
    value.i64 = -1234567890123ll;
    ASSERT_TRUE(DomTree_setTypedValue(engine, tree, text, &value, QU_DOC_VALUE_INT64));
    DomTree* other = newTree(0);
    DomNodeRecord* copy = DomTree_methods(other)->importNode(engine, other, text, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Dom_label(copy), "'-1234567890123'");
    // Either string form will do; what must not survive the import is the INT64 type.
    EXPECT_TRUE(copy->valueType == QU_DOC_VALUE_STRING_INLINE || copy->valueType == QU_DOC_VALUE_STRING_REF);
    // Each node is destroyed through the tree it was made in: the copy through other, the text
    // through tree.
    DomTree_destroyNode(engine, other, copy);
    DomTree_destroyNode(engine, tree, text);
}

TEST_F(DomTreeImportTest, ANewTreeHoldsADeepCopy) {
    DomTree* source = loadBytes("<r><a k='v'><b/></a></r>");
    ASSERT_NE(source, nullptr);
    // The node handed over is a, not the root r, so the new tree must have a as its top element.
    DomTree* copy = DomTree_methods(source)->newTreeFromNode(engine, Dom_element(source->document->firstChild)->firstChild);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(snapshot(copy), "<a k=\"v\"><b></b></a>");
    EXPECT_NE(DomTree_findHistory(engine, copy), nullptr);
    // The new tree comes with a reference that belongs to the caller.
    RefCountedObject_release(engine, copy);
}

}  // namespace
}  // namespace qu::test

// The writer: its layout, both escape functions, and the refusals that keep
// every written file readable; written files read back to the same tree.
#include "tests/document/xml/xml_test_support.h"

namespace qu::test {
namespace {

class XmlWriterTest : public XmlTest {
public:
    std::string escaped(bool attribute, const std::string& text) {
        auto* out = static_cast<StringPrinter*>(create(QU_TYPE_STRING_PRINTER));
        XmlWriterContext context{tree, reinterpret_cast<TextPrinter*>(out), nullptr, 0, 0, {0, 0, 0}};
        auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        if (attribute) XmlWriter_escapeAttribute(engine, bytes, uint32_t(text.size()), &context);
        else XmlWriter_escapeText(engine, bytes, uint32_t(text.size()), &context);
        TextPrinter_flush(engine, reinterpret_cast<TextPrinter*>(out));
        std::string result = reinterpret_cast<const char*>(StringPrinter_getText(engine, out));
        TypeRegistry_destroyObject(engine, out);
        return result;
    }
    std::string rewrite(const std::string& text) {
        DomTree* t = loadBytes(text);
        return t ? write(t) : "!" + messages();
    }
};

struct Case {
    const char* in;
    const char* out;
};

TEST_F(XmlWriterTest, TheLayoutOfWrittenDocuments) {
    const Case cases[] = {
        {"<a x='1'><b/></a>", "<a x=\"1\">\n  <b />\n</a>"},
        {"<p>a<b>c</b></p>", "<p>a<b>c</b></p>"},
        {"<r><p>a<b><c/></b></p><q/></r>", "<r>\n  <p>a<b><c /></b></p>\n  <q />\n</r>"},
        {"<r><s><t/></s></r>", "<r>\n  <s>\n    <t />\n  </s>\n</r>"},
        {"<a xmlns='u' xmlns:p='v' p:x='y'/>", "<a xmlns=\"u\" xmlns:p=\"v\" p:x=\"y\" />"},
        {"<a v='1.5' t='TRUE' n='-3'/>", "<a v=\"1.5\" t=\"true\" n=\"-3\" />"},
        {"<a v='0.1234567890123'/>", "<a v=\"0.123456789\" />"},
    };
    for (const Case& c : cases) EXPECT_EQ(rewrite(c.in), std::string(kDeclaration) + c.out) << c.in;
}

TEST_F(XmlWriterTest, BothEscapeFunctions) {
    const Case texts[] = {
        {"", ""},         {"\n", "&#xA;"},  {" ", "&#x20;"},         {"\t", "&#x9;"},
        {"  ", "&#x20;"}, {"\r\n", "&#x20;"}, {"a<b", "a&lt;b"},     {"\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
        {" a ", " a "},   {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const Case& c : texts) EXPECT_EQ(escaped(false, c.in), c.out) << c.in;
    const Case attributes[] = {
        {"plain", "\"plain\""},
        {"a\"b", "'a\"b'"},
        {"a\"b'c", "\"a&quot;b'c\""},
        {"it's", "\"it's\""},
        {"a\"\"b'", "'a\"\"b&apos;'"},
        {"<&>", "\"&lt;&amp;&gt;\""},
        {"\t\n", "\"\t\n\""},
    };
    for (const Case& c : attributes) EXPECT_EQ(escaped(true, c.in), c.out) << c.in;
}

// A lone blank of any kind keeps its character: written as nothing, the text
// was lost and the element around it read back with another layout.
TEST_F(XmlWriterTest, ALoneBlankTextReadsBackAsItself) {
    for (const char* blank : {"\t", "\v", "\f", "\r"}) {
        std::string element = std::string("<a>") + escaped(false, blank) + "</a>";
        DomTree* tree = loadBytes(element);
        ASSERT_NE(tree, nullptr) << element << messages();
        EXPECT_EQ(write(tree), std::string(kDeclaration) + element);
    }
}

// The printer decodes overlong forms to their value: escaping must see that
// value, or C0 BE comes out as a raw '>' and C0 A0 as a blank never counted.
TEST_F(XmlWriterTest, OverlongFormsAreEscapedAsTheCharactersTheyDecodeTo) {
    const Case texts[] = {
        {"a\xC0\xBE" "b", "a&gt;b"},
        {"\xE0\x80\xBC\xF0\x80\x80\xA6", "&lt;&amp;"},
        {"\xFE\x80\x80\x80\x80\xA2", "&quot;"},
        {"\xC0\xA0", "&#x20;"},
        {"\xC0\xA0\xC0\x8A", "&#x20;"},
        {"\xC1\x81", "A"},
        {"\xE0\xA4\x85", "\xE0\xA4\x85"},
    };
    for (const Case& c : texts) EXPECT_EQ(escaped(false, c.in), c.out) << c.in;
    const Case attributes[] = {
        {"a\xC0\xA2" "b", "'a\"b'"},
        {"\xC0\xBC", "\"&lt;\""},
    };
    for (const Case& c : attributes) EXPECT_EQ(escaped(true, c.in), c.out) << c.in;
}

TEST_F(XmlWriterTest, WrittenDocumentsReadBackToTheSameTreeAndBytes) {
    for (const char* text : {"<r a='x&quot;y' b=\"it's\" c='1' d='-1' e='2.5' f='false'><s>t&amp;u<![CDATA[<v>]]></s>"
                             "<w xmlns:p='q&lt;' p:z='1'/>\n<x>\r</x></r>",
                             "<a>  x  </a>", "<a>caf\xc3\xa9 \xf0\x9f\x98\x80</a>"}) {
        DomTree* first = loadBytes(text);
        ASSERT_NE(first, nullptr) << text << messages();
        std::string written = write(first);
        DomTree* second = loadBytes(written);
        ASSERT_NE(second, nullptr) << written << messages();
        EXPECT_EQ(snapshot(second), snapshot(first)) << written;
        EXPECT_EQ(write(second), written);
    }
}

// A store never writes what its reader refuses: it fails before any output.
TEST_F(XmlWriterTest, TreesTheReaderWouldRefuseAreNotWritten) {
    EXPECT_EQ(write(tree), "!error: the document does not hold exactly one root element\n");
    append(doc, E("a"));
    append(doc, E("b"));
    EXPECT_EQ(write(tree), "!error: the document does not hold exactly one root element\n");
    DomTree_removeChildren(engine, tree, doc);
    DomNodeRecord* root = E("r");
    append(doc, T("x"));
    append(doc, root);
    EXPECT_EQ(write(tree), "!error: the document does not hold exactly one root element\n");
    DomTree_removeChildren(engine, tree, doc);
    root = E("r");
    append(doc, root);
    EXPECT_EQ(write(tree), std::string(kDeclaration) + "<r />");
    for (const char* name : {"", "a:", "1a", ":a", "a:b:c", "a b", "caf\xc3\xa9"}) {
        DomNodeRecord* child = E(name);
        append(root, child);
        EXPECT_EQ(write(tree), std::string("!error: element name \"") + name + "\" cannot be read back\n") << name;
        DomTree_removeChild(engine, tree, root, child);
        ASSERT_TRUE(setAttr(root, name, "v"));
        EXPECT_EQ(write(tree), std::string("!error: attribute name \"") + name + "\" cannot be read back\n") << name;
        DomTree_removeAttributeNode(engine, tree, root, DomTree_findAttribute(engine, tree, root, u8(name), nullptr, 0));
    }
    EXPECT_EQ(write(tree), std::string(kDeclaration) + "<r />");
}

// A tree built through the edit slots writes as the same document read.
TEST_F(XmlWriterTest, ATreeBuiltByEditsWritesAsTheSameDocumentRead) {
    DomNodeRecord* root = E("a");
    append(doc, root);
    ASSERT_TRUE(setAttr(root, "k", "v"));
    append(root, E("b"));
    EXPECT_EQ(write(tree), rewrite("<a k='v'><b/></a>"));
    EXPECT_EQ(write(tree), std::string(kDeclaration) + "<a k=\"v\">\n  <b />\n</a>");
}

// An attribute without a value is written empty, a namespace URI escaped as
// a value is: the file reads back.
TEST_F(XmlWriterTest, ValuelessAttributesAndNamespaceUrisReadBack) {
    DomNodeRecord* root = E("r");
    append(doc, root);
    DomTree_setAttributeNode(engine, tree, root, DomTree_createAttribute(engine, tree, u8("x"), nullptr, nullptr, 0));
    ASSERT_NE(DomTree_declareNamespace(engine, tree, root, u8("p"), u8("a\"<&b")), nullptr);
    std::string written = write(tree);
    EXPECT_EQ(written, std::string(kDeclaration) + "<r xmlns:p='a\"&lt;&amp;b' x=\"\" />");
    DomTree* back = loadBytes(written);
    ASSERT_NE(back, nullptr) << messages();
    EXPECT_EQ(snapshot(back), "<r x=3:>{ns}</r>");
}

// A URI that is wholly a boolean or a number would be read as a typed literal,
// which a declaration refuses: it is written by references and reads back.
TEST_F(XmlWriterTest, NamespaceUrisThatLookLikeValuesReadBackAsTheirText) {
    const struct {
        const char* uri;
        const char* written;
    } rows[] = {
        {"true", "\"&#x74;&#x72;&#x75;&#x65;\""},
        {"FaLse", "\"&#x46;&#x61;&#x4C;&#x73;&#x65;\""},
        {"12", "\"&#x31;&#x32;\""},
        {"-3", "\"&#x2D;&#x33;\""},
        {"1.5e3", "\"&#x31;&#x2E;&#x35;&#x65;&#x33;\""},
        {".5", "\"&#x2E;&#x35;\""},
        {"1.", "\"1.\""},
        {"1e", "\"1e\""},
        {"truer", "\"truer\""},
        {"", "\"\""},
    };
    auto uriOf = [&](DomTree* t) {
        std::string uri = "(none)";
        DomTree_forEachNamespaceDeclaration(engine, t, Dom_firstChild(Dom_node(t->document)),
                                            [](EngineCore*, const uint8_t*, const uint8_t* u, void* user) {
                                                *static_cast<std::string*>(user) = reinterpret_cast<const char*>(u);
                                                return true;
                                            },
                                            &uri);
        return uri;
    };
    for (const auto& row : rows) {
        DomTree* source = newTree(0);
        ASSERT_NE(source, nullptr);
        DomNodeRecord* root = DomTree_createElement(engine, source, u8("r"), nullptr);
        DomTree_appendChild(engine, source, Dom_node(source->document), root);
        ASSERT_NE(DomTree_declareNamespace(engine, source, root, u8("p"), u8(row.uri)), nullptr);
        std::string written = write(source);
        EXPECT_EQ(written, std::string(kDeclaration) + "<r xmlns:p=" + row.written + " />") << row.uri;
        DomTree* back = loadBytes(written);
        ASSERT_NE(back, nullptr) << row.uri << messages();
        EXPECT_EQ(uriOf(back), row.uri);
    }
}

// Declared URIs are NUL-terminated texts: one holding a NUL fails the load
// rather than being declared shorter than it was written.
TEST_F(XmlWriterTest, ANamespaceUriHoldingANulFailsTheLoad) {
    using namespace std::string_literals;
    EXPECT_EQ(loadBytes("<r xmlns:p=\"a\0b\"/>"s), nullptr);
    EXPECT_EQ(loadBytes("<r xmlns='a\0'/>"s), nullptr);
    EXPECT_NE(loadBytes("<r xmlns:p='u' p:x=\"a\0b\"/>"s), nullptr) << messages();
}

// Depth: the reader's bound holds for the writer too, and a deeper tree
// built through the tree's own functions is refused without native recursion.
TEST_F(XmlWriterTest, DeepTreesAreWrittenToTheBoundAndRefusedBeyond) {
    DomNodeRecord* parent = doc;
    for (int level = 1; level <= 1024; ++level) {
        DomNodeRecord* e = E("e");
        append(parent, e);
        parent = e;
    }
    std::string written = write(tree);
    ASSERT_NE(written[0], '!') << written;
    EXPECT_NE(loadBytes(written), nullptr) << messages();
    XmlWriterContext context{tree, diagnostics(), nullptr, 0, 0, {0, 0, 0}};
    for (int level = 1025; level <= 1100; ++level) {
        DomNodeRecord* e = E("e");
        append(parent, e);
        parent = e;
    }
    EXPECT_EQ(write(tree), "!error: elements nested deeper than 1024\n");
    EXPECT_TRUE(XmlWriter_writeElement(engine, Dom_firstChild(doc), &context));  // the walk itself has no bound
    StringPrinter_clear(engine, printer);
    // Far deeper, built from the leaf up: refused by the check, destroyed with the tree.
    DomNodeRecord* top = E("d");
    for (int level = 0; level < 200000; ++level) {
        DomNodeRecord* e = E("d");
        append(e, top);
        top = e;
    }
    DomTree_removeChildren(engine, tree, doc);
    append(doc, top);
    EXPECT_EQ(write(tree), "!error: elements nested deeper than 1024\n");
}

}  // namespace
}  // namespace qu::test

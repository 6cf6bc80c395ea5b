// Node handles: what they keep alive, how they compare and print, and what
// an extension registered for a namespace makes them answer.
#include "core/object/object.h"
#include "core/text/string_printer.h"
#include "core/text/text_printer.h"
#include "document/dom/dom_node.h"
#include "document/extension/dom_extension_chain.h"
#include "tests/document/tree/dom_test_support.h"

namespace qu::test {
namespace {

// Checks node handles from the inside, on tree records built by hand. Two extensions are
// registered for one namespace: one declares an element with an attribute and answers for their
// types, interfaces and a property, the other answers nothing. A handle finds its declaration when
// it is put on a node, and later questions go through the extension to the functions below.
// Handles also hold counts on their node and tree, so they must be destroyed before the fixture
// takes the tree and engine down.
constexpr uint32_t kShapesExtensionId = 9711, kSilentExtensionId = 9712;
constexpr uint32_t kShapeTypeId = 9720, kWidthTypeId = 9721;
constexpr uint32_t kIShapeId = 9730, kIWidthId = 9731, kAreaProperty = 77;
constexpr const char* kShapesUri = "urn:quillora:test:shapes";

const DomAttributeDescriptor kWidth{"w", 0, QU_VALUE_FLOAT};
const DomAttributeEntry kShapeAttributes{&kWidth, nullptr, 1.0f};
const DomElementDescriptor kShape{"shape", 0, nullptr, &kShapeAttributes, QU_DOM_COMPARE_ATTRIBUTES};
// Only the addresses matter. They stand in for interface tables, and the tests compare the
// returned pointers with them.
const uint8_t kShapeTable = 1, kWidthTable = 2;

// The context is the handle that Shapes_property passed on. The result depends on the kind of its
// node, so a right number proves that the right handle reached the getter.
bool Area_get(EngineCore*, void* context, void* value) {
    *static_cast<uint32_t*>(value) = static_cast<DomNode*>(context)->node->kind * 100u;
    return true;
}
const PropertyEntry kArea{kAreaProperty, 4, Area_get, nullptr, 0};

bool Shapes_attach(EngineCore* engine, DomExtensionChain* chain) {
    // Declares the shape directly below the root descriptor and nowhere else. A shape inside a
    // shape therefore has no declaration and stays a plain node.
    return chain->functions->declareElement(engine, chain, &chain->rootDescriptor, &kShape);
}
const void* Shapes_elementInterface(EngineCore*, DomExtensionChain*, const DomElementDescriptor* info, uint32_t id) {
    // Descriptors are recognised by address and not by name, so the answer holds only for the
    // element declared in Shapes_attach.
    return info == &kShape && id == kIShapeId ? &kShapeTable : nullptr;
}
bool Shapes_property(EngineCore*, DomExtensionChain*, const DomElementDescriptor*, void* handle, uint32_t id,
                     const PropertyEntry** entry, void** context) {
    // Returning false leaves the property unanswered. For the one known id the entry says how to
    // read the value and the context says from which object.
    if (id != kAreaProperty) return false;
    *entry = &kArea;
    *context = handle;
    return true;
}
uint32_t Shapes_elementType(EngineCore*, DomExtensionChain*, const DomElementDescriptor* info, uint32_t) {
    return info == &kShape ? kShapeTypeId : QU_TYPE_ID_NONE;
}
const void* Shapes_attributeInterface(EngineCore*, DomExtensionChain*, const DomAttributeDescriptor* info,
                                      uint32_t id) {
    return info == &kWidth && id == kIWidthId ? &kWidthTable : nullptr;
}
uint32_t Shapes_attributeType(EngineCore*, DomExtensionChain*, const DomAttributeDescriptor*, uint32_t) {
    // The descriptor need not be looked at, since w is the only attribute this extension
    // describes.
    return kWidthTypeId;
}
// A second extension of the URI with no opinion on anything: it must not hide the first.
const void* Silent_interface(EngineCore*, DomExtensionChain*, const DomElementDescriptor*, uint32_t) { return nullptr; }
// QU_TYPE_ID_NONE means no answer, which leaves the question to the other extension of the
// namespace.
uint32_t Silent_type(EngineCore*, DomExtensionChain*, const DomElementDescriptor*, uint32_t) { return QU_TYPE_ID_NONE; }

// The method tables point at the records, the records at the class tables and those back at the
// method tables. Declaring the records first closes this circle.
extern const TypeRecord ShapesExtension_record, SilentExtension_record;
const DomExtensionMethods ShapesExtension_methods = {
    kShapesUri,       &ShapesExtension_record,   Shapes_attach,        Shapes_elementInterface, Shapes_property,
    Shapes_elementType, Shapes_attributeInterface, Shapes_attributeType};
// Has the same URI as the first extension. Some slots are null and others return nothing, so both
// ways of giving no answer are covered.
const DomExtensionMethods SilentExtension_methods = {kShapesUri, &SilentExtension_record, nullptr, Silent_interface,
                                                     nullptr,    Silent_type,             nullptr, nullptr};
const ClassTable ShapesExtension_class =
    ClassKit_table(nullptr, reinterpret_cast<const MethodTable*>(&ShapesExtension_methods), nullptr);
const ClassTable SilentExtension_class =
    ClassKit_table(nullptr, reinterpret_cast<const MethodTable*>(&SilentExtension_methods), nullptr);
const TypeRecord ShapesExtension_record =
    ClassKit_class(kShapesExtensionId, QU_TYPE_DOM_EXTENSION, &ShapesExtension_class);
const TypeRecord SilentExtension_record =
    ClassKit_class(kSilentExtensionId, QU_TYPE_DOM_EXTENSION, &SilentExtension_class);

class DomNodeTest : public DomTest {
public:
    // Handles made through handle() are destroyed in TearDown. A test that destroys a handle
    // itself must create it with DomNode_create, or it would be destroyed twice.
    std::vector<DomNode*> handles;

    void SetUp() override {
        DomTest::SetUp();
        // Both are registered before a test builds a tree or handle, so every test here runs with
        // the silent extension present.
        for (const TypeRecord* record : {&ShapesExtension_record, &SilentExtension_record})
            ASSERT_TRUE(TypeRegistry_register(engine, record));
    }
    void TearDown() override {
        // Handles hold counts on nodes and trees, so they go before the base fixture takes those
        // down.
        for (DomNode* h : handles) TypeRegistry_destroyObject(engine, h);
        handles.clear();
        DomTest::TearDown();
    }
    DomNode* handle(DomNodeRecord* node, DomTree* in = nullptr) {
        DomNode* h = DomNode_create(engine, in ? in : tree, node);
        // A refused creation returns null and is not recorded, so TearDown destroys only real
        // handles.
        if (h) handles.push_back(h);
        return h;
    }
    // <shape xmlns="urn:...shapes" w="2"><shape w="3"/></shape>: only the top shape is declared.
    DomNodeRecord* shapes(DomNodeRecord** inner = nullptr) {
        DomNodeRecord* top = E("shape");
        append(doc, top);
        EXPECT_NE(DomTree_declareNamespace(engine, tree, top, u8(""), u8(kShapesUri)), nullptr);
        EXPECT_TRUE(setAttr(top, "w", "2"));
        DomNodeRecord* nested = E("shape");
        append(top, nested);
        EXPECT_TRUE(setAttr(nested, "w", "3"));
        if (inner) *inner = nested;
        return top;
    }
    DomNodeRecord* width(DomNodeRecord* element) {
        // Returns the attribute's own record, which a handle can stand on just as on an element.
        return DomTree_findAttribute(engine, tree, element, u8("w"), nullptr, 0);
    }
};

TEST_F(DomNodeTest, HandlesOnDeclaredNodesAnswerWhatTheExtensionGivesThem) {
    DomNodeRecord* inner = nullptr;
    DomNodeRecord* top = shapes(&inner);
    DomNode* shape = handle(top);
    DomNode* w = handle(width(top));
    ASSERT_TRUE(shape && w);
    // The handle remembers the descriptor it was matched with. This pointer is what the extension
    // functions receive and compare.
    EXPECT_EQ(shape->info, &kShape);
    EXPECT_EQ(w->info, &kWidth);
    EXPECT_EQ(Object_getTypeId(engine, shape), kShapeTypeId);
    EXPECT_EQ(Object_getTypeId(engine, w), kWidthTypeId);
    EXPECT_EQ(Object_queryInterface(engine, shape, kIShapeId), &kShapeTable);
    EXPECT_EQ(Object_queryInterface(engine, w, kIWidthId), &kWidthTable);
    // The extension's element function knows only kIShapeId, so asking an element for the
    // attribute's interface finds nothing.
    EXPECT_EQ(Object_queryInterface(engine, shape, kIWidthId), nullptr);
    uint32_t area = 0;
    ASSERT_TRUE(Object_getProperty(engine, shape, kAreaProperty, &area, sizeof area));
    // Area_get multiplies the node's kind by 100, so the value shows that the question went from
    // the handle through the extension to the getter.
    EXPECT_EQ(area, QU_DOM_ELEMENT * 100u);
    // The nested shape is declared nowhere (only at the top), so it is a plain node.
    DomNode* nested = handle(inner);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->info, nullptr);
    EXPECT_EQ(Object_getTypeId(engine, nested), kDomNodeTypeId);
    EXPECT_EQ(Object_queryInterface(engine, nested, kIShapeId), nullptr);
    // Moving a handle looks the declaration up again.
    ASSERT_TRUE(DomNode_setNode(engine, nested, top));
    EXPECT_EQ(Object_getTypeId(engine, nested), kShapeTypeId);
    // Taking the handle off its node also drops the extension chain, so no answer of the old
    // declaration is left behind.
    ASSERT_TRUE(DomNode_setNode(engine, nested, nullptr));
    EXPECT_EQ(nested->chain, nullptr);
    EXPECT_EQ(Object_getTypeId(engine, nested), kDomNodeTypeId);
}

TEST_F(DomNodeTest, AHandleOutsideAnyExtensionAnswersOnlyTheFixedInterfaces) {
    // Has the same name as the declared shape but no namespace, and the name alone must not bring
    // in the extension.
    DomNodeRecord* root = E("shape");
    append(doc, root);
    DomNode* h = handle(root);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Object_getTypeId(engine, h), kDomNodeTypeId);
    struct Case {
        uint32_t id;
        bool answered;
    } cases[] = {{QU_TYPE_IWAITABLE, false}, {QU_TYPE_IEQUATABLE, true}, {QU_TYPE_IPRINTABLE, true},
                 {QU_TYPE_IDOM_NODE, true},  {QU_TYPE_IXPATH, true},     {QU_TYPE_IDOM_TREE, false},
                 {kIShapeId, false}};
    for (const Case& c : cases) EXPECT_EQ(Object_queryInterface(engine, h, c.id) != nullptr, c.answered) << c.id;
    uint32_t area = 0;
    EXPECT_FALSE(Object_getProperty(engine, h, kAreaProperty, &area, sizeof area));
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_PROPERTY);
}

TEST_F(DomNodeTest, HandlesAreEqualOnOneNodeAndNotOnEqualContent) {
    DomNodeRecord* root = E("r");
    DomNodeRecord* a = E("a");
    DomNodeRecord* twin = E("a");
    append(doc, root);
    append(root, a);
    append(root, twin);
    DomNode* first = handle(a);
    DomNode* second = handle(a);
    DomNode* other = handle(twin);
    ASSERT_TRUE(first && second && other);
    auto* equatable = static_cast<const IEquatableImplementation*>(Object_queryInterface(engine, first, QU_TYPE_IEQUATABLE));
    ASSERT_NE(equatable, nullptr);
    EXPECT_EQ(equatable->isSame(engine, first, second), 1);
    EXPECT_EQ(equatable->isSame(engine, first, other), 0);
    EXPECT_EQ(equatable->isSame(engine, first, tree), 0);  // not a handle at all
    // One count for each of the two handles on a. Being linked into the tree adds nothing to it.
    EXPECT_EQ(a->refCount, 2u);
}

TEST_F(DomNodeTest, AHandleKeepsItsDetachedNodeAndItsTreeAlive) {
    DomTree* own = newTree(0);
    ASSERT_NE(own, nullptr);
    DomNodeRecord* loose = DomTree_createElement(engine, own, u8("loose"), nullptr);
    // Created without handle(), because the test destroys it itself to see what its end releases.
    DomNode* h = DomNode_create(engine, own, loose);
    ASSERT_NE(h, nullptr);
    uint32_t before = RefCountedObject_getCounts(engine, own);
    EXPECT_EQ(Counts_internal(before), 2u);  // the fixture's and the handle's
    // Setting it to its own node again must not let the node go in between.
    ASSERT_TRUE(DomNode_setNode(engine, h, loose));
    // If the old count were given up before the new one was taken, it would reach 0 on the way and
    // the detached node would be freed. Reading the name in the next line would then touch freed
    // memory.
    EXPECT_EQ(loose->refCount, 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(Dom_element(loose)->name), "loose");
    TypeRegistry_destroyObject(engine, h);  // frees the node: the leak check of the fixture sees it
    EXPECT_EQ(Counts_internal(RefCountedObject_getCounts(engine, own)), 1u);
}

TEST_F(DomNodeTest, OnlyTheTwoWordBlockConstructsAHandle) {
    TypeHandle type = TypeRegistry_find(engine, kDomNodeTypeId);
    DomNodeParams params{tree, nullptr};
    uint8_t longer[24] = {};
    // The longer block starts with valid parameters, so nothing but its size can be the reason for
    // the refusal. The 8 bytes tried further down fail from the other side.
    std::memcpy(longer, &params, sizeof params);
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, longer, sizeof longer), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, &params, 8), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
    EXPECT_EQ(TypeRegistry_createDefault(engine, type), nullptr);
    // A missing node is allowed as long as the block has the right form. Such a handle answers as
    // a plain node handle.
    DomNode* empty = handle(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->node, nullptr);
    EXPECT_EQ(Object_getTypeId(engine, empty), kDomNodeTypeId);
}

TEST_F(DomNodeTest, AHandlePastTheNodesCountIsRefusedAndLeavesTheCount) {
    DomNodeRecord* root = E("r");
    append(doc, root);
    root->refCount = kDomNodeCountMax;  // as if 65,535 handles held it
    EXPECT_EQ(DomNode_create(engine, tree, root), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    // The count must stay at its maximum. One more step in 16 bits would wrap it to 0 and make a
    // held node look unheld.
    EXPECT_EQ(root->refCount, kDomNodeCountMax);
    // No handle really stands on the node, so the true count is restored before a real one is
    // made.
    root->refCount = 0;
    DomNode* h = handle(root);
    ASSERT_NE(h, nullptr);
    DomNodeRecord* other = E("o");
    append(root, other);
    other->refCount = kDomNodeCountMax;
    // The new node's count has to be obtained before the old node is let go. That is why a refusal
    // can leave the handle where it was.
    EXPECT_FALSE(DomNode_setNode(engine, h, other));
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    EXPECT_EQ(h->node, root);  // still where it was
    // Puts back the true count, since no handle ever stood on this node.
    other->refCount = 0;
}

TEST_F(DomNodeTest, HandlesOnTheDocumentGiveItsCountBack) {
    // More handles over time than the 16-bit count holds at once.
    for (uint32_t i = 0; i < kDomNodeCountMax + 10u; ++i) {
        // If destroying a handle did not give its count back, creation would be refused once i
        // reached 65,535. The loop runs ten rounds past the maximum to get there.
        DomNode* h = DomNode_create(engine, tree, doc);
        ASSERT_NE(h, nullptr) << i;
        TypeRegistry_destroyObject(engine, h);
    }
    EXPECT_EQ(doc->refCount, 0u);
}

TEST_F(DomNodeTest, AHandlePrintsItsNodeAsXml) {
    DomNodeRecord* root = E("r");
    append(doc, root);
    DomNodeRecord* b = E("b");
    append(root, b);
    ASSERT_TRUE(setAttr(b, "k", "a<b"));
    append(b, T("x & y"));
    auto* out = static_cast<StringPrinter*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, QU_TYPE_STRING_PRINTER)));
    ASSERT_NE(out, nullptr);
    DomNode* h = handle(b);
    auto* printable = static_cast<const IPrintableImplementation*>(Object_queryInterface(engine, h, QU_TYPE_IPRINTABLE));
    ASSERT_NE(printable, nullptr);
    ASSERT_TRUE(printable->print(engine, h, reinterpret_cast<TextPrinter*>(out)));
    // Printing starts at the handle's node, so the parent r does not appear. The values were set
    // as plain characters, and the escapes are added on output: "a<b" becomes "a&lt;b" and "x & y"
    // becomes "x &amp; y".
    EXPECT_STREQ(reinterpret_cast<const char*>(StringPrinter_getText(engine, out)), "<b k=\"a&lt;b\">x &amp; y</b>");
    // The printer is not in the list of handles, so it has to be destroyed here.
    TypeRegistry_destroyObject(engine, out);
}

}  // namespace
}  // namespace qu::test

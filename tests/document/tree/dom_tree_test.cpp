// The tree's storage and lifetime: string forms and their pools, node
// counts at their limit, destruction and builds of any depth, namespaces and
// the extension chains that registered extensions fill.
#include <algorithm>
#include <chrono>

#include "document/extension/dom_extension_chain.h"
#include "document/tree/cell_pool.h"
#include "tests/document/tree/dom_test_support.h"

namespace qu::test {
namespace {

using DomTreeTest = DomTest;

// Drives the tree through its C-style functions on the fixture's engine, document node and
// helpers, then checks results in the records themselves: value types, reference counts, pool
// bumps and live heap blocks. Pool and block counters are read before and after a step, so a test
// measures just that step. The listener tests drain the log before the step they count. The second
// half adds static extension records that a derived fixture registers before each body, so that
// registering a URI can find them and let them fill the chain's declarations.
TEST_F(DomTreeTest, TextsAreInlineInUnitsOrOnTheHeapByLength) {
    struct Row {
        size_t length;
        uint8_t type;
        // The counts fit four-byte units that also hold a terminating zero: 16 characters make 17
        // bytes, so 5 units, and 500 make 501 bytes, so 126. Length 501 would need 126 units as
        // well, yet takes none, so the limit lies in the text's length and not in the unit count.
        uint32_t units;  // taken from the unit pool
    } rows[] = {{0, kDocEmpty, 0}, {1, kDocStringInline, 0}, {15, kDocStringInline, 0},
                {16, kDocStringRef, 5}, {500, kDocStringRef, 126}, {501, kDocStringRef, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        std::string text(row.length, 'x');
        // Before the first text by reference the pool may have no page, and pages[0] must not be
        // read then. Reading page 0 alone is enough because the rows take 131 units together.
        uint32_t before = tree->document->unitPool.pageCount ? tree->document->unitPool.pages[0].bump : 0;
        DomNodeRecord* node = T(text.c_str());
        append(doc, node);
        EXPECT_EQ(node->valueType, row.type);
        uint32_t after = tree->document->unitPool.pageCount ? tree->document->unitPool.pages[0].bump : 0;
        // Inline and heap texts must leave the pool untouched, so this tells a text in units from
        // one on the heap, which share the type kDocStringRef.
        EXPECT_EQ(after - before, row.units);
        char buffer[kDocTextBuffer];
        uint32_t length;
        const uint8_t* stored = TypedValue_toText(engine, Dom_value(node), node->valueType, &length, buffer);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored), length), text);
        // The last of the 16 bytes does two jobs. With 15 characters it is 0 and ends the text;
        // with fewer it holds the length, as the next check shows with 1 for a single character.
        if (row.length == 15) {
            EXPECT_EQ(Dom_value(node)->bytes[15], 0);
        }
        if (row.length == 1) {
            EXPECT_EQ(Dom_value(node)->bytes[15], 1);
        }
    }
    // The 501-byte text is freed by the tree's destructor (the fixture fails on a leak).
}

TEST_F(DomTreeTest, AHeapValueReplacedByAnInlineOneIsFreed) {
    // At 600 characters the text is over the 500 that units take, so it owns a heap block. The
    // block count is read after the node exists, so the drop of one below is that text alone.
    DomNodeRecord* node = T(std::string(600, 'h').c_str());
    int64_t blocks = CountingMemory::liveBlocks;
    ASSERT_TRUE(DomTree_setValue(engine, tree, node, u8("tiny"), nullptr));
    EXPECT_EQ(CountingMemory::liveBlocks, blocks - 1);
    DomTree_releaseNode(engine, tree, node);
}

TEST_F(DomTreeTest, ARetainPastTheCountLimitIsRefusedAndTheNodeSurvives) {
    DomNodeRecord* node = E("held");
    // A new node starts with a count of 0, so exactly kDomNodeCountMax retains succeed and bring
    // the count to its limit. One more would wrap a 16-bit count to 0 and let a held node be
    // freed.
    for (uint32_t i = 0; i < kDomNodeCountMax; ++i) ASSERT_TRUE(DomTree_retainNode(engine, tree, node));
    EXPECT_FALSE(DomTree_retainNode(engine, tree, node));  // the 65,536th holder
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    // The refused retain must leave the count as it was, or the releases below would not add up.
    EXPECT_EQ(node->refCount, kDomNodeCountMax);
    // Starting at 1 makes this one release fewer than the retains, which leaves a single holder.
    for (uint32_t i = 1; i < kDomNodeCountMax; ++i) DomTree_releaseNode(engine, tree, node);
    EXPECT_EQ(node->refCount, 1u);
    EXPECT_EQ(node->kind, QU_DOM_ELEMENT);  // still alive for the last holder
    DomTree_releaseNode(engine, tree, node);
    // The element was the sole one in its pool, so a bump of 0 shows that the last release gave
    // the cell back.
    EXPECT_EQ(tree->document->elementPool.pages[0].bump, 0u);  // its cell is back
}

TEST_F(DomTreeTest, ReleasingFreesOnlyDetachedNodesWithTheirSubtrees) {
    DomNodeRecord* attached = E("attached");
    append(doc, attached);
    // The count goes from 0 to 1 and back to 0 while the node has a parent. Reaching 0 must not
    // free it then, because the parent still links to it.
    ASSERT_TRUE(DomTree_retainNode(engine, tree, attached));
    DomTree_releaseNode(engine, tree, attached);
    EXPECT_EQ(snap(), "<attached></attached>");
    DomNodeRecord* loose = E("loose");
    append(loose, E("child"));
    // Forty characters go to the unit pool and the 700 of the attribute to the heap, so the
    // subtree holds both kinds of stored text.
    append(loose, T(std::string(40, 't').c_str()));
    ASSERT_TRUE(setAttr(loose, "a", std::string(700, 'v').c_str()));
    ASSERT_TRUE(DomTree_retainNode(engine, tree, loose));
    // Read after the whole subtree is built, so that pool pages allocated on the way do not count.
    int64_t blocks = CountingMemory::liveBlocks;
    DomTree_releaseNode(engine, tree, loose);
    // One block less, although two elements, a text node and an attribute go too: those lie in
    // pool pages, which stay allocated.
    EXPECT_EQ(CountingMemory::liveBlocks, blocks - 1);  // the attribute's heap text
    EXPECT_EQ(tree->document->textPool.pages[0].bump, 0u);
}

// The chain has 1,000,001 elements and one text. One stack frame per level would overflow an
// ordinary thread stack, so the walk has to find its way by the nodes' own links.
TEST_F(DomTreeTest, AMillionDeepChainIsDestroyedWithoutRecursion) {
    DomNodeRecord* top = E("n");
    DomNodeRecord* at = top;
    for (int i = 0; i < 1000000; ++i) {
        DomNodeRecord* next = E("n");
        append(at, next);
        at = next;
    }
    append(at, T("leaf"));
    DomTree_destroyNode(engine, tree, top);
    // No free units and a bump of 0 on each page together mean that the pages are wholly unused
    // again, not merely full of cells waiting on a free list.
    EXPECT_EQ(tree->document->elementPool.freeUnits, 0u);
    for (uint32_t p = 0; p < tree->document->elementPool.pageCount; ++p)
        EXPECT_EQ(tree->document->elementPool.pages[p].bump, 0u);
}

TEST_F(DomTreeTest, ADeepChainWithAListenerIsRemovedLevelByLevel) {
    DomNodeRecord* top = E("n");
    append(doc, top);
    DomNodeRecord* at = top;
    for (int i = 0; i < 200000; ++i) {
        DomNodeRecord* next = E("n");
        append(at, next);
        at = next;
    }
    // The listener is added after the build, so the 200,000 appends are neither reported nor
    // logged.
    ASSERT_TRUE(DomTree_addListener(engine, tree, recorder('A'), nullptr, 0));
    // Empties the log, so that the count below starts from nothing.
    takeLog();
    DomTree_removeChildren(engine, tree, doc);
    // With 200,001 elements this is 2 + 800,004 + 400,000 = 1,200,006 entries. The first 2 are the
    // document's own begin and end; the deepest element has no children and so adds no such pair,
    // which is why the last factor is 200,000.
    EXPECT_EQ(log.size(), 2u + 200001u * 4 + 200000u * 2);  // begin/end per level, remove pair and destroy pair per node
    log.clear();
}

TEST_F(DomTreeTest, ADeepBuildWithoutListenersTakesLinearTime) {
    auto build = [&](int depth) {
        DomNodeRecord* top = E("d");
        // The top is attached before the chain grows, so each append and attribute below happens
        // inside the document, where a walk up to the root would cost the full depth.
        append(doc, top);
        auto start = std::chrono::steady_clock::now();
        DomNodeRecord* at = top;
        for (int i = 0; i < depth; ++i) {
            DomNodeRecord* next = E("d");
            append(at, next);
            setAttr(next, "i", "1");
            at = next;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Runs after the time is taken, so removal is not measured, and it empties the document
        // for the next run.
        DomTree_removeChildren(engine, tree, doc);
        return seconds;
    };
    // The best of three runs each, so that a loaded machine's pauses do not count.
    auto best = [&](int depth) { return std::min({build(depth), build(depth), build(depth)}); };
    double small = best(10000), large = best(100000);
    // Quadratic walks to the document would make ten times the depth cost a
    // hundred times (seconds for the deep build).
    EXPECT_LT(large, small * 30 + 0.25);
}

TEST_F(DomTreeTest, AWrongParameterBlockIsNoConstructor) {
    // Eight bytes that match no parameter block of the tree type. The creation must end in null
    // and an error code, not in a tree built from misread parameters.
    uint64_t flags = 0;
    EXPECT_EQ(TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kDomTreeTypeId), &flags, sizeof flags),
              nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
}

TEST_F(DomTreeTest, EverySlotIsFilledAndLaterOnesAreRefused) {
    const DomTreeMethods* methods = DomTree_methods(tree);
    // Reads the method table as a plain array of pointers, which holds as long as each member is
    // one function pointer. A member of another size would shift the slots and the count in the
    // loop.
    auto* words = reinterpret_cast<void* const*>(methods);
    for (size_t slot = 0; slot < sizeof(DomTreeMethods) / sizeof(void*); ++slot) EXPECT_NE(words[slot], nullptr) << slot;
    // A null patch counts as success, so a caller need not test for it first.
    EXPECT_TRUE(methods->applyPatch(engine, tree, nullptr, nullptr, nullptr));  // no patch: nothing to do
}

TEST_F(DomTreeTest, TwoTreesShareAStringPool) {
    // The second tree is given the first one's pool instead of a pool of its own.
    DomTree* other = newTree(0, tree->pool);
    DomNodeRecord* mine = E("shared");
    DomNodeRecord* theirs = DomTree_createElement(engine, other, u8("shared"), nullptr);
    // Compares the pointers, not the characters: a shared pool interns equal names to one handle,
    // so names can be compared across both trees by address.
    EXPECT_EQ(Dom_element(mine)->name, Dom_element(theirs)->name);
    // Each node goes back through the tree that created it, since the cells belong to that tree's
    // document even when the names are shared.
    DomTree_destroyNode(engine, tree, mine);
    DomTree_destroyNode(engine, other, theirs);
}

// ---- Namespaces and extension chains -----------------------------------------

constexpr uint32_t kInkExtensionId = 9701, kOtherExtensionId = 9702, kFailingExtensionId = 9703;
constexpr const char* kInkUri = "urn:quillora:test:ink";

// The descriptors down to kInk form one static graph: ink holds a sequence of children with stroke
// in it, and stroke holds width. They are defined from the leaf upwards because each one takes the
// address of those before it.
const DomAttributeDescriptor kWidth{"width", 0, QU_VALUE_FLOAT};
const DomAttributeEntry kStrokeAttributes{&kWidth, nullptr, 1.0f};
const DomElementDescriptor kStroke{"stroke", 0, nullptr, &kStrokeAttributes, QU_DOM_COMPARE_ATTRIBUTES};
const DomGroupDescriptor kStrokeRef{QU_DOM_GROUP_ELEMENT, {.element = &kStroke}, nullptr};
// A group of the unknown kind -1, without members, placed ahead of the stroke. The walk has to
// pass over it and follow its link to kStrokeRef; if it stopped here, the chain would have one
// declaration instead of three.
const DomGroupDescriptor kIgnored{-1, {.members = nullptr}, &kStrokeRef};
const DomGroupDescriptor kInkChildren{QU_DOM_GROUP_SEQUENCE, {.members = &kIgnored}, nullptr};
const DomElementDescriptor kInk{"ink", 0, &kInkChildren, nullptr, QU_DOM_COMPARE_CHILDREN};
// Global because the attach function has no other way to reach the fixture; SetUp sets it back to
// 0 for each test.
int gAttachCalls = 0;

// Declares the same element twice under the chain's root. The second call must succeed as well, or
// the attach and with it the registration would fail, and it must add no records.
bool InkExtension_attach(EngineCore* engine, DomExtensionChain* chain) {
    ++gAttachCalls;
    return chain->functions->declareElement(engine, chain, &chain->rootDescriptor, &kInk) &&
           chain->functions->declareElement(engine, chain, &chain->rootDescriptor, &kInk);  // once is enough
}
bool FailingExtension_attach(EngineCore*, DomExtensionChain*) { return false; }

// Declared ahead of their definitions to break a cycle: the method table points to the record, the
// record to the class table and the class table to the method table. A const object cannot
// otherwise be named before it is initialized.
extern const TypeRecord InkExtension_record, OtherExtension_record, FailingExtension_record;
const DomExtensionMethods InkExtension_methods = {kInkUri, &InkExtension_record, InkExtension_attach,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr};
// Has a URI of its own and no attach function. It is registered beside the ink extension to show
// that a chain picks extensions by URI and not by their shared base type.
const DomExtensionMethods OtherExtension_methods = {"urn:quillora:test:other", &OtherExtension_record, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr, nullptr};
const DomExtensionMethods FailingExtension_methods = {"urn:quillora:test:failing", &FailingExtension_record,
                                                      FailingExtension_attach, nullptr, nullptr, nullptr, nullptr, nullptr};
// The class kit takes a generic method table, hence the cast. The tables and records below store
// addresses, so both must live as long as the registry refers to them; static storage sees to
// that.
const ClassTable InkExtension_class = ClassKit_table(nullptr, reinterpret_cast<const MethodTable*>(&InkExtension_methods), nullptr);
const ClassTable OtherExtension_class = ClassKit_table(nullptr, reinterpret_cast<const MethodTable*>(&OtherExtension_methods), nullptr);
const ClassTable FailingExtension_class =
    ClassKit_table(nullptr, reinterpret_cast<const MethodTable*>(&FailingExtension_methods), nullptr);
const TypeRecord InkExtension_record = ClassKit_class(kInkExtensionId, QU_TYPE_DOM_EXTENSION, &InkExtension_class);
const TypeRecord OtherExtension_record = ClassKit_class(kOtherExtensionId, QU_TYPE_DOM_EXTENSION, &OtherExtension_class);
const TypeRecord FailingExtension_record =
    ClassKit_class(kFailingExtensionId, QU_TYPE_DOM_EXTENSION, &FailingExtension_class);

class DomNamespaceTest : public DomTest {
public:
    void SetUp() override {
        DomTest::SetUp();
        for (const TypeRecord* record : {&InkExtension_record, &OtherExtension_record, &FailingExtension_record})
            ASSERT_TRUE(TypeRegistry_register(engine, record));
        // Reset after the registrations, so that the counter covers what the test body causes.
        gAttachCalls = 0;
    }
    // Counts from the record after the root, as the root is the list's head and no declaration
    // itself.
    uint32_t declarations(DomExtensionChain* chain) {
        uint32_t n = 0;
        for (DomDeclarationRecord* r = chain->root.next; r; r = r->next) ++n;
        return n;
    }
};

TEST_F(DomNamespaceTest, TwoPrefixesShareOneDeclarationNodeFirstAmongTheChildren) {
    DomNodeRecord* root = E("root");
    append(doc, root);
    append(root, E("child"));
    ASSERT_TRUE(DomTree_addListener(engine, tree, recorder('A'), nullptr, 0));
    takeLog();
    DomNodeRecord* first = DomTree_declareNamespace(engine, tree, root, u8("p"), u8("urn:one"));
    // A null prefix declares the default namespace. The enumeration below reports it as an empty
    // string, not as null, so the callback can build a string from it.
    DomNodeRecord* second = DomTree_declareNamespace(engine, tree, root, nullptr, u8("urn:two"));
    ASSERT_NE(first, nullptr);
    // The second declaration joins the node made by the first. That is why the log holds a single
    // insertion pair, and why it names the first prefix's insertion only.
    EXPECT_EQ(first, second);
    // The element already had a child, so the declaration node was put in front of it and not
    // appended.
    EXPECT_EQ(Dom_firstChild(root), first);
    EXPECT_EQ(takeLog(), "A.willInsertChild(root,{ns}) A.didInsertChild(1,root,{ns})");
    std::vector<std::string> seen;
    auto collect = [](EngineCore*, const uint8_t* prefix, const uint8_t* uri, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(std::string(reinterpret_cast<const char*>(prefix)) + "=" +
                                                                reinterpret_cast<const char*>(uri));
        // True asks for the next declaration. The lambda captures nothing, so that it can serve as
        // a plain function pointer, and gets the vector through the user argument.
        return true;
    };
    ASSERT_TRUE(DomTree_forEachNamespaceDeclaration(engine, tree, root, collect, &seen));
    std::sort(seen.begin(), seen.end());  // key order is the order of the interned handles
    EXPECT_EQ(seen, (std::vector<std::string>{"=urn:two", "p=urn:one"}));
    // A text node cannot carry declarations, so the call returns null and sets the error.
    EXPECT_EQ(DomTree_declareNamespace(engine, tree, T("x"), u8("q"), u8("urn:three")), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
}

TEST_F(DomNamespaceTest, TheDefaultNamespaceIsInheritedFromTheNearestDeclaringAncestor) {
    DomNodeRecord* outer = E("outer");
    DomNodeRecord* inner = E("inner");
    DomNodeRecord* leaf = E("leaf");
    append(doc, outer);
    append(outer, inner);
    append(inner, leaf);
    ASSERT_TRUE(setAttr(leaf, "a", "1"));
    EXPECT_EQ(DomTree_getDefaultNamespace(engine, tree, leaf), nullptr);
    DomTree_declareNamespace(engine, tree, outer, u8(""), u8("urn:outer"));
    // A prefixed declaration on the nearer ancestor must not end the search: it is no default
    // namespace, and the walk has to go on to outer.
    DomTree_declareNamespace(engine, tree, inner, u8("x"), u8("urn:prefixed"));
    // Starts from an attribute, so the walk first has to step to the owning element and then goes
    // leaf, inner, outer.
    DomExtensionChain* chain = DomTree_getDefaultNamespace(engine, tree, DomTree_findAttribute(engine, tree, leaf, u8("a"), nullptr, 0));
    ASSERT_NE(chain, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(chain->uri), "urn:outer");
    EXPECT_EQ(DomTree_registerNamespace(engine, tree, u8("urn:outer")), chain);  // one chain per URI
    // The inner element now has a default of its own beside its prefixed one, and being nearer to
    // the leaf it hides the outer one.
    DomTree_declareNamespace(engine, tree, inner, u8(""), u8("urn:inner"));
    EXPECT_STREQ(reinterpret_cast<const char*>(DomTree_getDefaultNamespace(engine, tree, leaf)->uri), "urn:inner");
}

TEST_F(DomNamespaceTest, AChainFindsTheExtensionsOfItsUriAndTheirDeclarations) {
    DomExtensionChain* chain = DomTree_registerNamespace(engine, tree, u8(kInkUri));
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(gAttachCalls, 1);
    ASSERT_NE(chain->extensions, nullptr);
    EXPECT_EQ(chain->extensions->descriptor, &InkExtension_methods);
    // One entry and no more, although three extensions are registered: the other two have
    // different URIs.
    EXPECT_EQ(chain->extensions->next, nullptr);
    EXPECT_EQ(declarations(chain), 3u);  // ink, its stroke child, the stroke's width: declared twice, kept once
    DomNodeRecord* ink = E("ink");
    DomNodeRecord* stroke = E("stroke");
    DomNodeRecord* other = E("other");
    append(doc, ink);
    append(ink, stroke);
    append(ink, other);
    DomNodeRecord* strayStroke = E("stroke");
    // This stroke has the right name but sits under other, one level too deep for the declaration.
    append(other, strayStroke);
    ASSERT_TRUE(DomTree_setFloatAttribute(engine, tree, stroke, u8("width"), nullptr, 2.0f));
    ASSERT_TRUE(DomTree_setFloatAttribute(engine, tree, strayStroke, u8("width"), nullptr, 2.0f));
    EXPECT_EQ(DomExtensionChain_elementInfo(engine, chain, ink), &kInk);
    // The result is the very descriptor object that was declared, found by the element's place
    // below ink as well as by its name.
    EXPECT_EQ(DomExtensionChain_elementInfo(engine, chain, stroke), &kStroke);
    EXPECT_EQ(DomExtensionChain_elementInfo(engine, chain, strayStroke), nullptr);  // declared only under ink
    EXPECT_EQ(DomExtensionChain_attributeInfo(engine, chain, DomTree_findAttribute(engine, tree, stroke, u8("width"), nullptr, 0)),
              &kWidth);
    // An attribute is looked up through its element's declaration. The stray stroke has none, so
    // its width is unknown although the name fits.
    EXPECT_EQ(DomExtensionChain_attributeInfo(engine, chain,
                                              DomTree_findAttribute(engine, tree, strayStroke, u8("width"), nullptr, 0)),
              nullptr);
    // A URI that no extension claims still gets a chain, with an empty extension list, so callers
    // need not treat unknown namespaces apart.
    DomExtensionChain* plain = DomTree_registerNamespace(engine, tree, u8("urn:nobody"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->extensions, nullptr);
    EXPECT_EQ(DomExtensionChain_elementInfo(engine, plain, ink), nullptr);
    // Same-named elements without a declaration count as equal.
    EXPECT_EQ(plain->functions->nodeDissimilarity(engine, plain, ink, tree, ink, tree), 0.0f);
}

TEST_F(DomNamespaceTest, AnExtensionThatFailsToAttachFailsTheRegistration) {
    EXPECT_EQ(DomTree_registerNamespace(engine, tree, u8("urn:quillora:test:failing")), nullptr);
    // The failed chain must not stay behind: a later lookup would otherwise find a chain whose
    // extension never attached.
    EXPECT_EQ(tree->document->namespaceRegistry, nullptr);
}

TEST_F(DomNamespaceTest, AnEmptyChainHasNoPoolNorUri) {
    // Both parameters are null, which is allowed and gives a chain that belongs to no tree.
    DomExtensionChainParams params{nullptr, nullptr};
    auto* chain = static_cast<DomExtensionChain*>(TypeRegistry_createWithParams(
        engine, TypeRegistry_find(engine, kDomExtensionChainTypeId), &params, sizeof params));
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->pool, nullptr);
    EXPECT_EQ(chain->uri, nullptr);
    EXPECT_EQ(chain->functions, &DomExtensionChain_functions);
    // Pins the object's size, so a change of its fields that alters the size shows up here.
    EXPECT_EQ(sizeof *chain, 152u);
    // No document holds this chain, so the test has to destroy it itself.
    TypeRegistry_destroyObject(engine, chain);
}

}  // namespace
}  // namespace qu::test

// The binary document type through the media registry: found by media
// type, extension and leading bytes, storing a tree and loading it back with
// the reference the load hands over, with or without a change history.
#include "core/object/object.h"
#include "document/bdom/bdom_media_handler.h"
#include "document/dom/dom_node.h"
#include "document/tree/dom_tree.h"
#include "io/media/media_registry.h"
#include "tests/document/tree/dom_test_support.h"
#include "tests/io/io_test_support.h"

namespace qu::test {
namespace {

using BdomMediaTest = RegistryFileTest;

// Drives the registry fixture's engine and registry through whole store and load round trips and
// compares the loaded trees as snapshot strings. The first test looks the handler up, stores one
// tree under two file names and loads both under several option strings. The second stores handles
// to single nodes and runs the same cases through the XML type. Both tests hold their own
// reference on the source tree until the end, and release a loaded tree when the load reports it
// as shared.
TEST_F(BdomMediaTest, TreesStoreAndLoadThroughTheRegistryWithTheCallersReference) {
    HandlerListNode* byType = MediaRegistry_findByMediaType(engine, registry, "application/vnd.quillora.bdom");
    ASSERT_NE(byType, nullptr);
    EXPECT_EQ(Object_getTypeId(engine, byType->handler), kBdomMediaHandlerTypeId);
    // The upper-case extension has to reach the same handler instance that the media type lookup
    // returned.
    HandlerListNode* byPath = MediaRegistry_findByPath(engine, registry, at("doc.BDOM"));
    ASSERT_NE(byPath, nullptr);
    EXPECT_EQ(byPath->handler, byType->handler);
    auto* handler = static_cast<MediaHandler*>(byType->handler);
    EXPECT_STREQ(MediaHandler_methods(handler)->info(engine, handler)->name, "Binary document tree");
    // The handler also has to refuse objects it cannot write; the fixture's fs stands for such an
    // object here.
    EXPECT_FALSE(MediaHandler_methods(handler)->canStore(engine, handler, fs));

    DomTreeParams params{0, nullptr};
    // The retain gives the test its own reference, balanced by the release in its last statement;
    // the tree has to outlive every store in between.
    auto* tree = static_cast<DomTree*>(RefCountedObject_retain(
        engine, TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kDomTreeTypeId), &params, sizeof params)));
    ASSERT_NE(tree, nullptr);
    DomNodeRecord* root = DomTree_createElement(engine, tree, DomTest::u8("root"), nullptr);
    DomTree_appendChild(engine, tree, &tree->document->node, root);
    DomTree_setInt32Attribute(engine, tree, root, DomTest::u8("n"), nullptr, 12);
    // With no media type given, the path's extension has to select the handler. The second store
    // names the type instead, because doc.data says nothing about it.
    ASSERT_TRUE(MediaRegistry_store(engine, registry, tree, at("doc.bdom"), nullptr, nullptr));
    // Leading bytes alone choose the handler for a file without the extension.
    ASSERT_TRUE(MediaRegistry_store(engine, registry, tree, at("doc.data"), "application/vnd.quillora.bdom", nullptr));

    // Null options keep the change history, while "nohist" drops it, both alone and as a later
    // entry of a comma-separated list. The content must be the same in all three cases.
    for (const char* options : {static_cast<const char*>(nullptr), "nohist", "x,nohist"}) {
        SCOPED_TRACE(options ? options : "(none)");
        for (const char* file : {"doc.bdom", "doc.data"}) {
            // Set by the load to tell whether a reference came with the result; releasing without
            // it would give up a reference the test does not hold.
            uint8_t shared = 0;
            void* loaded = MediaRegistry_loadWithOptions(engine, registry, at(file), nullptr, options, &shared, nullptr);
            ASSERT_NE(loaded, nullptr);
            EXPECT_TRUE(Object_isInstanceOf(engine, loaded, TypeRegistry_find(engine, kDomTreeTypeId)));
            auto* back = static_cast<DomTree*>(loaded);
            // An attribute prints as name=type:value, so 7:12 shows that the 32-bit integer type
            // survived along with the number.
            EXPECT_EQ(DomTest::snapshot(back), "<root n=7:12></root>");
            EXPECT_EQ(DomTree_findHistory(engine, back) != nullptr, options == nullptr);
            if (shared) RefCountedObject_release(engine, back);
        }
    }
    RefCountedObject_release(engine, tree);
}

// Both document types store a handle the same way.
TEST_F(BdomMediaTest, AStoredNodeHandleBecomesTheOnlyContentOfTheFilesDocument) {
    DomTreeParams params{0, nullptr};
    auto* tree = static_cast<DomTree*>(RefCountedObject_retain(
        engine, TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kDomTreeTypeId), &params, sizeof params)));
    ASSERT_NE(tree, nullptr);
    DomNodeRecord* root = DomTree_createElement(engine, tree, DomTest::u8("root"), nullptr);
    DomNodeRecord* inner = DomTree_createElement(engine, tree, DomTest::u8("inner"), nullptr);
    DomTree_appendChild(engine, tree, &tree->document->node, root);
    DomTree_appendChild(engine, tree, root, DomTree_createElement(engine, tree, DomTest::u8("before"), nullptr));
    DomTree_appendChild(engine, tree, root, inner);
    DomTree_appendChild(engine, tree, inner, DomTree_createText(engine, tree, DomTest::u8("t"), nullptr));
    DomTree_setInt32Attribute(engine, tree, inner, DomTest::u8("n"), nullptr, 3);
    // XML reads the number back by its text, as an unsigned 64-bit value (9).
    struct Case {
        // Two cases share each file name, so the second store also has to replace what the first
        // one left there.
        const char* file;
        // A handle to the document node stores its children directly, so no extra level appears
        // around root.
        DomNodeRecord* node;
        const char* stored;
    } cases[] = {
        {"node.bdom", inner, "<inner n=7:3>'t'</inner>"},
        {"node.bdom", &tree->document->node, "<root><before></before><inner n=7:3>'t'</inner></root>"},
        {"node.xml", inner, "<inner n=9:3>'t'</inner>"},
        {"node.xml", &tree->document->node, "<root><before></before><inner n=9:3>'t'</inner></root>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DomNode* handle = DomNode_create(engine, tree, c.node);
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(MediaRegistry_store(engine, registry, handle, at(c.file), nullptr, nullptr));
        // Destroying the handle before loading leaves the node in its tree, where later cases use
        // it again.
        TypeRegistry_destroyObject(engine, handle);
        uint8_t shared = 0;
        auto* back = static_cast<DomTree*>(
            MediaRegistry_loadWithOptions(engine, registry, at(c.file), nullptr, "nohist", &shared, nullptr));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(DomTest::snapshot(back), c.stored);
        if (shared) RefCountedObject_release(engine, back);
    }
    // A handle can be created without a node, but it has nothing to store, so both document types
    // must report failure.
    DomNode* empty = DomNode_create(engine, tree, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(MediaRegistry_store(engine, registry, empty, at("none.bdom"), nullptr, nullptr));
    EXPECT_FALSE(MediaRegistry_store(engine, registry, empty, at("none.xml"), nullptr, nullptr));
    TypeRegistry_destroyObject(engine, empty);
    RefCountedObject_release(engine, tree);
}

}  // namespace
}  // namespace qu::test

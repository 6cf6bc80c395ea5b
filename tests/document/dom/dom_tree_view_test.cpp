// Views over another tree's document, as applications reach them: creation
// and its refusals, equality with the source, the document outliving the
// source's last outside reference, the view context, the history and the
// printed text that come from the source, and user objects attached to a
// view. Trees print as XML text.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/object/object.h"
#include "core/text/string_printer.h"
#include "core/text/text_printer.h"
#include "document/dom/dom_tree_view.h"
#include "tests/document/dom/dom_handle_test_support.h"

namespace qu::test {
namespace {

// Tests here work on two levels: ObjectReference handles for the qu functions, and raw object
// pointers for the internal ones. newView takes raw pointers and returns a reference, objectOf
// leads from a reference back to its object, and printed works on the raw object. Each reference
// that newView returns must be released by the test.
class DomTreeViewTest : public DomHandleTest {
public:
    ObjectReference* newView(void* source, void* context = nullptr) {
        // The cast does not check the type, so a test can pass an object that is no tree and watch
        // the constructor refuse it.
        DomTreeViewParams params{static_cast<DomTree*>(source), context};
        return quCreateObjectEx(handle, QU_TYPE_DOM_TREE_VIEW, &params, sizeof params);
    }
    // The tests use this pointer to compare identity and to call functions that want the object
    // itself. They release the reference, not the pointer.
    void* objectOf(ObjectReference* reference) { return ReferenceTable_resolve(core, reference); }
    // What the object prints through its IPrintable; "!" when it does not print.
    std::string printed(void* object) {
        auto* printable =
            static_cast<const IPrintableImplementation*>(Object_queryInterface(core, object, QU_TYPE_IPRINTABLE));
        if (!printable) return "!";
        // Each call makes its own printer, so text from an earlier call cannot mix in.
        auto* out = static_cast<StringPrinter*>(
            TypeRegistry_createDefault(core, TypeRegistry_find(core, QU_TYPE_STRING_PRINTER)));
        bool ok = printable->print(core, object, reinterpret_cast<TextPrinter*>(out));
        const uint8_t* text = StringPrinter_getText(core, out);
        // The text belongs to the printer and must be copied before the printer is destroyed on
        // the next line. A failed print and a missing text both give "!", the same as an object
        // that does not print.
        std::string result = ok && text ? reinterpret_cast<const char*>(text) : "!";
        TypeRegistry_destroyObject(core, out);
        return result;
    }
};

TEST_F(DomTreeViewTest, CreationNeedsATreeAsItsSource) {
    ObjectReference* printerRef = quCreateObject(handle, QU_TYPE_STRING_PRINTER);
    ASSERT_NE(printerRef, nullptr);
    // One thing is wrong in each case: a null source, a source that is a string printer, and a
    // valid tree with a parameter size that fits no constructor.
    struct Case {
        void* source;
        uint64_t size;
        uint32_t error;
    } cases[] = {
        {nullptr, sizeof(DomTreeViewParams), QU_ERR_INVALID_POINTER},
        {objectOf(printerRef), sizeof(DomTreeViewParams), QU_ERR_INVALID_OBJECT_KIND},
        {tree, 8, QU_ERR_NO_SUCH_CONSTRUCTOR},
    };
    for (const Case& c : cases) {
        DomTreeViewParams params{static_cast<DomTree*>(c.source), nullptr};
        EXPECT_EQ(quCreateObjectEx(handle, QU_TYPE_DOM_TREE_VIEW, &params, c.size), nullptr);
        // Each refusal has its own code, so a caller can tell a null source from one of the wrong
        // kind.
        EXPECT_EQ(quGetError(handle), c.error);
    }
    // There is no way to make a view without parameters, since it would have no source.
    EXPECT_EQ(quCreateObject(handle, QU_TYPE_DOM_TREE_VIEW), nullptr);
    ObjectReference* view = newView(tree);
    ASSERT_NE(view, nullptr) << quGetErrorMessage(handle);
    EXPECT_EQ(quGetType(handle, view), QU_TYPE_DOM_TREE_VIEW);
    // The view points at the very document and pool of its source; nothing is copied.
    EXPECT_EQ(treeOf(view)->document, tree->document);
    EXPECT_EQ(treeOf(view)->pool, tree->pool);
    EXPECT_TRUE(quReleaseObject(handle, view));
    EXPECT_TRUE(quReleaseObject(handle, printerRef));
}

TEST_F(DomTreeViewTest, AViewEqualsItsSourceAndTheViewsOnIt) {
    ObjectReference* otherRef = newTree();
    ObjectReference* view = newView(tree);
    ObjectReference* sibling = newView(tree);
    // This view has another view as its source, and must still count as the same as that view.
    ObjectReference* ofView = newView(objectOf(view));
    ObjectReference* ofOther = newView(objectOf(otherRef));
    ASSERT_TRUE(otherRef && view && sibling && ofView && ofOther);
    // The first two rows ask the same question in both directions, because either side may be the
    // one that answers. In the last row nothing was added to either tree by this test, so equality
    // does not come from equal content.
    struct Case {
        ObjectReference* a;
        ObjectReference* b;
        int32_t same;
    } cases[] = {
        {view, treeRef, 1},  {treeRef, view, 1}, {view, sibling, 1}, {ofView, view, 1},
        {view, otherRef, 0}, {view, ofOther, 0}, {treeRef, otherRef, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(quIsSame(handle, c.a, c.b), c.same);
    for (ObjectReference* r : {ofOther, ofView, sibling, view, otherRef}) EXPECT_TRUE(quReleaseObject(handle, r));
}

TEST_F(DomTreeViewTest, TheDocumentOutlivesTheSourcesLastOutsideReference) {
    append(tree, "<r><a/><b><a/></b></r>");
    ObjectReference* view = newView(tree);
    ASSERT_NE(view, nullptr);
    // From here only the view keeps the source alive, so all the steps below would fail if it held
    // no reference of its own.
    EXPECT_TRUE(quReleaseObject(handle, treeRef));
    // The reference was given up above and must not be used or released again.
    treeRef = nullptr;
    // One a is directly below r and one inside b, which makes 2.
    EXPECT_EQ(xpath->evaluate(handle, view, 99u, nullptr, nullptr, "//a"), 2);
    // Edits through the view reach the shared document.
    DomTree* v = treeOf(view);
    DomNodeRecord* root = slots(v)->findChildElement(core, v, &v->document->node, "r", 1);
    ASSERT_NE(root, nullptr);
    // The new element goes directly below r and raises the count of //a from 2 to 3.
    slots(v)->appendChild(core, v, root, slots(v)->createElement(core, v, u8("a"), nullptr));
    EXPECT_EQ(slots(v)->countMatches(core, v, nullptr, nullptr, "//a"), 3);
    // The path takes only direct children of r: the first a and the appended one. The a inside b
    // is left out, so the iterator has two steps.
    ObjectReference* it = xpath->select(handle, view, "/r/a");
    ASSERT_NE(it, nullptr) << quGetErrorMessage(handle);
    EXPECT_TRUE(quReleaseObject(handle, view));  // the iterator holds the view, the view its source
    const auto* iterators =
        static_cast<const IXPathIteratorFunctions*>(quGetInterface(handle, QU_TYPE_IXPATH_ITERATOR));
    EXPECT_TRUE(iterators->next(handle, it));
    EXPECT_TRUE(iterators->next(handle, it));
    // After the second step nothing is left. The steps ran with the view's own reference already
    // released.
    EXPECT_EQ(iterators->isAtEnd(handle, it), 1);
    EXPECT_TRUE(quReleaseObject(handle, it));
}

TEST_F(DomTreeViewTest, AViewAnswersWhatItsSourceAnswers) {
    ObjectReference* view = newView(tree);
    ASSERT_NE(view, nullptr);
    void* v = objectOf(view);
    // The same implementation pointer must come back for both objects, so a view is served by the
    // code that serves its source and not by a variant of it.
    for (uint32_t id : {QU_TYPE_IDOM_TREE, QU_TYPE_IXPATH, QU_TYPE_IHISTORY_OWNER, QU_TYPE_IPRINTABLE})
        EXPECT_EQ(Object_queryInterface(core, v, id), Object_queryInterface(core, tree, id)) << id;
    // These two interfaces belong to the view alone. Asking for them is therefore a way to tell a
    // view from a plain tree.
    for (uint32_t id : {QU_TYPE_IEQUATABLE, QU_TYPE_IUSER_OBJECT_HOLDER}) {
        EXPECT_NE(Object_queryInterface(core, v, id), nullptr) << id;
        EXPECT_EQ(Object_queryInterface(core, tree, id), nullptr) << id;
    }
    EXPECT_TRUE(quReleaseObject(handle, view));
}

TEST_F(DomTreeViewTest, OnlyAViewHoldsAContext) {
    // A plain tree refuses a context and goes on reporting none.
    EXPECT_FALSE(slots(tree)->setViewContext(core, tree, tree));
    EXPECT_EQ(slots(tree)->getViewContext(core, tree), nullptr);
    ObjectReference* contextRef = newTree();
    // The second context is a string printer, which shows that a context need not be a tree.
    ObjectReference* secondRef = quCreateObject(handle, QU_TYPE_STRING_PRINTER);
    ASSERT_TRUE(contextRef && secondRef);
    void* context = objectOf(contextRef);
    void* second = objectOf(secondRef);
    ObjectReference* view = newView(tree, context);
    ASSERT_NE(view, nullptr);
    DomTree* v = treeOf(view);
    EXPECT_TRUE(quReleaseObject(handle, contextRef));  // the view holds it
    EXPECT_EQ(slots(v)->getViewContext(core, v), context);
    // Reading the type touches the object itself after the caller's reference is gone, so it needs
    // the view's hold to work.
    EXPECT_EQ(Object_getTypeId(core, slots(v)->getViewContext(core, v)), QU_TYPE_DOM_TREE);
    // Setting a context replaces the one given at creation.
    EXPECT_TRUE(slots(v)->setViewContext(core, v, second));
    EXPECT_EQ(slots(v)->getViewContext(core, v), second);
    EXPECT_TRUE(quReleaseObject(handle, secondRef));
    // Null is accepted and clears the context, unlike on a plain tree, where the call itself
    // fails.
    EXPECT_TRUE(slots(v)->setViewContext(core, v, nullptr));
    EXPECT_EQ(slots(v)->getViewContext(core, v), nullptr);
    EXPECT_TRUE(quReleaseObject(handle, view));
}

TEST_F(DomTreeViewTest, HistoryAndTextAreTheSources) {
    const auto* owners = static_cast<const IHistoryOwnerFunctions*>(quGetInterface(handle, QU_TYPE_IHISTORY_OWNER));
    ASSERT_NE(owners, nullptr);
    // A tree made with these parameters has no history, and a view on it must report none either.
    DomTreeParams plain{0, nullptr};
    ObjectReference* bareRef = quCreateObjectEx(handle, QU_TYPE_DOM_TREE, &plain, sizeof plain);
    ObjectReference* view = newView(tree);
    ObjectReference* bareView = newView(objectOf(bareRef));
    ASSERT_TRUE(bareRef && view && bareView);
    ObjectReference* fromTree = owners->getHistory(handle, treeRef);
    ObjectReference* fromView = owners->getHistory(handle, view);
    ASSERT_TRUE(fromTree && fromView);
    EXPECT_EQ(quGetType(handle, fromView), QU_TYPE_DOM_HISTORY);
    // The two references are compared through their objects, since each call may hand out a
    // reference of its own.
    EXPECT_EQ(objectOf(fromView), objectOf(fromTree));
    EXPECT_EQ(owners->getHistory(handle, bareView), nullptr);
    // getHistory gives the caller a reference to release, also when it was asked through a view.
    for (ObjectReference* r : {fromTree, fromView}) EXPECT_TRUE(quReleaseObject(handle, r));

    append(tree, "<a x='1'><b/></a>");
    // The printed form indents children by two spaces and writes an empty element as <b />.
    EXPECT_EQ(printed(tree), "<a x=\"1\">\n  <b />\n</a>");
    EXPECT_EQ(printed(objectOf(view)), printed(tree));
    // What a store refuses still prints: mixed content on one line, two top-level elements.
    DomTree* bare = treeOf(bareRef);
    append(bare, "<p>a<b>c</b></p>");
    append(bare, "<q v='&quot;'/>");
    // The attribute value is a single double quote, so the printer puts it between single quotes
    // and does not escape it.
    EXPECT_EQ(printed(objectOf(bareView)), "<p>a<b>c</b></p><q v='\"' />");
    for (ObjectReference* r : {bareView, view, bareRef}) EXPECT_TRUE(quReleaseObject(handle, r));
}

TEST_F(DomTreeViewTest, AnAttachedUserObjectKeepsTheCallersValueAndNamesTheView) {
    const auto* users = static_cast<const IUserObjectFunctions*>(quGetInterface(handle, QU_TYPE_IUSER_OBJECT));
    const auto* holders =
        static_cast<const IUserObjectHolderFunctions*>(quGetInterface(handle, QU_TYPE_IUSER_OBJECT_HOLDER));
    ASSERT_TRUE(users && holders);
    // The two values differ, so a mix-up between the objects would show in getValue.
    UserObjectBoundParams firstParams{77, nullptr}, secondParams{78, nullptr};
    ObjectReference* first = quCreateObjectEx(handle, QU_TYPE_USER_OBJECT, &firstParams, sizeof firstParams);
    ObjectReference* second = quCreateObjectEx(handle, QU_TYPE_USER_OBJECT, &secondParams, sizeof secondParams);
    ObjectReference* view = newView(tree);
    ASSERT_TRUE(first && second && view);

    // The two refusals differ: a plain tree cannot hold user objects at all, while a view can but
    // accepts nothing else.
    EXPECT_FALSE(holders->attach(handle, treeRef, first));
    EXPECT_EQ(quGetError(handle), QU_ERR_NOT_SUPPORTED);
    EXPECT_FALSE(holders->attach(handle, view, treeRef));
    EXPECT_EQ(quGetError(handle), QU_ERR_INVALID_OBJECT_KIND);

    ASSERT_TRUE(holders->attach(handle, view, first));
    // Attaching must not overwrite the value the caller gave at creation.
    EXPECT_EQ(users->getValue(handle, first), 77u);
    // getHolder and get look at the link from its two ends, and each returns a reference that must
    // be released.
    ObjectReference* holder = users->getHolder(handle, first);
    ObjectReference* attached = holders->get(handle, view);
    EXPECT_EQ(quIsSame(handle, holder, view), 1);
    // quIsSame would also accept the source tree, as a view equals its source. Comparing the
    // objects proves that the holder is the view itself.
    EXPECT_EQ(objectOf(holder), objectOf(view));
    EXPECT_EQ(objectOf(attached), objectOf(first));
    for (ObjectReference* r : {holder, attached}) EXPECT_TRUE(quReleaseObject(handle, r));
    EXPECT_TRUE(holders->attach(handle, view, first));  // again: still one hold

    // A second one takes the place of the first, which no longer names the view.
    ASSERT_TRUE(holders->attach(handle, view, second));
    EXPECT_EQ(users->getHolder(handle, first), nullptr);
    EXPECT_EQ(users->getValue(handle, first), 77u);
    EXPECT_TRUE(quReleaseObject(handle, view));
    // The user object outlives the view through the caller's reference. It must then name no
    // holder, or it would point at an object that is gone.
    EXPECT_EQ(users->getHolder(handle, second), nullptr);
    EXPECT_EQ(users->getValue(handle, second), 78u);
    for (ObjectReference* r : {first, second}) EXPECT_TRUE(quReleaseObject(handle, r));
}

TEST_F(DomTreeViewTest, ThreadsAttachingAtOnceLeaveOnlyTheAttachedObjectNamingTheView) {
    const auto* users = static_cast<const IUserObjectFunctions*>(quGetInterface(handle, QU_TYPE_IUSER_OBJECT));
    const auto* holders =
        static_cast<const IUserObjectHolderFunctions*>(quGetInterface(handle, QU_TYPE_IUSER_OBJECT_HOLDER));
    ObjectReference* view = newView(tree);
    ASSERT_NE(view, nullptr);
    std::vector<ObjectReference*> objects;
    // The values 0 to 3 only tell the objects apart; nothing below depends on them.
    for (uint64_t i = 0; i < 4; ++i) {
        UserObjectBoundParams params{i, nullptr};
        objects.push_back(quCreateObjectEx(handle, QU_TYPE_USER_OBJECT, &params, sizeof params));
        ASSERT_NE(objects.back(), nullptr);
    }
    std::vector<std::thread> threads;
    for (ObjectReference* object : objects)
        threads.emplace_back([&, object] {
            // Four threads make 2000 calls each, 8000 in all, on one view. Every call must
            // succeed, whichever object it displaces.
            for (int i = 0; i < 2000; ++i) EXPECT_TRUE(holders->attach(handle, view, object));
        });
    // The links are read only after all threads have ended, so the checks see a settled state.
    for (std::thread& t : threads) t.join();
    // Which of the four objects wins depends on timing, so the test asks for it and expects no
    // particular one.
    ObjectReference* attached = holders->get(handle, view);
    ASSERT_NE(attached, nullptr);
    for (ObjectReference* object : objects) {
        ObjectReference* holder = users->getHolder(handle, object);
        // This checks both directions: the attached object must name a holder, and each of the
        // other three must name none. A stale link left by a lost race would fail here.
        EXPECT_EQ(holder != nullptr, objectOf(object) == objectOf(attached));
        if (holder) {
            EXPECT_TRUE(quReleaseObject(handle, holder));
        }
    }
    EXPECT_TRUE(quReleaseObject(handle, attached));
    // The view goes first, while the test still holds a reference to each user object.
    EXPECT_TRUE(quReleaseObject(handle, view));
    for (ObjectReference* object : objects) EXPECT_TRUE(quReleaseObject(handle, object));
}

}  // namespace
}  // namespace qu::test

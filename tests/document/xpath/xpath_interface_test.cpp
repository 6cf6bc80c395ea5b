// IXPath and IXPathIterator as applications reach them: a document loaded
// from a file, queried through the tables quGetInterface answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/engine/default_engine.h"
#include "library/engine_create.h"

namespace qu::test {
namespace {

// Sets up a real engine with a document loaded from a temporary file, then drives selection,
// iteration and counting through the two interface tables. SetUp fetches the tables after the
// load, and the tests share the handle, the tree and both tables. An iterator returned by select
// is a reference the test releases itself, while TearDown releases the tree. Failures show as
// null, -1 or false, and the reason is read with quGetError straight after the call.
class XPathInterfaceTest : public ::testing::Test {
protected:
    ObjectReference* handle = nullptr;
    ObjectReference* tree = nullptr;
    const IXPathFunctions* xpath = nullptr;
    const IXPathIteratorFunctions* iterators = nullptr;
    std::string root;

    void SetUp() override {
        handle = Engine_create(QU_ENGINE_VERSION, nullptr, 16, nullptr);
        ASSERT_NE(handle, nullptr);
        char pattern[] = "/tmp/qu-xpath-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so pattern has to be a writable
        // array and root is copied from it afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        std::string path = root + "/doc.xml";
        // The stream is a temporary, closed at the end of this statement, so the text is written
        // out before the load opens the file.
        std::ofstream(path, std::ios::binary) << "<r><a n='1'/><b><a n='2'/></b><c/></r>";
        // The block points into path and its length leaves out the terminating zero; path must
        // live until the load returns.
        MemoryStreamParams text{reinterpret_cast<const uint8_t*>(path.c_str()), path.size()};
        tree = quLoadObjectFromFile(handle, nullptr, &text, nullptr);
        ASSERT_NE(tree, nullptr) << quGetErrorMessage(handle);
        xpath = static_cast<const IXPathFunctions*>(quGetInterface(handle, QU_TYPE_IXPATH));
        iterators = static_cast<const IXPathIteratorFunctions*>(quGetInterface(handle, QU_TYPE_IXPATH_ITERATOR));
        ASSERT_NE(xpath, nullptr);
        ASSERT_NE(iterators, nullptr);
    }
    void TearDown() override {
        // The tree goes while the handle still exists, because the release needs it. A test that
        // has released the tree itself sets the pointer to null to skip this.
        if (tree) quReleaseObject(handle, tree);
        std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        Engine_destroy(handle);
    }
};

TEST_F(XPathInterfaceTest, SelectMovesThroughTheMatchesAndCountsPositions) {
    // Expands to //a[@n], which matches both a elements. The iterator already stands on the first,
    // so position 0 needs no call to next.
    ObjectReference* it = xpath->select(handle, tree, "//%s[@n]", "a");
    ASSERT_NE(it, nullptr) << quGetErrorMessage(handle);
    EXPECT_EQ(quGetType(handle, it), QU_TYPE_XPATH_ITERATOR);
    EXPECT_EQ(iterators->isAtEnd(handle, it), 0);
    EXPECT_EQ(iterators->getPosition(handle, it), 0);
    EXPECT_TRUE(iterators->next(handle, it));
    EXPECT_EQ(iterators->getPosition(handle, it), 1);
    // Stepping off the last match still succeeds; it is the next call, made at the end, that
    // returns false.
    EXPECT_TRUE(iterators->next(handle, it));
    EXPECT_EQ(iterators->isAtEnd(handle, it), 1);
    EXPECT_EQ(iterators->getPosition(handle, it), -1);
    EXPECT_EQ(quGetError(handle), QU_ERR_AT_END);
    EXPECT_FALSE(iterators->next(handle, it));
    EXPECT_EQ(quGetError(handle), QU_ERR_AT_END);
    EXPECT_TRUE(quReleaseObject(handle, it));
}

TEST_F(XPathInterfaceTest, AnEmptySelectionIsAtItsEndFromTheStart) {
    // A name that matches nothing gives a usable iterator, whereas the malformed expression at the
    // end of this test gives null.
    ObjectReference* it = xpath->select(handle, tree, "//zz");
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(iterators->isAtEnd(handle, it), 1);
    EXPECT_EQ(iterators->getPosition(handle, it), -1);
    EXPECT_EQ(quGetError(handle), QU_ERR_AT_END);
    EXPECT_TRUE(quReleaseObject(handle, it));
    EXPECT_EQ(xpath->select(handle, tree, "//a["), nullptr);
}

TEST_F(XPathInterfaceTest, IteratorsCompareByWhereTheyStand) {
    ObjectReference* a = xpath->select(handle, tree, "//a");
    ObjectReference* b = xpath->select(handle, tree, "//a");
    ObjectReference* empty = xpath->select(handle, tree, "//zz");
    ASSERT_TRUE(a && b && empty);
    // 1 means equal, 0 different and -1 an argument that is no iterator. Separate iterators on the
    // same node are equal, and one at its end equals null.
    struct Case {
        ObjectReference* left;
        ObjectReference* right;
        int32_t equal;
    } cases[] = {{a, b, 1}, {a, a, 1}, {empty, nullptr, 1}, {nullptr, nullptr, 1}, {a, empty, 0}, {a, tree, -1}};
    for (const Case& c : cases) EXPECT_EQ(iterators->equals(handle, c.left, c.right), c.equal);
    EXPECT_TRUE(iterators->next(handle, b));
    EXPECT_EQ(iterators->equals(handle, a, b), 0);
    EXPECT_TRUE(iterators->next(handle, a));
    EXPECT_EQ(iterators->equals(handle, a, b), 1);
    for (ObjectReference* r : {a, b, empty}) EXPECT_TRUE(quReleaseObject(handle, r));
}

TEST_F(XPathInterfaceTest, OnlyTreesAnswerAndKindsWithoutACallbackCount) {
    // With a null callback even kind 99 counts: two a elements here, and r, a, b, a, c for the
    // wildcard below.
    EXPECT_EQ(xpath->evaluate(handle, tree, 99u, nullptr, nullptr, "//a"), 2);
    EXPECT_EQ(xpath->evaluate(handle, tree, QU_XPATH_RESULT_INT64, nullptr, nullptr, "//*"), 5);
    ObjectReference* it = xpath->select(handle, tree, "//a");
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(xpath->select(handle, it, "//a"), nullptr);
    EXPECT_EQ(quGetError(handle), QU_ERR_NOT_SUPPORTED);
    EXPECT_EQ(iterators->isAtEnd(handle, tree), -1);
    EXPECT_EQ(quGetError(handle), QU_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(quReleaseObject(handle, it));
}

TEST_F(XPathInterfaceTest, AnIteratorOutlivesTheTreesLastReference) {
    ObjectReference* it = xpath->select(handle, tree, "//a");
    ASSERT_NE(it, nullptr);
    EXPECT_TRUE(quReleaseObject(handle, tree));
    // Keeps TearDown from releasing the tree a second time.
    tree = nullptr;
    EXPECT_TRUE(iterators->next(handle, it));
    EXPECT_TRUE(iterators->next(handle, it));
    EXPECT_EQ(iterators->isAtEnd(handle, it), 1);
    EXPECT_TRUE(quReleaseObject(handle, it));
}

}  // namespace
}  // namespace qu::test

// .xml files through the exported load and store functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/engine/core_services.h"
#include "core/engine/default_engine.h"
#include "core/object/reference_table.h"
#include "document/tree/dom_tree.h"
#include "library/engine_create.h"

namespace qu::test {
namespace {

// Every call goes through an engine handle and the exported functions, with paths and media types
// passed as byte ranges and trees held as references that the test releases. The fixture gives a
// test its own engine and temporary directory and removes both afterwards. The test writes a file,
// loads it, stores the tree under a second name, reads that copy back both as bytes and as a
// document, and ends with a malformed file.
class XmlFileTest : public ::testing::Test {
protected:
    ObjectReference* handle = nullptr;
    std::string root;
    void SetUp() override {
        handle = Engine_create(QU_ENGINE_VERSION, nullptr, 16, nullptr);
        ASSERT_NE(handle, nullptr);
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/qu-xml-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        Engine_destroy(handle);
    }
    // The result only points into s, so the string must outlive it; the test therefore keeps its
    // paths in named variables.
    static MemoryStreamParams text(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.c_str()), s.size()}; }
    std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
};

TEST_F(XmlFileTest, XmlFilesLoadAndStoreByExtension) {
    std::string source = root + "/in.xml", copy = root + "/out.xml";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded. The leading UTF-8 byte order mark does not come back in the stored copy.
    std::ofstream(source, std::ios::binary) << "\xEF\xBB\xBF<r a='1'><s>t</s></r>";
    MemoryStreamParams sourcePath = text(source), copyPath = text(copy);
    ObjectReference* tree = quLoadObjectFromFile(handle, nullptr, &sourcePath, nullptr);
    ASSERT_NE(tree, nullptr) << quGetErrorMessage(handle);
    EXPECT_EQ(quGetType(handle, tree), QU_TYPE_DOM_TREE);
    ASSERT_TRUE(quStoreObjectToFile(handle, tree, nullptr, &copyPath, nullptr)) << quGetErrorMessage(handle);
    // Storing adds the declaration and indents the child by two spaces, with no line break at the
    // end.
    EXPECT_EQ(slurp(copy),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<r a=\"1\">\n  <s>t</s>\n</r>");
    EXPECT_TRUE(quReleaseObject(handle, tree));
    // By media type, with options; a malformed file is an input failure.
    std::string typeText = "text/xml;nohist";
    MemoryStreamParams type = text(typeText);
    ObjectReference* again = quLoadObjectFromFile(handle, nullptr, &copyPath, &type);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(quReleaseObject(handle, again));
    std::ofstream(source, std::ios::binary | std::ios::trunc) << "<r><s></r>";
    EXPECT_EQ(quLoadObjectFromFile(handle, nullptr, &sourcePath, nullptr), nullptr);
    EXPECT_EQ(quGetError(handle), QU_ERR_IO_FAILURE);
}

}  // namespace
}  // namespace qu::test

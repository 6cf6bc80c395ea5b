// Seeded random documents of the subset this reader and lxml share, read by
// both and compared; the writer's output must pass xmllint and read back to
// the same tree and bytes.
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/document/xml/xml_test_support.h"

namespace qu::test {
namespace {

// Builds random documents from a few fixed pieces, each well formed by construction, and runs them
// through the reader and the outside tools. The generator works from the top down: document opens
// a root that declares the namespaces, element nests itself and text fills the gaps, all drawing
// on one random sequence. The test saves each document, loads it, keeps its snapshot as one
// escaped line and saves what the writer makes of it. A single Python run then prints one line per
// file, compared by position.
class XmlDifferentialTest : public XmlTest {
public:
    // The seed is fixed and each test gets a new fixture, so a failing document comes back on the
    // next run. Each pick advances the sequence, so one more choice changes the documents after
    // it.
    std::mt19937 random{20261229};
    // Gives 0 to n - 1; n must be above 0.
    int pick(int n) { return int(random() % uint32_t(n)); }
    std::string text() {
        static const char* const kPieces[] = {"a", "b c", "caf\xc3\xa9", "\xe2\x82\xac", "&amp;", "&lt;", "&#x41;",
                                              "&#66;", "<![CDATA[<x>&]]>", " ", "\n", "<!--c-->", "<?p d?>", "z"};
        std::string out;
        // Counting down to 0 inclusive gives one to four pieces. The 14 is the length of kPieces
        // and has to change with the list, or pieces are left out or read past its end.
        for (int i = pick(4); i >= 0; --i) out += kPieces[pick(14)];
        return out;
    }
    std::string attributeValue(char quote) {
        static const char* const kValues[] = {"1", "-5", "2.5", "true", "false", "s", "x y", "&amp;1", "&#x42;c",
                                              "caf\xc3\xa9", "it&apos;s", "q&quot;"};
        // The 12 must match the length of kValues.
        std::string v = kValues[pick(12)];
        if (quote == '\'' && v == "it&apos;s") v = "its";
        return v;
    }
    // The counter is shared by the whole document, so attribute names run k1, k2, k3 and never
    // repeat. A repeated name in one element would make the document malformed.
    std::string element(int depth, int* names) {
        static const char* const kNames[] = {"a", "b", "p:c", "d.e", "f-g", "p:h"};
        std::string name = kNames[pick(6)];
        std::string out = "<" + name;
        int attributes = pick(3);
        for (int i = 0; i < attributes; ++i) {
            char quote = pick(2) ? '"' : '\'';
            // The second attribute gets the prefix p, which the root declares, so plain and
            // namespaced attributes occur side by side.
            out += std::string(pick(2) ? " " : "\n ") + (i == 1 ? "p:" : "") + "k" + std::to_string(++*names) + "=" + quote +
                   attributeValue(quote) + quote;
        }
        // Ends the recursion: the root's children start at depth 1, so an element at depth 4 is
        // always empty. Above that about one in four is.
        if (depth > 3 || pick(4) == 0) return out + (pick(2) ? "/>" : " />");
        out += ">";
        for (int i = pick(4); i >= 0; --i) out += pick(2) ? text() : element(depth + 1, names);
        return out + "</" + name + (pick(3) ? ">" : " >");
    }
    std::string document() {
        int names = 0;
        // The declaration has to be the very first thing in the file, so the other parts of the
        // prolog are added after it.
        std::string prolog = pick(2) ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" : "";
        if (pick(2)) prolog += "<!DOCTYPE r SYSTEM \"r.dtd\">\n";
        if (pick(2)) prolog += "<!-- prolog -->";
        std::string root = "<r xmlns='urn:d' xmlns:p=\"urn:p\">";
        for (int i = pick(4); i >= 0; --i) root += pick(2) ? text() : element(1, &names);
        return prolog + root + "</r>" + (pick(2) ? "\n<!--end-->\n" : "");
    }
    // Puts a snapshot on one line, as the script's output is compared line by line. Backslashes
    // are doubled so that a real line break, written as \n, stays distinct from a backslash
    // followed by n, written as \\n.
    static std::string escape(const std::string& s) {
        std::string out;
        for (char c : s) out += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : std::string(1, c);
        return out;
    }
};

TEST_F(XmlDifferentialTest, RandomDocumentsReadAsLxmlReadsThem) {
    // Debian's python3-lxml belongs to the system interpreter, which need not be the first on the path.
    std::string python;
    for (const char* candidate : {"/usr/bin/python3", "python3"})
        if (std::system((std::string(candidate) + " -c 'import lxml' 2>/dev/null").c_str()) == 0) {
            python = candidate;
            break;
        }
    // A missing tool skips the test instead of failing it.
    if (python.empty()) GTEST_SKIP() << "python3-lxml is not installed";
    const std::string directory = ::testing::TempDir() + "/xml_differential";
    // Removes files of an earlier run first.
    ASSERT_EQ(std::system(("rm -rf '" + directory + "' && mkdir -p '" + directory + "'").c_str()), 0);
    constexpr int kDocuments = 150;
    std::vector<std::string> ours, written;
    std::string files, writtenFiles;
    for (int i = 0; i < kDocuments; ++i) {
        std::string doc = document();
        std::string path = directory + "/" + std::to_string(i) + ".xml";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // another process reads it.
        std::ofstream(path, std::ios::binary) << doc;
        // The order of the paths matters: line i of the script's output is compared with document
        // i.
        files += " '" + path + "'";
        DomTree* t = loadBytes(doc);
        ASSERT_NE(t, nullptr) << doc << messages();
        ours.push_back(escape(snapshot(t, false)));
        std::string out = write(t);
        ASSERT_NE(out.substr(0, 1), "!") << out;
        std::string outPath = directory + "/w" + std::to_string(i) + ".xml";
        std::ofstream(outPath, std::ios::binary) << out;
        writtenFiles += " '" + outPath + "'";
        DomTree* back = loadBytes(out);
        ASSERT_NE(back, nullptr) << out << messages();
        // Writing what was read back must give the same bytes, so the writer's output is already
        // in its final form after one round.
        EXPECT_EQ(write(back), out);
    }
    std::string command = python + " '" QU_SOURCE_ROOT "/tests/document/xml/lxml_trees.py'" + files;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string all;
    char buffer[4096];
    // Reads to the end of the output before the pipe is closed; closing early could make the
    // script fail while it is still writing.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) all.append(buffer, n);
    // Waits for the script and takes its exit status, so a script that broke off is reported here
    // and not as a wrong line.
    ASSERT_EQ(pclose(pipe), 0);
    std::istringstream lines(all);
    std::string line;
    int compared = 0;
    for (; compared < kDocuments && std::getline(lines, line); ++compared)
        EXPECT_EQ(ours[size_t(compared)], line) << "document " << compared;
    // The loop also ends when the output runs out, so a short output would otherwise pass with
    // fewer comparisons.
    EXPECT_EQ(compared, kDocuments);
    if (std::system("xmllint --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "xmllint (libxml2-utils) not found: the written files were not checked by it";
    }
    // One call checks the 150 written files, and a single file that does not parse makes the exit
    // status nonzero.
    EXPECT_EQ(std::system(("xmllint --noout" + writtenFiles).c_str()), 0);
}

}  // namespace
}  // namespace qu::test

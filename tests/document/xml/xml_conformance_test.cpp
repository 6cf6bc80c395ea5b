// The XML 1.0 cases of the W3C conformance suite (tests/document/data/
// xml_conformance, copied by tools/xml_conformance/copy_cases.py): every
// case file of every edition is read, as a crash and leak corpus under the
// sanitizers, and each one the dialect accepts writes to text that reads
// back and writes to the same bytes (the writer collapses blank-only texts,
// so the first tree may differ there).
// Each case's load result must also be the answer of dialect.tsv, which a
// small model of the dialect (tools/xml_conformance/dialect_model.py) gives
// with the rule that decides; the table's head counts the well-formed cases
// the dialect refuses and the malformed ones it loads, by rule.
#include <fstream>
#include <map>
#include <sstream>

#include "tests/document/xml/xml_test_support.h"

namespace qu::test {
namespace {

class XmlConformanceTest : public XmlTest {};

struct SuiteCase {
    std::string id, type, file;
};

std::vector<SuiteCase> Suite_cases(const std::string& directory) {
    std::vector<SuiteCase> cases;
    std::ifstream in(directory + "/cases.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        SuiteCase c;
        std::string entities;
        std::getline(fields, c.id, '\t');
        std::getline(fields, c.type, '\t');
        std::getline(fields, entities, '\t');
        std::getline(fields, c.file, '\t');
        cases.push_back(c);
    }
    return cases;
}

// Case id -> "loads" or "refused", with the deciding rule.
std::map<std::string, std::pair<std::string, std::string>> Dialect_answers(const std::string& directory) {
    std::map<std::string, std::pair<std::string, std::string>> answers;
    std::ifstream in(directory + "/dialect.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string id, suite, answer, rule;
        std::getline(fields, id, '\t');
        std::getline(fields, suite, '\t');
        std::getline(fields, answer, '\t');
        std::getline(fields, rule, '\t');
        answers[id] = {answer, rule};
    }
    return answers;
}

TEST_F(XmlConformanceTest, EveryCaseLoadsExactlyWhenTheDialectAcceptsIt) {
    const std::string directory = QU_DOCUMENT_TEST_DATA "/xml_conformance";
    std::vector<SuiteCase> cases = Suite_cases(directory);
    auto answers = Dialect_answers(directory);
    ASSERT_FALSE(cases.empty()) << "no cases in " << directory;
    std::string disagreements;
    for (const SuiteCase& c : cases) {
        auto answer = answers.find(c.id);
        if (answer == answers.end()) {
            disagreements += c.id + ": not in dialect.tsv\n";
            continue;
        }
        std::ifstream in(directory + "/" + c.file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        // Each load starts with a clear error record, as behind an exported entry.
        CoreServices_setError(engine, QU_ERR_NONE, nullptr);
        const bool loads = loadBytes(bytes.str()) != nullptr;
        if (loads != (answer->second.first == "loads"))
            disagreements += c.id + " (" + c.type + "): " + (loads ? "loads" : "refused") + ", expected " +
                             answer->second.first + " (" + answer->second.second + ")\n" + messages();
    }
    EXPECT_EQ(disagreements, "");
}

TEST_F(XmlConformanceTest, EveryCaseReadsAndWhatLoadsRoundTrips) {
    const std::string directory = QU_DOCUMENT_TEST_DATA "/xml_conformance";
    std::vector<SuiteCase> cases = Suite_cases(directory);
    ASSERT_GT(cases.size(), 2000u) << "no cases in " << directory;
    std::map<std::string, std::pair<int, int>> accepted;  // type -> (accepted, all)
    for (const SuiteCase& c : cases) {
        std::ifstream in(directory + "/" + c.file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        DomTree* t = loadBytes(bytes.str());
        auto& count = accepted[c.type];
        ++count.second;
        if (!t) continue;
        ++count.first;
        std::string written = write(t);
        ASSERT_NE(written.substr(0, 1), "!") << c.id << ": " << written;
        DomTree* back = loadBytes(written);
        ASSERT_NE(back, nullptr) << c.id << ": " << written << messages();
        // Blank-only texts are written collapsed; from then on nothing changes.
        // Malformed cases may hold characters the printer's codec replaces
        // or drops (the dialect does not check the character range): theirs
        // settle one round later.
        std::string again = write(back);
        if (c.type == "not-wf" && again != written) {
            DomTree* settled = loadBytes(again);
            ASSERT_NE(settled, nullptr) << c.id << ": " << again << messages();
            EXPECT_EQ(write(settled), again) << c.id;
        } else {
            EXPECT_EQ(again, written) << c.id;
        }
    }
    for (const auto& [type, count] : accepted)
        RecordProperty(type, std::to_string(count.first) + " of " + std::to_string(count.second) + " load");
}

}  // namespace
}  // namespace qu::test

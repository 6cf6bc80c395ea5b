// Reads the trimmed Unicode conformance files of tests/base/data: one case
// a line, fields separated by ';', code points in hex separated by spaces.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qu::test {

using CodePointFields = std::vector<std::vector<uint32_t>>;

inline std::vector<CodePointFields> UnicodeTestData_load(const char* name) {
    std::vector<CodePointFields> cases;
    std::ifstream in(std::string(QU_BASE_TEST_DATA) + "/" + name);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        CodePointFields fields;
        std::stringstream lineStream(line);
        std::string field;
        while (std::getline(lineStream, field, ';')) {
            std::stringstream fieldStream(field);
            std::vector<uint32_t> cps;
            std::string word;
            while (fieldStream >> word) cps.push_back(uint32_t(std::stoul(word, nullptr, 16)));
            fields.push_back(cps);
        }
        cases.push_back(fields);
    }
    return cases;
}

}  // namespace qu::test

// Random scripts from the reference model's grammar over the commands, run
// on the logging fixture component and compared with the model's
// prediction: the messages, the component calls in order, the result and
// the bytes of the settings record.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "lang/configuration/command_test_support.h"

namespace qu::test {
namespace {

// One case from the model: target, kind, settings and script are the input, the rest is the
// prediction. The settings bytes stay as hex text, while script, messages and calls are decoded.
struct ModelCase {
    uint32_t target = 0;
    int32_t kind = 0;
    bool settings = false;
    std::string script, messages, calls, settingsBytes;
    bool ok = false;
};

std::string unhex(const std::string& hex) {
    // Takes two digits at a time, so "410a" becomes "A" and a line feed. A single digit left at
    // the end is ignored, and std::stoi throws on a pair that does not start with a hex digit.
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string hexOf(const void* bytes, size_t size) {
    return fixture::hexOf(static_cast<const uint8_t*>(bytes), uint32_t(size));
}

// The model's cases for a seed, or none when it cannot run.
std::vector<ModelCase> modelCases(uint32_t seed, uint32_t count) {
    std::vector<ModelCase> cases;
#if defined(QU_PYTHON_PROGRAM) && defined(QU_SCRIPT_MODEL)
    std::string command = std::string(QU_PYTHON_PROGRAM) + " " + QU_SCRIPT_MODEL + " " + std::to_string(seed) + " " +
                          std::to_string(count);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return cases;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    // A model that stops with an error may have printed some cases already, so its output is
    // dropped as a whole.
    if (pclose(pipe) != 0) return {};
    std::istringstream lines(text);
    std::string key, value;
    // Reading the key skips white space, including the line feed left after a "case" line. That
    // line holds three numbers; every other line is a key, one space and a value that may be
    // empty.
    while (lines >> key) {
        if (key == "case") {
            cases.emplace_back();
            int settings = 0;
            lines >> cases.back().target >> cases.back().kind >> settings;
            cases.back().settings = settings != 0;
            continue;
        }
        std::getline(lines, value);
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
        // A "case" line has to come before the first value line, as back() needs an element.
        ModelCase& c = cases.back();
        // Scripts, messages and calls contain line feeds, so they travel as hex to stay on one
        // line. "-" stands for a case without a settings record.
        if (key == "script") c.script = unhex(value);
        else if (key == "ok") c.ok = value == "1";
        else if (key == "messages") c.messages = unhex(value);
        else if (key == "calls") c.calls = unhex(value);
        else if (key == "settings") c.settingsBytes = value == "-" ? "" : value;
    }
#else
    (void)seed;
    (void)count;
#endif
    return cases;
}

using ModelTest = CommandTest;

TEST_F(ModelTest, RandomScriptsMatchTheReferenceModel) {
#if !defined(QU_PYTHON_PROGRAM) || !defined(QU_SCRIPT_MODEL)
    GTEST_SKIP() << "needs python3";
#endif
    // The fixed seed gives the same scripts on every run, so the case number in a failure is
    // enough to find it again.
    std::vector<ModelCase> cases = modelCases(35, 2000);
    ASSERT_FALSE(cases.empty()) << "the model did not run";
    ASSERT_TRUE(m()->setVariable(engine, manager, "N", "5"));
    ASSERT_TRUE(m()->setVariable(engine, manager, "YES", "true"));
    ASSERT_TRUE(m()->setVariable(engine, manager, "HALF", "0.5"));
    int mismatches = 0, succeeded = 0, failed = 0;
    // Ends after ten mismatches, so one general difference does not print thousands of scripts.
    for (size_t i = 0; i < cases.size() && mismatches < 10; ++i) {
        const ModelCase& c = cases[i];
        // The fixture's state is set afresh for each case, or what an earlier script changed would
        // leak into the next comparison.
        log().models = {"Left Arrow", "Circle"};
        preattached.clear();
        if (c.target == QU_TYPE_SHAPE_RECOGNIZER || c.target == QU_TYPE_SHAPE_BEAUTIFIER)
            preattached.push_back(QU_TYPE_SHAPE_KNOWLEDGE);
        // The record is compared byte by byte, so it starts zeroed and fields the script does not
        // set have a known value.
        ConfigurationSettings settings{};
        Outcome o = runScripts({c.script}, c.target, c.kind, c.settings ? &settings : nullptr);
        std::string bytes = c.settings ? hexOf(&settings, sizeof settings) : "";
        bool same = o.ok == c.ok && o.messages == c.messages && o.calls == c.calls && bytes == c.settingsBytes;
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << "case " << i << " on " << c.target << " kind " << c.kind << ":\n"
                          << c.script << "\n--- messages\n" << o.messages << "--- model\n" << c.messages
                          << "--- calls\n" << o.calls << "--- model\n" << c.calls << "--- settings\n" << bytes
                          << "\n" << c.settingsBytes;
        }
        (o.ok ? succeeded : failed)++;
    }
    // Both outcomes occur, or the comparison proves little.
    EXPECT_GT(succeeded, 100);
    EXPECT_GT(failed, 100);
}

}  // namespace
}  // namespace qu::test

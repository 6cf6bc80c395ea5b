// The script frame: lines, blanks, the command lookup and its messages, the
// split into at most 32 argument words, the end step's counts and codes,
// and placeholders with the checked growth of the line.
#include <gtest/gtest.h>

#include "lang/configuration/configuration_test_support.h"

namespace qu::test {
namespace {

using ScriptTest = ConfigurationTest;

// Puts a blank before each word, so the result can be appended straight to a command name:
// words(2) is " w0 w1", and words(0) is empty.
std::string words(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += " w" + std::to_string(i);
    return s;
}

TEST_F(ScriptTest, LinesMessagesCountsAndCodes) {
    // A failing line ends the script. If another line follows it, "failed to read configuration
    // script" is reported too and the count becomes 2; a closing newline alone does not count as a
    // further line, as the SetCharListSize case shows. The command name is not one of the 32
    // arguments: words(32) passes and words(33) fails. The last case separates lines with U+2028
    // and U+2029, and its literal is split because the A of AddResDir would otherwise be read as
    // part of the hex escape before it.
    const struct {
        std::string script;
        std::string messages;
        uint32_t code;  // QU_ERR_NONE: the script succeeds
    } cases[] = {
        {"", "", QU_ERR_NONE},
        {"\n \t\n\r\n\v\f\n", "", QU_ERR_NONE},
        {"#AddResDir x", "error: invalid command `#AddResDir`\nscript exits with 1 error\n",
         QU_ERR_CONFIGURATION_FAILED},
        {"AddResDir a\naddresdir b\nAddResDir c\nAddResDir d\nAddResDir e\n",
         "error: invalid command `addresdir`\nerror: failed to read configuration script\n"
         "script exits with 2 errors\n",
         QU_ERR_CONFIGURATION_FAILED},
        {"SetCharListSize 0\n", "error: SetCharListSize expects an integer argument between 1 and 20\nscript exits with 1 error\n",
         QU_ERR_CONFIGURATION_FAILED},
        {"  SetProcessingLevel ALL\r\nAddResDir x",
         "error: invalid command SetProcessingLevel\nerror: failed to read configuration script\n"
         "script exits with 2 errors\n",
         QU_ERR_CONFIGURATION_FAILED},
        {"AddResDir", "error: AddResDir expects a DIRECTORY argument\nscript exits with 1 error\n",
         QU_ERR_CONFIGURATION_FAILED},
        {"RemoveMutableResource \t ", "error: RemoveMutableResource expects a FILE argument\nscript exits with 1 error\n",
         QU_ERR_CONFIGURATION_FAILED},
        {"AddMutableResource" + words(32), "", QU_ERR_NONE},
        {"AddMutableResource" + words(33) + "\nAddResDir x",
         "error: AddMutableResource expects at most 32 arguments\nerror: failed to read configuration script\n"
         "script exits with 2 errors\n",
         QU_ERR_CONFIGURATION_FAILED},
        {"AddResDir" + words(200), "error: AddResDir expects at most 32 arguments\nscript exits with 1 error\n",
         QU_ERR_CONFIGURATION_FAILED},
        {"AddResDir d\xE2\x80\xA8" "AddResDir e\xE2\x80\xA9" "Nope", "error: invalid command `Nope`\nscript exits with 1 error\n",
         QU_ERR_CONFIGURATION_FAILED},
    };
    for (const auto& c : cases) {
        // The last error outlives a call, so without this reset a succeeding case would still see
        // the code of the failing case before it.
        CoreServices_setError(engine, 0, nullptr);
        EXPECT_EQ(run(c.script, target()), c.code == QU_ERR_NONE) << c.script;
        EXPECT_EQ(said(), c.messages) << c.script;
        EXPECT_EQ(lastError(), c.code) << c.script;
    }
}

// "%s" in the failure message is the line as read, up to the end of the
// file argument; the command's own code stays.
TEST_F(ScriptTest, ResourceCommandsFailOrNotAsTheirKindSays) {
    // The first case pins which blanks survive in the message: the leading two and the double
    // blank inside stay, while the trailing blanks and tab go. The code here is
    // QU_ERR_CONFIGURATION_COMMAND_FAILED, not the QU_ERR_CONFIGURATION_FAILED of a line that
    // could not be understood. The two mutable commands accept a missing file, so both lines of
    // the last script run and nothing is reported.
    const struct {
        std::string script;
        std::string messages;
        uint32_t code;
    } cases[] = {
        {"  AddResource  missing file  \t", "error:   AddResource  missing file failed\nscript exits with 1 error\n",
         QU_ERR_CONFIGURATION_COMMAND_FAILED},
        {"RemoveResource missing", "error: RemoveResource missing failed\nscript exits with 1 error\n",
         QU_ERR_CONFIGURATION_COMMAND_FAILED},
        {"AddMutableResource missing\nRemoveMutableResource missing too", "", QU_ERR_NONE},
    };
    for (const auto& c : cases) {
        CoreServices_setError(engine, 0, nullptr);
        EXPECT_EQ(run(c.script, target()), c.code == QU_ERR_NONE) << c.script;
        EXPECT_EQ(said(), c.messages) << c.script;
        EXPECT_EQ(lastError(), c.code) << c.script;
    }
}

TEST_F(ScriptTest, AScriptThatSucceedsLeavesNoCodeBehindAndIgnoresAStaleOne) {
    put("r", "resource");
    // A code set before the run must neither make the script fail nor be cleared by it.
    CoreServices_setError(engine, QU_ERR_NOT_FOUND, nullptr);
    // Every line succeeds, also those that recover from a missing file.
    EXPECT_TRUE(run("AddResDir " + root + "\nAddMutableResource nothing\nAddResource r\n", target()));
    EXPECT_EQ(said(), "");
    EXPECT_EQ(lastError(), QU_ERR_NOT_FOUND);  // the caller's own, as it was
    // The second run starts from no error, because a QU_ERR_NOT_FOUND left behind by a missing
    // file could not be told from the caller's own code in the first run.
    CoreServices_setError(engine, 0, nullptr);
    EXPECT_TRUE(run("RemoveMutableResource nothing\nAddResource " + root + "/r\n", target()));
    EXPECT_EQ(lastError(), QU_ERR_NONE);
}

TEST_F(ScriptTest, PlaceholdersExpandOnceAndOnlyValidNames) {
    ASSERT_TRUE(m()->setVariable(engine, manager, "a", "1"));
    ASSERT_TRUE(m()->setVariable(engine, manager, "b_2", "two"));
    // The value itself looks like a placeholder; expanding self must give the text ${a} and not go
    // on to 1.
    ASSERT_TRUE(m()->setVariable(engine, manager, "self", "${a}"));
    // A valid name without a value expands to nothing, while text that is no valid placeholder
    // stays as written. In "$a $${a}} ${ a}" the first dollar of the pair is copied, ${a} becomes
    // 1 and the surplus brace remains, which gives "$a $1} ${ a}".
    const struct {
        const char* line;
        const char* expanded;
    } cases[] = {
        {"${a}${b_2}", "1two"},
        {"x${unset}y", "xy"},
        {"${1a} ${} ${a", "${1a} ${} ${a"},
        {"${self}", "${a}"},
        {"$a $${a}} ${ a}", "$a $1} ${ a}"},
        {"${caf\xC3\xA9}", "${caf\xC3\xA9}"},
        {"${a}", "1"},
        {"", ""},
    };
    for (const auto& c : cases) {
        ByteBuffer line{};
        ASSERT_TRUE(ByteBuffer_append(engine, 1, &line, reinterpret_cast<const uint8_t*>(c.line),
                                      uint32_t(strlen(c.line))));
        // The line is rewritten in place, and a line with nothing to expand counts as success as
        // well.
        EXPECT_TRUE(ConfigurationManager_expandVariables(engine, manager, &line)) << c.line;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.bytes), line.length), c.expanded) << c.line;
        // The bytes of the line belong to the caller, and expansion may have changed the pointer,
        // so the current one is freed.
        CoreServices_free(engine, line.bytes);
    }
    // A placeholder expands inside a script line before the command runs.
    ASSERT_TRUE(m()->setVariable(engine, manager, "command", "Bogus"));
    // The value supplies the command word itself, so the message names Bogus and not the
    // placeholder.
    EXPECT_FALSE(run("${command} x", target()));
    EXPECT_EQ(said(), "error: invalid command `Bogus`\nscript exits with 1 error\n");
}

TEST_F(ScriptTest, VariablesSetReplacedRemovedAndRefused) {
    // One buffer serves all reads: each getVariable replaces what it held, so it is freed once at
    // the end.
    ByteBuffer value{};
    ASSERT_TRUE(m()->setVariable(engine, manager, "v", "first"));
    ASSERT_TRUE(m()->setVariable(engine, manager, "v", "second"));
    ASSERT_TRUE(m()->getVariable(engine, manager, "v", &value));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.bytes), value.length), "second");
    // Setting an empty value removes the variable, yet reading it afterwards still succeeds, with
    // length 0.
    ASSERT_TRUE(m()->setVariable(engine, manager, "v", ""));
    ASSERT_TRUE(m()->getVariable(engine, manager, "v", &value));
    EXPECT_EQ(value.length, 0u);
    EXPECT_TRUE(m()->setVariable(engine, manager, "never_set", ""));
    // Names that are empty, start with a digit, or hold a hyphen, a blank or a non-ASCII letter
    // are refused on writing and on reading alike.
    for (const char* bad : {"", "1a", "a-b", "caf\xC3\xA9", "a b"}) {
        EXPECT_FALSE(m()->setVariable(engine, manager, bad, "x")) << bad;
        EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT) << bad;
        EXPECT_FALSE(m()->getVariable(engine, manager, bad, &value)) << bad;
    }
    CoreServices_free(engine, value.bytes);
}

// A line is never grown past its 32-bit length: the sum is refused before
// any byte moves (the buffer's length is set high; no memory that large is
// touched).
TEST_F(ScriptTest, ExpansionNeverWrapsTheLineLength) {
    uint8_t bytes[16] = "${a}";
    // The new length would be length - count + n. The first case gives 0x10000000C, which would
    // wrap to 12; the third gives 0x100000003. The second and fourth give exactly 0xFFFFFFFF,
    // which does not wrap but is refused as well.
    const struct {
        uint32_t length;
        uint32_t count;
        uint32_t n;
        bool fits;
    } cases[] = {
        {0xFFFFFFF0u, 4, 0x20, false},
        {0xFFFFFFF0u, 0, 0x0F, false},
        {8, 4, 0xFFFFFFFFu, false},
        {8, 4, 0xFFFFFFFBu, false},
    };
    for (const auto& c : cases) {
        ByteBuffer buffer{bytes, c.length, c.length};
        // The source is null although n is not 0, so the refusal has to come before the source is
        // read.
        EXPECT_EQ(ByteBuffer_replaceRange(engine, &buffer, 0, c.count, nullptr, c.n), c.fits);
        EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
        // A refused call leaves the buffer as it was, with the same length and the same storage.
        EXPECT_EQ(buffer.length, c.length);
        EXPECT_EQ(buffer.bytes, bytes);
    }
    // Within bounds the range is clipped to the buffer: an offset past the
    // end appends.
    ByteBuffer line{};
    ASSERT_TRUE(ByteBuffer_append(engine, 1, &line, reinterpret_cast<const uint8_t*>("abcdef"), 6));
    // Replaces the two bytes "cd" by three, so the tail "ef" has to move up by one.
    ASSERT_TRUE(ByteBuffer_replaceRange(engine, &line, 2, 2, reinterpret_cast<const uint8_t*>("XYZ"), 3));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(line.bytes), line.length), "abXYZef");
    // Only two bytes follow offset 5, so the count of 100 is cut to 2; with no new bytes this is a
    // plain removal.
    ASSERT_TRUE(ByteBuffer_replaceRange(engine, &line, 5, 100, nullptr, 0));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(line.bytes), line.length), "abXYZ");
    // Offset 99 is cut to the length 5, which leaves nothing to remove, and the new byte lands at
    // the end.
    ASSERT_TRUE(ByteBuffer_replaceRange(engine, &line, 99, 1, reinterpret_cast<const uint8_t*>("!"), 1));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(line.bytes), line.length), "abXYZ!");
    CoreServices_free(engine, line.bytes);
}

}  // namespace
}  // namespace qu::test

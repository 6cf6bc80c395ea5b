/*
 * Drives LineReader from a scripted source of code points into a string output and checks where
 * lines break, what the flags drop and how reading ends. The reader pulls through a read callback
 * and pushes through append, position, cut and isEmpty, so source and output can each be made to
 * fail on their own. A line is appended to what the output already holds, so callers clear it
 * between lines. Once the source has ended or failed, the reader holds the end mark as its pending
 * code point.
 */
#include "base/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine_test_support.h"

namespace qu {
namespace {

// Code points handed out one by one; the end records QU_ERR_END_OF_DATA, or
// QU_ERR_IO_FAILURE from `failAt` on, as stream sources do.
struct ScriptedSource {
    std::u32string text;
    size_t next = 0;
    size_t failAt = std::u32string::npos;

    static uint32_t read(EngineCore* engine, void* self) {
        auto* source = static_cast<ScriptedSource*>(self);
        // Drops the error of an earlier read. Both ways of ending return the same value, so the
        // error recorded afterwards is what tells them apart.
        CoreServices_setError(engine, 0, nullptr);
        if (source->next >= source->failAt) {
            CoreServices_setError(engine, QU_ERR_IO_FAILURE, nullptr);
            return kLineEndOfSource;
        }
        if (source->next >= source->text.size()) {
            CoreServices_setError(engine, QU_ERR_END_OF_DATA, nullptr);
            return kLineEndOfSource;
        }
        return source->text[source->next++];
    }
};

struct CodePointOutput {
    std::u32string text;
    size_t limit = 1000;  // appends beyond fail

    static bool append(EngineCore*, void* self, uint32_t c) {
        auto* out = static_cast<CodePointOutput*>(self);
        if (out->text.size() >= out->limit) return false;
        out->text.push_back(c);
        return true;
    }
    static uint32_t position(void* self) { return static_cast<uint32_t>(static_cast<CodePointOutput*>(self)->text.size()); }
    static void cut(EngineCore*, void* self, uint32_t at) { static_cast<CodePointOutput*>(self)->text.resize(at); }
    static bool isEmpty(void* self) { return static_cast<CodePointOutput*>(self)->text.empty(); }
};

class LineReaderTest : public test::EngineTest {
protected:
    ScriptedSource source;
    LineReader reader{};
    CodePointOutput out;
    LineOutput output{&out, CodePointOutput::append, CodePointOutput::position, CodePointOutput::cut,
                      CodePointOutput::isEmpty};

    // Assigning a fresh source rewinds it and removes any failAt, so a test must set failAt after
    // this call. The reader keeps the address of the member, which assignment does not change.
    void start(std::u32string text, uint32_t flags) {
        source = ScriptedSource{std::move(text)};
        reader = LineReader{flags, 0, &source, ScriptedSource::read, 0};
    }
    // Every line until the reader answers false, "|"-joined.
    std::u32string lines() {
        std::u32string all;
        // Bounds the loop in case the reader does not answer false.
        for (int guard = 0; guard < 100; ++guard) {
            out.text.clear();
            if (!LineReader_readLine(engine, &reader, &output)) break;
            all += out.text + U"|";
        }
        return all;
    }
};

TEST_F(LineReaderTest, EveryLineEndEndsOneLine) {
    start(U"a\r\nb\rc\n\nd", 0);
    EXPECT_EQ(lines(), U"a|b|c||d|");
    // Four line ends make five lines: CR LF counts once, and d is closed by the end of the data.
    EXPECT_EQ(reader.lineNumber, 4u);
    EXPECT_EQ(lastError(), QU_ERR_NONE);  // the end of the data is no error
    start(U"x\u2028y\u2029z", 0);
    EXPECT_EQ(lines(), U"x|y|z|");
}

TEST_F(LineReaderTest, FlagsTable) {
    struct Case {
        std::u32string text;
        uint32_t flags;
        std::u32string lines;
    };
    // Emptiness is judged after trimming: in the last row three blanks shrink to nothing and the
    // line is skipped. Kept ends are stored as they came, CR LF as two code points.
    const Case cases[] = {
        {U"a\r\nb\rc\n\nd", kLineSkipEmpty, U"a|b|c|d|"},
        {U"  x  \n", kLineSkipLeadingBlanks | kLineTrimTrailingBlanks, U"x|"},
        {U" \t x y\u00A0 \n", kLineSkipLeadingBlanks, U"x y\u00A0 |"},
        {U"  x  ", kLineTrimTrailingBlanks, U"  x|"},
        {U"a\r\n", kLineKeepEnd, U"a\r\n|"},
        {U"a\rb\n", kLineKeepEnd, U"a\r|b\n|"},
        {U"\u2028a", kLineSkipEmpty, U"a|"},
        {U"\r\n\r\na", kLineSkipEmpty, U"a|"},
        {U"   \n\nq", kLineSkipEmpty | kLineTrimTrailingBlanks, U"q|"},
    };
    for (const Case& c : cases) {
        start(c.text, c.flags);
        EXPECT_EQ(lines(), c.lines) << c.flags;
    }
}

TEST_F(LineReaderTest, StaysAtTheEndUntilGivenAnotherSource) {
    start(U"last", 0);
    EXPECT_EQ(lines(), U"last|");
    // Four code points were read, so the source could now hand out the newline at index 4. The
    // pending end mark keeps the reader from asking.
    source.text = U"more\n";  // the reader no longer reads
    out.text.clear();
    EXPECT_FALSE(LineReader_readLine(engine, &reader, &output));
    EXPECT_EQ(reader.pending, kLineEndOfSource);
}

TEST_F(LineReaderTest, TextLeftByTheCallerCounts) {
    start(U"\nb\n", kLineSkipEmpty);
    out.text = U">";
    EXPECT_TRUE(LineReader_readLine(engine, &reader, &output));  // not empty: the empty line is returned
    EXPECT_EQ(out.text, U">");
    EXPECT_TRUE(LineReader_readLine(engine, &reader, &output));
    EXPECT_EQ(out.text, U">b");
}

TEST_F(LineReaderTest, AFailedReadIsNotTheEndOfTheData) {
    start(U"abc\ndef\n", 0);
    // Reads 0 to 5 deliver abc, the newline and de; the next one fails.
    source.failAt = 6;
    out.text.clear();
    EXPECT_TRUE(LineReader_readLine(engine, &reader, &output));
    EXPECT_EQ(out.text, U"abc");
    out.text.clear();
    EXPECT_FALSE(LineReader_readLine(engine, &reader, &output));  // 'de' is no whole line
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
    EXPECT_EQ(reader.pending, kLineEndOfSource);
}

TEST_F(LineReaderTest, AFailedAppendFails) {
    start(U"abcdef\n", 0);
    // The fourth append is refused, and the call fails instead of returning abc as a line.
    out.limit = 3;
    EXPECT_FALSE(LineReader_readLine(engine, &reader, &output));
}

}  // namespace
}  // namespace qu

/*
 * Checks the line reader from two sides and compares its lines as one "|"-joined string. The first
 * half calls LineReader_readLine with a scripted code point source and an output that can be made
 * to fail, so the tests control what is read and appended. The second half calls
 * TextUtils_readLine on engine objects and collects the bytes it puts out. A reader carries its
 * state from call to call, and false can mean the end of the data or a failure, so many tests look
 * at the last error afterwards.
 */
#include "base/text/line_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/charset/charset_object.h"
#include "base/charset/charset_registry.h"
#include "base/text/text_utils.h"
#include "core/object/in_place.h"
#include "core/stream/callback_stream.h"
#include "core/engine_test_support.h"
#include "core/stream/memory_storage.h"
#include "core/stream/memory_stream.h"
#include "core/serial/object_reader.h"
#include "core/stream/storage.h"
#include "core/stream/stream_base.h"
#include "core/text/text_reader.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// Code points handed out one by one; the end records QU_ERR_END_OF_DATA, or
// QU_ERR_IO_FAILURE from `failAt` on, as stream sources do.
struct ScriptedSource {
    std::u32string text;
    size_t next = 0;
    size_t failAt = std::u32string::npos;

    // Clears the error first, so what is found afterwards belongs to this read. `failAt` is tested
    // before the end of the text: with 6, indexes 0 to 5 are handed out and the next read fails.
    // Both endings return kLineEndOfSource, so only the error tells them apart.
    static uint32_t read(EngineCore* engine, void* self) {
        auto* source = static_cast<ScriptedSource*>(self);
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

// `position` and `cut` work as a pair: the position is the number of code points held, and cutting
// back to it drops what was appended since. `isEmpty` looks at the whole text, including what was
// there before the line began.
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

    // A new source puts `next` and `failAt` back to their defaults, so a test sets `failAt` after
    // this call. The reader is built anew because `source` keeps its address and an old reader
    // would still hold its earlier state.
    void start(std::u32string text, uint32_t flags) {
        source = ScriptedSource{std::move(text)};
        reader = LineReader{flags, 0, &source, ScriptedSource::read, 0};
    }
    // Every line until the reader answers false, "|"-joined.
    std::u32string lines() {
        std::u32string all;
        // The bound ends the loop should the reader never answer false. The text is cleared before
        // each call because leftover text would become part of the next line.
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
    // Four line ends make five lines: \r\n counts once, and `d`, which the data ends, adds nothing
    // to the number.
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
    // Flags act together: trimming turns three blanks into an empty line, which kLineSkipEmpty
    // then drops, so `   \n\nq` gives only `q`. kLineKeepEnd keeps the end as it was read, two
    // code points for \r\n and one for a lone \r.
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
    // `next` is 4 here, so another read would hand out the \n at index 4 and the reader would
    // return an empty line. The false below shows that the source was not asked.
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
    // Indexes 0 to 5 give `abc`, the line end and `de`; the seventh read fails. A last line cut
    // short by the end of the data is returned, one cut short by a failure is not.
    source.failAt = 6;
    out.text.clear();
    EXPECT_TRUE(LineReader_readLine(engine, &reader, &output));
    EXPECT_EQ(out.text, U"abc");
    out.text.clear();
    EXPECT_FALSE(LineReader_readLine(engine, &reader, &output));  // 'de' is no whole line
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
    EXPECT_EQ(reader.pending, kLineEndOfSource);
}

TEST_F(LineReaderTest, WhatFollowsAReturnIsKeptWhateverItIs) {
    struct Case {
        std::u32string text;
        std::u32string lines;
    };
    const Case cases[] = {
        {std::u32string(U"a\r") + U'\0' + U"b", std::u32string(U"a|") + U'\0' + U"b|"},
        {std::u32string(U"a\r") + U'\0', std::u32string(U"a|") + U'\0' + U"|"},
        {U"a\r\U0010FFFF", U"a|\U0010FFFF|"},
        {U"a\r\u2028b", U"a||b|"},
    };
    for (const Case& c : cases) {
        start(c.text, 0);
        EXPECT_EQ(lines(), c.lines);
    }
}

TEST_F(LineReaderTest, WhatIsNoCodePointReadsAsTheReplacement) {
    // Each value follows a \r, so the reader meets it while looking for \n and has to replace it
    // on that path too.
    for (uint32_t value : {0x110000u, 0x80000000u, 0xFFFFFFFEu}) {
        std::u32string text = U"a\r";
        text += char32_t(value);
        text += U"b\nc";
        start(text, 0);
        EXPECT_EQ(lines(), U"a|\uFFFDb|c|") << value;
    }
}

TEST_F(LineReaderTest, AFailedAppendFails) {
    start(U"abcdef\n", 0);
    out.limit = 3;
    EXPECT_FALSE(LineReader_readLine(engine, &reader, &output));
}

// ---- Over the engine's streams -------------------------------------------------
class StreamLineTest : public test::EngineTest {
protected:
    LineReader reader{};
    ByteBuffer output{};

    void TearDown() override {
        // Freed before the base TearDown runs, since the free needs the engine.
        CoreServices_free(engine, output.bytes);
        test::EngineTest::TearDown();
    }
    // Every line until the reader answers false, "|"-joined, from an empty
    // output each time.
    std::string lines(void* source) {
        std::string all;
        for (int guard = 0; guard < 100; ++guard) {
            output.length = 0;
            if (!TextUtils_readLine(engine, &reader, source, &output, nullptr)) break;
            all.append(reinterpret_cast<const char*>(output.bytes), output.length);
            all += "|";
        }
        return all;
    }
};

// One reader goes through all four sources without being reset. Each source has another address
// than the one before it, and that makes the reader start afresh.
TEST_F(StreamLineTest, EverySourceTypeGivesTheSameLines) {
    const std::string text = "a\r\nb\rc\n\n\u00e9";
    const char* expected = "a|b|c||\u00e9|";

    MemoryInputStream stream;
    ASSERT_TRUE(MemoryInputStream_init(engine, &stream, text.data(), text.size()));
    EXPECT_EQ(lines(&stream), expected) << "input stream";
    EXPECT_EQ(reader.lineNumber, 4u);
    EXPECT_EQ(lastError(), QU_ERR_NONE);
    InPlace_destroy(engine, &stream);

    auto* storage = static_cast<Storage*>(
        TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kMemoryStorageTypeId)));
    ASSERT_NE(storage, nullptr);
    ASSERT_EQ(Storage_write(engine, storage, text.data(), text.size()), text.size());
    ASSERT_TRUE(Storage_seek(engine, storage, 0, kSeekFromStart));
    EXPECT_EQ(lines(storage), expected) << "storage";
    TypeRegistry_destroyObject(engine, storage);

    ASSERT_TRUE(MemoryInputStream_init(engine, &stream, text.data(), text.size()));
    ObjectReader objectReader;
    ObjectReaderParams params{&stream.base, 0};
    ASSERT_TRUE(InPlace_constructWith(engine, &objectReader, sizeof objectReader, &ObjectReader_classTable, &params,
                                      sizeof params));
    EXPECT_EQ(lines(&objectReader), expected) << "object reader";
    InPlace_destroy(engine, &objectReader);
    InPlace_destroy(engine, &stream);

    // A text reader reads in its own charset.
    const char16_t wide[] = u"a\r\nb\rc\n\n\u00e9";
    // `sizeof` counts the terminating char16_t, whose two bytes are left out. The array has the
    // machine's byte order, so it is UTF-16LE on a little-endian machine.
    ASSERT_TRUE(MemoryInputStream_init(engine, &stream, wide, sizeof wide - 2));
    TextReader textReader;
    ASSERT_TRUE(TextReader_init(engine, &textReader, &stream.base, CharsetRegistry_byId(engine, kCharsetUtf16Le), 0));
    EXPECT_EQ(lines(&textReader), expected) << "text reader";
    EXPECT_EQ(lastError(), QU_ERR_NONE);
    InPlace_destroy(engine, &textReader);
    InPlace_destroy(engine, &stream);
}

TEST_F(StreamLineTest, TheLineGoesBehindTheCallersTextInTheOutputCharset) {
    const std::string text = "  \u00e9 x \t\nnext";
    MemoryInputStream stream;
    ASSERT_TRUE(MemoryInputStream_init(engine, &stream, text.data(), text.size()));
    const uint8_t before[] = {0, '>'};
    ASSERT_TRUE(ByteBuffer_append(engine, 2, &output, before, 2));
    reader.flags = kLineSkipLeadingBlanks | kLineTrimTrailingBlanks;
    ASSERT_TRUE(TextUtils_readLine(engine, &reader, &stream, &output, CharsetRegistry_byId(engine, kCharsetUtf16Be)));
    // `>`, é, the blank and `x` make four units, 8 bytes. The leading blanks are skipped although
    // the output already holds text. The length is given because the expected string contains
    // zeros.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(output.bytes), output.length),
              std::string("\0>\0\xE9\0 \0x", 8));
    InPlace_destroy(engine, &stream);
}

struct FailingSource {
    int calls = 0;
    // The first call gives a line and a half; the second reports more bytes
    // than were asked for, which the stream takes for bad data.
    static uint64_t read(void* buffer, uint64_t size, void* self) {
        auto* source = static_cast<FailingSource*>(self);
        if (source->calls++ > 0) return size + 1;
        std::memcpy(buffer, "one\ntw", 6);
        return 6;
    }
};

TEST_F(StreamLineTest, AFailedReadInTheMiddleIsAFailure) {
    FailingSource failing;
    StreamCallbackParams params{reinterpret_cast<void*>(FailingSource::read), &failing};
    void* stream = Stream_create(engine, kCallbackInputStreamTypeId, &params, sizeof params);
    ASSERT_NE(stream, nullptr);
    // `tw` has been read when the second call fails; it is dropped, not returned as a last line.
    EXPECT_EQ(lines(stream), "one|");
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
    output.length = 0;
    EXPECT_FALSE(TextUtils_readLine(engine, &reader, stream, &output, nullptr));  // stays at the end
    TypeRegistry_destroyObject(engine, stream);

    // 0x80 cannot start a UTF-8 sequence. The literal is split because `\x80c` would be read as
    // one hex escape.
    const std::string malformed = "ok\nab\x80" "c\n";
    MemoryInputStream memory;
    ASSERT_TRUE(MemoryInputStream_init(engine, &memory, malformed.data(), malformed.size()));
    EXPECT_EQ(lines(&memory), "ok|");
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    InPlace_destroy(engine, &memory);

    // Data that ends inside a sequence: the last line is not whole.
    const std::string cut = "ok\nab\xE2\x82";
    ASSERT_TRUE(MemoryInputStream_init(engine, &memory, cut.data(), cut.size()));
    // The source has the same address as the one before, at whose end the reader still stands, so
    // only a new reader reads again.
    reader = LineReader{};
    EXPECT_EQ(lines(&memory), "ok|");
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    InPlace_destroy(engine, &memory);

    // A little-endian mark before a UTF-16BE text fails the read with no
    // error of the codec's own: that is bad input, not an empty text.
    const uint8_t contrary[] = {0xFF, 0xFE, 'o', 0, 'k', 0, '\n', 0};
    ASSERT_TRUE(MemoryInputStream_init(engine, &memory, contrary, sizeof contrary));
    TextReader textReader;
    ASSERT_TRUE(TextReader_init(engine, &textReader, &memory.base, CharsetRegistry_byId(engine, kCharsetUtf16Be), 0));
    EXPECT_EQ(lines(&textReader), "");
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    InPlace_destroy(engine, &textReader);
    InPlace_destroy(engine, &memory);
}

// A decoded 0xFFFFFFFF (a UTF-32 unit, or an undefined windows-1252 byte
// with no replacement) is text, not the end: the lines after it are kept.
TEST_F(StreamLineTest, ADecodedAllOnesValueIsNotTheEnd) {
    struct Case {
        uint32_t charset;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {kCharsetUtf32Le, {'a', 0, 0, 0, '\n', 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'b', 0, 0, 0, '\n', 0, 0, 0, 'c', 0, 0, 0}},
        {kCharsetWindows1252, {'a', '\n', 0x81, 'b', '\n', 'c'}},
    };
    for (const Case& c : cases) {
        MemoryInputStream memory;
        ASSERT_TRUE(MemoryInputStream_init(engine, &memory, c.bytes.data(), c.bytes.size()));
        TextReader textReader;
        ASSERT_TRUE(TextReader_init(engine, &textReader, &memory.base, CharsetRegistry_byId(engine, c.charset),
                                    QU_NO_CODE_POINT));
        // `textReader` can get the same address on each pass, so the reader is reset to keep the
        // end of the last pass from carrying over.
        reader = LineReader{};
        // EF BF BD is U+FFFD in UTF-8: the value is replaced, `b` stays on its line and `c` still
        // follows.
        EXPECT_EQ(lines(&textReader), "a|\xEF\xBF\xBD" "b|c|") << c.charset;
        EXPECT_EQ(lastError(), QU_ERR_NONE);
        InPlace_destroy(engine, &textReader);
        InPlace_destroy(engine, &memory);
    }
}

// A charset is an engine object but no source of text. The reader's source is still null
// afterwards, so a refused object is not recorded in it.
TEST_F(StreamLineTest, OtherObjectsAreRefused) {
    void* charset = TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kCharsetTypeId));
    ASSERT_NE(charset, nullptr);
    EXPECT_FALSE(TextUtils_readLine(engine, &reader, charset, &output, nullptr));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT_KIND);
    EXPECT_EQ(reader.source, nullptr);
    TypeRegistry_destroyObject(engine, charset);
}

}  // namespace
}  // namespace qu

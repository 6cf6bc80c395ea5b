// The lexer base: surrogate handling, typed values, streams with refill and
// BOM, positions, failing reads; and the U32Array its state stack uses.
#include <cstring>
#include <string>

#include "core/memory/u32_array.h"
#include "core/stream/memory_storage.h"
#include "core/stream/storage.h"
#include "tests/document/json/json_test_support.h"

namespace qu::test {
namespace {

// Works on two kinds of token: `token`, made by hand for the value tests, and `lexer->current`,
// which the scanning tests read after each nextToken. The engine, lexer and printer come from
// JsonTest.
class LexerTest : public JsonTest {
protected:
    LexerToken* token = nullptr;
    void SetUp() override {
        JsonTest::SetUp();
        token = Lexer_newToken(engine, lexer);
        ASSERT_NE(token, nullptr);
    }
    void TearDown() override {
        // Goes before the base teardown, because the release still needs the engine and the lexer.
        LexerToken_release(engine, lexer, token);
        JsonTest::TearDown();
    }
    // Reads the value as a C string, so it stops at the first 0 byte. Values with an embedded 0
    // are checked through valueLength instead.
    std::string value() { return reinterpret_cast<const char*>(LexerToken_valueText(engine, token)); }
    // The storage whose reads come from `text`, or fail when `fails`.
    Storage* storage(const std::string& text) {
        auto* s = static_cast<Storage*>(create(QU_TYPE_MEMORY_STORAGE));
        Storage_write(engine, s, text.data(), text.size());
        // Back to the start, so that a scan reads the text from its first byte. The caller
        // destroys the storage.
        Storage_seek(engine, s, 0, kSeekFromStart);
        return s;
    }
    // Drains the lexer and joins the token codes with commas. The code that stops the loop is
    // included: 0 for the end, a negative one for an error. So "[1,2]" gives "9,3,11,3,10,0".
    std::string tokens() {
        std::string out;
        for (;;) {
            int32_t code = Lexer_methods(lexer)->nextToken(engine, lexer);
            out += std::to_string(code);
            if (code <= 0) return out;
            out += ',';
        }
    }
};

// A high surrogate can't be written until the next unit is known. 0xD83D then 0xDE00 combine to
// U+1F600, four bytes of UTF-8. A half without its partner becomes U+FFFD (EF BF BD) and leaves
// one message, and the unit after it is still handled in its own right: after 0xD800, the pair
// 0xD801 0xDC01 still gives U+10401.
TEST_F(LexerTest, Utf16UnitsAndTheirSurrogates) {
    struct Case {
        std::vector<uint32_t> units;
        int32_t codePointAfter;  // appended with appendCodePoint, -1 none
        const char* value;
        const char* messages;
    } cases[] = {
        {{0xD83D, 0xDE00}, -1, "\xF0\x9F\x98\x80", ""},
        {{0xD83D}, 'x', "\xEF\xBF\xBDx", "missing low surrogate after \\uD83D\n"},
        {{0xDC00}, -1, "\xEF\xBF\xBD", "missing high surrogate before \\uDC00\n"},
        {{0xD800, 0x41}, -1, "\xEF\xBF\xBD" "A", "missing low surrogate after \\uD800\n"},
        {{0xD800, 0xD801, 0xDC01}, -1, "\xEF\xBF\xBD\xF0\x90\x90\x81", "missing low surrogate after \\uD800\n"},
        {{0xE9}, -1, "\xC3\xA9", ""},
    };
    for (const Case& c : cases) {
        // Value and messages are both emptied, so that each case is compared with its own output
        // alone.
        LexerToken_clearValue(engine, token);
        StringPrinter_clear(engine, printer);
        for (uint32_t unit : c.units) ASSERT_TRUE(LexerToken_appendUtf16Unit(engine, token, unit));
        // A whole code point also settles a waiting high surrogate: 0xD83D followed by 'x' gives
        // U+FFFD and then x.
        if (c.codePointAfter >= 0) {
            ASSERT_TRUE(LexerToken_appendCodePoint(engine, token, uint32_t(c.codePointAfter)));
        }
        // Messages may still sit in the text printer's buffer; the flush brings them to where
        // messages() reads.
        TextPrinter_flush(engine, reinterpret_cast<TextPrinter*>(printer));
        EXPECT_EQ(value(), c.value);
        EXPECT_EQ(messages(), c.messages);
    }
}

TEST_F(LexerTest, TypedValues) {
    int64_t i = -5;
    // The value is passed by address whatever its kind. An integer then lies in the `value` field
    // itself, while for strings that field holds a pointer.
    ASSERT_TRUE(LexerToken_setValue(engine, token, QU_VALUE_INT64, &i));
    EXPECT_EQ(token->valueKind, QU_VALUE_INT64);
    EXPECT_EQ(int64_t(token->value), -5);
    const char* text = "borrowed";
    // The argument is the address of the pointer, not the text. A string reference is stored as an
    // ordinary string with its own copy, hence the changed kind and the different pointer below.
    ASSERT_TRUE(LexerToken_setValue(engine, token, QU_VALUE_STRING_REF, &text));
    EXPECT_EQ(token->valueKind, QU_VALUE_STRING);
    EXPECT_STREQ(reinterpret_cast<const char*>(token->value), "borrowed");
    EXPECT_NE(reinterpret_cast<const char*>(token->value), text);
    EXPECT_EQ(token->valueLength, 8u);
    // A kind that setValue does not take is refused with false.
    EXPECT_FALSE(LexerToken_setValue(engine, token, 0x140000u, &i));
    // The length is given, not measured: a, b, 0 and c count as 4, where a search for the
    // terminator would stop at 2.
    ASSERT_TRUE(LexerToken_setStringValue(engine, token, reinterpret_cast<const uint8_t*>("ab\0c"), 4));
    EXPECT_EQ(token->valueLength, 4u);
}

TEST_F(LexerTest, PositionsCountTabsAndLineEnds) {
    ASSERT_TRUE(Lexer_scanString(engine, lexer, reinterpret_cast<const uint8_t*>("\t1\r\n2\r3\n\n  4\t\t5")));
    const uint32_t expected[][2] = {{1, 9}, {2, 1}, {3, 1}, {5, 3}, {5, 17}};
    for (const auto& position : expected) {
        ASSERT_EQ(Lexer_methods(lexer)->nextToken(engine, lexer), QU_JSON_TOKEN_INTEGER);
        EXPECT_EQ(lexer->current->startLine, position[0]);
        EXPECT_EQ(lexer->current->startColumn, position[1]);
    }
    EXPECT_EQ(Lexer_methods(lexer)->nextToken(engine, lexer), QU_JSON_TOKEN_END);
    ASSERT_TRUE(Lexer_scanString(engine, lexer, reinterpret_cast<const uint8_t*>("\"ab\"")));
    ASSERT_EQ(Lexer_methods(lexer)->nextToken(engine, lexer), QU_JSON_TOKEN_STRING);
    // The end column is that of the last character, not the one after it: the quotes and two
    // letters fill columns 1 to 4. The text keeps the quotes.
    EXPECT_EQ(lexer->current->endColumn, 4u);
    EXPECT_STREQ(reinterpret_cast<const char*>(lexer->current->text), "\"ab\"");
}

// A range is scanned to its end and no further, an embedded 0 included.
TEST_F(LexerTest, RangesEndAtTheirLength) {
    // The digits after the bracket are bait: a scan past the 5 bytes would report another integer
    // before the end.
    const char bytes[] = "[1,2]9999";
    ASSERT_TRUE(Lexer_scanRange(engine, lexer, reinterpret_cast<const uint8_t*>(bytes), 5));
    EXPECT_EQ(tokens(), "9,3,11,3,10,0");
    const char withZero[] = {'"', 'a', 0, 'b', '"'};
    ASSERT_TRUE(Lexer_scanRange(engine, lexer, reinterpret_cast<const uint8_t*>(withZero), 5));
    ASSERT_EQ(Lexer_methods(lexer)->nextToken(engine, lexer), QU_JSON_TOKEN_STRING);
    // The value is a, 0, b without the quotes, so the 0 neither ends the string nor gets lost.
    EXPECT_EQ(lexer->current->valueLength, 3u);
    // The literal is split because a hex escape takes every hex digit that follows, and would
    // swallow the 1.
    const char bom[] = "\xEF\xBB\xBF" "1";
    ASSERT_TRUE(Lexer_scanRange(engine, lexer, reinterpret_cast<const uint8_t*>(bom), 4));
    EXPECT_EQ(Lexer_methods(lexer)->nextToken(engine, lexer), -1);  // kept: only streams drop the BOM
}

TEST_F(LexerTest, StreamsRefillDropTheBomAndGrowForLongTokens) {
    std::string longString = "\"" + std::string(3000, 'x') + "\"";
    // Both the 3002-byte string and the run of 700 spaces are longer than the lexer's 512-byte
    // buffer, so refills fall inside a token as well as between tokens.
    std::string text = "\xEF\xBB\xBF[" + longString + ",  12345678901234 ," + std::string(700, ' ') + "true]";
    Storage* source = storage(text);
    ASSERT_TRUE(Lexer_scanStream(engine, lexer, source, nullptr, 0));
    EXPECT_EQ(tokens(), "9,1,11,3,11,2,10,0");
    // The two bytes passed here are scanned ahead of what the stream delivers.
    ASSERT_TRUE(Lexer_scanStream(engine, lexer, source, reinterpret_cast<const uint8_t*>("[1"), 2));
    Storage_seek(engine, source, 0, kSeekFromStart);
    EXPECT_EQ(Lexer_methods(lexer)->nextToken(engine, lexer), QU_JSON_TOKEN_ARRAY_OPEN);
    TypeRegistry_destroyObject(engine, source);
    clearError();
    // A printer is neither a storage nor an input stream, so the scan is refused at the start. The
    // error was cleared just before, so the code read next belongs to this call.
    EXPECT_FALSE(Lexer_scanStream(engine, lexer, printer, nullptr, 0));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT_KIND);
}

// Reports failure by its return value alone and sets no error. The I/O error the test finds is
// therefore raised by the code that called the read.
uint64_t Failing_read(EngineCore*, Storage*, void*, uint64_t) { return UINT64_MAX; }

// A read that fails fails the scan instead of ending the input quietly.
TEST_F(LexerTest, AFailingReadFailsTheScan) {
    Storage* source = storage("[1,2]");
    // Copies the whole table and replaces one entry, then points only this object at the copy.
    // Other storages keep the shared table unchanged.
    StorageMethods failing = *Storage_methods(source);
    failing.read = Failing_read;
    const MethodTable* saved = source->base.methods;
    source->base.methods = &failing.header;
    // Starting the scan succeeds although reads fail, and the bracket is still delivered from the
    // bytes given here.
    ASSERT_TRUE(Lexer_scanStream(engine, lexer, source, reinterpret_cast<const uint8_t*>("[1"), 2));
    clearError();
    EXPECT_EQ(Lexer_methods(lexer)->nextToken(engine, lexer), QU_JSON_TOKEN_ARRAY_OPEN);
    EXPECT_EQ(Lexer_methods(lexer)->nextToken(engine, lexer), -1);  // "1" may go on: the read decides
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
    // The object gets its real table back before it is destroyed, since the copy lives only in
    // this function.
    source->base.methods = saved;
    TypeRegistry_destroyObject(engine, source);
}

// A memory input stream says its data ended; that ends the text, whereas a
// read that fails for another reason still fails the scan.
bool Broken_readByte(EngineCore* engine, InputStream*, uint8_t*) { return Error_fail(engine, QU_ERR_IO_FAILURE); }

TEST_F(LexerTest, TheEndOfAnInputStreamIsTheEndOfTheText) {
    std::string text = "[";  // several refills of the 512-byte buffer
    for (int i = 0; i < 700; ++i) text += (i ? ",{\"n\":" : "{\"n\":") + std::to_string(i) + "}";
    text += "]";
    // Parsing the same text from memory gives the result that the streamed parse has to match.
    ASSERT_TRUE(parse(text));
    std::string expected = canonical(root());
    struct Case {
        // The text comes wholly from the stream, split between prefix and stream, or wholly from
        // the prefix with an empty stream behind it.
        std::string prefix, streamed, expected;
    } cases[] = {{"", text, expected}, {"[1,", "2,3]", "[1,2,3]"}, {"[1,2,3]", "", "[1,2,3]"}};
    for (const Case& c : cases) {
        MemoryStreamParams params{reinterpret_cast<const uint8_t*>(c.streamed.data()), c.streamed.size()};
        void* stream = TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, QU_TYPE_MEMORY_INPUT_STREAM),
                                                     &params, sizeof params);
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(Lexer_scanStream(engine, lexer, stream, reinterpret_cast<const uint8_t*>(c.prefix.data()),
                                     uint32_t(c.prefix.size())));
        EXPECT_TRUE(parseScanned()) << c.prefix << messages();
        EXPECT_EQ(canonical(root()), c.expected) << c.prefix;
        // Repeats the scan on the same stream with a readByte that fails. "[1" is an unfinished
        // array and would not parse in either case, so it is the error code that tells a failed
        // read from the end of the data.
        if (c.prefix.empty()) {
            auto* in = static_cast<InputStream*>(stream);
            const InputStreamMethods* saved = in->methods;
            InputStreamMethods broken = *saved;
            broken.readByte = Broken_readByte;
            in->methods = &broken;
            ASSERT_TRUE(Lexer_scanStream(engine, lexer, stream, reinterpret_cast<const uint8_t*>("[1"), 2));
            clearError();
            EXPECT_FALSE(parseScanned());
            EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
            // Must come before `broken` goes out of scope, as the stream is still to be destroyed.
            in->methods = saved;
        }
        TypeRegistry_destroyObject(engine, stream);
    }
}

TEST_F(LexerTest, StatesAndDetach) {
    // An empty state stack reads as state 0.
    EXPECT_EQ(Lexer_currentState(engine, lexer), 0u);
    ASSERT_TRUE(Lexer_pushState(engine, lexer, 4));
    EXPECT_EQ(Lexer_currentState(engine, lexer), 4u);
    EXPECT_TRUE(Lexer_popState(engine, lexer));
    // A reset leaves exactly one entry, the given state, rather than an empty stack.
    Lexer_resetStates(engine, lexer, 2);
    EXPECT_EQ(lexer->states.count, 1u);
    ASSERT_TRUE(Lexer_scanString(engine, lexer, reinterpret_cast<const uint8_t*>("[")));
    EXPECT_EQ(Lexer_methods(lexer)->nextToken(engine, lexer), QU_JSON_TOKEN_ARRAY_OPEN);
    // Detaching drops the current token and the states. The lexer stays usable and just reports
    // the end.
    ASSERT_TRUE(Lexer_detach(engine, lexer));
    EXPECT_EQ(lexer->current, nullptr);
    EXPECT_EQ(Lexer_currentState(engine, lexer), 0u);
    EXPECT_EQ(Lexer_methods(lexer)->nextToken(engine, lexer), QU_JSON_TOKEN_END);
}

TEST_F(LexerTest, WarmTokensAreRecycled) {
    ASSERT_TRUE(Lexer_scanString(engine, lexer, reinterpret_cast<const uint8_t*>("[\"a\",\"b\",\"c\"]")));
    // The bracket and "a" are fetched first, so that the blocks the lexer needs exist before the
    // count is taken. The five fetches after it use up the remaining tokens, and the number of
    // live blocks must be the same afterwards.
    Lexer_methods(lexer)->nextToken(engine, lexer);
    Lexer_methods(lexer)->nextToken(engine, lexer);
    int64_t blocks = CountingMemory::liveBlocks;
    for (int i = 0; i < 5; ++i) Lexer_methods(lexer)->nextToken(engine, lexer);
    EXPECT_EQ(CountingMemory::liveBlocks, blocks);
}

class U32ArrayTest : public EngineTest {};

TEST_F(U32ArrayTest, GrowsByTheRuleAndKeepsItsItemsOnFailure) {
    // An all-zero array is a valid empty one and needs no other setup.
    U32Array array{};
    ASSERT_TRUE(U32Array_reserve(engine, &array, 10));
    EXPECT_EQ(array.capacity, 10u);
    // Asking for less than the capacity succeeds without any growth.
    EXPECT_TRUE(U32Array_reserve(engine, &array, 4));
    const uint32_t values[] = {1, 2, 3};
    // Four times 3 makes 12 items. The fourth append exceeds 10 and grows the array to 15, half as
    // much again, not to the bare 12.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(U32Array_append(engine, &array, values, 3));
    EXPECT_EQ(array.capacity, 15u);
    // With a null source the new items are zeros: the count goes from 12 to 14 and item 13 reads
    // 0.
    ASSERT_TRUE(U32Array_append(engine, &array, nullptr, 2));
    EXPECT_EQ(array.count, 14u);
    EXPECT_EQ(array.items[13], 0u);
    EXPECT_EQ(array.items[11], 3u);
    // Makes the next allocation fail. 14 + 3 is 17, more than the capacity of 15, so this append
    // has to allocate. Its failure must leave count and capacity as they were.
    CountingMemory::failAfter = 0;
    EXPECT_FALSE(U32Array_append(engine, &array, values, 3));
    CountingMemory::failAfter = -1;
    EXPECT_EQ(array.count, 14u);
    EXPECT_EQ(array.capacity, 15u);
    // The array struct is a local, but its items are an engine allocation that the test has to
    // free.
    CoreServices_free(engine, array.items);
}

}  // namespace
}  // namespace qu::test

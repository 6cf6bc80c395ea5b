// The JSON dialect, the exact diagnostics, numbers and nesting limits.
#include <cfloat>
#include <cmath>

#include "core/type/class_kit.h"
#include "tests/document/json/json_test_support.h"

namespace qu::test {
namespace {

// Feeds short texts to the JSON parser and compares what comes out with literals: the canonical
// print of the value, the exact messages, the subtype and the last error code. Table-driven tests
// go through the fixture's parse(), which joins lexer, parser, builder and printer. Others create
// the parser from the type registry with parameters of their own, to check how it refuses bad ones
// or how it behaves when its event sink says no. The fixture's objects are reused from text to
// text, so a test that drives the parser itself has to scan, reset the builder and clear the
// printer first.
class JsonParserTest : public JsonTest {};

// An empty `message` stands for a text that is refused without any message.
struct MessageCase {
    const char* text;
    const char* message;
};

TEST_F(JsonParserTest, TheDiagnosticsWordForWord) {
    // Lines and columns count from 1, and the end of the text is one past its last byte, so "["
    // fails at 1:2. Errors in the grammar carry the source name; errors in a single token carry
    // "<>" instead. An unterminated string or a number out of range is reported at its first
    // character, but "[1.]" at the dot.
    const MessageCase cases[] = {
        {"[1,]", "t.json:1:4: error: invalid symbol\n"},
        {"{\"a\":1,}", "t.json:1:8: error: expected a string\n"},
        {"{,}", "t.json:1:2: error: unexpected ','\n"},
        {"[,1]", "t.json:1:2: error: unexpected ','\n"},
        {"{\"a\" 1}", "t.json:1:6: error: expected a ':'\n"},
        {"{\"a\":1 2}", "t.json:1:8: error: expected a '}'\n"},
        {"{1:2}", "t.json:1:2: error: expected a string\n"},
        {"[1 2]", "t.json:1:4: error: expected a ']' or ','\n"},
        {"[", "t.json:1:2: error: unexpected end of file\n"},
        {"", "t.json:1:1: error: unexpected end of file\n"},
        {"]", "t.json:1:1: error: invalid symbol\n"},
        {"\n  :", "t.json:2:3: error: invalid symbol\n"},
        {"nul", "<>:1:1: invalid character 'n'.\n"},
        {"[1.]", "<>:1:3: invalid character '.'.\n"},
        {"[1e]", "<>:1:3: invalid character 'e'.\n"},
        {"\x01", "<>:1:1: invalid character '\x01'.\n"},
        {"\"abc", "<>:1:1: unterminated string.\n"},
        {" \"a\nb\"", "<>:1:2: unterminated string.\n"},
        {"\"a\\", "<>:1:1: trailing escape.\n"},
        {"1e400", "<>:1:1: number out of range.\n"},
        {"[-1e400]", "<>:1:2: number out of range.\n"},
        {"1 2", ""},
        {"{} {}", ""},
    };
    // The comparison is exact, so each parse has to start with no message left from the case
    // before.
    for (const MessageCase& c : cases) {
        EXPECT_FALSE(parse(c.text)) << c.text;
        EXPECT_EQ(messages(), c.message) << c.text;
    }
}

TEST_F(JsonParserTest, ANullSourceNamePrintsEmpty) {
    EXPECT_FALSE(parse("[1,]", nullptr));
    EXPECT_EQ(messages(), ":1:4: error: invalid symbol\n");
}

// A null `canonical` marks a text that must be refused.
struct ValueCase {
    const char* text;
    const char* canonical;
};

TEST_F(JsonParserTest, TheDialectsValues) {
    const ValueCase cases[] = {
        {"TRUE", "true"},
        {"False", "false"},
        {"nUlL", "null"},
        {"+12", "12"},
        {"0012", "12"},
        {"-0", "0"},
        {".5", "0.5"},
        {"-.5e+1", "-5"},
        {"1E2", "100"},
        {"\"\\uD83D\\uDE00\"", "\"\xF0\x9F\x98\x80\""},
        {"\"\\x41\\101\"", "\"AA\""},
        {"\"\\a\\b\\f\\n\\r\\t\\v\"", "\"\\u0007\\u0008\\u000c\\u000a\\u000d\\u0009\\u000b\""},
        {"\"a\\\nb\\\r\nc\\\rd\"", "\"abcd\""},
        {"\"\\u12\"", "\"u12\""},
        {"\"\\q\\\"\\/\"", "\"q\\\"/\""},
        {"\"\\777\"", "\"\xC7\xBF\""},
        {"\"a\\u0000b\"", "\"a\""},
        {"\"a\\0b\"", "\"a\""},
        {"\"tab\there\"", "\"tab\\u0009here\""},
        {"{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":3,\"b\":2}"},
        {" [ [ ] , { } ] ", "[[],{}]"},
        {"truex", nullptr},
    };
    for (const ValueCase& c : cases) {
        bool ok = parse(c.text);
        // Leaves the round before the comparison below, since comparing a string with a null
        // pointer is undefined.
        if (!c.canonical) {
            EXPECT_FALSE(ok) << c.text;
            continue;
        }
        ASSERT_TRUE(ok) << c.text << ": " << messages();
        EXPECT_EQ(canonical(root()), c.canonical) << c.text;
    }
}

// Integers never wrap: INT64, else UINT64, else a double.
TEST_F(JsonParserTest, IntegersKeepTheirValueByRange) {
    // Each pair sits on both sides of a border: 2^63 - 1 is the last INT64 and 2^64 - 1 the last
    // UINT64. Below -2^63 there is no unsigned range to fall back on, so the value becomes a
    // double at once.
    struct Case {
        const char* text;
        uint32_t subtype;
        const char* canonical;
    } cases[] = {
        {"9223372036854775807", QU_JSON_INT64, "9223372036854775807"},
        {"-9223372036854775808", QU_JSON_INT64, "-9223372036854775808"},
        {"9223372036854775808", QU_JSON_UINT64, "9223372036854775808"},
        {"18446744073709551615", QU_JSON_UINT64, "18446744073709551615"},
        {"18446744073709551616", QU_JSON_DOUBLE, "1.8446744073709552e+19"},
        {"-9223372036854775809", QU_JSON_DOUBLE, "-9.2233720368547758e+18"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(parse(c.text)) << c.text;
        // INT64 and UINT64 print alike, so the canonical text alone would not show which one was
        // chosen.
        EXPECT_EQ(root()->subtype, c.subtype) << c.text;
        EXPECT_EQ(canonical(root()), c.canonical) << c.text;
    }
}

// Decimal literals are converted correctly rounded.
TEST_F(JsonParserTest, DecimalsAreCorrectlyRounded) {
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and the tie goes to the even one,
    // 9007199254740992. 1e-400 is too small for a double and quietly becomes zero, while 1e400 is
    // an error in the table of diagnostics.
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"3.141592653589793", 3.141592653589793},
        {"1.7976931348623157e308", DBL_MAX},
        {"2.2250738585072014e-308", DBL_MIN},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"0.1", 0.1},
        {"1e-400", 0.0},
        {"9007199254740993.0", 9007199254740992.0},
        {"1e23", 1e23},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(parse(c.text)) << c.text;
        // Compared for equality and not within a tolerance, because a result one unit off in the
        // last place is already wrong.
        EXPECT_EQ(JsonStore_getDouble(engine, store(), root()), c.value) << c.text;
    }
    ASSERT_TRUE(parse("-1e-400"));
    // Negative zero equals zero, so only the sign bit tells whether the minus survived the
    // underflow.
    EXPECT_TRUE(std::signbit(JsonStore_getDouble(engine, store(), root())));
}

TEST_F(JsonParserTest, NestingIsHeldTo1024Levels) {
    std::string deepest = std::string(1024, '[') + std::string(1024, ']');
    EXPECT_TRUE(parse(deepest)) << messages();
    // One bracket more than allowed. The error is expected at column 1025, the bracket that opens
    // the level too many.
    std::string deeper = std::string(1025, '[') + std::string(1025, ']');
    clearError();
    EXPECT_FALSE(parse(deeper));
    EXPECT_EQ(messages(), "t.json:1:1025: error: nesting too deep\n");
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    std::string objects;
    // None of these objects is closed. The limit has to end the parse at its 1025th level, long
    // before the end of the text and without recursion that grows with the input.
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    EXPECT_FALSE(parse(objects));
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
}

TEST_F(JsonParserTest, TheParserChecksItsParameters) {
    TypeHandle type = TypeRegistry_find(engine, kJsonParserTypeId);
    JsonParserParams params{builder, lexer, nullptr, nullptr};
    // Sixteen bytes cannot hold the four pointers of the parameter block on a 64-bit build, so no
    // constructor matches, whatever the block contains.
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, &params, 16), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
    JsonParserParams noSink{nullptr, lexer, nullptr, nullptr};
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, &noSink, sizeof noSink), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    // The printer is a real object but does not take JSON events, so the error names the kind of
    // object and not a bad argument, as it does for the null sink above.
    JsonParserParams notASink{printer, lexer, nullptr, nullptr};
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, &notASink, sizeof notASink), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT_KIND);
}

// A sink that refuses the third event stops the parse without a message.
// A sink that hands each event to a builder and refuses the one numbered
// `refuseAt` (from 1).
struct RefusingSink {
    // Set by hand, because the sink is a local variable of the test and not made by the registry.
    // The table leads to the type record, then to the class table and its queryInterface.
    const MethodTable* methods;
    JsonBuilder* builder;
    // Counts the refused event too, so after a parse that stopped in time it equals `refuseAt`.
    int events;
    int refuseAt;
};
// One template serves every entry of the event table: `Slot` picks the builder's function of the
// same name, and `Args` spells out its parameters. The count goes up before the comparison, so
// with `refuseAt` 3 the builder sees events 1 and 2 and never the third.
template <auto Slot, typename... Args>
bool forwardUnlessRefused(EngineCore* engine, void* sink, Args... args) {
    auto* s = static_cast<RefusingSink*>(sink);
    if (++s->events == s->refuseAt) return false;
    return (JsonBuilder_events.*Slot)(engine, s->builder, args...);
}
using E = IJsonEvents;
// The entries are positional and must follow the order of the members of IJsonEvents. Several
// share a signature, so two of them swapped, such as onBool and onInteger, would still compile and
// then forward to the wrong function.
const IJsonEvents kRefusingEvents = {
    forwardUnlessRefused<&E::onBool, uint32_t, const void*>,
    forwardUnlessRefused<&E::onInteger, uint32_t, const void*>,
    forwardUnlessRefused<&E::onDouble, uint32_t, const void*>,
    forwardUnlessRefused<&E::onString, uint32_t, const JsonStringEvent*>,
    forwardUnlessRefused<&E::onNull, LexerToken*>,
    forwardUnlessRefused<&E::onStartObject, LexerToken*>,
    forwardUnlessRefused<&E::onKey, const char*>,
    forwardUnlessRefused<&E::onBeginMember>,
    forwardUnlessRefused<&E::onEndMember>,
    forwardUnlessRefused<&E::onEndObject>,
    forwardUnlessRefused<&E::onStartArray, LexerToken*>,
    forwardUnlessRefused<&E::onBeginElement>,
    forwardUnlessRefused<&E::onEndElement>,
    forwardUnlessRefused<&E::onEndArray>,
};
const void* RefusingSink_queryInterface(EngineCore*, uint32_t id) {
    return id == kIJsonEventsTypeId ? &kRefusingEvents : nullptr;
}
// Nothing to do: the sink is on the stack and only borrows the builder.
void RefusingSink_destroy(EngineCore*, void*) {}
// Declared ahead because the method table points to the record, and the record reaches the method
// table through the class table.
extern const TypeRecord kRefusingSinkRecord;
const MethodTable kRefusingSinkMethods = {RefusingSink_destroy, &kRefusingSinkRecord};
const ClassTable kRefusingSinkClass = ClassKit_table(ClassKit_instanceSize<RefusingSink>, &kRefusingSinkMethods,
                                                     nullptr, {.queryInterface = RefusingSink_queryInterface});
const TypeRecord kRefusingSinkRecord = ClassKit_class(9301, QU_TYPE_ID_NONE, &kRefusingSinkClass);

TEST_F(JsonParserTest, ASinkThatReturnsFalseStopsTheParse) {
    const std::string text = "[1,[2,{\"k\":\"a long string value\"}],3]";
    // Refusing event 1 leaves the builder untouched; refusing 3 or 6 leaves it with two or five
    // events of a text it will never see finished.
    for (int refuseAt : {1, 3, 6}) {
        SCOPED_TRACE(refuseAt);
        ASSERT_TRUE(Lexer_scanRange(engine, lexer, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())));
        // The round before may have left half-built values in the builder. The reset drops them,
        // and clearing the printer makes the later check on messages speak for this round only.
        JsonBuilder_reset(engine, builder);
        StringPrinter_clear(engine, printer);
        RefusingSink sink{&kRefusingSinkMethods, builder, 0, refuseAt};
        JsonParserParams params{&sink, lexer, reinterpret_cast<TextPrinter*>(printer), "t.json"};
        void* parser = TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kJsonParserTypeId), &params,
                                                     sizeof params);
        ASSERT_NE(parser, nullptr);
        EXPECT_FALSE(JsonParser_parse(engine, static_cast<JsonParser*>(parser)));
        TypeRegistry_destroyObject(engine, parser);
        // no event after the refused one, and no message about it
        EXPECT_EQ(sink.events, refuseAt);
        // Flushed first, so that an empty result cannot be text still waiting in the printer.
        TextPrinter_flush(engine, reinterpret_cast<TextPrinter*>(printer));
        EXPECT_EQ(messages(), "");
    }
    // the builder still reads a whole text after a refused parse; the
    // fixture's teardown finds every block given back
    ASSERT_TRUE(parse(text));
    EXPECT_EQ(canonical(root()), "[1,[2,{\"k\":\"a long string value\"}],3]");
}

TEST_F(JsonParserTest, AllocationFailuresFailTheParseAndLoseNothing) {
    const std::string text = "{\"a\":[1,2.5,\"a string of some length\",null,true],\"b\":{\"c\":\"d\"}}";
    // Each round allows the parse one allocation more, which moves the failure through all its
    // steps until the budget is enough. The bound of 500 ends the loop if success never comes.
    for (int64_t budget = 0;; ++budget) {
        // Scanned outside the budget, so the failures fall on the parse alone.
        ASSERT_TRUE(Lexer_scanRange(engine, lexer, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())));
        bool ok = parseScanned("t.json", budget);
        if (ok) {
            EXPECT_EQ(canonical(root()), "{\"a\":[1,2.5,\"a string of some length\",null,true],\"b\":{\"c\":\"d\"}}");
            break;
        }
        ASSERT_LT(budget, 500);
    }
}

TEST_F(JsonParserTest, TheScalarOfATextIsTheResult) {
    ASSERT_TRUE(parse("  42  "));
    EXPECT_EQ(JsonStore_getInt64(engine, store(), root()), 42);
    // The result is a separate object that pairs the cell with its store. It now belongs to the
    // test, which has to destroy it.
    auto* value = static_cast<JsonValue*>(JsonBuilder_getResult(engine, builder));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->store, store());
    EXPECT_EQ(JsonStore_getInt64(engine, value->store, value->value), 42);
    EXPECT_EQ(root(), nullptr);  // the value took it off the stack
    TypeRegistry_destroyObject(engine, value);
}

}  // namespace
}  // namespace qu::test

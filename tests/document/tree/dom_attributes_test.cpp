// Typed attribute getters over every stored type, colours, the rectangle,
// child lookups by name, position and attribute text, and collected texts.
#include <cmath>

#include "core/memory/byte_buffer.h"
#include "tests/document/tree/dom_test_support.h"

namespace qu::test {
namespace {

// Stores attributes on one element as text or as typed values, then reads them back through the
// typed getters, the colour and rectangle readers and the child lookups. SetUp attaches a new
// element e to the document, and the tests share it as the target of their edits. setTyped writes
// the raw value with its type tag, while setAttr from the base fixture stores text, so a getter
// can be tried against both forms. Fallbacks are made visible by defaults that differ from the
// stored values.
class DomAttributeTest : public DomTest {
public:
    DomNodeRecord* e = nullptr;
    void SetUp() override {
        DomTest::SetUp();
        e = E("e");
        append(doc, e);
    }
    // The value's bytes are copied into a zeroed TypedValue, and nothing here compares T with the
    // tag. The caller must pass the matching pair, such as int32_t with kDocInt32, or the getters
    // would read the bytes as another type.
    template <class T>
    void setTyped(uint8_t type, T value) {
        TypedValue v{};
        std::memcpy(v.bytes, &value, sizeof value);
        ASSERT_TRUE(DomTree_setAttributeValue(engine, tree, e, u8("v"), nullptr, &v, type));
    }
};

// What each getter reads from one stored value; D is the default.
struct Readings {
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    // The float getter is checked against this same value cast to float.
    double f64;
    // The bool getter is called with true as its default, so an expected false can come from the
    // stored value alone.
    bool boolean;
    uint32_t error;  // recorded by every getter
};
// Converted to the unsigned types this becomes 4294967197 and 2^64 - 99, which no row stores, so a
// fallback can't be mistaken for a converted value.
constexpr int32_t D = -99;

// Text converts when the whole of it fits the getter: "12abc" gives the default everywhere, and
// "2.5" gives a number to the floating getters but the default to the integer ones. Stored doubles
// are rounded instead, 2.5 to 3 and -2.5 to -3. The value 1e19 would fit in 64 unsigned bits, yet
// it lies past 2^63 and so falls back for the unsigned getters too. Wider integers are cut to
// their low bits, so 0x100000005 reads as 5 in 32 bits.
TEST_F(DomAttributeTest, GettersConvertEveryStoredType) {
    struct Row {
        const char* name;
        // Takes the fixture as a parameter because e is replaced before the row runs.
        std::function<void(DomAttributeTest&)> store;
        Readings expected;
    } rows[] = {
        {"decimal text", [](DomAttributeTest& t) { t.setAttr(t.e, "v", "42"); }, {42, 42, 42, 42, 42.0, true /*default*/, 0}},
        {"text with a tail", [](DomAttributeTest& t) { t.setAttr(t.e, "v", "12abc"); }, {D, uint32_t(D), D, uint64_t(D), D, true, 0}},
        {"negative text", [](DomAttributeTest& t) { t.setAttr(t.e, "v", "-5"); }, {-5, uint32_t(D), -5, uint64_t(D), -5.0, true, 0}},
        {"real text", [](DomAttributeTest& t) { t.setAttr(t.e, "v", "2.5"); }, {D, uint32_t(D), D, uint64_t(D), 2.5, true, 0}},
        {"the text false", [](DomAttributeTest& t) { t.setAttr(t.e, "v", "false"); }, {D, uint32_t(D), D, uint64_t(D), D, false, 0}},
        {"the text 1 is no bool", [](DomAttributeTest& t) { t.setAttr(t.e, "v", "1"); }, {1, 1, 1, 1, 1.0, true /*default*/, 0}},
        {"double 2.5 rounds away", [](DomAttributeTest& t) { t.setTyped(kDocDouble, 2.5); }, {3, 3, 3, 3, 2.5, true, 0}},
        {"double -2.5 rounds away", [](DomAttributeTest& t) { t.setTyped(kDocDouble, -2.5); },
         {-3, uint32_t(-3), -3, uint64_t(-3), -2.5, true, 0}},
        {"double 0", [](DomAttributeTest& t) { t.setTyped(kDocDouble, 0.0); }, {0, 0, 0, 0, 0.0, false, 0}},
        {"float NaN is true", [](DomAttributeTest& t) { t.setTyped(kDocFloat, std::nanf("")); },
         {D, uint32_t(D), D, uint64_t(D), NAN, true, 0}},
        {"a double past 2^63 is no integer", [](DomAttributeTest& t) { t.setTyped(kDocDouble, 1e19); },
         {D, uint32_t(D), D, uint64_t(D), 1e19, true, 0}},
        {"int64 keeps its low 32 bits", [](DomAttributeTest& t) { t.setTyped(kDocInt64, int64_t(0x100000005)); },
         {5, 5, 0x100000005, 0x100000005, 4294967301.0, true, 0}},
        {"int32 sign-extends", [](DomAttributeTest& t) { t.setTyped(kDocInt32, int32_t(-1)); },
         {-1, 0xFFFFFFFFu, -1, ~uint64_t(0), -1.0, true, 0}},
        {"uint32 zero-extends", [](DomAttributeTest& t) { t.setTyped(kDocUInt32, ~uint32_t(0)); },
         {-1, 0xFFFFFFFFu, 0xFFFFFFFF, 0xFFFFFFFF, 4294967295.0, true, 0}},
        {"uint64 with the top bit", [](DomAttributeTest& t) { t.setTyped(kDocUInt64, uint64_t(1) << 63); },
         {0, 0, INT64_MIN, uint64_t(1) << 63, 9223372036854775808.0, true, 0}},
        {"bool", [](DomAttributeTest& t) { t.setTyped(kDocBool, uint8_t(1)); }, {1, 1, 1, 1, 1.0, true, 0}},
        {"empty", [](DomAttributeTest& t) { t.setAttr(t.e, "v", ""); },
         {D, uint32_t(D), D, uint64_t(D), D, true, QU_ERR_NOT_SUPPORTED}},
        {"no value", [](DomAttributeTest& t) {
             // An attribute node without a value is attached, which differs from a missing
             // attribute: the getters return the default for both, but here they also record an
             // error.
             DomTree_setAttributeNode(t.engine, t.tree, t.e, DomTree_createEmptyAttribute(t.engine, t.tree, u8("v"), nullptr));
         },
         {D, uint32_t(D), D, uint64_t(D), D, true, QU_ERR_NOT_SUPPORTED}},
        {"missing", [](DomAttributeTest&) {}, {D, uint32_t(D), D, uint64_t(D), D, true, 0}},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The fixture is rebuilt by hand so that no attribute or error of the previous row
        // remains. The framework's own TearDown then closes the fixture of the last row.
        TearDown();
        SetUp();
        row.store(*this);
        const uint8_t* v = u8("v");
        // The getter has run by the time its result arrives as an argument, so the error read
        // first is the one it left. Clearing it afterwards makes the next getter record its own.
        auto check = [&](auto value, auto expected) {
            EXPECT_EQ(lastError(), row.expected.error);
            CoreServices_setError(engine, 0, nullptr);
            if constexpr (std::is_floating_point_v<decltype(value)>) {
                // NaN doesn't compare equal to itself, so it needs its own test.
                if (std::isnan(expected)) EXPECT_TRUE(std::isnan(value));
                else EXPECT_EQ(value, expected);
            } else {
                EXPECT_EQ(value, expected);
            }
        };
        check(DomTree_getInt32Attribute(engine, tree, e, v, nullptr, D), row.expected.i32);
        check(DomTree_getUInt32Attribute(engine, tree, e, v, nullptr, uint32_t(D)), row.expected.u32);
        check(DomTree_getInt64Attribute(engine, tree, e, v, nullptr, D), row.expected.i64);
        check(DomTree_getUInt64Attribute(engine, tree, e, v, nullptr, uint64_t(D)), row.expected.u64);
        check(DomTree_getDoubleAttribute(engine, tree, e, v, nullptr, D), row.expected.f64);
        // Casting the expectation applies the same loss of precision: 4294967301.0 becomes
        // 4294967296 as a float.
        check(DomTree_getFloatAttribute(engine, tree, e, v, nullptr, float(D)), float(row.expected.f64));
        check(DomTree_getBoolAttribute(engine, tree, e, v, nullptr, true), row.expected.boolean);
    }
}

TEST_F(DomAttributeTest, TypedSettersStoreTheirTypes) {
    ASSERT_TRUE(DomTree_setInt32Attribute(engine, tree, e, u8("a"), nullptr, -1));
    ASSERT_TRUE(DomTree_setUInt32Attribute(engine, tree, e, u8("b"), nullptr, 2));
    ASSERT_TRUE(DomTree_setInt64Attribute(engine, tree, e, u8("c"), nullptr, -3));
    ASSERT_TRUE(DomTree_setUInt64Attribute(engine, tree, e, u8("d"), nullptr, 4));
    ASSERT_TRUE(DomTree_setFloatAttribute(engine, tree, e, u8("f"), nullptr, 0.5f));
    ASSERT_TRUE(DomTree_setDoubleAttribute(engine, tree, e, u8("g"), nullptr, 0.25));
    // A nonzero argument other than 1 is stored as true, as the snapshot shows.
    ASSERT_TRUE(DomTree_setBoolAttribute(engine, tree, e, u8("h"), nullptr, 7));
    ASSERT_TRUE(DomTree_setInt32Attribute(engine, tree, e, u8("a"), nullptr, 9));  // in place
    // The number before each colon is the stored type. The second write to a changes its value but
    // keeps it in first place.
    EXPECT_EQ(snap(), "<e a=7:9 b=8:2 c=4:-3 d=9:4 f=10:0.5 g=5:0.25 h=6:true></e>");
}

TEST_F(DomAttributeTest, ColoursAreWrittenAsEightHexDigitsAndReadBack) {
    struct Row {
        uint32_t colour;
        const char* text;
    } rows[] = {{0, "#00000000"}, {0xFF, "#000000ff"}, {0xDEADBEEF, "#deadbeef"}};
    for (const Row& row : rows) {
        ASSERT_TRUE(DomTree_setColorAttribute(engine, tree, e, u8("c"), nullptr, row.colour));
        EXPECT_EQ(snap(), std::string("<e c=\"") + row.text + "\"></e>");
        // The default 7 isn't among the colours, so a failed parse would show.
        EXPECT_EQ(DomTree_getColorAttribute(engine, tree, e, u8("c"), nullptr, 7), row.colour);
    }
    setAttr(e, "c", "%12");  // the first character is not checked
    EXPECT_EQ(DomTree_getColorAttribute(engine, tree, e, u8("c"), nullptr, 7), 0x12u);
    setAttr(e, "c", "#xyz");
    EXPECT_EQ(DomTree_getColorAttribute(engine, tree, e, u8("c"), nullptr, 7), 7u);
    setAttr(e, "c", "");
    EXPECT_EQ(DomTree_getColorAttribute(engine, tree, e, u8("c"), nullptr, 7), 7u);
    // A typed integer is taken by its low 32 bits without going through text: 0x1FF00FF00 gives
    // 0xFF00FF00.
    DomTree_setInt64Attribute(engine, tree, e, u8("c"), nullptr, 0x1FF00FF00);
    EXPECT_EQ(DomTree_getColorAttribute(engine, tree, e, u8("c"), nullptr, 7), 0xFF00FF00u);
}

TEST_F(DomAttributeTest, TheRectangleNeedsAllFourAndLeavesMissingOnesAlone) {
    // All four start at 9 so that an output left alone can be told from one that was written.
    float x = 9, y = 9, w = 9, h = 9;
    DomTree_setInt32Attribute(engine, tree, e, u8("x"), nullptr, 1);
    setAttr(e, "y", "2.5");
    // The result is false for the missing width and height, yet x and y have already been written.
    // Callers can't take false to mean that their variables are unchanged.
    EXPECT_FALSE(DomTree_getRectangle(engine, tree, e, &x, &y, &w, &h));
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 2.5f);
    EXPECT_EQ(w, 9.0f);
    EXPECT_EQ(h, 9.0f);
    // An attribute that is present but doesn't convert still counts towards the four, so the call
    // below succeeds and gives -1 for the height.
    setAttr(e, "height", "tall");
    DomTree_setDoubleAttribute(engine, tree, e, u8("width"), nullptr, 4);
    EXPECT_TRUE(DomTree_getRectangle(engine, tree, e, &x, &y, &w, &h));
    EXPECT_EQ(w, 4.0f);
    EXPECT_EQ(h, -1.0f);  // unconvertible
}

TEST_F(DomAttributeTest, ChildLookups) {
    DomNodeRecord* first = E("item");
    DomNodeRecord* other = E("other");
    DomNodeRecord* last = E("item");
    for (DomNodeRecord* n : {first, other, last}) append(e, n);
    DomTree_setInt32Attribute(engine, tree, first, u8("id"), nullptr, 12);
    DomTree_setDoubleAttribute(engine, tree, other, u8("id"), nullptr, 2.5);
    setAttr(last, "id", "twelve");
    // The last argument picks the end from which the search starts: 1 finds the first item, 0 the
    // last.
    EXPECT_EQ(DomTree_findChildElement(engine, tree, e, "item", 1), first);
    EXPECT_EQ(DomTree_findChildElement(engine, tree, e, "item", 0), last);
    EXPECT_EQ(DomTree_findChildElement(engine, tree, e, "never interned", 1), nullptr);
    EXPECT_EQ(DomTree_countChildren(engine, tree, e, nullptr, 0), 3u);
    EXPECT_EQ(DomTree_countChildren(engine, tree, e, "item", 0), 2u);
    // Here the name is the pointer stored in the element itself, passed with 1 as the last
    // argument, where the literal above goes with 0.
    EXPECT_EQ(DomTree_countChildren(engine, tree, e, reinterpret_cast<const char*>(Dom_element(other)->name), 1), 1u);
    // Positions start at zero and count the children that match the name: "item" at 1 is the third
    // child, as the element between them is passed over.
    EXPECT_EQ(DomTree_getChild(engine, tree, e, nullptr, 1, 0), other);
    EXPECT_EQ(DomTree_getChild(engine, tree, e, "item", 1, 0), last);
    EXPECT_EQ(DomTree_getChild(engine, tree, e, nullptr, 3, 0), nullptr);
    EXPECT_EQ(DomTree_getChild(engine, tree, first, nullptr, 0, 0), nullptr);
    // Typed values are compared through their text form, so the integer 12 matches "12" but not
    // "12.0".
    EXPECT_EQ(DomTree_findChildByAttribute(engine, tree, e, u8("id"), nullptr, u8("12"), nullptr), first);
    EXPECT_EQ(DomTree_findChildByAttribute(engine, tree, e, u8("id"), nullptr, u8("2.5"), nullptr), other);
    EXPECT_EQ(DomTree_findChildByAttribute(engine, tree, e, u8("id"), nullptr, u8("twelve!"), u8("twelve!") + 6), last);
    EXPECT_EQ(DomTree_findChildByAttribute(engine, tree, e, u8("id"), nullptr, u8("12.0"), nullptr), nullptr);
    // Starting at 9 shows that the call writes 0 when it finds an existing child.
    uint8_t created = 9;
    EXPECT_EQ(DomTree_findOrCreateChildElement(engine, tree, e, "other", &created, 1), other);
    EXPECT_EQ(created, 0);
    // With 0 as the last argument the new element is placed before the existing children.
    DomNodeRecord* fresh = DomTree_findOrCreateChildElement(engine, tree, e, "fresh", &created, 0);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(Dom_firstChild(e), fresh);
}

TEST_F(DomAttributeTest, ChildTextsAreCollectedUntilAChildDoesNotFit) {
    ByteBuffer buffer{};
    for (const char* text : {"ab", "", "cd"}) {
        DomNodeRecord* item = E("item");
        append(e, item);
        append(item, T(text));
    }
    EXPECT_TRUE(DomTree_collectChildTexts(engine, e, &buffer));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.bytes), buffer.length), "abcd");
    // This child has no text inside, so collecting stops with an error here, and what was gathered
    // before it stays in the buffer.
    append(e, E("empty"));
    append(e, E("after"));
    // Resetting the length makes the second call responsible for the text checked below, while the
    // allocated bytes stay for reuse.
    buffer.length = 0;
    EXPECT_FALSE(DomTree_collectChildTexts(engine, e, &buffer));
    EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.bytes), buffer.length), "abcd");
    EXPECT_TRUE(DomTree_collectChildTexts(engine, E("alone"), &buffer));
    // The buffer's memory belongs to the test and has to go back through the engine that allocated
    // it.
    CoreServices_free(engine, buffer.bytes);
}

}  // namespace
}  // namespace qu::test

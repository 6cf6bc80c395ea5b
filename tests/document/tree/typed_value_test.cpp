// Typed document values: text forms, plain equality and comparison under a
// declared type, each as a table of worked examples.
#include <cmath>
#include <limits>

#include "tests/document/tree/dom_test_support.h"

namespace qu::test {
namespace {

// Pairs a type tag with its 16 value bytes and, for a text by reference, the string the value
// points at, so that a table row can hold a complete value. The small builders below make such
// values, Fix links a reference to its string, and the tests pass type and bytes to the function
// under test. Fix has to run on the row itself, after the last copy, because a copied string keeps
// its characters at another address. The last test goes through a node instead, to read values the
// way the tree stores them.
struct Value {
    uint8_t type;
    TypedValue value;
    std::string storage;  // a STRING_REF's text
};

// Leaves the pointer and length unset until Fix. The type is kDocStringRef at any length, so short
// texts such as "7" can be tested in a form that the tree itself would store inline.
Value Ref(const char* text) {
    Value v{kDocStringRef, {}, text};
    return v;
}
// The text must have at most 15 bytes, as each caller's does; the last byte is needed for the
// length or the terminating zero.
Value Inline(const char* text) {
    Value v{kDocStringInline, {}, {}};
    TypedValue_setInline(&v.value, reinterpret_cast<const uint8_t*>(text), uint32_t(std::strlen(text)));
    return v;
}
template <class T>
Value Num(uint8_t type, T x) {
    // Copies the number's own bytes to the front of the value, so T must have the width that the
    // type tag stands for. That is why the rows spell out casts such as int32_t(-7): a plain
    // literal's type would decide how many bytes are written.
    Value v{type, {}, {}};
    std::memcpy(v.value.bytes, &x, sizeof x);
    return v;
}
Value Empty() { return Value{kDocEmpty, {}, {}}; }
Value Bool(uint8_t b) { return Num(kDocBool, b); }

// A STRING_REF points at its own storage once the value has its place.
const TypedValue* Fix(Value& v) {
    // Done here and not in Ref, because rows are copied into their arrays and a short std::string
    // keeps its characters inside the object: a pointer taken earlier would refer to a string that
    // is gone. Calling it again sets the same values, and the result is valid as long as v stays
    // in place.
    if (v.type == kDocStringRef) {
        v.value.ref.text = reinterpret_cast<const uint8_t*>(v.storage.c_str());
        v.value.ref.length = uint32_t(v.storage.size());
    }
    return &v.value;
}

class TypedValueTest : public DomTest {};

TEST_F(TypedValueTest, TextForms) {
    // Two rows show how floating values print. A double 1/3 is cut to ten significant digits. The
    // float 0.1 becomes 0.10000000149 as a double, which ten digits round to 0.1000000015. The
    // smallest int64 is written as a subtraction because its positive counterpart does not fit the
    // type.
    struct Row {
        Value value;
        const char* text;
    } rows[] = {
        {Ref("sixteen bytes ok"), "sixteen bytes ok"},
        {Inline("fifteen bytes!!"), "fifteen bytes!!"},
        {Inline("short"), "short"},
        {Empty(), ""},
        {Num(kDocInt64, int64_t(-9223372036854775807 - 1)), "-9223372036854775808"},
        {Num(kDocInt32, int32_t(-7)), "-7"},
        {Num(kDocUInt32, uint32_t(4294967295u)), "4294967295"},
        {Num(kDocUInt64, uint64_t(18446744073709551615u)), "18446744073709551615"},
        {Num(kDocDouble, 2.5), "2.5"},
        {Num(kDocDouble, 1.0 / 3.0), "0.3333333333"},  // 10 significant digits
        {Num(kDocFloat, 0.1f), "0.1000000015"},  // widened before formatting
        {Bool(1), "true"},
        {Bool(0), "false"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.text);
        char buffer[kDocTextBuffer];
        // A start value that no row expects, so a call that leaves the length unset fails the
        // comparison.
        uint32_t length = 99;
        const uint8_t* text = TypedValue_toText(engine, Fix(row.value), row.value.type, &length, buffer);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), length), row.text);
    }
    // Type 11 is no value type. The call must return null and still set the length to 0, so that a
    // caller who reads the length alone sees an empty text.
    Value invalid = Num(uint8_t(11), 0);
    uint32_t length = 99;
    char buffer[kDocTextBuffer];
    EXPECT_EQ(TypedValue_toText(engine, &invalid.value, 11, &length, buffer), nullptr);
    EXPECT_EQ(length, 0u);
    Value fifteen = Inline("123456789012345");
    // Fifteen characters leave the last byte as the terminator, while fourteen leave it free to
    // hold their count.
    EXPECT_EQ(fifteen.value.bytes[15], 0);
    EXPECT_EQ(Inline("12345678901234").value.bytes[15], 14);
}

TEST_F(TypedValueTest, EqualityAcrossTypes) {
    // A number meets an inline text by its printed form: int64 7 prints as "7", so "7.0" differs.
    // Integers are widened to 64 bits and their bits compared, so uint64 all ones equals int64 -1,
    // but uint32 all ones widens to 4294967295 and does not. The 17 characters of
    // -1234567890123456 do not fit inline, and the row's text is exactly their first 15, so a
    // cut-off copy would match by mistake.
    struct Row {
        const char* name;
        Value a, b;
        bool equal;
    } rows[] = {
        {"int64 7 and the inline text", Num(kDocInt64, int64_t(7)), Inline("7"), true},
        {"int64 7 and the text by reference", Num(kDocInt64, int64_t(7)), Ref("7"), true},
        {"int64 7 and double 7.0", Num(kDocInt64, int64_t(7)), Num(kDocDouble, 7.0), true},
        {"the text 7.0 is not int64 7", Inline("7.0"), Num(kDocInt64, int64_t(7)), false},
        {"float 0.1 and float 0.1", Num(kDocFloat, 0.1f), Num(kDocFloat, 0.1f), true},
        {"int32 1 and float 1.0", Num(kDocInt32, int32_t(1)), Num(kDocFloat, 1.0f), true},
        {"double 0.1 is not float 0.1", Num(kDocDouble, 0.1), Num(kDocFloat, 0.1f), false},
        {"bool true and inline true", Bool(1), Inline("true"), true},
        {"bool false and inline false", Inline("false"), Bool(0), true},
        {"bool true is no heap true", Bool(1), Ref("true"), false},
        {"bool true is no int64 1", Bool(1), Num(kDocInt64, int64_t(1)), false},
        {"empty equals empty", Empty(), Empty(), true},
        {"empty is no empty reference", Empty(), Ref(""), false},
        {"empty is no number", Empty(), Num(kDocInt32, int32_t(0)), false},
        {"inline and reference of one text differ", Inline("same"), Ref("same"), false},
        {"references compare bytes", Ref("a text of sixteen+"), Ref("a text of sixteen+"), true},
        {"uint64 all ones and int64 -1 share their bits", Num(kDocUInt64, ~uint64_t(0)), Num(kDocInt64, int64_t(-1)), true},
        {"uint32 all ones is not int32 -1", Num(kDocUInt32, ~uint32_t(0)), Num(kDocInt32, int32_t(-1)), false},
        {"uint64 with the top bit as a double", Num(kDocUInt64, uint64_t(1) << 63), Num(kDocDouble, 9223372036854775808.0), true},
        {"a number too long for an inline text", Num(kDocInt64, int64_t(-1234567890123456)), Inline("-12345678901234"), false},
        {"type 0 is never equal", Num(uint8_t(0), 0), Num(uint8_t(0), 0), false},
        {"type 11 is never equal", Num(uint8_t(11), 0), Num(uint8_t(11), 0), false},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TypedValue_equals(engine, row.a.type, Fix(row.a), row.b.type, Fix(row.b)), row.equal);
        // The same pair the other way round, since equality must not depend on which side holds
        // the text or the wider type.
        EXPECT_EQ(TypedValue_equals(engine, row.b.type, Fix(row.b), row.a.type, Fix(row.a)), row.equal);
    }
}

TEST_F(TypedValueTest, ComparisonUnderADeclaredType) {
    // The mode is the declared type under which both sides are read before they are compared. As
    // int64 the double -3.9 is cut to -3 and equals the text "-3". A text that does not parse as a
    // whole makes the pair unequal, so "3x" is not 3, and "-1" does not wrap to 4294967295 as
    // uint32. As bool a nonzero number such as 5 is true.
    struct Row {
        const char* name;
        Value a, b;
        uint8_t mode;
        bool equal;
    } rows[] = {
        {"as text: a number and its text", Num(kDocInt32, int32_t(12)), Ref("12"), kDocStringRef, true},
        {"as text: inline and reference", Inline("abc"), Ref("abc"), kDocStringRef, true},
        {"as text: bools", Bool(1), Inline("true"), kDocStringInline, true},
        {"as int64: text and double toward zero", Ref("-3"), Num(kDocDouble, -3.9), kDocInt64, true},
        {"as int32: text that does not parse whole", Inline("3x"), Num(kDocInt32, int32_t(3)), kDocInt32, false},
        {"as uint32: a sign does not parse", Inline("-1"), Num(kDocUInt32, ~uint32_t(0)), kDocUInt32, false},
        {"as double: texts parsed", Inline("0.5"), Num(kDocFloat, 0.5f), kDocDouble, true},
        {"as float: close within float tolerance", Num(kDocDouble, 0.1), Num(kDocFloat, 0.1f), kDocFloat, true},
        {"as bool: text and number", Inline("true"), Num(kDocInt64, int64_t(5)), kDocBool, true},
        {"as bool: unparsable text", Inline("yes"), Bool(1), kDocBool, false},
        {"empty first needs empty", Empty(), Ref(""), kDocStringRef, false},
        {"empty and empty", Empty(), Empty(), kDocInt64, true},
        {"mode 0 is plain equality", Inline("same"), Ref("same"), 0, false},
        {"mode 11 is unequal", Inline("a"), Inline("a"), 11, false},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Checked in the given order only, unlike plain equality: the rule for empty values is
        // stated for the first operand.
        EXPECT_EQ(DomDiff_compareValues(engine, row.a.type, Fix(row.a), row.b.type, Fix(row.b), row.mode), row.equal);
    }
}

TEST_F(TypedValueTest, IntegerReadingOfANodeValue) {
    // Doubles round to the nearest integer with halves away from zero, so 2.5 gives 3 and -2.5
    // gives -3. Two rows rule out adding 0.5 and cutting: 0.49999999999999994 + 0.5 rounds up to
    // 1.0, and 4503599627370497 + 0.5 has no exact double and becomes 4503599627370498.
    struct Row {
        const char* text;  // set as the text of a node, or NULL for a typed value
        Value typed;
        int64_t expected;
        // Needed beside the result, because -1 is both the fallback passed below and a real value
        // in the int32 row. A text that does not parse gives the fallback without an error; a type
        // that cannot be read sets one.
        uint32_t error;
    } rows[] = {
        {"42", {}, 42, 0},
        {"-42", {}, -42, 0},
        {"42abc", {}, -1, 0},
        {nullptr, Num(kDocDouble, 2.5), 3, 0},
        {nullptr, Num(kDocDouble, -2.5), -3, 0},
        {nullptr, Num(kDocDouble, 0.49999999999999994), 0, 0},
        {nullptr, Num(kDocDouble, 4503599627370497.0), 4503599627370497, 0},
        {nullptr, Num(kDocDouble, -4503599627370497.0), -4503599627370497, 0},
        {nullptr, Num(kDocFloat, 1.49f), 1, 0},
        {nullptr, Bool(1), 1, 0},
        {nullptr, Num(kDocUInt32, ~uint32_t(0)), 4294967295, 0},
        {nullptr, Num(kDocInt32, int32_t(-1)), -1, 0},
        {nullptr, Empty(), -1, QU_ERR_NOT_SUPPORTED},
        {nullptr, Num(uint8_t(0), 0), -1, QU_ERR_NOT_SUPPORTED},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.expected);
        DomNodeRecord* node = T("x");
        // Typed rows skip Fix, so they must not hold a text by reference; texts go through the
        // other branch.
        if (row.text) ASSERT_TRUE(DomTree_setValue(engine, tree, node, u8(row.text), nullptr));
        else ASSERT_TRUE(DomTree_setTypedValue(engine, tree, node, &row.typed.value, row.typed.type));
        // Clears what an earlier row may have left, since the successful rows expect an error of
        // 0.
        CoreServices_setError(engine, 0, nullptr);
        EXPECT_EQ(DomHistory_valueToInt64(engine, node, -1), row.expected);
        EXPECT_EQ(lastError(), row.error);
        DomTree_destroyNode(engine, tree, node);
    }
}

}  // namespace
}  // namespace qu::test

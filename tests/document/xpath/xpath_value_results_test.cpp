// IXPath_evaluate with typed results, through the table quGetInterface
// answers: values read from XML, a table of every value type set through
// the tree's typed attribute setters converted to each result kind, nodes
// without a value, the stop flag and kinds that only count.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/document/dom/dom_handle_test_support.h"

namespace qu::test {
namespace {

// Checks what a caller of evaluate receives for each matched node when it asks for a typed result.
// The fixture's evaluate passes a Deliveries record as the user pointer, Collect appends one
// Delivery per call, and the tests inspect the list once the evaluation has returned. Values
// arrive as 64 raw bits whose meaning depends on the kind, so a double must be bit-cast and a
// string is a pointer. Text is copied inside the callback, because the pointer need not stay valid
// after it.
struct Delivery {
    uint8_t ok;
    uint32_t kind;
    uint64_t value;
    std::optional<std::string> text;  // kind STRING: the text while it was valid
};

struct Deliveries {
    std::vector<Delivery> seen;
    uint32_t stopAt = 0;  // 1-based; 0: never
};

bool Collect(ObjectReference*, uint8_t ok, uint32_t kind, uint64_t value, void* user, uint8_t* stop) {
    auto* d = static_cast<Deliveries*>(user);
    Delivery delivery{ok, kind, value, std::nullopt};
    // A null pointer leaves text unset, which keeps "no text" apart from an empty string.
    if (kind == QU_XPATH_RESULT_STRING && value) delivery.text = reinterpret_cast<const char*>(value);
    d->seen.push_back(delivery);
    // The delivery that reaches stopAt is recorded first, so stopAt 1 leaves one entry in seen.
    if (d->stopAt && d->seen.size() == d->stopAt) *stop = 1;
    return false;  // ignored
}

class XPathValueResultsTest : public DomHandleTest {
public:
    template <class... Args>
    std::vector<Delivery> evaluate(uint32_t kind, int32_t expectedCount, const char* format, Args... args) {
        Deliveries d;
        // The count is checked apart from the deliveries, since kinds that only count return a
        // number without calling Collect.
        EXPECT_EQ(xpath->evaluate(handle, treeRef, kind, Collect, &d, format, args...), expectedCount) << format;
        return d.seen;
    }
    std::vector<int64_t> integers(const char* format) {
        std::vector<int64_t> values;
        // Serves expressions with exactly three matches; any other count fails inside evaluate.
        for (const Delivery& d : evaluate(QU_XPATH_RESULT_INT64, 3, format)) values.push_back(int64_t(d.value));
        return values;
    }
};

TEST_F(XPathValueResultsTest, ValuesReadFromXmlConvertToIntegersAndBooleans) {
    append(tree, "<r><e n='1' b='true'/><e n='2.6' b='false'/><e n='x' b='yes'/></r>");
    // 2.6 rounds to 3 instead of being cut to 2, and text that is no number gives 0 while the node
    // is still delivered.
    EXPECT_EQ(integers("//@n"), (std::vector<int64_t>{1, 3, 0}));
    std::vector<uint64_t> booleans;
    for (const Delivery& d : evaluate(QU_XPATH_RESULT_BOOL, 3, "//@b")) {
        EXPECT_EQ(d.ok, 1);
        EXPECT_EQ(d.kind, QU_XPATH_RESULT_BOOL);
        booleans.push_back(d.value);
    }
    // "yes" counts as true: text does not have to spell a boolean to give 1.
    EXPECT_EQ(booleans, (std::vector<uint64_t>{1, 0, 1}));
    std::vector<std::string> texts;
    for (const Delivery& d : evaluate(QU_XPATH_RESULT_STRING, 3, "//@n")) texts.push_back(d.text.value_or("NULL"));
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "2.6", "x"}));
}

// One attribute per case, set through the tree's typed setters; each row is
// what every kind delivers for it, worked out by hand.
struct Conversion {
    const char* label;
    // Puts the row's value on the given element under the given name and returns whether the
    // setter succeeded.
    std::function<bool(XPathValueResultsTest*, DomNodeRecord*, const uint8_t*)> set;
    int64_t integer;
    double real;  // NaN: NaN
    uint64_t boolean;
    const char* text;  // NULL: not compared
};

// The value is pasted into a lambda that captures nothing, so it must be a literal or a constant,
// and slot is replaced by the setter's member name.
#define QU_SETTER(slot, value)                                                                  \
    [](XPathValueResultsTest* t, DomNodeRecord* e, const uint8_t* name) {                       \
        return t->slots(t->tree)->slot(t->core, t->tree, e, name, nullptr, value);              \
    }
// Text needs a macro of its own because its setter takes a byte pointer and one more argument.
#define QU_STRING(value)                                                                         \
    [](XPathValueResultsTest* t, DomNodeRecord* e, const uint8_t* name) {                        \
        const uint8_t* v = reinterpret_cast<const uint8_t*>(value);                              \
        return t->slots(t->tree)->setAttributeString(t->core, t->tree, e, name, nullptr, v, nullptr); \
    }

TEST_F(XPathValueResultsTest, EveryValueTypeConvertsToEachKind) {
    // It has to be constexpr: the setter lambda uses it without a capture.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The two rows after 2.4 catch
    // rounding done by adding 0.5, which would lift 0.49999999999999994 to 1 and 2^52 + 1 to the
    // next even number. Doubles out of range clamp to the int64 limits, but text out of range
    // gives 0. As booleans, zero numbers and the exact text "false" give 0, while NaN, "True" and
    // empty text give 1.
    const Conversion cases[] = {
        {"int32", QU_SETTER(setInt32Attribute, -7), -7, -7.0, 1, "-7"},
        {"int32 zero", QU_SETTER(setInt32Attribute, 0), 0, 0.0, 0, "0"},
        {"uint32", QU_SETTER(setUInt32Attribute, 4000000000u), 4000000000, 4e9, 1, "4000000000"},
        {"int64", QU_SETTER(setInt64Attribute, -9000000000000LL), -9000000000000, -9e12, 1, "-9000000000000"},
        // The bits as they are; as a double the top bit counts 2^63.
        {"uint64", QU_SETTER(setUInt64Attribute, UINT64_MAX), -1, 18446744073709551616.0, 1, "18446744073709551615"},
        {"float half", QU_SETTER(setFloatAttribute, 2.5f), 3, 2.5, 1, "2.5"},
        {"float negative half", QU_SETTER(setFloatAttribute, -2.5f), -3, -2.5, 1, "-2.5"},
        {"double", QU_SETTER(setDoubleAttribute, 2.4), 2, 2.4, 1, "2.4"},
        {"double below a half", QU_SETTER(setDoubleAttribute, 0.49999999999999994), 0, 0.49999999999999994, 1, nullptr},
        {"double past 2^52", QU_SETTER(setDoubleAttribute, 4503599627370497.0), 4503599627370497, 4503599627370497.0, 1,
         nullptr},
        {"double zero", QU_SETTER(setDoubleAttribute, 0.0), 0, 0.0, 0, "0"},
        {"double NaN", QU_SETTER(setDoubleAttribute, nan), 0, nan, 1, nullptr},
        {"double huge", QU_SETTER(setDoubleAttribute, 1e300), INT64_MAX, 1e300, 1, nullptr},
        {"double huge negative", QU_SETTER(setDoubleAttribute, -1e300), INT64_MIN, -1e300, 1, nullptr},
        {"bool true", QU_SETTER(setBoolAttribute, 1), 1, 1.0, 1, "true"},
        {"bool false", QU_SETTER(setBoolAttribute, 0), 0, 0.0, 0, "false"},
        {"text integer", QU_STRING("42"), 42, 42.0, 1, "42"},
        {"text negative", QU_STRING("-17"), -17, -17.0, 1, "-17"},
        {"text with a blank", QU_STRING(" 42"), 0, 0.0, 1, " 42"},
        {"text real", QU_STRING("1e3"), 0, 1000.0, 1, "1e3"},
        {"text past int64", QU_STRING("99999999999999999999"), 0, 1e20, 1, "99999999999999999999"},
        {"long text integer", QU_STRING("123456789012345678"), 123456789012345678, 123456789012345678.0, 1,
         "123456789012345678"},
        {"text false", QU_STRING("false"), 0, 0.0, 0, "false"},
        {"text True", QU_STRING("True"), 0, 0.0, 1, "True"},
        {"empty text", QU_STRING(""), 0, 0.0, 1, ""},
    };
    DomNodeRecord* root = append(tree, "<r/>");
    ASSERT_NE(root, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The index makes the names unique, a0, a1 and so on, so no row overwrites another and all
        // values sit on one element together.
        std::string name = "a" + std::to_string(i);
        ASSERT_TRUE(cases[i].set(this, root, u8(name.c_str()))) << cases[i].label;
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Conversion& c = cases[i];
        std::string name = "a" + std::to_string(i);
        SCOPED_TRACE(c.label);
        for (uint32_t kind : {QU_XPATH_RESULT_INT64, QU_XPATH_RESULT_DOUBLE, QU_XPATH_RESULT_BOOL,
                              QU_XPATH_RESULT_STRING}) {
            // One format serves all rows and kinds with a different name each time, so a binding
            // left over from the previous row would deliver the wrong value.
            std::vector<Delivery> seen = evaluate(kind, 1, "/r/@%s", name.c_str());
            // Fatal, because the next line reads the first entry.
            ASSERT_EQ(seen.size(), 1u);
            const Delivery& d = seen[0];
            EXPECT_EQ(d.ok, 1);
            EXPECT_EQ(d.kind, kind);
            switch (kind) {
                case QU_XPATH_RESULT_INT64: EXPECT_EQ(int64_t(d.value), c.integer); break;
                case QU_XPATH_RESULT_DOUBLE:
                    // NaN never equals itself, so it needs a test of its own; the other doubles
                    // must match exactly.
                    if (std::isnan(c.real)) EXPECT_TRUE(std::isnan(std::bit_cast<double>(d.value)));
                    else EXPECT_EQ(std::bit_cast<double>(d.value), c.real);
                    break;
                case QU_XPATH_RESULT_BOOL: EXPECT_EQ(d.value, c.boolean); break;
                default:
                    // Text must arrive for every row, even where its spelling is not compared.
                    ASSERT_TRUE(d.text.has_value());
                    if (c.text) {
                        EXPECT_EQ(*d.text, c.text);
                    }
            }
        }
    }
}

TEST_F(XPathValueResultsTest, NodesWithoutAValueStillReachTheCaller) {
    DomNodeRecord* root = append(tree, "<r><e/><e/></r>");
    ASSERT_NE(root, nullptr);
    // An attribute created without a value, unlike one set to empty text, which the conversion
    // table expects to deliver "".
    DomNodeRecord* bare = slots(tree)->createEmptyAttribute(core, tree, u8("bare"), nullptr);
    ASSERT_NE(bare, nullptr);
    slots(tree)->setAttributeNode(core, tree, root, bare);
    // For numbers and booleans the delivery looks like success, with ok 1 and a value of 0 or 1,
    // and just the error code tells it from a real value. Strings do the reverse: ok is 0, the
    // pointer is null and no error is set.
    struct Case {
        uint32_t kind;
        const char* expression;
        int32_t count;
        uint8_t ok;
        uint64_t value;
        uint32_t error;
    } cases[] = {
        {QU_XPATH_RESULT_INT64, "//e", 2, 1, 0, QU_ERR_NOT_SUPPORTED},
        {QU_XPATH_RESULT_DOUBLE, "//e", 2, 1, 0, QU_ERR_NOT_SUPPORTED},
        {QU_XPATH_RESULT_BOOL, "//e", 2, 1, 1, QU_ERR_NOT_SUPPORTED},
        {QU_XPATH_RESULT_STRING, "//e", 2, 0, 0, QU_ERR_NONE},
        {QU_XPATH_RESULT_INT64, "/r/@bare", 1, 1, 0, QU_ERR_NOT_SUPPORTED},
        {QU_XPATH_RESULT_BOOL, "/r/@bare", 1, 1, 1, QU_ERR_NOT_SUPPORTED},
        {QU_XPATH_RESULT_STRING, "/r/@bare", 1, 0, 0, QU_ERR_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expression) + " kind " + std::to_string(c.kind));
        std::vector<Delivery> seen = evaluate(c.kind, c.count, c.expression);
        // Read before another call on the handle can change it. The string rows follow rows that
        // end in an error, so they also show that an old error does not linger.
        EXPECT_EQ(quGetError(handle), c.error);
        ASSERT_EQ(seen.size(), size_t(c.count));
        for (const Delivery& d : seen) {
            EXPECT_EQ(d.ok, c.ok);
            EXPECT_EQ(d.value, c.value);
        }
    }
}

TEST_F(XPathValueResultsTest, TheStopFlagEndsTheEvaluationAndOtherKindsOnlyCount) {
    append(tree, "<r><e n='1'/><e n='2'/><e n='3'/></r>");
    // All three attributes match, so a count of 1 or 2 can come only from the stop flag, and it
    // includes the match that raised it.
    for (uint32_t kind : {QU_XPATH_RESULT_INT64, QU_XPATH_RESULT_DOUBLE, QU_XPATH_RESULT_BOOL,
                          QU_XPATH_RESULT_STRING}) {
        Deliveries d;
        d.stopAt = 1;
        EXPECT_EQ(xpath->evaluate(handle, treeRef, kind, Collect, &d, "//@n"), 1);
        EXPECT_EQ(d.seen.size(), 1u);
        // Empties the list as well as the limit; otherwise the first run's entry would count
        // towards the second limit.
        d = {};
        d.stopAt = 2;
        // The argument is 0LL because %lld reads a long long.
        EXPECT_EQ(xpath->evaluate(handle, treeRef, kind, Collect, &d, "//e[@n > %lld]/@n", 0LL), 2);
    }
    // A callback is supplied, yet for these kinds it is not called: all three matches are counted
    // and nothing is delivered.
    EXPECT_TRUE(evaluate(5u, 3, "//@n").empty());
    EXPECT_TRUE(evaluate(0xFFFFFFFFu, 3, "//@n").empty());
    // The user pointer can be null here because the expression does not compile, so Collect, which
    // would write through it, is never reached.
    EXPECT_EQ(xpath->evaluate(handle, treeRef, QU_XPATH_RESULT_INT64, Collect, nullptr, "//e["), -1);
}

}  // namespace
}  // namespace qu::test

// Compiled queries: steps, predicates and bindings as the reductions build
// them, the refusals and their messages, and the faults the parser must not
// have (accepting twice, unchecked stack, overflowing folds).
#include "tests/document/xpath/xpath_test_support.h"

namespace qu::test {
namespace {

using XPathCompileTest = XPathTest;

struct CompileCase {
    const char* expression;
    const char* steps;  // "kind:name[predicate]" per step, then the bindings
};

TEST_F(XPathCompileTest, StepsPredicatesAndBindings) {
    const CompileCase cases[] = {
        {"/a/b", "1:* 11:a 11:b"},
        {"a/b", "12:a 11:b"},
        {"//a", "1:* 12:a"},
        {".[@x]", "20:*[(10 x 0 0)]"},
        {".", "20:*"},
        {"..", "17:*"},
        {"./a", "11:a"},
        {".//a", "12:a"},
        {"a/@b", "12:a 10:b"},
        {"ancestor::a", "8:a"},
        {"self::a", "20:a"},
        {"#a", "21:a"},
        {"//child::a", "1:* 12:* 11:a"},
        {"a/child::", "12:a 11:*"},
        {"a/*", "12:a 11:*"},
        {"a[%u]", "12:a[(0 * 3 6 0u)] | u"},
        {"%s[@%s = %s]", "12:*[(10 * 0 1 %s)] | s s s"},
        {"%s[%s = %u]/b[@%s = %lld]", "12:*[(11 * 0 6 0u)] 11:b[(10 * 0 6 0L)] | s s u s lld"},
        {"a[1 + 2]", "12:a[(0 * 3 6 3)]"},
        {"a[3 * 4]", "12:a[(0 * 3 6 12)]"},
        {"a[@x = 7 mod 3]", "12:a[(10 x 0 6 1)]"},
        {"a[@x = -3]", "12:a[(10 x 0 6 -3)]"},
        {"a[@x = 1.5]", "12:a[(10 x 0 6 1.50f)]"},
        {"a[@x][1]", "12:a[{3 (10 x 0 0) (0 * 3 6 1)}]"},
        {"a[1][@x]", "12:a[{3 (0 * 3 6 1) (10 x 0 0)}]"},
        {"a[@x or @y and @z]", "12:a[{2 (10 x 0 0) {4 (10 y 0 0) (10 z 0 0)}}]"},
        {"a[(@x or @y) and @z]", "12:a[{4 {2 (10 x 0 0) (10 y 0 0)} (10 z 0 0)}]"},
        {"a[@x or @y or @z]", "12:a[{2 {2 (10 x 0 0) (10 y 0 0)} (10 z 0 0)}]"},
        {"a[last() - 1]", "3:a[(0 * 1 12 1u)]"},
        {"a[last()]", "3:a[(0 * 1 0 0u)]"},
        {"a/b[last()]", "12:a 2:b[(0 * 1 0 0u)]"},
        {"following-sibling::a[last()]", "25:a[(0 * 1 0 0u)]"},
        {"preceding-sibling::a[last()]", "24:a[(0 * 1 0 0u)]"},
        {"ancestor::a[last()]", "5:a[(0 * 1 0 0u)]"},
        {"a[first() + 2]", "12:a[(0 * 1 12 2u)]"},
        {"a[position() >= 2]", "12:a[(0 * 3 11 2)]"},
        {"a[fn: contains(., 'x')]", "12:a[(20 * 0 4 'x')]"},
        {"a[contains(., 'x')]", "12:a[(20 * 0 4 'x')]"},
        {"a[starts-with(@v, 'a')]", "12:a[(10 v 0 2 'a')]"},
        {"a[ends-with(b, %s)]", "12:a[(11 b 0 3 %s)] | s"},
        {"a[contains(%s, %s)]", "12:a[(11 * 0 4 %s)] | s s"},
        {"a[contains(@%s, 'x')]", "12:a[(10 * 0 4 'x')] | s"},
        {"a[@v = 'x\"]", "12:a[(10 v 0 1 'x')]"},
        {"a[@v = 'it\\'s']", "12:a[(10 v 0 1 'it's')]"},
        {"a[@v = 'a\\\\b']", "12:a[(10 v 0 1 'a\\b')]"},
        {"a[@v = '']", "12:a[(10 v 0 1 '')]"},
        {" a [ @v ]\t", "12:a[(10 v 0 0)]"},
    };
    for (const auto& c : cases) EXPECT_EQ(compiled(c.expression), c.steps) << c.expression;
}

TEST_F(XPathCompileTest, RefusedExpressions) {
    const char* refused[] = {
        "a[0]", "a[1.5]", "a[1 + 2 + 3]", "a[fn:contains(., 'x')]", "a | b", "text()", "$x", "/", "a/", "a[]",
        "contains(., 'x')", "a[@x = 1 + 1.5]", "a[@x = 1.5 mod 1.0]", "",
        // first() and last() are no right values; one step cannot walk both ways
        "a[position() = last()]", "a[@x = first()]", "a[last()][last()]", "a[last() or last() - 1]",
    };
    for (const char* e : refused) EXPECT_EQ(compiled(e), "null") << e;
}

TEST_F(XPathCompileTest, LexicalErrorsPrintTheirLine) {
    const CompileCase cases[] = {
        {"a[@x = 'ab", "<>:1:8: unterminated string.\n"},
        {"a[@x = 'ab\\", "<>:1:8: trailing escape.\n"},
        {"a[@x ~ 1]", "<>:1:6: invalid character '~'.\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compiled(c.expression), "null") << c.expression;
        EXPECT_EQ(messages(), c.steps) << c.expression;
    }
}

// A complete query accepts only at the end of the text: what follows it is
// reported, never parsed as a second query over the first.
TEST_F(XPathCompileTest, TokensAfterACompleteQueryAreSyntaxErrors) {
    const CompileCase cases[] = {
        {"a ) b", "<>:1:3: error: unexpected token R_PARENTHESIS (\")\"), expected:"},
        {"a b", "<>:1:3: error: unexpected token QNAME (\"b\"), expected:"},
        {". )", "<>:1:3: error: unexpected token R_PARENTHESIS (\")\"), expected:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compiled(c.expression), "null") << c.expression;
        EXPECT_EQ(messages().substr(0, std::strlen(c.steps)), c.steps) << c.expression;
    }
}

TEST_F(XPathCompileTest, StringComparisonsAreEqualityOrInequality) {
    EXPECT_EQ(compiled("a[@v != 'ab']"), "12:a[(10 v 0 7 'ab')]");
    EXPECT_EQ(compiled("a[@v != %s]"), "12:a[(10 v 0 7 %s)] | s");
    for (const char* e : {"a[@v < 'ab']", "a[@v > 'ab']", "a[@v <= %s]", "a[@v >= 'ab']"})
        EXPECT_EQ(compiled(e), "null") << e;
}

TEST_F(XPathCompileTest, DeepNestingFailsWithOneLine) {
    for (uint32_t depth : {40u, 200u, 5000u}) {
        std::string e = "a[" + std::string(depth, '(') + "@x" + std::string(depth, ')') + "]";
        std::string got = compiled(e.c_str());
        if (depth == 40) {
            EXPECT_EQ(got, "12:a[(10 x 0 0)]");
            continue;
        }
        EXPECT_EQ(got, "null");
        std::string m = messages();
        EXPECT_NE(m.find("error: expression nested too deeply\n"), std::string::npos) << m;
        EXPECT_EQ(std::count(m.begin(), m.end(), '\n'), 1) << m;
    }
}

TEST_F(XPathCompileTest, ConstantFoldingRefusesWhatThirtyTwoBitsCannotHold) {
    const CompileCase cases[] = {
        {"a[@x = 2147483647 + 1]", "null"},
        {"a[@x = -2147483647 - 2]", "null"},
        {"a[@x = 65536 * 65536]", "null"},
        {"a[@x = 5 mod 0]", "null"},
        {"a[@x = -2147483648 mod -1]", "null"},
        {"a[@x = 4294967295]", "null"},
        {"a[@x = 2147483646 + 1]", "12:a[(10 x 0 6 2147483647)]"},
        {"a[@x = -2147483648]", "12:a[(10 x 0 6 -2147483648)]"},
        {"a[@x = -7 mod 3]", "12:a[(10 x 0 6 -1)]"},
    };
    for (const auto& c : cases) EXPECT_EQ(compiled(c.expression), c.steps) << c.expression;
}

}  // namespace
}  // namespace qu::test

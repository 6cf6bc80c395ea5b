// JSONTestSuite's parsing cases: every y_ case is accepted, every n_ case is
// refused except those the dialect accepts by its own rules, every i_ case
// either way without a crash (the sanitizer builds check the last part).
#include <algorithm>
#include <map>
#include <vector>

#include "tests/document/json/json_test_support.h"

namespace qu::test {
namespace {

// The n_ cases the dialect accepts, with the rule that accepts each.
const std::map<std::string, const char*> kAcceptedByTheDialect = {
    {"n_number_+1.json", "a leading '+' is allowed"},
    {"n_number_-01.json", "leading zeros are allowed"},
    {"n_number_.2e-3.json", "a fraction needs no integer digits"},
    {"n_number_neg_int_starting_with_zero.json", "leading zeros are allowed"},
    {"n_number_neg_real_without_int_part.json", "a fraction needs no integer digits"},
    {"n_number_with_leading_zero.json", "leading zeros are allowed"},
    {"n_number_starting_with_dot.json", "a fraction needs no integer digits"},
    {"n_string_backslash_00.json", "a backslash before any other byte appends it"},
    {"n_string_incomplete_surrogate.json", "\\u with fewer than 4 hex digits is 'u' and text"},
    {"n_string_escape_x.json", "\\x and hex digits is an escape"},
    {"n_string_escaped_ctrl_char_tab.json", "a backslash before any other byte appends it"},
    {"n_string_escaped_emoji.json", "a backslash before any other byte appends it"},
    {"n_string_invalid_backslash_esc.json", "a backslash before any other byte appends it"},
    {"n_string_invalid_utf8_after_escape.json", "a backslash before any other byte appends it"},
    {"n_string_invalid-utf-8-in-escape.json", "\\u with fewer than 4 hex digits is 'u' and text"},
    {"n_string_1_surrogate_then_escape_u.json", "\\u with fewer than 4 hex digits is 'u' and text"},
    {"n_string_1_surrogate_then_escape_u1.json", "\\u with fewer than 4 hex digits is 'u' and text"},
    {"n_string_1_surrogate_then_escape_u1x.json", "\\u with fewer than 4 hex digits is 'u' and text"},
    {"n_string_incomplete_escaped_character.json", "\\u with fewer than 4 hex digits is 'u' and text"},
    {"n_string_incomplete_surrogate_escape_invalid.json", "\\x and hex digits is an escape"},
    {"n_string_invalid_unicode_escape.json", "\\u with fewer than 4 hex digits is 'u' and text"},
    {"n_string_unicode_CapitalU.json", "a backslash before any other byte appends it"},
    {"n_string_unescaped_ctrl_char.json", "control bytes other than CR and LF are string bytes"},
    {"n_string_unescaped_tab.json", "control bytes other than CR and LF are string bytes"},
    {"n_structure_capitalized_True.json", "keywords in any letter case"},
};

class JsonTestSuite : public JsonTest {};

TEST_F(JsonTestSuite, EveryCaseAsTheDialectSays) {
    std::vector<std::string> names = JsonSuite_caseNames();
    // Keeps the test from passing over the y_ cases in silence when the suite's files are not
    // found or only partly there.
    ASSERT_GE(names.size(), 300u);
    std::vector<std::string> acceptedN;
    for (const std::string& name : names) {
        // The i_ cases are parsed as well, but neither check below looks at their outcome; for
        // them it is enough to get through.
        bool accepted = parse(JsonSuite_caseBytes(name));
        if (name[0] == 'y') {
            // The name goes into the failure text because one loop covers all cases, and the
            // parser's message tells why the text was refused.
            EXPECT_TRUE(accepted) << name << ": " << messages();
        }
        // Accepted n_ cases are only collected here. The comparison at the end then finds errors
        // in both directions: a case newly accepted without a rule, and a listed case that is now
        // refused.
        if (name[0] == 'n' && accepted) acceptedN.push_back(name);
    }
    std::vector<std::string> expected;
    // An entry counts only if its rule has some text, so a name cannot be excused without a
    // reason. One with an empty rule is left out and shows up as an unexpected acceptance.
    for (const auto& [name, rule] : kAcceptedByTheDialect)
        if (*rule) expected.push_back(name);
    // Two vectors are compared, so the order matters too. The map gives its names sorted by bytes,
    // and the suite's names must arrive in that same order.
    EXPECT_EQ(acceptedN, expected);
}

}  // namespace
}  // namespace qu::test

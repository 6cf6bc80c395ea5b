// The parser base over the XML grammar: counts, printed rules and states
// against bison's own report of the automaton, the run loop and its ends.
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "tests/document/xml/xml_test_support.h"

namespace qu::test {
namespace {

// Joins a parser, a lexer and a SAX handler built for XML. The parser's messages go to the same
// printer that the printing tests capture.
class LrParserTest : public XmlTest {
public:
    LrParser* parser = nullptr;
    Lexer* lexer = nullptr;
    XmlSaxHandler* handler = nullptr;
    void SetUp() override {
        XmlTest::SetUp();
        parser = static_cast<LrParser*>(create(kXmlParserTypeId));
        lexer = static_cast<Lexer*>(create(kXmlLexerTypeId));
        handler = static_cast<XmlSaxHandler*>(create(kXmlSaxHandlerTypeId));
        ASSERT_TRUE(parser && lexer && handler);
        parser->printer = diagnostics();
        // The handler is set as the parser's target before any run.
        LrParser_methods(parser)->setTarget(engine, parser, handler);
    }
    void TearDown() override {
        // The parser goes first: it refers to the handler, and its stack can hold tokens made by
        // the lexer. The base teardown comes last because destroying objects needs the engine.
        TypeRegistry_destroyObject(engine, parser);
        TypeRegistry_destroyObject(engine, lexer);
        TypeRegistry_destroyObject(engine, handler);
        XmlTest::TearDown();
    }
    const LrParserMethods* m() { return LrParser_methods(parser); }
    // Clears the printer, lets the callback print, flushes and returns the text, so the result
    // holds that output alone. Earlier messages are lost.
    std::string printed(const std::function<void(TextPrinter*)>& print) {
        StringPrinter_clear(engine, printer);
        print(diagnostics());
        TextPrinter_flush(engine, diagnostics());
        return messages();
    }
};

TEST_F(LrParserTest, TheGrammarsSizesAndSymbolOrder) {
    EXPECT_EQ(m()->symbolCount(engine, parser), 45u);
    EXPECT_EQ(m()->ruleCount(engine, parser), 49u);
    EXPECT_EQ(m()->stateCount(engine, parser), 80u);
    // Symbols are numbered in one row: 0 is the end, tokens follow, 27 is "error", and the
    // nonterminals run from 28 to 44, the last of the 45. The action checks further down rely on
    // that border at 27.
    EXPECT_STREQ(m()->symbolName(engine, parser, 0), "$");
    EXPECT_STREQ(m()->symbolName(engine, parser, QU_XML_TOKEN_CHAR_REF), "CHAR_REF");
    EXPECT_STREQ(m()->symbolName(engine, parser, 27), "error");
    EXPECT_STREQ(m()->symbolName(engine, parser, 28), "pi_data");
    EXPECT_STREQ(m()->symbolName(engine, parser, 44), "content");
    // No run has taken place yet, so there is no result.
    EXPECT_EQ(m()->getResult(engine, parser), nullptr);
}

TEST_F(LrParserTest, RulesPrintWithTheDotWhereAsked) {
    const LrParserFunctions& f = LrParser_functions;
    // The numbers are the rule and the dot's place, counted in right-side symbols already passed.
    // Null formats select the default layout.
    EXPECT_EQ(printed([&](TextPrinter* p) { f.printRule(engine, parser, 0, 0, p, nullptr, nullptr, nullptr); }),
              "document ::= * prolog element epilog");
    // A dot equal to the length of the right side, here 3, is printed after the last symbol.
    EXPECT_EQ(printed([&](TextPrinter* p) { f.printRule(engine, parser, 0, 3, p, nullptr, nullptr, nullptr); }),
              "document ::= prolog element epilog *");
    // The three strings format the left side, the dot and each right-side symbol. Rule 2 has an
    // empty right side, so the dot follows the left side directly and the symbol format goes
    // unused.
    EXPECT_EQ(printed([&](TextPrinter* p) { f.printRule(engine, parser, 2, 0, p, "[%s]", ".", "_%s"); }), "[opt_s].");
    EXPECT_EQ(printed([&](TextPrinter* p) { f.printRule(engine, parser, 4, 1, p, "%s:", " ^", " <%s>"); }),
              "eq: <opt_s> ^ <EQ> <opt_s>");
}

// Every state's printed items are bison's kernel items of the same grammar
// (bison's rule n is rule n - 1 here; its accept states are not kept).
TEST_F(LrParserTest, PrintedStatesAreBisonsKernelItems) {
    // The test runs the bison program itself, so without it there is nothing to compare with.
    if (std::system("bison --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "bison is not installed";
    std::string report = ::testing::TempDir() + "/xml_grammar_report.xml";
    // Both the report and the generated C file go to the temporary directory, not next to the
    // grammar.
    std::string command = "bison --xml=" + report + " -o " + ::testing::TempDir() + "/xml_grammar.c " +
                          QU_SOURCE_ROOT "/tools/xml_grammar/xml.y";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(report);
    std::stringstream all;
    all << in.rdbuf();
    std::string xml = all.str();
    // Rules: lhs and right side by name.
    std::vector<std::pair<std::string, std::vector<std::string>>> rules;
    const std::regex symbolRe("<symbol>([^<]+)</symbol>");
    // [\s\S] also matches line ends, which a plain dot does not, and the lazy *? stops at the
    // first closing tag, so each match is one element.
    const std::regex ruleRe("<rule number=\"\\d+\"[^>]*>([\\s\\S]*?)</rule>");
    const std::regex lhsRe("<lhs>([^<]+)</lhs>");
    const std::regex stateRe("<state number=\"(\\d+)\">([\\s\\S]*?)</state>");
    const std::regex transitionRe("<transition type=\"(shift|goto)\" symbol=\"([^\"]+)\" state=\"(\\d+)\"");
    const std::regex reductionRe("<reduction symbol=\"([^\"]+)\" rule=\"(\\d+)\" enabled=\"true\"");
    const std::regex itemRe("<item rule-number=\"(\\d+)\" dot=\"(\\d+)\"");
    // The rules are read from the part before the automaton, the states from the rest.
    std::string rest = xml.substr(0, xml.find("<automaton>"));
    for (std::sregex_iterator it(rest.begin(), rest.end(), ruleRe),
         end;
         it != end; ++it) {
        std::string body = (*it)[1];
        std::smatch lhs;
        std::regex_search(body, lhs, lhsRe);
        std::vector<std::string> rhs;
        // The left side has a tag of its own, so this collects only right-side names. An empty
        // rule gives an empty list.
        for (std::sregex_iterator s(body.begin(), body.end(), symbolRe), e; s != e; ++s) rhs.push_back((*s)[1]);
        rules.push_back({lhs[1], rhs});
    }
    // Our 49 rules plus bison's own rule 0, which wraps the start symbol.
    ASSERT_EQ(rules.size(), 50u);
    std::string automaton = xml.substr(xml.find("<automaton>"));
    // Bison's state numbers in ours: its two accept states are left out.
    std::map<int, uint32_t> bisonState;
    {
        // A separate pass, because a transition may lead to a state further down the report whose
        // number must already be known. States left out do not use up a number, so those after
        // them move down.
        uint32_t next = 0;
        for (std::sregex_iterator it(automaton.begin(), automaton.end(), stateRe), end; it != end; ++it) {
            std::string body = (*it)[2];
            if (std::regex_search(body, std::regex("<item rule-number=\"0\" dot=\"[12]\""))) continue;
            bisonState[std::stoi((*it)[1])] = next++;
        }
    }
    uint32_t ours = 0;
    for (std::sregex_iterator it(automaton.begin(), automaton.end(), stateRe),
         end;
         it != end; ++it) {
        std::string body = (*it)[2];
        std::string expected;
        bool accept = false;
        for (std::sregex_iterator item(body.begin(), body.end(), itemRe),
             e;
             item != e; ++item) {
            int rule = std::stoi((*item)[1]), dot = std::stoi((*item)[2]);
            if (rule == 0 && dot > 0) accept = true;
            // A state's kernel items are those with the dot past the start, plus the start item in
            // state 0. The other items with dot 0 follow from the kernel and are not printed.
            bool kernel = dot > 0 || (rule == 0 && (*it)[1] == "0");
            if (!kernel || (rule == 0 && dot > 0)) continue;
            // The start item of rule 0 is shown as rule 1 with the dot in front, since our tables
            // begin with the document rule.
            const auto& r = rule == 0 ? rules[1] : rules[size_t(rule)];
            char head[64];
            // Two spaces, then the left side right-aligned in 20 columns, as the state printer
            // writes it.
            std::snprintf(head, sizeof head, "  %20s ::=", r.first.c_str());
            std::string line = head;
            // The dot goes before the symbol with its index. A dot equal to the length is never
            // met in this loop, so the next line adds it at the end.
            for (size_t i = 0; i < r.second.size(); ++i) line += std::string(int(i) == dot ? " *" : "") + " " + r.second[i];
            if (size_t(dot) == r.second.size()) line += " *";
            expected += line + "\n";
        }
        // Skipped without counting in `ours`, which keeps it in step with the numbers given in the
        // first pass.
        if (accept) continue;
        // Its actions: bison's shifts, gotos and reductions; anything else the error action.
        const LrParserTables& t = XmlParser_tables();
        // One number encodes every action. With 80 states and 49 rules, 0 to 79 go to a state, 80
        // to 128 reduce by rule action - 80, and 129 is the error. Each symbol starts out as an
        // error.
        std::vector<uint32_t> expectedActions(t.symbolCount, t.stateCount + t.ruleCount);
        uint32_t defaultAction = t.stateCount + t.ruleCount;
        // Bison calls the end of input "$end", while our table calls symbol 0 "$".
        auto symbolOf = [&](const std::string& name) {
            for (uint32_t s = 0; s < t.symbolCount; ++s)
                if (name == t.symbolNames[s] || (name == "$end" && s == 0)) return s;
            return t.symbolCount;
        };
        // The goto on "document" leads to an accept state, which has no number in the map, so it
        // is left out.
        for (std::sregex_iterator a(body.begin(), body.end(), transitionRe), e; a != e; ++a)
            if ((*a)[2] != "document") expectedActions[symbolOf((*a)[2])] = bisonState[std::stoi((*a)[3])];
        for (std::sregex_iterator r(body.begin(), body.end(), reductionRe), e; r != e; ++r) {
            // Bison's rule 3, for example, is our rule 2 and becomes 80 + 2 = 82.
            uint32_t action = t.stateCount + uint32_t(std::stoi((*r)[2]) - 1);
            if ((*r)[1] != "$default") expectedActions[symbolOf((*r)[1])] = action;
            else if (action == t.stateCount) expectedActions[0] = action;  // the document only at the end
            else defaultAction = action;
        }
        for (uint32_t s = 0; s < t.symbolCount; ++s) {
            // A symbol's own action wins, and the state's default fills in for the others. For
            // tokens the default must therefore be in the table too.
            uint32_t expected = expectedActions[s] != t.stateCount + t.ruleCount ? expectedActions[s] : defaultAction;
            if (s >= 27 && expectedActions[s] == t.stateCount + t.ruleCount) continue;  // gotos exist only where bison has them
            EXPECT_EQ(LrParserTables_action(t, ours, s), expected) << "state " << ours << " symbol " << t.symbolNames[s];
        }
        EXPECT_EQ(printed([&](TextPrinter* p) { LrParser_printState(engine, parser, ours, p); }), expected)
            << "state " << ours << " (bison " << (*it)[1] << ")";
        ++ours;
    }
    // Each of the parser's 80 states has been compared, with none left over.
    EXPECT_EQ(ours, 80u);
}

TEST_F(LrParserTest, RunFeedsTheLexerAndStopsWhereAsked) {
    const uint8_t* text = u8("<a><b/></a>");
    // The last argument tells whether more text may follow: 0 ends the input, 1 holds the end
    // token back. The result is 1 for a finished document, 0 when the parser waits for more, and
    // -1 for an error.
    EXPECT_EQ(LrParser_run(engine, parser, lexer, text, 0), 1);
    // An incomplete text: without the end token nothing is reported.
    StringPrinter_clear(engine, printer);
    EXPECT_EQ(LrParser_run(engine, parser, lexer, u8("<a><b>"), 1), 0);
    EXPECT_EQ(messages(), "");
    EXPECT_GT(m()->stackDepth(engine, parser), 1u);
    LrStackEntryView top{};
    // Entries are counted from the bottom, so the top one is at depth - 1. Its value is the token
    // of the last ">", still held by the stack after the run has returned.
    ASSERT_TRUE(m()->stackEntry(engine, parser, m()->stackDepth(engine, parser) - 1, &top));
    EXPECT_EQ(top.symbol, uint32_t(QU_XML_TOKEN_TAG_END));
    ASSERT_NE(top.value, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<LexerToken*>(top.value)->text), ">");
    // An index equal to the depth is past the top and gives false.
    EXPECT_FALSE(m()->stackEntry(engine, parser, m()->stackDepth(engine, parser), &top));
    m()->clearStack(engine, parser);
    EXPECT_EQ(m()->stackDepth(engine, parser), 0u);
    // With the end token, the state that waited is reported; a lexical error is the lexer's code.
    EXPECT_EQ(LrParser_run(engine, parser, lexer, u8("<a><b>"), 0), -1);
    // Only the first 41 characters are compared, so the rest of the message may change. The end
    // token has no text, hence the empty quotes.
    EXPECT_EQ(messages().substr(0, 41), "<>:0:0: error: unexpected token $ (\"\"), e");
    // A failed run leaves the stack empty, unlike the waiting one above.
    EXPECT_EQ(m()->stackDepth(engine, parser), 0u);
    // A lone "&" starts no valid reference, so the failure comes from the lexer.
    EXPECT_EQ(LrParser_run(engine, parser, lexer, u8("<a>&"), 0), -1);
    EXPECT_EQ(LrParser_run(engine, parser, lexer, u8(""), 1), -1);  // nothing pushed
}

}  // namespace
}  // namespace qu::test

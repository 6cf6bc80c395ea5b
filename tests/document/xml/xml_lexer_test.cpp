// Token lists of the XML lexer: codes, typed values, resolved references
// and the messages of its errors.
#include <cinttypes>
#include <cstring>

#include "tests/document/xml/xml_test_support.h"

namespace qu::test {
namespace {

// Most tests drive the lexer without a parser: tokens() scans a text and writes each token through
// show(), and value() cuts the one token of an attribute value out of such a list. Expected
// results are therefore plain strings, with an error shown as "!" and its message. The fixture
// points the lexer at the diagnostics printer, which is where messages() finds that text. Tests on
// section ends and long tokens also load whole documents, to see what the tokens become in a tree.
class XmlLexerTest : public XmlTest {
public:
    Lexer* lexer = nullptr;
    void SetUp() override {
        XmlTest::SetUp();
        lexer = static_cast<Lexer*>(create(kXmlLexerTypeId));
        ASSERT_NE(lexer, nullptr);
        lexer->printer = diagnostics();
    }
    void TearDown() override {
        TypeRegistry_destroyObject(engine, lexer);
        XmlTest::TearDown();
    }
    // The names are indexed by token code, so their order must follow the lexer's codes, with the
    // end of input at 0.
    static std::string show(const LexerToken* t) {
        static const char* const kNames[] = {"$", "WS", "EQ", "COMMENT", "PI", "DS", "DE", "NAME", "SYSTEM",
                                             "STRING", "PUBLIC", "<", "N", "PN", "XMLNS", "XP", "BOOL", "I64",
                                             "U64", "DBL", "/>", ">", "</", "CDATA", "CD", "ER", "CR"};
        std::string out = kNames[t->code];
        char buffer[64];
        switch (t->valueKind) {
            case QU_VALUE_STRING:
                // For a string the value field holds the address of the text, and the length comes
                // from its own field.
                out += "'" + std::string(reinterpret_cast<const char*>(t->value), t->valueLength) + "'";
                break;
            case QU_VALUE_BOOL: out += t->value & 0xFF ? "=true" : "=false"; break;
            case QU_VALUE_INT64: std::snprintf(buffer, sizeof buffer, "=%" PRId64, int64_t(t->value)), out += buffer; break;
            case QU_VALUE_UINT64: std::snprintf(buffer, sizeof buffer, "=%" PRIu64, t->value), out += buffer; break;
            case QU_VALUE_DOUBLE: {
                double d;
                // The field holds the bits of the double, so they are copied; a cast would convert
                // the integer instead.
                std::memcpy(&d, &t->value, sizeof d);
                std::snprintf(buffer, sizeof buffer, "=%g", d);
                out += buffer;
                break;
            }
            default: break;
        }
        return out;
    }
    // The tokens of a text, space-separated; "!" and the message on an error.
    std::string tokens(const std::string& text) {
        // Messages of an earlier case would otherwise show up in this one's result.
        StringPrinter_clear(engine, printer);
        EXPECT_TRUE(Lexer_scanRange(engine, lexer, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())));
        std::string out;
        // The bound ends the loop even if the lexer should never report the end of a text.
        for (int guard = 0; guard < 1000; ++guard) {
            int32_t code = Lexer_methods(lexer)->nextToken(engine, lexer);
            // A negative code is an error. The diagnostics are flushed before they are read, and
            // the tokens found so far stay in front of the "!".
            if (code < 0) {
                TextPrinter_flush(engine, diagnostics());
                return out + (out.empty() ? "" : " ") + "!" + messages();
            }
            if (code == 0) break;
            const LexerToken* t = lexer->current;
            // The lexer leaves all four positions at zero, which is also why the messages read
            // "<>:0:0:".
            EXPECT_EQ(t->startLine + t->startColumn + t->endLine + t->endColumn, 0u);
            out += (out.empty() ? "" : " ") + show(t);
        }
        return out;
    }
    // The value token of an attribute whose quoted value is `value`.
    std::string value(const std::string& quoted) {
        // For 'x' the list is "< N WS N EQ STRING'x' />": "EQ " is at 9 and the last " />" at 21,
        // so 9 characters from 12 on give STRING'x'. If either mark is missing, as after an error,
        // the whole list is returned and shows what happened.
        std::string all = tokens("<a x=" + quoted + "/>");
        size_t eq = all.find("EQ ");
        size_t end = all.rfind(" />");
        return eq == std::string::npos || end == std::string::npos ? all : all.substr(eq + 3, end - eq - 3);
    }
};

struct LexCase {
    const char* text;
    const char* tokens;
};

TEST_F(XmlLexerTest, ContentTokens) {
    // Blanks are a WS token only when no text follows them; before text they belong to the CD.
    // Keywords must match the whole name, so PUBLICx is a NAME and xmlnsx a plain N. A byte such
    // as CA passes unchanged inside quotes, while the message about one outside shows it as the
    // UTF-8 form of U+00CA. The backslash in "?\?>" only keeps the compiler from seeing a
    // trigraph.
    const LexCase cases[] = {
        {"  \n<a>", "WS < N >"},
        {" a b <", "CD <"},
        {"<?a x?>", "PI"},
        {"<?a ?>", "< !<>:0:0: invalid character ? in tag\n"},
        {"<?\?>", "< !<>:0:0: invalid character ? in tag\n"},
        {"<!---->", "COMMENT"},
        {"<!-- a -- b -->", "< !<>:0:0: invalid character ! in tag\n"},
        {"<![CDATA[a]b]>c]]>", "CDATA"},
        {"&lt;&gt;&amp;&apos;&quot;", "ER'<' ER'>' ER'&' ER''' ER'\"'"},
        {"&#65;&#x6a;&#x6A;", "CR'A' CR'j' CR'j'"},
        {"</a >", "</ N WS >"},
        {"<wt'\xca'tw\xca", "< N STRING'\xca' N !<>:0:0: invalid character \xc3\x8a in tag\n"},
        {"<!DOCTYPE a PUBLIC 'p' \"s\">", "DS WS NAME WS PUBLIC WS STRING'p' WS STRING's' DE"},
        {"<!DOCTYPE PUBLICx SYSTEM>", "DS WS NAME WS SYSTEM DE"},
        {"<p:a xmlns='u' xmlns:q='v' xmlnsx='w'>", "< PN WS XMLNS EQ STRING'u' WS XP EQ STRING'v' WS N EQ STRING'w' >"},
    };
    for (const LexCase& c : cases) EXPECT_EQ(tokens(c.text), c.tokens) << c.text;
}

TEST_F(XmlLexerTest, AttributeValuesAreTypedOnlyWhenWhole) {
    // A sign makes an integer I64 and its absence U64. 18446744073709551615 is the largest U64;
    // one more stays text and does not become a double. A fraction may lack digits before its
    // point but not after it, and a reference or a blank anywhere leaves the value a string.
    const LexCase cases[] = {
        {"'x'", "STRING'x'"},
        {"\"x\"", "STRING'x'"},
        {"'TRUE'", "BOOL=true"},
        {"\"tRuE\"", "BOOL=true"},
        {"'False'", "BOOL=false"},
        {"'12'", "U64=12"},
        {"'+12'", "I64=12"},
        {"'-9000000000'", "I64=-9000000000"},
        {"'1e5'", "DBL=100000"},
        {"'.5'", "DBL=0.5"},
        {"\"-1.5\"", "DBL=-1.5"},
        {"'5.'", "STRING'5.'"},
        {"'1.e5'", "STRING'1.e5'"},
        {"'0x10'", "STRING'0x10'"},
        {"'yes'", "STRING'yes'"},
        {"' 1'", "STRING' 1'"},
        {"'&amp;1'", "STRING'&1'"},
        {"'a&#x41;&lt;b'", "STRING'aA<b'"},
        {"'a\"b'", "STRING'a\"b'"},
        {"\"a'b\"", "STRING'a'b'"},
        {"'18446744073709551615'", "U64=18446744073709551615"},
        {"'18446744073709551616'", "STRING'18446744073709551616'"},
        {"''", "STRING''"},
        {"'a\tb\r\nc'", "STRING'a\tb\r\nc'"},
    };
    for (const LexCase& c : cases) EXPECT_EQ(value(c.text), c.tokens) << c.text;
}

TEST_F(XmlLexerTest, TheMessagesOfLexicalErrors) {
    const LexCase cases[] = {
        {"<a x='<'/>", "invalid character < in attribute value\n"},
        {"<a x='&'/>", "invalid character & in attribute value\n"},
        {"<a x='&foo;'/>", "error: unresolved entity reference &foo;\n"},
        {"&foo;", "error: unresolved entity reference &foo;\n"},
        {"&", "invalid character &\n"},
        {"<a x='1", "unterminated string.\n"},
        {"<!DOCTYPE a", "unterminated DOCTYPE declaration.\n"},
        {"<!DOCTYPE a [", "invalid character [ in DOCTYPE declaration\n"},
        {"<a %", "invalid character % in tag\n"},
    };
    for (const LexCase& c : cases) {
        std::string all = tokens(c.text);
        // Everything up to the first "!" is dropped. Without one, find gives npos, which wraps to
        // 0 when 1 is added, so the token list itself is compared and the case fails.
        EXPECT_EQ(all.substr(all.find('!') + 1), std::string("<>:0:0: ") + c.tokens) << c.text;
    }
    EXPECT_EQ(tokens("<a"), "< N");  // the end inside a tag is the parser's to report
}

// A CDATA section ends at the first "]]>", a processing instruction at the
// first "?>" after its first data character, whatever brackets or
// question marks come before.
TEST_F(XmlLexerTest, SectionsEndAtTheirFirstTerminator) {
    // Of the three brackets the last two belong to the terminator, so one is left as text.
    EXPECT_EQ(read("<a><![CDATA[x]]]></a>"), "<a>'x]'</a>");
    EXPECT_EQ(read("<a><![CDATA[x]]]]></a>"), "<a>'x]]'</a>");
    // The section ends before y; the rest is ordinary character data and joins the same text node.
    EXPECT_EQ(read("<a><![CDATA[x]]>y]]></a>"), "<a>'xy]]>'</a>");
    EXPECT_EQ(tokens("<![CDATA[x]]>y]]>"), "CDATA CD");
    EXPECT_EQ(tokens("<?p x?\?><?q y?>"), "PI PI");
    EXPECT_EQ(tokens("<?p x?>?>"), "PI CD");
}

// References to 0, to surrogates, past U+10FFFF or too long for any number
// read as U+FFFD, in content and in values, so no NUL or stray byte reaches
// a tree or a caller.
TEST_F(XmlLexerTest, ImpossibleCharacterReferencesReadAsReplacement) {
    const std::string fffd = "\xEF\xBF\xBD";
    // 57343 is DFFF, the last surrogate. In the longest reference the low digits are 41, so a
    // number that simply wrapped around would read as "A" and not as the replacement.
    for (const char* ref : {"&#0;", "&#x0;", "&#xD800;", "&#57343;", "&#x110000;", "&#99999999999999999999;",
                            "&#xFFFFFFFFFFFFFFFF41;"}) {
        EXPECT_EQ(tokens(ref), "CR'" + fffd + "'") << ref;
        EXPECT_EQ(value(std::string("'") + ref + "'"), "STRING'" + fffd + "'") << ref;
    }
    // The nearest valid neighbours keep their own value: the last code point, and E000 right after
    // the surrogates.
    EXPECT_EQ(tokens("&#x10FFFF;"), "CR'\xF4\x8F\xBF\xBF'");
    EXPECT_EQ(tokens("&#xE000;"), "CR'\xEE\x80\x80'");
}

// A value or token longer than the lexer's first buffer is read across refills.
TEST_F(XmlLexerTest, LongTokensCrossRefills) {
    std::string big(5000, 'v');
    // The same run is read as an attribute value, as character data and as a CDATA section; the
    // last two join into one text of 10000 characters.
    DomTree* t = loadBytes("<a x='" + big + "'>" + big + "<![CDATA[" + big + "]]></a>");
    ASSERT_NE(t, nullptr) << messages();
    EXPECT_EQ(snapshot(t), "<a x=\"" + big + "\">'" + big + big + "'</a>");
}

}  // namespace
}  // namespace qu::test

// The reader end to end: documents in, trees out, with the dialect's edge
// cases and the syntax report.
#include "tests/document/xml/xml_test_support.h"

namespace qu::test {
namespace {

// Whole documents go in as bytes, and what comes out is compared as text: read() gives the tree's
// snapshot, or "!" and the messages when loading fails. Tests that need the tree itself, the last
// error or load options call loadBytes() instead, which returns null on failure. The cases move
// from accepted documents over lexical and syntax errors to limits, options, encodings and
// namespaces. The fixture adds nothing to its base and only gives the tests their name.
class XmlReaderTest : public XmlTest {};

struct TreeCase {
    const char* text;
    const char* tree;  // snapshot, or "!" and the messages
};

TEST_F(XmlReaderTest, DocumentsBuildTheirTrees) {
    // In a snapshot a string value stands in quotes and a typed one as type:value, as in x=9:1.
    // Blank text between tags is dropped, but line breaks inside text stay as \r\n. References and
    // CDATA sections join the text around them, while a comment splits it into 'x' and 'y'. When
    // an attribute is repeated the later value wins and a single entry remains.
    const TreeCase cases[] = {
        {"<a/>", "<a></a>"},
        {"<a>x</a>", "<a>'x'</a>"},
        {"<a> </a>", "<a></a>"},
        {"<a>x<!--c-->y</a>", "<a>'x''y'</a>"},
        {"<a>x&amp;y<![CDATA[<z>]]></a>", "<a>'x&y<z>'</a>"},
        {"<?xml version='1.0'?><a/>", "<a></a>"},
        {"<!DOCTYPE a SYSTEM 'a.dtd'><a/>", "<a></a>"},
        {"<!DOCTYPE a><a/>", "<a></a>"},
        {"<!DOCTYPE a SYSTEM 'a.dtd' ><!DOCTYPE b PUBLIC 'p' \"s\"><a/>", "<a></a>"},
        {"<a x = '1' y=\"s\" z='true' w='-2' v='1.5'/>", "<a x=9:1 y=\"s\" z=6:true w=4:-2 v=5:1.5></a>"},
        {"<a x='a&#x41;&lt;b' y='&amp;1' z='5.'></a >", "<a x=\"aA<b\" y=\"&1\" z=\"5.\"></a>"},
        {"<p:a q:x='1'><p:b/></p:a>", "<p:a q:x=9:1><p:b></p:b></p:a>"},
        {" <!--c--> <?pi d?> <a>\n <b>t</b>\n</a> <!--e--> <?f g?> ", "<a><b>'t'</b></a>"},
        {"<a>]]></a>", "<a>']]>'</a>"},
        {"<a>\r\n</a>", "<a></a>"},
        {"<a>x\r\ny</a>", "<a>'x\r\ny'</a>"},
        {"<a x='1' x='2'/>", "<a x=9:2></a>"},
        {"<a>&#65;&#x42;</a>", "<a>'AB'</a>"},
        {"<a>caf\xc3\xa9</a>", "<a>'caf\xc3\xa9'</a>"},
    };
    for (const TreeCase& c : cases) EXPECT_EQ(read(c.text), c.tree) << c.text;
}

// A code left by an earlier failure must not hide the end of a decoded
// text: a UTF-16 file right after a refused one still loads.
TEST_F(XmlReaderTest, AStaleCodeDoesNotFailTheNextDecodedText) {
    // This failure is there to leave an error code behind; the next line makes sure that it did.
    EXPECT_EQ(loadBytes("<a"), nullptr);
    EXPECT_NE(lastError(), QU_ERR_NONE);
    // The length is given because the text contains zero bytes: two for the mark and two for each
    // of four characters make 10. Without it the string would end after "<".
    const std::string utf16le("\xFF\xFE<\0a\0/\0>\0", 10);
    DomTree* t = loadBytes(utf16le);
    ASSERT_NE(t, nullptr) << messages();
    EXPECT_EQ(snapshot(t), "<a></a>");
}

TEST_F(XmlReaderTest, MalformedDocumentsFailWithTheirMessage) {
    // A mismatched end tag fails without any message, hence the bare "!". Entity names and the x
    // of a hexadecimal reference are case-sensitive, so &LT; and &#X41; are refused, each with a
    // different message.
    const TreeCase cases[] = {
        {"<a></b>", "!"},
        {"<!DOCTYPE a [<!ELEMENT a ANY>]><a/>", "!<>:0:0: invalid character [ in DOCTYPE declaration\n"},
        {"<a>&foo;</a>", "!<>:0:0: error: unresolved entity reference &foo;\n"},
        {"<a>& </a>", "!<>:0:0: invalid character &\n"},
        {"<a x='<'/>", "!<>:0:0: invalid character < in attribute value\n"},
        {"<a x='&'/>", "!<>:0:0: invalid character & in attribute value\n"},
        {"<a x='1/>", "!<>:0:0: unterminated string.\n"},
        {"<!DOCTYPE a", "!<>:0:0: unterminated DOCTYPE declaration.\n"},
        {"<a !/>", "!<>:0:0: invalid character ! in tag\n"},
        {"<a>&LT;</a>", "!<>:0:0: error: unresolved entity reference &LT;\n"},
        {"<a>&#X41;</a>", "!<>:0:0: invalid character &\n"},
    };
    for (const TreeCase& c : cases) EXPECT_EQ(read(c.text), c.tree) << c.text;
}

TEST_F(XmlReaderTest, TheSyntaxReportNamesTheTokenAndListsTheWaitingItems) {
    // Each listed rule has a * where the parser stands in it, so the symbol after the * is what
    // could have come next. After the root only blanks, comments and instructions could, and <b/>
    // is none of these.
    EXPECT_EQ(read("<a/><b/>"),
              "!<>:0:0: error: unexpected token OPEN_TAG_START (\"<\"), expected:\n"
              "              document ::= prolog element epilog *\n"
              "                epilog ::= epilog * WS\n"
              "                epilog ::= epilog * COMMENT\n"
              "                epilog ::= epilog * PI\n");
    // A text that ends inside a rule: the end token, and the items that wait for more.
    EXPECT_EQ(read("<ab>"),
              "!<>:0:0: error: unexpected token $ (\"\"), expected:\n"
              "              element_ ::= element__ content * CLOSE_TAG_START end_tag opt_s TAG_END\n"
              "               content ::= content * element\n"
              "               content ::= content * PI\n"
              "               content ::= content * COMMENT\n"
              "               content ::= content * CDATA\n"
              "               content ::= content * CHAR_DATA\n"
              "               content ::= content * WS\n"
              "               content ::= content * ENTITY_REF\n"
              "               content ::= content * CHAR_REF\n");
    // Keeps the line break. A text without one gives an empty string, because npos + 1 is 0, and
    // so cannot match.
    auto firstLine = [](const std::string& s) { return s.substr(0, s.find('\n') + 1); };
    EXPECT_EQ(firstLine(read("<!DOCTYPE a ><a/>")),
              "!<>:0:0: error: unexpected token DOCTYPE_DECL_END (\">\"), expected:\n");
    // A state without an entry for the token reports it, whatever other states hold there.
    EXPECT_EQ(read("<wt'x'tw/>"),
              "!<>:0:0: error: unexpected token STRING (\"'x'\"), expected:\n"
              "               element ::= OPEN_TAG_START start_tag attribute_list opt_s * element_\n");
    // Attributes need a blank between them; without it the second name is the unexpected token.
    EXPECT_EQ(firstLine(read("<a x='1'y='2'/>")),
              "!<>:0:0: error: unexpected token UNPREFIXED_NAME (\"y\"), expected:\n");
}

// After the root's epilog only the end of input is accepted: anything else
// is a syntax error, not the start of a second document in the same tree.
TEST_F(XmlReaderTest, OnlyTheEndOfInputCompletesTheDocument) {
    for (const char* text : {"<a/>x<b/>", "<a/>x", "<a/><b/>", "<a/> <a/>", "<a/>&amp;"}) {
        std::string result = read(text);
        // 33 is the length of the expected beginning, its last space included. The token named
        // after it differs from case to case and is not compared.
        EXPECT_EQ(result.substr(0, 33), "!<>:0:0: error: unexpected token ") << text;
    }
    EXPECT_EQ(read("<a/> <!--x--> "), "<a></a>");
}

TEST_F(XmlReaderTest, NestingIsBoundedAt1024Levels) {
    auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += "<e>";
        for (int i = 0; i < levels; ++i) text += "</e>";
        return text;
    };
    EXPECT_NE(loadBytes(nested(1024)), nullptr) << messages();
    // One level more fails with its own error code, not with the input failure that malformed text
    // gives.
    EXPECT_EQ(loadBytes(nested(1025)), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    EXPECT_EQ(messages(), "error: elements nested deeper than 1024\n");
    // Every <e/> closes before the next one opens, so the depth stays at 2 however many there are;
    // the limit counts open elements.
    std::string empties;  // siblings do not add up
    for (int i = 0; i < 3000; ++i) empties += "<e/>";
    EXPECT_NE(loadBytes("<r>" + empties + "</r>"), nullptr);
}

TEST_F(XmlReaderTest, TheHistoryIsAttachedUnlessNohist) {
    DomTree* plain = loadBytes("<a/>", "");
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(DomTree_findHistory(engine, plain), nullptr);
    // The option is found in a list beside another entry, and that entry does not make the load
    // fail.
    DomTree* bare = loadBytes("<a/>", "x,nohist");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(DomTree_findHistory(engine, bare), nullptr);
}

TEST_F(XmlReaderTest, ShortFilesAndRefusedEncodingsFailWithIoFailure) {
    EXPECT_EQ(loadBytes("<a/"), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
    // The lengths are explicit because of the zero bytes, which would otherwise cut the strings
    // short, some of them to nothing.
    for (std::string bytes : {std::string("\x00\x00\xFF\xFE<a/>", 8), std::string("\xFE\xFF\x00\x00", 4),
                              std::string("\x00\x00\x3C\x00", 4), std::string("\x00\x3C\x00\x00", 4)}) {
        EXPECT_EQ(loadBytes(bytes), nullptr);
        EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
        EXPECT_EQ(messages(), "<>: error: bad encoding (UTF-32 with invalid octet order)\n");
    }
    EXPECT_EQ(loadBytes("\x4C\x6F\xA7\x94"), nullptr);
    EXPECT_EQ(messages(), "<>: error: unsupported encoding EBCDIC\n");
}

// One document in the ten forms of its encoding table: the same tree.
TEST_F(XmlReaderTest, EveryEncodingFormReadsTheSameTree) {
    // The é and the emoji make the forms differ: they take two and four bytes in UTF-8, and the
    // emoji takes two units in UTF-16.
    const std::u32string text = U"<?xml version='1.0'?><r a='\u00e9'>x\U0001F600y<b/></r>";
    // The unit is the number of bytes per code unit: 1 writes UTF-8, 2 UTF-16 and 4 UTF-32. The
    // byte order has no effect on unit 1, which leaves the loop before it is used.
    auto encode = [&](int unit, bool big, bool mark) {
        std::u32string all = mark ? U"\uFEFF" + text : text;
        std::string out;
        for (char32_t c : all) {
            if (unit == 1) {
                // Shifts bind tighter than |, so é (E9) gives C0 | 3 = C3 and then 80 | 29 = A9.
                if (c < 0x80) out += char(c);
                else if (c < 0x800) out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
                else if (c < 0x10000)
                    out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
                else
                    out += char(0xF0 | c >> 18), out += char(0x80 | (c >> 12 & 0x3F)),
                        out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
                continue;
            }
            std::vector<uint32_t> units;
            // For U+1F600 the remainder is F600: its upper bits 3D give D83D and its lower ten
            // bits 200 give DE00. UTF-32 takes the code point whole.
            if (unit == 2 && c >= 0x10000) units = {0xD800 + ((c - 0x10000) >> 10), 0xDC00 + ((c - 0x10000) & 0x3FF)};
            else units = {uint32_t(c)};
            // Big-endian starts with the highest byte, so D83D is written as D8 3D, and
            // little-endian as 3D D8.
            for (uint32_t u : units)
                for (int i = 0; i < unit; ++i) out += char(u >> 8 * (big ? unit - 1 - i : i));
        }
        return out;
    };
    const std::string expected = "<r a=\"\xc3\xa9\">'x\xf0\x9f\x98\x80y'<b></b></r>";
    for (int unit : {1, 2, 4})
        for (bool big : {false, true})
            for (bool mark : {false, true}) {
                // Leaving out the pair without meaning gives the ten forms: two of UTF-8 and four
                // each of UTF-16 and UTF-32.
                if (unit == 1 && big) continue;
                EXPECT_EQ(read(encode(unit, big, mark)), expected) << unit << big << mark;
            }
}

TEST_F(XmlReaderTest, NamespacesAreDeclaredAndTheFormerPrefixRewritten) {
    // The first URI begins with the former prefix, and the second holds a reference, which must be
    // resolved before the declaration is stored.
    DomTree* t = loadBytes("<r xmlns='http://schemas.quillora.org/ink' xmlns:p='u&amp;v'><p:c/></r>");
    ASSERT_NE(t, nullptr) << messages();
    std::string seen;
    DomNodeRecord* root = Dom_firstChild(&t->document->node);
    // The lambda captures nothing and so converts to a plain function pointer; the string it fills
    // travels through the user argument. The default namespace appears with an empty prefix.
    DomTree_forEachNamespaceDeclaration(
        engine, t, root,
        [](EngineCore*, const uint8_t* prefix, const uint8_t* uri, void* user) {
            *static_cast<std::string*>(user) += std::string("[") + reinterpret_cast<const char*>(prefix) + "=" +
                                                reinterpret_cast<const char*>(uri) + "]";
            return true;
        },
        &seen);
    EXPECT_EQ(seen, "[=https://ns.quillora.io/ink][p=u&v]");
    // A URI whose rewritten form does not fit is kept as it is.
    std::string longUri = "http://schemas.quillora.org/" + std::string(600, 'x');
    uint8_t buffer[kXmlRewrittenUriRoom];
    auto* uri = reinterpret_cast<const uint8_t*>(longUri.c_str());
    // The pointers are compared, not the texts: with 23 + 600 + 1 = 624 bytes needed, the caller
    // gets its own URI back and not the buffer.
    EXPECT_EQ(XmlNamespace_rewrite(uri, uint32_t(longUri.size()), buffer), uri);
    std::string fits = "http://schemas.quillora.org/" + std::string(488, 'x');  // 23 + 488 + 1 = 512
    auto* rewritten = XmlNamespace_rewrite(reinterpret_cast<const uint8_t*>(fits.c_str()), uint32_t(fits.size()), buffer);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rewritten)), "https://ns.quillora.io/" + std::string(488, 'x'));
    // One character more needs 513 bytes, just over the room, so the input comes back again.
    std::string oneOver = fits + "x";
    auto* kept = reinterpret_cast<const uint8_t*>(oneOver.c_str());
    EXPECT_EQ(XmlNamespace_rewrite(kept, uint32_t(oneOver.size()), buffer), kept);
}

}  // namespace
}  // namespace qu::test

// The XML token rules: the generated tables decide where lexemes end, the
// actions below decide what each one means.
#include "document/xml/xml_lexer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/text/text_printer.h"
#include "core/type/class_kit.h"
#include "document/lexer/lexer.h"
#include "document/lexer/table_scanner_loop.h"

namespace qu {
namespace xml_scanner {
#include "document/xml/xml_scanner_tables.inc"
}  // namespace xml_scanner

namespace {

using namespace xml_scanner;

// The local static initializer runs once, on the first call, and later calls return the finished
// tables. The arrays are static because the tables keep pointers to rows and inRange for as long
// as they are used. The loop rows are built from a table set that has no loops yet, so they are
// put in only afterwards.
const ScannerTables& Xml_tables() {
    static const uint8_t* rows[kStateCount];
    static uint8_t bytes[kStateCount][256];
    static uint8_t inRange[256];
    static const ScannerTables tables = [] {
        ScannerTables plain = {kByteClass, nullptr, kAccept, kByteClassCount, nullptr, &kTransition[0][0]};
        ScannerTables_buildLoops(plain, kStateCount, rows, &bytes[0][0]);
        plain.loops = rows;
        std::memcpy(inRange, kByteClass, sizeof inRange);
        // Apart from byte 0, which is put in class 1 here, this map is a plain copy of kByteClass.
        inRange[0] = 1;
        plain.byteClassInRange = inRange;
        return plain;
    }();
    return tables;
}

// Stands in for a reference that names no usable character, so a bad number yields a token with
// this character and not a lexer failure.
constexpr uint32_t kReplacementCharacter = 0xFFFD;

// The message is itself a format string and must take a pointer and a length, in that order, as
// "%zs" does here. Nothing is printed when the lexer has no printer, and the caller still has to
// return its own failure code.
void Xml_print(EngineCore* engine, XmlLexer* lexer, const char* message, const uint8_t* bytes, uint32_t length) {
    TextPrinter* printer = lexer->base.printer;
    if (!printer) return;
    const char* name = lexer->base.sourceName ? lexer->base.sourceName : "";
    TextPrinter_printf(engine, printer, "%s:%d:%d: ", name, 0, 0);
    TextPrinter_printf(engine, printer, message, bytes, length);
}

// Returns -1 whether or not there is a printer, so an action can report and fail in one return
// statement. The argument c goes along even with messages that have no conversion for it, such as
// the one for an unterminated string.
int32_t Xml_failure(EngineCore* engine, XmlLexer* lexer, const char* message, int c = 0) {
    TextPrinter* printer = lexer->base.printer;
    if (printer) {
        const char* name = lexer->base.sourceName ? lexer->base.sourceName : "";
        TextPrinter_printf(engine, printer, "%s:%d:%d: ", name, 0, 0);
        TextPrinter_printf(engine, printer, message, c);
    }
    return -1;
}

// The token receives the text pointer itself, with no copy made here, and the length comes from
// the value buffer. So this runs after the last piece of the value has been appended. A null text
// leaves the kind and value fields as they were.
bool Xml_finishString(EngineCore* engine, LexerToken* token) {
    const uint8_t* text = LexerToken_valueText(engine, token);
    if (!text) return false;
    token->valueKind = QU_VALUE_STRING;
    token->value = reinterpret_cast<uint64_t>(text);
    token->valueLength = token->valueBuffer.length;
    return true;
}

// A literal that fills the whole value: its typed token; one that follows
// other pieces of the value, or that no type holds, ends a STRING.
int32_t Xml_literal(EngineCore* engine, XmlLexer* lexer, LexerToken* token, int32_t rule, uint32_t first) {
    TableScanner& s = lexer->scanner;
    const uint8_t* begin = s.lexemeStart;
    const uint8_t* end = s.cursor - 1;  // before the closing quote
    // The literal rules take the closing quote with the literal, so no close rule will run for
    // this value. The quoted state has to be left here, before the typed and the STRING results
    // part ways.
    Lexer_popState(engine, &lexer->base);
    // True when the lexeme starts right after the opening quote. For "42" begin is tokenTextStart
    // + 1 and the value can be typed. For "&lt;42" the entity's four bytes come between, begin is
    // tokenTextStart + 5, and the result is the STRING <42.
    bool whole = begin == s.tokenTextStart + 1;
    if (whole) {
        auto* b = reinterpret_cast<const char*>(begin);
        auto* e = reinterpret_cast<const char*>(end);
        // Relies on the five literal rules of each quote kind being numbered consecutively and in
        // the same order, with the caller passing the number of its own "true" rule as first.
        uint32_t offset = uint32_t(rule - first);  // 0 true, 1 false, 2 unsigned, 3 signed, 4 real
        if (offset <= 1) {
            uint64_t value = offset == 0;
            LexerToken_setScalar(token, QU_VALUE_BOOL, &value);
            return QU_XML_TOKEN_BOOLEAN;
        }
        if (offset == 2) {
            uint64_t value;
            // A number that does not fit fails the conversion and drops to the STRING path with
            // its digits intact: 18446744073709551615 becomes a UINT64, while 18446744073709551616
            // stays text.
            auto [ptr, ec] = std::from_chars(b, e, value);
            if (ec == std::errc() && ptr == e) {
                LexerToken_setScalar(token, QU_VALUE_UINT64, &value);
                return QU_XML_TOKEN_UINT64;
            }
        } else if (offset == 3) {
            int64_t value;
            // std::from_chars accepts a minus sign but not a plus sign, so a leading plus is
            // skipped: +5 gives the INT64 5. Values below -9223372036854775808 or above
            // 9223372036854775807 end as STRING.
            auto [ptr, ec] = std::from_chars(*b == '+' ? b + 1 : b, e, value);
            if (ec == std::errc() && ptr == e) {
                LexerToken_setScalar(token, QU_VALUE_INT64, &value);
                return QU_XML_TOKEN_INT64;
            }
        } else {
            double value;
            auto [ptr, ec] = std::from_chars(*b == '+' ? b + 1 : b, e, value);
            // The result must be finite and the whole lexeme must be used up. A literal such as
            // 1e999 is out of range for a double and therefore remains text.
            if (ec == std::errc() && ptr == e && std::isfinite(value)) {
                LexerToken_setScalar(token, QU_VALUE_DOUBLE, &value);
                return QU_XML_TOKEN_DOUBLE;
            }
        }
    }
    // The literal joins the pieces gathered before it. If it is the whole value there are none,
    // because the value was cleared at the opening quote.
    if (!LexerToken_appendBytes(engine, token, begin, uint32_t(end - begin)) || !Xml_finishString(engine, token))
        return -1;
    return QU_XML_TOKEN_STRING;
}

// Returns the token code of a finished token or -1. The -1 has two meanings, told apart by *more:
// with kScannerNextLexeme set, the scanner goes on with the same token; left alone, it is a
// failure.
int32_t Xml_action(EngineCore* engine, XmlLexer* lexer, LexerToken* token, int32_t rule, uint32_t* more) {
    TableScanner& s = lexer->scanner;
    Lexer* base = &lexer->base;
    const uint8_t* lexeme = s.lexemeStart;
    auto length = uint32_t(s.cursor - lexeme);
    // Ends an action that has added only part of a value. If the append or state change failed,
    // *more stays untouched and the -1 counts as an error.
    auto piece = [&](bool ok) -> int32_t {
        if (ok) *more = kScannerNextLexeme;
        return -1;
    };
    // Starts a quoted value at its opening quote. The old value is cleared before any piece
    // arrives, and multiLexeme is set because the token will span several lexemes. The quote
    // itself is never appended, which is how values lose their quotes.
    auto open = [&](uint32_t condition) -> int32_t {
        LexerToken_clearValue(engine, token);
        s.multiLexeme = 1;
        return piece(Lexer_pushState(engine, base, condition));
    };
    auto push = [&](uint32_t condition, int32_t code) -> int32_t {
        return Lexer_pushState(engine, base, condition) ? code : -1;
    };
    auto pop = [&](int32_t code) -> int32_t {
        Lexer_popState(engine, base);
        return code;
    };
    // The order must match the entity rules in content and in both quoted states, since the rule
    // number minus that of the group's first rule is the index. For kRuleSqAmp the index is 2,
    // which gives the ampersand.
    static constexpr uint8_t kEntities[] = {'<', '>', '&', '\'', '"'};
    switch (rule) {
        case kScannerEndOfInput:
            // Input may not end inside a DOCTYPE declaration or a quoted value. Ending inside a
            // tag is no error here: it gives the normal END token, and the consumer of the tokens
            // has to notice the open tag.
            switch (s.startCondition) {
                case kXmlDoctype: return Xml_failure(engine, lexer, "unterminated DOCTYPE declaration.\n");
                case kXmlDoubleQuoted:
                case kXmlSingleQuoted:
                    Lexer_popState(engine, base);
                    return Xml_failure(engine, lexer, "unterminated string.\n");
                default: return QU_XML_TOKEN_END;
            }
        case kRuleBlanks:
        case kRuleDoctypeBlanks:
        case kRuleTagBlanks: return QU_XML_TOKEN_WS;
        case kRuleProcessingInstruction: return QU_XML_TOKEN_PI;
        case kRuleComment: return QU_XML_TOKEN_COMMENT;
        case kRuleCdata: return QU_XML_TOKEN_CDATA;
        case kRuleDoctypeStart: return push(kXmlDoctype, QU_XML_TOKEN_DOCTYPE_DECL_START);
        case kRuleCloseTagStart: return push(kXmlTag, QU_XML_TOKEN_CLOSE_TAG_START);
        case kRuleOpenTagStart: return push(kXmlTag, QU_XML_TOKEN_OPEN_TAG_START);
        case kRuleLt:
        case kRuleGt:
        case kRuleAmp:
        case kRuleApos:
        case kRuleQuot:
            if (!LexerToken_setStringValue(engine, token, &kEntities[rule - kRuleLt], 1)) return -1;
            return QU_XML_TOKEN_ENTITY_REF;
        case kRuleUnknownEntity:
        case kRuleDqUnknownEntity:
        case kRuleSqUnknownEntity:
            Xml_print(engine, lexer, "error: unresolved entity reference %zs\n", lexeme, length);
            return -1;
        case kRuleDecimalReference:
        case kRuleHexReference: {
            bool hex = rule == kRuleHexReference;
            // Skips "&#x" or "&#" and drops the final semicolon. In "&#x41;" the digits are the
            // bytes at offsets 3 and 4, which give code point 65, the letter A.
            uint32_t c = XmlLexer_referenceCodePoint(lexeme + (hex ? 3 : 2), s.cursor - 1, hex ? 16 : 10);
            LexerToken_clearValue(engine, token);
            if (!LexerToken_appendCodePoint(engine, token, c) || !Xml_finishString(engine, token)) return -1;
            return QU_XML_TOKEN_CHAR_REF;
        }
        case kRuleCharData: return QU_XML_TOKEN_CHAR_DATA;
        case kRuleBareAmpersand: return Xml_failure(engine, lexer, "invalid character %c\n", lexeme[0]);
        case kRulePublic: return QU_XML_TOKEN_PUBLIC;
        case kRuleSystem: return QU_XML_TOKEN_SYSTEM;
        case kRuleDoctypeName: return QU_XML_TOKEN_NAME;
        case kRuleDoctypeDoubleQuote:
        case kRuleTagDoubleQuote: return open(kXmlDoubleQuoted);
        case kRuleDoctypeSingleQuote:
        case kRuleTagSingleQuote: return open(kXmlSingleQuoted);
        case kRuleDoctypeEnd: return pop(QU_XML_TOKEN_DOCTYPE_DECL_END);
        case kRuleDoctypeInvalid:
            // Leaves the DOCTYPE state before reporting, so the failed declaration does not remain
            // on the state stack.
            Lexer_popState(engine, base);
            return Xml_failure(engine, lexer, "invalid character %c in DOCTYPE declaration\n", lexeme[0]);
        case kRuleEmptyTagEnd: return pop(QU_XML_TOKEN_EMPTY_ELEMENT_TAG_END);
        case kRuleTagEnd: return pop(QU_XML_TOKEN_TAG_END);
        case kRuleEquals: return QU_XML_TOKEN_EQ;
        case kRuleXmlns: return QU_XML_TOKEN_XMLNS;
        case kRuleXmlnsPrefix: return QU_XML_TOKEN_XMLNS_PREFIX;
        case kRuleUnprefixedName: return QU_XML_TOKEN_UNPREFIXED_NAME;
        case kRulePrefixedName: return QU_XML_TOKEN_PREFIXED_NAME;
        case kRuleTagInvalid:
            Lexer_popState(engine, base);
            return Xml_failure(engine, lexer, "invalid character %c in tag\n", lexeme[0]);
        case kRuleDqTrue:
        case kRuleDqFalse:
        case kRuleDqUnsigned:
        case kRuleDqSigned:
        case kRuleDqDouble: return Xml_literal(engine, lexer, token, rule, kRuleDqTrue);
        case kRuleSqTrue:
        case kRuleSqFalse:
        case kRuleSqUnsigned:
        case kRuleSqSigned:
        case kRuleSqDouble: return Xml_literal(engine, lexer, token, rule, kRuleSqTrue);
        case kRuleDqBytes:
        // Plain bytes go in unchanged, and the token stays open until a close or literal rule ends
        // it.
        case kRuleSqBytes: return piece(LexerToken_appendBytes(engine, token, lexeme, length));
        case kRuleDqLt:
        case kRuleDqGt:
        case kRuleDqAmp:
        case kRuleDqApos:
        case kRuleDqQuot: return piece(LexerToken_appendBytes(engine, token, &kEntities[rule - kRuleDqLt], 1));
        case kRuleSqLt:
        case kRuleSqGt:
        case kRuleSqAmp:
        case kRuleSqApos:
        case kRuleSqQuot: return piece(LexerToken_appendBytes(engine, token, &kEntities[rule - kRuleSqLt], 1));
        case kRuleDqDecimalReference:
        case kRuleSqDecimalReference:
            return piece(LexerToken_appendCodePoint(
                engine, token, XmlLexer_referenceCodePoint(lexeme + 2, s.cursor - 1, 10)));
        case kRuleDqHexReference:
        case kRuleSqHexReference:
            return piece(LexerToken_appendCodePoint(
                engine, token, XmlLexer_referenceCodePoint(lexeme + 3, s.cursor - 1, 16)));
        case kRuleDqClose:
        case kRuleSqClose:
            Lexer_popState(engine, base);
            // Reached when the value does not end in a literal, as in "abc". The text gathered by
            // the earlier pieces becomes the token's value.
            return Xml_finishString(engine, token) ? QU_XML_TOKEN_STRING : -1;
        case kRuleDqInvalid:
        case kRuleSqInvalid:
            Lexer_popState(engine, base);
            return Xml_failure(engine, lexer, "invalid character %c in attribute value\n", lexeme[0]);
        default: return Xml_failure(engine, lexer, "invalid character %c\n", lexeme[0]);
    }
}

const ConstructorTable XmlLexer_constructors = {LexerSubclass_create, nullptr, nullptr};
const ClassTable XmlLexer_classTable =
    ClassKit_table(ClassKit_instanceSize<XmlLexer>, &XmlLexer_methods.header, &XmlLexer_constructors);

}  // namespace

// The digits must already have been checked by the scanner rule, since no other byte is rejected
// here. An empty range leaves the value 0 and so gives U+FFFD.
uint32_t XmlLexer_referenceCodePoint(const uint8_t* digits, const uint8_t* end, uint32_t radix) {
    uint32_t value = 0;
    for (const uint8_t* p = digits; p < end; ++p) {
        // Setting bit 0x20 folds A-F onto a-f, so both F and f give 15.
        uint32_t d = *p <= '9' ? uint32_t(*p - '0') : uint32_t((*p | 0x20) - 'a' + 10);
        value = value * radix + d;
        // Testing after each digit keeps the sum from wrapping: the value is at most 0x10FFFF
        // before the next step, and 16 times that plus 15 still fits in 32 bits.
        if (value > 0x10FFFF) return kReplacementCharacter;
    }
    if (value == 0 || (value >= 0xD800 && value < 0xE000)) return kReplacementCharacter;
    return value;
}

int32_t XmlLexer_nextToken(EngineCore* engine, Lexer* lexer) {
    // The tokens carry no positions, so the loop keeps no count.
    auto action = [](EngineCore* e, LexerSubclass* l, LexerToken* t, int32_t rule, uint32_t* more) {
        return Xml_action(e, l, t, rule, more);
    };
    int32_t code = TableScanner_nextTokenWith<decltype(action), false>(engine, reinterpret_cast<XmlLexer*>(lexer),
                                                                      Xml_tables(), action);
    if (code >= 0) {
        LexerToken* token = lexer->current;
        // Written for every successful token so that readers of the position fields find zeros and
        // not leftover values.
        token->startLine = token->startColumn = token->endLine = token->endColumn = 0;
    }
    return code;
}

// Either output pointer may be null. The false result tells the caller that the zeros are not a
// real position.
bool XmlLexer_getPosition(EngineCore*, Lexer*, uint32_t* line, uint32_t* column) {
    if (line) *line = 0;
    if (column) *column = 0;
    return false;
}

// Only the position and scanning methods are specific to XML; destruction and the three resets are
// those of LexerSubclass.
const LexerMethods XmlLexer_methods = {
    {LexerSubclass_destroy, &XmlLexer_typeRecord},
    LexerSubclass_resetAt,
    LexerSubclass_resetToSource,
    LexerSubclass_resetToRange,
    XmlLexer_getPosition,
    XmlLexer_nextToken,
    nullptr,
};

// The record, the class table and the method table refer to one another in a ring. The header's
// extern declarations let each take the address of the next before it is defined.
const TypeRecord XmlLexer_typeRecord = ClassKit_class(kXmlLexerTypeId, kLexerTypeId, &XmlLexer_classTable);

}  // namespace qu

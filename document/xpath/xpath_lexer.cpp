// The XPath token rules: the generated tables decide where lexemes end, the
// actions below decide what each one means.
#include "document/xpath/xpath_lexer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/object/object.h"
#include "core/type/class_kit.h"
#include "document/lexer/lexer.h"

namespace qu {
namespace xpath_scanner {
#include "document/xpath/xpath_scanner_tables.inc"
}  // namespace xpath_scanner

namespace {

using namespace xpath_scanner;

const ScannerTables& XPath_tables() {
    // The loop rows are static because the returned tables keep pointing at them. They are built
    // once, on the first call, from a copy of the tables whose `loops` is still NULL, and attached
    // afterwards.
    static const uint8_t* rows[kStateCount];
    static uint8_t bytes[kStateCount][256];
    static const ScannerTables tables = [] {
        ScannerTables plain = {kByteClass, nullptr, kAccept, kByteClassCount, nullptr, &kTransition[0][0]};
        ScannerTables_buildLoops(plain, kStateCount, rows, &bytes[0][0]);
        plain.loops = rows;
        return plain;
    }();
    return tables;
}

// The token codes of rules without an action of their own, by rule.
constexpr int32_t TokenOf(int32_t rule) {
    // Maps a whole run of rules by offset, so the axis rules and the axis token codes must stay in
    // the same order. The third axis rule, for instance, yields 38 + 2 = 40.
    if (rule >= kRuleAxisAncestor && rule <= kRuleAxisSelf) return kXPathAxisAncestor + (rule - kRuleAxisAncestor);
    switch (rule) {
        case kRuleOr: return kXPathOr;
        case kRuleAnd: return kXPathAnd;
        case kRuleMod: return kXPathModulus;
        case kRuleFunctionCall: return kXPathFunctionCall;
        case kRulePosition: return kXPathPosition;
        case kRuleLast: return kXPathLast;
        case kRuleFirst: return kXPathFirst;
        case kRuleContains: return kXPathContains;
        case kRuleStartsWith: return kXPathStartsWith;
        case kRuleEndsWith: return kXPathEndsWith;
        case kRuleQName: return kXPathQName;
        case kRuleDoubleSlash: return kXPathDoubleSlash;
        case kRuleSlash: return kXPathSlash;
        case kRuleDoubleDot: return kXPathDoubleDot;
        case kRuleDot: return kXPathDot;
        case kRuleAtSign: return kXPathAtSign;
        case kRuleLParenthesis: return kXPathLParenthesis;
        case kRuleRParenthesis: return kXPathRParenthesis;
        case kRuleLBracket: return kXPathLBracket;
        case kRuleRBracket: return kXPathRBracket;
        case kRuleAsterisk: return kXPathAsterisk;
        case kRuleComma: return kXPathComma;
        case kRulePlus: return kXPathPlus;
        case kRuleMinus: return kXPathMinus;
        case kRuleLe: return kXPathLe;
        case kRuleGe: return kXPathGe;
        case kRuleNe: return kXPathNe;
        case kRuleEq: return kXPathEq;
        case kRuleLt: return kXPathLt;
        case kRuleGt: return kXPathGt;
        case kRuleNumberSign: return kXPathNumberSign;
        case kRuleMutableString: return kXPathMutableString;
        case kRuleMutableIndex: return kXPathMutableIndex;
        case kRuleMutableInt64: return kXPathMutableInt64;
        default: return -1;
    }
}

// Gives a meaning to the lexeme between `lexemeStart` and `cursor`. A result of 0 or more is a
// finished token; -1 with `*more` set to kScannerNextLexeme means that scanning goes on, as after
// blanks or inside a string; -1 without it is a failure.
int32_t XPath_action(EngineCore* engine, XPathLexer* lexer, LexerToken* token, int32_t rule, uint32_t* more) {
    TableScanner& s = lexer->scanner;
    Lexer* base = &lexer->base;
    const uint8_t* lexeme = s.lexemeStart;
    auto length = uint32_t(s.cursor - lexeme);
    auto piece = [&](bool ok) -> int32_t {
        if (ok) *more = kScannerNextLexeme;
        return -1;
    };
    auto fail = [&](const char* message, int c = 0) -> int32_t {
        LexerSubclass_error(engine, lexer, token, message, c);
        return -1;
    };
    switch (rule) {
        case kScannerEndOfInput:
            switch (s.startCondition) {
                case kXPathQuoted: Lexer_popState(engine, base); return fail("unterminated string.\n");
                // The escape condition was pushed on top of the quoted one, so two pops are needed
                // to get back to the condition before the opening quote. Otherwise the next input
                // would start inside a string.
                case kXPathEscape:
                    Lexer_popState(engine, base);
                    Lexer_popState(engine, base);
                    return fail("trailing escape.\n");
                default: return kXPathEnd;
            }
        case kRuleBlanks: *more = kScannerNextLexeme; return -1;
        case kRuleIndex: {
            uint32_t value = 0;
            auto* b = reinterpret_cast<const char*>(lexeme);
            auto [ptr, ec] = std::from_chars(b, b + length, value);
            // 4294967295 is still kept, while 4294967296 turns into 0 instead of failing here.
            if (ec != std::errc()) value = 0;  // past 32 bits
            uint64_t wide = value;
            return LexerToken_setValue(engine, token, QU_VALUE_UINT32, &wide) ? kXPathIndex : -1;
        }
        case kRuleFloat: {
            // The token carries the bits of the double; the parser copies them out again and
            // narrows them to a float.
            double value = std::strtod(reinterpret_cast<const char*>(lexeme), nullptr);
            return LexerToken_setValue(engine, token, QU_VALUE_DOUBLE, &value) ? kXPathFloat : -1;
        }
        case kRuleSingleQuote:
        case kRuleDoubleQuote:
            // A string token grows over several lexemes: the opening quote empties the value, the
            // byte and escape rules append to it, and the closing quote delivers it. For "a\"b"
            // the appended pieces are a, " and b, giving a text of length 3.
            LexerToken_clearValue(engine, token);
            s.multiLexeme = 1;
            return piece(Lexer_pushState(engine, base, kXPathQuoted));
        case kRuleStringBytes: return piece(LexerToken_appendBytes(engine, token, lexeme, length));
        case kRuleStringDoubleClose:
        case kRuleStringSingleClose: {
            Lexer_popState(engine, base);
            const uint8_t* text = LexerToken_valueText(engine, token);
            if (!text) return -1;
            token->valueKind = QU_VALUE_STRING;
            // The value points into the token's own buffer, so the text lasts no longer than that
            // buffer does. The parser therefore copies it when it reduces the string.
            token->value = reinterpret_cast<uint64_t>(text);
            token->valueLength = token->valueBuffer.length;
            return kXPathString;
        }
        // Pushed on top of the quoted condition, so that the single pop after the escaped
        // character returns to the middle of the string.
        case kRuleEscape: return piece(Lexer_pushState(engine, base, kXPathEscape));
        case kRuleEscapedBlank:
        case kRuleEscapedCharacter:
            // The escaped character stands for itself, quotes and backslashes included.
            Lexer_popState(engine, base);
            return piece(LexerToken_appendBytes(engine, token, lexeme, length));
        case kRuleInvalid: return fail("invalid character '%c'.\n", lexeme[0]);
        default: return TokenOf(rule);
    }
}

const ConstructorTable XPathLexer_constructors = {LexerSubclass_create, nullptr, nullptr};
const ClassTable XPathLexer_classTable =
    ClassKit_table(ClassKit_instanceSize<XPathLexer>, &XPathLexer_methods.header, &XPathLexer_constructors);

}  // namespace

int32_t XPathLexer_nextToken(EngineCore* engine, Lexer* lexer) {
    // The cast relies on the Lexer being the first member of XPathLexer.
    return TableScanner_nextToken(engine, reinterpret_cast<XPathLexer*>(lexer), XPath_tables(), XPath_action);
}

// The entry for the next token is the one method of this class's own; the LexerSubclass functions
// serve the others, as XPathLexer is the same type as LexerSubclass.
const LexerMethods XPathLexer_methods = {
    {LexerSubclass_destroy, &XPathLexer_typeRecord},
    LexerSubclass_resetAt,
    LexerSubclass_resetToSource,
    LexerSubclass_resetToRange,
    LexerSubclass_position,
    XPathLexer_nextToken,
    nullptr,
};

const TypeRecord XPathLexer_typeRecord = ClassKit_class(kXPathLexerTypeId, kLexerTypeId, &XPathLexer_classTable);

}  // namespace qu

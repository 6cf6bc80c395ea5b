// The JSON token rules: the generated tables decide where lexemes end, the
// actions below decide what each one means.
#include "document/json/json_lexer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/type/class_kit.h"
#include "document/lexer/lexer.h"

namespace qu {
namespace json_scanner {
#include "document/json/json_scanner_tables.inc"
}  // namespace json_scanner

namespace {

using namespace json_scanner;

// Builds the scanner tables once, on the first call, and hands out the same ones afterwards. The
// rows and bytes that the loop tables live in are static because the returned tables keep pointing
// at them.
const ScannerTables& Json_tables() {
    static const uint8_t* rows[kStateCount];
    static uint8_t bytes[kStateCount][256];
    static const ScannerTables tables = [] {
        ScannerTables plain = {kByteClass, &kTransition[0][0], kAccept, kByteClassCount, nullptr};
        // The loop rows are worked out from tables whose loops are still null, and are attached
        // only when they are filled.
        ScannerTables_buildLoops(plain, kStateCount, rows, &bytes[0][0]);
        plain.loops = rows;
        return plain;
    }();
    return tables;
}

// Checks nothing, so the caller must pass a hex digit. Setting bit 0x20 folds upper case into
// lower, so 'A' and 'a' both give 10.
uint32_t Hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    return uint32_t((c | 0x20) - 'a' + 10);
}

// Digits are taken most significant first: "101" in radix 8 goes 1, 8, 65. An empty range gives 0.
uint32_t Digits_value(const uint8_t* begin, const uint8_t* end, uint32_t radix) {
    uint32_t value = 0;
    for (const uint8_t* p = begin; p < end; ++p) value = value * radix + Hex_value(*p);
    return value;
}

int32_t Json_failure(EngineCore* engine, JsonLexer* lexer, LexerToken* token, const char* message, int c = 0) {
    LexerSubclass_error(engine, lexer, token, message, c);
    // Without this the next call would go on in the string or escape state where the error struck,
    // and read the following text as string content.
    Lexer_resetStates(engine, &lexer->base, kJsonOutsideString);
    return -1;
}

// Converts the current lexeme and stores the result in the token as 64 raw bits plus a kind that
// says how to read them.
int32_t Json_number(EngineCore* engine, JsonLexer* lexer, LexerToken* token, bool integer) {
    auto* begin = reinterpret_cast<const char*>(lexer->scanner.lexemeStart);
    auto* end = reinterpret_cast<const char*>(lexer->scanner.cursor);
    uint32_t kind = QU_VALUE_DOUBLE;
    uint64_t value;
    bool ok;
    if (integer) {
        ok = JsonLexer_convertInteger(begin, end, &kind, &value);
    } else {
        double real;
        ok = JsonLexer_convertDouble(begin, end, &real);
        std::memcpy(&value, &real, sizeof value);
    }
    if (!ok) return Json_failure(engine, lexer, token, "number out of range.\n");
    LexerToken_setValue(engine, token, kind, &value);
    // The token code follows the kind and not the rule, because an integer literal that fits no
    // 64-bit type comes back from the conversion as a double.
    return kind == QU_VALUE_DOUBLE ? QU_JSON_TOKEN_DOUBLE : QU_JSON_TOKEN_INTEGER;
}

// Leaves the escape state and passes the result of the append through. The append is an argument,
// so it has run before the pop, and the state is popped even when it failed.
bool Json_pop(EngineCore* engine, JsonLexer* lexer, bool appended) {
    Lexer_popState(engine, &lexer->base);
    return appended;
}

// Turns one matched lexeme into a token code, or returns -1. With -1, the value left in more tells
// the two cases apart: kScannerNextLexeme means keep scanning, otherwise the token has failed. A
// string such as "a\n" takes five lexemes: the opening quote, the bytes, the backslash, the escape
// letter and the closing quote.
int32_t Json_action(EngineCore* engine, JsonLexer* lexer, LexerToken* token, int32_t rule, uint32_t* more) {
    TableScanner& s = lexer->scanner;
    const uint8_t* lexeme = s.lexemeStart;
    auto length = uint32_t(s.cursor - lexeme);
    Lexer* base = &lexer->base;
    // Pieces of a string: the token goes on with the next lexeme.
    auto piece = [&](bool ok) -> int32_t {
        // A failed step leaves more untouched, so scanning is not asked to go on.
        if (!ok) return -1;
        *more = kScannerNextLexeme;
        return -1;
    };
    switch (rule) {
        // The end of input is a proper token only outside a string; the two string states each
        // report their own error.
        case kScannerEndOfInput:
            if (s.startCondition == kJsonInString) return Json_failure(engine, lexer, token, "unterminated string.\n");
            if (s.startCondition == kJsonAfterBackslash) return Json_failure(engine, lexer, token, "trailing escape.\n");
            return QU_JSON_TOKEN_END;
        case kRuleBlanks: *more = kScannerNextLexeme; return -1;
        case kRuleTrue:
        case kRuleFalse: {
            uint64_t value = rule == kRuleTrue;
            LexerToken_setValue(engine, token, QU_VALUE_BOOL, &value);
            return QU_JSON_TOKEN_BOOL;
        }
        case kRuleNull: return QU_JSON_TOKEN_NULL;
        case kRuleInteger: return Json_number(engine, lexer, token, true);
        case kRuleDouble: return Json_number(engine, lexer, token, false);
        case kRuleStringOpen:
            // The decoded text gathers in the token's value, so it has to start empty before the
            // first piece is appended.
            LexerToken_clearValue(engine, token);
            s.multiLexeme = 1;
            return piece(Lexer_pushState(engine, base, kJsonInString));
        case kRuleObjectOpen: return QU_JSON_TOKEN_OBJECT_OPEN;
        case kRuleObjectClose: return QU_JSON_TOKEN_OBJECT_CLOSE;
        case kRuleArrayOpen: return QU_JSON_TOKEN_ARRAY_OPEN;
        case kRuleArrayClose: return QU_JSON_TOKEN_ARRAY_CLOSE;
        case kRuleColon: return QU_JSON_TOKEN_COLON;
        case kRuleComma: return QU_JSON_TOKEN_COMMA;
        case kRuleStringBytes: return piece(LexerToken_appendBytes(engine, token, lexeme, length));
        case kRuleStringClose: {
            Lexer_popState(engine, base);
            if (!LexerToken_appendBytes(engine, token, nullptr, 0)) return -1;  // settles a pending surrogate
            const uint8_t* text = LexerToken_valueText(engine, token);
            // The value is the text's address, so it is valid only as long as the token's text is.
            // The length is stored beside it because an escape with the value zero can put a zero
            // byte in the middle.
            if (!text) return -1;
            token->valueKind = QU_VALUE_STRING;
            token->value = reinterpret_cast<uint64_t>(text);
            token->valueLength = token->valueBuffer.length;
            return QU_JSON_TOKEN_STRING;
        }
        // The backslash is a lexeme of its own, so the escape rules below see only what follows
        // it, and each of them must pop the state pushed here to get back into the string.
        case kRuleBackslash: return piece(Lexer_pushState(engine, base, kJsonAfterBackslash));
        case kRuleLineEndInString: return Json_failure(engine, lexer, token, "unterminated string.\n");
        case kRuleControlEscape: {
            static constexpr char kLetters[] = "abfnrtv";
            static constexpr uint8_t kBytes[] = {7, 8, 12, 10, 13, 9, 11};
            // The two arrays run in parallel: 'n' is at index 3 and gives byte 10. The rule must
            // match only these letters, since strchr answers null for a letter that is not in the
            // list.
            uint8_t byte = kBytes[std::strchr(kLetters, lexeme[0]) - kLetters];
            return piece(Json_pop(engine, lexer, LexerToken_appendBytes(engine, token, &byte, 1)));
        }
        case kRuleOctalEscape:
            return piece(Json_pop(engine, lexer,
                                  LexerToken_appendCodePoint(engine, token, Digits_value(lexeme, s.cursor, 8))));
        case kRuleHexEscape:
            // The first byte of the lexeme is the escape letter, so the digits start one further
            // on: x41 gives 65.
            return piece(Json_pop(engine, lexer,
                                  LexerToken_appendCodePoint(engine, token, Digits_value(lexeme + 1, s.cursor, 16))));
        case kRuleUnicodeEscape:
            // The four-digit form names a UTF-16 unit and not a whole code point; a character
            // beyond U+FFFF comes as two such escapes that have to be joined.
            return piece(Json_pop(engine, lexer,
                                  LexerToken_appendUtf16Unit(engine, token, Digits_value(lexeme + 1, s.cursor, 16))));
        // Nothing is appended, so a continued line leaves no trace in the value.
        case kRuleLineContinuation: return piece(Json_pop(engine, lexer, true));
        case kRuleByteEscape: return piece(Json_pop(engine, lexer, LexerToken_appendBytes(engine, token, lexeme, 1)));
        default: return Json_failure(engine, lexer, token, "invalid character '%c'.\n", lexeme[0]);
    }
}

const ConstructorTable JsonLexer_constructors = {LexerSubclass_create, nullptr, nullptr};
// Only the address of the method table is needed here, so it can be defined at the end of the
// file.
const ClassTable JsonLexer_classTable =
    ClassKit_table(ClassKit_instanceSize<JsonLexer>, &JsonLexer_methods.header, &JsonLexer_constructors);

}  // namespace

// Picks the first kind that holds the literal: signed 64-bit, then unsigned 64-bit, then double.
// The text must be an optional sign and decimal digits, which are not checked here. The kind and
// value are written only on success.
bool JsonLexer_convertInteger(const char* begin, const char* end, uint32_t* kind, uint64_t* value) {
    const char* digits = begin;
    bool negative = false;
    if (digits < end && (*digits == '+' || *digits == '-')) negative = *digits++ == '-';
    uint64_t magnitude = 0;
    bool fits = true;
    for (const char* p = digits; p < end; ++p) {
        uint64_t d = uint64_t(*p - '0');
        // Tests before multiplying, so the magnitude never wraps. For 18446744073709551615 the
        // last step compares 1844674407370955161 with the same limit and passes; a final 6 lowers
        // the limit by one and fails.
        if (magnitude > (UINT64_MAX - d) / 10) {
            fits = false;
            break;
        }
        magnitude = magnitude * 10 + d;
    }
    if (fits && !negative && magnitude <= uint64_t(INT64_MAX)) {
        *kind = QU_VALUE_INT64;
        *value = magnitude;
        return true;
    }
    // The negative range reaches one further than the positive one. For -9223372036854775808 the
    // unsigned subtraction gives exactly the bits of the smallest int64, with no signed overflow.
    if (fits && negative && magnitude <= uint64_t(INT64_MAX) + 1) {
        *kind = QU_VALUE_INT64;
        *value = uint64_t(0) - magnitude;
        return true;
    }
    if (fits && !negative) {
        *kind = QU_VALUE_UINT64;
        *value = magnitude;
        return true;
    }
    // Left over are magnitudes above 64 bits and negatives below the int64 range. They lose
    // precision as doubles, and fail only when even a double cannot hold them.
    double real;
    if (!JsonLexer_convertDouble(begin, end, &real)) return false;
    *kind = QU_VALUE_DOUBLE;
    std::memcpy(value, &real, sizeof real);
    return true;
}

// Roughly the decimal exponent of the literal's leading digit (saturated):
// positive for literals too large for a double, negative for tiny ones.
int64_t JsonLexer_decimalMagnitude(const char* begin, const char* end) {
    const char* p = begin;
    if (p < end && (*p == '-' || *p == '+')) ++p;
    int64_t integerDigits = 0, leadingFractionZeros = 0;
    bool seen = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        if (seen || *p != '0') {
            // Leading zeros do not count, so 007 has one integer digit.
            seen = true;
            ++integerDigits;
        }
    if (p < end && *p == '.')
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p)
            if (!seen) {
                if (*p == '0') ++leadingFractionZeros;
                else seen = true;
            }
    int64_t exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        // Stops growing at a billion or more, so an absurdly long exponent cannot overflow the
        // sum.
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');
        if (negative) exponent = -exponent;
    }
    // 1e400 gives 1 + 400 = 401, while 0.001e-400 gives -2 - 400 = -402.
    return (integerDigits ? integerDigits : -leadingFractionZeros) + exponent;
}

bool JsonLexer_convertDouble(const char* begin, const char* end, double* value) {
    // from_chars takes a leading minus but no plus.
    if (begin < end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, *value, std::chars_format::general);
    // from_chars reports too large and too small with the same error and leaves the value alone,
    // so the literal itself has to tell which it was.
    if (ec == std::errc::result_out_of_range && ptr == end) {
        // Too small gives a zero of the literal's sign; too large is refused
        // (no reader would accept the infinity a writer would print).
        if (JsonLexer_decimalMagnitude(begin, end) > 0) return false;
        *value = *begin == '-' ? -0.0 : 0.0;
        return true;
    }
    // from_chars also reads words such as "inf" and "nan", which the finite test refuses, and it
    // may stop early, which the comparison with the end catches.
    return ec == std::errc() && ptr == end && std::isfinite(*value);
}

namespace {

// Bytes a string holds as they are (the others end it or start an escape).
constexpr auto kPlainStringBytes = [] {
    std::array<bool, 256> plain{};
    for (uint32_t b = 0; b < 256; ++b) plain[b] = b != '"' && b != '\\' && b != '\r' && b != '\n';
    return plain;
}();

// A quote answers with the string code although only its start has been seen; the caller still has
// to find the closing one. -1 means no punctuation.
int32_t Json_punctuation(uint8_t c) {
    switch (c) {
        case '{': return QU_JSON_TOKEN_OBJECT_OPEN;
        case '}': return QU_JSON_TOKEN_OBJECT_CLOSE;
        case '[': return QU_JSON_TOKEN_ARRAY_OPEN;
        case ']': return QU_JSON_TOKEN_ARRAY_CLOSE;
        case ':': return QU_JSON_TOKEN_COLON;
        case ',': return QU_JSON_TOKEN_COMMA;
        case '"': return QU_JSON_TOKEN_STRING;
        default: return -1;
    }
}

bool Digit(uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

// Reads a number without the tables and writes its outputs only when it returns true. At least one
// byte must be readable at p; a null end means that the text stops at a zero byte. For "-12.5e3,"
// it stops at the comma with the double -12500.
bool JsonLexer_plainNumber(const uint8_t* p, const uint8_t* end, const uint8_t** stop, int32_t* code, uint32_t* kind,
                           uint64_t* value) {
    auto inside = [end](const uint8_t* q) { return end ? q < end : *q != 0; };
    const uint8_t* q = p;
    if (*q == '-') ++q;
    const uint8_t* digits = q;
    while (inside(q) && Digit(*q)) ++q;
    // Also turns away a leading plus or point, and words such as true, which the tables then
    // handle.
    if (q == digits) return false;
    bool real = false;
    if (inside(q) && *q == '.') {
        const uint8_t* r = q + 1;
        while (inside(r) && Digit(*r)) ++r;
        // A point needs a digit after it here, so "1." is left to the tables.
        if (r == q + 1) return false;
        q = r;
        real = true;
    }
    if (inside(q) && (*q == 'e' || *q == 'E')) {
        const uint8_t* r = q + 1;
        if (inside(r) && (*r == '+' || *r == '-')) ++r;
        const uint8_t* exponent = r;
        while (inside(r) && Digit(*r)) ++r;
        if (r == exponent) return false;
        q = r;
        real = true;
    }
    // A number that touches the end of the buffer is not settled here: "12," is accepted, "12"
    // alone is not.
    if (!inside(q)) return false;
    auto* b = reinterpret_cast<const char*>(p);
    auto* e = reinterpret_cast<const char*>(q);
    if (real) {
        double d;
        if (!JsonLexer_convertDouble(b, e, &d)) return false;
        std::memcpy(value, &d, sizeof d);
        *kind = QU_VALUE_DOUBLE;
    } else if (!JsonLexer_convertInteger(b, e, kind, value)) {
        return false;
    }
    *code = *kind == QU_VALUE_DOUBLE ? QU_JSON_TOKEN_DOUBLE : QU_JSON_TOKEN_INTEGER;
    *stop = q;
    return true;
}

namespace {

// The tokens that need no tables: punctuation, plain numbers and strings
// without escapes that end inside the buffer, after blanks. Their results are the rules'
// own; anything else (and the end of the buffer) goes to the tables.
// Answers -2 when the tables must decide.
int32_t Json_quickToken(EngineCore* engine, JsonLexer* lexer) {
    TableScanner& s = lexer->scanner;
    const uint8_t* end = s.end;
    auto inside = [end](const uint8_t* q) { return end ? q < end : *q != 0; };
    const uint8_t* p = s.cursor;
    while (inside(p) && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    // Each -2 is returned before the cursor moves or a token is made, so the tables start again
    // from the same place, blanks included.
    if (!inside(p)) return -2;
    int32_t code = Json_punctuation(*p);
    const uint8_t* q = p + 1;
    uint32_t kind = 0;
    uint64_t value = 0;
    if (code < 0) {
        if (!JsonLexer_plainNumber(p, end, &q, &code, &kind, &value)) return -2;
    } else if (code == QU_JSON_TOKEN_STRING) {
        while (inside(q) && kPlainStringBytes[*q]) ++q;
        if (!inside(q) || *q != '"') return -2;
        ++q;
    }
    Lexer* base = &lexer->base;
    LexerToken* token = Lexer_newToken(engine, base);
    if (!token) return -1;
    uint32_t line = s.line, column = s.column;
    TableScanner_count(s, s.cursor, p, &line, &column);
    token->startLine = s.line;
    token->startColumn = s.column;
    TableScanner_count(s, p, q, &line, &column);
    token->endLine = line;
    token->endColumn = column;
    s.cursor = q;
    if (!LexerToken_setText(engine, token, p, uint32_t(q - p)) ||
        (code == QU_JSON_TOKEN_STRING && !LexerToken_setStringValue(engine, token, p + 1, uint32_t(q - p - 2)))) {
        LexerToken_release(engine, base, token);
        return -1;
    }
    // The kind is still 0 for punctuation and strings; only numbers have set it.
    if (kind) LexerToken_setValue(engine, token, kind, &value);
    token->code = code;
    // The old token is let go only once the new one is complete, so a failure above leaves the
    // lexer's current token in place.
    if (base->current) LexerToken_release(engine, base, base->current);
    base->current = token;
    return code;
}

}  // namespace

// Tries the quick path first and falls back to the tables on -2 alone; -1 is a real failure and is
// passed on. The cast relies on the Lexer being the first member of JsonLexer.
int32_t JsonLexer_nextToken(EngineCore* engine, Lexer* lexer) {
    auto* json = reinterpret_cast<JsonLexer*>(lexer);
    // Inside a string or after a backslash, a comma or digit is text and not a token, so those
    // states go straight to the tables.
    if (Lexer_currentState(engine, lexer) == kJsonOutsideString) {
        int32_t code = Json_quickToken(engine, json);
        if (code != -2) return code;
    }
    return TableScanner_nextToken(engine, json, Json_tables(), Json_action);
}

// The entries are matched by position, so their order must follow LexerMethods. Only the
// next-token step is JSON's own; the other functions are the shared subclass ones.
const LexerMethods JsonLexer_methods = {
    {LexerSubclass_destroy, &JsonLexer_typeRecord},
    LexerSubclass_resetAt,
    LexerSubclass_resetToSource,
    LexerSubclass_resetToRange,
    LexerSubclass_position,
    JsonLexer_nextToken,
    nullptr,
};

const TypeRecord JsonLexer_typeRecord = ClassKit_class(kJsonLexerTypeId, kLexerTypeId, &JsonLexer_classTable);

}  // namespace qu

// JsonLexer (type 3007, derived from Lexer): cuts UTF-8 text into JSON
// tokens with the generated scanner tables. The dialect is wider than
// strict JSON: keywords in any letter case, a leading '+', leading zeros,
// fractions without integer digits, octal, hex and control escapes.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "document/lexer/table_scanner.h"

namespace qu {

constexpr uint32_t kJsonLexerTypeId = QU_TYPE_JSON_LEXER;

// Start conditions.
enum JsonLexerCondition : uint32_t {
    kJsonOutsideString = 0,
    kJsonInString = 1,
    kJsonAfterBackslash = 2,
};

using JsonLexer = LexerSubclass;

int32_t JsonLexer_nextToken(EngineCore* engine, Lexer* lexer);

// Decimal integer text as INT64, else UINT64, else a double; false when the
// value overflows to infinity. For literals the lexer accepted.
bool JsonLexer_convertInteger(const char* begin, const char* end, uint32_t* kind, uint64_t* value);
// Correctly rounded decimal text to a double; false when it overflows.
bool JsonLexer_convertDouble(const char* begin, const char* end, double* value);
// Roughly the decimal exponent of a literal's leading digit.
int64_t JsonLexer_decimalMagnitude(const char* begin, const char* end);
// A number in its plain forms (-?digits, a fraction with digits on both
// sides, an exponent) that ends before `end` (NULL: before the text's 0
// byte): its token code, value kind and value, and *stop behind it. False
// leaves it to the tables: a leading '+' or '.', a lone '.', 'e' without
// digits, the end of the input, a value out of range and its message.
bool JsonLexer_plainNumber(const uint8_t* p, const uint8_t* end, const uint8_t** stop, int32_t* code, uint32_t* kind,
                           uint64_t* value);

extern const LexerMethods JsonLexer_methods;
extern const TypeRecord JsonLexer_typeRecord;

}  // namespace qu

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

extern const LexerMethods JsonLexer_methods;
extern const TypeRecord JsonLexer_typeRecord;

}  // namespace qu

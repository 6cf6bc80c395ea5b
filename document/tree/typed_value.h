// Typed document values: the 16-byte value of attributes and texts, its
// text form and the two comparisons (plain, and under a declared type)
// that edits, the change history and tree comparison rely on.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

using ::TypedValue;

constexpr uint8_t kDocNone = QU_DOC_VALUE_NONE;
constexpr uint8_t kDocStringRef = QU_DOC_VALUE_STRING_REF;
constexpr uint8_t kDocStringInline = QU_DOC_VALUE_STRING_INLINE;
constexpr uint8_t kDocEmpty = QU_DOC_VALUE_EMPTY;
constexpr uint8_t kDocInt64 = QU_DOC_VALUE_INT64;
constexpr uint8_t kDocDouble = QU_DOC_VALUE_DOUBLE;
constexpr uint8_t kDocBool = QU_DOC_VALUE_BOOL;
constexpr uint8_t kDocInt32 = QU_DOC_VALUE_INT32;
constexpr uint8_t kDocUInt32 = QU_DOC_VALUE_UINT32;
constexpr uint8_t kDocUInt64 = QU_DOC_VALUE_UINT64;
constexpr uint8_t kDocFloat = QU_DOC_VALUE_FLOAT;
constexpr uint32_t kDocInlineMax = QU_DOC_INLINE_MAX;
constexpr uint32_t kDocTextBuffer = QU_DOC_TEXT_BUFFER;

inline bool DocType_isValid(uint32_t type) { return type >= kDocStringRef && type <= kDocFloat; }
inline bool DocType_isString(uint32_t type) { return type == kDocStringRef || type == kDocStringInline; }
inline bool DocType_isInteger(uint32_t type) {
    return type == kDocInt64 || type == kDocInt32 || type == kDocUInt32 || type == kDocUInt64;
}
inline bool DocType_isReal(uint32_t type) { return type == kDocDouble || type == kDocFloat; }

// The length of an inline text: byte 15, where 0 means the full 15 bytes.
inline uint32_t TypedValue_inlineLength(const TypedValue* value) {
    return value->bytes[15] ? value->bytes[15] : kDocInlineMax;
}
// Stores 1 to 15 bytes in place with their terminator and the length rule.
void TypedValue_setInline(TypedValue* value, const uint8_t* text, uint32_t length);

// The integer types widened to 64 bits (INT32 sign-extended, UINT32 zero-extended).
uint64_t TypedValue_integerBits(const TypedValue* value, uint32_t type);
// Integers and reals as a double (UINT64 read unsigned).
double TypedValue_toDouble(const TypedValue* value, uint32_t type);
// Half away from zero: x + 0.5 truncated for x >= 0, x - 0.5 truncated
// below; false for NaN and for results outside the signed 64-bit range,
// which no integer holds.
bool Real_roundHalfAway(double x, int64_t* out);
// Toward zero, with the same range.
bool Real_truncate(double x, int64_t* out);

const uint8_t* TypedValue_toText(EngineCore* engine, const TypedValue* value, uint32_t type, uint32_t* length,
                                 char* buffer);
bool TypedValue_equals(EngineCore* engine, uint32_t typeA, const TypedValue* valueA, uint32_t typeB,
                       const TypedValue* valueB);
bool DomDiff_compareValues(EngineCore* engine, uint32_t typeA, const TypedValue* valueA, uint32_t typeB,
                           const TypedValue* valueB, uint8_t mode);
int64_t DomHistory_valueToInt64(EngineCore* engine, const DomNodeRecord* node, int64_t fallback);

}  // namespace qu

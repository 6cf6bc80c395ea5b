// Text forms and comparisons of typed document values.
#include "document/tree/typed_value.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "base/text/text_utils.h"
#include "core/engine/core_services.h"

namespace qu {
namespace {

// Converts typed values to text, numbers and truth values and compares two of them across types.
// TypedValue_equals follows fixed rules for each pair of types, while DomDiff_compareValues first
// converts both sides to the type its mode names and then compares the results. The type always
// travels beside the value, and a wrong one makes the code read the wrong member. Nothing is kept
// between calls: texts point into the value, to the text it refers to, or into a buffer of the
// caller, and live no longer than these.
constexpr uint32_t kCompareBuffer = 21;  // the widest number text a comparison formats
// Each relative tolerance is twice its absolute one, so the relative one takes over once the
// larger magnitude passes 0.5.
constexpr double kDoubleRelative = 4.440892098500626e-16;
constexpr double kDoubleAbsolute = 2.220446049250313e-16;
constexpr float kFloatRelative = 2.384185791015625e-07f;
constexpr float kFloatAbsolute = 1.1920928955078125e-07f;

// The tolerance grows with the numbers: near 1000 it is about 4.4e-13, near 0 it stays at the
// absolute floor. A NaN makes the difference NaN, so it is near nothing, itself included.
bool Double_near(double a, double b) {
    double scale = std::fmax(std::fabs(a), std::fabs(b)) * kDoubleRelative;
    return std::fabs(a - b) <= std::fmax(scale, kDoubleAbsolute);
}

// The same rule in float precision: 0 and 1e-7 count as equal because of the absolute floor, 0 and
// 2e-7 do not.
bool Float_near(float a, float b) {
    float scale = std::fmax(std::fabs(a), std::fabs(b)) * kFloatRelative;
    return std::fabs(a - b) <= std::fmax(scale, kFloatAbsolute);
}

// The bytes and length of a string or EMPTY value.
const uint8_t* String_bytes(const TypedValue* value, uint32_t type, uint32_t* length) {
    // An inline text is returned as a pointer into the value itself, so overwriting the value
    // changes or ends the text.
    switch (type) {
        case kDocStringRef: *length = value->ref.length; return value->ref.text;
        case kDocStringInline: *length = TypedValue_inlineLength(value); return value->bytes;
        // Gives an empty text with a non-null pointer. Any type that is not a string also ends
        // here.
        default: *length = 0; return value->bytes;
    }
}

// With length 0 the pointers are not touched, as memcmp must not be given a null pointer even for
// no bytes.
bool Bytes_equal(const uint8_t* a, uint32_t lengthA, const uint8_t* b, uint32_t lengthB) {
    return lengthA == lengthB && (lengthA == 0 || std::memcmp(a, b, lengthA) == 0);
}

// Numbers as text into `size` bytes: the formatters of TypedValue_toText.
uint32_t Number_format(EngineCore* engine, const TypedValue* value, uint32_t type, char* buffer, uint32_t size) {
    // The result is the text length. Callers take a result of at least size to mean that the text
    // did not fit.
    switch (type) {
        case kDocInt64: return TextUtils_formatSigned(engine, value->i64, buffer, size);
        case kDocInt32: return TextUtils_formatSigned(engine, value->i32, buffer, size);
        case kDocUInt32: return TextUtils_formatUnsigned(engine, value->u32, buffer, size, 10);
        case kDocUInt64: return TextUtils_formatUnsigned(engine, value->u64, buffer, size, 10);
        case kDocDouble: return TextUtils_formatDouble(engine, value->f64, buffer, size, 10);
        case kDocFloat: return TextUtils_formatDouble(engine, double(value->f32), buffer, size, 10);
        case kDocBool: return TextUtils_formatBool(engine, value->b, buffer, size);
        // Strings and EMPTY are no numbers and yield an empty text, so the buffer needs room for
        // at least one byte.
        default: buffer[0] = 0; return 0;
    }
}

bool Number_is(uint32_t type) { return DocType_isInteger(type) || DocType_isReal(type); }

bool String_equalsNumber(EngineCore* engine, uint32_t stringType, const TypedValue* string, uint32_t numberType,
                         const TypedValue* number) {
    // The number is turned into text, not the text into a number, so only the exact spelling
    // matches: the text "007" does not equal 7, which formats as "7".
    char buffer[kCompareBuffer];
    uint32_t formatted = Number_format(engine, number, numberType, buffer, sizeof buffer);
    // 21 bytes hold 20 characters and the terminator, enough for -9223372036854775808. Longer
    // output is unequal, so a cut text is never compared.
    if (formatted >= sizeof buffer) return false;
    // An inline string cannot hold more than kDocInlineMax bytes, so a longer number cannot match
    // it.
    if (stringType == kDocStringInline && formatted > kDocInlineMax) return false;
    uint32_t length;
    const uint8_t* bytes = String_bytes(string, stringType, &length);
    return Bytes_equal(bytes, length, reinterpret_cast<const uint8_t*>(buffer), formatted);
}

// Matches the exact lower case words only. A boolean byte other than 0 or 1 equals neither.
bool Inline_equalsBool(const TypedValue* string, const TypedValue* boolean) {
    uint32_t length = TypedValue_inlineLength(string);
    if (boolean->b == 1) return Bytes_equal(string->bytes, length, reinterpret_cast<const uint8_t*>("true"), 4);
    if (boolean->b == 0) return Bytes_equal(string->bytes, length, reinterpret_cast<const uint8_t*>("false"), 5);
    return false;
}

// A value read as the integer type `mode`; texts must parse whole.
bool Value_asInteger(EngineCore* engine, const TypedValue* value, uint32_t type, uint8_t mode, uint64_t* out) {
    // Each integer mode parses at its own width and sign. The output is written before the text is
    // known to be good, so callers may read it only after a true result.
    if (DocType_isString(type)) {
        uint32_t length;
        auto* text = reinterpret_cast<const char*>(String_bytes(value, type, &length));
        const char* end = text + length;
        int64_t wide = 0;
        int32_t narrow = 0;
        const char* after = nullptr;
        switch (mode) {
            case kDocInt64: after = TextUtils_parseInt64(engine, text, end, 0, 10, &wide); *out = uint64_t(wide); break;
            case kDocUInt64:
                // The parser writes through a signed variable; the cast back to unsigned keeps the
                // bits.
                after = TextUtils_parseInt64(engine, text, end, kParseUnsigned, 10, &wide);
                *out = uint64_t(wide);
                break;
            // The narrow result is sign extended, so the text "-1" gives the same 64 bits as a
            // stored integer -1.
            case kDocInt32:
                after = TextUtils_parseInt32(engine, text, end, 0, 10, &narrow);
                *out = uint64_t(int64_t(narrow));
                break;
            default:
                after = TextUtils_parseInt32(engine, text, end, kParseUnsigned, 10, &narrow);
                *out = uint32_t(narrow);
                break;
        }
        // Stopping early means trailing characters, as in "12px", and fails. The length test
        // rejects an empty text, where the end is reached with nothing parsed.
        return after == end && length > 0;
    }
    if (DocType_isInteger(type)) *out = TypedValue_integerBits(value, type);
    else if (DocType_isReal(type)) {
        // Reals lose their fraction toward zero, so 2.9 is read as 2. NaN and values outside the
        // int64_t range fail.
        int64_t truncated;
        if (!Real_truncate(TypedValue_toDouble(value, type), &truncated)) return false;
        *out = uint64_t(truncated);
    }
    else if (type == kDocBool) *out = value->b != 0;
    else return false;
    // Narrowing wraps and does not clamp: 4294967297 read as INT32 becomes 1, and -1 read as
    // UINT32 becomes 4294967295. Texts have returned before this point.
    switch (mode) {  // to the width of the mode
        case kDocInt32: *out = uint64_t(int64_t(int32_t(uint32_t(*out)))); break;
        case kDocUInt32: *out = uint32_t(*out); break;
        default: break;
    }
    return true;
}

bool Value_asDouble(EngineCore* engine, const TypedValue* value, uint32_t type, double* out) {
    if (DocType_isString(type)) {
        uint32_t length;
        auto* text = reinterpret_cast<const char*>(String_bytes(value, type, &length));
        // The parser must consume the whole text, and the length is tested first so that an empty
        // one fails.
        return length > 0 && TextUtils_parseDouble(engine, text, text + length, 0, out) == text + length;
    }
    // The comma operator stores the comparison as 1.0 or 0.0 and then returns true; the same form
    // recurs in the functions below.
    if (type == kDocBool) return *out = value->b != 0, true;
    // EMPTY is the usual value to be turned away here.
    if (!Number_is(type)) return false;
    *out = TypedValue_toDouble(value, type);
    return true;
}

// Text is parsed directly as float, which avoids rounding first to double and then again to float.
bool Value_asFloat(EngineCore* engine, const TypedValue* value, uint32_t type, float* out) {
    if (DocType_isString(type)) {
        uint32_t length;
        auto* text = reinterpret_cast<const char*>(String_bytes(value, type, &length));
        return length > 0 && TextUtils_parseFloat(engine, text, text + length, 0, out) == text + length;
    }
    if (type == kDocFloat) return *out = value->f32, true;
    // Other types take the way through double and are then rounded: the integer 16777217 becomes
    // 16777216.0f.
    double wide;
    if (!Value_asDouble(engine, value, type, &wide)) return false;
    *out = float(wide);
    return true;
}

bool Value_asBool(const TypedValue* value, uint32_t type, bool* out) {
    // EMPTY is let in but has length 0, so it matches neither word and fails. The text "1" fails
    // as well, although the integer 1 is true.
    if (DocType_isString(type) || type == kDocEmpty) {
        uint32_t length;
        const uint8_t* text = String_bytes(value, type, &length);
        if (Bytes_equal(text, length, reinterpret_cast<const uint8_t*>("true"), 4)) return *out = true, true;
        if (Bytes_equal(text, length, reinterpret_cast<const uint8_t*>("false"), 5)) return *out = false, true;
        return false;
    }
    if (type == kDocBool) return *out = value->b != 0, true;
    if (DocType_isInteger(type)) return *out = TypedValue_integerBits(value, type) != 0, true;
    // Any real other than zero is true, so 0.5 is, and so is NaN, since it compares unequal to
    // 0.0.
    if (DocType_isReal(type)) return *out = TypedValue_toDouble(value, type) != 0.0, true;
    return false;
}

// Any valid value as text (EMPTY as the empty text).
bool Value_text(EngineCore* engine, const TypedValue* value, uint32_t type, char* buffer, const uint8_t** text,
                uint32_t* length) {
    // Strings are handed out without copying; the buffer is written only for numbers and booleans
    // and must have kDocTextBuffer bytes.
    if (type == kDocEmpty || DocType_isString(type)) {
        *text = String_bytes(value, type, length);
        return true;
    }
    uint32_t n = Number_format(engine, value, type, buffer, kDocTextBuffer);
    // The type is checked too, because Number_format gives an unknown type an empty text that
    // would otherwise pass as a real one.
    if (n >= kDocTextBuffer || !DocType_isValid(type)) return false;
    *text = reinterpret_cast<const uint8_t*>(buffer);
    *length = n;
    return true;
}

}  // namespace

// The length must not exceed kDocInlineMax, which is not checked here. The text must not lie
// inside the value, because the value is zeroed before the copy.
void TypedValue_setInline(TypedValue* value, const uint8_t* text, uint32_t length) {
    std::memset(value, 0, sizeof *value);
    std::memcpy(value->bytes, text, length);
    // The last byte holds the length, or 0 for a full text. An empty text stores 0 as well, so a
    // reader has to tell the two apart by the other bytes, which are then all zero.
    value->bytes[15] = length == kDocInlineMax ? 0 : uint8_t(length);
}

// Widens by the sign of the type: INT32 -1 sets all 64 bits, UINT32 4294967295 only the lower 32,
// so the two differ. The 64 bit types share the default, so call this for integer types only.
uint64_t TypedValue_integerBits(const TypedValue* value, uint32_t type) {
    switch (type) {
        case kDocInt32: return uint64_t(int64_t(value->i32));
        case kDocUInt32: return value->u32;
        default: return value->u64;
    }
}

// 64 bit integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
double TypedValue_toDouble(const TypedValue* value, uint32_t type) {
    switch (type) {
        case kDocDouble: return value->f64;
        case kDocFloat: return double(value->f32);
        case kDocInt64: return double(value->i64);
        case kDocInt32: return double(value->i32);
        case kDocUInt32: return double(value->u32);
        case kDocUInt64: return double(value->u64);  // the top bit counts 2^63, not -2^63
        case kDocBool: return value->b ? 1.0 : 0.0;
        // Strings and EMPTY give 0.0 without any sign of failure, so callers sort them out
        // beforehand.
        default: return 0.0;
    }
}

namespace {
// 2^63 is exact as a double, while the largest int64_t, one less, is not. The range tests
// therefore use a strict upper bound.
constexpr double kTwoTo63 = 9223372036854775808.0;
}  // namespace

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
bool Real_roundHalfAway(double x, int64_t* out) {
    // Adding a half first would round 0.49999999999999994 up and miss by one past 2^52.
    double rounded = std::round(x);
    // Converting a double outside the int64_t range is undefined in C++, so it is refused first
    // and the output stays untouched. -2^63 itself fits, hence the inclusive lower bound.
    if (std::isnan(rounded) || !(rounded >= -kTwoTo63 && rounded < kTwoTo63)) return false;
    *out = int64_t(rounded);
    return true;
}

// Cuts toward zero, so -2.9 gives -2, with the same range rule as the rounding variant.
bool Real_truncate(double x, int64_t* out) {
    double truncated = std::trunc(x);
    if (std::isnan(truncated) || !(truncated >= -kTwoTo63 && truncated < kTwoTo63)) return false;
    *out = int64_t(truncated);
    return true;
}

// The result points to the string's own bytes or into the buffer, which must have kDocTextBuffer
// bytes when the type is a number or boolean. EMPTY yields a non-null pointer with length 0; null
// means that no text could be made.
const uint8_t* TypedValue_toText(EngineCore* engine, const TypedValue* value, uint32_t type, uint32_t* length,
                                 char* buffer) {
    uint32_t ignored;
    // A caller without interest in the length passes null; the local stands in so that later
    // writes need no test.
    if (!length) length = &ignored;
    *length = 0;
    if (!value) return nullptr;
    if (type == kDocEmpty || DocType_isString(type)) return String_bytes(value, type, length);
    // Strings have already returned, so they work without a buffer; from here on one is required.
    if (!DocType_isValid(type) || !buffer) return nullptr;
    *length = Number_format(engine, value, type, buffer, kDocTextBuffer);
    return reinterpret_cast<const uint8_t*>(buffer);
}

bool TypedValue_equals(EngineCore* engine, uint32_t typeA, const TypedValue* a, uint32_t typeB, const TypedValue* b) {
    // Null pointers and invalid types are unequal to everything, even to each other.
    if (!DocType_isValid(typeA) || !DocType_isValid(typeB) || !a || !b) return false;
    // EMPTY equals only EMPTY, not a string of length 0.
    if (typeA == kDocEmpty || typeB == kDocEmpty) return typeA == typeB;
    if (DocType_isString(typeA) && DocType_isString(typeB)) {
        // An inline string and a referenced one are unequal here even with the same bytes.
        // DomDiff_compareValues in a string mode compares the bytes across both forms.
        if (typeA != typeB) return false;
        uint32_t la, lb;
        const uint8_t* ta = String_bytes(a, typeA, &la);
        const uint8_t* tb = String_bytes(b, typeB, &lb);
        return Bytes_equal(ta, la, tb, lb);
    }
    // Brings a boolean, if there is one, to the first side. Type and value must be swapped
    // together, or each type would describe the other value.
    if (typeB == kDocBool) std::swap(typeA, typeB), std::swap(a, b);
    if (typeA == kDocBool) {
        if (typeB == kDocBool) return a->b == b->b;
        // Against numbers a boolean is unequal, so true does not equal 1 here, unlike in the
        // kDocBool mode of DomDiff_compareValues.
        return typeB == kDocStringInline && Inline_equalsBool(b, a);
    }
    if (DocType_isString(typeA)) return String_equalsNumber(engine, typeA, a, typeB, b);
    if (DocType_isString(typeB)) return String_equalsNumber(engine, typeB, b, typeA, a);
    if (DocType_isInteger(typeA) && DocType_isInteger(typeB))
        return TypedValue_integerBits(a, typeA) == TypedValue_integerBits(b, typeB);
    // One double is enough to apply the strict tolerance: float 0.1 widens to about 0.1000000015
    // and so differs from double 0.1.
    if (typeA == kDocDouble || typeB == kDocDouble)
        return Double_near(TypedValue_toDouble(a, typeA), TypedValue_toDouble(b, typeB));
    // At least one side is a float by now. An integer on the other side is rounded to float, which
    // makes 16777217 equal to 16777216.0f.
    float fa = typeA == kDocFloat ? a->f32 : float(TypedValue_toDouble(a, typeA));
    float fb = typeB == kDocFloat ? b->f32 : float(TypedValue_toDouble(b, typeB));
    return Float_near(fa, fb);
}

bool DomDiff_compareValues(EngineCore* engine, uint32_t typeA, const TypedValue* a, uint32_t typeB,
                           const TypedValue* b, uint8_t mode) {
    if (!a || !b) return false;
    // An EMPTY first value is settled before the mode is looked at, so no conversion can make it
    // equal to anything else.
    if (typeA == kDocEmpty) return typeB == kDocEmpty;
    if (!DocType_isValid(typeA) || !DocType_isValid(typeB)) return false;
    if (mode == kDocStringRef && (typeA == kDocStringInline || typeB == kDocStringInline)) mode = kDocStringInline;
    switch (mode) {
        // Without a mode the type pair decides, by the rules of TypedValue_equals.
        case kDocNone: return TypedValue_equals(engine, typeA, a, typeB, b);
        case kDocStringRef:
        case kDocStringInline:
        case kDocEmpty: {
            // Each side needs its own buffer, because both may be numbers and both texts must last
            // until the bytes are compared.
            char bufferA[kDocTextBuffer], bufferB[kDocTextBuffer];
            const uint8_t *ta, *tb;
            uint32_t la, lb;
            return Value_text(engine, a, typeA, bufferA, &ta, &la) && Value_text(engine, b, typeB, bufferB, &tb, &lb) &&
                   Bytes_equal(ta, la, tb, lb);
        }
        case kDocInt64:
        case kDocInt32:
        case kDocUInt32:
        case kDocUInt64: {
            // Both conversions must succeed before the results are read. In this mode the text
            // "42" equals the double 42.7, since both give 42.
            uint64_t ia, ib;
            return Value_asInteger(engine, a, typeA, mode, &ia) && Value_asInteger(engine, b, typeB, mode, &ib) &&
                   ia == ib;
        }
        case kDocDouble: {
            double da, db;
            // Texts are compared by value here: "0.50" equals 0.5, whatever the spelling.
            return Value_asDouble(engine, a, typeA, &da) && Value_asDouble(engine, b, typeB, &db) && Double_near(da, db);
        }
        case kDocFloat: {
            float fa, fb;
            return Value_asFloat(engine, a, typeA, &fa) && Value_asFloat(engine, b, typeB, &fb) && Float_near(fa, fb);
        }
        case kDocBool: {
            bool ba, bb;
            // The integer 7 equals the text "true", as both convert to true.
            return Value_asBool(a, typeA, &ba) && Value_asBool(b, typeB, &bb) && ba == bb;
        }
        default: return false;
    }
}

int64_t DomHistory_valueToInt64(EngineCore* engine, const DomNodeRecord* node, int64_t fallback) {
    // A null node or one without a value reports an error besides returning the fallback, whereas
    // a text that does not parse returns the fallback alone.
    if (!node || (node->kind != QU_DOM_ATTRIBUTE && node->kind != QU_DOM_TEXT))
        return Error_fail(engine, QU_ERR_NOT_SUPPORTED, fallback);
    const TypedValue* value = &reinterpret_cast<const DomTextRecord*>(node)->value;
    uint32_t type = node->valueType;
    if (DocType_isString(type)) {
        uint32_t length;
        auto* text = reinterpret_cast<const char*>(String_bytes(value, type, &length));
        int64_t parsed;
        // The whole text has to be a number and must not be empty; only then has the parser's
        // result a meaning.
        if (TextUtils_parseInt64(engine, text, text + length, 0, 10, &parsed) != text + length || length == 0)
            return fallback;
        return parsed;
    }
    if (DocType_isReal(type)) {
        int64_t rounded;
        // Rounds where Value_asInteger truncates: 2.5 gives 3 here and 2 there. NaN and values out
        // of range give the fallback.
        return Real_roundHalfAway(TypedValue_toDouble(value, type), &rounded) ? rounded : fallback;
    }
    if (type == kDocBool) return value->b ? 1 : 0;
    if (DocType_isInteger(type)) return int64_t(TypedValue_integerBits(value, type));
    // EMPTY ends here and is reported as an error, like a node of the wrong kind.
    return Error_fail(engine, QU_ERR_NOT_SUPPORTED, fallback);
}

}  // namespace qu

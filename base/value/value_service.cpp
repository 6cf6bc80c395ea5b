/*
 * Releases, converts, compares and prints values that lie in untyped slots, each described by a
 * ValueKind alone. ValueService_convert picks a function by the source kind, and that function
 * branches on the target kind, writes the target and records an error when the pair or the value
 * does not fit. Slots are accessed through load and put, and integers of all widths pass through
 * one 64-bit form. What a conversion allocates, clones or retains belongs to the target slot until
 * ValueService_release gives it up. No state is kept here between calls.
 */
#include "base/value/value_service.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "base/text/text_utils.h"
#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/text/text_printer.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// ---- Kinds -----------------------------------------------------------------

constexpr uint32_t kNumericMark = 0x10000;
constexpr uint32_t kSignedNibble = 0x200, kUnsignedNibble = 0x300;

// A kind is an integer when the bits above the low twelve equal the mark, the next four give the
// signedness and the low byte is a width in bits. 0x10220 is thus signed with 32 bits, while
// 0x10230 fails because 48 is not one of the widths.
constexpr bool isNumeric(ValueKind kind, uint32_t nibble) {
    return (kind & ~0xFFFu) == kNumericMark && (kind & 0xF00u) == nibble &&
           ((kind & 0xFFu) == 8 || (kind & 0xFFu) == 16 || (kind & 0xFFu) == 32 || (kind & 0xFFu) == 64);
}
constexpr bool isSigned(ValueKind kind) { return isNumeric(kind, kSignedNibble); }
constexpr bool isUnsigned(ValueKind kind) { return isNumeric(kind, kUnsignedNibble); }
constexpr bool isInteger(ValueKind kind) { return isSigned(kind) || isUnsigned(kind); }
constexpr bool isReal(ValueKind kind) { return kind == QU_VALUE_FLOAT || kind == QU_VALUE_DOUBLE; }
constexpr bool isText(ValueKind kind) { return kind == QU_VALUE_STRING || kind == QU_VALUE_STRING_REF; }
// Asked only about kinds already known to be integers, whose low byte is one of four widths; this
// is why the default branches below can stand for 64.
constexpr uint32_t widthOf(ValueKind kind) { return kind & 0xFFu; }

static_assert(isSigned(QU_VALUE_INT8) && isSigned(QU_VALUE_INT64) && isUnsigned(QU_VALUE_UINT16));
static_assert(!isInteger(QU_VALUE_BOOL) && !isInteger(QU_VALUE_CHAR) && !isInteger(QU_VALUE_FLOAT));

template <class T>
T load(const void* slot) {
    // Copying the bytes instead of casting the pointer works for a slot of any alignment and
    // declared type.
    T value;
    std::memcpy(&value, slot, sizeof value);
    return value;
}
template <class T>
void put(void* slot, T value) {
    // The type of value decides how many bytes are written, so callers cast to the slot's exact
    // width first.
    std::memcpy(slot, &value, sizeof value);
}

// The integer's bits sign- or zero-extended to 64.
uint64_t readInteger(ValueKind kind, const void* slot) {
    const bool sign = isSigned(kind);
    switch (widthOf(kind)) {
        // An INT8 holding -1 becomes 0xFFFFFFFFFFFFFFFF, while a UINT8 holding 255 stays 255.
        case 8: return sign ? uint64_t(int64_t(load<int8_t>(slot))) : load<uint8_t>(slot);
        case 16: return sign ? uint64_t(int64_t(load<int16_t>(slot))) : load<uint16_t>(slot);
        case 32: return sign ? uint64_t(int64_t(load<int32_t>(slot))) : load<uint32_t>(slot);
        default: return load<uint64_t>(slot);
    }
}

// The low bytes of the target's width.
void writeInteger(ValueKind kind, void* slot, uint64_t bits) {
    switch (widthOf(kind)) {
        case 8: put(slot, uint8_t(bits)); break;
        case 16: put(slot, uint16_t(bits)); break;
        case 32: put(slot, uint32_t(bits)); break;
        default: put(slot, bits); break;
    }
}

void writeReal(ValueKind kind, void* slot, double value) {
    if (kind == QU_VALUE_FLOAT)
        put(slot, static_cast<float>(value));
    else
        put(slot, value);
}

// For pairs of kinds that have no conversion; invalid is for a slot or value that cannot be used
// although the pair may be possible.
bool refused(EngineCore* engine) { return Error_fail(engine, QU_ERR_NOT_SUPPORTED); }
bool invalid(EngineCore* engine) { return Error_fail(engine, QU_ERR_INVALID_ARGUMENT); }

// A new engine-allocated copy of the text into the STRING slot.
bool putText(EngineCore* engine, void* target, const char* text, size_t length) {
    // Just the given range is copied, so the source needs no terminator, as with the single
    // character from fromChar. The slot's former content is overwritten, not freed.
    char* copy = TextUtils_duplicate(engine, text, text + length);
    if (!copy) return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
    put(target, copy);
    return true;
}

// ---- Reals to integers -----------------------------------------------------

// Half away from zero, exactly; NaN and magnitudes of 2^63 and more have no
// 64-bit result.
bool roundReal(EngineCore* engine, double value, int64_t* out) {
    // 2.5 gives 3 and -2.5 gives -3.
    const double rounded = std::round(value);
    // A negated less-than also refuses NaN, for which the comparison is false. The largest double
    // below 2^63 is 2^63 - 1024, so whatever passes fits the cast.
    if (!(std::fabs(rounded) < 9223372036854775808.0)) return invalid(engine);
    *out = static_cast<int64_t>(rounded);
    return true;
}

// ---- Texts to numbers --------------------------------------------------------

constexpr uint32_t kSkipBlanks = 1;

struct IntegerRange {
    uint64_t negativeLimit;  // largest magnitude below zero
    uint64_t positiveLimit;
};

// The limits are magnitudes because the lowest INT64, 2^63 below zero, has no positive int64_t
// counterpart. For unsigned kinds the negative limit of 0 means that a minus sign is accepted only
// in front of zero.
IntegerRange rangeOf(ValueKind kind) {
    switch (kind) {
        case QU_VALUE_INT8: return {128, 127};
        case QU_VALUE_INT16: return {32768, 32767};
        case QU_VALUE_INT32: return {uint64_t(1) << 31, (uint64_t(1) << 31) - 1};
        case QU_VALUE_INT64: return {uint64_t(1) << 63, (uint64_t(1) << 63) - 1};
        case QU_VALUE_UINT8: return {0, 255};
        case QU_VALUE_UINT16: return {0, 65535};
        case QU_VALUE_UINT32: return {0, 4294967295u};
        default: return {0, (uint64_t(1) << 63) - 1};  // UINT64, as far as the signed parser reads
    }
}

// Only blanks may follow the number.
bool endsAfter(EngineCore* engine, const char* after) { return *TextUtils_skipBlanks(engine, after) == '\0'; }

bool parseInteger(EngineCore* engine, const char* text, ValueKind to, void* target) {
    if (!text) return invalid(engine);
    const char* end = text + TextUtils_length(engine, text);
    int64_t raw = 0;
    const char* after = TextUtils_parseInt64(engine, text, end, kSkipBlanks, 10, &raw);
    if (!after || !endsAfter(engine, after)) return invalid(engine);
    // The parser hands back the 64 bits of the signed value; the sign tells
    // the magnitude apart from a wrapped one.
    const bool negative = *TextUtils_skipBlanks(engine, text) == '-';
    // Subtracting from zero in unsigned arithmetic is defined for every bit pattern. -129 gives
    // 129, which INT8's limit of 128 refuses; the lowest INT64 gives 2^63, which its own limit
    // admits. Without a minus sign, a raw value with the top bit set exceeds every positive limit.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
    const IntegerRange range = rangeOf(to);
    if (magnitude > (negative ? range.negativeLimit : range.positiveLimit)) return invalid(engine);
    // The sign goes back on in two's complement and writeInteger keeps the low bytes: -5 becomes
    // 0xFB in an INT8.
    writeInteger(to, target, negative ? 0 - magnitude : magnitude);
    return true;
}

bool parseReal(EngineCore* engine, const char* text, ValueKind to, void* target) {
    if (!text) return invalid(engine);
    const char* end = text + TextUtils_length(engine, text);
    const char* after;
    // FLOAT is parsed as a float at once, since going through a double could round the number
    // twice.
    if (to == QU_VALUE_FLOAT) {
        float value = 0;
        after = TextUtils_parseFloat(engine, text, end, kSkipBlanks, &value);
        if (after) put(target, value);
    } else {
        double value = 0;
        after = TextUtils_parseDouble(engine, text, end, kSkipBlanks, &value);
        if (after) put(target, value);
    }
    return after && endsAfter(engine, after) ? true : invalid(engine);
}

// ---- Conversions by source ------------------------------------------------------

bool fromInteger(EngineCore* engine, ValueKind from, const void* source, ValueKind to, void* target) {
    const uint64_t bits = readInteger(from, source);
    const bool sign = isSigned(from);
    // Integers are not range-checked against each other: 300 (0x12C) into a UINT8 leaves the low
    // byte, 44, and -1 into a UINT32 gives 4294967295.
    if (isInteger(to)) return writeInteger(to, target, bits), true;
    // Signed bits have to be taken as int64_t again before they become a real; read as unsigned,
    // -1 would turn into about 1.8e19.
    if (isReal(to)) {
        if (to == QU_VALUE_FLOAT)
            put(target, sign ? static_cast<float>(int64_t(bits)) : static_cast<float>(bits));
        else
            put(target, sign ? static_cast<double>(int64_t(bits)) : static_cast<double>(bits));
        return true;
    }
    if (to == QU_VALUE_BOOL) return put(target, uint8_t(bits != 0)), true;
    if (to == QU_VALUE_CHAR) return put(target, uint8_t(bits)), true;
    if (to == QU_VALUE_STRING) {
        // The longest texts, -9223372036854775808 and 18446744073709551615, have 20 characters
        // each.
        char text[24];
        const uint32_t length = sign ? TextUtils_formatSigned(engine, int64_t(bits), text, sizeof text)
                                     : TextUtils_formatUnsigned(engine, bits, text, sizeof text, 10);
        return putText(engine, target, text, length);
    }
    return refused(engine);
}

bool fromReal(EngineCore* engine, ValueKind from, const void* source, ValueKind to, void* target) {
    const double value = from == QU_VALUE_FLOAT ? double(load<float>(source)) : load<double>(source);
    if (isInteger(to)) {
        int64_t rounded;
        if (!roundReal(engine, value, &rounded)) return false;
        // roundReal has checked the 64-bit limit only; a narrower target takes the low bytes, as
        // between integers.
        writeInteger(to, target, static_cast<uint64_t>(rounded));
        return true;
    }
    if (isReal(to)) return writeReal(to, target, value), true;
    if (to == QU_VALUE_BOOL) return put(target, uint8_t(value != 0)), true;  // NaN counts as true
    if (to != QU_VALUE_STRING) return refused(engine);
    if (from == QU_VALUE_FLOAT) {
        constexpr uint32_t kFloatTextSize = 21;
        char text[kFloatTextSize];
        const uint32_t length = TextUtils_formatDouble(engine, value, text, sizeof text, 10);
        // A returned length that does not fit the buffer is not used; the terminated text in the
        // buffer is measured instead.
        return putText(engine, target, text, length < sizeof text ? length : std::strlen(text));
    }
    // printf's %g with its default precision, in the C locale whatever the
    // host's.
    char text[32];
    // Six significant digits turn 1234567.0 into 1.23457e+06. Texts of this form stay far below 32
    // characters, so result.ec needs no test.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return putText(engine, target, text, static_cast<size_t>(result.ptr - text));
}

bool fromBool(EngineCore* engine, const void* source, ValueKind to, void* target) {
    const uint8_t byte = load<uint8_t>(source);
    const bool truth = byte != 0;
    if (isInteger(to)) return writeInteger(to, target, truth ? 1 : 0), true;
    if (isReal(to)) return writeReal(to, target, truth ? 1.0 : 0.0), true;
    // The byte is copied unchanged: a true stored as 2 stays 2 here, while integers and reals
    // receive 1.
    if (to == QU_VALUE_BOOL) return put(target, byte), true;
    if (to == QU_VALUE_STRING) return putText(engine, target, truth ? "true" : "false", truth ? 4 : 5);
    return refused(engine);
}

bool fromChar(EngineCore* engine, const void* source, ValueKind to, void* target) {
    // Read as unsigned, so the byte 0xE9 becomes 233 in an INT32.
    const uint8_t byte = load<uint8_t>(source);
    if (isInteger(to)) return writeInteger(to, target, byte), true;
    if (isReal(to)) return writeReal(to, target, byte), true;
    if (to == QU_VALUE_STRING) {
        const char text[1] = {static_cast<char>(byte)};
        // The zero character gives an empty text rather than one that contains a zero byte.
        return putText(engine, target, text, byte ? 1 : 0);
    }
    return refused(engine);
}

bool fromText(EngineCore* engine, ValueKind from, const void* source, ValueKind to, void* target) {
    const char* text = load<const char*>(source);
    if (isInteger(to)) return parseInteger(engine, text, to, target);
    if (isReal(to)) return parseReal(engine, text, to, target);
    if (to == QU_VALUE_STRING) {
        // NULL stays NULL instead of turning into an allocated empty text.
        if (!text) return put(target, static_cast<char*>(nullptr)), true;
        return putText(engine, target, text, TextUtils_length(engine, text));
    }
    // A borrowed pointer may be copied to another borrowed slot. An owned STRING yields no
    // STRING_REF, which would dangle once the STRING is released.
    if (to == QU_VALUE_STRING_REF && from == QU_VALUE_STRING_REF) return put(target, text), true;
    return refused(engine);
}

bool fromObject(EngineCore* engine, ValueKind from, const void* source, ValueKind to, void* target) {
    // Objects convert only to their own kind. An OBJECT is cloned, so that each slot owns one; an
    // OBJECT_REF takes a further reference. Either way both slots need their own release.
    if (to != from) return refused(engine);
    void* object = load<void*>(source);
    if (!object) return invalid(engine);
    void* result = from == QU_VALUE_OBJECT ? Object_clone(engine, object) : RefCountedObject_retain(engine, object);
    if (!result) return Error_failUnlessHeld(engine, QU_ERR_INVALID_ARGUMENT);
    put(target, result);
    return true;
}

// ---- Comparison --------------------------------------------------------------------

template <class T>
int32_t order(T a, T b) {
    // Compared rather than subtracted, because the difference of two 64-bit values can overflow.
    return a < b ? -1 : a > b ? 1 : 0;
}

// Finite values within the relative tolerance are equal; infinities only
// equal themselves; NaN compares as -1 in either position.
template <class Real>
int32_t compareReals(Real a, Real b, Real relative, Real absolute) {
    if (std::isnan(a) || std::isnan(b)) return -1;
    // This has to come before the tolerance test: an infinite operand would make the tolerance
    // infinite, and every finite value would then equal it.
    if (std::isinf(a) || std::isinf(b)) return order(a, b);
    const Real larger = std::fmax(std::fabs(a), std::fabs(b));
    // As doubles, 0.1 + 0.2 and 0.3 differ by about 5.6e-17 and compare equal. The absolute bound
    // decides near zero, where the relative one shrinks away. Such equality does not carry over: a
    // may equal b and b equal c while a and c differ.
    if (std::fabs(a - b) <= std::fmax(larger * relative, absolute)) return 0;
    return a > b ? 1 : -1;
}

}  // namespace

void ValueService_release(EngineCore* engine, ValueKind kind, void* slot) {
    // Kinds that own nothing, such as STRING_REF, fall to the default. Because the slot keeps its
    // old pointer, releasing it twice would give up the same thing twice.
    switch (kind) {
        case QU_VALUE_STRING: CoreServices_free(engine, load<char*>(slot)); break;
        case QU_VALUE_OBJECT:
            if (void* object = load<void*>(slot)) TypeRegistry_destroyObject(engine, object);
            break;
        case QU_VALUE_OBJECT_REF:
            if (void* object = load<void*>(slot)) RefCountedObject_release(engine, object);
            break;
        default: break;
    }
}

bool ValueService_convert(EngineCore* engine, ValueKind from, const void* source, ValueKind to, void* target) {
    if (!source || !target) return invalid(engine);
    // Integer kinds are recognised by their bit pattern and reals by a predicate, so the switch
    // lists only what remains.
    if (isInteger(from)) return fromInteger(engine, from, source, to, target);
    if (isReal(from)) return fromReal(engine, from, source, to, target);
    switch (from) {
        case QU_VALUE_BOOL: return fromBool(engine, source, to, target);
        case QU_VALUE_CHAR: return fromChar(engine, source, to, target);
        case QU_VALUE_STRING:
        case QU_VALUE_STRING_REF: return fromText(engine, from, source, to, target);
        case QU_VALUE_OBJECT:
        case QU_VALUE_OBJECT_REF: return fromObject(engine, from, source, to, target);
        default: return refused(engine);
    }
}

int32_t ValueService_compare(EngineCore* engine, ValueKind kind, const void* a, const void* b) {
    // The extended bits go back to int64_t before they are ordered; as unsigned numbers, -1 would
    // sort above 1.
    if (isSigned(kind)) return order(int64_t(readInteger(kind, a)), int64_t(readInteger(kind, b)));
    if (isUnsigned(kind)) return order(readInteger(kind, a), readInteger(kind, b));
    if (kind == QU_VALUE_DOUBLE)
        return compareReals(load<double>(a), load<double>(b), 4.440892098500626e-16, 2.220446049250313e-16);
    if (kind == QU_VALUE_FLOAT) return compareReals(load<float>(a), load<float>(b), 2.3841858e-7f, 1.1920929e-7f);
    if (isText(kind)) {
        const char* x = load<const char*>(a);
        const char* y = load<const char*>(b);
        // At least one text is NULL here, so the other one, if present, is the greater.
        if (!x || !y) return x ? 1 : y ? -1 : 0;
        const int32_t c = TextUtils_compare(engine, x, y);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    return 0;
}

void ValueService_format(EngineCore* engine, ValueKind kind, const void* slot, TextPrinter* printer) {
    if (isSigned(kind)) {
        const int64_t value = int64_t(readInteger(kind, slot));
        // In a variadic call the conversion must match the argument's type; the narrower signed
        // widths all fit an int.
        if (widthOf(kind) == 64)
            TextPrinter_printf(engine, printer, "%lld", static_cast<long long>(value));
        else
            TextPrinter_printf(engine, printer, "%d", static_cast<int>(value));
        return;
    }
    if (isUnsigned(kind)) {
        const uint64_t value = readInteger(kind, slot);
        if (widthOf(kind) == 64)
            TextPrinter_printf(engine, printer, "%llu", static_cast<unsigned long long>(value));
        else
            TextPrinter_printf(engine, printer, "%u", static_cast<unsigned>(value));
        return;
    }
    switch (kind) {
        // The slot is not read for this kind.
        case QU_VALUE_NULL: TextPrinter_printf(engine, printer, "null"); break;
        case QU_VALUE_FLOAT: TextPrinter_printf(engine, printer, "%g", double(load<float>(slot))); break;
        case QU_VALUE_DOUBLE: TextPrinter_printf(engine, printer, "%g", load<double>(slot)); break;
        case QU_VALUE_BOOL: TextPrinter_printf(engine, printer, "%b", int(load<uint8_t>(slot))); break;
        case QU_VALUE_CHAR: TextPrinter_printf(engine, printer, "%c", int(load<int8_t>(slot))); break;
        case QU_VALUE_STRING:
        case QU_VALUE_STRING_REF: TextPrinter_printf(engine, printer, "%q", load<const char*>(slot)); break;
        case QU_VALUE_OBJECT:
        case QU_VALUE_OBJECT_REF: TextPrinter_printf(engine, printer, "%vp", load<void*>(slot)); break;
        default: break;
    }
}

// Filled by position, so the order has to follow the declaration of ValueServiceFunctions.
const ValueServiceFunctions ValueService_functions = {
    ValueService_release,
    ValueService_convert,
    ValueService_compare,
    ValueService_format,
};

const TypeRecord ValueService_typeRecord = ClassKit_service(kValueServiceTypeId, &ValueService_functions);

}  // namespace qu

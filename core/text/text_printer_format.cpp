// The printf dialect of the printers: the walk over the format, the parse
// of one conversion, and the conversions of characters, booleans, integers
// and reals. Texts, times and objects are in text_printer_text.cpp.
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/engine/core_services.h"
#include "core/text/text_printer_format.h"
#include "core/text/text_printer_output.h"

namespace qu {
namespace {

constexpr int32_t kFormatNumberMax = 0x7FFFFFFF / 10;

void Format_repeat(EngineCore* engine, TextPrinter* p, char c, int64_t count) {
    char run[32];
    std::memset(run, c, sizeof run);
    while (count > 0 && p->ok) {
        int32_t piece = count < int64_t(sizeof run) ? int32_t(count) : int32_t(sizeof run);
        TextPrinter_write(engine, p, run, piece);
        count -= piece;
    }
}

void Format_ascii(EngineCore* engine, TextPrinter* p, const char* text, size_t n) {
    TextPrinter_write(engine, p, text, int32_t(n));
}

// A code point in a field of the width: %c and %%.
void Format_codePoint(EngineCore* engine, TextPrinter* p, const FormatSpec& spec, uint32_t codePoint) {
    int64_t pad = int64_t(spec.width) - 1;
    if (!spec.left) Format_spaces(engine, p, pad);
    TextPrinter_putCodePoint(engine, p, codePoint);
    if (spec.left) Format_spaces(engine, p, pad);
}

// The integer rules: digits up to the precision, the '#' forms, the sign,
// then padding in which the '0' flag wins over '-'.
void Format_integer(EngineCore* engine, TextPrinter* p, const FormatSpec& spec, uint64_t magnitude, bool negative,
                    bool isSigned) {
    uint32_t base = spec.conversion == 'o' ? 8 : (spec.conversion == 'x' || spec.conversion == 'X') ? 16 : 10;
    // Zero has no digits of its own: the precision gives it its "0".
    char digits[24];
    int32_t n = 0;
    if (magnitude != 0) {
        n = int32_t(std::to_chars(digits, digits + sizeof digits, magnitude, int(base)).ptr - digits);
        if (spec.conversion == 'X')
            for (int32_t i = 0; i < n; ++i)
                if (digits[i] >= 'a') digits[i] = char(digits[i] - 'a' + 'A');
    }
    int32_t precision = spec.precision < 0 ? 1 : spec.precision;
    int64_t leadingZeros = precision > n ? int64_t(precision) - n : 0;
    if (spec.alternate && base == 8 && leadingZeros == 0) leadingZeros = 1;  // the digits must begin with '0'
    const char* prefix = spec.alternate && base == 16 && magnitude != 0 ? (spec.conversion == 'X' ? "0X" : "0x") : "";
    char sign = 0;
    if (isSigned) sign = negative ? '-' : spec.plus ? '+' : spec.space ? ' ' : 0;
    int64_t pad = int64_t(spec.width < 0 ? 0 : spec.width) - (leadingZeros + n) - (sign ? 1 : 0) -
                  int64_t(std::strlen(prefix));
    if (pad <= 0 && leadingZeros <= 16) {
        // The common field without padding goes out in one piece; it holds
        // no line end.
        char field[48];
        size_t length = 0;
        if (sign) field[length++] = sign;
        for (const char* c = prefix; *c; ++c) field[length++] = *c;
        std::memset(field + length, '0', size_t(leadingZeros));
        length += size_t(leadingZeros);
        std::memcpy(field + length, digits, size_t(n));
        length += size_t(n);
        if (uint8_t* staged = TextPrinter_stage(engine, p, uint32_t(length))) {
            std::memcpy(staged, field, length);
            return;
        }
        TextPrinter_writeRaw(engine, p, reinterpret_cast<const uint8_t*>(field), uint32_t(length));
        return;
    }
    if (!spec.left && !spec.zero) Format_spaces(engine, p, pad);
    if (sign) Format_ascii(engine, p, &sign, 1);
    Format_ascii(engine, p, prefix, std::strlen(prefix));
    if (spec.zero) Format_repeat(engine, p, '0', pad);
    Format_repeat(engine, p, '0', leadingZeros);
    Format_ascii(engine, p, digits, size_t(n));
    if (spec.left && !spec.zero) Format_spaces(engine, p, pad);
}

// %d, %i, %u, %x or %X without flags, width or precision.
void Format_plainInteger(EngineCore* engine, TextPrinter* p, uint64_t magnitude, bool negative, char conversion) {
    int base = conversion == 'x' || conversion == 'X' ? 16 : 10;
    constexpr uint32_t kMost = 24;  // a sign and 20 digits
    if (uint8_t* staged = TextPrinter_stage(engine, p, kMost)) {
        char* at = reinterpret_cast<char*>(staged);
        char* c = at;
        if (negative) *c++ = '-';
        char* end = std::to_chars(c, at + kMost, magnitude, base).ptr;
        if (conversion == 'X')
            for (; c < end; ++c)
                if (*c >= 'a') *c = char(*c - 'a' + 'A');
        p->bufferFill -= int32_t(kMost - uint32_t(end - at));
        return;
    }
    FormatSpec spec{};
    spec.width = spec.precision = -1;
    spec.conversion = conversion;
    Format_integer(engine, p, spec, magnitude, negative, conversion == 'd' || conversion == 'i');
}

void Format_signed(EngineCore* engine, TextPrinter* p, const FormatSpec& spec, FormatArguments* args) {
    int64_t value;
    if (spec.ll || spec.j || spec.t || spec.z)
        value = va_arg(args->list, int64_t);
    else if (spec.hh)
        value = static_cast<int8_t>(va_arg(args->list, int));
    else if (spec.h)
        value = static_cast<int16_t>(va_arg(args->list, int));
    else
        value = static_cast<int32_t>(va_arg(args->list, int));
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    Format_integer(engine, p, spec, magnitude, value < 0, true);
}

void Format_unsigned(EngineCore* engine, TextPrinter* p, const FormatSpec& spec, FormatArguments* args) {
    uint64_t value;
    if (spec.ll || spec.j || spec.t || spec.z)
        value = va_arg(args->list, uint64_t);
    else if (spec.hh)
        value = static_cast<uint8_t>(va_arg(args->list, unsigned));
    else if (spec.h)
        value = static_cast<uint16_t>(va_arg(args->list, unsigned));
    else
        value = static_cast<uint32_t>(va_arg(args->list, unsigned));
    Format_integer(engine, p, spec, value, false, false);
}

void Format_bool(EngineCore* engine, TextPrinter* p, const FormatSpec& spec, FormatArguments* args) {
    const char* text = va_arg(args->list, int) ? "true" : "false";
    int64_t pad = int64_t(spec.width) - int64_t(std::strlen(text));
    if (!spec.left) Format_spaces(engine, p, pad);
    Format_ascii(engine, p, text, std::strlen(text));
    if (spec.left) Format_spaces(engine, p, pad);
}

// %g: the engine's shortest form, as printDouble writes it (a precision not
// given is -1 there too).
void Format_general(EngineCore* engine, TextPrinter* p, const FormatSpec& spec, FormatArguments* args) {
    TextPrinter_printDouble(engine, p, va_arg(args->list, double), spec.precision);
}

// %e %f %E %F %G: the conventional digits (as the C runtime gives them in
// the "C" locale, whatever locale the application has set) with the sign
// flags and the precision; the field is padded here, so that neither the
// width nor the length of the number is bounded by a buffer.
void Format_real(EngineCore* engine, TextPrinter* p, const FormatSpec& spec, FormatArguments* args) {
    double value = va_arg(args->list, double);
    int32_t precision = spec.precision >= 0 ? spec.precision : spec.wide ? 6 : p->defaultPrecision;
    char lower = char(spec.conversion | 0x20);
    std::chars_format style = lower == 'e'   ? std::chars_format::scientific
                              : lower == 'f' ? std::chars_format::fixed
                                             : std::chars_format::general;
    // Fixed digits of a double: at most 309 before the point.
    uint64_t needed = uint64_t(precision) + 330;
    char local[512];
    char* text = local;
    if (needed > sizeof local && !(text = static_cast<char*>(CoreServices_allocate(engine, needed, 1)))) {
        p->ok = 0;
        return;
    }
    char* digits = text + 1;  // room for a sign flag in front
    std::to_chars_result end = std::to_chars(digits, text + (text == local ? sizeof local : needed), value, style,
                                             precision);
    if (end.ec != std::errc()) end.ptr = digits;
    char* first = digits;
    if (*digits != '-' && (spec.plus || spec.space)) *--first = spec.plus ? '+' : ' ';
    if (spec.conversion != lower)
        for (char* c = first; c < end.ptr; ++c)
            if (*c >= 'a' && *c <= 'z') *c = char(*c - 32);
    size_t n = size_t(end.ptr - first);
    int64_t pad = int64_t(spec.width) - int64_t(n);
    size_t signLength = (*first == '-' || *first == '+' || *first == ' ') ? 1 : 0;
    if (spec.left) {
        Format_ascii(engine, p, first, n);
        Format_spaces(engine, p, pad);
    } else if (spec.zero && std::isfinite(value)) {
        Format_ascii(engine, p, first, signLength);
        Format_repeat(engine, p, '0', pad);
        Format_ascii(engine, p, first + signLength, n - signLength);
    } else {
        Format_spaces(engine, p, pad);
        Format_ascii(engine, p, first, n);
    }
    if (text != local) CoreServices_free(engine, text);
}

bool Format_isDigit(char c) { return c >= '0' && c <= '9'; }

int32_t Format_number(const char** s) {
    int32_t value = 0;
    for (; Format_isDigit(**s); ++*s)
        if (value < kFormatNumberMax) value = value * 10 + (**s - '0');
    return value;
}

// Flags, width, precision and modifier after a '%'; answers where the
// conversion character stands.
const char* Format_parse(const char* s, FormatSpec& spec, FormatArguments* args) {
    for (;; ++s) {
        if (*s == '-') spec.left = 1;
        else if (*s == '+') spec.plus = 1, spec.space = 0;
        else if (*s == ' ') spec.space = spec.plus ? 0 : 1;
        else if (*s == '0') spec.zero = 1;
        else if (*s == '#') spec.alternate = 1;
        else break;
    }
    if (*s == '*') {
        int32_t width = va_arg(args->list, int);
        if (width < 0) {  // as in C: a negative width left-justifies
            spec.left = 1;
            width = width == INT32_MIN ? INT32_MAX : -width;
        }
        spec.width = width;
        ++s;
    } else if (Format_isDigit(*s)) {
        spec.width = Format_number(&s);
    }
    if (*s == '.') {
        ++s;
        if (*s == '*') {
            int32_t precision = va_arg(args->list, int);
            spec.precision = precision < 0 ? -1 : precision;
            ++s;
        } else if (Format_isDigit(*s)) {
            spec.precision = Format_number(&s);
        }
    }
    switch (*s) {
        case 'h':
            if (s[1] == 'h') spec.hh = 1, ++s;
            else spec.h = 1;
            ++s;
            break;
        case 'l':
            if (s[1] == 'l') spec.ll = 1, ++s;
            else spec.l = spec.wide = 1;
            ++s;
            break;
        case 'L': spec.ll = spec.wide = 1, ++s; break;
        case 'j': spec.j = 1, ++s; break;
        case 't': spec.t = 1, ++s; break;
        case 'z': spec.z = 1, ++s; break;
        case 'v': spec.v = 1, ++s; break;
        case '!': spec.bang = 1, ++s; break;
        default: break;
    }
    spec.conversion = *s;
    return s;
}

// One conversion after its '%'; answers where plain text resumes. A
// character that is no conversion is printed as text, with what stood
// between the '%' and it dropped.
const char* Format_conversion(EngineCore* engine, TextPrinter* p, const char* s, FormatArguments* args) {
    FormatSpec spec{};
    spec.width = -1;
    spec.precision = -1;
    s = Format_parse(s, spec, args);
    switch (spec.conversion) {
        case '%': Format_codePoint(engine, p, spec, '%'); break;
        case 'c': {
            uint32_t c = spec.wide ? va_arg(args->list, uint32_t) : uint8_t(va_arg(args->list, int));
            Format_codePoint(engine, p, spec, c);
            break;
        }
        case 'd':
        case 'i': Format_signed(engine, p, spec, args); break;
        case 'u':
        case 'o':
        case 'x':
        case 'X': Format_unsigned(engine, p, spec, args); break;
        case 'b': Format_bool(engine, p, spec, args); break;
        case 'T': Format_time(engine, p, spec, args); break;
        case 'g': Format_general(engine, p, spec, args); break;
        case 'e':
        case 'f':
        case 'E':
        case 'F':
        case 'G': Format_real(engine, p, spec, args); break;
        case 'p': Format_object(engine, p, spec, args); break;
        case 's': Format_string(engine, p, spec, args); break;
        case 'q': Format_quoted(engine, p, spec, args); break;
        default: return s;
    }
    return s + 1;
}

// Literal ASCII of the format straight into the staging buffer, looking
// for '%', '\n', the end and any other byte in the same loop; answers where
// it stopped. Pending indentation is tested once per piece.
const char* Format_literal(EngineCore* engine, TextPrinter* p, const char* s) {
    static constexpr auto kStops = [] {
        std::array<bool, 256> stops{};
        stops['%'] = stops['\n'] = stops[0] = true;
        for (int c = 0x80; c < 256; ++c) stops[size_t(c)] = true;
        return stops;
    }();
    while (!kStops[uint8_t(*s)] && p->ok) {
        TextPrinter_indentIfDue(engine, p);
        if (p->bufferFill == int32_t(kPrinterBufferSize) && !p->flushBuffer(engine, p)) break;
        uint8_t* out = p->buffer + p->bufferFill;
        uint8_t* end = p->buffer + kPrinterBufferSize;
        while (out < end && !kStops[uint8_t(*s)]) *out++ = uint8_t(*s++);
        p->bufferFill = int32_t(out - p->buffer);
    }
    return s;
}

}  // namespace

void Format_spaces(EngineCore* engine, TextPrinter* p, int64_t count) { Format_repeat(engine, p, ' ', count); }

namespace {

void Format_run(EngineCore* engine, TextPrinter* p, const char* format, FormatArguments* args) {
    const char* s = format;
    bool staged = TextPrinter_copiesUtf8(p);
    while (*s && p->ok && !args->refused) {
        if (staged) {
            s = Format_literal(engine, p, s);
            if (*s == '%') {
                // The plain conversions go straight into the staging buffer.
                char c = s[1];
                if (c == 'd' || c == 'i') {
                    int value = va_arg(args->list, int);
                    uint64_t magnitude = value < 0 ? 0 - uint64_t(int64_t(value)) : uint64_t(value);
                    Format_plainInteger(engine, p, magnitude, value < 0, c);
                    s += 2;
                } else if (c == 'u' || c == 'x' || c == 'X') {
                    Format_plainInteger(engine, p, va_arg(args->list, unsigned), false, c);
                    s += 2;
                } else if (c == 's') {
                    Format_plainUtf8(engine, p, va_arg(args->list, const char*));
                    s += 2;
                } else {
                    s = Format_conversion(engine, p, s + 1, args);
                }
                continue;
            }
            if (*s == '\n') {
                TextPrinter_newLine(engine, p);
                ++s;
                continue;
            }
            if (!*s || !p->ok) break;
        }
        const char* percent = strchrnul(s, '%');  // the end of the format when none is left
        Format_ascii(engine, p, s, size_t(percent - s));
        if (!*percent) break;
        s = Format_conversion(engine, p, percent + 1, args);
    }
}

// Output slots of a printer that prints nowhere.
bool Silent_codePoint(EngineCore*, TextPrinter*, uint32_t) { return true; }
bool Silent_byte(EngineCore*, TextPrinter*, uint8_t) { return true; }
bool Silent_bytes(EngineCore*, TextPrinter*, const uint8_t*, uint32_t) { return true; }
bool Silent_flush(EngineCore*, TextPrinter*) { return true; }

}  // namespace

void TextPrinter_vprintf(EngineCore* engine, TextPrinter* p, const char* format, va_list arguments) {
    if (!TextPrinter_canOutput(p) || !format) return;
    FormatArguments args;
    va_copy(args.list, arguments);
    Format_run(engine, p, format, &args);
    va_end(args.list);
    if (p->autoFlush) TextPrinter_flush(engine, p);
}

bool TextPrinter_vprintfReferences(EngineCore* engine, TextPrinter* p, const char* format, va_list arguments) {
    if (!TextPrinter_canOutput(p) || !format) return true;
    // First through a copy of the printer that prints nowhere, so that a
    // pointer that is no live reference fails the call before any output.
    TextPrinterMethods silentMethods = *TextPrinter_methods(p);
    silentMethods.encodeCodePoint = Silent_codePoint;
    silentMethods.writeBytes = Silent_bytes;
    silentMethods.flushTarget = Silent_flush;
    TextPrinter silent = *p;
    silent.base.methods = &silentMethods.header;
    silent.autoFlush = 0;
    silent.flushBuffer = Silent_flush;
    silent.putCodePoint = Silent_codePoint;
    silent.putByte = Silent_byte;
    silent.putBytes = Silent_bytes;
    FormatArguments check;
    check.references = check.checking = true;
    va_copy(check.list, arguments);
    Format_run(engine, &silent, format, &check);
    va_end(check.list);
    if (check.refused) return Error_fail(engine, QU_ERR_INVALID_OBJECT);
    FormatArguments args;
    args.references = true;
    va_copy(args.list, arguments);
    Format_run(engine, p, format, &args);
    va_end(args.list);
    if (p->autoFlush) TextPrinter_flush(engine, p);
    return !args.refused || Error_fail(engine, QU_ERR_INVALID_OBJECT);
}

}  // namespace qu

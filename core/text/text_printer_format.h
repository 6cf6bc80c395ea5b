// Inside the format dialect: one parsed conversion, the argument list, and
// the conversions that print texts (s, q, T, p), which the numeric ones in
// text_printer_format.cpp hand over to.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "core/text/text_printer.h"

namespace qu {

struct FormatSpec {
    uint8_t left, plus, space, zero, alternate;
    int32_t width;      // -1: not given
    int32_t precision;  // -1: not given
    uint8_t hh, h, l, ll, j, t, z, wide, v, bang;
    char conversion;
};

// The argument list, passed by address so that helpers take from it in turn.
struct FormatArguments {
    va_list list;
    // The application's entries: "%p" takes an object reference as "%!p"
    // does, and a pointer that is no live reference sets `refused`.
    bool references = false;
    // A pass that only checks the references, printing no object.
    bool checking = false;
    bool refused = false;
};

// Text to print without copying it: the caller's bytes and their codec.
struct TextView {
    ByteBuffer bytes;
    const CharsetCodec* codec;
};

// `count` spaces through the printer.
void Format_spaces(EngineCore* engine, TextPrinter* printer, int64_t count);

// %s of a view: precision caps the code points, width pads with spaces.
void Format_text(EngineCore* engine, TextPrinter* printer, const FormatSpec& spec, const TextView& text);
// A NUL-terminated UTF-8 text as %s prints it.
void Format_utf8(EngineCore* engine, TextPrinter* printer, const FormatSpec& spec, const char* text);

void Format_string(EngineCore* engine, TextPrinter* printer, const FormatSpec& spec, FormatArguments* args);
// "%s" without flags, width or precision of a UTF-8 text (NULL prints "null").
void Format_plainUtf8(EngineCore* engine, TextPrinter* printer, const char* text);
void Format_quoted(EngineCore* engine, TextPrinter* printer, const FormatSpec& spec, FormatArguments* args);
void Format_time(EngineCore* engine, TextPrinter* printer, const FormatSpec& spec, FormatArguments* args);
void Format_object(EngineCore* engine, TextPrinter* printer, const FormatSpec& spec, FormatArguments* args);

}  // namespace qu

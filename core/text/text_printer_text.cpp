// The conversions of the dialect that print texts: %s and %q over views of
// the caller's bytes in their charset, %T through the clock's text, and %p
// of objects that print themselves.
#include <cstdio>
#include <cstring>

#include "core/thread/clock.h"
#include "core/engine/core_services.h"
#include "core/engine/engine_charset.h"
#include "core/engine/engine_core.h"
#include "core/object/object.h"
#include "core/object/reference_table.h"
#include "core/text/text_printer_format.h"
#include "core/text/text_printer_output.h"

namespace qu {
namespace {

TextView View_bytes(EngineCore* engine, const void* bytes, uint64_t length, const CharsetCodec* codec) {
    uint32_t n = length > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(length);
    return TextView{{static_cast<uint8_t*>(const_cast<void*>(bytes)), n, n}, codec};
}

// Bytes before the first zero code unit of the codec's unit size.
uint64_t View_unitLength(const uint8_t* text, uint32_t unitSize) {
    if (unitSize != 2 && unitSize != 4) return std::strlen(reinterpret_cast<const char*>(text));
    uint64_t n = 0;
    for (;; n += unitSize) {
        bool zero = true;
        for (uint32_t i = 0; i < unitSize; ++i) zero = zero && text[n + i] == 0;
        if (zero) return n;
    }
}

// Walks a view's code points.
struct ViewWalk {
    const TextView& view;
    CodecIterator it;
    ViewWalk(EngineCore* engine, const TextView& v) : view(v), it{0, QU_BYTE_ORDER_NONE, QU_CODEC_DEFAULT_REPLACEMENT} {
        if (view.codec && view.bytes.length) view.codec->init(engine, &view.bytes, &it);
    }
    bool more() const { return view.codec && it.offset < view.bytes.length; }
    uint32_t next(EngineCore* engine) { return view.codec->next(engine, &view.bytes, &it); }
};

// How a text argument arrives: none, l (16-bit), v (engine string), z
// (byte range) or ! (text in a charset). NULL when the pointer is NULL.
enum class TextForm { kUtf8, kWide, kEngineString, kRange, kCharset };

TextForm Text_form(const FormatSpec& spec, bool rangeAllowed) {
    if (spec.bang) return TextForm::kCharset;
    if (spec.v) return TextForm::kEngineString;
    if (spec.z && rangeAllowed) return TextForm::kRange;
    if (spec.wide) return TextForm::kWide;
    return TextForm::kUtf8;
}

// Takes the text argument(s) of the form; false for a NULL text.
bool Text_take(EngineCore* engine, TextForm form, FormatArguments* args, TextView* view) {
    switch (form) {
        case TextForm::kCharset: {
            const auto* text = va_arg(args->list, const uint8_t*);
            const void* charset = va_arg(args->list, const void*);
            if (!text) return false;
            // NULL stands for the engine's default charset; without one the
            // text is taken as UTF-8.
            if (!charset) charset = EngineCharset_getDefault(engine);
            const CharsetCodec* codec = EngineCharset_isCharset(charset) ? static_cast<const Charset*>(charset)->codec
                                                                           : EngineCharset_codec(engine, QU_CHARSET_UTF8);
            *view = View_bytes(engine, text, View_unitLength(text, codec ? codec->unitSize() : 1), codec);
            return true;
        }
        case TextForm::kEngineString: {
            const auto* string = va_arg(args->list, const EngineString*);
            if (!string) return false;
            *view = TextView{string->buffer, string->codec};
            return true;
        }
        case TextForm::kRange: {
            const auto* bytes = va_arg(args->list, const uint8_t*);
            uint32_t length = va_arg(args->list, uint32_t);
            if (!bytes) return false;
            *view = View_bytes(engine, bytes, length, EngineCharset_codec(engine, QU_CHARSET_UTF8));
            return true;
        }
        case TextForm::kWide: {
            const auto* text = va_arg(args->list, const uint8_t*);
            if (!text) return false;
            *view = View_bytes(engine, text, View_unitLength(text, 2), EngineCharset_codec(engine, QU_CHARSET_UTF16_LE));
            return true;
        }
        case TextForm::kUtf8:
        default: {
            const auto* text = va_arg(args->list, const char*);
            if (!text) return false;
            *view = View_bytes(engine, text, std::strlen(text), EngineCharset_codec(engine, QU_CHARSET_UTF8));
            return true;
        }
    }
}

// ---- Quoting ---------------------------------------------------------------
// The escape of a code point in the style, or NULL when it is written as it
// is; `scratch` holds the \u00XX form.
const char* Quote_escape(uint32_t c, bool json, char (&scratch)[8]) {
    switch (c) {
        case 34: return "\\\"";
        case 92: return "\\\\";
        case 8: return "\\b";
        case 9: return "\\t";
        case 10: return "\\n";
        case 12: return "\\f";
        case 13: return "\\r";
        default: break;
    }
    if (!json) {
        if (c == 7) return "\\a";
        if (c == 11) return "\\v";
        return nullptr;
    }
    if (c >= 1 && c <= 31) {
        std::snprintf(scratch, sizeof scratch, "\\u00%02X", unsigned(c));
        return scratch;
    }
    return nullptr;
}

void Quote_view(EngineCore* engine, TextPrinter* p, const FormatSpec& spec, const TextView& view, bool json) {
    char scratch[8];
    int64_t length = 2;
    for (ViewWalk walk(engine, view); walk.more();) {
        const char* escape = Quote_escape(walk.next(engine), json, scratch);
        length += escape ? int64_t(std::strlen(escape)) : 1;
    }
    int64_t pad = int64_t(spec.width) - length;
    if (!spec.left) Format_spaces(engine, p, pad);
    TextPrinter_putCodePoint(engine, p, '"');
    for (ViewWalk walk(engine, view); walk.more() && p->ok;) {
        uint32_t c = walk.next(engine);
        if (const char* escape = Quote_escape(c, json, scratch))
            TextPrinter_write(engine, p, escape, int32_t(std::strlen(escape)));
        else
            TextPrinter_putCodePoint(engine, p, c);
    }
    TextPrinter_putCodePoint(engine, p, '"');
    if (spec.left) Format_spaces(engine, p, pad);
}

// %s of UTF-8 without width or precision: the bytes go out whole, the
// printer applying the codec's rules as it copies them; answers how many.
uint32_t Format_copyUtf8(EngineCore* engine, TextPrinter* p, const TextView& view) {
    const uint8_t* bytes = view.bytes.bytes;
    uint32_t n = view.bytes.length;
    // A leading mark is skipped by the walk; 2 GB and more go the long way.
    if (n == 0 || n > 0x7FFFFFFF || (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)) return 0;
    TextPrinter_write(engine, p, reinterpret_cast<const char*>(bytes), int32_t(n));
    return n;
}

}  // namespace

void Format_text(EngineCore* engine, TextPrinter* p, const FormatSpec& spec, const TextView& view) {
    int64_t count = 0;
    for (ViewWalk walk(engine, view); walk.more() && (spec.precision < 0 || count < spec.precision); ++count)
        walk.next(engine);
    int64_t pad = int64_t(spec.width) - count;
    if (!spec.left) Format_spaces(engine, p, pad);
    int64_t written = 0;
    for (ViewWalk walk(engine, view); walk.more() && written < count && p->ok; ++written)
        TextPrinter_putCodePoint(engine, p, walk.next(engine));
    if (spec.left) Format_spaces(engine, p, pad);
}

void Format_utf8(EngineCore* engine, TextPrinter* p, const FormatSpec& spec, const char* text) {
    if (!text) text = "null";
    Format_text(engine, p, spec, View_bytes(engine, text, std::strlen(text), EngineCharset_codec(engine, QU_CHARSET_UTF8)));
}

namespace {

void Format_view(EngineCore* engine, TextPrinter* p, const FormatSpec& spec, TextForm form, TextView view) {
    bool plain = spec.width <= 0 && spec.precision < 0 && (form == TextForm::kUtf8 || form == TextForm::kRange);
    uint32_t copied = plain && view.codec ? Format_copyUtf8(engine, p, view) : 0;
    if (copied == view.bytes.length && copied != 0) return;
    if (copied != 0) {
        // The rest, from a code point boundary, the long way.
        view.bytes.bytes += copied;
        view.bytes.length -= copied;
        view.bytes.capacity = view.bytes.length;
    }
    Format_text(engine, p, spec, view);
}

}  // namespace

void Format_string(EngineCore* engine, TextPrinter* p, const FormatSpec& spec, FormatArguments* args) {
    TextForm form = Text_form(spec, true);
    TextView view;
    if (Text_take(engine, form, args, &view))
        Format_view(engine, p, spec, form, view);
    else if (form != TextForm::kWide)  // a NULL 16-bit text prints nothing
        Format_utf8(engine, p, spec, nullptr);
}

void Format_plainUtf8(EngineCore* engine, TextPrinter* p, const char* text) {
    FormatSpec spec{};
    spec.width = spec.precision = -1;
    if (!text) return Format_utf8(engine, p, spec, nullptr);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    // A leading mark is skipped by the walk of the long way.
    if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return Format_view(engine, p, spec, TextForm::kUtf8,
                           View_bytes(engine, text, std::strlen(text), EngineCharset_codec(engine, QU_CHARSET_UTF8)));
    // The text is measured, checked and copied a cache-sized piece at a
    // time, each piece ending before a byte that starts a code point.
    constexpr size_t kPiece = 16u << 10;
    for (const char* at = text; p->ok;) {
        size_t n = strnlen(at, kPiece);
        if (n == kPiece) {
            while (n > 0 && (uint8_t(at[n]) & 0xC0) == 0x80) --n;
            if (n == 0) n = kPiece;  // nothing but continuation bytes: each stands alone
        }
        const auto* piece = reinterpret_cast<const uint8_t*>(at);
        uint8_t* staged = nullptr;
        if (n < kPrinterBufferSize && Utf8_unchangedRun(piece, uint32_t(n), true) == n &&
            (staged = TextPrinter_stage(engine, p, uint32_t(n))))
            std::memcpy(staged, piece, n);
        else if (n > 0)
            TextPrinter_write(engine, p, at, int32_t(n));
        if (at[n] == 0) break;
        at += n;
    }
}

void Format_quoted(EngineCore* engine, TextPrinter* p, const FormatSpec& spec, FormatArguments* args) {
    TextView view;
    if (Text_take(engine, Text_form(spec, false), args, &view))
        Quote_view(engine, p, spec, view, spec.j != 0);
    else
        Format_utf8(engine, p, spec, nullptr);
}

void Format_time(EngineCore* engine, TextPrinter* p, const FormatSpec& spec, FormatArguments* args) {
    int64_t time;
    if (spec.hh)
        time = static_cast<int8_t>(va_arg(args->list, int));
    else if (spec.h)
        time = static_cast<int16_t>(va_arg(args->list, int));
    else if (spec.l)
        time = static_cast<int32_t>(va_arg(args->list, int));
    else
        time = va_arg(args->list, int64_t);
    // The clock answers NULL for times whose year has no four digits; such a
    // time prints as an empty text.
    char text[kClockTextLength + 1] = {0};
    const auto* clock = EngineCore_service<ClockFunctions>(engine, kSlotClock);
    if (!clock || !clock->format(engine, time, text)) text[0] = 0;
    text[kClockTextLength] = 0;
    Format_utf8(engine, p, spec, text);
}

void Format_object(EngineCore* engine, TextPrinter* p, const FormatSpec& spec, FormatArguments* args) {
    void* object;
    if (spec.bang || args->references) {
        auto* reference = va_arg(args->list, ObjectReference*);
        object = reference ? ReferenceTable_resolve(engine, reference) : nullptr;
        if (reference && !object && args->references) {
            args->refused = true;
            return;
        }
        if (args->checking) return;
    } else {
        object = va_arg(args->list, void*);
    }
    if (!object) return Format_utf8(engine, p, spec, nullptr);
    const auto* printable =
        static_cast<const IPrintableImplementation*>(Object_queryInterface(engine, object, kIPrintableTypeId));
    if (!printable || !printable->print) {
        char address[24];
        int n = std::snprintf(address, sizeof address, "0x%016llx",
                              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object)));
        TextPrinter_write(engine, p, address, n);
        return;
    }
    if (spec.width < 0) {
        printable->print(engine, object, p);
        return;
    }
    ByteBuffer text{};
    if (const char* printed = TextPrinter_printObject(engine, p, object, &text))
        Format_utf8(engine, p, spec, printed);
    else
        p->ok = 0;
    CoreServices_free(engine, text.bytes);
}

}  // namespace qu

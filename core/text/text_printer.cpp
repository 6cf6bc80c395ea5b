// Printer construction over the six target kinds, destruction, and the
// public functions that write text, line ends and indentation.
#include "core/text/text_printer.h"

#include <cstring>

#include "core/object/in_place.h"
#include "core/stream/callback_guard.h"
#include "core/stream/callback_stream.h"
#include "core/engine/core_services.h"
#include "core/engine/engine_charset.h"
#include "core/engine/engine_core.h"
#include "core/type/class_kit.h"
#include "core/object/object.h"
#include "core/api/printer_entry_points.h"
#include "core/object/reference_table.h"
#include "core/stream/storage.h"
#include "core/stream/stream_base.h"
#include "core/text/text_printer_output.h"
#include "core/type/type_registry.h"

namespace qu {

namespace {

// Takes the target as it is, without a reference, so the caller must keep it alive until the
// printer is destroyed, which still flushes to it.
bool Construct_fromParams(EngineCore* engine, TextPrinter* p, const PrinterParams* params) {
    if (params->kind > kPrinterToStorage || !params->target) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    p->kind = params->kind;
    p->target = params->target;
    p->codec = params->codec;
    p->lineEnd = params->lineEnd;
    p->autoFlush = params->autoFlush;
    // 0 means no choice: the default set by `TextPrinter_construct` stays.
    if (params->defaultPrecision > 0) p->defaultPrecision = params->defaultPrecision;
    // Only a text writer target may go without a codec. The other kinds fall back to UTF-8 and
    // fail if the engine can't supply it.
    if (p->kind != kPrinterToTextWriter && !p->codec && !(p->codec = EngineCharset_codec(engine, QU_CHARSET_UTF8)))
        return Error_fail(engine, QU_ERR_INTERNAL);
    if (p->kind == kPrinterToBuffer) {
        auto* buffer = static_cast<ByteBuffer*>(p->target);
        if (!p->codec->init(engine, buffer, &p->bufferPosition)) return false;
        // Printing continues behind what the buffer already holds: with a length of 12 the first
        // byte goes to offset 12. Set after `init`, which is handed the same position.
        p->bufferPosition.offset = buffer->length;
    }
    return true;
}

bool Construct_overHeldStorage(EngineCore* engine, TextPrinter* p, const PrinterStorageParams* params) {
    void* storage = ReferenceTable_resolve(engine, params->storage);
    if (!storage) return false;
    TypeHandle storageType = TypeRegistry_find(engine, kStorageTypeId);
    // A storage type that can't be found is treated like an object of the wrong kind.
    if (!storageType || !Object_isInstanceOf(engine, storage, storageType))
        return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    // From here the printer holds a reference, so the charset failure below has to give it back.
    // After success `TextPrinter_destroy` does that, going by the kind.
    if (!RefCountedObject_addRef(engine, storage)) return false;
    const Charset* charset = EngineCharset_resolve(engine, params->charset, QU_ERR_INVALID_OBJECT_KIND);
    if (!charset) {
        RefCountedObject_releaseRef(engine, storage, true);
        return false;
    }
    p->kind = kPrinterToHeldStorage;
    p->target = storage;
    p->codec = charset->codec;
    p->lineEnd = params->lineEnd;
    return true;
}

// The caller's write callback and its context, which the printer's stream
// calls through a guard: what the callback throws stops there and becomes
// QU_ERR_INVALID_CALLBACK. The stream's context; freed with the stream.
struct CallbackTarget {
    // Kept here because the write function gets only bytes, a count and the context, while the
    // guard needs the engine.
    EngineCore* engine;
    QuWriteCallback write;
    void* user;
};

uint64_t CallbackTarget_write(const void* bytes, uint64_t n, void* context) {
    auto* target = static_cast<CallbackTarget*>(context);
    // The 0 is the result when the callback throws, so the stream sees that no bytes were taken.
    return Callback_guard(target->engine, uint64_t(0), [&] { return target->write(bytes, n, target->user); });
}

void CallbackTarget_destroy(EngineCore* engine, void* stream) {
    // Read out first, as the stream can't be used after the next call. The block itself is freed
    // last, so that the stream still has a valid context while it is being destroyed.
    void* target = static_cast<CallbackOutputStream*>(stream)->context;
    TypeRegistry_destroyObject(engine, stream);
    CoreServices_free(engine, target);
}

// Builds a chain: the printer owns the stream, and the stream's context is the target block. A
// failure undoes just what exists by then, the block alone before the stream is made and both
// through `CallbackTarget_destroy` afterwards.
bool Construct_overCallback(EngineCore* engine, TextPrinter* p, const PrinterCallbackParams* params) {
    if (!params->write) return Error_fail(engine, QU_ERR_INVALID_CALLBACK);
    auto* target = static_cast<CallbackTarget*>(CoreServices_allocate(engine, sizeof(CallbackTarget), 1));
    if (!target) return false;
    *target = CallbackTarget{engine, params->write, params->context};
    StreamCallbackParams streamParams{reinterpret_cast<void*>(&CallbackTarget_write), target};
    void* stream = Stream_create(engine, kCallbackOutputStreamTypeId, &streamParams, sizeof streamParams);
    if (!stream) {
        CoreServices_free(engine, target);
        return false;
    }
    const Charset* charset = EngineCharset_resolve(engine, params->charset, QU_ERR_INVALID_OBJECT_KIND);
    if (!charset) {
        CallbackTarget_destroy(engine, stream);
        return false;
    }
    p->kind = kPrinterToCallback;
    p->target = stream;
    p->codec = charset->codec;
    p->lineEnd = params->lineEnd;
    p->autoFlush = 1;
    return true;
}

// The size alone tells the three parameter blocks apart, so their sizes must stay different; two
// equal ones would be duplicate case labels and not compile.
bool Construct_target(EngineCore* engine, TextPrinter* p, const void* params, uint64_t size) {
    if (!params) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    switch (size) {
        case sizeof(PrinterParams):
            return Construct_fromParams(engine, p, static_cast<const PrinterParams*>(params));
        case sizeof(PrinterStorageParams):
            return Construct_overHeldStorage(engine, p, static_cast<const PrinterStorageParams*>(params));
        case sizeof(PrinterCallbackParams):
            return Construct_overCallback(engine, p, static_cast<const PrinterCallbackParams*>(params));
        default:
            return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    }
}

// `kLineEndCrLf` passes both tests and gives 13, then 10; the other two kinds give one byte each.
// No indentation is written here. `lineStart` only notes that it is due before the next text, so
// empty lines stay empty.
void Output_lineEnd(EngineCore* engine, TextPrinter* p) {
    if (p->lineEnd == kLineEndCrLf || p->lineEnd == kLineEndCr) p->putByte(engine, p, 13);
    if (p->lineEnd == kLineEndLf || p->lineEnd == kLineEndCrLf) p->putByte(engine, p, 10);
    p->lineStart = 1;
}

const TextPrinterMethods TextPrinter_methodTable = {
    {TextPrinter_destroy, &TextPrinter_typeRecord},
    TextPrinter_encodeCodePoint,
    TextPrinter_writeBytes,
    TextPrinter_flushTarget,
};
const ConstructorTable TextPrinter_constructors = {nullptr, nullptr, TextPrinter_construct};

}  // namespace

bool TextPrinter_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (!Object_constructBase(engine, object, kRefCountedObjectTypeId)) return false;
    auto* p = static_cast<TextPrinter*>(object);
    // The defaults come before `Construct_target` because its branches set only some of these
    // fields; a held storage, for example, leaves `autoFlush` and `defaultPrecision` as they are
    // here.
    p->kind = 0;
    p->target = nullptr;
    p->codec = nullptr;
    p->lineEnd = kLineEndLf;
    p->autoFlush = 0;
    p->defaultPrecision = kPrinterDefaultPrecision;
    p->bufferPosition = CodecIterator{0, QU_BYTE_ORDER_NONE, QU_CODEC_DEFAULT_REPLACEMENT};
    if (!Construct_target(engine, p, params, size)) {
        // Undoing the base is enough: a failing branch has already released the reference, stream
        // or block it took.
        Object_destroyBase(engine, object, kRefCountedObjectTypeId);
        return false;
    }
    p->streamState = CodecStream{{{0, 0, 0}, 0}, QU_CODEC_DEFAULT_REPLACEMENT};
    p->indentLevel = 0;
    p->indentWidth = 1;
    p->ok = 1;
    p->lineStart = 1;
    p->bufferFill = 0;
    // It gets nothing but the printer, so whatever the choice depends on, such as kind and codec,
    // must be set by now.
    TextPrinter_chooseOutput(p);
    return true;
}

void TextPrinter_destroy(EngineCore* engine, void* object) {
    auto* p = static_cast<TextPrinter*>(object);
    // Comes first, while the target is still held and can take the remaining bytes. Only the held
    // storage and the callback stream belong to the printer; other targets are left to the caller.
    TextPrinter_flush(engine, p);
    if (p->kind == kPrinterToHeldStorage) RefCountedObject_releaseRef(engine, p->target, true);
    if (p->kind == kPrinterToCallback) CallbackTarget_destroy(engine, p->target);
    p->target = nullptr;
    Object_destroyBase(engine, object, kRefCountedObjectTypeId);
}

const CharsetCodec* TextPrinter_getCodec(EngineCore*, TextPrinter* p) { return p ? p->codec : nullptr; }

void TextPrinter_flush(EngineCore* engine, TextPrinter* p) {
    // Two stages: the printer's own bytes go out first, then the target is flushed. If the first
    // fails, the second is skipped.
    if (!TextPrinter_canOutput(p) || !p->flushBuffer(engine, p)) return;
    if (!TextPrinter_methods(p)->flushTarget(engine, p)) p->ok = 0;
}

void TextPrinter_putCodePoint(EngineCore* engine, TextPrinter* p, uint32_t codePoint) {
    if (!TextPrinter_canOutput(p)) return;
    // A line feed is never printed as such here but becomes the printer's line end, and it returns
    // before the indentation so that none is written in front of it.
    if (codePoint == 10) return Output_lineEnd(engine, p);
    TextPrinter_indentIfDue(engine, p);
    // Tested again because writing the indentation can itself fail.
    if (p->ok) p->putCodePoint(engine, p, codePoint);
}

void TextPrinter_putChar(EngineCore* engine, TextPrinter* p, uint8_t byte) {
    if (!TextPrinter_canOutput(p)) return;
    if (byte == 10) return Output_lineEnd(engine, p);
    TextPrinter_indentIfDue(engine, p);
    if (p->ok) p->putByte(engine, p, byte);
}

// 16384 bytes, the most that one step of `TextPrinter_write` checks; 40000 bytes therefore take at
// least three steps.
constexpr uint32_t kCheckedPiece = 16u << 10;

namespace {

// The pieces between line feeds go through `put`, each after the
// indentation due; the line feeds become the printer's line ends.
template <class Put>
void Output_lines(EngineCore* engine, TextPrinter* p, const uint8_t* bytes, uint32_t n, Put put) {
    const uint8_t* end = bytes + n;
    while (bytes < end && p->ok) {
        const auto* lineFeed = static_cast<const uint8_t*>(std::memchr(bytes, 10, size_t(end - bytes)));
        const uint8_t* pieceEnd = lineFeed ? lineFeed : end;
        if (pieceEnd > bytes) {
            TextPrinter_indentIfDue(engine, p);
            if (p->ok) put(bytes, uint32_t(pieceEnd - bytes));
        }
        if (!lineFeed) break;
        Output_lineEnd(engine, p);
        bytes = lineFeed + 1;
    }
}

}  // namespace

void TextPrinter_write(EngineCore* engine, TextPrinter* p, const char* text, int32_t n) {
    // The count decides where the text ends, so it needs no terminator; a count of zero or less
    // prints nothing.
    if (!TextPrinter_canOutput(p) || !text || n <= 0) return;
    if (TextPrinter_copiesUtf8(p)) {
        // One walk: runs the codec leaves as they are go out whole, line
        // ends are translated, anything else goes code point by code point.
        const auto* bytes = reinterpret_cast<const uint8_t*>(text);
        uint32_t left = uint32_t(n);
        while (left > 0 && p->ok) {
            // Handled before the indentation step, for the same reason as in `Output_lines`: an
            // empty line must not be indented.
            if (*bytes == 10) {
                Output_lineEnd(engine, p);
                ++bytes, --left;
                continue;
            }
            TextPrinter_indentIfDue(engine, p);
            if (!p->ok) break;
            // Checked a cache-sized piece at a time, so that the copy reads it from the cache.
            uint32_t run = Utf8_unchangedRun(bytes, left < kCheckedPiece ? left : kCheckedPiece, true);
            if (run) {
                TextPrinter_stageBytes(engine, p, bytes, run);
            } else {
                // The decoder is given all that is left, not just the checked piece, so a
                // character lying across the 16384-byte limit can still be read whole. It reports
                // the bytes it used through `run`, which lets both branches share the advance
                // below.
                p->putCodePoint(engine, p, TextPrinter_decodeUtf8(engine, p, bytes, left, &run));
            }
            bytes += run, left -= run;
        }
        return;
    }
    Output_lines(engine, p, reinterpret_cast<const uint8_t*>(text), uint32_t(n),
                 [&](const uint8_t* piece, uint32_t k) { p->putBytes(engine, p, piece, k); });
}

// Differs from `TextPrinter_write` when UTF-8 is copied: the bytes are staged without being
// checked or decoded. The caller must therefore pass only text that the codec would leave as it
// is.
void TextPrinter_writeUnchanged(EngineCore* engine, TextPrinter* p, const uint8_t* bytes, uint32_t n) {
    if (!TextPrinter_canOutput(p) || !bytes || n == 0) return;
    if (!TextPrinter_copiesUtf8(p))
        return Output_lines(engine, p, bytes, n,
                            [&](const uint8_t* piece, uint32_t k) { p->putBytes(engine, p, piece, k); });
    // Line feeds as they are and no indentation after them: the bytes go out whole.
    if (p->lineEnd == kLineEndLf && (p->indentLevel <= 0 || p->indentWidth == 0)) {
        p->lineStart = 0;
        TextPrinter_stageBytes(engine, p, bytes, n);
        // Only the last byte matters for what follows: after "a", line feed the next text starts a
        // line, after "a", line feed, "b" it doesn't.
        p->lineStart = bytes[n - 1] == 10;
        return;
    }
    Output_lines(engine, p, bytes, n,
                 [&](const uint8_t* piece, uint32_t k) { TextPrinter_stageBytes(engine, p, piece, k); });
}

// Byte 10 gets no special treatment, unlike in `TextPrinter_putChar`: it goes to `putByte` without
// being turned into the printer's line end.
void TextPrinter_putCharRaw(EngineCore* engine, TextPrinter* p, uint8_t byte) {
    if (!TextPrinter_canOutput(p)) return;
    TextPrinter_indentIfDue(engine, p);
    if (p->ok) p->putByte(engine, p, byte);
}

void TextPrinter_writeRaw(EngineCore* engine, TextPrinter* p, const uint8_t* bytes, uint32_t n) {
    if (!TextPrinter_canOutput(p) || !bytes || n == 0) return;
    // Due at most once, before the first byte. Line feeds inside the block aren't searched for, so
    // the lines after them get no indentation.
    TextPrinter_indentIfDue(engine, p);
    if (p->ok) p->putBytes(engine, p, bytes, n);
}

void TextPrinter_newLine(EngineCore* engine, TextPrinter* p) {
    if (TextPrinter_canOutput(p)) Output_lineEnd(engine, p);
}

void TextPrinter_printDouble(EngineCore* engine, TextPrinter* p, double value, int32_t precision) {
    if (!TextPrinter_canOutput(p)) return;
    const auto* utils = EngineCore_service<TextUtilsFunctions>(engine, kSlotTextUtils);
    // Without the text service nothing is printed, and `ok` keeps its value.
    if (!utils) return;
    // The order of these two steps matters. -1 selects the printer's default, while 0 or -5 is
    // raised to 1; raising first would turn -1 into 1 and lose the default.
    if (precision == -1) precision = p->defaultPrecision;
    if (precision < 1) precision = 1;
    char text[18];
    // Keeps `strlen` below within the array even if the formatter writes nothing; the count is
    // then 0 and nothing is printed.
    text[0] = 0;
    utils->formatDouble(engine, value, text, sizeof text, precision);
    TextPrinter_write(engine, p, text, int32_t(std::strlen(text)));
}

void TextPrinter_printf(EngineCore* engine, TextPrinter* p, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    TextPrinter_vprintf(engine, p, format, arguments);
    va_end(arguments);
}

void TextPrinter_indent(EngineCore*, TextPrinter* p) {
    if (p) ++p->indentLevel;
}

void TextPrinter_unindent(EngineCore*, TextPrinter* p) {
    // Stops at 0, so a surplus call has no effect and the next `TextPrinter_indent` still leads to
    // level 1.
    if (p && p->indentLevel > 0) --p->indentLevel;
}

bool TextPrinter_isOk(EngineCore*, TextPrinter* p) { return p && p->ok; }

// Lets the object print itself through a temporary printer on the stack into the caller's buffer.
// The printer passed in takes no part, so its indentation, line end and codec don't apply.
const char* TextPrinter_printObject(EngineCore* engine, TextPrinter*, void* object, ByteBuffer* buffer) {
    const auto* printable =
        object ? static_cast<const IPrintableImplementation*>(Object_queryInterface(engine, object, kIPrintableTypeId))
               : nullptr;
    // A null object, an object without a usable `print` and a null buffer all end here with the
    // same error.
    if (!printable || !printable->print || !buffer) return Error_fail(engine, QU_ERR_NOT_SUPPORTED, nullptr);
    // The null codec makes the text UTF-8, and the last 0 keeps the default precision.
    PrinterParams params{kPrinterToBuffer, buffer, nullptr, kLineEndLf, 0, 0};
    TextPrinter printer;
    if (!InPlace_constructWith(engine, &printer, sizeof printer, &TextPrinter_classTable, &params, sizeof params))
        return nullptr;
    printable->print(engine, object, &printer);
    // Has to come before `ok` is read and the text terminated: bytes may still be waiting in the
    // printer, and the flush itself can clear `ok`.
    TextPrinter_flush(engine, &printer);
    const char* text = nullptr;
    if (printer.ok) text = reinterpret_cast<const char*>(printer.codec->terminate(engine, buffer));
    // Also runs after failed printing, when `text` is still NULL. The buffer stays with the
    // caller, since a printer of this kind doesn't own its target.
    InPlace_destroy(engine, &printer);
    return text;
}

// `TextPrinter_writeUnchanged` isn't in the table, so callers that come through it get the
// checking `TextPrinter_write`.
const TextPrinterFunctions TextPrinter_functions = {
    TextPrinter_getCodec,  TextPrinter_flush,       TextPrinter_putCodePoint, TextPrinter_putChar,
    TextPrinter_write,     TextPrinter_putCharRaw,  TextPrinter_writeRaw,     TextPrinter_newLine,
    TextPrinter_printDouble, TextPrinter_printf,    TextPrinter_vprintf,      TextPrinter_indent,
    TextPrinter_unindent,  TextPrinter_isOk,        TextPrinter_printObject,
};

const ClassTable TextPrinter_classTable =
    ClassKit_table(ClassKit_instanceSize<TextPrinter>, &TextPrinter_methodTable.header, &TextPrinter_constructors,
                   {.queryInterface = ClassKit_queryOne<kITextPrinterTypeId, &ITextPrinter_functions>});

const TypeRecord TextPrinter_typeRecord = ClassKit_class(
    kTextPrinterTypeId, kRefCountedObjectTypeId, &TextPrinter_classTable, {.publicTable = &TextPrinter_functions});

// `constinit` makes the compiler reject a record that would need code at start-up, so it can be
// used before any dynamic initialisation has run.
constinit const TypeRecord IPrintable_typeRecord = ClassKit_interface(kIPrintableTypeId, nullptr);

}  // namespace qu

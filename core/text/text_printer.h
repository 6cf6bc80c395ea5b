// The engine's text output (TextPrinter, type 205): text in UTF-8 goes to a
// byte buffer, an output stream, a text writer, a storage or a caller
// callback, encoded in the target's charset, with line ends translated,
// lines indented and values formatted by the engine's printf dialect.
#pragma once

#include <quillora/quillora.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "core/memory/byte_buffer.h"
#include "core/api/printer_entry_points.h"
#include "core/object/ref_counted_object.h"

namespace qu {

constexpr uint32_t kTextPrinterTypeId = QU_TYPE_TEXT_PRINTER;
constexpr uint32_t kIPrintableTypeId = QU_TYPE_IPRINTABLE;
constexpr uint32_t kPrinterBufferSize = 256;
constexpr int32_t kPrinterDefaultPrecision = 8;

enum PrinterTargetKind : uint32_t {
    kPrinterToBuffer = 0,         // a ByteBuffer
    kPrinterToStream = 1,         // an OutputStream
    kPrinterToTextWriter = 2,     // a TextWriter
    kPrinterToStorage = 3,        // a Storage
    kPrinterToHeldStorage = 4,    // a Storage the printer holds a reference to
    kPrinterToCallback = 5,       // a CallbackOutputStream the printer owns
};

enum LineEndMode : uint32_t {
    kLineEndLf = 0,
    kLineEndCrLf = 1,
    kLineEndCr = 2,
};

// The four output functions, chosen at construction: the buffered UTF-8
// path or the codec path.
using PrinterFlushBuffer = bool (*)(EngineCore* engine, TextPrinter* printer);
using PrinterPutCodePoint = bool (*)(EngineCore* engine, TextPrinter* printer, uint32_t codePoint);
using PrinterPutByte = bool (*)(EngineCore* engine, TextPrinter* printer, uint8_t byte);
using PrinterPutBytes = bool (*)(EngineCore* engine, TextPrinter* printer, const uint8_t* bytes, uint32_t n);

}  // namespace qu

// Global: the public tables name it.
struct TextPrinter {
    RefCountedObject base;
    uint32_t kind;  // qu::PrinterTargetKind
    void* target;
    const CharsetCodec* codec;
    uint32_t lineEnd;  // qu::LineEndMode
    int32_t indentLevel;
    uint32_t indentWidth;
    CodecIterator bufferPosition;  // where kind 0 inserts code points
    CodecStream streamState;       // the stream kinds
    uint8_t autoFlush;
    uint8_t ok;         // cleared for good by the first failed output
    uint8_t lineStart;  // indentation is due before the next character
    qu::PrinterFlushBuffer flushBuffer;
    qu::PrinterPutCodePoint putCodePoint;
    qu::PrinterPutByte putByte;
    qu::PrinterPutBytes putBytes;
    uint8_t buffer[qu::kPrinterBufferSize];  // UTF-8 waiting for the target
    int32_t bufferFill;
    int32_t defaultPrecision;
};

namespace qu {

static_assert(offsetof(TextPrinter, kind) == 16 && offsetof(TextPrinter, target) == 24, "TextPrinter layout");
static_assert(offsetof(TextPrinter, codec) == 32 && offsetof(TextPrinter, lineEnd) == 40, "TextPrinter layout");
static_assert(offsetof(TextPrinter, bufferPosition) == 52 && offsetof(TextPrinter, streamState) == 64,
              "TextPrinter layout");
static_assert(offsetof(TextPrinter, autoFlush) == 72 && offsetof(TextPrinter, flushBuffer) == 80,
              "TextPrinter layout");
static_assert(offsetof(TextPrinter, buffer) == 112 && offsetof(TextPrinter, bufferFill) == 368,
              "TextPrinter layout");
static_assert(sizeof(TextPrinter) == 376, "TextPrinter layout");

// Word 0 of every printer: the target-specific slots.
struct TextPrinterMethods {
    MethodTable header;  // destroy, type record
    bool (*encodeCodePoint)(EngineCore* engine, TextPrinter* printer, uint32_t codePoint);
    bool (*writeBytes)(EngineCore* engine, TextPrinter* printer, const uint8_t* bytes, uint32_t n);
    bool (*flushTarget)(EngineCore* engine, TextPrinter* printer);
};
static_assert(sizeof(TextPrinterMethods) == 5 * sizeof(void*), "destroy, record and three slots");

inline const TextPrinterMethods* TextPrinter_methods(const TextPrinter* printer) {
    return reinterpret_cast<const TextPrinterMethods*>(printer->base.methods);
}

// Parameter records of the constructor, told apart by their size.
struct PrinterParams {  // kinds 0 to 3
    uint32_t kind;
    void* target;
    const CharsetCodec* codec;  // NULL: UTF-8
    uint32_t lineEnd;
    uint8_t autoFlush;
    int32_t defaultPrecision;  // <= 0: 8
};
static_assert(sizeof(PrinterParams) == 40, "printer parameters, kinds 0 to 3");
static_assert(offsetof(PrinterParams, lineEnd) == 24 && offsetof(PrinterParams, defaultPrecision) == 32,
              "printer parameters layout");

struct PrinterStorageParams {  // kind 4
    ObjectReference* storage;
    ObjectReference* charset;  // NULL: the engine's default
    uint32_t lineEnd;
};
static_assert(sizeof(PrinterStorageParams) == 24, "printer parameters, kind 4");

struct PrinterCallbackParams {  // kind 5
    QuWriteCallback write;
    void* context;
    ObjectReference* charset;  // NULL: the engine's default
    uint32_t lineEnd;
};
static_assert(sizeof(PrinterCallbackParams) == 32, "printer parameters, kind 5");

using ::IPrintableImplementation;

// Constructor and destructor, run by derived printers too.
bool TextPrinter_construct(EngineCore* engine, void* printer, const void* params, uint64_t size);
void TextPrinter_destroy(EngineCore* engine, void* printer);

// ---- Public functions (ServiceDispatch slot 8) -------------------------------
// Those that output do nothing for a NULL printer or one whose output failed.
const CharsetCodec* TextPrinter_getCodec(EngineCore* engine, TextPrinter* printer);
void TextPrinter_flush(EngineCore* engine, TextPrinter* printer);
void TextPrinter_putCodePoint(EngineCore* engine, TextPrinter* printer, uint32_t codePoint);
void TextPrinter_putChar(EngineCore* engine, TextPrinter* printer, uint8_t byte);
void TextPrinter_write(EngineCore* engine, TextPrinter* printer, const char* text, int32_t n);
// As TextPrinter_write, for bytes the caller has found to be what the UTF-8
// codec leaves unchanged (Utf8_unchangedRun takes them whole, line feeds
// aside): they are not checked again.
void TextPrinter_writeUnchanged(EngineCore* engine, TextPrinter* printer, const uint8_t* bytes, uint32_t n);
// The length of the start of the bytes that UTF-8 decoding and encoding
// give back unchanged (ASCII and the shortest forms of code points other
// than the surrogates, U+FFFE and U+FFFF), up to a line feed if asked.
uint32_t Utf8_unchangedRun(const uint8_t* bytes, uint32_t n, bool stopAtLineFeed);
void TextPrinter_putCharRaw(EngineCore* engine, TextPrinter* printer, uint8_t byte);
void TextPrinter_writeRaw(EngineCore* engine, TextPrinter* printer, const uint8_t* bytes, uint32_t n);
void TextPrinter_newLine(EngineCore* engine, TextPrinter* printer);
void TextPrinter_printDouble(EngineCore* engine, TextPrinter* printer, double value, int32_t precision);
void TextPrinter_printf(EngineCore* engine, TextPrinter* printer, const char* format, ...);
void TextPrinter_vprintf(EngineCore* engine, TextPrinter* printer, const char* format, va_list arguments);
// As the application's entries print: "%p" takes an object reference, as
// "%!p" does; false with QU_ERR_INVALID_OBJECT, printing nothing, when a
// "%p" or "%!p" argument is neither NULL nor a live reference.
bool TextPrinter_vprintfReferences(EngineCore* engine, TextPrinter* printer, const char* format, va_list arguments);
void TextPrinter_indent(EngineCore* engine, TextPrinter* printer);
void TextPrinter_unindent(EngineCore* engine, TextPrinter* printer);
bool TextPrinter_isOk(EngineCore* engine, TextPrinter* printer);
// The printable object's text in the caller's buffer (UTF-8, appended and
// terminated), or NULL. The printer argument is not used.
const char* TextPrinter_printObject(EngineCore* engine, TextPrinter* printer, void* object, ByteBuffer* buffer);

using ::TextPrinterFunctions;

extern const TextPrinterFunctions TextPrinter_functions;
extern const ClassTable TextPrinter_classTable;
extern const TypeRecord TextPrinter_typeRecord;
extern const TypeRecord IPrintable_typeRecord;

}  // namespace qu

// The printer that collects its text in memory (StringPrinter, type 206): a
// TextPrinter whose target is a byte buffer of its own, encoded in the
// printer's charset, read with getText and emptied with clear.
#pragma once

#include <cstddef>

#include "core/text/text_printer.h"

namespace qu {

constexpr uint32_t kStringPrinterTypeId = QU_TYPE_STRING_PRINTER;

}  // namespace qu

// Global: the public tables name it.
struct StringPrinter {
    TextPrinter base;  // kind 0, target `text`, autoFlush set
    ByteBuffer text;   // no terminator in its length; room for one behind it
};

namespace qu {

static_assert(offsetof(StringPrinter, text) == sizeof(TextPrinter), "the text follows the printer");
static_assert(sizeof(StringPrinter) == 392, "StringPrinter layout");

// Parameter record of the parameter constructor.
struct StringPrinterParams {
    ObjectReference* charset;  // NULL: the engine's default
    uint32_t lineEnd;
};
static_assert(sizeof(StringPrinterParams) == 16, "string printer parameters");

bool StringPrinter_constructDefault(EngineCore* engine, void* printer);
bool StringPrinter_construct(EngineCore* engine, void* printer, const void* params, uint64_t size);
void StringPrinter_destroy(EngineCore* engine, void* printer);

// ---- Public functions (the type's function table) ---------------------------
void StringPrinter_clear(EngineCore* engine, StringPrinter* printer);
// Valid until the next output, clear or destruction; NULL when the text
// cannot be terminated.
const uint8_t* StringPrinter_getText(EngineCore* engine, StringPrinter* printer);
ByteBuffer* StringPrinter_getBuffer(EngineCore* engine, StringPrinter* printer);

using ::StringPrinterFunctions;

extern const StringPrinterFunctions StringPrinter_functions;
extern const ClassTable StringPrinter_classTable;
extern const TypeRecord StringPrinter_typeRecord;

}  // namespace qu

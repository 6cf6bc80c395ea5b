// Entry points for applications over printer objects: ITextPrinter (215)
// over any TextPrinter and IStringPrinter (216) over string printers. Each
// takes the engine handle and a reference to the printer first.
#pragma once

#include <quillora/quillora.h>

#include <cstdarg>
#include <cstdint>

namespace qu {

constexpr uint32_t kITextPrinterTypeId = QU_TYPE_ITEXT_PRINTER;
constexpr uint32_t kIStringPrinterTypeId = QU_TYPE_ISTRING_PRINTER;

// printf, vprintf and flush answer true also when the printer's output has
// failed; isOk tells.
bool ITextPrinter_printf(ObjectReference* engine, ObjectReference* printer, const char* format, ...);
bool ITextPrinter_vprintf(ObjectReference* engine, ObjectReference* printer, const char* format, va_list arguments);
bool ITextPrinter_flush(ObjectReference* engine, ObjectReference* printer);
bool ITextPrinter_isOk(ObjectReference* engine, ObjectReference* printer);
bool IStringPrinter_clear(ObjectReference* engine, ObjectReference* printer);
// The text in the printer's charset with a zero code unit behind it; NULL on
// failure.
const void* IStringPrinter_getText(ObjectReference* engine, ObjectReference* printer);

// ITextPrinterFunctions and IStringPrinterFunctions: in the public header.

extern const ITextPrinterFunctions ITextPrinter_functions;
extern const IStringPrinterFunctions IStringPrinter_functions;
extern const TypeRecord ITextPrinter_typeRecord;
extern const TypeRecord IStringPrinter_typeRecord;

}  // namespace qu

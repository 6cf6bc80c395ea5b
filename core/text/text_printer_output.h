// Inside the printers: the target slots of TextPrinter, the output paths
// chosen at construction, and the step every character takes first.
#pragma once

#include "core/text/text_printer.h"

namespace qu {

// Slots 2 to 4 of TextPrinter, by target kind.
bool TextPrinter_encodeCodePoint(EngineCore* engine, TextPrinter* printer, uint32_t codePoint);
bool TextPrinter_writeBytes(EngineCore* engine, TextPrinter* printer, const uint8_t* bytes, uint32_t n);
bool TextPrinter_flushTarget(EngineCore* engine, TextPrinter* printer);

// Sets the four output functions: the buffered UTF-8 path when the codec is
// UTF-8 and the target is not a text writer, else the codec path.
void TextPrinter_chooseOutput(TextPrinter* printer);

// Whether the printer copies UTF-8 bytes as they are (the buffered path).
bool TextPrinter_copiesUtf8(const TextPrinter* printer);

// Whether output may go on; false for NULL or a failed printer.
inline bool TextPrinter_canOutput(const TextPrinter* printer) { return printer && printer->ok; }

// Writes the pending indentation (raw spaces) when a line has just begun.
void TextPrinter_indentIfDue(EngineCore* engine, TextPrinter* printer);

}  // namespace qu

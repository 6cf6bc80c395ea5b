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

// On the buffered path: bytes already as the codec writes them, into the
// staging buffer (or straight to the target when they are many).
bool TextPrinter_stageBytes(EngineCore* engine, TextPrinter* printer, const uint8_t* bytes, uint32_t n);

// One code point of UTF-8 as the printer's UTF-8 codec decodes it; *taken
// says how many bytes it took.
uint32_t TextPrinter_decodeUtf8(EngineCore* engine, TextPrinter* printer, const uint8_t* bytes, uint32_t n,
                                uint32_t* taken);

// Whether output may go on; false for NULL or a failed printer.
inline bool TextPrinter_canOutput(const TextPrinter* printer) { return printer && printer->ok; }

// Writes the pending indentation (raw spaces) when a line has just begun.
void TextPrinter_indentIfDue(EngineCore* engine, TextPrinter* printer);

// On the buffered path: room for n bytes of ASCII in the staging buffer,
// after any pending indentation, or NULL (nothing done) elsewhere.
inline uint8_t* TextPrinter_stage(EngineCore* engine, TextPrinter* printer, uint32_t n) {
    if (!TextPrinter_copiesUtf8(printer) || n > kPrinterBufferSize || !printer->ok) return nullptr;
    if (printer->lineStart) {
        TextPrinter_indentIfDue(engine, printer);
        if (!printer->ok) return nullptr;
    }
    if (kPrinterBufferSize - uint32_t(printer->bufferFill) < n && !printer->flushBuffer(engine, printer))
        return nullptr;
    uint8_t* at = printer->buffer + printer->bufferFill;
    printer->bufferFill += int32_t(n);
    return at;
}

}  // namespace qu

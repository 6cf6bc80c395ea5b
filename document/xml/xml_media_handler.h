// XmlMediaHandler (type 3046): "text/xml" files. Loading detects the
// encoding from the first four bytes and reads the text into a DomTree with
// a change history unless the options say "nohist"; storing is the XML
// writer, whose functions follow the handler's slots.
#pragma once

#include <quillora/quillora.h>

#include "io/media/media_handler.h"

namespace qu {

constexpr uint32_t kXmlMediaHandlerTypeId = QU_TYPE_XML_MEDIA_HANDLER;

struct XmlMediaHandlerMethods {
    MediaHandlerMethods handler;
    XmlWriterFunctions writer;  // slots 20 to 23
};

void* XmlMediaHandler_load(EngineCore* engine, MediaHandler* handler, Storage* storage, const char* options,
                           TextPrinter* printer, uint8_t* shared);
bool XmlMediaHandler_store(EngineCore* engine, MediaHandler* handler, void* object, TextPrinter* output,
                           const char* options, TextPrinter* diagnostics);

// The charset of a document's first four bytes and the UTF-8 bytes the
// lexer gets in front of the rest: the charset id, or 0 for a refused
// encoding with its message in *message.
struct XmlEncoding {
    int32_t charset;
    uint8_t prefix[4];
    uint32_t prefixLength;
    const char* message;
};
XmlEncoding XmlEncoding_detect(const uint8_t bytes[4]);

extern const TypeRecord XmlMediaHandler_typeRecord;

}  // namespace qu

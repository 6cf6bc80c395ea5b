// A tree prints itself (IPrintable) as the XML text of its document.
#pragma once

#include <quillora/quillora.h>

namespace qu {

// The document's nodes through the XML writer, then a flush; the printer's state.
bool DomTree_print(EngineCore* engine, void* object, TextPrinter* printer);

extern const IPrintableImplementation DomTree_printable;

}  // namespace qu

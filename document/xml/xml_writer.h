// The XML writer: a DomTree as XML text on a printer, indented two spaces a
// level except inside elements with text children. It writes nothing its
// reader would refuse: a tree that is not one root element, a name the
// reader does not read or a nesting deeper than the reader's bound fails
// before any output.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

using ::XmlWriterContext;
using ::XmlWriterFunctions;

bool XmlWriter_escapeText(EngineCore* engine, const uint8_t* text, uint32_t length, XmlWriterContext* context);
bool XmlWriter_escapeAttribute(EngineCore* engine, const uint8_t* text, uint32_t length, XmlWriterContext* context);
bool XmlWriter_writeElement(EngineCore* engine, DomNodeRecord* node, XmlWriterContext* context);
bool XmlWriter_writeDocument(EngineCore* engine, XmlWriterContext* context);

// A name the reader reads in a tag: ASCII letter or "_", then letters,
// digits, "_", "." or "-", with at most one colon followed by such a name.
bool XmlWriter_isReadableName(const uint8_t* name);

// The checks of a store, with "error: " and the reason on the diagnostics.
bool XmlWriter_check(EngineCore* engine, XmlWriterContext* context);

extern const XmlWriterFunctions XmlWriter_functions;

}  // namespace qu

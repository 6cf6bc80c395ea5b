// The road for whole texts: one pass from the bytes to the store's cells,
// without token records. Strings are decoded once on their way into their
// cells, keys are interned straight from the input, and lines and columns
// are counted only when a message needs them. What it does not take on
// itself (rare escapes, unusual numbers, every lexical error) it hands to
// the JSON lexer at the token's start, so that the store, the messages and
// their positions are those of the lexer, parser and builder.
#pragma once

#include <quillora/quillora.h>

namespace qu {

// The value of a NUL-terminated JSON text in a new store, or NULL with the
// messages printed ("<name>:<line>:<column>: ..." with the given name).
JsonValue* JsonTextReader_read(EngineCore* engine, const char* text, TextPrinter* printer, const char* sourceName);

}  // namespace qu

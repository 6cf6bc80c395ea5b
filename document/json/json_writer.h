// The two written forms of a JSON cell: indented JSON text for a printer
// and a compact byte image (no lengths, no end marks) for a byte sink such
// as a hash algorithm's update. Both walk the tree with a stack of their
// own, so any depth a store can hold is written.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

// Store slot 43: doubles print with the shortest digits that read back to
// the same double and keep a fraction or an exponent, so they stay doubles.
void JsonStore_writeText(EngineCore* engine, JsonCell* cell, TextPrinter* printer);
// Store slot 42: the sink's update entry receives every byte.
void JsonStore_writeBinary(EngineCore* engine, JsonCell* cell, const HashAlgorithm* sink, void* target);

// Shortest round-trip text of a double (a ".0" added to integral values);
// non-finite values give "null". Answers the length; the buffer holds 32.
uint32_t JsonWriter_formatDouble(double value, char* buffer);

extern const JsonStoreWriters JsonStore_writers;

}  // namespace qu

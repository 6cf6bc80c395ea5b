// Work on primitive values given their ValueKind (ValueService, type 228,
// found by id and kept in the file cache of engines made for callers):
// release what a value owns, convert between kinds, compare, print.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "core/type/class_kit.h"

namespace qu {

constexpr uint32_t kValueServiceTypeId = QU_TYPE_VALUE_SERVICE;

// Frees an owned text, destroys an owned object, drops a held reference;
// the slot itself is left as it is.
void ValueService_release(EngineCore* engine, ValueKind kind, void* slot);
// True when the target was written. Refused pairs record
// QU_ERR_NOT_SUPPORTED; texts that are not numbers of the target's range,
// NaN and reals of magnitude 2^63 or more to integers record
// QU_ERR_INVALID_ARGUMENT.
bool ValueService_convert(EngineCore* engine, ValueKind from, const void* source, ValueKind to, void* target);
// -1, 0 or 1; reals within a relative tolerance are equal, NaN is never
// equal nor greater, a NULL text equals NULL and sorts first; kinds without
// an order compare 0.
int32_t ValueService_compare(EngineCore* engine, ValueKind kind, const void* a, const void* b);
// One printf of the printer with the kind's format; RAW and unknown kinds
// print nothing.
void ValueService_format(EngineCore* engine, ValueKind kind, const void* slot, TextPrinter* printer);

using ::ValueServiceFunctions;

extern const ValueServiceFunctions ValueService_functions;
extern const TypeRecord ValueService_typeRecord;

}  // namespace qu

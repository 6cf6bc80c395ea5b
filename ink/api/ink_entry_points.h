// The public tables of IInk (154), IStructuredInk (159) and
// IStructuredInkFloat (160): each entry resolves the engine and the ink,
// finds what the ink answers for the interface, checks its arguments and
// calls the implementation slot.
#pragma once

#include <quillora/quillora.h>

namespace qu {

extern const IInkFunctions IInk_functions;
extern const IStructuredInkFunctions IStructuredInk_functions;
extern const IStructuredInkFloatFunctions IStructuredInkFloat_functions;

}  // namespace qu

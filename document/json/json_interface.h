// IJson (type 3002) and IJsonIterator (type 3003): the entry points through
// which applications create, read, edit and iterate JSON values.
#pragma once

#include <quillora/quillora.h>

namespace qu {

extern const IJsonFunctions IJson_functions;
extern const IJsonIteratorFunctions IJsonIterator_functions;
extern const TypeRecord IJson_typeRecord;
extern const TypeRecord IJsonIterator_typeRecord;

}  // namespace qu

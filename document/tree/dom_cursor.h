// DomCursor (type 3048): a detached element with an empty name on which the
// XML reader collects a start tag's attributes for a caller's event
// handler. The attribute nodes it hands out live as long as the cursor.
#pragma once

#include <quillora/quillora.h>

namespace qu {

constexpr uint32_t kDomCursorTypeId = QU_TYPE_DOM_CURSOR;

using ::DomCursor;
using ::DomCursorFunctions;
using ::DomCursorParams;

DomCursor* DomCursor_create(EngineCore* engine, DomTree* tree);

extern const DomCursorFunctions DomCursor_functions;
extern const TypeRecord DomCursor_typeRecord;

}  // namespace qu

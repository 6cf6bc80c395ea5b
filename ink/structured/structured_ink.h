// Structured ink (StructuredInk, type 107, abstract; StructuredInkFloat 108,
// StructuredInkInt32 109, StructuredInkInt16 110): ink divided into units
// (characters, words, text lines, text blocks, bracketed by group markers)
// with strokes, boxes, guides, texts and candidates; stored as version 259.
#pragma once

#include <quillora/quillora.h>

#include "ink/input/ink_input.h"
#include "ink/model/ink_content.h"

namespace qu {

constexpr uint32_t kStructuredInkTypeId = QU_TYPE_STRUCTURED_INK;
constexpr uint16_t kStructuredInkStorageVersion = 259;

struct StructuredInk {
    InkInput input;
    uint8_t unitOpen;  // the last unit is an open leaf unit
};

template <class S>
struct InkUnitOf {
    uint32_t kind;  // QU_INK_UNIT_*
    InkContentOf<S> content;
};

template <class S>
struct StructuredInkOf {
    StructuredInk base;
    InkUnitOf<S>* units;  // NULL until the first unit
    uint32_t unitCount;
    uint32_t unitCapacity;
};

using StructuredInkFloat = StructuredInkOf<float>;
using StructuredInkInt32 = StructuredInkOf<int32_t>;
using StructuredInkInt16 = StructuredInkOf<int16_t>;

extern const TypeRecord StructuredInk_typeRecord;
extern const TypeRecord StructuredInkFloat_typeRecord;
extern const TypeRecord StructuredInkInt32_typeRecord;
extern const TypeRecord StructuredInkInt16_typeRecord;

}  // namespace qu

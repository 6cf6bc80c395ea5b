// Flat ink (FlatInk, type 103, abstract; FlatInkFloat 104, FlatInkInt32 105,
// FlatInkInt16 106): ink without units, one content after the InkInput
// fields; built through its ten-slot flat table, converted into any ink
// target, stored as version 256.
#pragma once

#include <quillora/quillora.h>

#include "ink/input/ink_input.h"
#include "ink/model/ink_content.h"

namespace qu {

constexpr uint32_t kFlatInkTypeId = QU_TYPE_FLAT_INK;
constexpr uint16_t kFlatInkStorageVersion = 256;

template <class S>
struct FlatInkOf {
    InkInput input;
    InkContentOf<S> content;
};

using FlatInkFloat = FlatInkOf<float>;
using FlatInkInt32 = FlatInkOf<int32_t>;
using FlatInkInt16 = FlatInkOf<int16_t>;

extern const TypeRecord FlatInk_typeRecord;
extern const TypeRecord FlatInkFloat_typeRecord;
extern const TypeRecord FlatInkInt32_typeRecord;
extern const TypeRecord FlatInkInt16_typeRecord;

}  // namespace qu

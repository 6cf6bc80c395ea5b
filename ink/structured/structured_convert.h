// Structured ink handed on to other ink objects unit range by unit range:
// method slots 3 (convert) and 8 to 11 of the three structured classes, and
// the feeders that open and close units in a structured target as the
// source opens and closes them. Calls with a cursor feed only what was added
// since the cursor was last written.
#pragma once

#include <quillora/quillora.h>

#include "ink/structured/structured_ink.h"

namespace qu {

// InkContentMask: the summary of a unit range that prepareTarget announces.
enum InkContentMask : uint32_t {
    kInkMaskGroupBegin = 0x001,
    kInkMaskCharacterStrokes = 0x002,
    kInkMaskWordStrokes = 0x004,
    kInkMaskTextLineStrokes = 0x008,
    kInkMaskTextBlockStrokes = 0x010,
    kInkMaskStroke = 0x020,
    kInkMaskText = 0x040,
    kInkMaskCharacterWithoutBox = 0x080,
    kInkMaskCharacterWithBox = 0x100,
    kInkMaskImplicitStrokes = 0x200,
};

// Feeds the units from .. to into a structured target through its table.
// The cursor is written only when the walk ends well.
template <class S, class Table>
bool StructuredInk_unitsTo(EngineCore* engine, void* ink, void* target, const Table* table, InkPosition* from,
                           InkPosition* to);

inline constexpr auto StructuredInkFloat_unitsToStructuredFloat = &StructuredInk_unitsTo<float, IStructuredInkFloat>;
inline constexpr auto StructuredInkFloat_unitsToStructuredInt32 = &StructuredInk_unitsTo<float, IStructuredInkInt32>;
inline constexpr auto StructuredInkFloat_unitsToStructuredInt16 = &StructuredInk_unitsTo<float, IStructuredInkInt16>;
inline constexpr auto StructuredInkInt32_unitsToStructuredFloat = &StructuredInk_unitsTo<int32_t, IStructuredInkFloat>;
inline constexpr auto StructuredInkInt32_unitsToStructuredInt32 = &StructuredInk_unitsTo<int32_t, IStructuredInkInt32>;
inline constexpr auto StructuredInkInt32_unitsToStructuredInt16 = &StructuredInk_unitsTo<int32_t, IStructuredInkInt16>;
inline constexpr auto StructuredInkInt16_unitsToStructuredFloat = &StructuredInk_unitsTo<int16_t, IStructuredInkFloat>;
inline constexpr auto StructuredInkInt16_unitsToStructuredInt32 = &StructuredInk_unitsTo<int16_t, IStructuredInkInt32>;
inline constexpr auto StructuredInkInt16_unitsToStructuredInt16 = &StructuredInk_unitsTo<int16_t, IStructuredInkInt16>;

template <class S>
bool StructuredInk_convert(EngineCore* engine, void* ink, void* target, InkPosition* from, InkPosition* to);
template <class S>
bool StructuredInk_convertUnit(EngineCore* engine, void* ink, uint32_t unit, void* target);
template <class S>
bool StructuredInk_prepareTarget(EngineCore* engine, void* ink, void* target, InkPosition* from, InkPosition* to);
template <class S>
bool StructuredInk_convertContents(EngineCore* engine, void* ink, void* target, InkPosition* from, InkPosition* to);
template <class S>
bool StructuredInk_isBlank(EngineCore* engine, void* ink);

}  // namespace qu

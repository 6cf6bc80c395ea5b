// The feeding kernels: one content's items replayed into a target through
// its building table, every coordinate through the source's transform and
// converted to the target's sample type. One template over the source
// sample type and the target table; the eighteen named kernels are its
// instances.
#pragma once

#include <quillora/quillora.h>

#include "ink/model/ink_content.h"
#include "ink/model/ink_geometry.h"

namespace qu {

// Feeds items firstItem .. lastItem (-1 = the last item); a range outside
// the content feeds only what lies inside it. False with the code the
// target or the allocator set.
template <class S, class Table>
bool InkConvert_feed(EngineCore* engine, const InkContentOf<S>* content, void* target, const Table* table,
                     const InkGeometry* geometry, int32_t firstItem, int32_t lastItem);

inline constexpr auto InkConvertFloat_toFlatFloat = &InkConvert_feed<float, IFlatInkFloat>;
inline constexpr auto InkConvertFloat_toFlatInt32 = &InkConvert_feed<float, IFlatInkInt32>;
inline constexpr auto InkConvertFloat_toFlatInt16 = &InkConvert_feed<float, IFlatInkInt16>;
inline constexpr auto InkConvertFloat_toStructuredFloat = &InkConvert_feed<float, IStructuredInkFloat>;
inline constexpr auto InkConvertFloat_toStructuredInt32 = &InkConvert_feed<float, IStructuredInkInt32>;
inline constexpr auto InkConvertFloat_toStructuredInt16 = &InkConvert_feed<float, IStructuredInkInt16>;
inline constexpr auto InkConvertInt32_toFlatFloat = &InkConvert_feed<int32_t, IFlatInkFloat>;
inline constexpr auto InkConvertInt32_toFlatInt32 = &InkConvert_feed<int32_t, IFlatInkInt32>;
inline constexpr auto InkConvertInt32_toFlatInt16 = &InkConvert_feed<int32_t, IFlatInkInt16>;
inline constexpr auto InkConvertInt32_toStructuredFloat = &InkConvert_feed<int32_t, IStructuredInkFloat>;
inline constexpr auto InkConvertInt32_toStructuredInt32 = &InkConvert_feed<int32_t, IStructuredInkInt32>;
inline constexpr auto InkConvertInt32_toStructuredInt16 = &InkConvert_feed<int32_t, IStructuredInkInt16>;
inline constexpr auto InkConvertInt16_toFlatFloat = &InkConvert_feed<int16_t, IFlatInkFloat>;
inline constexpr auto InkConvertInt16_toFlatInt32 = &InkConvert_feed<int16_t, IFlatInkInt32>;
inline constexpr auto InkConvertInt16_toFlatInt16 = &InkConvert_feed<int16_t, IFlatInkInt16>;
inline constexpr auto InkConvertInt16_toStructuredFloat = &InkConvert_feed<int16_t, IStructuredInkFloat>;
inline constexpr auto InkConvertInt16_toStructuredInt32 = &InkConvert_feed<int16_t, IStructuredInkInt32>;
inline constexpr auto InkConvertInt16_toStructuredInt16 = &InkConvert_feed<int16_t, IStructuredInkInt16>;

// Feeds the target through the first building interface it answers, in
// this order: IFlatInkFloat, IFlatInkInt32, IFlatInkInt16,
// IStructuredInkFloat, IStructuredInkInt32, IStructuredInkInt16; the scaled
// reference length goes first when there is one. False without an error
// code when the target answers none.
template <class S>
bool InkConvert_toAnyTarget(EngineCore* engine, const InkContentOf<S>* content, void* target,
                            const InkGeometry* geometry, int32_t firstItem, int32_t lastItem);

}  // namespace qu

// The steps flat and structured ink share when they are built: checks of
// the samples a slot receives, the box and guide records with the positions
// they take into the geometry, and strokes copied from strided arrays.
#pragma once

#include <quillora/quillora.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "core/engine/core_services.h"
#include "ink/model/ink_content.h"
#include "ink/model/ink_geometry.h"
#include "ink/model/ink_sample.h"

namespace qu {

// Which positions a guide setter takes into the geometry for each line.
enum class InkGuideForm { Lines, WithHeight, WithOffsets };

// Non-finite values are refused: they would poison the bounds and the step.
template <class S>
bool InkBuilding_checkFinite(EngineCore* engine, std::initializer_list<S> values) {
    for (S v : values)
        if (!InkSample<S>::isFinite(v)) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    return true;
}

// The bytes a strided array of count samples spans must be readable; a span
// that does not fit in 64 bits is not.
inline bool InkBuilding_isReadable(EngineCore* engine, const void* base, int64_t stride, uint32_t count,
                                   uint64_t sampleSize) {
    const uint64_t magnitude = stride < 0 ? 0 - static_cast<uint64_t>(stride) : static_cast<uint64_t>(stride);
    uint64_t span;
    if (__builtin_mul_overflow(magnitude, uint64_t(count - 1), &span) || __builtin_add_overflow(span, sampleSize, &span))
        return false;
    const auto start = reinterpret_cast<uintptr_t>(base);
    if (stride < 0 && start < span - sampleSize) return false;
    const uintptr_t low = stride < 0 ? start - (span - sampleSize) : start;
    return base && CoreServices_isReadable(engine, reinterpret_cast<const void*>(low), span);
}

// The checks of every stroke slot before anything changes: count and
// strides non-zero, arrays readable, samples finite.
template <class S>
bool InkBuilding_checkStroke(EngineCore* engine, const S* x, int64_t xStride, const S* y, int64_t yStride,
                             uint32_t count) {
    if (!count || !xStride || !yStride) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (!InkBuilding_isReadable(engine, x, xStride, count, sizeof(S)) ||
        !InkBuilding_isReadable(engine, y, yStride, count, sizeof(S)))
        return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if constexpr (std::is_floating_point_v<S>) {
        const auto* xb = reinterpret_cast<const uint8_t*>(x);
        const auto* yb = reinterpret_cast<const uint8_t*>(y);
        for (uint32_t i = 0; i < count; ++i) {
            S xv, yv;
            std::memcpy(&xv, xb + int64_t(i) * xStride, sizeof(S));
            std::memcpy(&yv, yb + int64_t(i) * yStride, sizeof(S));
            if (!std::isfinite(xv) || !std::isfinite(yv)) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
        }
    }
    return true;
}

// The points of the content's last item, a stroke, into the geometry.
template <class S>
void InkBuilding_takeLastStroke(InkGeometry* geometry, const InkContentOf<S>* content) {
    const InkItemOf<S>& item = content->items[content->count - 1];
    InkGeometry_addPairs(geometry, static_cast<const S*>(item.data), item.count);
}

// (x, y) and (x + width, y + height), the sums formed in the sample type.
template <class S>
void InkBuilding_takeBox(InkGeometry* geometry, S x, S y, S width, S height) {
    InkGeometry_addPoint(geometry, static_cast<double>(x), static_cast<double>(y));
    InkGeometry_addPoint(geometry, InkSample<S>::sum(x, width), InkSample<S>::sum(y, height));
}

template <class S>
void InkBuilding_setBox(InkContentOf<S>* content, InkGeometry* geometry, S x, S y, S width, S height) {
    content->boxX = x;
    content->boxY = y;
    content->boxWidth = width;
    content->boxHeight = height;
    content->hasBox = 1;
    InkBuilding_takeBox(geometry, x, y, width, height);
}

// Replaces the guide set; a single line is count 1 with gap 0.
template <class S>
bool InkBuilding_setGuides(EngineCore* engine, InkContentOf<S>* content, InkGeometry* geometry, InkGuideForm form,
                           uint32_t count, S origin, S gap, S offset1, S offset2, S offset3) {
    if (!InkBuilding_checkFinite<S>(engine, {origin, gap, offset1, offset2, offset3})) return false;
    content->guides = GuideSetOf<S>{count, origin, gap, offset1, offset2, offset3};
    content->hasGuides = 1;
    for (uint32_t i = 0; i < count; ++i) {
        const S base = InkSample<S>::guideBase(origin, gap, i);
        switch (form) {
        case InkGuideForm::Lines:
            InkGeometry_addGuidePosition(geometry, static_cast<double>(base));
            break;
        case InkGuideForm::WithHeight:
            InkGeometry_addGuidePosition(geometry, static_cast<double>(base));
            InkGeometry_addGuidePosition(geometry, InkSample<S>::sum(base, offset1));
            break;
        case InkGuideForm::WithOffsets:
            InkGeometry_addGuidePosition(geometry, InkSample<S>::sum(base, offset2));
            InkGeometry_addGuidePosition(geometry, InkSample<S>::sum(base, offset3));
            break;
        }
    }
    return true;
}

// The six guide setters of a building table over one class's own guide
// step (which finds the content and geometry, and may refuse first).
template <class S>
using InkGuideStep = bool (*)(EngineCore*, void*, InkGuideForm, uint32_t, S, S, S, S, S);

template <class S, InkGuideStep<S> Set>
struct InkGuideSetters {
    static bool line(EngineCore* engine, void* ink, S p) { return Set(engine, ink, InkGuideForm::Lines, 1, p, 0, 0, 0, 0); }
    static bool lineWithHeight(EngineCore* engine, void* ink, S p, S h) {
        return Set(engine, ink, InkGuideForm::WithHeight, 1, p, 0, h, 0, 0);
    }
    static bool lineWithOffsets(EngineCore* engine, void* ink, S p, S o1, S o2, S o3) {
        return Set(engine, ink, InkGuideForm::WithOffsets, 1, p, 0, o1, o2, o3);
    }
    static bool lines(EngineCore* engine, void* ink, uint32_t n, S origin, S gap) {
        return Set(engine, ink, InkGuideForm::Lines, n, origin, gap, 0, 0, 0);
    }
    static bool linesWithHeight(EngineCore* engine, void* ink, uint32_t n, S origin, S gap, S h) {
        return Set(engine, ink, InkGuideForm::WithHeight, n, origin, gap, h, 0, 0);
    }
    static bool linesWithOffsets(EngineCore* engine, void* ink, uint32_t n, S origin, S gap, S o1, S o2, S o3) {
        return Set(engine, ink, InkGuideForm::WithOffsets, n, origin, gap, o1, o2, o3);
    }
};

}  // namespace qu

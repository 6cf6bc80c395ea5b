// Where an ink object's points lie: first point, bounds, the common step of
// its coordinates, the reference length the caller gave, and the transform
// conversions apply.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

struct InkGeometry {
    double firstX;
    double firstY;
    double minX;
    double minY;
    double maxX;
    double maxY;
    double referenceLength;  // survives reset
    double step;             // gcd of every non-zero |coordinate|; 0 = none yet
    double scale;
    double offsetX;
    double offsetY;
};
static_assert(sizeof(InkGeometry) == 88, "eleven doubles");

// Below this the step no longer changes until the geometry is reset.
constexpr double kInkStepFloor = 1.1920928955078125e-7;  // 2^-23

// Everything back to its initial value except referenceLength.
void InkGeometry_reset(InkGeometry* geometry);
void InkGeometry_init(InkGeometry* geometry);
double InkGeometry_gcd(double a, double b);
void InkGeometry_addPoint(InkGeometry* geometry, double x, double y);
// addPoint for each (x, y) pair in order, with the same result; integer
// samples take a faster path.
template <class S>
void InkGeometry_addPairs(InkGeometry* geometry, const S* pairs, uint32_t count);
void InkGeometry_addGuidePosition(InkGeometry* geometry, double y);
void InkGeometry_computeTransform(InkGeometry* geometry, bool useStep, bool fit);
bool InkGeometry_store(EngineCore* engine, const InkGeometry* geometry, ObjectWriter* writer);
// Versions below 258 hold no first point: firstX and firstY keep theirs.
bool InkGeometry_load(EngineCore* engine, InkGeometry* geometry, ObjectReader* reader, uint16_t version);

}  // namespace qu

/*
 * Gathers the first point, the bounds and the common coordinate step of an ink object as points
 * arrive, then derives from them the scale and offset for conversions. The adding functions feed
 * one shared InkGeometry in which DBL_MAX and -DBL_MAX mean that nothing has been seen yet, so it
 * has to be initialized before points are added. computeTransform reads that state and can be run
 * again after more points. Storing keeps the measurements and leaves out the transform, which
 * loading sets to the identity.
 */
#include "ink/model/ink_geometry.h"

#include <cfloat>
#include <cmath>
#include <type_traits>

#include "core/stream/input_stream.h"
#include "core/stream/output_stream.h"

namespace qu {
namespace {

constexpr uint16_t kFirstPointVersion = 258;

// Integer-valued doubles below 2^53: fmod of such values is exact integer
// remainder, so an integer gcd gives the same step, far faster.
constexpr double kExactIntegers = 9007199254740992.0;

// For a magnitude (v >= 0); the signed conversion is one instruction.
bool isSmallInteger(double v) { return v < kExactIntegers && v == static_cast<double>(static_cast<int64_t>(v)); }

// Integers go through Euclid's algorithm: step 12 and magnitude 18 leave the remainders 12, 6 and
// 0, so the new step is 6. Fractions and values from 2^53 up go to InkGeometry_gcd.
double stepWith(double step, double magnitude) {
    if (isSmallInteger(step) && isSmallInteger(magnitude)) {
        uint64_t a = static_cast<uint64_t>(step), b = static_cast<uint64_t>(magnitude);
        while (b) {
            const uint64_t r = a % b;
            a = b;
            b = r;
        }
        return static_cast<double>(a);
    }
    return InkGeometry_gcd(step, magnitude);
}

// A non-finite coordinate never enters the step: fmod of an infinity or a
// NaN never reaches 0, so the gcd would not end. The building slots refuse
// such values; loads and conversions may still bring them.
void addToStep(InkGeometry* g, double v) {
    if (v == 0 || !std::isfinite(v)) return;
    // The first non-zero value becomes the step as it is; later ones keep or lower it. A step of 1
    // is already final for integers, so the gcd is skipped there.
    if (g->step == 0)
        g->step = std::fabs(v);
    else if (g->step > kInkStepFloor)
        g->step = g->step == 1.0 && isSmallInteger(std::fabs(v)) ? 1.0 : stepWith(g->step, std::fabs(v));
}

// Shared by points and guide positions, so a guide widens the vertical bounds and may supply
// firstY while firstX is still unset.
void addY(InkGeometry* g, double y) {
    if (g->firstY == DBL_MAX) g->firstY = y;
    addToStep(g, y);
    if (y < g->minY) g->minY = y;
    if (y > g->maxY) g->maxY = y;
}

}  // namespace

// The bounds start inverted, so that the first ordinary value replaces both the minimum and the
// maximum.
void InkGeometry_reset(InkGeometry* g) {
    g->firstX = g->firstY = g->minX = g->minY = DBL_MAX;
    g->maxX = g->maxY = -DBL_MAX;
    g->step = 0;
    g->scale = 1.0;
    g->offsetX = g->offsetY = 0;
}

void InkGeometry_init(InkGeometry* g) {
    InkGeometry_reset(g);
    g->referenceLength = 0;
}

// Euclid with fmod: 0.75 and 0.5 leave 0.25, then 0.5 and 0.25 leave 0, so 0.25 is returned. If
// the smaller value is zero the larger one is returned at once, because fmod by zero gives NaN and
// the loop would never see r == 0.
double InkGeometry_gcd(double a, double b) {
    double large = std::fmax(a, b), small = std::fmin(a, b);
    if (!std::isfinite(large) || !(small > 0)) return large;
    for (;;) {
        double r = std::fmod(large, small);
        large = small;
        small = r;
        if (r == 0) return large;
    }
}

void InkGeometry_addPoint(InkGeometry* g, double x, double y) {
    if (g->firstX == DBL_MAX) g->firstX = x;
    addToStep(g, x);
    if (x < g->minX) g->minX = x;
    if (x > g->maxX) g->maxX = x;
    addY(g, y);
}

void InkGeometry_addGuidePosition(InkGeometry* g, double y) { addY(g, y); }

template <class S>
void InkGeometry_addPairs(InkGeometry* g, const S* pairs, uint32_t count) {
    // Integer samples: bounds in integers, and the step as an integer gcd,
    // which is what the fmod steps give for integer values in any order.
    // A step that is not a small integer (a loaded one) takes the point path.
    if constexpr (std::is_integral_v<S>) {
        // An empty run must not enter, because the first pair is read before the loop.
        if (count && (g->step == 0 || (g->step >= 1 && isSmallInteger(g->step)))) {
            if (g->firstX == DBL_MAX) g->firstX = pairs[0];
            if (g->firstY == DBL_MAX) g->firstY = pairs[1];
            int32_t minX = pairs[0], maxX = pairs[0], minY = pairs[1], maxY = pairs[1];
            for (uint32_t i = 0; i < count; ++i) {
                const int32_t x = pairs[2 * i], y = pairs[2 * i + 1];
                minX = x < minX ? x : minX;
                maxX = x > maxX ? x : maxX;
                minY = y < minY ? y : minY;
                maxY = y > maxY ? y : maxY;
            }
            uint64_t step = static_cast<uint64_t>(g->step);
            // Stops early at 1, which no further integer can lower. From step 0, the samples 6 and
            // -9 give 6 and then 3.
            for (uint32_t i = 0; step != 1 && i < 2 * count; ++i) {
                // Widened to 64 bits so that negating INT32_MIN does not overflow.
                const int64_t v = pairs[i];
                uint64_t b = static_cast<uint64_t>(v < 0 ? -v : v), a = step;
                if (!b) continue;
                if (!a) {
                    step = b;
                    continue;
                }
                while (b) {
                    const uint64_t r = a % b;
                    a = b;
                    b = r;
                }
                step = a;
            }
            g->step = static_cast<double>(step);
            if (minX < g->minX) g->minX = minX;
            if (maxX > g->maxX) g->maxX = maxX;
            if (minY < g->minY) g->minY = minY;
            if (maxY > g->maxY) g->maxY = maxY;
            return;
        }
    }
    for (uint32_t i = 0; i < count; ++i)
        InkGeometry_addPoint(g, static_cast<double>(pairs[2 * i]), static_cast<double>(pairs[2 * i + 1]));
}

template void InkGeometry_addPairs<float>(InkGeometry*, const float*, uint32_t);
template void InkGeometry_addPairs<int32_t>(InkGeometry*, const int32_t*, uint32_t);
template void InkGeometry_addPairs<int16_t>(InkGeometry*, const int16_t*, uint32_t);

void InkGeometry_computeTransform(InkGeometry* g, bool useStep, bool fit) {
    g->scale = 1.0;
    g->offsetX = g->offsetY = 0;
    if (!fit) {
        // Moves the first point to the origin without scaling. With guide positions alone firstX
        // is still DBL_MAX, and the transform stays the identity.
        if (g->firstX < DBL_MAX && g->firstY < DBL_MAX) {
            g->offsetX = -g->firstX;
            g->offsetY = -g->firstY;
        }
        return;
    }
    // The inverse of the step turns coordinates into whole numbers: a step of 0.25 gives the scale
    // 4.
    double scale = useStep && g->step != 0 ? 1.0 / g->step : 1.0;
    scale = std::fmin(scale, 100000.0);
    const bool bounded = g->maxX > -DBL_MAX && g->minX < DBL_MAX && g->maxY > -DBL_MAX && g->minY < DBL_MAX;
    if (useStep && bounded) {
        const double w = g->maxX - g->minX, h = g->maxY - g->minY;
        // Limits the scaled width to 16000: at scale 4, a width of 8000 lowers the scale to 2. A
        // zero side is skipped, as it would be a divisor.
        if (w > 0) scale = std::fmin(scale, std::fmin(16000.0 / w, 100000.0));
        if (h > 0) scale = std::fmin(scale, std::fmin(16000.0 / h, 100000.0));
        // Offsets are in scaled units: minX 100 at scale 2 gives -200.
        g->offsetX = -g->minX * scale;
        g->offsetY = -g->minY * scale;
    }
    g->scale = scale;
}

bool InkGeometry_store(EngineCore* engine, const InkGeometry* g, ObjectWriter* writer) {
    // This order is the stored format and must match the table in InkGeometry_load. It pairs each
    // minimum with its maximum, unlike the struct.
    const double values[8] = {g->firstX, g->firstY, g->minX, g->maxX, g->minY, g->maxY, g->referenceLength, g->step};
    for (double v : values)
        if (!OutputStream_write(engine, writer->currentStream, &v, 8, 1)) return false;
    return true;
}

bool InkGeometry_load(EngineCore* engine, InkGeometry* g, ObjectReader* reader, uint16_t version) {
    double* const order[8] = {&g->firstX, &g->firstY, &g->minX, &g->maxX, &g->minY, &g->maxY, &g->referenceLength,
                              &g->step};
    for (uint32_t i = version >= kFirstPointVersion ? 0 : 2; i < 8; ++i)
        if (!InputStream_read(engine, reader->currentStream, order[i], 8, 1)) return false;
    g->scale = 1.0;
    g->offsetX = g->offsetY = 0;
    return true;
}

}  // namespace qu

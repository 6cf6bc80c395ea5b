#include "ink/model/ink_geometry.h"

#include <cfloat>
#include <cmath>

#include "core/stream/input_stream.h"
#include "core/stream/output_stream.h"

namespace qu {
namespace {

constexpr uint16_t kFirstPointVersion = 258;

// A non-finite coordinate never enters the step: fmod of an infinity or a
// NaN never reaches 0, so the gcd would not end. The building slots refuse
// such values; loads and conversions may still bring them.
void addToStep(InkGeometry* g, double v) {
    if (v == 0 || !std::isfinite(v)) return;
    if (g->step == 0)
        g->step = std::fabs(v);
    else if (g->step > kInkStepFloor)
        g->step = InkGeometry_gcd(g->step, std::fabs(v));
}

void addY(InkGeometry* g, double y) {
    if (g->firstY == DBL_MAX) g->firstY = y;
    addToStep(g, y);
    g->minY = std::fmin(g->minY, y);
    g->maxY = std::fmax(g->maxY, y);
}

}  // namespace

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
    g->minX = std::fmin(g->minX, x);
    g->maxX = std::fmax(g->maxX, x);
    addY(g, y);
}

void InkGeometry_addGuidePosition(InkGeometry* g, double y) { addY(g, y); }

void InkGeometry_computeTransform(InkGeometry* g, bool useStep, bool fit) {
    g->scale = 1.0;
    g->offsetX = g->offsetY = 0;
    if (!fit) {
        if (g->firstX < DBL_MAX && g->firstY < DBL_MAX) {
            g->offsetX = -g->firstX;
            g->offsetY = -g->firstY;
        }
        return;
    }
    double scale = useStep && g->step != 0 ? 1.0 / g->step : 1.0;
    scale = std::fmin(scale, 100000.0);
    const bool bounded = g->maxX > -DBL_MAX && g->minX < DBL_MAX && g->maxY > -DBL_MAX && g->minY < DBL_MAX;
    if (useStep && bounded) {
        const double w = g->maxX - g->minX, h = g->maxY - g->minY;
        if (w > 0) scale = std::fmin(scale, std::fmin(16000.0 / w, 100000.0));
        if (h > 0) scale = std::fmin(scale, std::fmin(16000.0 / h, 100000.0));
        g->offsetX = -g->minX * scale;
        g->offsetY = -g->minY * scale;
    }
    g->scale = scale;
}

bool InkGeometry_store(EngineCore* engine, const InkGeometry* g, ObjectWriter* writer) {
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

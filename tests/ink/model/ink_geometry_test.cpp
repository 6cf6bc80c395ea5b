// The geometry: first point, bounds, the common step and its floor, the
// transform rules, and non-finite values that must not hang the step.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "ink/model/ink_geometry.h"

namespace qu::test {
namespace {

InkGeometry fresh() {
    InkGeometry g;
    InkGeometry_init(&g);
    return g;
}

struct PointsCase {
    const char* name;
    std::vector<std::pair<double, double>> points;
    double firstX, firstY, minX, maxX, minY, maxY, step;
};

TEST(InkGeometry, PointsSetFirstPointBoundsAndStep) {
    const PointsCase cases[] = {
        {"halves", {{0.5, 1.5}, {2.0, 3.0}}, 0.5, 1.5, 0.5, 2.0, 1.5, 3.0, 0.5},
        {"origin first", {{0, 0}}, 0, 0, 0, 0, 0, 0, 0},
        {"integers", {{4, 6}, {-10, 0}}, 4, 6, -10, 4, 0, 6, 2},
    };
    for (const PointsCase& c : cases) {
        SCOPED_TRACE(c.name);
        InkGeometry g = fresh();
        for (auto [x, y] : c.points) InkGeometry_addPoint(&g, x, y);
        EXPECT_EQ(g.firstX, c.firstX);
        EXPECT_EQ(g.firstY, c.firstY);
        EXPECT_EQ(g.minX, c.minX);
        EXPECT_EQ(g.maxX, c.maxX);
        EXPECT_EQ(g.minY, c.minY);
        EXPECT_EQ(g.maxY, c.maxY);
        EXPECT_EQ(g.step, c.step);
    }
}

// Euclid's algorithm on doubles, remainders by fmod: 0.1 and 0.3 have no
// common step in binary, and the remainders run down to a tiny one.
double euclid(double a, double b) {
    if (a < b) std::swap(a, b);
    while (b != 0) {
        const double r = std::fmod(a, b);
        a = b;
        b = r;
    }
    return a;
}

TEST(InkGeometry, StepBelowTheFloorStopsChanging) {
    InkGeometry g = fresh();
    InkGeometry_addPoint(&g, 0.1, 0);
    EXPECT_EQ(g.step, 0.1);
    InkGeometry_addPoint(&g, 0.3, 0);
    EXPECT_GT(g.step, 0);
    EXPECT_LT(g.step, 1e-16);
    EXPECT_EQ(g.step, euclid(0.1, 0.3));
    const double frozen = g.step;
    InkGeometry_addPoint(&g, 0.7, 0.11);
    EXPECT_EQ(g.step, frozen);
}

TEST(InkGeometry, GuidePositionTouchesOnlyY) {
    InkGeometry g = fresh();
    InkGeometry_addGuidePosition(&g, 12);
    EXPECT_EQ(g.firstX, DBL_MAX);
    EXPECT_EQ(g.minX, DBL_MAX);
    EXPECT_EQ(g.firstY, 12);
    EXPECT_EQ(g.minY, 12);
    EXPECT_EQ(g.maxY, 12);
    EXPECT_EQ(g.step, 12);
}

TEST(InkGeometry, NonFiniteValuesNeverEnterTheStep) {
    for (double bad : {INFINITY, -INFINITY, NAN}) {
        InkGeometry g = fresh();
        InkGeometry_addPoint(&g, 3, 6);
        InkGeometry_addPoint(&g, bad, bad);  // returns: the gcd never sees it
        EXPECT_EQ(g.step, 3);
        // later points still find their common step
        InkGeometry_addPoint(&g, 4.5, 9);
        EXPECT_EQ(g.step, 1.5);
    }
    // the gcd itself ends on an infinity, which has no finite step
    EXPECT_EQ(InkGeometry_gcd(3, INFINITY), INFINITY);
}

TEST(InkGeometry, ResetKeepsTheReferenceLength) {
    InkGeometry g = fresh();
    g.referenceLength = 9;
    InkGeometry_addPoint(&g, 1, 1);
    InkGeometry_computeTransform(&g, true, true);
    InkGeometry_reset(&g);
    EXPECT_EQ(g.referenceLength, 9);
    EXPECT_EQ(g.firstX, DBL_MAX);
    EXPECT_EQ(g.maxX, -DBL_MAX);
    EXPECT_EQ(g.step, 0);
    EXPECT_EQ(g.scale, 1);
}

struct TransformCase {
    const char* name;
    double minX, maxX, minY, maxY, step;
    bool empty, useStep, fit;
    double scale, offsetX, offsetY;
};

TEST(InkGeometry, TransformRules) {
    const TransformCase cases[] = {
        {"step and box", 100, 900, 50, 250, 0.25, false, true, true, 4, -400, -200},
        {"box limits the step", 0, 4000, 0, 1000, 0.01, false, true, true, 4, 0, 0},
        {"no step: identity", 100, 900, 50, 250, 0.25, false, false, true, 1, 0, 0},
        {"tiny step capped", 0, 0.01, 0, 0.01, 0.000001, false, true, true, 100000, 0, 0},
        {"empty fit", 0, 0, 0, 0, 0, true, true, true, 1, 0, 0},
        {"empty, first point", 0, 0, 0, 0, 0, true, true, false, 1, 0, 0},
    };
    for (const TransformCase& c : cases) {
        SCOPED_TRACE(c.name);
        InkGeometry g = fresh();
        if (!c.empty) {
            g.minX = c.minX;
            g.maxX = c.maxX;
            g.minY = c.minY;
            g.maxY = c.maxY;
            g.step = c.step;
        }
        InkGeometry_computeTransform(&g, c.useStep, c.fit);
        EXPECT_DOUBLE_EQ(g.scale, c.scale);
        EXPECT_DOUBLE_EQ(g.offsetX, c.offsetX);
        EXPECT_DOUBLE_EQ(g.offsetY, c.offsetY);
    }
    InkGeometry g = fresh();
    InkGeometry_addPoint(&g, 10, 20);
    InkGeometry_computeTransform(&g, true, false);
    EXPECT_EQ(g.scale, 1);
    EXPECT_EQ(g.offsetX, -10);
    EXPECT_EQ(g.offsetY, -20);
}

}  // namespace
}  // namespace qu::test

namespace qu::test {
namespace {

// The fast path for integer strokes ends where point-by-point adding ends.
template <class S>
void expectPairsLikePoints(std::vector<S> pairs, double startStep) {
    InkGeometry byPoints = fresh(), byPairs = fresh();
    byPoints.step = byPairs.step = startStep;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) InkGeometry_addPoint(&byPoints, pairs[i], pairs[i + 1]);
    InkGeometry_addPairs(&byPairs, pairs.data(), uint32_t(pairs.size() / 2));
    EXPECT_EQ(std::memcmp(&byPoints, &byPairs, sizeof byPoints), 0) << startStep;
}

TEST(InkGeometry, IntegerStrokesMatchPointByPoint) {
    for (double step : {0.0, 1.0, 6.0, 0.5, 1e-9}) {
        expectPairsLikePoints<int16_t>({12, -18, 0, 30, -32768, 32767, 6, 6}, step);
        expectPairsLikePoints<int16_t>({0, 0, 0, 0}, step);
        expectPairsLikePoints<int32_t>({INT32_MIN, 4, 2147483646, -6, 0, 9}, step);
        expectPairsLikePoints<int32_t>({1000, 2000, 3000, -5000}, step);
        expectPairsLikePoints<float>({0.5f, 2.25f, -1.75f, 3.0f}, step);
    }
}

}  // namespace
}  // namespace qu::test

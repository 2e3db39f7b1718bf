/*
 * Checks how runs of short straight segments become arcs. The tests sample circles, waves and
 * staircases into points, join them into a polyline, pass it through the fitter and compare what
 * comes out with the circle that went in. The circle fit is tried by itself first, then whole
 * paths, then the range checks of the single steps. The last two tests hold the fitter's quick
 * rejection of starting points against its full search, which it must not contradict.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "arcFitter.h"
#include "sliceShapes.h"

namespace {

const double pi = std::acos(-1.0);

// Gives count + 1 points, both ends included, so count is the number of segments a polyline
// through them gets and must not be 0, which would divide 0 by 0. From 0 over 90 degrees with a
// count of 4 the angles are 0, 22.5, 45, 67.5 and 90; a negative sweep runs clockwise.
std::vector<vec2d_t> circlePoints(const vec2d_t& centre, double radius, double fromDegrees, double sweepDegrees,
                                  int count) {
  std::vector<vec2d_t> points;
  for (int i = 0; i <= count; ++i) {
    const double t = (fromDegrees + sweepDegrees * i / count) * pi / 180;
    points.push_back({centre.x + radius * std::cos(t), centre.y + radius * std::sin(t)});
  }
  return points;
}

std::vector<twoDsegm_t> polyline(const std::vector<vec2d_t>& points) {
  std::vector<twoDsegm_t> path;
  // Comparing i + 1 keeps the unsigned size from wrapping on an empty list; no points or one point
  // give an empty path.
  for (std::size_t i = 0; i + 1 < points.size(); ++i) path.push_back(twoDsegm_t::makeLine(points[i], points[i + 1]));
  return path;
}

std::vector<twoDsegm_t> fitted(const std::vector<twoDsegm_t>& path) {
  std::vector<twoDsegm_t> out;
  arcFitter_t().fitRuns(path, out);
  return out;
}

int arcCount(const std::vector<twoDsegm_t>& path) {
  int arcs = 0;
  for (const twoDsegm_t& s : path) arcs += s->isArc();
  return arcs;
}

}  // namespace

TEST(CircleFit, GivesBackCentreAndRadiusFarFromTheOrigin) {
  for (double radius : {0.8, 5.0, 50.0, 400.0}) {
    const vec2d_t centre = {150.25, -120.5};
    circleFit_t fit;
    ASSERT_TRUE(fit.fit(circlePoints(centre, radius, 10, 100, 30))) << radius;
    EXPECT_NEAR(fit.radius, radius, 1e-7 * radius) << radius;
    EXPECT_NEAR(fit.centre.x, centre.x, 1e-7 * radius) << radius;
    EXPECT_NEAR(fit.centre.y, centre.y, 1e-7 * radius) << radius;
    ASSERT_TRUE(fit.circle.owns());
    EXPECT_NEAR(fit.circle->radius(), radius, 1e-7 * radius);
  }
}

TEST(CircleFit, NoCircleFromDegeneratePoints) {
  const std::vector<std::vector<vec2d_t>> cases = {
      {},
      {{1, 1}},
      {{1, 1}, {2, 3}},
      {{1, 1}, {1, 1}, {1, 1}, {1, 1}},
      {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}},
      {{0, 0}, {1, 0}, {NAN, 1}, {3, 0}},
  };
  for (const auto& points : cases) {
    circleFit_t fit;
    EXPECT_FALSE(fit.fit(points)) << points.size();
  }
}

TEST(CircleFit, ResetClearsTheFit) {
  circleFit_t fit;
  ASSERT_TRUE(fit.fit(circlePoints({0, 0}, 3, 0, 90, 10)));
  // Moved off 0.1 first, so that the check below shows reset writing the tolerance and not merely
  // leaving it alone.
  fit.tolerance = 0.003;
  fit.reset();
  EXPECT_EQ(fit.tolerance, 0.1);
  EXPECT_EQ(fit.radius, 0);
  EXPECT_FALSE(fit.circle.owns());
}

TEST(ArcFitter, SampledArcsOfSeveralRadiiBecomeOneArc) {
  const struct {
    double radius, from, sweep;
    int segments;
  } rows[] = {{2, 30, 200, 60}, {10, -150, 90, 30}, {100, 170, 40, 80}, {450, 0, 10, 20}, {25, 100, -135, 60}};
  for (const auto& r : rows) {
    const vec2d_t centre = {80, 60};
    const std::vector<twoDsegm_t> out = fitted(polyline(circlePoints(centre, r.radius, r.from, r.sweep, r.segments)));
    ASSERT_EQ(out.size(), 1u) << r.radius;
    ASSERT_TRUE(out[0]->isArc());
    vec2d_t c;
    out[0]->center(c);
    // One thousandth of the radius, but at most 0.05: radius 2 allows 0.002, radius 25 allows
    // 0.025, and 100 and 450 are both held to 0.05.
    const double tolerance = std::min(r.radius * 0.001, 0.05);
    EXPECT_NEAR(out[0]->radius(), r.radius, tolerance) << r.radius;
    EXPECT_NEAR(c.x, centre.x, tolerance);
    EXPECT_NEAR(c.y, centre.y, tolerance);
    // The start angle comes back as it was given, -150 and not 210, and the length keeps the sign
    // of the sweep, so the clockwise row must give -135.
    EXPECT_NEAR(out[0]->begAngle(), r.from, 1e-6) << r.radius;
    EXPECT_NEAR(out[0]->lenDegrees(), r.sweep, 1e-6) << r.radius;
  }
}

// The ring starts at 37 degrees, yet a full circle is expected from exactly 0 over exactly 360.
// Its first and last points are computed from 37 and 397 degrees and may differ in their last
// digits, which must not keep the ring from closing.
TEST(ArcFitter, ClosedRingBecomesOneFullCircle) {
  for (int segments : {120, 200}) {
    const std::vector<vec2d_t> points = circlePoints({-40, 12}, 8, 37, 360, segments);
    const std::vector<twoDsegm_t> out = fitted(polyline(points));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->begAngle(), 0.0);
    EXPECT_EQ(out[0]->lenDegrees(), 360.0);
    EXPECT_NEAR(out[0]->radius(), 8, 0.008);
  }
}

TEST(ArcFitter, RingOfGridPointsFitsWithinTheTolerance) {
  // A ring of radius 60 with its corners on a grid of 0.01: the fit keeps to 0.05.
  std::vector<vec2d_t> points = circlePoints({100, 100}, 60, 0, 360, 400);
  for (vec2d_t& p : points) p = {std::round(p.x * 100) / 100, std::round(p.y * 100) / 100};
  points.back() = points.front();
  const std::vector<twoDsegm_t> out = fitted(polyline(points));
  ASSERT_EQ(out.size(), 1u);
  vec2d_t c;
  out[0]->center(c);
  EXPECT_NEAR(out[0]->radius(), 60, 0.05);
  EXPECT_NEAR(c.x, 100, 0.05);
  EXPECT_NEAR(c.y, 100, 0.05);
  EXPECT_EQ(out[0]->lenDegrees(), 360.0);
}

// The ends of a half circle lie opposite each other, so with the centre they suit both turns; the
// direction has to come from the points between.
TEST(ArcFitter, HalfCircleTakesTheTurnOfItsPolygon) {
  for (double sweep : {180.0, -180.0}) {
    const std::vector<twoDsegm_t> out = fitted(polyline(circlePoints({0, 0}, 20, 90, sweep, 50)));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0]->lenDegrees(), sweep, 1e-6);
  }
}

TEST(ArcFitter, RunsThatAreNotArcsStaySegments) {
  const struct {
    const char* name;
    std::vector<vec2d_t> points;
  } rows[] = {
      {"four short segments", circlePoints({0, 0}, 10, 0, 90, 4)},
      {"radius 0.5", circlePoints({0, 0}, 0.5, 0, 300, 40)},
      {"radius 600", circlePoints({0, 0}, 600, 0, 3, 40)},
      {"collinear", {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
      {"all equal", std::vector<vec2d_t>(12, vec2d_t{3, 4})},
      {"two points", {{0, 0}, {1, 0}}},
      {"shorter than 5", circlePoints({0, 0}, 1, 0, 200, 20)},
      {"not numbers", {{0, 0}, {NAN, 1}, {2, NAN}, {3, 3}, {NAN, NAN}, {5, 5}, {6, 6}, {7, 7}}},
  };
  for (const auto& r : rows) {
    const std::vector<twoDsegm_t> path = polyline(r.points);
    const std::vector<twoDsegm_t> out = fitted(path);
    EXPECT_EQ(arcCount(out), 0) << r.name;
    // An unfitted run keeps its segments, those of no length too: the twelve equal points give
    // eleven segments in and eleven out.
    EXPECT_EQ(out.size(), path.size()) << r.name;
  }
}

TEST(ArcFitter, LongSegmentsAndArcsPassAroundAFittedRun) {
  std::vector<vec2d_t> points = {{-50, 30}, {-50, 0}};
  const std::vector<vec2d_t> arc = circlePoints({-30, 0}, 20, 180, 90, 30);
  points.insert(points.end(), arc.begin() + 1, arc.end());
  points.push_back({60, -20});
  std::vector<twoDsegm_t> path = polyline(points);
  path.push_back(twoDsegm_t(fitted(polyline(circlePoints({0, 0}, 5, 0, 90, 20))).at(0)));
  const std::vector<twoDsegm_t> out = fitted(path);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_TRUE(out[0]->isLine());
  EXPECT_TRUE(out[1]->isArc());
  EXPECT_NEAR(out[1]->radius(), 20, 0.02);
  EXPECT_NEAR(out[1]->lenDegrees(), 90, 1e-6);
  EXPECT_TRUE(out[2]->isLine());
  EXPECT_TRUE(out[3]->isArc());
}

TEST(ArcFitter, AnArcFollowsTheCircleAsFarAsThePointsDo) {
  // A circular run followed by a straight run of short segments: the arc ends where the
  // circle ends and the rest stay lines.
  std::vector<vec2d_t> points = circlePoints({0, 0}, 30, 0, 90, 30);
  // The line leaves the circle along its tangent, so the departure starts small: (-2, 30) lies
  // 30.067 from the centre, 0.067 off, which is more than a thousandth of the radius, 0.03.
  for (int i = 1; i <= 6; ++i) points.push_back({-2.0 * i, 30});
  const std::vector<twoDsegm_t> out = fitted(polyline(points));
  ASSERT_GE(out.size(), 2u);
  EXPECT_TRUE(out[0]->isArc());
  EXPECT_NEAR(out[0]->lenDegrees(), 90, 1e-6);
  for (std::size_t i = 1; i < out.size(); ++i) EXPECT_TRUE(out[i]->isLine());
  EXPECT_EQ(out.size(), 7u);
}

// Ranges run from a start up to, not including, an end. With 21 points, an end of 22, an empty
// range and the last four points are refused. The call over the whole range fills the fit that
// makeArc then needs, so it comes before the makeArc checks; a single point, 3 to 4, makes no arc
// either.
TEST(ArcFitter, FindWindowAndMakeArcRefuseBadRanges) {
  arcFitter_t fitter;
  circleFit_t fit;
  const std::vector<vec2d_t> points = circlePoints({0, 0}, 10, 0, 90, 20);
  std::size_t end = 0;
  EXPECT_FALSE(fitter.findWindow(0, points.size() + 1, points, end, fit));
  EXPECT_FALSE(fitter.findWindow(points.size(), points.size(), points, end, fit));
  EXPECT_FALSE(fitter.findWindow(points.size() - 4, points.size(), points, end, fit));
  ASSERT_TRUE(fitter.findWindow(0, points.size(), points, end, fit));
  EXPECT_EQ(end, points.size());
  twoDsegm_t arc;
  EXPECT_FALSE(fitter.makeArc(arc, fit, points, 3, 4));
  EXPECT_FALSE(fitter.makeArc(arc, fit, points, 0, points.size() + 1));
  EXPECT_TRUE(fitter.makeArc(arc, fit, points, 0, points.size()));
}

namespace {

// Noisy samples of circles and of wavy lines far from the origin, with the noise about the
// fitter's tolerance, and traced staircases, so that many starting points come close to
// holding an arc.
std::vector<std::vector<vec2d_t>> arcFitterNoisyRuns() {
  std::vector<std::vector<vec2d_t>> runs;
  unsigned state = 12345;
  // A fixed seed and unsigned arithmetic, which wraps by definition, give the same numbers in each
  // run, so a failure can be repeated. The values lie from -0.5 to 0.5.
  const auto unit = [&state] {
    state = state * 1103515245u + 12345u;
    return double((state >> 8) & 0xFFFF) / 65535.0 - 0.5;
  };
  for (double radius : {0.8, 3.0, 40.0, 480.0}) {
    for (double noise : {0.0005, 0.002, 0.02, 0.1}) {
      std::vector<vec2d_t> points = circlePoints({140.3, 95.7}, radius, 13, 300, 160);
      // Braces are evaluated from left to right, so x takes the earlier number on any compiler. A
      // noise of 0.002 moves a coordinate by up to 0.001 of the radius, the share the tests above
      // allow.
      for (vec2d_t& p : points) p = {p.x + noise * radius * unit(), p.y + noise * radius * unit()};
      runs.push_back(points);
    }
  }
  std::vector<vec2d_t> wave;
  for (int i = 0; i < 300; ++i) wave.push_back({120 + 0.2 * i, 80 + 1.5 * std::sin(i * 0.07) + 0.01 * unit()});
  runs.push_back(wave);
  // A pixel staircase: corners of a traced raster.
  std::vector<vec2d_t> stairs;
  for (int i = 0; i < 200; ++i) stairs.push_back({150 + 0.1 * ((i + 1) / 2), 60 + 0.1 * (i / 2)});
  runs.push_back(stairs);
  // Traced outlines of discs, as a sphere's layers give: their windows lie close to circles
  // at the tolerance, short ones and long ones.
  for (int radius : {60, 250}) runs.push_back(slicetest::discStaircase(radius, 0.1, {60.00075, 60.00075}));
  return runs;
}

// Compares without a tolerance: both fitters are to do the same arithmetic on the windows they
// take, so even the last digit must agree.
bool arcFitterSameSegment(const twoDsegm_t& a, const twoDsegm_t& b) {
  if (a->isArc() != b->isArc() || a.begPoint().x != b.begPoint().x || a.begPoint().y != b.begPoint().y ||
      a.endPoint().x != b.endPoint().x || a.endPoint().y != b.endPoint().y)
    return false;
  if (!a->isArc()) return true;
  vec2d_t ca, cb;
  a->center(ca);
  b->center(cb);
  return ca.x == cb.x && ca.y == cb.y && a->radius() == b->radius() && a->lenDegrees() == b->lenDegrees();
}

}  // namespace

// Ruling starting points out from running sums must never change what the fitter makes.
TEST(ArcFitter, StartsRuledOutQuicklyGiveTheSamePath) {
  std::size_t ruledOut = 0, starts = 0;
  for (const std::vector<vec2d_t>& points : arcFitterNoisyRuns()) {
    const std::vector<twoDsegm_t> path = polyline(points);
    arcFitter_t quick, full;
    full.ruleOutQuickly = false;
    std::vector<twoDsegm_t> a, b;
    quick.fitRuns(path, a);
    full.fitRuns(path, b);
    ASSERT_EQ(a.size(), b.size()) << points.size();
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(arcFitterSameSegment(a[i], b[i])) << i;
    EXPECT_EQ(full.startsRuledOut, 0u);
    ruledOut += quick.startsRuledOut;
    starts += points.size();
  }
  // The cases must exercise the quick way, not only fall back to the full one.
  EXPECT_GT(ruledOut, starts / 4);
}

// Points exactly on circles far from the origin, the chords' middles lying inside by the
// fitter's tolerance give or take a few last digits: whether a window holds turns on the
// rounding, where the quick rule's error bounds must keep it from ruling out a start that
// the exact test would take.
TEST(ArcFitter, StartsRuledOutOnTheToleranceEdgeFindNoWindow) {
  std::size_t ruledOut = 0, holding = 0;
  for (const double radius : {40.0, 80.0, 300.0, 480.0}) {
    const double tolerance = std::min(radius * arcFitter_t::radiusTolerance, arcFitter_t::maxTolerance);
    // The step whose chord's middle lies exactly the tolerance inside the circle, from radius * (1
    // - cos(step / 2)) = tolerance. At radius 40 a tolerance of 0.04 gives 2 * acos(0.999), about
    // 0.0894 radians.
    const double edge = 2 * std::acos(1 - tolerance / radius);
    for (const double shift : {-1e-9, -1e-12, -1e-14, 0.0, 1e-14, 1e-12, 1e-9}) {
      std::vector<vec2d_t> points;
      for (int i = 0; i < 120; ++i) {
        const double t = 0.3 + i * edge * (1 + shift);
        points.push_back({140.3 + radius * std::cos(t), 95.7 + radius * std::sin(t)});
      }
      arcFitter_t fitter;
      std::vector<twoDsegm_t> out;
      // Run for what it leaves in the fitter: surelyNoWindow takes indices but no points, so it
      // has to answer from the path fitted last.
      fitter.fitRuns(polyline(points), out);
      for (std::size_t k = 0; k + arcFitter_t::quickFromPoints <= points.size(); ++k) {
        std::size_t end = 0;
        circleFit_t fit;
        const bool found = fitter.findWindow(k, points.size(), points, end, fit);
        // The rule may miss a start without a window, which merely costs the full search, but
        // ruling out one that has a window is an error; so windows found are counted and
        // contradictions alone fail.
        holding += found;
        if (!fitter.surelyNoWindow(k, points.size())) continue;
        ++ruledOut;
        EXPECT_FALSE(found) << radius << " " << shift << " " << k;
      }
    }
  }
  // Both answers must be met on the edge.
  EXPECT_GT(ruledOut, 0u);
  EXPECT_GT(holding, 0u);
}

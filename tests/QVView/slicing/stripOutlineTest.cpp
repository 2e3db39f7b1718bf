/*
 * Checks the strip that runs round a model's footprint, from the outline and its offset contour to
 * the path of a single layer. Typically a Big3dMachine gets its strip values and then
 * prepareBuild, which fills stripOutline, stripGuides and stripReach; stripOfLayer and
 * stripPathOfLayer answer for one layer from there. On the prepared box, odd layers repeat the
 * outline and even ones follow a polygon part of the way along the guides. The offset contour
 * itself is compared with a whole-raster construction kept here as the reference. The machines
 * have pixels of 0.1 mm, so a reach of 165 pixels is 16.5 mm.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "big3dMachine.h"
#include "buildModels.h"
#include "distanceField.h"
#include "rasterDrawing.h"

namespace {

double distance(const vec2d_t& a, const vec2d_t& b) { return std::sqrt((a - b).lengthSquared()); }

// Distance from the rectangle [0, w] x [0, h]; 0 inside.
double distanceFromBox(const vec2d_t& p, double w, double h) {
  // At most one of the two differences is positive, and inside the box neither is, so the clamp
  // gives 0 there. For (13, 14) and a 10 x 10 box, dx = 3 and dy = 4, which makes the distance 5.
  const double dx = std::fmax(0.0, std::fmax(-p.x, p.x - w));
  const double dy = std::fmax(0.0, std::fmax(-p.y, p.y - h));
  return std::sqrt(dx * dx + dy * dy);
}

// A 10 x 10 x 5 mm box, strip 5 mm away, reaching out to 5, 10 and 15 mm more.
std::unique_ptr<Big3dMachine> preparedBox(int lastLayer) {
  // The strip values are set before prepareBuild, which derives the outline and the guides from
  // them. The widths run from the last layer down: 15 mm at the top, 10 mm half way and 5 mm at
  // layer 0.
  auto machine = std::make_unique<Big3dMachine>(vec3d_t{0, 0, 0}, vec3d_t{10, 10, 5}, 0.1, false, false, 0.0, 0.0);
  machine->binTriangles(qvtest::boxTriangles({0, 0, 0}, {10, 10, 5}));
  machine->setMinToolRadius(1.5);
  machine->setStripDistance(5.0);
  machine->setStripWidths(15.0, 10.0, 5.0);
  machine->setGlueStripJump(10.0);
  machine->setLastLayer(lastLayer);
  machine->setStripPrimerEvery(2);
  machine->prepareBuild();
  return machine;
}

// Checks only the joints between neighbours, not the one from the last segment back to the first.
// Starting at 1 lets an empty or one-segment path pass without a comparison.
void expectContinuous(const segmentPath_t& path, double tolerance) {
  for (size_t k = 1; k < path.size(); ++k)
    EXPECT_LT(distance(path[k - 1].endPoint(), path[k].begPoint()), tolerance) << k;
}

// The assertion on an empty loop leaves this helper only, before front and back are touched; the
// calling test carries on.
void expectClosed(const segmentPath_t& loop) {
  ASSERT_FALSE(loop.empty());
  expectContinuous(loop, 1e-6);
  EXPECT_LT(distance(loop.back().endPoint(), loop.front().begPoint()), 1e-6);
}

// Counter-clockwise hull of the points, by the monotone chain.
std::vector<vec2d_t> hullOf(std::vector<vec2d_t> points) {
  // The chain needs the points from left to right, with ties in x settled by y.
  std::sort(points.begin(), points.end(), [](const vec2d_t& a, const vec2d_t& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  // Positive when o, a, b turn left. Popping on zero as well drops points in the middle of a
  // straight side.
  const auto turn = [](const vec2d_t& o, const vec2d_t& a, const vec2d_t& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  std::vector<vec2d_t> hull;
  // The first pass builds the lower chain and the second, over the reversed points, the upper one.
  // Counting from start keeps the second pass from popping the finished lower chain.
  for (int side = 0; side < 2; ++side) {
    const size_t start = hull.size();
    for (const vec2d_t& p : points) {
      while (hull.size() >= start + 2 && turn(hull[hull.size() - 2], hull.back(), p) <= 0) hull.pop_back();
      hull.push_back(p);
    }
    // The last point of each chain is the first of the other, so it would appear twice. Points all
    // on one line leave just two vertices.
    hull.pop_back();
    std::reverse(points.begin(), points.end());
  }
  return hull;
}

// The contour as first built: the whole raster, and a field reaching twice as far and more.
segmentPath_t contourOnTheWholeRaster(const segmentPath_t& polygon, int reach, int shift, uint32_t rows,
                                      uint32_t columns) {
  pixRCharHandle_t raster = pixRCharHandle_t::make(rows, columns, 1);
  const uint8_t background = 60;
  raster.writable()->fill(&background);
  drawSegments(polygon, raster, shift);
  fillRowsBetweenMarks(raster);
  distanceField_t field;
  // The field reaches well past the traced distance, so its limit cannot shape the contour: a
  // reach of 10 gives a field of 40.
  field.setReach(2 * reach + 20);
  makeDistanceField(field, *raster.get());
  segmentPath_t traced;
  traceDistanceContour(field, reach, traced);
  // Undoes the shift given to drawSegments, so that the contour is back in the polygon's own
  // coordinates.
  for (twoDsegm_t& s : traced) s->translate({-double(shift), -double(shift)});
  return traced;
}

}  // namespace

// The contour is made on the window of the raster round the polygon with a field reaching
// just past it; every side, in order, must be that of the whole raster's far-reaching field.
TEST(StripOutline, TheOffsetContourIsTheOneOfTheWholeRasterAndTheFullReach) {
  // The fixed seed repeats the same polygons on each run. All trials draw from this one generator,
  // so one more draw anywhere changes the polygons after it.
  std::mt19937 random(54);
  const auto uniform = [&](double top) { return std::uniform_real_distribution<double>(0.0, top)(random); };
  int compared = 0;
  for (int trial = 0; trial < 150; ++trial) {
    // Trials divisible by 30 are both large and thin.
    const bool large = trial % 10 == 0, thin = trial % 3 == 0;
    const int reach = large ? 60 + int(uniform(140)) : 3 + int(uniform(57));
    const double size = 1 + uniform(large ? 300 : 120);
    std::vector<vec2d_t> points;
    for (int k = 0, n = 3 + int(uniform(12)); k < n; ++k) {
      const double x = uniform(size);
      // Thin polygons lie along a line of some slope, with little room round it.
      points.push_back({x, thin ? x * uniform(1.0) + uniform(3.0) : uniform(size)});
    }
    const std::vector<vec2d_t> hull = hullOf(points);
    // Points that fall on one line enclose nothing, so such a trial is skipped and not counted.
    if (hull.size() < 3) continue;
    segmentPath_t polygon;
    for (size_t k = 0; k < hull.size(); ++k) polygon.push_back(twoDsegm_t::makeLine(hull[k], hull[(k + 1) % hull.size()]));
    // Half the margin lies before the polygon and the rest behind it, each more than the reach.
    // With reach 10, no extra and size 30, the margin is 50, the shift 25 and the side 82.
    const int margin = 4 * reach + 10 + int(uniform(40));
    const uint32_t side = uint32_t(size) + uint32_t(margin) + 2;
    const segmentPath_t expected = contourOnTheWholeRaster(polygon, reach, margin / 2, side, side);
    const segmentPath_t traced = offsetContour(polygon, reach, margin / 2, side, side);
    ASSERT_EQ(traced.size(), expected.size()) << trial;
    ASSERT_FALSE(traced.empty()) << trial;
    // The sides are compared by index, so the two contours must also start at the same side.
    for (size_t k = 0; k < traced.size(); ++k) {
      ASSERT_TRUE(traced[k].begPoint().equals(expected[k].begPoint())) << trial << " side " << k;
      ASSERT_TRUE(traced[k].endPoint().equals(expected[k].endPoint())) << trial << " side " << k;
    }
    ++compared;
  }
  // Guards against a run that passes because nearly all trials were skipped.
  EXPECT_GT(compared, 100);
}

TEST(StripOutline, AOnePixelFootprintGivesTheEightPointHull) {
  Big3dMachine machine({0, 0, 0}, {1, 1, 1}, 0.1, false, false, 0.0, 0.0);
  // The row comes first: this is the pixel from 40 to 41 in x and from 30 to 31 in y. A distance
  // of 1 mm is 10 pixels, so the hull spans 40 - 10 = 30 to 41 + 10 = 51 in x and 20 to 41 in y.
  machine.grid.addValue(30, 40, 1.0f);
  machine.grid.addValue(30, 40, 2.0f);
  machine.setStripDistance(1.0);
  machine.prepareBuild();
  const pixelFrame_t frame = machine.gridFrame();
  std::set<std::pair<long, long>> expected = {{30, 30}, {30, 31}, {51, 30}, {51, 31},
                                              {40, 20}, {41, 20}, {40, 41}, {41, 41}};
  std::set<std::pair<long, long>> vertices;
  for (const vec2d_t& p : machine.footprintHull()) vertices.insert({std::lround(p.x), std::lround(p.y)});
  EXPECT_EQ(vertices, expected);
  // The outline is the hull simplified within a pixel, started at its least point.
  expectClosed(machine.stripOutline);
  for (const twoDsegm_t& s : machine.stripOutline) {
    const vec2d_t p = (s.begPoint() - frame.origin) / frame.pixel;
    EXPECT_TRUE(p.x >= 29.99 && p.x <= 51.01 && p.y >= 19.99 && p.y <= 41.01) << p.x << "," << p.y;
    // The sum measures how far a point lies from the pixel's centre along both axes. It is 11 at
    // the hull's vertices and least, 10.5, in the middle of a short side such as (30, 30.5), so no
    // vertex may cut into the hull.
    EXPECT_GE(std::fabs(p.x - 40.5) + std::fabs(p.y - 30.5), 10.5 - 1e-6);
  }
  const vec2d_t start = (machine.stripOutline.front().begPoint() - frame.origin) / frame.pixel;
  // Two hull vertices share the least x of 30, so only x is checked.
  EXPECT_NEAR(start.x, 30, 1e-6);
}

TEST(StripOutline, TheOutlineAndItsGuidesSurroundTheFootprint) {
  const auto machine = preparedBox(100);
  expectClosed(machine->stripOutline);
  EXPECT_NEAR(machine->stripReach, 165.0, 1e-9);
  EXPECT_NEAR(machine->stripOutlineLength, pathLength(machine->stripOutline), 1e-9);
  // The loop is closed, so the start points cover all its vertices. The tolerance is two and a
  // half pixels.
  for (const twoDsegm_t& s : machine->stripOutline) EXPECT_NEAR(distanceFromBox(s.begPoint(), 10, 10), 5.0, 0.25);
  ASSERT_GE(machine->stripGuides.size(), machine->stripOutline.size());
  for (const stripGuide_t& g : machine->stripGuides) {
    // The offset contour lies the reach, 16.5 mm, beyond the outline.
    const double far = distanceFromBox(g.vertex + g.vector, 10, 10);
    EXPECT_GT(far, 5.0 + 16.5 - 1.7);
    EXPECT_LT(far, 5.0 + 16.5 + 1.7);
  }
}

TEST(StripOutline, FractionTable) {
  Big3dMachine machine({0, 0, 0}, {1, 1, 1}, 0.1, false, false, 0.0, 0.0);
  machine.setStripWidths(15.0, 10.0, 5.0);
  machine.setLastLayer(100);
  // There is no prepareBuild here, so the reach that divides the fractions is set by hand.
  machine.stripReach = 165.0;
  // A layer is first rounded up to an even one: 25 becomes 26, which gives 50 + 26/50 × 50 = 76
  // pixels. Layers rounded to 96, 98 and 100 get 2, 4 and 6 pixels more, so 95 gives 100 + 46 + 2
  // = 148.
  const struct {
    int layer;
    double fraction;
    int rounded;
  } cases[] = {{0, 50.0 / 165, 0},     {25, 76.0 / 165, 26},  {50, 100.0 / 165, 50},
               {75, 126.0 / 165, 76},  {93, 144.0 / 165, 94}, {95, 148.0 / 165, 96},
               {97, 152.0 / 165, 98},  {100, 156.0 / 165, 100}};
  for (const auto& c : cases) {
    const auto [f, d] = machine.stripFraction(c.layer);
    EXPECT_NEAR(f, c.fraction, 1e-12) << c.layer;
    EXPECT_EQ(d, c.rounded) << c.layer;
  }
  // Past the last layer the progress counter comes off.
  machine.progressCounter = 10;
  // 103 less 10 is 93, which rounds up to 94 as in the table.
  EXPECT_EQ(machine.stripFraction(103).second, 94);
  // Near the top it never passes 0.98.
  machine.setStripWidths(16.2, 10.0, 5.0);
  // The top width is now 162 pixels, and with the 6 added 168 / 165 would lie beyond the offset
  // contour.
  EXPECT_DOUBLE_EQ(machine.stripFraction(100).first, 0.98);
}

TEST(StripOutline, OneAndTwoLayerModelsGetAStrip) {
  for (int last : {0, 1}) {
    const auto machine = preparedBox(last);
    // A last layer of 0 is raised to 1, so both models are treated alike.
    EXPECT_EQ(machine->lastLayer, 1);
    // Layers 2 and 3 lie past the last one and must still give finite fractions.
    for (int layer : {0, 1, 2, 3}) {
      const auto [f, d] = machine->stripFraction(layer);
      EXPECT_TRUE(std::isfinite(f)) << last << " " << layer;
      EXPECT_LE(f, 0.98);
      segmentPath_t strip;
      machine->stripOfLayer(layer + 2, strip);
      expectClosed(strip);
      segmentPath_t path;
      std::vector<vec2d_t> points;
      twoDsegm_t connector;
      machine->stripPathOfLayer(layer, path, points, connector);
      ASSERT_FALSE(path.empty());
      for (const twoDsegm_t& s : path) ASSERT_TRUE(std::isfinite(s.endPoint().x) && std::isfinite(s.endPoint().y));
      (void)d;
    }
  }
}

TEST(StripOutline, OddLayersTakeTheOutlineEvenOnesThePolygon) {
  const auto machine = preparedBox(100);
  segmentPath_t odd;
  machine->stripOfLayer(21, odd);
  ASSERT_EQ(odd.size(), machine->stripOutline.size());
  for (size_t k = 0; k < odd.size(); ++k) EXPECT_TRUE(odd[k].begPoint().equals(machine->stripOutline[k].begPoint()));

  segmentPath_t even;
  machine->stripOfLayer(20, even);
  expectClosed(even);
  ASSERT_EQ(even.size(), machine->stripGuides.size());
  // Layer 20: e = 50 + 20/50 × 50 = 70 pixels, plus 6 away from the top.
  const double f = (70.0 + 6.0) / 165.0;
  // There is one side for each guide, in the same order, starting at the fraction f of the guide's
  // vector.
  for (size_t k = 0; k < even.size(); ++k) {
    const stripGuide_t& g = machine->stripGuides[k];
    const vec2d_t expected = g.vertex + g.vector * f;
    EXPECT_LT(distance(even[k].begPoint(), expected), 1e-9);
  }
}

TEST(StripOutline, TheStripPathRunsRoundTheOutlineAndOverTheConnectorOntoThePolygon) {
  const auto machine = preparedBox(100);
  segmentPath_t path;
  std::vector<vec2d_t> points;
  twoDsegm_t connector;
  machine->stripPathOfLayer(40, path, points, connector);
  ASSERT_GT(path.size(), 4u);
  expectContinuous(path, 1e-3);
  // Everything stays between the outline and the offset contour, the lead-in and the
  // corner loops reaching a little inside.
  for (const twoDsegm_t& s : path)
    for (const vec2d_t& p : qvtest::pointsAlong(s, 0.5)) {
      EXPECT_GT(distanceFromBox(p, 10, 10), 3.0);
      EXPECT_LT(distanceFromBox(p, 10, 10), 5.0 + 16.5 + 1.5);
    }
  // The connector is a quarter circle, wider than the path's by the smallest tool radius.
  ASSERT_TRUE(connector.owns());
  ASSERT_TRUE(connector->isArc());
  EXPECT_DOUBLE_EQ(connector->lenDegrees(), 90.0);
  bool found = false;
  // Looks for the path's own arc about the connector's centre; the 1.5 is the tool radius set in
  // preparedBox.
  for (const twoDsegm_t& s : path) {
    if (!s->isArc()) continue;
    vec2d_t c1, c2;
    s->center(c1);
    connector->center(c2);
    if (distance(c1, c2) < 1e-9 && std::fabs(s->radius() + 1.5 - connector->radius()) < 1e-9) found = true;
  }
  EXPECT_TRUE(found);
  // The path ends a millimetre past where the polygon began, inside the outline's reach.
  EXPECT_GT(points.size(), 90u);
  const double endDistance = distanceFromBox(path.back().endPoint(), 10, 10);
  EXPECT_GT(endDistance, 5.0);
}

TEST(StripOutline, TheStartMovesOnWithTheLayer) {
  const auto machine = preparedBox(100);
  segmentPath_t a, b;
  std::vector<vec2d_t> points;
  twoDsegm_t connector;
  machine->stripPathOfLayer(10, a, points, connector);
  machine->stripPathOfLayer(12, b, points, connector);
  EXPECT_GT(distance(a.front().begPoint(), b.front().begPoint()), 5.0);
  // Layers that round to the same one start at the same place.
  segmentPath_t c;
  // Layer 11 rounds up to 12, so its start is that of b and not that of a.
  machine->stripPathOfLayer(11, c, points, connector);
  EXPECT_LT(distance(b.front().begPoint(), c.front().begPoint()), 1e-9);
}

TEST(StripOutline, RectangleModeUsesTheGridInsetByThreePixels) {
  auto machine = std::make_unique<Big3dMachine>(vec3d_t{0, 0, 0}, vec3d_t{10, 6, 5}, 0.1, false, false, 0.0, 0.0);
  machine->binTriangles(qvtest::boxTriangles({0, 0, 0}, {10, 6, 5}));
  machine->useTaalatTaninim = false;
  machine->prepareBuild();
  ASSERT_EQ(machine->stripOutline.size(), 4u);
  // Each corner lies 2.2 mm outside the 10 x 6 mm box, counter-clockwise from the least one.
  const vec2d_t corners[4] = {{-2.2, -2.2}, {12.2, -2.2}, {12.2, 8.2}, {-2.2, 8.2}};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(machine->stripOutline[k].begPoint().x, corners[k].x, 1e-9);
    EXPECT_NEAR(machine->stripOutline[k].begPoint().y, corners[k].y, 1e-9);
  }
  EXPECT_EQ(machine->stripOutlineLength, 0.0);
  EXPECT_TRUE(machine->stripGuides.empty());
  // Without guides, odd and even layers alike get the four-sided rectangle.
  for (int layer : {0, 1, 2}) {
    segmentPath_t strip;
    machine->stripOfLayer(layer, strip);
    EXPECT_EQ(strip.size(), 4u);
  }
  segmentPath_t path;
  std::vector<vec2d_t> points;
  twoDsegm_t connector;
  machine->stripPathOfLayer(4, path, points, connector);
  EXPECT_EQ(path.size(), 4u);
  ASSERT_TRUE(connector.owns());
  // The connector is still owned, so it can be dereferenced, but it has no length.
  EXPECT_EQ(connector->length(), 0.0);
  EXPECT_TRUE(connector.begPoint().equals({0, 0}));
}

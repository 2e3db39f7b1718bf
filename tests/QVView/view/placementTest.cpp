// Placement beside the models on the table: the edge cases worked by hand, the footprint test,
// and the indexed scan finding the same places as the plain one.

#include "placement.h"

#include "placementShapes.h"
#include "viewScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using placefix::circleOutline;
using placefix::containerOf;
using placefix::prismModel;
using placefix::rectOutline;
using placefix::triangleOutline;

const vec3d_t kTable{205, 254, 135};

vec3d_t lowCorner(const qvVisEntity& e) { return e.getBoundingBox().minCorner(); }

void expectAt(const qvVisEntity& e, const vec3d_t& at) {
  const vec3d_t lo = lowCorner(e);
  EXPECT_NEAR(lo.x, at.x, 1e-9);
  EXPECT_NEAR(lo.y, at.y, 1e-9);
  EXPECT_NEAR(lo.z, at.z, 1e-9);
}

qvGeoPolygon polygon(const std::vector<std::pair<double, double>>& points) {
  qvGeoPolygon p;
  for (const auto& [x, y] : points) p.push_back(qvGeoFpoint2d::fromXY(x, y));
  return p;
}

TEST(placement, EdgeCasesOfTheTable) {
  struct placementCase {
    const char* what;
    std::vector<qvModel3D> existing;
    qvModel3D placed;
    double margin;
    vec3d_t expected;
  };
  const qvModel3D square = prismModel(rectOutline({0, 0, 0}, 20, 20), 10);
  const placementCase cases[] = {
      // The minimum corner goes to (g, g, 0), whatever the size.
      {"empty table", {}, prismModel(rectOutline({50, 60, 5}, 300, 30), 10), 8, {8, 8, 0}},
      // A 21 × 20 mm model at (6, 6): its offset footprint and margin box reach x = 30; the
      // candidate's start at x - 3. x = 32 still overlaps (29 < 30); x = 34 is the first x of
      // row 6, in 2 mm steps from 6, that is clear.
      {"second model in the first row",
       {prismModel(rectOutline({6, 6, 0}, 21, 20), 10)}, square, 6, {34, 6, 0}},
      // A 170 × 21 mm model at (6, 6) reaches x = 179: no x of row 6 up to limitX = 205 - 26
      // = 179 is clear of it (x - 3 > 179), nor of any row up to y = 32 (its offset reaches
      // y = 30, the candidate's starts at y - 3). At y = 34, x = 6 is free.
      {"first row full: the next rows",
       {prismModel(rectOutline({6, 6, 0}, 170, 21), 10)}, square, 6, {6, 34, 0}},
      // A margin box 806 mm wide: straight to its right edge (6 + 800 + 3) at y = 0 with the
      // placed entity's own margin (0 here) in front.
      {"models wider than 794 mm",
       {prismModel(rectOutline({6, 6, 0}, 800, 20), 10)}, square, 6, {809, 0, 0}},
      // 250 mm wide: limitX = 205 - 256 < g, no candidate at all; to the right of the existing
      // margin box (6 + 20 + 3 = 29) at y = 0.
      {"larger than the free area",
       {prismModel(rectOutline({6, 6, 0}, 20, 20), 10)},
       prismModel(rectOutline({0, 0, 0}, 250, 20), 10), 6, {29, 0, 0}},
      // g = 250 lies beyond limitY from the start.
      {"margin beyond the table",
       {prismModel(rectOutline({6, 6, 0}, 20, 20), 10)}, square, 250, {29, 0, 0}},
  };
  for (const placementCase& c : cases) {
    for (placementScan scan : {placementScan::plain, placementScan::indexed}) {
      qvModelsContainer existing;
      for (const qvModel3D& m : c.existing) existing.addModel(m);
      existing.setMarginAll(c.margin);
      qvModelsContainer placed = containerOf(c.placed, 0);
      placeBesideModels(kTable, existing, placed, scan);
      SCOPED_TRACE(c.what);
      expectAt(placed, c.expected);
    }
  }
}

TEST(placement, FootprintsDecideInsideOverlappingMarginBoxes) {
  // A triangle with its right angle at the far corner fits against the hypotenuse of one with
  // its right angle at the near corner, where their margin boxes still overlap.
  qvModelsContainer existing;
  existing.addModel(prismModel(triangleOutline({6, 6, 0}, 40, false), 10));
  existing.setMarginAll(6);
  qvModelsContainer placed = containerOf(prismModel(triangleOutline({0, 0, 0}, 40, true), 10), 0);
  viewScene_t scene(kTable);
  scene.placeBesideModels(existing, placed);
  const vec3d_t at = lowCorner(placed);
  EXPECT_EQ(at.y, 6);
  EXPECT_LT(at.x, 6 + 40 + 6);  // the margin boxes overlap there
  const qvGeoPolygon fixed = offsetFootprint(*existing.getModels()[0]);
  EXPECT_FALSE(footprintsOverlap(offsetFootprint(placed), fixed));
  // 2 mm further left it would overlap.
  placed.translate({-2, 0, 0});
  EXPECT_TRUE(footprintsOverlap(offsetFootprint(placed), fixed));
}

TEST(placement, MarginBoxAndOffsetFootprint) {
  const qvModel3D m = prismModel(rectOutline({10, 20, 0}, 30, 40), 5);
  const box3d_t b = marginBox(m);
  EXPECT_TRUE(b.minCorner().equals({7, 17, 0}));
  EXPECT_TRUE(b.maxCorner().equals({43, 63, 5}));
  qvModelsContainer none;
  EXPECT_TRUE(marginBox(none).isEmpty());
  // Each edge moved out by 3: the corners of the rectangle 3 mm larger all round.
  const qvGeoPolygon p = offsetFootprint(m);
  ASSERT_EQ(p.size(), 4u);
  const qvGeoFrect2d r = p.boundingRect();
  EXPECT_NEAR(r.xmin, 7, 1e-12);
  EXPECT_NEAR(r.ymin, 17, 1e-12);
  EXPECT_NEAR(r.xmax, 43, 1e-12);
  EXPECT_NEAR(r.ymax, 63, 1e-12);
  // A vertex between two collinear edges has parallel lines: the far point.
  const qvGeoPolygon far = offsetPolygon(polygon({{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}));
  EXPECT_EQ(far[1].x, 1e8);
  EXPECT_EQ(far[1].y, 1e8);
  EXPECT_NEAR(far[2].x, 13, 1e-12);
  EXPECT_NEAR(far[2].y, -3, 1e-12);
}

TEST(placement, FootprintsOverlapCases) {
  const qvGeoPolygon square = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  const qvGeoPolygon farSliver =
      offsetPolygon(polygon({{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}));
  struct overlapCase {
    const char* what;
    qvGeoPolygon a, b;
    bool overlap;
  } cases[] = {
      {"a vertex inside", square, polygon({{8, 8}, {20, 9}, {19, 20}}), true},
      {"wholly inside", polygon({{2, 2}, {4, 2}, {3, 4}}), square, true},
      {"crossing edges, no vertex inside", polygon({{-5, 4}, {15, 4}, {15, 6}, {-5, 6}}),
       polygon({{4, -5}, {6, -5}, {6, 15}, {4, 15}}), true},
      {"parallel neighbours apart", square, polygon({{12, 0}, {22, 0}, {22, 10}, {12, 10}}),
       false},
      {"parallel neighbours touching", square, polygon({{10, 0}, {20, 0}, {20, 10}, {10, 10}}),
       true},
      {"parallel neighbours apart in y", square, polygon({{0, 12}, {10, 12}, {10, 22}, {0, 22}}),
       false},
      {"diagonal neighbours apart", square, polygon({{11, 11}, {20, 11}, {20, 20}}), false},
      // The far point's two edges sweep a sliver along the diagonal: a square on it far from
      // the real outline counts as overlapping, one beside the diagonal does not.
      {"far point: on the sliver", farSliver, polygon({{50, 40}, {60, 40}, {60, 60}, {50, 60}}),
       true},
      {"far point: beside the sliver", farSliver,
       polygon({{50, 0}, {60, 0}, {60, 10}, {50, 10}}), false},
  };
  for (const overlapCase& c : cases) {
    EXPECT_EQ(footprintsOverlap(c.a, c.b), c.overlap) << c.what;
    EXPECT_EQ(footprintsOverlap(c.b, c.a), c.overlap) << c.what << " (swapped)";
  }
}

// Places `copies` copies of a model one after the other, each beside all the models before it,
// as Duplicate does, and returns where each went.
std::vector<vec3d_t> duplicate(const std::vector<qvModel3D>& layout, const qvModel3D& model,
                               double margin, int copies, placementScan scan) {
  qvModelsContainer existing;
  for (const qvModel3D& m : layout) existing.addModel(m);
  existing.setMarginAll(margin);
  qvModelsContainer source = containerOf(model, margin);
  std::vector<vec3d_t> places;
  for (int i = 0; i < copies; ++i) {
    placeBesideModels(kTable, existing, source, scan);
    places.push_back(lowCorner(source));
    existing.appendFrom(source);
  }
  return places;
}

// One layout of the indexed scan against the plain one: copies of a model placed one after
// the other beside the layout's models. Each is a test of its own (its own CTest entry), as the
// plain scan makes the whole table slow under the sanitizers.
struct layoutCase {
  const char* name;
  const char* what;
  std::vector<qvModel3D> layout;
  const qvModel3D* model;
  double margin;
  int copies;
};

const std::vector<layoutCase>& layoutCases() {
  // The plain scan compares footprints whole: many-sided footprints make it slow, so the case
  // with 200 sides places only a few copies.
  static const qvModel3D cylinder = prismModel(circleOutline(200, 10, {0, 0, 0}), 15);
  static const qvModel3D disc = prismModel(circleOutline(36, 10, {0, 0, 0}), 15);
  static const qvModel3D hexagon = prismModel(circleOutline(6, 14, {0, 0, 0}), 8);
  static const qvModel3D triangle = prismModel(triangleOutline({0, 0, 0}, 30, true), 5);
  static const qvModel3D square = prismModel(rectOutline({0, 0, 0}, 20, 20), 5);
  // A rectangle with a collinear point: its offset footprint has the far point.
  static const qvModel3D sliver = prismModel(
      {{0, 0, 0}, {12, 0, 0}, {24, 0, 0}, {24, 9, 0}, {0, 9, 0}}, 5);
  static const std::vector<layoutCase> cases = [] {
    std::vector<qvModel3D> scattered;
    for (int i = 0; i < 6; ++i)
      scattered.push_back(
          prismModel(circleOutline(40, 9 + i, {30.0 + 31 * i, 40.0 + 27 * (i % 3), 0}), 10));
    std::vector<qvModel3D> rows;
    for (int i = 0; i < 5; ++i)
      rows.push_back(prismModel(rectOutline({6, 6 + 30.0 * i, 0}, 150 - 20.0 * i, 22), 4));
    return std::vector<layoutCase>{
        {"CylindersAmongCircles", "200-sided cylinders among scattered circles", scattered,
         &cylinder, 6, 6},
        {"DiscsOnAnEmptyTable", "discs on an empty table", {}, &disc, 6, 45},
        {"HexagonsAmongCircles", "hexagons among scattered circles", scattered, &hexagon, 6, 25},
        {"TrianglesBesideRows", "triangles beside rows", rows, &triangle, 6, 25},
        {"SquaresInSharedRows", "squares in shared rows (equal coordinates)", {}, &square, 6, 40},
        {"SquaresWithNoMargin", "squares with no margin", {}, &square, 0, 40},
        {"SliversWithFarPoints", "slivers with far points", scattered, &sliver, 8, 20},
        {"DiscsAmongSlivers", "discs among slivers", {sliver}, &disc, 6, 20},
    };
  }();
  return cases;
}

class indexedScan : public testing::TestWithParam<size_t> {};

TEST_P(indexedScan, FindsThePlainScansPlaces) {
  const layoutCase& c = layoutCases()[GetParam()];
  const std::vector<vec3d_t> plain =
      duplicate(c.layout, *c.model, c.margin, c.copies, placementScan::plain);
  const std::vector<vec3d_t> indexed =
      duplicate(c.layout, *c.model, c.margin, c.copies, placementScan::indexed);
  ASSERT_EQ(plain.size(), indexed.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_TRUE(plain[i].equals(indexed[i]))
        << c.what << ", copy " << i << ": (" << plain[i].x << ", " << plain[i].y << ") vs ("
        << indexed[i].x << ", " << indexed[i].y << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(placement, indexedScan, testing::Range<size_t>(0, layoutCases().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return std::string(layoutCases()[info.param].name);
                         });

}  // namespace

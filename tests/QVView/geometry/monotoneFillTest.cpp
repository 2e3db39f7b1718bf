#include "monotoneFill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

fillPolygon_t polygonOf(const std::vector<vec2d_t>& points, int firstId = 0) {
  fillPolygon_t polygon;
  for (const vec2d_t& p : points) polygon.push_back({p, firstId++});
  return polygon;
}

double signedArea(const fillPolygon_t& polygon) {
  double s = 0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const vec2d_t& a = polygon[i].point;
    const vec2d_t& b = polygon[(i + 1) % polygon.size()].point;
    s += a.x * b.y - a.y * b.x;
  }
  return s / 2;
}

double triangleArea(const fillTriangle_t& t) {
  const vec2d_t u = t.corners[1].point - t.corners[0].point;
  const vec2d_t v = t.corners[2].point - t.corners[0].point;
  return std::fabs(u.x * v.y - u.y * v.x) / 2;
}

// Even-odd rule over all polygons.
bool inside(const std::vector<fillPolygon_t>& polygons, const vec2d_t& p) {
  bool in = false;
  for (const fillPolygon_t& polygon : polygons) {
    for (std::size_t i = 0; i < polygon.size(); ++i) {
      const vec2d_t& a = polygon[i].point;
      const vec2d_t& b = polygon[(i + 1) % polygon.size()].point;
      if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) {
        in = !in;
      }
    }
  }
  return in;
}

struct fillCase_t {
  std::string name;
  std::vector<std::vector<vec2d_t>> outlines;
  double area;
};

class monotoneFillCases : public ::testing::TestWithParam<fillCase_t> {};

TEST_P(monotoneFillCases, TrianglesCoverExactlyTheRegion) {
  for (const bool reversed : {false, true}) {
    std::vector<fillPolygon_t> polygons;
    int id = 0;
    for (const auto& outline : GetParam().outlines) {
      polygons.push_back(polygonOf(outline, id));
      id += static_cast<int>(outline.size());
      if (reversed) reversePolygon(polygons.back());
    }
    const std::vector<fillPolygon_t> original = polygons;
    ASSERT_TRUE(orientPolygonsByParity(polygons));
    // The region lies left of every side: outer outlines counter-clockwise, holes clockwise.
    double total = 0;
    for (const fillPolygon_t& p : polygons) total += signedArea(p);
    EXPECT_NEAR(total, GetParam().area, 1e-9);

    std::vector<fillTriangle_t> triangles;
    ASSERT_EQ(triangulatePolygons(polygons, monotoneRules_t{}, triangles), monotoneResult_t::done);
    double covered = 0;
    for (const fillTriangle_t& t : triangles) {
      covered += triangleArea(t);
      const vec2d_t centre = (t.corners[0].point + t.corners[1].point + t.corners[2].point) / 3;
      EXPECT_TRUE(inside(original, centre)) << centre.x << " " << centre.y;
      for (const fillVertex_t& c : t.corners) {
        const fillPolygon_t& from = [&]() -> const fillPolygon_t& {
          for (const fillPolygon_t& p : original) {
            for (const fillVertex_t& v : p) {
              if (v.id == c.id) return p;
            }
          }
          return original.front();
        }();
        bool found = false;
        for (const fillVertex_t& v : from)
          found = found || (v.id == c.id && v.point.equals(c.point));
        EXPECT_TRUE(found);
      }
    }
    EXPECT_NEAR(covered, GetParam().area, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, monotoneFillCases,
    ::testing::Values(
        fillCase_t{"triangle", {{{0, 0}, {2, 0}, {0, 1}}}, 1},
        fillCase_t{"square", {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, 1},
        fillCase_t{"lShape", {{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}}, 3},
        fillCase_t{"ringWithHole",
                   {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}},
                   12},
        // Teeth pointing up and down give split and merge corners.
        fillCase_t{
            "comb",
            {{{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {4, 3}, {3, 2}, {2, 3}, {1, 2}, {0, 3}}},
            8},
        fillCase_t{
            "twoSquares", {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{2, 0}, {3, 0}, {3, 1}, {2, 1}}}, 2},
        fillCase_t{
            "collinearSides", {{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {0, 2}, {0, 1}}}, 4}),
    [](const auto& info) { return info.param.name; });

TEST(monotoneFill, CountCrossingsLeftCountsEveryCrossing) {
  const std::vector<std::array<vec2d_t, 2>> spans{
      {vec2d_t{0, 0}, vec2d_t{0, 2}},
      {vec2d_t{1, 2}, vec2d_t{1, 0}},
      {vec2d_t{3, 0}, vec2d_t{3, 2}},
      // Two sides through one point count twice; a side ending at y (upper end) does not count.
      {vec2d_t{1, 0}, vec2d_t{1, 2}},
      {vec2d_t{2, 0}, vec2d_t{2, 1}}};
  EXPECT_EQ(countCrossingsLeft({3, 0}, {3, 2}, 1, spans), 3);
  EXPECT_EQ(countCrossingsLeft({0, 0}, {0, 2}, 1, spans), 0);
  // The lower end is included.
  EXPECT_EQ(countCrossingsLeft({3, 0}, {3, 2}, 0, spans), 4);
}

TEST(monotoneFill, CornersThatAreNotNumbersAreRefusedBeforeAnySort) {
  const double nan = std::nan("");
  std::vector<fillPolygon_t> polygons{polygonOf({{0, 0}, {1, 0}, {nan, 0.5}, {1, 1}, {0, 1}})};
  EXPECT_FALSE(orientPolygonsByParity(polygons));
  std::vector<fillTriangle_t> triangles;
  EXPECT_EQ(triangulatePolygons(polygons, monotoneRules_t{}, triangles),
            monotoneResult_t::sweepFailed);
  EXPECT_TRUE(triangles.empty());
}

TEST(monotoneFill, CrossingsThatOverflowSortLast) {
  // Sides near the ends of the double range: their crossings with the line overflow to NaN or
  // infinity, which must neither break the sort nor count as left of the side.
  const double big = 1.7e308;
  std::vector<std::array<vec2d_t, 2>> spans{{vec2d_t{0, 0}, vec2d_t{0, 2}}};
  for (int i = 0; i < 40; ++i) {
    spans.push_back({vec2d_t{-big, -big}, vec2d_t{big, big}});
    spans.push_back({vec2d_t{big, -big}, vec2d_t{-big, big}});
  }
  EXPECT_EQ(countCrossingsLeft({3, 0}, {3, 2}, 1, spans), 1);
}

TEST(monotoneFill, LobesTouchingAtTheTestLineAreBothFilled) {
  // Two triangles meeting at the origin, the steepest sides' middle exactly at the meeting point.
  std::vector<fillPolygon_t> polygons{polygonOf({{2, -1}, {2, 1}, {0, 0}}),
                                      polygonOf({{0, 0}, {-2, -1}, {-2, 1}}, 3)};
  ASSERT_TRUE(orientPolygonsByParity(polygons));
  EXPECT_DOUBLE_EQ(signedArea(polygons[0]), 2);
  EXPECT_DOUBLE_EQ(signedArea(polygons[1]), 2);
  std::vector<fillTriangle_t> triangles;
  ASSERT_EQ(triangulatePolygons(polygons, monotoneRules_t{}, triangles), monotoneResult_t::done);
  EXPECT_EQ(triangles.size(), 2u);
}

TEST(monotoneFill, FlatPolygonCannotBeOriented) {
  std::vector<fillPolygon_t> polygons{polygonOf({{0, 0}, {1, 0}, {1, 1}, {0, 1}}),
                                      polygonOf({{0, 5}, {1, 5}, {3, 5}})};
  EXPECT_FALSE(orientPolygonsByParity(polygons));
}

TEST(monotoneFill, SelfCrossingOutlineMayFailTheSweepButNeverOverruns) {
  // A bow tie: whatever the sweep decides, it returns without reading past its input.
  std::vector<fillPolygon_t> polygons{polygonOf({{0, 0}, {2, 2}, {2, 0}, {0, 2}})};
  std::vector<fillTriangle_t> triangles;
  const monotoneResult_t r = triangulatePolygons(polygons, monotoneRules_t{}, triangles);
  if (r == monotoneResult_t::done) {
    EXPECT_FALSE(triangles.empty());
  }
}

TEST(monotoneFill, PieceOfTwoCornersIsTooSmall) {
  std::vector<fillTriangle_t> triangles;
  EXPECT_FALSE(triangulateMonotone(polygonOf({{0, 0}, {1, 1}}), monotoneRules_t{}, triangles));
  EXPECT_TRUE(triangles.empty());
}

TEST(monotoneFill, StraightCornerRuleDecidesWhenCollinearCornersAreCut) {
  // The left side runs down through three collinear corners after a reflex one, so the stack walk
  // meets a straight corner on its first chain.
  const fillPolygon_t piece = polygonOf({{0, 10}, {0, 8}, {-6, 7}, {-12, 6}, {-5, 0}, {5, 9}});
  const double area = signedArea(piece);
  ASSERT_GT(area, 0);
  for (const bool eager : {false, true}) {
    std::vector<fillTriangle_t> triangles;
    ASSERT_TRUE(triangulateMonotone(piece, monotoneRules_t{eager}, triangles));
    ASSERT_EQ(triangles.size(), 4u);
    double covered = 0;
    int flat = 0;
    for (const auto& t : triangles) {
      covered += triangleArea(t);
      flat += triangleArea(t) == 0 ? 1 : 0;
    }
    EXPECT_NEAR(covered, area, 1e-9);
    // The eager rule cuts the straight corner off as a zero-area triangle.
    EXPECT_EQ(flat, eager ? 1 : 0);
  }
}

TEST(monotoneFill, RandomStarPolygonsAreCoveredExactly) {
  // Star-shaped outlines with random radii have many split and merge corners; a hole keeps
  // the sweep busy with two boundaries.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> radius(1.0, 3.0);
  for (int round = 0; round < 50; ++round) {
    std::vector<vec2d_t> outline;
    const int n = 5 + round;
    for (int i = 0; i < n; ++i) {
      const double angle = 2 * std::numbers::pi * i / n;
      const double r = radius(random);
      outline.push_back({r * std::cos(angle), r * std::sin(angle)});
    }
    const std::vector<vec2d_t> hole{{-0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}, {0.5, -0.5}};
    std::vector<fillPolygon_t> polygons{polygonOf(outline), polygonOf(hole, n)};
    const std::vector<fillPolygon_t> original = polygons;
    ASSERT_TRUE(orientPolygonsByParity(polygons));
    const double area = signedArea(polygons[0]) + signedArea(polygons[1]);
    EXPECT_NEAR(area, std::fabs(signedArea(original[0])) - 1, 1e-9);
    std::vector<fillTriangle_t> triangles;
    ASSERT_EQ(triangulatePolygons(polygons, monotoneRules_t{}, triangles), monotoneResult_t::done)
        << round;
    double covered = 0;
    for (const fillTriangle_t& t : triangles) {
      covered += triangleArea(t);
      const vec2d_t centre = (t.corners[0].point + t.corners[1].point + t.corners[2].point) / 3;
      EXPECT_TRUE(inside(original, centre));
    }
    EXPECT_NEAR(covered, area, 1e-9) << round;
    // n + 4 corners and one hole: n + 4 triangles.
    EXPECT_EQ(triangles.size(), static_cast<std::size_t>(n + 4));
  }
}

}  // namespace

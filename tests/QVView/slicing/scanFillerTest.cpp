/*
 * Fills single raster rows from polygons and compares the pixels with drawn rows or with a
 * separate geometric check. For the fixed single polygons, fillerOf builds a filler with value 1
 * and rowText turns one filled row into text. Row r is sampled along y = r + 0.5, so some polygons
 * put an edge or a vertex exactly on such a line. The random polygons are checked pixel by pixel
 * through inside and distanceToOutline instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "scanFiller.h"

namespace {

// The row as text: '#' where filled with 1, '.' where 0.
std::string rowText(scanFiller_t& filler, int width, int row) {
  // Starts at 0, so pixels that fillRow leaves alone show as '.'.
  std::vector<uint8_t> buffer(width, 0);
  filler.fillRow(buffer.data(), width, row);
  std::string text;
  for (uint8_t v : buffer) text += v == 0 ? '.' : v == 1 ? '#' : '?';
  return text;
}

scanFiller_t fillerOf(const std::vector<vec2d_t>& points) {
  scanFiller_t filler;
  filler.addPolygon(points.data(), points.size(), 1);
  return filler;
}

// Even-odd inside test of a point.
bool inside(const std::vector<vec2d_t>& polygon, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const vec2d_t& a = polygon[i];
    const vec2d_t& b = polygon[j];
    // An end exactly at y counts as below. Level edges are thus skipped, which keeps b.y - a.y
    // from being 0, and a vertex the outline passes through counts once.
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

double distanceToOutline(const std::vector<vec2d_t>& polygon, double x, double y) {
  double best = INFINITY;
  for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const vec2d_t a = polygon[j], d = polygon[i] - polygon[j];
    double t = ((x - a.x) * d.x + (y - a.y) * d.y) / d.lengthSquared();
    // Held to 0..1, so that a point beyond an end of the edge is measured to that corner and not
    // to the endless line.
    t = std::fmax(0, std::fmin(1, t));
    best = std::fmin(best, std::hypot(a.x + t * d.x - x, a.y + t * d.y - y));
  }
  return best;
}

}  // namespace

TEST(ScanFiller, RectangleRows) {
  scanFiller_t filler = fillerOf({{1, 1}, {5, 1}, {5, 4}, {1, 4}});
  const std::vector<std::string> expected = {"........", ".####...", ".####...", ".####...", "........"};
  for (int row = 0; row < 5; ++row) EXPECT_EQ(rowText(filler, 8, row), expected[row]) << row;
}

TEST(ScanFiller, EdgesAndVerticesOnTheScanLine) {
  // The top edge lies on the scan line of row 2 (y = 2.5): no crossing there, whether the
  // row below was filled first or not.
  scanFiller_t level = fillerOf({{1, 1}, {6, 1}, {6, 2.5}, {1, 2.5}});
  EXPECT_EQ(rowText(level, 8, 1), ".#####..");
  EXPECT_EQ(rowText(level, 8, 2), "........");
  // Back to an earlier row: the result must not depend on the rows filled before.
  EXPECT_EQ(rowText(level, 8, 1), ".#####..");
  scanFiller_t fresh = fillerOf({{1, 1}, {6, 1}, {6, 2.5}, {1, 2.5}});
  EXPECT_EQ(rowText(fresh, 8, 2), "........");
  // Nor does a bottom edge: its ends only touch the line.
  scanFiller_t bottom = fillerOf({{1, 1.5}, {6, 1.5}, {6, 4}, {1, 4}});
  EXPECT_EQ(rowText(bottom, 8, 1), "........");
  EXPECT_EQ(rowText(bottom, 8, 2), ".#####..");
  // A peak touching the scan line adds no crossing.
  scanFiller_t peak = fillerOf({{0, 0}, {8, 0}, {4, 2.5}});
  EXPECT_EQ(rowText(peak, 8, 2), "........");
  // A vertex where the outline passes through the scan line adds one.
  scanFiller_t through = fillerOf({{0, 0}, {6, 0}, {6, 5}, {0, 5}, {1, 2.5}});
  // The line y = 2.5 meets the outline at the vertex x = 1 and at x = 6. Counted twice or not at
  // all, the vertex would leave an odd number of crossings.
  EXPECT_EQ(rowText(through, 8, 2), ".#####..");
  // At y = 1.5 the left side stands at x = 0.6, past the centre 0.5 of column 0, which stays
  // empty.
  EXPECT_EQ(rowText(through, 8, 1), ".#####..");
  EXPECT_EQ(rowText(through, 8, 3), ".#####..");
}

TEST(ScanFiller, NarrowSpansAndClipping) {
  // No pixel centre lies between 2.2 and 2.4, yet a span this narrow still has to fill the pixel
  // it falls in.
  scanFiller_t sliver = fillerOf({{2.2, 0}, {2.4, 0}, {2.4, 4}, {2.2, 4}});
  EXPECT_EQ(rowText(sliver, 6, 1), "..#...");
  scanFiller_t wide = fillerOf({{-3, 0}, {12, 0}, {12, 3}, {-3, 3}});
  EXPECT_EQ(rowText(wide, 8, 1), "########");
  scanFiller_t left = fillerOf({{-9, 0}, {-2, 0}, {-2, 3}, {-9, 3}});
  EXPECT_EQ(rowText(left, 8, 1), "........");
  scanFiller_t right = fillerOf({{9, 0}, {12, 0}, {12, 3}, {9, 3}});
  EXPECT_EQ(rowText(right, 8, 1), "........");
}

TEST(ScanFiller, MatchesTheInsideOfRandomPolygonsInAnyRowOrder) {
  std::mt19937 random(3);
  std::uniform_real_distribution<double> radius(6, 14);
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<vec2d_t> polygon;
    for (int i = 0; i < 9; ++i) {
      const double t = 2 * M_PI * i / 9, r = radius(random);
      // Radii of 6 to 14 about (16, 15) keep the corners inside the 32 units that 64 half-unit
      // pixels cover from (2, 1).
      polygon.push_back({16 + r * std::cos(t) + 0.013, 15 + r * std::sin(t) + 0.021});
    }
    scanFiller_t filler;
    // Pixels of half a unit, from (2, 1).
    filler.origin = {2.0f, 1.0f};
    filler.scale = {0.5f, 0.5f};
    filler.addPolygon(polygon.data(), polygon.size(), 1);
    std::vector<int> order;
    for (int row = 0; row < 64; ++row) order.push_back(row);
    // Odd trials take the rows in random order, even ones upwards.
    if (trial % 2) std::shuffle(order.begin(), order.end(), random);
    for (int row : order) {
      std::vector<uint8_t> buffer(64, 0);
      filler.fillRow(buffer.data(), 64, row);
      const double y = (row + 0.5) * 0.5 + 1.0;
      for (int x = 0; x < 64; ++x) {
        const double cx = (x + 0.5) * 0.5 + 2.0;
        if (inside(polygon, cx, y)) {
          EXPECT_EQ(buffer[x], 1) << trial << " " << x << "," << row;
        } else if (buffer[x]) {
          // A filled pixel whose centre is outside is allowed only within one pixel side, 0.5, of
          // the outline.
          EXPECT_LE(distanceToOutline(polygon, cx, y), 0.5) << trial << " " << x << "," << row;
        }
      }
    }
  }
}

TEST(ScanFiller, SeveralPolygonsAndValues) {
  scanFiller_t filler;
  const std::vector<vec2d_t> a = {{0, 0}, {3, 0}, {3, 2}, {0, 2}};
  const std::vector<vec2d_t> b = {{5, 0}, {7, 0}, {7, 2}, {5, 2}};
  filler.addPolygon(a.data(), a.size(), 1);
  filler.addPolygon(b.data(), b.size(), 2);
  // The second polygon's value 2 shows as '?'.
  EXPECT_EQ(rowText(filler, 8, 0), "###..??.");
  EXPECT_EQ(filler.polygons[1].min.x, 5.0f);
  EXPECT_EQ(filler.polygons[1].max.y, 2.0f);
}

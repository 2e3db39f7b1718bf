// Triangles that cannot cover a pixel centre are left out of a large model's draw; every other
// triangle stays, in its strip's order and with the vertex order OpenGL gives it there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "coveringTriangles.h"

namespace {

constexpr int kViewport[4] = {0, 0, 100, 80};

struct coverCase_t {
  const char* what;
  double x[3], y[3];
  bool mayCover;
};

// Model coordinates that are window coordinates of kViewport (z 0), w = 1 - z.
windowProjection_t windowCoordinates() {
  windowProjection_t p{};
  p.modelToClip[0] = 2.0 / kViewport[2];
  p.modelToClip[5] = 2.0 / kViewport[3];
  p.modelToClip[10] = 1;
  p.modelToClip[11] = -1;
  p.modelToClip[12] = -1;
  p.modelToClip[13] = -1;
  p.modelToClip[15] = 1;
  std::copy(kViewport, kViewport + 4, p.viewport);
  return p;
}

}  // namespace

TEST(coveringTriangles, OnlyATriangleSurelyMissingEveryPixelCentreIsLeftOut) {
  const coverCase_t cases[] = {
      {"smaller than a pixel, between centres", {10.6, 10.9, 10.6}, {10.6, 10.6, 10.9}, false},
      {"smaller than a pixel, over a centre", {10.4, 10.7, 10.4}, {10.4, 10.4, 10.7}, true},
      {"the same, turned the other way", {10.4, 10.4, 10.7}, {10.4, 10.7, 10.4}, true},
      {"a centre in its box but outside it", {10.0, 10.9, 10.0}, {10.0, 10.0, 10.9}, false},
      {"a centre 0.01 pixel beyond an edge", {10.49, 10.49, 9.8}, {10.0, 11.0, 10.5}, true},
      {"a centre 0.05 pixel beyond an edge", {10.45, 10.45, 9.8}, {10.0, 11.0, 10.5}, false},
      {"no area, through a centre", {10.0, 11.0, 10.5}, {10.5, 10.5, 10.5}, true},
      {"no area, between centres", {10.0, 11.0, 10.5}, {10.8, 10.8, 10.8}, false},
      {"a long thin one over centres", {5.0, 40.0, 5.0}, {10.45, 10.55, 10.5}, true},
      {"larger than a few pixels", {10.0, 30.0, 10.0}, {10.0, 10.0, 30.0}, true},
      {"over a centre left of the viewport", {-0.6, -0.3, -0.6}, {10.4, 10.4, 10.7}, false},
      {"over the last column's centre", {99.4, 99.7, 99.4}, {10.4, 10.4, 10.7}, true},
      {"over a centre above the viewport", {10.4, 10.7, 10.4}, {80.4, 80.4, 80.7}, false},
      {"not a number", {10.6, NAN, 10.6}, {10.6, 10.6, 10.9}, true},
      {"far off", {1e9, 1e9 + 0.3, 1e9}, {10.6, 10.6, 10.9}, true},
  };
  for (const coverCase_t& c : cases)
    EXPECT_EQ(mayCoverPixelCentre(c.x, c.y, kViewport), c.mayCover) << c.what;
}

TEST(coveringTriangles, KeptTrianglesComeInStripOrderWithEverySecondTurned) {
  // Strip 0 (vertices 0-4): triangle 0 covers centre (10.5, 10.5), triangle 1 covers none,
  // triangle 2 covers (10.5, 11.5). Strip 1 (5-6) is too short to hold one. Strip 2 (7-10):
  // two large triangles, the second turned.
  const float positions[] = {10.4f, 10.4f, 0,  10.7f, 10.4f, 0,  10.4f, 10.7f, 0, 10.9f, 10.9f, 0,
                             10.5f, 12.0f, 0,  1, 1, 0,        2, 2, 0,
                             20, 20, 0,        30, 20, 0,      20, 30, 0,       30, 30, 0};
  const int firsts[] = {0, 5, 7};
  const int counts[] = {5, 2, 4};
  std::vector<uint32_t> indices{99};  // appended to
  const coveredBox_t box =
      appendCoveringTriangles(positions, firsts, counts, 3, windowCoordinates(), indices);
  EXPECT_EQ(indices, (std::vector<uint32_t>{99, 0, 1, 2, 2, 3, 4, 7, 8, 9, 9, 8, 10}));
  EXPECT_FALSE(box.unbounded);
  EXPECT_NEAR(box.low[0], 10.4, 1e-5);
  EXPECT_NEAR(box.low[1], 10.4, 1e-5);
  EXPECT_NEAR(box.high[0], 30, 1e-5);
  EXPECT_NEAR(box.high[1], 30, 1e-5);
}

TEST(coveringTriangles, ATriangleReachingBehindTheEyeIsKeptAndBoundsNothing) {
  // The third vertex lies behind the eye (w = 1 - z = -1); the first triangle alone would
  // cover no centre.
  const float positions[] = {10.6f, 10.6f, 0, 10.9f, 10.6f, 0, 10.6f, 10.9f, 2};
  const int firsts[] = {0};
  const int counts[] = {3};
  std::vector<uint32_t> indices;
  const coveredBox_t box =
      appendCoveringTriangles(positions, firsts, counts, 1, windowCoordinates(), indices);
  EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_TRUE(box.unbounded);
  EXPECT_FALSE(box.isEmpty());
}

TEST(coveringTriangles, NothingKeptLeavesAnEmptyBox) {
  const float positions[] = {10.6f, 10.6f, 0, 10.9f, 10.6f, 0, 10.6f, 10.9f, 0};
  const int firsts[] = {0};
  const int counts[] = {3};
  std::vector<uint32_t> indices;
  const coveredBox_t box =
      appendCoveringTriangles(positions, firsts, counts, 1, windowCoordinates(), indices);
  EXPECT_TRUE(indices.empty());
  EXPECT_TRUE(box.isEmpty());
}

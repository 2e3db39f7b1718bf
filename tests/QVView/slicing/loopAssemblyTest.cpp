/*
 * Checks how loose line segments become simplified closed loops, along with the angle, cone and
 * matrix helpers around that. The loop tests build outlines from unit pixel sides, in several
 * cases shuffle them and turn some round, and run them through assembleLoops; others hand ready
 * chains straight to simplifyLoops. Results are judged by geometry rather than by exact vertices,
 * since a loop may start anywhere: ends must meet, the signed area gives size and direction, and
 * input corners must stay close to the loop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>
#include <numbers>

#include "angleRange.h"
#include "loopAssembly.h"
#include "matrix3d.h"
#include "quadSegm.h"

namespace {

// Takes y before x, as atan2 does.
double degrees(double y, double x) { return std::atan2(y, x) * 180.0 / std::numbers::pi; }

// Unit pixel sides from a to b, one per step, as the raster tracer gives them.
void addPixelSides(segmentPath_t& out, vec2d_t a, const vec2d_t& b) {
  // The sum of both distances is the number of unit steps only for an axis-parallel side of whole
  // length. From (0, 0) to (2, 1) it would give three steps: a diagonal one, a level one and one
  // of zero length.
  const double steps = std::fabs(b.x - a.x) + std::fabs(b.y - a.y);
  for (int i = 0; i < static_cast<int>(steps); ++i) {
    // Each difference of comparisons is the sign -1, 0 or 1; adding 0.0 makes it a double, which
    // the braces need to avoid a narrowing conversion.
    const vec2d_t step = {(b.x > a.x) - (b.x < a.x) + 0.0, (b.y > a.y) - (b.y < a.y) + 0.0};
    out.push_back(twoDsegm_t::makeLine(a, a + step));
    a = a + step;
  }
}

// Shuffled and some turned round, as the closer must cope with any order.
segmentPath_t shuffled(segmentPath_t segments, unsigned seed) {
  std::mt19937 random(seed);
  std::shuffle(segments.begin(), segments.end(), random);
  // Turning every third segment after the shuffle makes the seed decide which sides run backwards
  // too.
  for (std::size_t i = 0; i < segments.size(); i += 3) segments[i]->reverse();
  return segments;
}

// Shoelace sum, positive for a counter-clockwise loop: (0, 0), (1, 0), (0, 1) gives (0 + 1 + 0) /
// 2 = 0.5. An arc would count as its chord.
double signedArea(const segmentPath_t& loop) {
  double s = 0;
  for (const twoDsegm_t& seg : loop) s += seg.begPoint().x * seg.endPoint().y - seg.endPoint().x * seg.begPoint().y;
  return s / 2;
}

void expectClosed(const segmentPath_t& loop) {
  // A failed ASSERT leaves only this helper, not the calling test; here it keeps an empty loop
  // from passing unchecked.
  ASSERT_FALSE(loop.empty());
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const vec2d_t end = loop[i].endPoint();
    // The modulo pairs the last segment's end with the first one's start.
    const vec2d_t next = loop[(i + 1) % loop.size()].begPoint();
    EXPECT_NEAR(end.x, next.x, 1e-9);
    EXPECT_NEAR(end.y, next.y, 1e-9);
  }
}

// Projects p onto the line and clamps to the segment: for p (5, 4) and a segment from (0, 0) to
// (2, 0), t = 10 / 4 is cut to 1 and the distance to (2, 0) is 5. A segment of zero length keeps t
// at 0, which avoids dividing by zero and measures to a.
double distanceToLoopSegment(const vec2d_t& p, const vec2d_t& a, const vec2d_t& b) {
  const vec2d_t d = b - a;
  const double len2 = d.lengthSquared();
  double t = len2 > 0 ? ((p.x - a.x) * d.x + (p.y - a.y) * d.y) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::sqrt((p - (a + d * t)).lengthSquared());
}

// An empty loop gives infinity, so every upper bound on the distance fails for it.
double distanceToLoop(const vec2d_t& p, const segmentPath_t& loop) {
  double best = INFINITY;
  for (const twoDsegm_t& s : loop) best = std::min(best, distanceToLoopSegment(p, s.begPoint(), s.endPoint()));
  return best;
}

// The last corner is joined back to the first, so two corners give a line there and back.
segmentPath_t polygon(const std::vector<vec2d_t>& corners) {
  segmentPath_t loop;
  for (std::size_t i = 0; i < corners.size(); ++i)
    loop.push_back(twoDsegm_t::makeLine(corners[i], corners[(i + 1) % corners.size()]));
  return loop;
}

}  // namespace

TEST(DegreeAngle, ReducesIntoTheHalfOpenTurn) {
  const struct {
    double in, stored;
  } rows[] = {{-180, 180}, {540, 180}, {-190, 170}, {180, 180}, {181, -179}, {-179, -179},
              {0, 0},      {720, 0},   {-540, 180}, {359, -1}};
  for (const auto& r : rows) EXPECT_DOUBLE_EQ(degreeAngle_t(r.in).value(), r.stored) << r.in;
  EXPECT_TRUE(degreeAngle_t::undefined().isUndefined());
  // -180 is stored as 180 and must not be confused with the undefined angle.
  EXPECT_FALSE(degreeAngle_t(-180.0).isUndefined());
}

// Negative sweeps gain whole turns, so -390 + 720 = 330, while anything above a turn is capped:
// 400 becomes 360, not 40. A full turn stays 360 and does not collapse to 0.
TEST(AngleRange, SweepIsBroughtIntoOneTurn) {
  const struct {
    double sweep, stored;
  } rows[] = {{-30, 330}, {400, 360}, {-390, 330}, {360, 360}, {0, 0}, {45, 45}};
  for (const auto& r : rows) EXPECT_DOUBLE_EQ(angleRange_t(10.0, r.sweep).sweep(), r.stored) << r.sweep;
  EXPECT_DOUBLE_EQ(angleRange_t(-180.0, 5).start(), 180);
}

// Both ends belong to the range. 170 + 20 = 190 is the same direction as -170, so -175 and -170
// are inside and -169 is not; a zero sweep still contains its start.
TEST(AngleRange, ContainsAcrossTheHalfTurn) {
  const struct {
    double start, sweep, angle;
    bool inside;
  } rows[] = {
      {170, 20, 175, true},  {170, 20, 180, true},   {170, 20, -175, true}, {170, 20, -170, true},
      {170, 20, -169, false}, {170, 20, 169, false}, {-10, 20, 5, true},    {-10, 20, -11, false},
      {-10, 20, 10, true},    {0, 360, 180, true},   {0, 360, -179.9, true}, {90, 0, 90, true},
      {90, 0, 90.001, false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(angleRange_t(r.start, r.sweep).contains(r.angle), r.inside) << r.start << "+" << r.sweep << " " << r.angle;
}

TEST(AngleRange, NarrowsToTheCornersOfEachSquare) {
  angleRange_t cone;
  // Along +x: the corners below and above the point bound the cone.
  ASSERT_TRUE(cone.narrowTowards({10, 0}, 1));
  EXPECT_NEAR(cone.start(), degrees(-1, 9), 1e-12);
  EXPECT_NEAR(cone.sweep(), 2 * degrees(1, 9), 1e-12);
  // The lowest corner of this square, (11, 2), lies at about 10.3 degrees, above the cone's end at
  // 6.3. With no overlap the call returns false and must leave the cone as it was.
  EXPECT_FALSE(cone.narrowTowards({10, 3}, 1));
  EXPECT_NEAR(cone.sweep(), 2 * degrees(1, 9), 1e-12);

  // Along -x, where the cone wraps past the half turn.
  cone = angleRange_t();
  ASSERT_TRUE(cone.narrowTowards({-10, 0}, 1));
  // The cone starts at about 173.7 degrees and ends at 186.3, so its end as a reduced angle is
  // smaller than its start.
  EXPECT_NEAR(cone.start(), degrees(1, -9), 1e-12);
  EXPECT_NEAR(cone.sweep(), 2 * degrees(1, 9), 1e-12);
  // The clockwise corner (-21, -1) lies past the half turn, the other (-19, -3) outside:
  // the cone runs from the first to the old end.
  ASSERT_TRUE(cone.narrowTowards({-20, -2}, 1));
  EXPECT_NEAR(cone.start(), degrees(-1, -21), 1e-12);
  // Both ends are put on the same turn before subtracting: 186.34 - (-177.27 + 360) is about 3.6
  // degrees.
  EXPECT_NEAR(cone.sweep(), (180 + degrees(1, 9)) - (degrees(-1, -21) + 360), 1e-9);
  EXPECT_LT(cone.sweep(), 5);
}

TEST(AngleRange, ChebyshevLengthIsTheLargerComponent) {
  EXPECT_EQ(chebyshevLength({-3, 2}), 3);
  EXPECT_EQ(chebyshevLength({0.5, -4}), 4);
}

TEST(Matrix3, ProductsReadRowByRow) {
  // Row-major A = [1 2 0; 0 1 0; 0 0 1], B = [1 0 0; 3 1 0; 0 0 1]: A·B = [7 2 0; 3 1 0; 0 0 1],
  // B·A = [1 2 0; 3 7 0; 0 0 1].
  matrix3d_t a, b;
  const double rowsA[9] = {1, 2, 0, 0, 1, 0, 0, 0, 1};
  const double rowsB[9] = {1, 0, 0, 3, 1, 0, 0, 0, 1};
  std::copy(rowsA, rowsA + 9, a.m);
  std::copy(rowsB, rowsB + 9, b.m);
  const double expected[9] = {7, 2, 0, 3, 1, 0, 0, 0, 1};
  const matrix3d_t product = matrix3Product(a, b);
  matrix3d_t into;
  matrix3ProductInto(a, b, into);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(product.m[i], expected[i]) << i;
    EXPECT_EQ(into.m[i], expected[i]) << i;
  }
  // A·v into every third element: A·(1, 1, 1) = (3, 1, 1).
  const double v[3] = {1, 1, 1};
  double column[9] = {};
  matrix3ColumnProduct(a, v, column);
  EXPECT_EQ(column[0], 3);
  EXPECT_EQ(column[3], 1);
  EXPECT_EQ(column[6], 1);
  // Element 1 belongs to the next column and has to keep its zero.
  EXPECT_EQ(column[1], 0);
}

// Modes outside 0 to 2 get the same 8.0 as mode 1.
TEST(LoopAssembly, ModeTolerances) {
  const struct {
    int mode;
    double tolerance;
  } rows[] = {{0, 1.0}, {1, 8.0}, {2, 15.0}, {3, 8.0}, {-1, 8.0}};
  for (const auto& r : rows) EXPECT_EQ(simplifyTolerance(r.mode), r.tolerance) << r.mode;
}

TEST(LoopAssembly, StaircaseOfSlopeOneThirdBecomesOneLine) {
  // A right triangle whose hypotenuse is a pixel staircase: 3 left, 1 down.
  segmentPath_t sides;
  addPixelSides(sides, {0, 0}, {30, 0});
  addPixelSides(sides, {30, 0}, {30, 10});
  vec2d_t at = {30, 10};
  // Ten steps of 3 left and 1 down lead from (30, 10) back to (0, 0), which closes the outline.
  for (int step = 0; step < 10; ++step) {
    addPixelSides(sides, at, at + vec2d_t{-3, 0});
    addPixelSides(sides, at + vec2d_t{-3, 0}, at + vec2d_t{-3, -1});
    at = at + vec2d_t{-3, -1};
  }
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    std::vector<segmentPath_t> loops;
    // Mode 0 allows one pixel of deviation; the pixel size of 0.1 and the offset (5, -3) are
    // applied to the result.
    assembleLoops(shuffled(sides, seed), loops, 0, {0.1, {5, -3}});
    ASSERT_EQ(loops.size(), 1u);
    const segmentPath_t& loop = loops[0];
    // Three sides, or four when the loop starts inside one of them.
    EXPECT_LE(loop.size(), 4u);
    EXPECT_GE(loop.size(), 3u);
    expectClosed(loop);
    // The triangle has 150 square pixels, or 1.5 after scaling by 0.1 twice. The staircase runs
    // outside the hypotenuse and adds 10 * 1.5 pixels, up to 1.65, hence the wide margin. A
    // clockwise loop would come out negative and fail.
    EXPECT_NEAR(signedArea(loop), 0.5 * 3.0 * 1.0, 0.2);
    for (const twoDsegm_t& side : sides) {
      const vec2d_t corner = side.begPoint() * 0.1 + vec2d_t{5, -3};
      // The tolerance acts as half the side of a square, whose corner is the square root of 2
      // times further away.
      EXPECT_LE(distanceToLoop(corner, loop), 0.1 * std::sqrt(2.0) + 1e-9);
    }
  }
}

TEST(LoopAssembly, ShuffledSegmentsComeOutClosedAndCounterClockwise) {
  // A square with a square hole, both given clockwise.
  segmentPath_t sides;
  addPixelSides(sides, {0, 0}, {0, 40});
  addPixelSides(sides, {0, 40}, {40, 40});
  addPixelSides(sides, {40, 40}, {40, 0});
  addPixelSides(sides, {40, 0}, {0, 0});
  addPixelSides(sides, {10, 10}, {10, 20});
  addPixelSides(sides, {10, 20}, {20, 20});
  addPixelSides(sides, {20, 20}, {20, 10});
  addPixelSides(sides, {20, 10}, {10, 10});
  std::vector<segmentPath_t> loops;
  assembleLoops(shuffled(sides, 7), loops, 0, {1.0, {0, 0}});
  ASSERT_EQ(loops.size(), 2u);
  std::vector<double> areas;
  for (const segmentPath_t& loop : loops) {
    expectClosed(loop);
    EXPECT_LE(loop.size(), 5u);
    areas.push_back(signedArea(loop));
  }
  // Corners may be cut by up to the tolerance of one pixel along each side.
  std::sort(areas.begin(), areas.end());
  // Sorting puts the hole first. Its area is expected positive too: holes are not turned the
  // opposite way to outlines.
  EXPECT_NEAR(areas[0], 100, 4 * 10);
  EXPECT_NEAR(areas[1], 1600, 4 * 40);
  for (const twoDsegm_t& side : sides) {
    const vec2d_t corner = side.begPoint();
    // Nothing tells which loop a corner came from, so the nearer one counts.
    EXPECT_LE(std::min(distanceToLoop(corner, loops[0]), distanceToLoop(corner, loops[1])), std::sqrt(2.0) + 1e-9);
  }
}

TEST(LoopAssembly, SmallLoopsAndOpenChains) {
  std::vector<segmentChain_t> chains;
  chains.push_back(polygon({{0, 0}, {1, 0}, {0, 1}}));
  // A degenerate triangle passes as it is.
  chains.push_back(polygon({{0, 0}, {0, 0}, {0, 0}}));
  chains.push_back(polygon({{0, 0}, {1, 0}}));
  chains.push_back({twoDsegm_t::makeLine({0, 0}, {0, 0})});
  std::vector<segmentPath_t> loops;
  // Three segments are enough to pass even when they are no larger than the tolerance; the chains
  // of two and one give no loop, so two of the four remain.
  simplifyLoops(chains, 1.0, loops);
  ASSERT_EQ(loops.size(), 2u);
  EXPECT_EQ(loops[0].size(), 3u);
  EXPECT_EQ(loops[1].size(), 3u);

  // A chain that does not close is no loop.
  segmentPath_t open;
  addPixelSides(open, {0, 0}, {20, 0});
  addPixelSides(open, {20, 0}, {20, 20});
  loops.clear();
  assembleLoops(open, loops, 0, {1.0, {0, 0}});
  EXPECT_TRUE(loops.empty());
  assembleLoops({}, loops, 1, {1.0, {0, 0}});
  EXPECT_TRUE(loops.empty());
}

TEST(LoopAssembly, LoopWithinTheToleranceLeavesNothing) {
  segmentPath_t sides;
  addPixelSides(sides, {0, 0}, {1, 0});
  addPixelSides(sides, {1, 0}, {1, 1});
  addPixelSides(sides, {1, 1}, {0, 1});
  addPixelSides(sides, {0, 1}, {0, 0});
  std::vector<segmentPath_t> loops;
  // Unlike a chain of three segments, this one of four is simplified, and each corner lies within
  // one pixel of the others in x and y.
  assembleLoops(sides, loops, 0, {1.0, {0, 0}});
  EXPECT_TRUE(loops.empty());
}

TEST(LoopAssembly, ArcsEndARunAndAreCopied) {
  // A half disc: the diameter as pixel sides, the half circle as one arc.
  segmentPath_t loop;
  addPixelSides(loop, {-20, 0}, {20, 0});
  // The arc starts at angle 0, the point (20, 0) where the diameter ends, and sweeps 180 degrees
  // back to (-20, 0).
  loop.push_back(twoDsegm_t(std::make_unique<quadSegmBody_t>(vec2d_t{0, 0}, 20.0, degreeAngle_t(0.0), 180.0)));
  std::vector<segmentPath_t> loops;
  simplifyLoops({loop}, 1.0, loops);
  ASSERT_EQ(loops.size(), 1u);
  // The forty pixel sides merge into one line, but the run stops at the arc, which is not
  // flattened.
  ASSERT_EQ(loops[0].size(), 2u);
  EXPECT_TRUE(loops[0][0]->isLine());
  EXPECT_TRUE(loops[0][1]->isArc());
  EXPECT_EQ(loops[0][1]->lenDegrees(), 180.0);
  expectClosed(loops[0]);
}

TEST(LoopAssembly, EveryCornerStaysWithinTheToleranceInEveryDirection) {
  // Noisy polygons turned every way, so that runs cross the half turn of the cone.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> noise(-0.7, 0.7);
  for (int turn = 0; turn < 24; ++turn) {
    for (double tolerance : {1.0, 3.0}) {
      // 24 turns of 15 degrees cover the full circle.
      const double angle = turn * 15.0 * std::numbers::pi / 180.0;
      std::vector<vec2d_t> corners;
      for (int i = 0; i < 120; ++i) {
        const double t = 2 * std::numbers::pi * i / 120;
        // The generator is not reseeded, so each turn and tolerance gets its own noise on a
        // three-lobed outline.
        const double r = 60 + 10 * std::sin(3 * t) + noise(random);
        const vec2d_t p = {r * std::cos(t), r * std::sin(t)};
        corners.push_back({p.x * std::cos(angle) - p.y * std::sin(angle), p.x * std::sin(angle) + p.y * std::cos(angle)});
      }
      std::vector<segmentPath_t> loops;
      simplifyLoops({polygon(corners)}, tolerance, loops);
      ASSERT_EQ(loops.size(), 1u);
      expectClosed(loops[0]);
      // Without this, returning the polygon unchanged would meet the distance bound.
      EXPECT_LT(loops[0].size(), corners.size());
      for (const vec2d_t& c : corners)
        EXPECT_LE(distanceToLoop(c, loops[0]), tolerance * std::sqrt(2.0) + 1e-9) << turn;
    }
  }
}

TEST(LoopAssembly, PointsThatAreNotNumbersEndWithoutHanging) {
  std::vector<segmentPath_t> loops;
  simplifyLoops({polygon({{0, 0}, {10, 0}, {NAN, 5}, {10, 10}, {0, 10}})}, 1.0, loops);
  // Comparisons with NaN are false, which could keep a loop from reaching its end condition. Only
  // the return and the number of loops are checked, as the shape has no defined answer.
  EXPECT_LE(loops.size(), 1u);
}

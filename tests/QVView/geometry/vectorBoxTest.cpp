/*
 * Checks the arithmetic of small vectors and axis-aligned boxes against values worked out by hand.
 * Many vector operations write into a destination given by the caller, so one result variable is
 * reused from check to check. Boxes are held as the sum and the absolute difference of two
 * opposite corners, and the empty box is a byte pattern, not a range of coordinates. The two
 * helpers follow from that: one looks at raw bytes, the other compares components to within
 * rounding.
 */
#include <gtest/gtest.h>

#include "box2d.h"
#include "box3d.h"
#include "vec3d.h"

#include <cfloat>
#include <cstring>

namespace {

// Bytes are compared because a double made of 0xFF bytes is a NaN, which is unequal even to
// itself, so comparing the fields could not recognise the pattern.
bool allBytesFF(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0xFF) return false;
  return true;
}

void expectVec(const vec3d_t& v, double x, double y, double z) {
  EXPECT_DOUBLE_EQ(v.x, x);
  EXPECT_DOUBLE_EQ(v.y, y);
  EXPECT_DOUBLE_EQ(v.z, z);
}

}  // namespace

TEST(Vec3d, ArithmeticIntoDestinations) {
  const vec3d_t a{1, 2, 3}, b{4, -5, 6};
  vec3d_t r;
  a.add(b, r);
  expectVec(r, 5, -3, 9);
  a.subtract(b, r);
  expectVec(r, -3, 7, -3);
  b.absolute(r);
  expectVec(r, 4, 5, 6);
  a.scale(2, r);
  expectVec(r, 2, 4, 6);
  a.divide(2, r);
  expectVec(r, 0.5, 1, 1.5);
  EXPECT_DOUBLE_EQ(a.dot(b), 4 - 10 + 18);
  EXPECT_DOUBLE_EQ(b.maxAbsComponent(), 6);
  EXPECT_DOUBLE_EQ(a.lengthSquared(), 14);
  a.crossProduct(b, r);
  expectVec(r, 2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4);
  // Writing the cross product over an operand must not corrupt it half-way.
  vec3d_t c = a;
  // If x were stored before the rest was computed, y would use 27 in place of 1 and come out as 3
  // · 4 - 27 · 6 = -150, not 6.
  c.crossProduct(b, c);
  expectVec(c, 27, 6, -13);
  double x, y, z;
  vec3d_t{1, 0, 0}.cross({0, 1, 0}, x, y, z);
  expectVec({x, y, z}, 0, 0, 1);
  vec3d_t s = a;
  s.scaleInPlace(-1);
  expectVec(s, -1, -2, -3);
}

TEST(Vec3d, NormalizeKeepsZeroAndAvoidsUnderflow) {
  vec3d_t zero{};
  zero.normalize();
  expectVec(zero, 0, 0, 0);
  // Squaring 1e-300 underflows to 0 and squaring 1e300 overflows to infinity, so a plain sum of
  // squares cannot give the length of these vectors.
  vec3d_t tiny{1e-300, 0, 0};
  tiny.normalize();
  expectVec(tiny, 1, 0, 0);
  vec3d_t tinyDiagonal{1e-300, 1e-300, 0};
  tinyDiagonal.normalize();
  EXPECT_NEAR(tinyDiagonal.x, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(tinyDiagonal.y, std::sqrt(0.5), 1e-15);
  vec3d_t huge{1e300, -1e300, 1e300};
  huge.normalize();
  EXPECT_NEAR(huge.y, -1 / std::sqrt(3.0), 1e-15);
  // The reciprocal of 1e-310 is beyond the largest double, so multiplying by 1 / length would give
  // an infinity here instead of -1.
  vec2d_t tiny2{0, -1e-310};
  tiny2.normalize();
  EXPECT_EQ(tiny2.x, 0);
  EXPECT_EQ(tiny2.y, -1);
}

TEST(Vec3d, HomogeneousLineNormalisation) {
  struct Case {
    vec3d_t in;
    vec3d_t out;
  } cases[] = {
      {{2, -4, 8}, {0.5, -1, 2}},          // larger of |x|, |y| becomes 1
      {{0, 0, 5}, {0, 0, 1}},              // the line at infinity
      {{0, 0, -5}, {0, 0, -1}},            //
      {{0, 0, 0}, {0, 0, 0}},              // nothing to divide by
      {{1e-300, 0, 1e7}, {1e-300, 0, 1}},  // beyond the ratio: at infinity
      {{0x1p-900, 0, 1}, {1, 0, 0x1p900}},
      {{1, 0, -largeCoordinate}, {1, 0, -1}},  // exactly at the ratio
      {{1, 0, -largeCoordinate / 2}, {1, 0, -largeCoordinate / 2}},
  };
  // Exact comparison works because the rows either divide by a power of two or keep x and y and
  // reduce z to its sign.
  for (const Case& c : cases) {
    vec3d_t v = c.in;
    v.normalizeLine2d();
    EXPECT_EQ(v.x, c.out.x) << c.in.x << " " << c.in.y << " " << c.in.z;
    EXPECT_EQ(v.y, c.out.y);
    EXPECT_EQ(v.z, c.out.z);
  }
  // The divisor is now the length of (x, y), sqrt(9 + 16) = 5, so putting a point into the line
  // equation gives its signed distance.
  vec3d_t unit{3, 4, 10};
  unit.normalizeLine2dUnit();
  expectVec(unit, 0.6, 0.8, 2);

  // The line through (0, 1) and (2, 1) is y = 1 with the left side (upwards) positive.
  const vec3d_t line = vec3d_t::lineThroughPoints2d({0, 1}, {2, 1});
  expectVec(line, 0, 1, -1);
}

TEST(Vec3d, ToPoint2dTakesXAndY) {
  const qvGeoFpoint2d p = vec3d_t{1.5, -2, 9}.toPoint2d();
  EXPECT_EQ(p.x, 1.5);
  EXPECT_EQ(p.y, -2);
}

TEST(Vec2d, OperationsAndIntegerTruncation) {
  const vec2d_t a{1.5, -2.5}, b{0.5, 0.5};
  vec2d_t r;
  a.add(b, r);
  EXPECT_TRUE(r.equals({2, -2}));
  a.subtract(b, r);
  EXPECT_TRUE(r.equals({1, -3}));
  a.scale(2, r);
  EXPECT_TRUE(r.equals({3, -5}));
  a.divide(0.5, r);
  EXPECT_TRUE(r.equals({3, -5}));
  a.absolute(r);
  EXPECT_TRUE(r.equals({1.5, 2.5}));
  EXPECT_DOUBLE_EQ(a.lengthSquared(), 2.25 + 6.25);
  EXPECT_FALSE(a.equals({1.5, -2.5000001}));

  const intPoint2d_t ip = vec2d_t{2.9, -2.9}.toIntPoint();
  EXPECT_EQ(ip.x, 2);
  EXPECT_EQ(ip.y, -2);
  // 3e9 is above the 32-bit range and a NaN has no integer value; both give INT32_MIN.
  // 2147483647.5 still fits, since the fraction is cut off.
  const intPoint2d_t far = vec2d_t{3e9, std::nan("")}.toIntPoint();
  EXPECT_EQ(far.x, INT32_MIN);
  EXPECT_EQ(far.y, INT32_MIN);
  EXPECT_EQ((vec2d_t{2147483647.5, 0}.toIntPoint().x), 2147483647);
}

TEST(Box3d, EmptyBoxIsEveryByteFF) {
  box3d_t b;
  EXPECT_TRUE(allBytesFF(&b, sizeof b));
  EXPECT_TRUE(b.isEmpty());
  b = box3d_t::fromCorners({0, 0, 0}, {1, 1, 1});
  EXPECT_FALSE(b.isEmpty());
  b.makeEmpty();
  EXPECT_TRUE(allBytesFF(&b, sizeof b));

  // A NaN box that is not the pattern is not the empty box: emptiness is bytewise.
  box3d_t nanBox = box3d_t::fromCorners({0, 0, 0}, {1, 1, 1});
  nanBox.sum.x = std::nan("");
  EXPECT_FALSE(nanBox.isEmpty());

  // The fields of an empty box are NaN, so size() must treat that box apart to report zeros.
  expectVec(box3d_t().size(), 0, 0, 0);
}

TEST(Box3d, CornersInAnyOrder) {
  const vec3d_t p{3, -1, 2}, q{-2, 4, 2};
  const box3d_t a = box3d_t::fromCorners(p, q), b = box3d_t::fromCorners(q, p);
  // Sum and absolute difference do not depend on the order of the corners, so even the bytes
  // agree. The lower corner is (sum - extent) / 2, in x (1 - 5) / 2 = -2.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  expectVec(a.sum, 1, 3, 4);
  expectVec(a.extent, 5, 5, 0);
  expectVec(a.minCorner(), -2, -1, 2);
  expectVec(a.maxCorner(), 3, 4, 2);
  expectVec(a.size(), 5, 5, 0);
  const box3d_t point = box3d_t::fromCorners({1, 2, 3}, {1, 2, 3});
  expectVec(point.sum, 2, 4, 6);
  expectVec(point.extent, 0, 0, 0);
}

TEST(Box3d, Intersections) {
  const box3d_t a = box3d_t::fromCorners({0, 0, 0}, {2, 2, 2});
  const box3d_t b = box3d_t::fromCorners({1, -1, 1}, {3, 1, 5});
  // Each axis takes the larger lower bound and the smaller upper one: y runs from max(0, -1) = 0
  // to min(2, 1) = 1.
  const box3d_t ab = a.intersect(b);
  expectVec(ab.minCorner(), 1, 0, 1);
  expectVec(ab.maxCorner(), 2, 1, 2);

  EXPECT_TRUE(a.intersect(box3d_t()).isEmpty());
  EXPECT_TRUE(box3d_t().intersect(a).isEmpty());

  const box3d_t apart = box3d_t::fromCorners({2.5, 0, 0}, {3, 1, 1});
  // Only x is apart, 2.5 against 2, yet the whole result must become the empty pattern, with no y
  // or z overlap left in it.
  const box3d_t none = a.intersect(apart);
  EXPECT_TRUE(allBytesFF(&none, sizeof none));

  // Touching boxes share a face of zero thickness, which is a box, not the empty one.
  const box3d_t touching = box3d_t::fromCorners({2, 0, 0}, {3, 1, 1});
  const box3d_t face = a.intersect(touching);
  EXPECT_FALSE(face.isEmpty());
  expectVec(face.extent, 0, 1, 1);
}

TEST(Box2d, SameRulesInTwoDimensions) {
  box2d_t e;
  EXPECT_TRUE(allBytesFF(&e, sizeof e));
  const box2d_t a = box2d_t::fromCorners({2, 2}, {0, 0});
  EXPECT_TRUE(a.extent.equals({2, 2}));
  EXPECT_TRUE(a.sum.equals({2, 2}));
  EXPECT_TRUE(a.intersect(e).isEmpty());
  // x runs from 2 to 2 and y from 1 to 2, hence the extent (0, 1). Starting x at 2.1 instead
  // leaves no overlap.
  const box2d_t touch = a.intersect(box2d_t::fromCorners({2, 1}, {4, 5}));
  EXPECT_FALSE(touch.isEmpty());
  EXPECT_TRUE(touch.extent.equals({0, 1}));
  const box2d_t none = a.intersect(box2d_t::fromCorners({2.1, 1}, {4, 5}));
  EXPECT_TRUE(allBytesFF(&none, sizeof none));
  box2d_t m = a;
  m.makeEmpty();
  EXPECT_TRUE(m.isEmpty());
}

#include <gtest/gtest.h>

#include "plane3d.h"
#include "triangle3d.h"

#include <cmath>

namespace {

void expectVec(const vec3d_t& v, double x, double y, double z, double tol = 1e-12) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

}  // namespace

TEST(Plane3d, ThroughPointsGivesSignedDistance) {
  const plane3d_t pl = plane3d_t::throughPoints({0, 0, 2}, {1, 0, 2}, {0, 1, 2});
  EXPECT_DOUBLE_EQ(pl.a, 0);
  EXPECT_DOUBLE_EQ(pl.b, 0);
  EXPECT_DOUBLE_EQ(pl.c, 1);
  EXPECT_DOUBLE_EQ(pl.d, -2);
  EXPECT_DOUBLE_EQ(pl.distance({5, 7, 5}), 3);

  const plane3d_t tilted = plane3d_t::throughPoints({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const double k = 1 / std::sqrt(3.0);
  EXPECT_NEAR(tilted.a, k, 1e-15);
  EXPECT_NEAR(tilted.d, -k, 1e-15);
  EXPECT_NEAR(tilted.distance({0, 0, 0}), -k, 1e-15);
}

TEST(Plane3d, CollinearPointsGiveTheZeroPlane) {
  const plane3d_t pl = plane3d_t::throughPoints({0, 0, 0}, {1, 1, 1}, {3, 3, 3});
  EXPECT_EQ(pl.a, 0);
  EXPECT_EQ(pl.b, 0);
  EXPECT_EQ(pl.c, 0);
  EXPECT_EQ(pl.d, 0);
}

TEST(Plane3d, PlaneAtInfinityKeepsItsNormalAndAUnitD) {
  // Points at the coordinate of infinity: d is reduced to its sign instead of overflowing the
  // normalisation.
  const double L = largeCoordinate;
  const plane3d_t far = plane3d_t::throughPoints({0, 0, L}, {1, 0, L}, {0, 1, L});
  EXPECT_EQ(far.a, 0);
  EXPECT_EQ(far.b, 0);
  EXPECT_EQ(far.c, 1);
  EXPECT_EQ(far.d, -1);
  EXPECT_TRUE(std::isfinite(far.distance({0, 0, 0})));

  // Just short of the ratio the plane is still a finite one.
  const plane3d_t near = plane3d_t::throughPoints({0, 0, L / 2}, {1, 0, L / 2}, {0, 1, L / 2});
  EXPECT_EQ(near.c, 1);
  EXPECT_EQ(near.d, -L / 2);

  // The sign of d survives on the other side.
  const plane3d_t below = plane3d_t::throughPoints({0, 0, -L}, {1, 0, -L}, {0, 1, -L});
  EXPECT_EQ(below.c, 1);
  EXPECT_EQ(below.d, 1);
}

TEST(Ray3d, FromPointsAndNormalize) {
  const ray3d_t raw = ray3d_t::fromPoints({1, 2, 3}, {1, 2, 7});
  expectVec(raw.origin(), 1, 2, 3);
  expectVec(raw.dir(), 0, 0, 4);
  EXPECT_EQ(raw.point[3], 1);
  EXPECT_EQ(raw.direction[3], 0);

  const ray3d_t r = ray3d_t::throughPoints({1, 2, 3}, {1, 2, 7});
  expectVec(r.dir(), 0, 0, 1);
  expectVec(r.origin(), 1, 2, 0);  // the point nearest the origin
  EXPECT_EQ(r.point[3], 1);
  EXPECT_EQ(r.direction[3], 0);
}

TEST(Ray3d, ColumnsGivenInEitherOrderGiveTheSameRay) {
  ray3d_t normal = ray3d_t::fromPoints({3, -1, 2}, {5, 1, 3});
  ray3d_t swapped;
  for (int i = 0; i < 4; ++i) {
    swapped.point[i] = normal.direction[i];
    swapped.direction[i] = normal.point[i];
  }
  normal.normalize();
  swapped.normalize();
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(swapped.point[i], normal.point[i], 1e-12);
    EXPECT_NEAR(swapped.direction[i], normal.direction[i], 1e-12);
  }
  // A weighted point column is divided by its weight first.
  ray3d_t weighted{{2, 4, 6, 2}, {0, 0, 3, 0}};
  weighted.normalize();
  expectVec(weighted.origin(), 1, 2, 0);
  expectVec(weighted.dir(), 0, 0, 1);
}

TEST(Ray3d, IntersectPlane) {
  const plane3d_t floor = plane3d_t::throughPoints({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
  const ray3d_t down = ray3d_t::fromPoints({2, 3, 5}, {2, 4, 3});
  expectVec(down.intersectPlane(floor), 2, 5, 1);
  const ray3d_t parallel = ray3d_t::fromPoints({2, 3, 5}, {7, 3, 5});
  expectVec(parallel.intersectPlane(floor), 2, 3, 5);
  const ray3d_t onPlane = ray3d_t::fromPoints({2, 3, 1}, {2, 3, 4});
  expectVec(onPlane.intersectPlane(floor), 2, 3, 1);
}

TEST(Triangle3d, ReorderPutsTheMiddleZInP1) {
  struct Case {
    double z0, z1, z2;
    double e0, e1, e2;
  } cases[] = {
      {5, 9, 1, 1, 5, 9},  // p0 middle: (p2, p0, p1)
      {1, 5, 9, 1, 5, 9},  // already in the middle
      {1, 9, 5, 9, 5, 1},  // p2 middle: (p1, p2, p0)
      {5, 1, 9, 9, 5, 1},  // p1 lowest, p0 middle
      {9, 1, 5, 1, 5, 9},  // p1 lowest, p2 middle
      {5, 9, 5, 9, 5, 5},  // tie with p1 highest picks p2
      {5, 1, 5, 1, 5, 5},  // tie with p1 lowest picks p2
      {5, 5, 1, 5, 5, 1},  // p1 ties: nothing moves
  };
  for (const Case& c : cases) {
    const triangle3d_t t({0, 0, c.z0}, {1, 0, c.z1}, {0, 1, c.z2}, false);
    EXPECT_EQ(t.p0.z, c.e0) << c.z0 << " " << c.z1 << " " << c.z2;
    EXPECT_EQ(t.p1.z, c.e1);
    EXPECT_EQ(t.p2.z, c.e2);
  }
  // Rotating the order keeps the orientation: the normal does not change.
  const triangle3d_t kept({0, 0, 5}, {1, 0, 9}, {0, 1, 1}, true);
  const triangle3d_t moved({0, 0, 5}, {1, 0, 9}, {0, 1, 1}, false);
  EXPECT_EQ(kept.p1.z, 9);
  const vec3d_t n1 = kept.normal(), n2 = moved.normal();
  expectVec(n2, n1.x, n1.y, n1.z);
}

TEST(Triangle3d, NormalFourthCornerAndTransform) {
  triangle3d_t t;
  t.set({1, 0, 0}, {0, 0, 0}, {0, 1, 0});
  // (p2 - p1) x (p0 - p1) = (0, 1, 0) x (1, 0, 0) = (0, 0, -1)
  expectVec(t.normal(), 0, 0, -1);
  triangle3d_t ccw;
  ccw.set({0, 0, 0}, {2, 0, 0}, {0, 2, 0});
  expectVec(ccw.normal(), 0, 0, 4);  // outwards, twice the area
  expectVec(t.fourthCorner(), 1, 1, 0);
  matrix4d_t m(2.0);
  m.m[15] = 1;
  m.m[12] = 10;
  t.transform(m);
  expectVec(t.p0, 12, 0, 0);
  expectVec(t.p2, 10, 2, 0);
}

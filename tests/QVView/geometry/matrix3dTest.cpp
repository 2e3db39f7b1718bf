/*
 * Checks the 3x3 matrix, its cached-adjugate wrapper, the degree angle and the line equation
 * against hand-computed values and algebraic identities. Points are mapped as row vectors and
 * divided by their third coordinate, so a matrix and a multiple of it move points alike; several
 * tests lean on that. Results that must be bit-exact use EXPECT_EQ, while those that pass through
 * rounding get a tolerance. The tests share only two constant matrices, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "degreeAngle.h"
#include "lineEquation2d.h"
#include "matrix3d.h"

#include <cmath>
#include <cstring>

namespace {

// Fills the nine doubles in storage order. The list must not exceed nine values, because nothing
// bounds the index.
matrix3d_t fromValues(std::initializer_list<double> v) {
  matrix3d_t m(0.0);
  int i = 0;
  for (double e : v) m.m[i++] = e;
  return m;
}

// Both matrices have non-zero values at index 2 or 5, so the divisor varies from point to point
// and the perspective division is really exercised.
const matrix3d_t kA = fromValues({2, 0.5, 0.01, -1, 3, 0.02, 4, -2, 1});
const matrix3d_t kB = fromValues({1, 2, 0, 0, 1, 0.1, 3, 1, 2});

}  // namespace

TEST(Matrix3d, DeterminantAndScalar) {
  const matrix3d_t id;
  EXPECT_EQ(id.determinant(), 1);
  const matrix3d_t three(3.0);
  EXPECT_EQ(three.determinant(), 27);
  // A rotation-like block with a translation: determinant of the upper 2x2 times 1.
  const matrix3d_t m = fromValues({0, 2, 0, -2, 0, 0, 5, 7, 1});
  EXPECT_EQ(m.determinant(), 4);
  matrix3d_t n = m;
  // Every element is divided by the cube root of the determinant; the common factor cancels in the
  // perspective division, so mapped points stay put.
  n.normalizeDeterminant();
  EXPECT_NEAR(n.determinant(), 1, 1e-15);
  EXPECT_NEAR(n.transformPoint2d({1, 1}).x, m.transformPoint2d({1, 1}).x, 1e-14);
  // The determinant is -8 and its real cube root -2, so -8 becomes 4 and each 1 becomes -0.5: 4 *
  // -0.5 * -0.5 = 1.
  matrix3d_t negative = fromValues({-8, 0, 0, 0, 1, 0, 0, 0, 1});
  negative.normalizeDeterminant();
  EXPECT_NEAR(negative.determinant(), 1, 1e-15);
  EXPECT_NEAR(negative.m[0], 4, 1e-15);
  EXPECT_NEAR(negative.m[4], -0.5, 1e-15);
  matrix3d_t singular(0.0);
  singular.m[0] = 1;
  // A zero determinant has no usable scale, so the matrix must stay as it was.
  singular.normalizeDeterminant();
  EXPECT_EQ(singular.m[0], 1);
}

TEST(Matrix3d, ProductAppliesTheFirstOperandFirst) {
  const vec2d_t p{0.3, -0.7};
  const matrix3d_t ab = matrix3Product(kA, kB);
  const vec2d_t expected = kB.transformPoint2d(kA.transformPoint2d(p));
  const vec2d_t got = ab.transformPoint2d(p);
  EXPECT_NEAR(got.x, expected.x, 1e-13);
  EXPECT_NEAR(got.y, expected.y, 1e-13);
  matrix3d_t into = kA;
  // The output is also the first operand: the product must not read elements it has already
  // overwritten.
  matrix3ProductInto(into, kB, into);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(into.m[i], ab.m[i]);
}

TEST(Matrix3d, ProductReadRowMajorIsTheRowMajorProduct) {
  // The same nine doubles read row by row: row-major a·b comes out, row-major.
  double rowMajor[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += kA.m[3 * r + k] * kB.m[3 * k + c];
      rowMajor[3 * r + c] = s;
    }
  const matrix3d_t out = matrix3Product(kA, kB);
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(out.m[i], rowMajor[i]) << i;
}

TEST(Matrix3d, ColumnProductWritesEveryThirdDouble) {
  const double v[3] = {1, 2, 3};
  double out[9];
  for (double& d : out) d = -99;
  // A column here is three consecutive doubles, so the results are 5, 2.3 and 11, and the slots
  // between them must keep their -99.
  matrix3ColumnProduct(kB, v, out);
  // Column k of kB dotted with v.
  EXPECT_DOUBLE_EQ(out[0], 1 * 1 + 2 * 2 + 0 * 3);
  EXPECT_DOUBLE_EQ(out[3], 0 * 1 + 1 * 2 + 0.1 * 3);
  EXPECT_DOUBLE_EQ(out[6], 3 * 1 + 1 * 2 + 2 * 3);
  EXPECT_EQ(out[1], -99);
  EXPECT_EQ(out[8], -99);
}

TEST(Matrix3d, CofactorsTransposeAndLines) {
  const matrix3d_t adj = kA.adjugate();
  // A matrix times its adjugate is the determinant times the identity, here about 6.52 on the
  // diagonal.
  const matrix3d_t prod = matrix3Product(kA, adj);
  const double det = kA.determinant();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(prod.at(r, c), r == c ? det : 0, 1e-13);
  const matrix3d_t t = kA.transposed();
  matrix3d_t t2(0.0);
  kA.transposeCopy(t2);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(t.at(r, c), kA.at(c, r));
      EXPECT_EQ(t2.at(r, c), kA.at(c, r));
    }
  EXPECT_EQ(kA.minor2(0, 0).determinant(), kA.at(1, 1) * kA.at(2, 2) - kA.at(1, 2) * kA.at(2, 1));

  // A line of the target frame pulled back: a point lies on it after the map exactly when it
  // lies on the pulled-back line before.
  const vec3d_t line{1, -2, 0.5};
  const vec3d_t back = kA.transposeTimesVector(line);
  const vec2d_t p{0.25, 4};
  // The divisor that transformPoint2d applies to p, about 1.08. Multiplying by it undoes the
  // division, without which the two line values would differ by that factor.
  const double w = kA.m[2] * p.x + kA.m[5] * p.y + kA.m[8];
  const vec2d_t q = kA.transformPoint2d(p);
  EXPECT_NEAR(lineEquation2d_t::valueAt(line, q) * w, lineEquation2d_t::valueAt(back, p), 1e-12);
}

TEST(Transform2d, AdjugateIsComputedOnceAndDroppedOnRebuild) {
  transform2d_t t(kA);
  EXPECT_FALSE(t.hasCachedAdjugate());
  const matrix3d_t& adj = t.adjugate();
  EXPECT_TRUE(t.hasCachedAdjugate());
  // The same address shows that the second call returns the cached matrix.
  EXPECT_EQ(&t.adjugate(), &adj);
  const vec2d_t p{1.5, -0.5};
  // The adjugate is the inverse times the determinant, and that factor cancels for points, so it
  // brings p back without being divided.
  const vec2d_t back = adj.transformPoint2d(kA.transformPoint2d(p));
  EXPECT_NEAR(back.x, p.x, 1e-13);
  EXPECT_NEAR(back.y, p.y, 1e-13);
  t.setMatrix(kB);
  EXPECT_FALSE(t.hasCachedAdjugate());
  const vec2d_t back2 = t.adjugate().transformPoint2d(kB.transformPoint2d(p));
  EXPECT_NEAR(back2.x, p.x, 1e-13);
  EXPECT_NEAR(back2.y, p.y, 1e-13);
}

TEST(DegreeAngle, ReducesIntoTheHalfOpenTurn) {
  // Results lie in (-180, 180]: 190 - 360 = -170, while -180 and -540 both land on 180. NaN also
  // gives 180.
  struct Case {
    double in, out;
  } cases[] = {{0, 0},      {180, 180},   {-180, 180},  {190, -170},
               {-190, 170}, {540, 180},   {-540, 180},  {359, -1},
               {-181, 179}, {720.5, 0.5}, {-179, -179}, {std::nan(""), 180}};
  for (const Case& c : cases) EXPECT_EQ(degreeAngle_t(c.in).value(), c.out) << c.in;
  degreeAngle_t a;
  a.set(-900);
  EXPECT_EQ(a.value(), 180);
  EXPECT_FALSE(a.isUndefined());
}

TEST(DegreeAngle, UndefinedIsTheMarkerValueAndSpreads) {
  const degreeAngle_t u = degreeAngle_t::undefined();
  EXPECT_TRUE(u.isUndefined());
  // The marker lies just outside the reduced range, so no reduced angle can be mistaken for it.
  EXPECT_EQ(u.value(), -180);
  EXPECT_TRUE(degreeAngle_t::add(u, 10).isUndefined());
  EXPECT_TRUE(degreeAngle_t::subtract(10, u).isUndefined());
  EXPECT_EQ(degreeAngle_t::add(170, 20).value(), -170);
  EXPECT_EQ(degreeAngle_t::subtract(-170, 20).value(), 170);
  EXPECT_EQ(degreeAngle_t::subtract(10, 190).value(), 180);  // never -180
}

TEST(DegreeAngle, NormalizeReducesTheStoredValue) {
  degreeAngle_t a(10);
  // The return value is 0 in both cases here; the result is in the object. Reducing the marker
  // turns it into an ordinary 180, so the undefined state is lost.
  EXPECT_EQ(a.normalize(), 0);
  EXPECT_EQ(a.value(), 10);
  degreeAngle_t u = degreeAngle_t::undefined();
  EXPECT_EQ(u.normalize(), 0);
  EXPECT_EQ(u.value(), 180);
}

TEST(LineEquation2d, SignTellsTheSide) {
  const vec3d_t xIsOne{1, 0, -1};
  EXPECT_EQ(lineEquation2d_t::valueAt(xIsOne, {3, 7}), 2);
  EXPECT_EQ(lineEquation2d_t::valueAt(xIsOne, {1, -7}), 0);
  EXPECT_LT(lineEquation2d_t::valueAt(xIsOne, {0, 0}), 0);
}

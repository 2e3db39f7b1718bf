#include <gtest/gtest.h>

#include "quaternion.h"

#include <cmath>
#include <numbers>

namespace {

void expectTransformed(const vec3d_t& v, double x, double y, double z, double tol = 1e-12) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

matrix4d_t translation(double x, double y, double z) {
  matrix4d_t m(1.0);
  m.m[12] = x;
  m.m[13] = y;
  m.m[14] = z;
  return m;
}

matrix4d_t sampleProjective() {
  matrix4d_t m(0.0);
  const double v[16] = {2, 0.5, -1, 0.01, 0.3, 1.5, 0.2, -0.02, -0.4, 0.1, 3, 0.03, 4, -2, 1, 1};
  for (int i = 0; i < 16; ++i) m.m[i] = v[i];
  return m;
}

}  // namespace

TEST(Matrix4d, ScalarConstructionAndColumnOrder) {
  const matrix4d_t id;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(id.m[i], i % 5 == 0 ? 1.0 : 0.0);
  matrix4d_t s(3.0);
  EXPECT_EQ(s.m[10], 3);
  s.setScalar(0);
  EXPECT_EQ(s.m[15], 0);
  // The translation sits in the last column, elements 12..14, as OpenGL reads it.
  const matrix4d_t t = translation(1, 2, 3);
  EXPECT_EQ(t.column(3), t.m + 12);
  EXPECT_EQ(t.column(3)[1], 2);
  expectTransformed(t.transformPoint({1, 1, 1}), 2, 3, 4);
}

TEST(Matrix4d, TransformPointDividesByTheWeight) {
  matrix4d_t m(1.0);
  m.m[15] = 2;
  expectTransformed(m.transformPoint({2, 4, 6}), 1, 2, 3);
  matrix4d_t toInfinity(1.0);
  toInfinity.m[15] = 0;
  EXPECT_FALSE(std::isfinite(toInfinity.transformPoint({1, 0, 0}).x));
}

TEST(Matrix4d, MultiplyAppliesTheFirstOperandFirst) {
  matrix4d_t scale(2.0);
  scale.m[15] = 1;
  const matrix4d_t shift = translation(1, 0, 0);
  matrix4d_t dst;
  matrix4d_t::multiply(dst, scale, shift);  // scale, then shift
  expectTransformed(dst.transformPoint({1, 1, 1}), 3, 2, 2);
  matrix4d_t::multiply(dst, shift, scale);  // shift, then scale
  expectTransformed(dst.transformPoint({1, 1, 1}), 4, 2, 2);

  const matrix4d_t a = sampleProjective();
  const matrix4d_t b = transform3d_t::rotation({0.3, -0.2, 0.5}).matrix();
  matrix4d_t ab;
  matrix4d_t::multiply(ab, a, b);
  const vec3d_t p{0.7, -1.1, 2.3};
  const vec3d_t viaBoth = b.transformPoint(a.transformPoint(p));
  expectTransformed(ab.transformPoint(p), viaBoth.x, viaBoth.y, viaBoth.z);
  // The destination may be an operand.
  matrix4d_t inPlace = a;
  matrix4d_t::multiply(inPlace, inPlace, b);
  for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(inPlace.m[i], ab.m[i]);
}

TEST(Transform3d, AdjugateIsCachedUntilTheMatrixChanges) {
  transform3d_t t(sampleProjective());
  EXPECT_FALSE(t.hasCachedAdjugate());
  const matrix4d_t& inv = t.inverse();
  EXPECT_TRUE(t.hasCachedAdjugate());
  EXPECT_EQ(&t.inverse(), &inv);

  // The adjugate undoes the transform as a projective map.
  const vec3d_t p{0.5, 1.5, -0.25};
  const vec3d_t back = inv.transformPoint(t.matrix().transformPoint(p));
  expectTransformed(back, p.x, p.y, p.z, 1e-12);
  matrix4d_t product;
  matrix4d_t::multiply(product, t.matrix(), inv);
  const double det = product.m[0];
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], i % 5 == 0 ? det : 0, 1e-12);

  // Writing the matrix drops the cache; the next inverse belongs to the new matrix.
  t.setMatrix(translation(5, 0, 0));
  EXPECT_FALSE(t.hasCachedAdjugate());
  expectTransformed(t.inverse().transformPoint({5, 1, 1}), 0, 1, 1);

  transform3d_t composed;
  t.multiply(composed, transform3d_t(translation(0, 1, 0)));
  EXPECT_FALSE(composed.hasCachedAdjugate());
  expectTransformed(composed.matrix().transformPoint({0, 0, 0}), 5, 1, 0);
  expectTransformed(composed.inverse().transformPoint({5, 1, 0}), 0, 0, 0);

  // A singular matrix still has an adjugate; it is the zero matrix of rank 0 here.
  transform3d_t flat(matrix4d_t(0.0));
  for (double e : flat.inverse().m) EXPECT_EQ(e, 0);
}

TEST(Transform3d, RotationIsRightHandedAboutTheVector) {
  const double h = std::numbers::pi / 2;
  expectTransformed(transform3d_t::rotation({0, 0, h}).matrix().transformPoint({1, 0, 0}), 0, 1, 0);
  expectTransformed(transform3d_t::rotation({h, 0, 0}).matrix().transformPoint({0, 1, 0}), 0, 0, 1);
  expectTransformed(transform3d_t::rotation({0, h, 0}).matrix().transformPoint({0, 0, 1}), 1, 0, 0);
  expectTransformed(transform3d_t::rotation({0, 0, -3 * h}).matrix().transformPoint({1, 0, 0}), 0, 1, 0);
  // The length of v is the angle, whatever its scale.
  const double third = 2 * std::numbers::pi / 3;
  const double k = third / std::sqrt(3.0);
  expectTransformed(transform3d_t::rotation({k, k, k}).matrix().transformPoint({1, 0, 0}), 0, 1, 0);
  const matrix4d_t id = transform3d_t::rotation({0, 0, 0}).matrix();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(id.m[i], i % 5 == 0 ? 1.0 : 0.0);
}

TEST(Quaternion, ToTransformIsTheTransposedRotation) {
  // (cos 45°, 0, 0, sin 45°) is +90° about z; its transform is the inverse rotation.
  const double c = std::sqrt(0.5);
  const transform3d_t t = qvUnitQuaternion(c, 0, 0, c).toTransform();
  EXPECT_FALSE(t.hasCachedAdjugate());
  expectTransformed(t.matrix().transformPoint({1, 0, 0}), 0, -1, 0);
  EXPECT_EQ(t.matrix().m[15], 1);
  EXPECT_EQ(t.matrix().m[3], 0);
  EXPECT_EQ(t.matrix().m[12], 0);
}

TEST(Quaternion, ArcballRotation) {
  const qvUnitQuaternion same = arcballRotation({0, 0, 2}, {0, 0, 2}, 2);
  EXPECT_EQ(same.w, 1);
  EXPECT_EQ(same.x, 0);  // sin 0 times the fallback axis (1, 0, 0)
  EXPECT_EQ(same.y, 0);
  EXPECT_EQ(same.z, 0);

  // A quarter turn on a sphere of radius 2: half-angle 45°, axis b x a.
  const qvUnitQuaternion q = arcballRotation({2, 0, 0}, {0, 2, 0}, 2);
  EXPECT_NEAR(q.w, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(q.x, 0, 1e-15);
  EXPECT_NEAR(q.y, 0, 1e-15);
  EXPECT_NEAR(q.z, -std::sqrt(0.5), 1e-15);

  // Points farther apart than the sphere allows clamp to a half turn.
  const qvUnitQuaternion far = arcballRotation({5, 0, 0}, {-5, 0.001, 0}, 2);
  EXPECT_NEAR(far.w, 0, 1e-15);
  EXPECT_NEAR(std::fabs(far.z), 1, 1e-12);
}

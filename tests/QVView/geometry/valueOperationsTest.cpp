// The small value operations the view uses: transpose, negate, half, add twice, translation and
// uniform scale transforms, the swapped inverse, ray projection and a parallelogram's corner.

#include "matrix4d.h"
#include "plane3d.h"
#include "triangle3d.h"

#include <gtest/gtest.h>

namespace {

TEST(valueOperations, TransposeSwapsRowsAndColumns) {
  matrix4d_t m;
  for (int i = 0; i < 16; ++i) m.m[i] = i;
  m.transpose();
  // Column order: element (row 1, column 0) was m[1] = 1 and is now at (0, 1), index 4.
  EXPECT_EQ(m.at(0, 1), 1);
  EXPECT_EQ(m.at(1, 0), 4);
  EXPECT_EQ(m.at(3, 2), 14);  // was (2, 3), index 4 · 3 + 2
  EXPECT_EQ(m.at(2, 2), 10);
}

TEST(valueOperations, VectorNegateHalfAndAddTwice) {
  vec3d_t v{1, -2, 3};
  v.negate();
  EXPECT_TRUE(v.equals({-1, 2, -3}));
  EXPECT_TRUE(v.half().equals({-0.5, 1, -1.5}));
  v.addTwice({1, 1, 1});
  EXPECT_TRUE(v.equals({1, 4, -1}));
}

TEST(valueOperations, TranslationAndUniformScaleTransforms) {
  const transform3d_t t = transform3d_t::translation({1, 2, 3});
  EXPECT_FALSE(t.hasCachedAdjugate());
  EXPECT_TRUE(t.matrix().transformPoint({1, 1, 1}).equals({2, 3, 4}));
  transform3d_t s;
  // c = 16^(1/4) = 2: diagonal 2, 2, 2, 1/8, so points scale by 16 after the divide.
  s.setUniformScale(16);
  EXPECT_EQ(s.matrix().at(0, 0), 2);
  EXPECT_EQ(s.matrix().at(3, 3), 0.125);
  EXPECT_TRUE(s.matrix().transformPoint({1, -1, 0.5}).equals({16, -16, 8}));
  s.setUniformScale(1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(s.matrix().m[i], matrix4d_t(1.0).m[i]);
}

TEST(valueOperations, InvertedSwapsTheMatrixWithItsCachedAdjugate) {
  const transform3d_t t = transform3d_t::translation({5, 0, -1});
  const transform3d_t inv = t.inverted();
  EXPECT_TRUE(inv.hasCachedAdjugate());
  EXPECT_TRUE(inv.matrix().transformPoint({5, 0, -1}).equals({0, 0, 0}));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(inv.inverse().m[i], t.matrix().m[i]);
}

TEST(valueOperations, RayProjectAndFourthCorner) {
  const ray3d_t r = ray3d_t::throughPoints({0, 5, 0}, {1, 5, 0});
  double t = 0;
  const vec3d_t p = r.project({7, 9, 2}, t);
  EXPECT_DOUBLE_EQ(t, 7);
  EXPECT_TRUE(p.equals({7, 5, 0}));
  triangle3d_t tri;
  tri.set({0, 0, 0}, {1, 1, 1}, {4, 0, 0});
  tri.setFourthCorner({2, -3, 0});
  EXPECT_TRUE(tri.fourthCorner().equals({2, -3, 0}));
  EXPECT_TRUE(tri.p1.equals({2, 3, 0}));
}

}  // namespace

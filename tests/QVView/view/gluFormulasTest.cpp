// Our project and unproject against libGLU's, and the fixed eye's look-at worked by hand.

#include "gluFormulas.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Divides by the larger of 1 and the GLU value, so the gap is relative for large values and
// absolute for small ones: 400 against 400.0000002 gives 5e-10, and a GLU value of 0 never divides
// by zero. A NaN on either side stays NaN and fails the EXPECT_LT checks.
double relativeGap(double ours, double theirs) {
  return std::fabs(ours - theirs) / std::fmax(1.0, std::fabs(theirs));
}

struct projectionCase {
  const char* name;
  matrix4d_t projection;
};

TEST(gluFormulas, lookAtFromTheFixedEyeMapsWorldZToScreenUp) {
  // forward = (0, 1, 0), side = forward × up = (1, 0, 0), up' = side × forward = (0, 0, 1):
  // rows (1, 0, 0), (0, 0, 1), (0, -1, 0), then the eye moved to the origin: y' = z,
  // z' = -(y + 850).
  const matrix4d_t m = lookAtMatrix({0, -850, 0}, {0, 0, 0}, {0, 0, 1});
  // Stored column by column, so the rows above read downwards here: the -1 at index 6 is row 2 of
  // column 1, and the -850 at index 14 is row 2 of the translation column.
  const double expected[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, -850, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], expected[i]) << i;
}

TEST(gluFormulas, perspectiveAndOrthoMatricesByHand) {
  // fovy 90: cot(45°) = 1; aspect 2 → m00 = 0.5; near 400, far 1900: m22 = -2300/1500,
  // m32 = -1, m23 = -2·400·1900/1500.
  const matrix4d_t p = perspectiveMatrix(90, 2, 400, 1900);
  // The tolerance allows for rounding in the tangent of 45°, which need not come out as exactly 1.
  EXPECT_NEAR(p.at(0, 0), 0.5, 1e-15);
  EXPECT_NEAR(p.at(1, 1), 1.0, 1e-15);
  EXPECT_DOUBLE_EQ(p.at(2, 2), -2300.0 / 1500.0);
  EXPECT_EQ(p.at(3, 2), -1);
  EXPECT_DOUBLE_EQ(p.at(2, 3), -2 * 400.0 * 1900.0 / 1500.0);
  EXPECT_EQ(p.at(3, 3), 0);
  // A zero aspect leaves the matrix as GLU does: unchanged.
  const matrix4d_t none = perspectiveMatrix(90, 0, 400, 1900);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(none.m[i], matrix4d_t(1.0).m[i]);
  // ortho(-4, 4, -2, 2, 400, 1900): 2/8, 2/4, -2/1500, translation z -2300/1500.
  const matrix4d_t o = orthoMatrix(-4, 4, -2, 2, 400, 1900);
  // 2/8 and 2/4 are exact in binary, so these two can be compared without a tolerance.
  EXPECT_EQ(o.at(0, 0), 0.25);
  EXPECT_EQ(o.at(1, 1), 0.5);
  EXPECT_DOUBLE_EQ(o.at(2, 2), -2.0 / 1500.0);
  EXPECT_DOUBLE_EQ(o.at(2, 3), -2300.0 / 1500.0);
  EXPECT_EQ(o.at(0, 3), 0);
}

TEST(gluFormulas, projectAndUnprojectAgreeWithGlu) {
  matrix4d_t modelview = lookAtMatrix({0, -850, 0}, {0, 0, 0}, {0, 0, 1});
  // A camera transform of the kind presets make: a turn and an offset.
  matrix4d_t turn(1.0);
  turn.at(0, 0) = std::cos(0.5);
  turn.at(0, 1) = -std::sin(0.5);
  turn.at(1, 0) = std::sin(0.5);
  turn.at(1, 1) = std::cos(0.5);
  // Elements 12 to 14 are the translation column, the same cells as at(0, 3) to at(2, 3).
  turn.m[12] = -102.5;
  turn.m[13] = -127;
  turn.m[14] = 2.5;
  matrix4d_t turned;
  matrix4d_t::multiply(turned, turn, modelview);

  // Half the height of the 15° perspective at its near plane, 400 · tan(7.5°), about 52.7;
  // atan2(0, -1) is π. The orthographic case thus covers the same 4:3 window at distance 400.
  const double h = 400 * std::tan(7.5 * std::atan2(0, -1) / 180);
  const projectionCase projections[] = {
      {"perspective 15° 4:3", perspectiveMatrix(15, 800.0 / 600.0, 400, 1900)},
      {"perspective 60° wide", perspectiveMatrix(60, 3.0, 400, 1900)},
      {"orthographic", orthoMatrix(-h * 4 / 3, h * 4 / 3, -h, h, 400, 1900)},
  };
  // Origin x and y, then width and height. The second has an offset origin, and the third's 4:1
  // shape matches none of the projections.
  const int viewports[][4] = {{0, 0, 800, 600}, {10, 20, 640, 480}, {0, 0, 1600, 400}};
  const vec3d_t points[] = {{0, 0, 0}, {205, 254, 0}, {102.5, 127, -2.5}, {-30, 40, 135}, {7, -3, 60}};
  // Window z runs from 0 on the near plane to 1 on the far plane. Some points lie outside a
  // viewport, such as (0, 0) for the one starting at (10, 20), since unprojecting does not clip.
  const vec3d_t windows[] = {{400, 300, 0}, {0, 0, 0.5}, {799, 599, 1}, {123.25, 456.5, 0.25}};

  for (const matrix4d_t* mv : {&modelview, &turned}) {
    for (const projectionCase& pc : projections) {
      for (const auto& vp : viewports) {
        for (const vec3d_t& p : points) {
          vec3d_t ours;
          // ASSERT ends the test on a failure, so an unfilled result is never compared.
          ASSERT_TRUE(projectPoint(p, *mv, pc.projection, vp, ours));
          double gx, gy, gz;
          ASSERT_EQ(gluProject(p.x, p.y, p.z, mv->m, pc.projection.m, vp, &gx, &gy, &gz), GL_TRUE);
          EXPECT_LT(relativeGap(ours.x, gx), 1e-9) << pc.name;
          EXPECT_LT(relativeGap(ours.y, gy), 1e-9) << pc.name;
          EXPECT_LT(relativeGap(ours.z, gz), 1e-9) << pc.name;
        }
        for (const vec3d_t& w : windows) {
          vec3d_t ours;
          ASSERT_TRUE(unprojectPoint(w, *mv, pc.projection, vp, ours));
          double gx, gy, gz;
          ASSERT_EQ(gluUnProject(w.x, w.y, w.z, mv->m, pc.projection.m, vp, &gx, &gy, &gz),
                    GL_TRUE);
          EXPECT_LT(relativeGap(ours.x, gx), 1e-9) << pc.name;
          EXPECT_LT(relativeGap(ours.y, gy), 1e-9) << pc.name;
          EXPECT_LT(relativeGap(ours.z, gz), 1e-9) << pc.name;
        }
      }
    }
  }
}

TEST(gluFormulas, singularMatricesAndPointsAtInfinityFailAsInGlu) {
  const int viewport[4] = {0, 0, 800, 600};
  vec3d_t out;
  const matrix4d_t zero(0.0);
  // A zero modelview makes the combined matrix zero, which has no inverse.
  EXPECT_FALSE(unprojectPoint({1, 2, 0.5}, zero, matrix4d_t(1.0), viewport, out));
  // The eye point itself has w = 0 under a perspective projection.
  const matrix4d_t p = perspectiveMatrix(30, 1, 400, 1900);
  // The projection's last row gives w = -z, and the identity modelview leaves the origin at z = 0,
  // so the perspective divide is impossible.
  EXPECT_FALSE(projectPoint({0, 0, 0}, matrix4d_t(1.0), p, viewport, out));
}

}  // namespace

// The camera: presets on the shipped table, the fit, and the framing rule.

#include "viewFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using viewfix::headlessView;

const double r3 = std::sqrt(3.0);

void expectMatrix(const matrix4d_t& m, const double (&expected)[16], double tolerance) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], expected[i], tolerance) << "element " << i;
}

struct presetCase {
  int kind;
  const char* name;
  double matrix[16];
};

// The slab box of the shipped table runs from (0, 0, -5) to (205, 254, 0): centre
// c = (102.5, 127, -2.5). Each transform is R(p - c) with the target at the origin, so its
// columns are R·x, R·y, R·z and -R·c. R sends the axis toward the viewer to (0, -1, 0) (the
// eye side), the axis to the right to (1, 0, 0), and right × toward to (0, 0, -1); after the
// fixed look-at (x, y, z) → (x, z, -y - 850), (0, 0, 1) is screen up.
const presetCase kPresets[] = {
    // Top: toward +z, right +x, right × toward = -y → y ↦ (0, 0, 1).
    // R·c = 102.5·(1,0,0) + 127·(0,0,1) - 2.5·(0,-1,0) = (102.5, 2.5, 127).
    {0, "Top", {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, -102.5, -2.5, -127, 1}},
    // Bottom: toward -z, right -x, right × toward = (-x) × (-z) = -y → x ↦ (-1,0,0),
    // y ↦ (0,0,1), z ↦ (0,1,0); R·c = (-102.5, -2.5, 127).
    {1, "Bottom", {-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 102.5, 2.5, -127, 1}},
    // Left: toward -x, right -y, right × toward = -z → x ↦ (0,1,0), y ↦ (-1,0,0),
    // z ↦ (0,0,1); R·c = (-127, 102.5, -2.5).
    {2, "Left", {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 127, -102.5, 2.5, 1}},
    // Right: toward +x, right +y → x ↦ (0,-1,0), y ↦ (1,0,0), z ↦ (0,0,1);
    // R·c = (127, -102.5, -2.5).
    {3, "Right", {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -127, 102.5, 2.5, 1}},
    // Front: toward -y, right +x: R is the identity; -c = (-102.5, -127, 2.5).
    {4, "Front", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -102.5, -127, 2.5, 1}},
    // Back: toward +y, right -x → x ↦ (-1,0,0), y ↦ (0,-1,0), z ↦ (0,0,1);
    // R·c = (-102.5, -127, -2.5).
    {5, "Back", {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 102.5, 127, 2.5, 1}},
    // Perspective: Rx(30°)·Rz(30°), cos = √3/2, sin = 1/2.
    // R·x = Rx(√3/2, 1/2, 0) = (√3/2, √3/4, 1/4); R·y = Rx(-1/2, √3/2, 0) = (-1/2, 3/4, √3/4);
    // R·z = Rx(0, 0, 1) = (0, -1/2, √3/2).
    // -R·c = -(102.5·R·x + 127·R·y - 2.5·R·z):
    //   x: -(102.5·√3/2 - 63.5), y: -(102.5·√3/4 + 95.25 + 1.25), z: -(25.625 + 127·√3/4 - 1.25·√3).
    {6, "Perspective",
     {r3 / 2, r3 / 4, 0.25, 0, -0.5, 0.75, r3 / 4, 0, 0, -0.5, r3 / 2, 0,
      -(102.5 * r3 / 2 - 63.5), -(102.5 * r3 / 4 + 95.25 + 1.25),
      -(25.625 + 127 * r3 / 4 - 1.25 * r3), 1}},
};

TEST(viewCamera, InitialValuesAndNormalisedViewDirection) {
  const viewCamera_t c;
  EXPECT_EQ(c.presetKind, 6);
  EXPECT_EQ(c.angle, 10.0);
  EXPECT_TRUE(c.viewDirection.equals({0, 1, 0}));
  EXPECT_EQ(c.perspective, 1);
  EXPECT_TRUE(c.framingTable);
  EXPECT_TRUE(c.projectionChanged);
}

TEST(viewCamera, PresetsOnTheShippedTableGiveTheHandWorkedMatrices) {
  for (const presetCase& p : kPresets) {
    headlessView v;
    v.core.setViewPreset(p.kind, false);
    SCOPED_TRACE(p.name);
    expectMatrix(v.core.scene().cameraTransform.matrix(), p.matrix, 1e-12);
    EXPECT_EQ(v.core.camera().presetKind, p.kind);
    EXPECT_EQ(v.core.camera().perspective, p.kind == 6 ? 1 : 0);
    EXPECT_TRUE(v.core.camera().framingTable);
  }
  // Kind 7 (a free view after a rotation) is taken as the perspective preset.
  headlessView v;
  v.core.setViewPreset(7, false);
  expectMatrix(v.core.scene().cameraTransform.matrix(), kPresets[6].matrix, 1e-12);
  EXPECT_EQ(v.core.camera().presetKind, 6);
}

TEST(viewCamera, TheSceneStartsWithThePerspectivePresetOfTheTable) {
  const viewScene_t scene(viewfix::kShippedTable);
  expectMatrix(scene.cameraTransform.matrix(), kPresets[6].matrix, 1e-12);
  EXPECT_TRUE(scene.cameraChanged);
}

// Where a world direction ends up on the screen after the camera and the fixed look-at: screen
// right is eye x, screen up is eye y.
vec3d_t onScreen(const matrix4d_t& camera, const vec3d_t& d) {
  const vec3d_t o = camera.transformPoint({0, 0, 0});
  const vec3d_t e = camera.transformPoint(d) - o;
  return {e.x, e.z, -e.y};
}

TEST(viewCamera, TopAndBottomShowYUpSidesShowZUpBottomAndBackMirrorX) {
  struct expectation {
    int kind;
    vec3d_t up;
    double xToRight;
  } cases[] = {{0, {0, 1, 0}, 1},  {1, {0, 1, 0}, -1}, {2, {0, 0, 1}, 0},
               {3, {0, 0, 1}, 0}, {4, {0, 0, 1}, 1},  {5, {0, 0, 1}, -1}};
  for (const expectation& c : cases) {
    headlessView v;
    v.core.setViewPreset(c.kind, false);
    const matrix4d_t& m = v.core.scene().cameraTransform.matrix();
    EXPECT_NEAR(onScreen(m, c.up).y, 1, 1e-12) << c.kind;
    EXPECT_NEAR(onScreen(m, {1, 0, 0}).x, c.xToRight, 1e-12) << c.kind;
  }
}

TEST(viewCamera, TheSamePresetTwiceGivesTheSameAngle) {
  headlessView v;
  v.core.setViewPreset(6, false);
  const double first = v.core.camera().angle;
  v.core.camera().angle = 33;
  v.core.setViewPreset(6, false);
  EXPECT_EQ(v.core.camera().angle, first);
  EXPECT_GT(first, 10.0);
}

TEST(viewCamera, AWideViewportFitsTheBoxHeightANarrowOneItsWidthOverTheAspect) {
  // Top view, orthographic: the slab's window rectangle is 205 k by 254 k pixels with
  // k = height / (2 · 400 · tan 5°) (the fit starts from 10°). The new angle is
  // 2 atan(t / height · tan 5°) + 2 with t the rectangle height or width / aspect:
  //   1600 × 400, aspect 4: 205 k / 4 < 254 k, t = 254 k → 2 atan(254 / 800) + 2;
  //   400 × 1600, aspect 1/4: 205 k · 4 = 820 k > 254 k → 2 atan(820 / 800) + 2.
  // Truncation to whole pixels loses up to two pixels of the rectangle: with k = 5.7 px/mm on
  // the wide viewport that is 0.35 mm of 254, about 0.05°.
  const double toDegrees = 180 / std::atan2(0, -1);
  headlessView wide(1600, 400);
  wide.core.setViewPreset(0, false);
  EXPECT_NEAR(wide.core.camera().angle, 2 * std::atan(254.0 / 800) * toDegrees + 2, 0.06);
  headlessView narrow(400, 1600);
  narrow.core.setViewPreset(0, false);
  EXPECT_NEAR(narrow.core.camera().angle, 2 * std::atan(820.0 / 800) * toDegrees + 2, 0.06);
}

TEST(viewCamera, OrthographicHalfHeightIsTheFrustumAtTheNearPlane) {
  // h = 400 tan(angle / 2); the projection maps y = h at z = -400 to the top edge.
  headlessView v;
  const auto scope = v.core.makeCurrent();
  v.core.camera().perspective = 0;
  v.core.camera().angle = 20;
  v.core.camera().applyProjection();
  const double h = 400 * std::tan(10 * std::atan2(0, -1) / 180);
  const matrix4d_t& p = v.core.glState().projection();
  EXPECT_NEAR(p.at(1, 1) * h, 1, 1e-12);
  EXPECT_NEAR(p.at(0, 0) * h * 800 / 600, 1, 1e-12);
  EXPECT_EQ(v.core.glState().mode(), qvgl::MODELVIEW);
  // Both projections show a point at the near plane at the same height.
  v.core.camera().perspective = 1;
  v.core.camera().applyProjection();
  const matrix4d_t& q = v.core.glState().projection();
  EXPECT_NEAR(q.at(1, 1) * h / 400, 1, 1e-12);
}

TEST(viewCamera, FramingFollowsTheModelsOnlyWhenTheyExceedTheBuildVolume) {
  headlessView empty;
  empty.core.setViewPreset(4, false);
  EXPECT_TRUE(empty.core.camera().framingTable);

  headlessView inside;
  inside.container.addModel(viewfix::boxModel({10, 10, 0}, {50, 50, 50}));
  inside.core.setViewPreset(4, false);
  EXPECT_TRUE(inside.core.camera().framingTable);
  // The slab's centre goes to the target.
  EXPECT_NEAR(inside.core.scene().cameraTransform.matrix().transformPoint({102.5, 127, -2.5}).y,
              0, 1e-12);

  for (const vec3d_t& size : {vec3d_t{300, 10, 10}, vec3d_t{10, 260, 10}, vec3d_t{10, 10, 140}}) {
    headlessView large;
    large.container.addModel(viewfix::boxModel({0, 0, 0}, size));
    large.core.setViewPreset(4, false);
    EXPECT_FALSE(large.core.camera().framingTable);
    const vec3d_t centre = size / 2;
    const vec3d_t at = large.core.scene().cameraTransform.matrix().transformPoint(centre);
    EXPECT_NEAR(at.x, 0, 1e-12);
    EXPECT_NEAR(at.y, 0, 1e-12);
    EXPECT_NEAR(at.z, 0, 1e-12);
  }
}

TEST(viewCamera, PresetsPushViewModeOrReplaceTheCurrentRecordAndAskForARedraw) {
  headlessView v;
  v.core.setViewPreset(6, false);
  EXPECT_EQ(v.core.cameraUndo().recordCount(), 0);  // nothing to replace yet
  v.core.setViewPreset(0, true);
  v.core.setViewPreset(4, true);
  EXPECT_EQ(v.core.cameraUndo().recordCount(), 2);
  EXPECT_EQ(v.core.cameraUndo().currentName(), L"View Mode");
  v.core.setViewPreset(5, false);
  EXPECT_EQ(v.core.cameraUndo().recordCount(), 2);
  EXPECT_EQ(v.core.cameraUndo().currentName(), L"");
  EXPECT_EQ(v.redraws, 4);
  EXPECT_TRUE(v.core.scene().cameraChanged);
}

TEST(viewCamera, TheFitLeavesTheModelviewStackAsItFoundIt) {
  headlessView v;
  const size_t depth = v.core.glState().modelviewDepth();
  const matrix4d_t before = v.core.glState().modelview();
  v.core.setViewPreset(2, false);
  EXPECT_EQ(v.core.glState().modelviewDepth(), depth);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(v.core.glState().modelview().m[i], before.m[i]);
  // The GL side saw the same push and pop.
  EXPECT_EQ(v.gl.named("glPushMatrix").size(), v.gl.named("glPopMatrix").size());
}

TEST(viewCamera, BeforeTheWindowHasASizeThePresetKeepsFiniteValues) {
  qvtest::glRecorder gl;
  qvModelsContainer container;
  viewCore_t core(viewfix::kShippedTable, container, gl);
  core.setViewPreset(6, false);
  EXPECT_EQ(core.camera().angle, 10.0);
  for (double e : core.glState().projection().m) EXPECT_TRUE(std::isfinite(e));
}

TEST(rect2i, DoubledCentreAndSizeCombine) {
  rect2i_t e;
  e.makeEmpty();
  EXPECT_TRUE(e.isEmpty());
  const rect2i_t a = rect2i_t::ofPoint(3, 4);
  const rect2i_t u = e.combine(a).combine(rect2i_t::ofPoint(10, -2));
  // x 3 … 10: doubled centre 13, size 7; y -2 … 4: doubled centre 2, size 6.
  EXPECT_EQ(u.centreX2, 13);
  EXPECT_EQ(u.width, 7);
  EXPECT_EQ(u.centreY2, 2);
  EXPECT_EQ(u.height, 6);
  EXPECT_EQ(a.combine(e).centreX2, 6);
  EXPECT_EQ((point2i_t{3, -4}.scaled(2).y), -8);
}

}  // namespace

// The camera tools on the headless view (800 × 600, the shipped table), driven by mouse events
// written into theMouseInput as the window writes them.

#include "viewFixtures.h"

#include "cameraTools.h"
#include "gluFormulas.h"
#include "toolNames.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using viewfix::headlessView;
using viewfix::mouseAt;

// The tools here work on one shared camera, scene and undo list, so a step by one is visible to
// the others and their undo records land in one sequence.
class cameraToolsTest : public ::testing::Test {
 protected:
  // The mouse state is a global that outlives a test, so it is cleared on both sides to keep a
  // held button from reaching the next one.
  void SetUp() override { theMouseInput = {}; }
  void TearDown() override { theMouseInput = {}; }

  // Declared before the scope and the tools because they are built from it; members are destroyed
  // in reverse order, so it also outlives them.
  headlessView view;
  viewCore_t::current_t scope = view.core.makeCurrent();
  qvRotateCamera_t rotate{kRotateCameraToolName, &view.core.cameraUndo(), &view.core.scene(),
                          &view.core.camera(), &view.container};
  qvPanCamera_t pan{kPanToolName, &view.core.cameraUndo(), &view.core.scene(),
                    &view.core.camera(), &view.container};
  qvZoomCamera_t zoom{kZoomToolName, &view.core.cameraUndo(), &view.core.scene(),
                      &view.core.camera(), &view.container};

  // A reference to the live matrix: tests that compare against an earlier camera must copy it into
  // a matrix4d_t before the next step.
  const matrix4d_t& cameraMatrix() { return view.core.scene().cameraTransform.matrix(); }
  // As the view does after every camera step.
  void applyProjection() { view.core.camera().applyProjection(); }

  // Where a table point shows in the window under the current camera.
  vec3d_t windowOf(const vec3d_t& world) {
    matrix4d_t modelview;
    matrix4d_t::multiply(modelview, cameraMatrix(), view.core.glState().modelview());
    vec3d_t w;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. The projection comes from the GL state, so a changed angle counts here after
    // applyProjection.
    EXPECT_TRUE(projectPoint(world, modelview, view.core.glState().projection(),
                             view.core.glState().viewport(), w));
    return w;
  }

  // The first path point is the press and the rest are moves, so the path must not be empty. The
  // button is left down: a test that needs the release sets the mouse state and calls it itself.
  void drag(qvBaseMouseFunction_t& tool, int32_t button, std::initializer_list<point2i_t> path,
            int32_t keys = 0) {
    auto it = path.begin();
    mouseAt(it->x, it->y, button | keys);
    tool.handleButtonDown();
    for (++it; it != path.end(); ++it) {
      mouseAt(it->x, it->y, button | keys);
      tool.mouseMove();
      applyProjection();
    }
  }
};

TEST_F(cameraToolsTest, OneRotationFromAnOrthographicPresetGoesPerspectiveWithHalfTheAngle) {
  view.core.setViewPreset(0, false);
  const double angle = view.core.camera().angle;
  drag(rotate, MF_LEFT, {{400, 300}, {420, 310}});
  EXPECT_EQ(view.core.camera().perspective, 1);
  EXPECT_EQ(view.core.camera().angle, angle / 2);
  EXPECT_TRUE(view.core.camera().projectionChanged);
  mouseAt(440, 320, MF_LEFT);
  rotate.mouseMove();
  // Halving belongs to the switch from orthographic to perspective. Were it done on each move,
  // this second one would leave a quarter of the angle.
  EXPECT_EQ(view.core.camera().angle, angle / 2);
  EXPECT_FALSE(view.core.scene().cameraChanged);  // a rotation keeps its pivot
}

TEST_F(cameraToolsTest, APressBeyondThreeHundredMillimetresPivotsAboutTheTableCentre) {
  view.core.setViewPreset(0, false);
  // Widened to 80°: the orthographic window spans 2 · 400 tan 40° = 671 mm in height, so its
  // top-right corner lies beyond 300 mm on both axes.
  view.core.camera().angle = 80;
  // The pick goes through the applied projection, so the 80° must be in force before it.
  applyProjection();
  const std::unique_ptr<qvHitInfo> far = rotate.pickAt({790, 590}, PICK_TABLE, kExactPick);
  ASSERT_GT(far->point.x, 300);
  mouseAt(790, 590, MF_MIDDLE);
  rotate.handleButtonDown();
  ASSERT_TRUE(rotate.pivotValid());
  // Pivots are held in camera space, so the table centre is taken through the camera matrix before
  // comparing.
  const vec3d_t centre = cameraMatrix().transformPoint({102.5, 127, 0});
  EXPECT_NEAR(rotate.pivot().x, centre.x, 1e-9);
  EXPECT_NEAR(rotate.pivot().y, centre.y, 1e-9);
  EXPECT_NEAR(rotate.pivot().z, centre.z, 1e-9);

  // Inside the limits the table point under the cursor is the pivot.
  rotate.forgetPivot();
  // Picked before the press, which gives the table point to expect; the old pivot was forgotten so
  // that this press has to find its own.
  const std::unique_ptr<qvHitInfo> near = rotate.pickAt({450, 350}, PICK_TABLE, kExactPick);
  mouseAt(450, 350, MF_MIDDLE);
  rotate.handleButtonDown();
  const vec3d_t seen = cameraMatrix().transformPoint(near->point);
  EXPECT_NEAR(rotate.pivot().x, seen.x, 1e-9);
  EXPECT_NEAR(rotate.pivot().z, seen.z, 1e-9);
}

TEST_F(cameraToolsTest, APressOnAModelPivotsOnItsSurface) {
  view.core.setViewPreset(0, false);
  // The box spans 90 to 110 in x, 117 to 137 in y and 0 to 20 in z, so the window's centre looks
  // down on its top. The pivot is expected at z = 20, not on the table at 0.
  view.container.addModel(viewfix::boxModel({90, 117, 0}, {20, 20, 20}));
  mouseAt(400, 300, MF_LEFT);
  rotate.handleButtonDown();
  const vec3d_t top = cameraMatrix().transformPoint({102.5, 127, 20});
  EXPECT_NEAR(rotate.pivot().x, top.x, 1e-9);
  EXPECT_NEAR(rotate.pivot().y, top.y, 1e-9);
  EXPECT_NEAR(rotate.pivot().z, top.z, 1e-9);
}

TEST_F(cameraToolsTest, ACtrlDragRollsAboutTheViewDirection) {
  view.core.setViewPreset(6, false);
  mouseAt(400, 300, MF_MIDDLE | MF_CTRL);
  rotate.handleButtonDown();
  const matrix4d_t before = cameraMatrix();
  // Taken before the roll: it turns camera-space points into fixed scene points, which the rolled
  // matrix can then map again to show how far they moved.
  const matrix4d_t toWorld = view.core.scene().cameraTransform.inverted().matrix();
  // Points on the viewing direction through the pivot, and one beside it, as the scene
  // shows them before the roll.
  const vec3d_t onAxis = rotate.pivot() + vec3d_t{0, 100, 0};
  const vec3d_t beside = rotate.pivot() + vec3d_t{30, 0, 0};
  const vec3d_t axisWorld = toWorld.transformPoint(onAxis);
  const vec3d_t besideWorld = toWorld.transformPoint(beside);
  mouseAt(460, 330, MF_MIDDLE | MF_CTRL);
  EXPECT_TRUE(rotate.mouseMove());
  const vec3d_t axisAfter = cameraMatrix().transformPoint(axisWorld);
  EXPECT_NEAR(axisAfter.x, onAxis.x, 1e-9);
  EXPECT_NEAR(axisAfter.y, onAxis.y, 1e-9);
  EXPECT_NEAR(axisAfter.z, onAxis.z, 1e-9);
  const vec3d_t besideAfter = cameraMatrix().transformPoint(besideWorld);
  EXPECT_NEAR(besideAfter.y, beside.y, 1e-9);  // turned within the picture's plane
  // The point lies 30 from the axis, so a shift of 0.5 needs a roll of about 1°. Without this
  // check, a drag that did nothing would pass the others.
  EXPECT_GT(std::fabs(besideAfter.z - beside.z), 0.5);
  EXPECT_FALSE(cameraMatrix().m[0] == before.m[0] && cameraMatrix().m[2] == before.m[2]);
}

TEST_F(cameraToolsTest, WithoutCtrlTheDragTurnsTheViewDirectionToo) {
  view.core.setViewPreset(6, false);
  mouseAt(400, 300, MF_MIDDLE);
  rotate.handleButtonDown();
  const matrix4d_t toWorld = view.core.scene().cameraTransform.inverted().matrix();
  const vec3d_t onAxis = rotate.pivot() + vec3d_t{0, 100, 0};
  const vec3d_t axisWorld = toWorld.transformPoint(onAxis);
  mouseAt(400, 360, MF_MIDDLE);
  rotate.mouseMove();
  const vec3d_t after = cameraMatrix().transformPoint(axisWorld);
  // The same axis point that a roll leaves in place. At 100 from the pivot, a shift above 1 means
  // the axis itself tilted by more than about 0.57°.
  EXPECT_GT(std::fabs(after.z - onAxis.z), 1);
}

TEST_F(cameraToolsTest, TenWheelNotchesWidenByEAndLeaveOneZoomRecord) {
  view.core.setViewPreset(6, true);  // record 0, "View Mode"
  const double angle = view.core.camera().angle;
  for (int i = 0; i < 10; ++i) {
    mouseAt(500, 350, 0);
    zoom.wheel(120, {500, 350});
    applyProjection();
  }
  // A notch of 120 multiplies the angle by e^0.1, so ten give e^1, about 2.718 times the start.
  EXPECT_NEAR(view.core.camera().angle / angle, std::exp(1.0), 1e-12);
  cameraUndo_t& undo = view.core.cameraUndo();
  // The preset's record plus one for all ten notches, as consecutive wheel steps merge.
  EXPECT_EQ(undo.recordCount(), 2);
  EXPECT_EQ(undo.currentName(), L"Zoom");
  // A pan in between starts a new record.
  drag(pan, MF_RIGHT, {{400, 300}, {410, 305}});
  mouseAt(410, 305, 0);
  pan.handleButtonUpWithUndo();
  zoom.wheel(120, {500, 350});
  zoom.wheel(-120, {500, 350});
  // Two records from before, one for the pan and one for both notches: opposite directions still
  // merge.
  EXPECT_EQ(undo.recordCount(), 4);
  EXPECT_EQ(undo.currentName(), L"Zoom");
}

TEST_F(cameraToolsTest, ZoomDragsAccelerateAndRestartOnAChangeOfDirection) {
  view.core.setViewPreset(6, false);
  // The amount of a step shows in the angle: ratio = e^(0.1 amount / 120).
  auto amountOf = [&](double before) { return std::log(view.core.camera().angle / before) * 1200; };
  mouseAt(400, 300, MF_LEFT);
  zoom.handleButtonDown();
  int y = 300;
  // Ten pixels give 60 at first, 6 a pixel, and each further step the same way adds one a pixel:
  // 70, 80, 90.
  for (double expected : {60.0, 70.0, 80.0, 90.0}) {
    const double before = view.core.camera().angle;
    y += 10;
    mouseAt(400, y, MF_LEFT);
    EXPECT_TRUE(zoom.mouseMove());
    applyProjection();
    EXPECT_NEAR(amountOf(before), expected, 1e-9);
  }
  const double before = view.core.camera().angle;
  mouseAt(400, y - 10, MF_LEFT);
  zoom.mouseMove();
  // Turning back restarts at 6 a pixel with the sign reversed; had the growth carried on, this
  // step would give -100.
  EXPECT_NEAR(amountOf(before), -60, 1e-9);
}

TEST_F(cameraToolsTest, TheAngleStopsBelowHalfATurn) {
  view.core.setViewPreset(6, false);
  for (int i = 0; i < 20; ++i) {
    // One such delta asks for a factor of e^27.3, so the limit is hit at once and the later turns
    // push against it. The corner position also puts the off-centre correction under strain.
    zoom.wheel(32767, {799, 599});
    applyProjection();
    EXPECT_LE(view.core.camera().angle, 179.0);
  }
  EXPECT_EQ(view.core.camera().angle, 179.0);
  for (double e : cameraMatrix().m) EXPECT_TRUE(std::isfinite(e));
  // A zoom drag's product beyond 16 bits wraps as a wheel delta would.
  mouseAt(400, 300, MF_LEFT);
  zoom.handleButtonDown();
  // At 6 a pixel, 6000 pixels make 36000, which wraps to -29536 in 16 bits and so narrows the
  // angle instead of widening it.
  mouseAt(400, 300 + 6000, MF_LEFT);
  zoom.mouseMove();
  EXPECT_LE(view.core.camera().angle, 179.0);
  for (double e : cameraMatrix().m) EXPECT_TRUE(std::isfinite(e));
}

TEST_F(cameraToolsTest, APanTranslatesInASideViewAndTurnsAboutTheEyeInAnObliqueOne) {
  view.core.setViewPreset(4, false);  // Front
  const matrix4d_t side = cameraMatrix();
  drag(pan, MF_RIGHT, {{400, 300}, {450, 320}});
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(cameraMatrix().at(r, c), side.at(r, c));
  EXPECT_NE(cameraMatrix().at(0, 3), side.at(0, 3));
  EXPECT_TRUE(view.core.scene().cameraChanged);

  view.core.setViewPreset(6, false);
  const matrix4d_t oblique = cameraMatrix();
  const matrix4d_t toWorld = view.core.scene().cameraTransform.inverted().matrix();
  const vec3d_t eye = view.core.camera().eye;
  // The eye as a fixed scene point under the old camera. It maps back onto the eye after the pan
  // only if the turn was about the eye.
  const vec3d_t eyeWorld = toWorld.transformPoint(eye);
  drag(pan, MF_RIGHT, {{400, 300}, {450, 320}});
  EXPECT_NE(cameraMatrix().at(0, 0), oblique.at(0, 0));
  const vec3d_t eyeAfter = cameraMatrix().transformPoint(eyeWorld);
  EXPECT_NEAR(eyeAfter.x, eye.x, 1e-9);
  EXPECT_NEAR(eyeAfter.y, eye.y, 1e-9);
  EXPECT_NEAR(eyeAfter.z, eye.z, 1e-9);
}

TEST_F(cameraToolsTest, APanCarriesTheTablePointUnderTheCursorWithIt) {
  // One side view and one oblique view, so both the translating and the turning pan are held to
  // the cursor.
  for (int preset : {4, 6}) {
    view.core.setViewPreset(preset, false);
    const std::unique_ptr<qvHitInfo> hit = pan.pickAt({420, 330}, PICK_TABLE, kExactPick);
    drag(pan, MF_RIGHT, {{420, 330}, {470, 350}});
    const vec3d_t w = windowOf(hit->point);
    EXPECT_NEAR(w.x, 470, 0.5) << preset;
    EXPECT_NEAR(w.y, 350, 0.5) << preset;
  }
}

TEST_F(cameraToolsTest, ThroughAZoomTheScenePointUnderTheCursorStaysThere) {
  for (int notches : {2, -3, 7}) {
    // Reset on each pass so the factors, about 1.22, 0.74 and 2.01, do not compound.
    view.core.setViewPreset(6, false);
    const std::unique_ptr<qvHitInfo> hit = zoom.pickAt({600, 420}, PICK_TABLE, kExactPick);
    const vec3d_t before = windowOf(hit->point);
    // Confirms that picking and windowOf agree before the zoom; otherwise the check afterwards
    // would say nothing about the zoom.
    ASSERT_NEAR(before.x, 600, 1e-6);
    zoom.zoomBy(int16_t(120 * notches), {600, 420});
    applyProjection();
    const vec3d_t after = windowOf(hit->point);
    EXPECT_NEAR(after.x, 600, 1.0) << notches;
    EXPECT_NEAR(after.y, 420, 1.0) << notches;
  }
}

TEST_F(cameraToolsTest, ArrowStepsAndReleasesLeaveOneRecordEach) {
  cameraUndo_t& undo = view.core.cameraUndo();
  view.core.setViewPreset(6, true);
  for (int code : {1, 2, 3, 4}) {
    const int count = undo.recordCount();
    rotate.keyStep(code);
    // Unlike wheel notches, arrow steps do not merge, though they share a name.
    EXPECT_EQ(undo.recordCount(), count + 1) << code;
    EXPECT_EQ(undo.currentName(), L"Camera Rotation");
  }
  const matrix4d_t unchanged = cameraMatrix();
  // A code outside 1 to 4 leaves the camera as it was.
  rotate.keyStep(5);
  EXPECT_EQ(cameraMatrix().m[0], unchanged.m[0]);

  struct releaseCase {
    qvBaseMouseFunction_t* tool;
    int32_t button;
    bool withUndo;  // a middle or right release
    const wchar_t* name;
  } cases[] = {{&zoom, MF_LEFT, false, L"Zoom"},
               {&pan, MF_LEFT, false, L"Pan Camera"},
               {&rotate, MF_LEFT, false, L"Camera Rotation"},
               {&rotate, MF_MIDDLE, true, L"Camera Rotation"},
               {&pan, MF_RIGHT, true, L"Pan Camera"}};
  for (const releaseCase& c : cases) {
    // Read afresh for each case because the records pile up. The two rotation drags in a row must
    // still add one each, and the two moves within a drag must not add one of their own.
    const int count = undo.recordCount();
    drag(*c.tool, c.button, {{400, 300}, {430, 340}, {460, 380}});
    mouseAt(460, 380, 0);
    if (c.withUndo)
      c.tool->handleButtonUpWithUndo();
    else
      EXPECT_FALSE(c.tool->handleButtonUp());
    EXPECT_EQ(undo.recordCount(), count + 1);
    EXPECT_EQ(undo.currentName(), c.name);
  }
}

TEST_F(cameraToolsTest, AnArrowStepWithoutAPivotTurnsAboutTheTableBoxCentre) {
  view.core.setViewPreset(6, false);
  const vec3d_t centre{102.5, 127, -2.5};  // the slab box's centre
  const vec3d_t seen = cameraMatrix().transformPoint(centre);
  const vec3d_t corner = cameraMatrix().transformPoint({0, 0, 0});
  rotate.keyStep(3);
  // The step turns about the fallback centre without storing it as a pivot.
  EXPECT_FALSE(rotate.pivotValid());
  const vec3d_t after = cameraMatrix().transformPoint(centre);
  EXPECT_NEAR(after.x, seen.x, 1e-9);
  EXPECT_NEAR(after.y, seen.y, 1e-9);
  EXPECT_NEAR(after.z, seen.z, 1e-9);
  // The centre would also stay put if nothing turned, so a corner far from it has to move.
  EXPECT_GT(std::fabs(cameraMatrix().transformPoint({0, 0, 0}).z - corner.z), 1);
}

TEST_F(cameraToolsTest, SphereZIsASphereInsideAndAHyperbolicSheetOutside) {
  // r = 2.1, r² = 4.41: inside d < 2.205 the sphere, beyond it r² / (2 √d).
  EXPECT_DOUBLE_EQ(qvRotateCamera_t::sphereZ(0, 0), 2.1);
  // d is x² + y² = 2, below 2.205, so the sphere applies: √2.41, about 1.552.
  EXPECT_DOUBLE_EQ(qvRotateCamera_t::sphereZ(1, 1), std::sqrt(4.41 - 2));
  // Here d = 4 is past the limit, so the sheet applies: 4.41 / (2 · 2) = 1.1025.
  EXPECT_DOUBLE_EQ(qvRotateCamera_t::sphereZ(2, 0), 4.41 / 4);
  // The two meet at d = r² / 2: √(r² / 2) both ways.
  const double edge = std::sqrt(4.41 / 2);
  // Both formulas give about 1.485 here, so the result holds whichever side rounding puts d on.
  EXPECT_NEAR(qvRotateCamera_t::sphereZ(edge, 0), std::sqrt(4.41 - 4.41 / 2), 1e-12);
}

}  // namespace

// The mouse-function framework: press flags, entry points, picking, selection, cut frames.

#include "viewFixtures.h"

#include "mouseFunction.h"
#include "toolNames.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

using viewfix::headlessView;
using viewfix::mouseAt;

class countingFunction_t : public qvBaseMouseFunction_t {
 public:
  using qvBaseMouseFunction_t::qvBaseMouseFunction_t;
  int drags = 0;
  int presses = 0;
  bool drag() override {
    ++drags;
    return true;
  }
  bool buttonDown() override {
    ++presses;
    return false;
  }
};

class mouseFunctionTest : public ::testing::Test {
 protected:
  void SetUp() override { theMouseInput = {}; }
  void TearDown() override { theMouseInput = {}; }

  headlessView view;
  countingFunction_t function{L"Test", &view.core.modelUndo(), &view.core.scene(),
                              &view.core.camera(), &view.container};
};

TEST_F(mouseFunctionTest, AShiftDragKeepsShiftAndDragsUntilTheLeftButtonGoes) {
  mouseAt(100, 200, MF_LEFT | MF_SHIFT);
  EXPECT_FALSE(function.handleButtonDown());
  EXPECT_EQ(function.presses, 1);
  EXPECT_EQ(theMouseInput.pressFlags, MF_LEFT | MF_SHIFT);
  EXPECT_EQ(function.pressPoint().x, 100);
  EXPECT_EQ(function.pressPoint().y, 200);
  for (int i = 1; i <= 3; ++i) {
    mouseAt(100 + i, 200, MF_LEFT | MF_SHIFT);
    EXPECT_TRUE(function.mouseMove());
    EXPECT_EQ(theMouseInput.pressFlags, MF_LEFT | MF_SHIFT);
  }
  EXPECT_EQ(function.drags, 3);
  mouseAt(104, 200, MF_SHIFT);
  EXPECT_FALSE(function.handleButtonUp());
  EXPECT_EQ(theMouseInput.pressFlags, MF_SHIFT);
  mouseAt(105, 200, MF_SHIFT);
  EXPECT_FALSE(function.mouseMove());
  EXPECT_EQ(function.drags, 3);
}

TEST_F(mouseFunctionTest, AMoveAfterAReleaseOutsideTheWindowEndsTheDrag) {
  mouseAt(10, 10, MF_LEFT);
  function.handleButtonDown();
  mouseAt(11, 10, MF_LEFT);
  EXPECT_TRUE(function.mouseMove());
  // The release happened outside: no event, the next move comes without the button.
  mouseAt(12, 10, 0);
  EXPECT_FALSE(function.mouseMove());
  EXPECT_EQ(theMouseInput.pressFlags & MF_LEFT, 0);
  // Pressed again outside, the button is down without a press the function saw: no drag.
  mouseAt(13, 10, MF_LEFT);
  EXPECT_FALSE(function.mouseMove());
  EXPECT_EQ(function.drags, 1);
}

TEST_F(mouseFunctionTest, BaseSlotsDoNothing) {
  EXPECT_FALSE(function.buttonUp());
  EXPECT_FALSE(function.losesPeelingCuts());
  EXPECT_FALSE(function.hasPosition());
  EXPECT_TRUE(function.position().equals({0, 0, 0}));
  function.keyStep(1);
  function.activate();
  function.deactivate();
  EXPECT_EQ(view.core.modelUndo().recordCount(), 0);
}

TEST_F(mouseFunctionTest, UndoPointsCarryTheFunctionsName) {
  function.pushUndoPoint();
  EXPECT_EQ(view.core.modelUndo().recordCount(), 1);
  view.container.addModel(viewfix::boxModel({0, 0, 0}, {5, 5, 5}));
  mouseAt(0, 0, 0);
  function.handleButtonUpWithUndo();
  EXPECT_EQ(view.core.modelUndo().recordCount(), 2);
  EXPECT_EQ(view.core.modelUndo().currentName(), L"Test");
}

TEST_F(mouseFunctionTest, PickToleranceIsAnEighthOfTheAngle) {
  view.core.camera().angle = 12;
  EXPECT_EQ(function.pickTolerance(), 1.5);
}

TEST_F(mouseFunctionTest, APressOverACubesTopFaceHitsThatCube) {
  view.core.setViewPreset(0, false);  // Top: the window centre looks down on (102.5, 127)
  view.container.addModel(viewfix::boxModel({90, 117, 0}, {20, 20, 20}));
  const auto scope = view.core.makeCurrent();
  const std::unique_ptr<qvHitInfo> hit = function.pickAt({400, 300}, PICK_SURFACE, kExactPick);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->kind, PICK_SURFACE);
  EXPECT_EQ(hit->asModel(), view.container.getModels()[0]);
  EXPECT_NEAR(hit->point.z, 20, 1e-9);
  EXPECT_NEAR(hit->point.x, 102.5, 1e-9);
  EXPECT_NEAR(hit->point.y, 127, 1e-9);
}

TEST_F(mouseFunctionTest, OverTheEmptyTableATableHitAtTheHandUnprojectedPoint) {
  view.core.setViewPreset(0, false);
  const auto scope = view.core.makeCurrent();
  // Top view, orthographic: the window (800 × 600) shows 2h mm in height with
  // h = 400 tan(angle / 2); its centre pixel (400, 300) is the slab's centre (102.5, 127),
  // screen right is +x and screen up is +y, so (600, 450) is 200 and 150 pixels from it.
  const double h = 400 * std::tan(view.core.camera().angle / 2 * std::atan2(0, -1) / 180);
  const double mmPerPixel = 2 * h / 600;
  const std::unique_ptr<qvHitInfo> hit = function.pickAt({600, 450}, PICK_TABLE, kExactPick);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->kind, PICK_TABLE);
  EXPECT_NEAR(hit->point.x, 102.5 + 200 * mmPerPixel, 1e-9);
  EXPECT_NEAR(hit->point.y, 127 + 150 * mmPerPixel, 1e-9);
  EXPECT_NEAR(hit->point.z, 0, 1e-9);
  EXPECT_EQ(hit->rayParameter, DBL_MAX);
  EXPECT_EQ(hit->distance, -1.0);
}

TEST_F(mouseFunctionTest, ARayParallelToTheTableHitsAtItsOriginAndSortsLast) {
  view.core.setViewPreset(4, false);  // Front: orthographic, looking along +y
  const auto scope = view.core.makeCurrent();
  // The window centre shows the slab's centre (102.5, 127, -2.5); screen up is +z. The ray of
  // (500, 400) runs along y at x = 102.5 + 100 p, z = -2.5 + 100 p (p mm per pixel), and its
  // normalised origin is its point nearest the coordinate origin: (x, 0, z).
  const double h = 400 * std::tan(view.core.camera().angle / 2 * std::atan2(0, -1) / 180);
  const double p = 2 * h / 600;
  const double x = 102.5 + 100 * p, z = -2.5 + 100 * p;
  const std::unique_ptr<qvHitInfo> table = function.pickAt({500, 400}, PICK_TABLE, kExactPick);
  ASSERT_TRUE(table);
  EXPECT_NEAR(table->point.x, x, 1e-9);
  EXPECT_NEAR(table->point.y, 0, 1e-9);
  EXPECT_NEAR(table->point.z, z, 1e-9);
  // A cube on that ray wins over the table.
  view.container.addModel(viewfix::boxModel({x - 5, 100, z - 5}, {10, 10, 10}));
  const std::unique_ptr<qvHitInfo> best =
      function.pickAt({500, 400}, PICK_SURFACE | PICK_TABLE, kExactPick);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->kind, PICK_SURFACE);
}

TEST(compareHits, OfTwoCutHitsAFlaggedNearerOneLosesToAClearOne) {
  qvPeelingCutHitInfo flagged, clear;
  flagged.distance = 0.5;
  flagged.secondary = true;
  flagged.rayParameter = 0.1;
  clear.distance = 2;
  clear.rayParameter = 0.9;
  EXPECT_TRUE(compareHits(clear, flagged));
  EXPECT_FALSE(compareHits(flagged, clear));
  // Without distances the depth decides.
  qvHitInfo nearer, farther;
  nearer.rayParameter = 0.2;
  farther.rayParameter = DBL_MAX;
  EXPECT_TRUE(compareHits(nearer, farther));
}

TEST_F(mouseFunctionTest, OfTwoCutHitsUnderTheCursorTheClearOneWins) {
  view.core.setViewPreset(0, false);  // Top: the window centre looks down on (102.5, 127)
  const auto scope = view.core.makeCurrent();
  // Seen from above, upright cuts are edge-on. The cursor lies on the first cut's top edge (a
  // flagged stand-in hit at distance 0) and 1.4 mm from the second cut's start end (a clear
  // hit at distance 1.4).
  qvPeelingCut3D* flagged = view.container.addCut(qvPeelingCut3D({80, 127, 0}, {80, 127, 20}, {125, 127, 20}));
  qvPeelingCut3D* clear =
      view.container.addCut(qvPeelingCut3D({103.5, 128, 0}, {103.5, 128, 20}, {103.5, 160, 20}));
  const std::unique_ptr<qvHitInfo> alone =
      function.pickAt({400, 300}, PICK_CUT, 2, {clear});
  ASSERT_TRUE(alone);
  ASSERT_EQ(alone->entity, flagged);
  EXPECT_TRUE(alone->secondary);
  const std::unique_ptr<qvHitInfo> best = function.pickAt({400, 300}, PICK_CUT, 2);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->entity, clear);
  EXPECT_FALSE(best->secondary);
  EXPECT_GT(best->distance, alone->distance);
}

TEST_F(mouseFunctionTest, SelectingAModelBringsTheCutsTouchingItAlong) {
  view.container.addModel(viewfix::boxModel({0, 0, 0}, {20, 20, 20}));
  view.container.addModel(viewfix::boxModel({50, 0, 0}, {20, 20, 20}));
  qvPeelingCut3D* touching = view.container.addCut(qvPeelingCut3D({10, -5, 0}, {10, -5, 20}, {10, 25, 20}));
  qvPeelingCut3D* elsewhere = view.container.addCut(qvPeelingCut3D({60, -5, 0}, {60, -5, 20}, {60, 25, 20}));
  view.container.deselect();
  qvModel3D* first = view.container.getModels()[0];
  function.setEntitySelected(first, true);
  EXPECT_TRUE(first->isSelected());
  EXPECT_TRUE(touching->isSelected());
  EXPECT_FALSE(elsewhere->isSelected());
  function.setEntitySelected(first, false);
  EXPECT_FALSE(first->isSelected());
  EXPECT_FALSE(touching->isSelected());
  // A cut alone is only itself.
  function.setEntitySelected(elsewhere, true);
  EXPECT_TRUE(elsewhere->isSelected());
  EXPECT_FALSE(view.container.getModels()[1]->isSelected());
}

TEST(cutFrame, HandlesFollowTheTable) {
  qvPeelingCut3D cut({0, 0, 0}, {0, 0, 10}, {30, 0, 10});  // p3 = (30, 0, 0)
  struct handleCase {
    int kind;
    vec3d_t a, b;
  } cases[] = {{HANDLE_TOP, {0, 0, 10}, {30, 0, 10}},
               {HANDLE_BOTTOM, {30, 0, 0}, {0, 0, 0}},
               {HANDLE_START, {0, 0, 0}, {0, 0, 10}},
               {HANDLE_END, {30, 0, 0}, {30, 0, 10}}};
  for (const handleCase& c : cases) {
    cutFrame_t f;
    f.cut = &cut;
    f.handleKind = c.kind;
    f.update();
    EXPECT_TRUE(f.endA.equals(c.a)) << c.kind;
    EXPECT_TRUE(f.endB.equals(c.b)) << c.kind;
  }
  cutFrame_t none;
  none.cut = &cut;
  none.endA = {7, 7, 7};
  none.update();
  EXPECT_TRUE(none.endA.equals({7, 7, 7}));
}

// The drag-cut base with the pure slots filled in, to read the base behaviour.
class dragCutProbe_t : public qvBaseDragCutFunction_t {
 public:
  using qvBaseDragCutFunction_t::qvBaseDragCutFunction_t;
  int finished = 0;
  bool alwaysShowsGuides() override { return false; }
  void finishCutDrag() override { ++finished; }
  void drawHandleEdges(const cutFrame_t&) override {}
  vec3d_t cursorPoint() override { return {}; }
  std::vector<const qvPeelingCut3D*> getDragExclusions() override { return {}; }
  void grabForTest(qvPeelingCut3D* cut) {
    grab_.cut = cut;
    grab_.handleKind = HANDLE_TOP;
    hasPosition_ = 1;
  }
};

TEST_F(mouseFunctionTest, DragCutBaseBehaviour) {
  dragCutProbe_t probe(kPeelingCutsToolName, &view.core.modelUndo(), &view.core.scene(),
                       &view.core.camera(), &view.container);
  view.core.scene().cameraChanged = false;
  EXPECT_FALSE(probe.buttonDown());  // nothing grabbed: beginCutDrag, false
  EXPECT_TRUE(view.core.scene().cameraChanged);
  qvPeelingCut3D cut({0, 0, 0}, {0, 0, 10}, {30, 0, 10});
  probe.grabForTest(&cut);
  mouseAt(0, 0, MF_SHIFT);
  EXPECT_TRUE(probe.isParallelConstrained());
  EXPECT_TRUE(probe.hasPosition());
  EXPECT_TRUE(probe.buttonDown());
  EXPECT_EQ(probe.finished, 1);
  probe.activate();
  EXPECT_FALSE(probe.hasPosition());
  EXPECT_FALSE(probe.isParallelConstrained());
  EXPECT_TRUE(probe.hoversCuts());
  EXPECT_FALSE(probe.canStartCut());
}

TEST(toolNames, ChopKeepsBothLines) {
  EXPECT_EQ(kChopModelToolName, L"Chop Model\nChop Model");
  EXPECT_EQ(kRotateCameraToolName, L"Camera Rotation");
}

}  // namespace

// The editing tools at work through the window's own input: a Move drag, the bracket keys
// reaching Chop, the chop plane before the chopping dialog and its position in pane 1, the
// Align To Model axis commands, the chop plane's colour from the settings, and the document's
// modified flag after changes made with the mouse.

#include <gtest/gtest.h>

#include "chopTool.h"
#include "modelTools.h"
#include "screenshots.h"
#include "viewWindowFakes.h"

#include <regex>

using namespace viewwin;

namespace {

// A shown view with one 20 mm cube, record 0 taken, painted so that picks match the picture.
struct cubeView_t : shownView_t {
  cubeView_t() {
    addCube(kCubeCorner, 20);
    view->onUpdate();
    frame();
  }
  qvModel3D& cube() { return *document.models.getModels()[0]; }
  QPoint cubeSide() { return pixelOf(*view, {kCubeCorner.x + 10, kCubeCorner.y, 7}); }
  // The window drops a move to the position it handled last, which an earlier test may have
  // left; a step beside it first makes the hover count.
  void hover(QPoint at) {
    for (const QPoint p : {at + QPoint(1, 0), at}) {
      mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
      frame();
    }
  }
  // Press at `from`, move to `to` in steps with the left button down (each move waits for the
  // paint of the last), release there.
  void leftDrag(QPoint from, QPoint to, int steps) {
    hover(from);
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= steps; ++step) {
      mouse(QEvent::MouseMove, from + (to - from) * step / steps, Qt::NoButton, Qt::LeftButton);
      frame();
    }
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  }
  void leftClick(QPoint at) {
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  }
};

std::string narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

}  // namespace

TEST(viewWindowTools, ChoosingMoveAndDraggingTheCubeMovesItWithOneMoveRecord) {
  cubeView_t v;
  modelUndo_t& undo = v.view->core().modelUndo();
  ASSERT_EQ(undo.recordCount(), 1);
  v.view->setMouseFunction(moveModelTool);
  ASSERT_NE(dynamic_cast<qvMoveModelFunction_t*>(&v.view->tool(moveModelTool)), nullptr);
  const box3d_t before = v.cube().getBoundingBox();
  const QPoint from = v.cubeSide(), to = from + QPoint(60, 0);
  v.hover(from);  // finds the cube
  v.mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  for (int step = 1; step <= 3; ++step) {  // each move waits for the paint of the last
    v.mouse(QEvent::MouseMove, from + (to - from) * step / 3, Qt::NoButton, Qt::LeftButton);
    v.frame();
  }
  v.mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  const box3d_t after = v.cube().getBoundingBox();
  const vec3d_t shift = after.minCorner() - before.minCorner();
  EXPECT_GT(std::hypot(shift.x, shift.y), 1.0) << "the cube follows the drag across the table";
  EXPECT_EQ(after.minCorner().z, before.minCorner().z);
  ASSERT_EQ(undo.recordCount(), 2);
  EXPECT_EQ(undo.record(1).name, L"Move Model");
  undo.undo();
  EXPECT_NEAR(v.document.models.getModels()[0]->getBoundingBox().minCorner().x,
              before.minCorner().x, 1e-9);
}

TEST(viewWindowTools, TheBracketKeyReachesChopWhosePlaneMustShowBeforeTheChoppingDialog) {
  cubeView_t v;
  v.cube().select();  // the chop's preview takes the selection when the tool starts
  v.view->setMouseFunction(peelingCutsTool);
  v.key(Qt::Key_BracketRight, "]");
  ASSERT_EQ(v.view->activeTool(), chopModelTool);
  auto* chop = dynamic_cast<qvChopModelFunction_t*>(&v.view->tool(chopModelTool));
  ASSERT_NE(chop, nullptr);

  v.mouse(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
  v.mouse(QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(chop->planeShown());
  EXPECT_EQ(v.host.choppingRuns, 0) << "no plane, no chopping dialog";

  v.hover(v.cubeSide());
  ASSERT_TRUE(chop->planeShown());
  const double position = chop->chopPosition();
  EXPECT_GT(position, 0);
  EXPECT_LT(position, 20);
  ASSERT_FALSE(v.host.pane1.empty());
  const std::string pane1 = narrow(v.host.pane1.back());
  EXPECT_TRUE(std::regex_match(pane1, std::regex(R"(\d+\.\dmm)"))) << pane1;
  EXPECT_NEAR(std::stod(pane1), position, 0.05);

  v.host.config.tableUnits.value = 1;
  v.view->updateStatusTexts();
  const std::string inches = narrow(v.host.pane1.back());
  EXPECT_TRUE(std::regex_match(inches, std::regex(R"(\d+\.\d\d")"))) << inches;
  EXPECT_NEAR(std::stod(inches), position / 25.4, 0.005);

  v.frame();
  EXPECT_FALSE(qvtest::saveScreenshot(v.view.get(), "view-chop-plane").empty());
  v.mouse(QEvent::MouseButtonPress, v.cubeSide(), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(v.host.choppingRuns, 1);
}

TEST(viewWindowTools, AlignCommandsChooseTheAxisAndTheSettingsColourTheChopPlane) {
  cubeView_t v;
  auto& align = dynamic_cast<qvAlignToModelFunction_t&>(v.view->tool(alignToModelTool));
  v.view->startAlignVertical();
  EXPECT_EQ(v.view->activeTool(), alignToModelTool);
  EXPECT_EQ(align.alignMatchesX, 1);
  v.view->setMouseFunction(selectTool);
  v.view->startAlignHorizontal();
  EXPECT_EQ(v.view->activeTool(), alignToModelTool);
  EXPECT_EQ(align.alignMatchesX, 0);

  auto& chop = dynamic_cast<qvChopModelFunction_t&>(v.view->tool(chopModelTool));
  const rgbaColor_t shipped = qvViewConfig_t{}.chopPlaneColor.value;
  EXPECT_EQ(chop.planeColour.blue, shipped.blue);
  EXPECT_EQ(chop.planeColour.alpha, shipped.alpha);
  v.host.config.chopPlaneColor.value = {0.9f, 0.2f, 0.1f, 0.7f};
  v.view->applyViewConfig();
  EXPECT_EQ(chop.planeColour.red, 0.9f);
  EXPECT_EQ(chop.planeColour.green, 0.2f);
  EXPECT_EQ(chop.planeColour.blue, 0.1f);
  EXPECT_EQ(chop.planeColour.alpha, 0.7f);
}

// Each gesture starts on a freshly loaded document (record 0 saved) whose flag holds the
// opposite of the expected answer, so the view must decide it after the gesture.
TEST(viewWindowTools, ModelChangesMadeWithTheMouseLeaveTheDocumentModifiedAndAClickDoesNot) {
  struct gesture_t {
    const char* what;
    viewTool tool;
    void (*run)(cubeView_t&);
    bool modified;
    const wchar_t* record;  // the record the gesture pushes, or none
  };
  const gesture_t gestures[] = {
      {"move drag", moveModelTool,
       [](cubeView_t& v) { v.leftDrag(v.cubeSide(), v.cubeSide() + QPoint(60, 0), 3); }, true,
       L"Move Model"},
      // Past the 20-pixel dead zone, then turning.
      {"rotate drag", rotateModelTool,
       [](cubeView_t& v) { v.leftDrag(v.cubeSide(), v.cubeSide() + QPoint(90, 0), 6); }, true,
       L"Rotate Model"},
      // A press starts the cut, the cut's end follows the cursor, the next press finishes it.
      {"peeling cut", peelingCutsTool,
       [](cubeView_t& v) {
         const QPoint start = pixelOf(*v.view, {kCubeCorner.x + 5, kCubeCorner.y + 5, 20});
         const QPoint end = pixelOf(*v.view, {kCubeCorner.x + 15, kCubeCorner.y + 12, 20});
         v.hover(start);
         v.leftClick(start);
         v.hover(end);
         v.leftClick(end);
       },
       true, L"Peeling Cuts"},
      {"click on the cube", moveModelTool, [](cubeView_t& v) { v.leftClick(v.cubeSide()); },
       false, nullptr},
      {"click beside the cube", moveModelTool,
       [](cubeView_t& v) { v.leftClick(v.cubeSide() + QPoint(-150, 0)); }, false, nullptr},
  };
  for (const gesture_t& g : gestures) {
    SCOPED_TRACE(g.what);
    cubeView_t v;
    modelUndo_t& undo = v.view->core().modelUndo();
    v.view->onDocumentLoaded(false);
    ASSERT_FALSE(v.document.modified);
    v.view->setMouseFunction(g.tool);
    v.document.modified = !g.modified;
    g.run(v);
    EXPECT_EQ(v.document.modified, g.modified);
    if (g.record != nullptr) {
      ASSERT_EQ(undo.recordCount(), 2);
      EXPECT_EQ(undo.record(1).name, g.record);
    } else {
      EXPECT_EQ(undo.recordCount(), 1);
    }
  }
}

// The Rotate Model and Scale Model panels on a real view with cubes: zero angles, the
// peeling-cut question, Joint Scale, the refused factors and the scale limits.

#include <gtest/gtest.h>

#include "panelBench.h"
#include "peelingCut.h"
#include "screenshots.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using panelbench::modelsShape;
using panelbench::panelBench_t;

namespace {

// The 40 x 20 x 10 box placed here reaches from (60, 70, 0) to (100, 90, 10), and a cube of side
// 20 reaches to (80, 90, 20).
const vec3d_t kTurnedCubeCorner{60, 70, 0};

// Extents of model i's bounding box along the axes. A quarter turn shows as two extents changing
// places.
vec3d_t turnedCubeSize(panelBench_t& b, size_t i = 0) {
  return b.document.models.getModels()[i]->getBoundingBox().size();
}

}  // namespace

TEST(rotatePanel, StartsAtNinetyAboutXAndAZeroAngleDoesNothing) {
  panelBench_t b;
  rotateModelDlg_t& p = b.host.panels->rotate();
  EXPECT_EQ(p.angleEdit().text(), "90");
  EXPECT_TRUE(p.axisRadio(0).isChecked());
  EXPECT_TRUE(p.rotateButton().isDefault());
  b.chooseTool(rotateModelTool);
  // The panel the view had its host show must be the same object the test operates.
  ASSERT_EQ(b.host.shown, &p);
  p.adjustSize();
  EXPECT_FALSE(qvtest::saveScreenshot(&p, "rotate-model").empty());

  b.document.models.addModel(viewfix::boxModel(kTurnedCubeCorner, {40, 20, 10}));
  b.document.models.getModels()[0]->select();
  const auto before = modelsShape(b.document.models);
  const int records = b.undo().recordCount();
  // Text that is no number, and an empty field, count as a zero angle: no turn, no undo record and
  // no message. The scale panel, in contrast, answers such text with an error box.
  for (const char* zero : {"0", "abc", "", "0.0"}) {
    p.angleEdit().setText(zero);
    p.rotateButton().click();
    EXPECT_EQ(modelsShape(b.document.models), before) << zero;
    EXPECT_EQ(b.undo().recordCount(), records) << zero;
  }
  EXPECT_TRUE(b.presenter.boxes.empty());
}

TEST(rotatePanel, EnterTurnsTheSelectionAboutTheCheckedAxisWithOneRecord) {
  panelBench_t b;
  b.document.models.addModel(viewfix::boxModel(kTurnedCubeCorner, {40, 20, 10}));
  b.document.models.getModels()[0]->select();
  rotateModelDlg_t& p = b.host.panels->rotate();
  b.chooseTool(rotateModelTool);
  // Axis 2 is Z, so the quarter turn swaps X and Y: 40 x 20 becomes 20 x 40.
  p.axisRadio(2).click();
  p.angleEdit().setText("90");
  const int records = b.undo().recordCount();
  p.show();
  // Return in the edit field works through the panel's default button, without a click on it.
  QTest::keyClick(&p.angleEdit(), Qt::Key_Return);
  EXPECT_NEAR(turnedCubeSize(b).x, 20, 1e-9);
  EXPECT_NEAR(turnedCubeSize(b).y, 40, 1e-9);
  EXPECT_EQ(b.undo().recordCount(), records + 1);
  // Records are counted from 0, so the count before the turn is the index of the record it added.
  EXPECT_EQ(b.undo().record(records).name, L"Rotate Model");
}

TEST(rotatePanel, TurningACutModelAboutXAsksFirstAndNoLeavesEverything) {
  panelBench_t b;
  b.document.models.addModel(viewfix::boxModel(kTurnedCubeCorner, {40, 20, 10}));
  // All three points have x = 80, so the cut runs through the middle of the model, which spans 60
  // to 100 in X.
  b.document.models.addCut(qvPeelingCut3D({80, 60, 0}, {80, 60, 10}, {80, 100, 10}));
  b.document.models.getModels()[0]->select();
  rotateModelDlg_t& p = b.host.panels->rotate();
  b.chooseTool(rotateModelTool);
  // From here on the presenter notes for each box whether this panel was enabled while the box
  // showed.
  b.presenter.watched = &p;
  const auto before = modelsShape(b.document.models);
  const int records = b.undo().recordCount();

  b.presenter.script({IDNO});
  p.rotateButton().click();
  ASSERT_EQ(b.presenter.boxes.size(), 1u);
  EXPECT_EQ(b.presenter.boxes[0].text, L"The model's peeling cuts will be lost. Proceed?");
  EXPECT_EQ(b.presenter.boxes[0].type, unsigned(MB_YESNO | MB_ICONQUESTION));
  EXPECT_FALSE(b.presenter.watchedEnabled[0]);
  EXPECT_TRUE(p.isEnabled());
  // The compared shape ends with the number of cuts, so this also proves that No kept the cut.
  EXPECT_EQ(modelsShape(b.document.models), before);
  EXPECT_EQ(b.undo().recordCount(), records);

  b.presenter.script({IDYES});
  p.rotateButton().click();
  EXPECT_TRUE(b.document.models.getCuts().empty());
  // About X the Y and Z extents change places, so the height goes from 10 to 20.
  EXPECT_NEAR(turnedCubeSize(b).z, 20, 1e-9) << "turned a quarter about X";
  EXPECT_EQ(b.undo().recordCount(), records + 1);

  // About Z the cuts turn along and nothing is asked.
  b.document.models.addCut(qvPeelingCut3D({80, 60, 0}, {80, 60, 10}, {80, 100, 10}));
  // The cuts are gone after Yes, so a new one was added above; without it, this turn would have
  // nothing to ask about. The two boxes counted below are the earlier No and Yes.
  p.axisRadio(2).click();
  p.rotateButton().click();
  EXPECT_EQ(b.presenter.boxes.size(), 2u);
}

TEST(scalePanel, JointScaleCopiesOneEditIntoTheOthersAndScalesAllAxes) {
  panelBench_t b;
  scaleModelDlg_t& p = b.host.panels->scale();
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_TRUE(p.axisCheck(axis).isChecked());
    EXPECT_EQ(p.factorEdit(axis).text(), "1");
  }
  EXPECT_FALSE(p.jointCheck().isChecked());
  EXPECT_TRUE(p.scaleButton().isDefault());
  b.chooseTool(scaleModelTool);
  ASSERT_EQ(b.host.shown, &p);
  p.adjustSize();
  EXPECT_FALSE(qvtest::saveScreenshot(&p, "scale-model").empty());

  b.addCube(kTurnedCubeCorner, 20).select();
  // Leaves one axis off and one factor at 3, to show that switching Joint Scale on resets both:
  // every axis is checked and locked, and every factor is back at 1.
  p.axisCheck(1).click();
  p.factorEdit(0).setText("3");
  p.jointCheck().click();
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_TRUE(p.axisCheck(axis).isChecked());
    EXPECT_FALSE(p.axisCheck(axis).isEnabled());
    EXPECT_TRUE(p.factorEdit(axis).isEnabled());
    EXPECT_EQ(p.factorEdit(axis).text(), "1");
  }
  // Clears the field first, so that the typed 2 does not end up beside the old 1.
  p.factorEdit(1).clear();
  QTest::keyClick(&p.factorEdit(1), Qt::Key_2);
  for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(p.factorEdit(axis).text(), "2") << axis;
  const int records = b.undo().recordCount();
  p.show();
  // The side of 20 doubles to 40 on all axes, in a single undo record.
  QTest::keyClick(&p.factorEdit(1), Qt::Key_Return);
  const vec3d_t size = turnedCubeSize(b);
  EXPECT_NEAR(size.x, 40, 1e-9);
  EXPECT_NEAR(size.y, 40, 1e-9);
  EXPECT_NEAR(size.z, 40, 1e-9);
  EXPECT_EQ(b.undo().recordCount(), records + 1);
  EXPECT_EQ(b.undo().record(records).name, L"Scale Model");

  // Switching Joint Scale off unlocks the axis checks but keeps the factors at 2.
  p.jointCheck().click();
  for (int axis = 0; axis < 3; ++axis) EXPECT_TRUE(p.axisCheck(axis).isEnabled());
  p.axisCheck(2).click();
  EXPECT_FALSE(p.factorEdit(2).isEnabled());
  p.factorEdit(0).setText("0.5");
  EXPECT_EQ(p.factorEdit(1).text(), "2") << "no copies without Joint Scale";
  p.factorEdit(1).setText("1");
  p.factorEdit(2).setText("0");  // unchecked: its axis keeps 1
  // X is halved from 40 to 20, Y keeps 40 through its factor 1, and Z keeps 40 because its axis is
  // off. A 0 on a checked axis would be refused.
  p.scaleButton().click();
  EXPECT_NEAR(turnedCubeSize(b).x, 20, 1e-9);
  EXPECT_NEAR(turnedCubeSize(b).y, 40, 1e-9);
  EXPECT_NEAR(turnedCubeSize(b).z, 40, 1e-9);
  EXPECT_TRUE(b.presenter.boxes.empty());
}

TEST(scalePanel, RefusedFactorsShowWhyAndChangeNothing) {
  // The text typed as the X factor and the message it must bring up.
  struct refusal_t {
    const char* x;
    const wchar_t* text;
  };
  // The first four are no usable factor: empty, a trailing blank, a trailing letter and zero. The
  // last three do read as numbers and are refused for the size they would give the 20 mm cube.
  const refusal_t refusals[] = {
      {"", L"Invalid scaling factors"},
      {"2.5 ", L"Invalid scaling factors"},
      {"2x", L"Invalid scaling factors"},
      {"0", L"Invalid scaling factors"},
      {"60", L"Model exceeds scale limits"},    // 1200 mm
      {"0.005", L"Model exceeds scale limits"}, // 0.1 mm
      {"-1", L"Model exceeds scale limits"},    // negative: the limits refuse it
  };
  panelBench_t b;
  b.addCube(kTurnedCubeCorner, 20).select();
  scaleModelDlg_t& p = b.host.panels->scale();
  b.chooseTool(scaleModelTool);
  b.presenter.watched = &p;
  const auto before = modelsShape(b.document.models);
  const int records = b.undo().recordCount();
  size_t boxes = 0;
  for (const refusal_t& r : refusals) {
    p.factorEdit(0).setText(QString::fromLatin1(r.x));
    p.scaleButton().click();
    // Exactly one more box for each refused factor, so none is silent and none is reported twice.
    ASSERT_EQ(b.presenter.boxes.size(), ++boxes) << r.x;
    EXPECT_EQ(b.presenter.boxes.back().text, r.text) << r.x;
    // The mask 0xF0 keeps only the icon bits of the box type, so the buttons do not matter here.
    EXPECT_EQ(b.presenter.boxes.back().type & 0xF0u, unsigned(MB_ICONERROR));
    EXPECT_FALSE(b.presenter.watchedEnabled.back());
    // Y and Z still hold valid factors, so this also shows that one bad factor stops the whole
    // scaling.
    EXPECT_EQ(modelsShape(b.document.models), before) << r.x;
    EXPECT_EQ(b.undo().recordCount(), records) << r.x;
  }
  EXPECT_TRUE(p.isEnabled());
}

TEST(scalePanel, NothingSelectedPassesTheLimitsAndChangesNoModel) {
  panelBench_t b;
  b.addCube(kTurnedCubeCorner, 20);
  b.document.models.deselect();
  const auto before = modelsShape(b.document.models);
  scaleModelDlg_t& p = b.host.panels->scale();
  b.chooseTool(scaleModelTool);
  // A selected cube of 20 would grow to 2000 mm and be refused, as 1200 mm is above. With nothing
  // selected there is no size to hold against the limits, so no box appears.
  p.factorEdit(0).setText("100");
  p.scaleButton().click();
  EXPECT_TRUE(b.presenter.boxes.empty());
  EXPECT_EQ(modelsShape(b.document.models), before);
}

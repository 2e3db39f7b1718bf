// The Move Model panel on a real view: table units, absolute and relative modes, Move in
// inches, Enter, Center All Models and the Align to Model commands.

#include <gtest/gtest.h>

#include "panelBench.h"
#include "screenshots.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using panelbench::panelBench_t;

namespace {

// The corner's x and y differ, so a test that mixed up the two axes would fail.
const vec3d_t kMovePanelCube{40, 50, 0};

// Needs at least one model in the document, as the first is taken without a check. The box is read
// from the model on each call, so the result follows every move.
vec3d_t moveCubeCorner(panelBench_t& b) {
  return b.document.models.getModels()[0]->getBoundingBox().minCorner();
}

}  // namespace

TEST(movePanel, StartsRelativeWithBothAxesOnAtZeroInMillimetres) {
  panelBench_t b;
  moveModelDlg_t& p = b.host.panels->move();
  EXPECT_TRUE(p.relativeRadio().isChecked());
  EXPECT_FALSE(p.absoluteRadio().isChecked());
  EXPECT_TRUE(p.xCheck().isChecked() && p.yCheck().isChecked());
  EXPECT_EQ(p.xEdit().text(), "0");
  EXPECT_EQ(p.yEdit().text(), "0");
  EXPECT_EQ(p.xUnits().text(), "mm");
  EXPECT_EQ(p.moveButton().objectName(), "1");
  EXPECT_TRUE(p.moveButton().isDefault());

  // Choosing the tool is what makes the host show the panel. Before that the panel exists and can
  // be read, but is not the shown one.
  b.chooseTool(moveModelTool);
  ASSERT_EQ(b.host.shown, &p) << "the frame shows the move panel with its tool";
  p.adjustSize();
  EXPECT_FALSE(qvtest::saveScreenshot(&p, "move-model").empty());
}

TEST(movePanel, SwitchingToInchesConvertsTheEditsOnceAndRelabelsThem) {
  panelBench_t b;
  moveModelDlg_t& p = b.host.panels->move();
  p.xEdit().setText("25.4");
  p.yEdit().setText("-0");
  // 1 stands for inches and 0 for millimetres. Changing the configuration alone does not reach the
  // panel; applyViewConfig() has to hand it on.
  b.host.config.tableUnits.value = 1;
  b.view->applyViewConfig();  // the view passes the new configuration to the panel
  EXPECT_EQ(p.xEdit().text(), "1");
  EXPECT_EQ(p.yEdit().text(), "0") << "zero has no sign";
  p.yEdit().setText("2");
  EXPECT_EQ(p.xUnits().text(), "inch");
  EXPECT_EQ(p.yUnits().text(), "inch");
  // A panel that converted on each call would turn 1 into 1 / 25.4, about 0.039, here. It must
  // convert only when the units differ from those it already shows.
  b.view->applyViewConfig();
  EXPECT_EQ(p.xEdit().text(), "1") << "the same units again change nothing";
  b.host.config.tableUnits.value = 0;
  b.view->applyViewConfig();
  EXPECT_EQ(p.xEdit().text(), "25.4");
  EXPECT_EQ(p.xUnits().text(), "mm");
}

TEST(movePanel, AbsoluteModeLocksBothAxesOnAndShowsTheSelectionsCorner) {
  panelBench_t b;
  b.addCube(kMovePanelCube, 20).select();
  b.chooseTool(moveModelTool);
  moveModelDlg_t& p = b.host.panels->move();
  p.xCheck().click();  // X off first: absolute turns it back on
  ASSERT_FALSE(p.xEdit().isEnabled());
  p.absoluteRadio().click();
  EXPECT_TRUE(p.xCheck().isChecked() && p.yCheck().isChecked());
  EXPECT_FALSE(p.xCheck().isEnabled());
  EXPECT_FALSE(p.yCheck().isEnabled());
  EXPECT_TRUE(p.xEdit().isEnabled() && p.yEdit().isEnabled());
  // Absolute mode fills the edits from the selected cube's corner, (40, 50), in place of the zeros
  // of relative mode.
  EXPECT_EQ(p.xEdit().text(), "40");
  EXPECT_EQ(p.yEdit().text(), "50");

  // Moved to (60, 70) with Move; the edits follow the new corner.
  p.xEdit().setText("60");
  p.yEdit().setText("70");
  // Taken just before the click, so that only the record made by Move is counted.
  const int records = b.undo().recordCount();
  p.moveButton().click();
  EXPECT_EQ(moveCubeCorner(b).x, 60);
  EXPECT_EQ(moveCubeCorner(b).y, 70);
  EXPECT_EQ(b.undo().recordCount(), records + 1);
  EXPECT_EQ(b.undo().record(b.undo().recordCount() - 1).name, L"Move Model");
}

TEST(movePanel, RelativeModeZeroesTheEditsAndKeepsWhichOfThemAreEnabled) {
  panelBench_t b;
  b.chooseTool(moveModelTool);
  moveModelDlg_t& p = b.host.panels->move();
  p.xCheck().click();
  p.yEdit().setText("5");
  // Relative is already the checked mode here. Clicking a checked radio button still emits
  // clicked() but not toggled(), and the edits must be zeroed all the same. X stays disabled
  // because its box was switched off, and the mode change does not touch that.
  p.relativeRadio().click();
  EXPECT_EQ(p.xEdit().text(), "0");
  EXPECT_EQ(p.yEdit().text(), "0");
  EXPECT_FALSE(p.xEdit().isEnabled());
  EXPECT_TRUE(p.yEdit().isEnabled());
  EXPECT_TRUE(p.xCheck().isEnabled());

  // Going through absolute mode switches both axes on and locks their boxes. Returning to relative
  // unlocks the boxes but does not bring back the earlier X off.
  p.absoluteRadio().click();
  p.relativeRadio().click();
  EXPECT_TRUE(p.xCheck().isEnabled() && p.yCheck().isEnabled()) << "relative frees the boxes";
  EXPECT_TRUE(p.xEdit().isEnabled() && p.yEdit().isEnabled());
}

// The edits are in inches and the model in millimetres: 10 inches move x from 40 to 40 + 254 =
// 294, and 20 inches move y from 50 to 50 + 508 = 558.
TEST(movePanel, MoveInInchesHandsMillimetresToTheToolAndEnterRunsIt) {
  panelBench_t b;
  b.addCube(kMovePanelCube, 20).select();
  b.chooseTool(moveModelTool);
  b.host.config.tableUnits.value = 1;
  b.view->applyViewConfig();
  moveModelDlg_t& p = b.host.panels->move();
  p.xEdit().setText("10");
  p.yEdit().setText("20");
  p.moveButton().click();
  EXPECT_NEAR(moveCubeCorner(b).x, 40 + 254, 1e-9);
  EXPECT_NEAR(moveCubeCorner(b).y, 50 + 508, 1e-9);
  EXPECT_EQ(moveCubeCorner(b).z, 0);

  // Enter in the panel presses Move; only the checked axis counts; letters read as 0.
  p.yCheck().click();
  // Takes x back to 294 - 254 = 40. The Y edit still holds its 20, but its axis is now unchecked,
  // so y has to stay at 558.
  p.xEdit().setText("-10");
  p.show();
  QTest::keyClick(&p.xEdit(), Qt::Key_Return);
  EXPECT_NEAR(moveCubeCorner(b).x, 40, 1e-9);
  EXPECT_NEAR(moveCubeCorner(b).y, 50 + 508, 1e-9);
  // Y is switched on again, so its -20 inches give 558 - 508 = 50. The X edit is read as 0 and x
  // stays at 40.
  p.yCheck().click();
  p.xEdit().setText("abc");
  p.yEdit().setText("-20");
  p.moveButton().click();
  EXPECT_NEAR(moveCubeCorner(b).x, 40, 1e-9);
  EXPECT_NEAR(moveCubeCorner(b).y, 50, 1e-9);
}

TEST(movePanel, CenterAllModelsCentresThemAcrossTheTable) {
  panelBench_t b;
  b.addCube(kMovePanelCube, 20);
  b.chooseTool(moveModelTool);
  const int records = b.undo().recordCount();
  b.host.panels->move().findChild<QPushButton*>("1035")->click();
  const box3d_t box = b.document.models.getModels()[0]->getBoundingBox();
  // The two corners add up to twice the centre, so a sum equal to the table's width means the cube
  // is centred in X. Y is not centred: there the near edge is put at 0.
  EXPECT_NEAR(box.minCorner().x + box.maxCorner().x, viewfix::kShippedTable.x, 1e-9);
  EXPECT_EQ(box.minCorner().y, 0);
  EXPECT_GT(b.undo().recordCount(), records);
}

TEST(movePanel, AlignToModelNeedsASelectionAndThenStartsTheAlignToolOnTheAxis) {
  panelBench_t b;
  qvModel3D& cube = b.addCube(kMovePanelCube, 20);
  b.document.models.deselect();
  moveModelDlg_t& p = b.host.panels->move();
  const QList<QAction*> items = p.alignMenu().actions();
  // Stops the test before the two items are indexed if the menu has a different size.
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0]->text(), "Align on X-axis");
  EXPECT_EQ(items[0]->data().toInt(), 1144);
  EXPECT_EQ(items[1]->text(), "Align on Y-axis");
  EXPECT_EQ(items[1]->data().toInt(), 1145);

  b.chooseTool(moveModelTool);
  // Set before the command, so the presenter can note whether the panel is enabled at the moment
  // the box appears. Afterwards the panel must be enabled again and the move tool still active.
  b.presenter.watched = &p;
  p.onAlignCommand(moveModelDlg_t::kAlignOnXCommand);
  ASSERT_EQ(b.presenter.boxes.size(), 1u);
  EXPECT_EQ(b.presenter.boxes[0].text, L"You must choose a model first.");
  EXPECT_EQ(b.presenter.boxes[0].type & 0xF0u, unsigned(MB_ICONERROR));
  EXPECT_FALSE(b.presenter.watchedEnabled[0]) << "the panel is disabled while the box shows";
  EXPECT_TRUE(p.isEnabled());
  EXPECT_EQ(b.view->activeTool(), moveModelTool);

  cube.select();
  auto& align = dynamic_cast<qvAlignToModelFunction_t&>(b.view->tool(alignToModelTool));
  p.onAlignCommand(moveModelDlg_t::kAlignOnYCommand);
  EXPECT_EQ(b.view->activeTool(), alignToModelTool);
  // The flag names the coordinate that is matched, not the axis of the command: aligning on the Y
  // axis gives 1 and aligning on the X axis gives 0.
  EXPECT_EQ(align.alignMatchesX, 1);
  // The align tool took over as the active tool, so the move tool is chosen again before the next
  // command.
  b.chooseTool(moveModelTool);
  p.onAlignCommand(moveModelDlg_t::kAlignOnXCommand);
  EXPECT_EQ(b.view->activeTool(), alignToModelTool);
  EXPECT_EQ(align.alignMatchesX, 0);
  EXPECT_EQ(b.host.shown, &b.host.panels->align());

  // The button's menu at the cursor: the second item chosen with the keyboard.
  b.chooseTool(moveModelTool);
  // Started before the button is clicked, because the click does not return until the menu has
  // closed. The timer then runs inside the menu's loop. The first Down highlights the first item,
  // the second Down the next one, and Return chooses it.
  auto* poll = new QTimer();
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [poll] {
    QWidget* popup = QApplication::activePopupWidget();
    if (popup == nullptr) return;
    poll->stop();
    poll->deleteLater();
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
  });
  poll->start();
  p.findChild<QPushButton*>("1036")->click();
  EXPECT_EQ(b.view->activeTool(), alignToModelTool);
  EXPECT_EQ(align.alignMatchesX, 1) << "Align on Y-axis";
  b.host.panels->align().adjustSize();
  EXPECT_FALSE(qvtest::saveScreenshot(&b.host.panels->align(), "align-models").empty());
  // Still the one box from the command without a selection; none of the later commands raised
  // another.
  EXPECT_EQ(b.presenter.boxes.size(), 1u);
}

// Each panel is changed away from its opening state, its tool is left for others, and the state is
// read again on return. This relies on the panels being kept alive and not reset when their tool
// is chosen.
TEST(movePanel, ThePanelsKeepTheirStatesBetweenUsesOfTheirTools) {
  panelBench_t b;
  toolPanels_t& panels = *b.host.panels;
  b.chooseTool(moveModelTool);
  panels.move().absoluteRadio().click();
  b.chooseTool(scaleModelTool);
  ASSERT_EQ(b.host.shown, &panels.scale());
  EXPECT_FALSE(panels.move().isVisible());
  panels.scale().jointCheck().click();
  b.chooseTool(rotateModelTool);
  panels.rotate().axisRadio(1).click();
  panels.rotate().angleEdit().setText("45");
  b.chooseTool(selectTool);
  EXPECT_EQ(b.host.shown, nullptr) << "Select has no panel";

  b.chooseTool(moveModelTool);
  EXPECT_TRUE(panels.move().absoluteRadio().isChecked());
  // The lock that absolute mode puts on the axis boxes has to survive too, not just the radio
  // button.
  EXPECT_FALSE(panels.move().xCheck().isEnabled());
  b.chooseTool(scaleModelTool);
  EXPECT_TRUE(panels.scale().jointCheck().isChecked());
  b.chooseTool(rotateModelTool);
  EXPECT_TRUE(panels.rotate().axisRadio(1).isChecked());
  EXPECT_EQ(panels.rotate().angleEdit().text(), "45");
  // A tool without a panel gives null, so callers of panelOf() have to allow for it.
  EXPECT_EQ(panels.panelOf(zoomTool), nullptr);
}

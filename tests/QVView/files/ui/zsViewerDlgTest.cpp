/*
 * Checks that the viewer's settings dialog and the viewer it controls stay in step. Each test
 * loads a small generated file, opens the dialog over a view that counts its paints, works the
 * sliders, boxes, layer edit or arrows, and then compares the viewer's fields with the controls. A
 * change must also reach the view, which shows as a new paint once events are processed.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "dialogTestSupport.h"
#include "fileWorkerSupport.h"
#include "screenshots.h"
#include "testEnvironment.h"
#include "windowHelpers.h"
#include "zsViewerDlg.h"

namespace {

using qvtest::processUntil;

// Counts its paints: the dialog's repaints of the view.
class zsDlgPaintCounter_t : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

// Writes a file with the given number of layers, each with one cut of its own length: layer 3 ends
// at x = 300. The name at the end of the first line is the one the dialog shows.
std::wstring zsDlgFixture(int layers, const std::string& name = "part_7") {
  std::string text = "$ 0 1000 0 1000 0 500 500 100000 " + name + "\n";
  for (int layer = 1; layer <= layers; ++layer)
    text += "@ 500\nT 0\nP 0\nL 0 0\nP 1\nL " + std::to_string(layer * 100) + " 0 \n#\n\n";
  text += "$\n";
  const auto path = qvtest::makeScratchDir("zsdlg") / "job.zs";
  qvtest::writeText(path, text);
  return qvtest::wide(path);
}

// A missing control is reported with its number, but the null is still returned, so callers that
// use the result directly rely on the control being there.
template <class widget_t>
widget_t* zsDlgControl(QWidget& dialog, int id) {
  auto* control = qobject_cast<widget_t*>(findControl(&dialog, id));
  EXPECT_NE(control, nullptr) << "control " << id;
  return control;
}

// The dialog is built on the viewer and the view, so it is declared last and destroyed first. The
// constructor waits for the first paint, which could otherwise be mistaken for a repaint caused by
// a test's action.
struct zsDlgFixture_t {
  zsViewer_t viewer;
  zsDlgPaintCounter_t view;
  std::unique_ptr<zsViewerDlg_t> dialog;

  explicit zsDlgFixture_t(int layers) {
    viewer.load(zsDlgFixture(layers));
    view.resize(100, 100);
    view.show();
    dialog = std::make_unique<zsViewerDlg_t>(viewer, &view);
    dialog->show();
    processUntil([&] { return view.paints > 0; });
  }
  // True when the view paints again after the action.
  template <class action_t>
  bool repaints(action_t action) {
    // The count is taken before the action, because a paint may happen while the action is still
    // running.
    const int before = view.paints;
    action();
    return processUntil([&] { return view.paints > before; });
  }
  QSlider* slider(int id) { return zsDlgControl<QSlider>(*dialog, id); }
  QCheckBox* check(int id) { return zsDlgControl<QCheckBox>(*dialog, id); }
  QLineEdit* layerEdit() { return zsDlgControl<QLineEdit>(*dialog, zsViewerDlg_t::idLayerEdit); }
};

TEST(zsViewerDlg, opensWithTheDefaultsLayerTwoOfTheCountAndTheNameInBold) {
  zsDlgFixture_t f(3);
  EXPECT_EQ(f.dialog->windowTitle(), "ZS Viewer");
  auto* name = zsDlgControl<QLabel>(*f.dialog, zsViewerDlg_t::idModelName);
  EXPECT_EQ(name->text(), "part_7");
  EXPECT_TRUE(name->font().bold());
  // half width / 3 × 100: 0.25 → 8, 0.4 → 13, 1.3 → 43, 2.3 → 76.
  EXPECT_EQ(f.slider(zsViewerDlg_t::idCutSlider)->value(), 8);
  EXPECT_EQ(f.slider(zsViewerDlg_t::idAntiGlue1Slider)->value(), 13);
  EXPECT_EQ(f.slider(zsViewerDlg_t::idAntiGlue3Slider)->value(), 43);
  EXPECT_EQ(f.slider(zsViewerDlg_t::idAntiGlue6Slider)->value(), 76);
  // The width stays exactly 0.25, although slider position 8 would mean 0.24: setting the sliders
  // at the start must not write the rounded value back.
  EXPECT_EQ(f.viewer.settings[0].halfWidth, 0.25);
  for (int id : {1081, 1082, 1083, 1084}) EXPECT_TRUE(f.check(id)->isChecked());
  EXPECT_FALSE(f.check(zsViewerDlg_t::idNumbered)->isChecked());
  EXPECT_EQ(f.layerEdit()->text(), "2");
  EXPECT_EQ(zsDlgControl<QLabel>(*f.dialog, zsViewerDlg_t::idLayerCount)->text(), "out of 3");
  EXPECT_EQ(f.slider(zsViewerDlg_t::idFontSize)->minimum(), 1);
  EXPECT_EQ(f.slider(zsViewerDlg_t::idFontSize)->maximum(), 100);
  EXPECT_EQ(f.slider(zsViewerDlg_t::idFontSize)->value(), 10);
  // The font scale is the slider position / 10.
  EXPECT_DOUBLE_EQ(f.viewer.fontScale, 1.0);
  EXPECT_EQ(f.viewer.currentLayer, 2);
}

TEST(zsViewerDlg, slidersAndCheckBoxesSetHalfWidthsAndShownFlagsAndRepaint) {
  zsDlgFixture_t f(3);
  struct rowCase_t {
    int check, slider, tool;
  };
  // Check box, slider and the index in settings that both act on; the indices are not consecutive.
  const rowCase_t rows[] = {{1081, 1075, 0}, {1082, 1076, 4}, {1083, 1077, 5}, {1084, 1078, 6}};
  for (const rowCase_t& r : rows) {
    SCOPED_TRACE(r.tool);
    EXPECT_TRUE(f.repaints([&] { f.slider(r.slider)->setValue(50); }));
    // Position / 100 × 3: 50 gives 1.5, and the full 100 gives 3.0.
    EXPECT_DOUBLE_EQ(f.viewer.settings[size_t(r.tool)].halfWidth, 1.5);
    f.slider(r.slider)->setValue(100);
    EXPECT_DOUBLE_EQ(f.viewer.settings[size_t(r.tool)].halfWidth, 3.0);
    EXPECT_TRUE(f.repaints([&] { QTest::mouseClick(f.check(r.check), Qt::LeftButton); }));
    EXPECT_EQ(f.viewer.settings[size_t(r.tool)].shown, 0);
    QTest::mouseClick(f.check(r.check), Qt::LeftButton);
    EXPECT_EQ(f.viewer.settings[size_t(r.tool)].shown, 1);
  }
  EXPECT_TRUE(f.repaints([&] { f.slider(zsViewerDlg_t::idFontSize)->setValue(35); }));
  EXPECT_DOUBLE_EQ(f.viewer.fontScale, 3.5);

  EXPECT_TRUE(f.repaints([&] {
    QTest::mouseClick(zsDlgControl<QPushButton>(*f.dialog, zsViewerDlg_t::idRestoreDefaults), Qt::LeftButton);
  }));
  // Exact comparison on purpose: the defaults return unrounded, so 2.3 stays 2.3 while its slider
  // stands at 76, which would mean 2.28.
  EXPECT_EQ(f.viewer.settings[0].halfWidth, 0.25);
  EXPECT_EQ(f.viewer.settings[4].halfWidth, 0.4);
  EXPECT_EQ(f.viewer.settings[5].halfWidth, 1.3);
  EXPECT_EQ(f.viewer.settings[6].halfWidth, 2.3);
  EXPECT_EQ(f.slider(zsViewerDlg_t::idAntiGlue6Slider)->value(), 76);
}

TEST(zsViewerDlg, numberedSegmentsDropEveryWidthToZero) {
  zsDlgFixture_t f(3);
  // Entry 9 has no slider in this dialog, so it shows that numbering clears the whole table and
  // not just the four widths with controls.
  f.viewer.settings[9].halfWidth = 1;
  EXPECT_TRUE(f.repaints([&] { QTest::mouseClick(f.check(zsViewerDlg_t::idNumbered), Qt::LeftButton); }));
  EXPECT_EQ(f.viewer.numbered, 1);
  for (const auto& setting : f.viewer.settings) EXPECT_EQ(setting.halfWidth, 0);
  for (int id : {1075, 1076, 1077, 1078}) EXPECT_EQ(f.slider(id)->value(), 0);
  // A width set while numbering is on survives switching it off: 10 / 100 × 3 = 0.3, neither zero
  // nor the default.
  f.slider(zsViewerDlg_t::idCutSlider)->setValue(10);
  QTest::mouseClick(f.check(zsViewerDlg_t::idNumbered), Qt::LeftButton);
  EXPECT_EQ(f.viewer.numbered, 0);
  EXPECT_DOUBLE_EQ(f.viewer.settings[0].halfWidth, 0.3);
}

TEST(zsViewerDlg, theLayerEditShowsLayersInRangeAndKeepsTheLayerForOthers) {
  zsDlgFixture_t f(3);
  EXPECT_TRUE(f.repaints([&] { f.layerEdit()->setText("3"); }));
  EXPECT_EQ(f.viewer.currentLayer, 3);
  // Below the range, above it, empty and not a number: each leaves layer 3 and its one group in
  // place.
  for (const char* entered : {"0", "-1", "4", "", "x"}) {
    SCOPED_TRACE(entered);
    f.layerEdit()->setText(entered);
    EXPECT_EQ(f.viewer.currentLayer, 3);
    ASSERT_EQ(f.viewer.groups.size(), 1u);
  }
  // The arrows step the number within 1 … count.
  f.layerEdit()->setText("3");
  const auto arrows = zsDlgControl<QWidget>(*f.dialog, zsViewerDlg_t::idLayerSpin)->findChildren<QToolButton*>();
  ASSERT_EQ(arrows.size(), 2);
  // findChildren promises nothing about which arrow comes first, so the direction decides.
  QToolButton* up = arrows[0]->arrowType() == Qt::UpArrow ? arrows[0] : arrows[1];
  QToolButton* down = up == arrows[0] ? arrows[1] : arrows[0];
  // Layer 3 is the last one, so the up arrow has to leave the number alone.
  QTest::mouseClick(up, Qt::LeftButton);
  EXPECT_EQ(f.layerEdit()->text(), "3");
  QTest::mouseClick(down, Qt::LeftButton);
  EXPECT_EQ(f.layerEdit()->text(), "2");
  EXPECT_EQ(f.viewer.currentLayer, 2);
}

TEST(zsViewerDlg, aOneLayerFileShowsNoLayerUntilOneIsEntered) {
  // The dialog starts at layer 2, which a file with one layer does not have, so the current layer
  // is 0 and no groups are loaded.
  zsDlgFixture_t f(1);
  EXPECT_EQ(f.viewer.currentLayer, 0);
  EXPECT_TRUE(f.viewer.groups.empty());
  EXPECT_EQ(zsDlgControl<QLabel>(*f.dialog, zsViewerDlg_t::idLayerCount)->text(), "out of 1");
  f.layerEdit()->setText("1");
  EXPECT_EQ(f.viewer.currentLayer, 1);
  EXPECT_EQ(f.viewer.groups.size(), 1u);
}

}  // namespace

// The modal model dialogs: Convert Model Units on cubes, Wirefreme Details with a recording
// setter, Duplicate..., and the panels' number reading.

#include <gtest/gtest.h>

#include "changeModelUnitsDlg.h"
#include "duplicateDlg.h"
#include "panelBench.h"
#include "screenshots.h"
#include "transparentBitmap.h"
#include "wireframeDetailsDlg.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <iterator>
#include <utility>

using panelbench::modelsShape;
using panelbench::workbenchResources;

namespace {

// Presses the modal dialog's control once the dialog runs.
void pressInModelDialog(const QString& control) {
  // Call this before the dialog is run: the modal loop blocks the caller, and the timer fires from
  // inside that loop. The timer stops at the first modal window it finds, whether or not the
  // control is in it, so each call gives at most one press. It is freed with deleteLater() because
  // it is still emitting its own signal at that point.
  auto* poll = new QTimer();
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, control] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    poll->stop();
    poll->deleteLater();
    if (auto* button = modal->findChild<QAbstractButton*>(control)) button->click();
  });
  poll->start();
}

// Places the cubes in a row along X with 10 mm between them. For sides 20 and 30 the first starts
// at x = 10 and the second at 10 + 20 + 10 = 40. All of them are selected on return, so a test
// that wants fewer has to deselect first.
qvModelsContainer modelUnitsCubes(std::initializer_list<double> sides) {
  qvModelsContainer models;
  double x = 10;
  for (const double side : sides) {
    models.addModel(viewfix::boxModel({x, 10, 0}, {side, side, side}));
    x += side + 10;
  }
  models.select();
  return models;
}

}  // namespace

// Only the first of two cubes is selected, so it grows from 20 to 20 * 25.4 = 508 on each axis
// while the second keeps its 30.
TEST(modelUnitsDialog, ConvertToInchMultipliesTheSelectionBy25Point4) {
  qvModelsContainer models = modelUnitsCubes({20, 30});
  models.deselect();
  models.getModels()[0]->select();
  changeModelUnitsDlg_t dialog(models, workbenchResources());
  EXPECT_EQ(dialog.windowTitle(), "Convert Model Units");
  EXPECT_TRUE(dialog.toMmButton().isDefault());
  EXPECT_EQ(dialog.toMmButton().text(), "Convert to &mm");
  EXPECT_EQ(dialog.toInchButton().text(), "Convert to &inch");
  EXPECT_EQ(dialog.toInchButton().objectName(), "1123");
  ASSERT_FALSE(dialog.picture().bitmap().isNull()) << "bitmap 202 from the workbench's library";
  EXPECT_EQ(dialog.picture().objectName(), "1124");
  dialog.show();
  EXPECT_FALSE(qvtest::saveScreenshot(&dialog, "convert-model-units").empty());

  dialog.toInchButton().click();
  EXPECT_EQ(dialog.result(), IDOK);
  const vec3d_t size = models.getModels()[0]->getBoundingBox().size();
  EXPECT_NEAR(size.x, 508, 1e-9);
  EXPECT_NEAR(size.y, 508, 1e-9);
  EXPECT_NEAR(size.z, 508, 1e-9);
  EXPECT_NEAR(models.getModels()[1]->getBoundingBox().size().x, 30, 1e-12) << "not selected";
}

TEST(modelUnitsDialog, ConvertToMmDividesAndEnterIsConvertToMm) {
  qvModelsContainer models = modelUnitsCubes({254});
  qvtest::recordingPresenter_t presenter;
  // The poller is armed first because runChangeModelUnitsDialog() returns only after the dialog
  // has ended. The side of 254 then becomes 254 / 25.4 = 10.
  pressInModelDialog("1");
  EXPECT_EQ(runChangeModelUnitsDialog(models, workbenchResources(), nullptr), IDOK);
  EXPECT_NEAR(models.getModels()[0]->getBoundingBox().size().x, 10, 1e-9);
  EXPECT_TRUE(presenter.boxes.empty());
}

TEST(modelUnitsDialog, ConversionsBeyondTheLimitsAreRefusedAndChangeNothing) {
  struct refusal_t {
    double side;
    const char* button;
  };
  // One case for each end of the limits: 50 * 25.4 = 1270 is too large, and 5 / 25.4, about 0.197,
  // is too small. Each case gets its own cube, presenter and dialog, so the count of one box holds
  // per case.
  for (const refusal_t r : {refusal_t{50, "1123"}, refusal_t{5, "1"}}) {
    qvModelsContainer models = modelUnitsCubes({r.side});
    const auto before = modelsShape(models);
    qvtest::recordingPresenter_t presenter;
    changeModelUnitsDlg_t dialog(models, workbenchResources());
    dialog.show();
    dialog.findChild<QPushButton*>(r.button)->click();
    EXPECT_EQ(dialog.result(), IDCANCEL) << r.side;
    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].text, L"Model exceeds scale limits");
    // The mask keeps only the icon bits of the message box type, so the check does not depend on
    // which buttons the box has.
    EXPECT_EQ(presenter.boxes[0].type & 0xF0u, unsigned(MB_ICONERROR));
    EXPECT_EQ(modelsShape(models), before) << r.side;
  }
}

// The same 50 mm cube that is refused when selected gives IDOK here, because the limits are not
// applied to a model outside the selection.
TEST(modelUnitsDialog, NothingSelectedEndsWithOkAndNothingChanged) {
  qvModelsContainer models = modelUnitsCubes({50});
  models.deselect();
  const auto before = modelsShape(models);
  qvtest::recordingPresenter_t presenter;
  changeModelUnitsDlg_t dialog(models, workbenchResources());
  dialog.show();
  dialog.toInchButton().click();
  EXPECT_EQ(dialog.result(), IDOK);
  EXPECT_EQ(modelsShape(models), before);
  EXPECT_TRUE(presenter.boxes.empty());
}

namespace {

// The document's side of the wireframe dialog: its value and every call of its setter.
struct wireframeDocument_t {
  // Matches slider position 10, since (1 - 0.99) / 0.001 = 10.
  double value = 0.99;
  std::vector<double> sets;
  // Both functions capture `this`, so the document has to outlive the dialog that holds them. The
  // tests declare it before the dialog for that reason.
  std::function<double()> getter() {
    return [this] { return value; };
  }
  std::function<void(double)> setter() {
    return [this](double v) {
      sets.push_back(v);
      value = v;
    };
  }
};

// Where the slider itself puts its handle: from its own style option (ticks, steps and
// direction included), which it hit-tests a press with.
QPoint wireframeHandleCentre(const QSlider& slider) {
  // initStyleOption() is protected in QSlider. The using-declaration makes it accessible through
  // the derived struct, while the member pointer taken from it still has the type of a QSlider
  // member, so it can be called on a plain QSlider without a cast.
  struct sliderAccess_t : QSlider {
    using QSlider::initStyleOption;
  };
  void (QSlider::*initStyleOption)(QStyleOptionSlider*) const = &sliderAccess_t::initStyleOption;
  QStyleOptionSlider option;
  (slider.*initStyleOption)(&option);
  // The rectangle is in the slider's own coordinates, the same ones the mouse events below use.
  return slider.style()
      ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider)
      .center();
}

// `buttons` is the state after the event, so a press passes LeftButton and a release passes
// NoButton. A move names no button as its cause, as Qt itself reports it. sendEvent() delivers at
// once, so the slider can be checked straight after the call.
void wireframeSliderMouse(QSlider& slider, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(at), slider.mapToGlobal(QPointF(at)),
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(&slider, &event);
}

}  // namespace

// The position is (1 - value) / 0.001, rounded. So 0.9 gives 100, 0.9994 gives 0.6 and rounds to
// 1, and 0.9996 gives 0.4 and rounds to 0.
TEST(wireframeDialog, OpensAtTenForPoint99AndTheFarEndSetsPoint9AndOkKeepsIt) {
  wireframeDocument_t doc;
  wireframeDetailsDlg_t dialog(doc.getter(), doc.setter());
  EXPECT_EQ(dialog.windowTitle(), "Wirefreme Details");
  EXPECT_EQ(dialog.slider().value(), 10);
  EXPECT_EQ(dialog.slider().minimum(), 0);
  EXPECT_EQ(dialog.slider().maximum(), 100);
  EXPECT_EQ(wireframeDetailsDlg_t::sliderPositionOf(1.0), 0);
  EXPECT_EQ(wireframeDetailsDlg_t::sliderPositionOf(0.9), 100);
  EXPECT_EQ(wireframeDetailsDlg_t::sliderPositionOf(0.9994), 1) << "rounded";
  EXPECT_EQ(wireframeDetailsDlg_t::sliderPositionOf(0.9996), 0);
  dialog.show();
  EXPECT_FALSE(qvtest::saveScreenshot(&dialog, "wireframe-details").empty());

  QTest::keyClick(&dialog.slider(), Qt::Key_End);
  ASSERT_EQ(doc.sets.size(), 1u);
  EXPECT_DOUBLE_EQ(doc.sets[0], 0.9);
  // One step back from 100 to 99 sets 1 - 0.099 = 0.901.
  QTest::keyClick(&dialog.slider(), Qt::Key_Left);
  ASSERT_EQ(doc.sets.size(), 2u) << "each step applies at once";
  EXPECT_DOUBLE_EQ(doc.sets[1], 1 - 99 * 0.001);
  dialog.findChild<QPushButton*>(QString::number(IDOK))->click();
  EXPECT_EQ(dialog.result(), IDOK);
  // OK makes no third call: the value was already applied by the last key.
  EXPECT_EQ(doc.sets.size(), 2u);
  EXPECT_DOUBLE_EQ(doc.value, 1 - 99 * 0.001);
}

TEST(wireframeDialog, CancelRestoresTheOpeningValueOnlyWhenItChanged) {
  {
    wireframeDocument_t doc;
    wireframeDetailsDlg_t dialog(doc.getter(), doc.setter());
    dialog.show();
    // Page Up moves the slider and so calls the setter once. Escape must then call it a second
    // time, with the 0.99 read when the dialog opened.
    QTest::keyClick(&dialog.slider(), Qt::Key_PageUp);
    ASSERT_EQ(doc.sets.size(), 1u);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), IDCANCEL);
    ASSERT_EQ(doc.sets.size(), 2u);
    EXPECT_DOUBLE_EQ(doc.value, 0.99);
  }
  {
    wireframeDocument_t doc;
    wireframeDetailsDlg_t dialog(doc.getter(), doc.setter());
    dialog.show();
    // With the slider untouched, Cancel has nothing to put back and must not call the setter at
    // all.
    dialog.findChild<QPushButton*>(QString::number(IDCANCEL))->click();
    EXPECT_EQ(dialog.result(), IDCANCEL);
    EXPECT_TRUE(doc.sets.empty()) << "nothing rebuilt";
  }
}

TEST(wireframeDialog, DraggingTheThumbRebuildsNothingUntilItIsLetGo) {
  wireframeDocument_t doc;
  wireframeDetailsDlg_t dialog(doc.getter(), doc.setter());
  // The events go straight to the slider: they need its place in the laid-out dialog, which
  // show() settles, and nothing of the X server.
  dialog.show();
  QSlider& slider = dialog.slider();
  ASSERT_GE(slider.width(), slider.minimumWidth()) << "laid out";
  // The press has to land on the handle. Elsewhere on the slider it would not start a drag, which
  // the isSliderDown() check guards.
  const QPoint from = wireframeHandleCentre(slider);
  wireframeSliderMouse(slider, QEvent::MouseButtonPress, from, Qt::LeftButton);
  ASSERT_TRUE(slider.isSliderDown());
  for (int step = 1; step <= 4; ++step)
    wireframeSliderMouse(slider, QEvent::MouseMove, from + QPoint(step * 20, 0), Qt::LeftButton);
  EXPECT_GT(slider.sliderPosition(), 10);
  EXPECT_TRUE(doc.sets.empty()) << "thumb tracking rebuilds nothing";
  // Released at the last move's point, 4 * 20 = 80 pixels along, so the release adds no movement
  // of its own. The single call to the setter must carry the value the slider ended on.
  wireframeSliderMouse(slider, QEvent::MouseButtonRelease, from + QPoint(80, 0), Qt::NoButton);
  ASSERT_EQ(doc.sets.size(), 1u);
  EXPECT_DOUBLE_EQ(doc.sets[0], 1 - slider.value() * 0.001);
}

TEST(duplicateDialog, ShowsTwoTakesTwoToNinetyNineAndRefusesEverythingElse) {
  qvtest::recordingPresenter_t presenter;
  duplicateDlg_t dialog;
  EXPECT_EQ(dialog.windowTitle(), "Duplicate...");
  EXPECT_EQ(dialog.countEdit().text(), "2");
  dialog.show();
  EXPECT_FALSE(qvtest::saveScreenshot(&dialog, "duplicate").empty());

  // Two messages are told apart. Text that is not an integer gets the first, and so does
  // 99999999999, which does not fit a 32-bit int. 1000000000 does fit, so it counts as an integer
  // and is refused for its range instead.
  const std::pair<const char*, const wchar_t*> refused[] = {
      {"abc", L"Please enter an integer."},
      {"", L"Please enter an integer."},
      {"2.5", L"Please enter an integer."},
      {"12x", L"Please enter an integer."},
      {"99999999999", L"Please enter an integer."},
      {"1", L"Please enter an integer between 2 and 99."},
      {"0", L"Please enter an integer between 2 and 99."},
      {"-5", L"Please enter an integer between 2 and 99."},
      {"100", L"Please enter an integer between 2 and 99."},
      {"150", L"Please enter an integer between 2 and 99."},
      {"1000000000", L"Please enter an integer between 2 and 99."},
  };
  for (const auto& [text, message] : refused) {
    // The presenter collects boxes over the whole loop, so each entry is checked by its increase
    // of exactly one.
    const size_t before = presenter.boxes.size();
    dialog.countEdit().setText(QString::fromLatin1(text));
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible()) << text;
    ASSERT_EQ(presenter.boxes.size(), before + 1) << text;
    EXPECT_EQ(presenter.boxes.back().text, message) << text;
  }
  // Both ends of the range are accepted, and blanks around the number are ignored. A new dialog
  // for each value keeps its result apart from earlier attempts.
  for (const char* taken : {"2", " 99 "}) {
    duplicateDlg_t edge;
    edge.countEdit().setText(QString::fromLatin1(taken));
    edge.accept();
    EXPECT_EQ(edge.result(), IDOK) << taken;
  }
  dialog.countEdit().setText("99");
  QTest::keyClick(&dialog.countEdit(), Qt::Key_Return);
  EXPECT_EQ(dialog.result(), IDOK);
  EXPECT_EQ(dialog.count(), 99);
  // The total still equals the number of refused entries, so none of the accepted ones raised a
  // box.
  EXPECT_EQ(presenter.boxes.size(), std::size(refused));
}

TEST(duplicateDialog, TheArrowsStepWithinTwoToNinetyNine) {
  duplicateDlg_t dialog;
  dialog.step(-1);
  EXPECT_EQ(dialog.countEdit().text(), "2");
  dialog.countEdit().setText("98");
  dialog.step(1);
  dialog.step(1);
  EXPECT_EQ(dialog.countEdit().text(), "99");
  // The result of 98 fixes the order: 150 is first brought down to 99 and then stepped. Stepping
  // first would give 149, which limits to 99.
  dialog.countEdit().setText("150");
  dialog.step(-1);
  EXPECT_EQ(dialog.countEdit().text(), "98");

  int count = 0;
  pressInModelDialog("1104up");  // the pollers run in the order they were started
  pressInModelDialog(QString::number(IDOK));
  // Blocks until the second poller presses OK. The count is the opening 2 plus one press of the up
  // arrow, 3.
  EXPECT_EQ(runDuplicateDialog(nullptr, count), IDOK);
  EXPECT_EQ(count, 3);
}

// The two readers differ in what may follow the number. For "4x" the strict one gives 0 and the
// lenient one 4, and even a trailing blank, as in "2.5 ", makes the strict one give 0. A leading
// blank suits both. Text without a number and the overflowing "1e999" give 0 in both, so a caller
// cannot tell bad input from a typed zero.
TEST(panelFields, ReadDoubleFieldTakesOnlyAWholeNumber) {
  struct case_t {
    const char* text;
    double whole;
    double leading;
  };
  const case_t cases[] = {
      {"2", 2, 2},        {"2.5", 2.5, 2.5}, {"2.5 ", 0, 2.5}, {" 3", 3, 3},
      {"", 0, 0},         {"abc", 0, 0},     {"4x", 0, 4},     {"-1.5e1", -15, -15},
      {"1e999", 0, 0},
  };
  QLineEdit edit;
  for (const case_t& c : cases) {
    edit.setText(QString::fromLatin1(c.text));
    EXPECT_EQ(readDoubleField(&edit), c.whole) << '"' << c.text << '"';
    EXPECT_EQ(readLeadingDouble(&edit), c.leading) << '"' << c.text << '"';
  }
  EXPECT_EQ(panelNumberText(25.4 * kPanelInchPerMm), "1");
  EXPECT_EQ(panelNumberText(1.0 / 3), "0.333333");
}

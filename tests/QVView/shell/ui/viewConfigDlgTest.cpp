/*
 * Drives the settings dialog through its controls and checks what reaches the host, the
 * configuration file and the screen. The fixture tests set up host.current where they need to,
 * open the dialog, find controls by number, then compare host.current, host.applied and the file
 * at host.path. A chosen colour is applied to the host at once, while the units and grid edits
 * wait for button 1; button 2 puts the earlier configuration back. Colour answers come from a
 * recording chooser and must be queued before the click that asks for them. The last test goes
 * through the modal command instead of the fixture.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <map>
#include <sstream>

#include "guiFakes.h"
#include "screenshots.h"
#include "shellDialogSupport.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "viewConfigDlg.h"
#include "windowHelpers.h"

namespace {

// The workbench as the dialog sees it: its configuration, and every apply recorded.
class recordingSettingsHost_t : public viewConfigHost_t {
 public:
  // Only the path is built here and no file is created, so fileWritten() turns true when something
  // saves to it.
  recordingSettingsHost_t()
      : path(qvplatform::wideFromUtf8((qvtest::makeScratchDir("settings") / "QVView.cfg").string())) {}
  const qvViewConfig_t& viewConfig() const override { return current; }
  // The two steps serve different checks: current is the configuration now in force, applied keeps
  // the number and order of the calls.
  void applyViewConfig(const qvViewConfig_t& config) override {
    current = config;
    applied.push_back(config);
  }
  std::wstring viewConfigPath() const override { return path; }
  void showNetworkOptions() override { ++networkOptionsShown; }

  bool fileWritten() const { return std::filesystem::exists(qvplatform::utf8FromWide(path)); }
  // Loads into a new configuration, so a test compares what is really on disk and not the object
  // the dialog changed in memory.
  qvViewConfig_t fileContent() const {
    qvViewConfig_t read;
    read.load(path);
    return read;
  }

  qvViewConfig_t current;
  std::vector<qvViewConfig_t> applied;
  std::wstring path;
  int networkOptionsShown = 0;
};

// The value lines of a configuration by key.
std::map<std::string, std::string> settingsValueLines(const qvViewConfig_t& config) {
  // The text is a heading line followed by pairs of lines, a key and then its value.
  std::istringstream in(config.text());
  std::map<std::string, std::string> lines;
  std::string key, value;
  // Drops the heading; without this the keys and values would change places.
  std::getline(in, key);
  while (std::getline(in, key)) {
    // std::getline leaves the '\r' of a CR LF ending, which would spoil the lookup by key and make
    // a blank line look filled.
    if (!key.empty() && key.back() == '\r') key.pop_back();
    // A blank line is skipped before a value is read, so the pairs after it stay in step.
    if (key.empty()) continue;
    std::getline(in, value);
    if (!value.empty() && value.back() == '\r') value.pop_back();
    lines[key] = value;
  }
  return lines;
}

// The dialog is declared last and therefore destroyed first, while the host it was built on still
// exists.
struct settingsDialogFixture_t : testing::Test {
  // Returns void because ASSERT_TRUE leaves the function with a bare return.
  void open() {
    dialog = std::make_unique<qvViewConfigDlg_t>(host, qvtest::workbenchResources());
    dialog->show();
    ASSERT_TRUE(qvtest::processShellEventsUntil([&] { return dialog->isVisible(); }));
  }
  // The cast gives null for a number that belongs to another class of control, so label() and
  // click() need the number of a label and of a push button.
  QLineEdit* edit(int id) const { return qobject_cast<QLineEdit*>(findControl(dialog.get(), id)); }
  QString label(int id) const { return qobject_cast<QLabel*>(findControl(dialog.get(), id))->text(); }
  QComboBox* units() const { return qobject_cast<QComboBox*>(findControl(dialog.get(), 1095)); }
  void click(int id) const { qobject_cast<QPushButton*>(findControl(dialog.get(), id))->click(); }

  recordingSettingsHost_t host;
  qvtest::recordingChooser_t chooser;
  qvtest::recordingPresenter_t boxes;
  std::unique_ptr<qvViewConfigDlg_t> dialog;
};

using SettingsDialog = settingsDialogFixture_t;

// Changing the unit resets the grid and does not convert it: 10 mm and 20 mm both become 1, and OK
// stores that 1 inch as 25.4 mm.
TEST_F(SettingsDialog, SwitchingToInchResetsBothGridsToOneAndOkStoresMillimetres) {
  host.current.tableUnits.value = unitsMillimetres;
  host.current.gridJumpX.value = 10;
  open();
  EXPECT_EQ(units()->count(), 2);
  EXPECT_EQ(units()->itemText(0), "mm");
  EXPECT_EQ(units()->itemText(1), "inch");
  EXPECT_EQ(units()->currentIndex(), 0);
  EXPECT_EQ(edit(1132)->text(), "10");
  EXPECT_EQ(edit(1133)->text(), "20");
  EXPECT_EQ(label(1142), "mm");
  units()->setCurrentIndex(1);
  EXPECT_EQ(edit(1132)->text(), "1");
  EXPECT_EQ(edit(1133)->text(), "1");
  EXPECT_EQ(label(1142), "inch");
  EXPECT_EQ(label(1143), "inch");
  qvtest::saveScreenshot(dialog.get(), "settings");
  click(1);
  EXPECT_EQ(dialog->result(), IDOK);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(host.current.tableUnits.value, unitsInches);
  EXPECT_DOUBLE_EQ(host.current.gridJumpX.value, 25.4);
  EXPECT_DOUBLE_EQ(host.current.gridJumpY.value, 25.4);
  ASSERT_TRUE(host.fileWritten());
  EXPECT_EQ(host.fileContent().text(), host.current.text());
  // Units and both grid values arrive in one apply; changing the combo box alone applied nothing.
  EXPECT_EQ(host.applied.size(), 1u);
}

// The reverse switch: 20 goes into the edits, and OK stores it without the factor of 25.4.
TEST_F(SettingsDialog, BackToMillimetresResetsTheGridsToTwenty) {
  host.current.tableUnits.value = unitsInches;
  open();
  units()->setCurrentIndex(0);
  EXPECT_EQ(edit(1132)->text(), "20");
  EXPECT_EQ(label(1143), "mm");
  click(1);
  EXPECT_EQ(host.current.tableUnits.value, unitsMillimetres);
  EXPECT_EQ(host.current.gridJumpY.value, 20.0);
}

// The stored jump is in millimetres whatever the table's unit, so an inch table divides it for the
// edit: 12.7 / 25.4 shows as 0.5.
TEST_F(SettingsDialog, InchTablesShowTheGridInInches) {
  struct caseRow {
    int tableUnits;
    double gridX;
    const char* shownX;
    int selected;
    const char* unit;
  };
  const caseRow cases[] = {
      {unitsInches, 25.4, "1", 1, "inch"},
      {unitsInches, 12.7, "0.5", 1, "inch"},
      {unitsMillimetres, 25.4, "25.4", 0, "mm"},
      // Outside 0 and 1: shown as mm, the value as stored, the labels as not mm.
      {7, 25.4, "25.4", 0, "inch"},
  };
  for (const caseRow& c : cases) {
    host.current.tableUnits.value = c.tableUnits;
    host.current.gridJumpX.value = c.gridX;
    open();
    EXPECT_EQ(edit(1132)->text(), c.shownX) << c.tableUnits << " " << c.gridX;
    EXPECT_EQ(units()->currentIndex(), c.selected);
    EXPECT_EQ(label(1142), c.unit);
    // Ends the old dialog first; otherwise open() would build the next one while this one still
    // exists.
    dialog.reset();
  }
}

TEST_F(SettingsDialog, PureWhiteStaysWhiteAndReopensAsTheFullBytes) {
  host.current.modelColor.value = {0.5f, 0.25f, 0.75f, 1};
  open();
  // The second request is answered with no colour, so the second click only reveals which colour
  // the chooser is offered.
  chooser.colorAnswers = {QColor(255, 255, 255), std::nullopt};
  click(1134);
  ASSERT_EQ(chooser.colorRequests.size(), 1u);
  // Components are cut to whole bytes, not rounded: 0.5 * 255 = 127.5 gives 127, 0.25 gives 63 and
  // 0.75 gives 191.
  EXPECT_EQ(chooser.colorRequests[0], QColor(127, 63, 191));
  const rgbaColor_t white{1, 1, 1, 1};
  EXPECT_EQ(host.current.modelColor.value, white);
  ASSERT_EQ(host.applied.size(), 1u);  // shown in the views at once
  click(1134);
  EXPECT_EQ(chooser.colorRequests[1], QColor(255, 255, 255));
  click(1);
  EXPECT_EQ(host.fileContent().modelColor.value, white);
  EXPECT_EQ(settingsValueLines(host.fileContent())["Model Color"], "1 1 1 1");
}

TEST_F(SettingsDialog, CancelPutsThePreviousColoursBackAndWritesNothing) {
  const qvViewConfig_t before = host.current;
  open();
  chooser.colorAnswers = {QColor(255, 0, 0), QColor(0, 255, 0)};
  click(1158);
  click(1134);
  // The chooser's answer replaces red, green and blue; the alpha stays as it was.
  EXPECT_EQ(host.current.backgroundColor.value, (rgbaColor_t{1, 0, 0, before.backgroundColor.value.alpha}));
  units()->setCurrentIndex(1);
  click(2);
  EXPECT_EQ(dialog->result(), IDCANCEL);
  EXPECT_EQ(host.current.text(), before.text());
  // Putting the colours back is an apply of its own, needed because both choices had already
  // reached the host.
  EXPECT_EQ(host.applied.back().text(), before.text());
  EXPECT_FALSE(host.fileWritten());
}

// The key goes to the dialog itself, after a colour has been applied, so Escape has something to
// undo just as button 2 has.
TEST_F(SettingsDialog, EscapeIsCancel) {
  const qvViewConfig_t before = host.current;
  open();
  chooser.colorAnswers = {QColor(255, 0, 0)};
  click(1158);
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_EQ(dialog->result(), IDCANCEL);
  EXPECT_EQ(host.current.text(), before.text());
  EXPECT_FALSE(host.fileWritten());
}

// Each row ties a button and a swatch to one member of the configuration. One dialog serves all
// rows, so earlier choices stay in place and the state to compare with is taken anew for each row.
TEST_F(SettingsDialog, EachSwatchAndItsButtonChooseTheirOwnColour) {
  struct caseRow {
    int button;
    int swatch;
    const char* text;
    const char* key;
    namedValue_t<rgbaColor_t> qvViewConfig_t::*color;
  };
  using c_t = qvViewConfig_t;
  const caseRow cases[] = {
      {1134, 1135, "Model", "Model Color", &c_t::modelColor},
      {1136, 1137, "Selected Model", "Selected Model Color", &c_t::selectedModelColor},
      {1138, 1139, "Invalid Model", "Invalid Model Color", &c_t::invalidModelColor},
      {1144, 1145, "Selected Invalid Model", "Selected Invalid Model Color", &c_t::selectedInvalidModelColor},
      {1154, 1155, "Peeling Cuts", "Additional Cuts Color", &c_t::additionalCutsColor},
      {1156, 1157, "Selected Peeling Cuts", "Selected Additional Cuts Color", &c_t::selectedAdditionalCutsColor},
      {1166, 1167, "Chopping Plane", "Chop Plane Color", &c_t::chopPlaneColor},
      {1146, 1147, "Selected Peeling Cut Frame", "Selected Cut Frame Color", &c_t::selectedCutFrameColor},
      {1158, 1159, "Background", "Background Color", &c_t::backgroundColor},
      {1150, 1151, "Bounding Box", "Bounding Box Color", &c_t::boundingBoxColor},
      {1152, 1153, "Safe Box", "Safe Box Color", &c_t::safeBoxColor},
      {1140, 1141, "Wireframe", "Wireframe Color", &c_t::wireframeColor},
      {1148, 1149, "Selected Wireframe", "Selected Wireframe Color", &c_t::selectedWireframeColor},
  };
  open();
  int step = 0;
  for (const caseRow& c : cases) {
    EXPECT_EQ(getWindowText(dialog.get(), c.button), qvplatform::wideFromUtf8(c.text));
    const auto before = settingsValueLines(dialog->editedConfig());
    const rgbaColor_t& old = (dialog->editedConfig().*c.color).value;
    // Worked out before the double click, which replaces the colour; the cast cuts the fraction as
    // the dialog is expected to.
    const QColor shown(int(old.red * 255), int(old.green * 255), int(old.blue * 255));
    // A colour of its own for each, so that only the swatch's own value may take it.
    const QColor chosen(step * 15, 255 - step * 15, 51);
    ++step;
    // The first answer is for the swatch; the empty one is for the button, which then changes
    // nothing.
    chooser.colorAnswers = {chosen, std::nullopt};
    QWidget* swatch = findControl(dialog.get(), c.swatch);
    ASSERT_NE(swatch, nullptr) << c.swatch;
    QTest::mouseDClick(swatch, Qt::LeftButton);
    // A row makes two requests, swatch then button, so after its swatch the count is 1 in the
    // first row, 3 in the second and 25 in the last.
    ASSERT_EQ(chooser.colorRequests.size(), size_t(2 * step - 1)) << c.key;
    EXPECT_EQ(chooser.colorRequests.back(), shown) << c.key;
    const auto after = settingsValueLines(dialog->editedConfig());
    // Compares the settings by their text, so a swatch bound to a wrong or second member shows up
    // under the key it changed.
    for (const auto& [key, value] : after)
      if (key != c.key) {
        EXPECT_EQ(value, before.at(key)) << c.key << " changed " << key;
      }
    // Green differs from row to row, from 255 down to 75 in steps of 15, so a value left from
    // another row cannot pass.
    EXPECT_EQ((host.current.*c.color).value.green, float(chosen.green()) / 255.0f) << c.key;
    EXPECT_EQ(host.current.text(), dialog->editedConfig().text());
    click(c.button);
    EXPECT_EQ(chooser.colorRequests.back(), chosen) << c.key;
  }
  // One apply for each of the 13 swatches; the button presses that got no colour added none.
  EXPECT_EQ(host.applied.size(), 13u);
}

// The bytes expected are 0.25 * 255 = 63, 0.5 * 255 = 127 and 255. Two opposite corners and the
// centre inside the frame stand for the whole area.
TEST_F(SettingsDialog, SwatchesFillTheirWholeAreaOnceBound) {
  host.current.safeBoxColor.value = {0.25f, 0.5f, 1, 1};
  open();
  auto* swatch = static_cast<colorStaticCtrl_t*>(findControl(dialog.get(), 1153));
  const QImage picture = swatch->grab().toImage();
  const QRect client = swatch->contentsRect();
  ASSERT_GE(client.width(), 30);
  for (const QPoint at : {client.topLeft(), client.bottomRight(), client.center()})
    EXPECT_EQ(picture.pixelColor(at), QColor(63, 127, 255)) << at.x() << "," << at.y();
  // A control bound to no colour must still paint evenly, but not in the colour of the bound one.
  colorStaticCtrl_t unbound;
  unbound.resize(20, 10);
  const QImage empty = unbound.grab().toImage();
  const QRect emptyClient = unbound.contentsRect();
  EXPECT_NE(empty.pixelColor(emptyClient.center()), QColor(63, 127, 255));
  EXPECT_EQ(empty.pixelColor(emptyClient.center()), empty.pixelColor(emptyClient.topLeft()));
}

// The grid text is checked before anything is applied or saved. On failure one box appears and the
// focus goes to the edit at fault; blanks around a number are accepted.
TEST_F(SettingsDialog, ALetterInAGridEditKeepsTheDialogOpen) {
  open();
  edit(1133)->setText("12a");
  click(1);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, L"Please enter a number.");
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->focusWidget(), edit(1133));
  EXPECT_TRUE(host.applied.empty());
  EXPECT_FALSE(host.fileWritten());
  edit(1133)->setText(" 12 ");
  click(1);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(host.current.gridJumpY.value, 12.0);
  EXPECT_TRUE(host.fileWritten());
}

TEST_F(SettingsDialog, KitCostCurrencyAndWhatTheDialogDoesNotOfferPassThrough) {
  // In doubles 0.1 + 0.2 is not exactly 0.3, so the exact comparison at the end notices any
  // rounding on the way through the dialog.
  host.current.kitCost.value = 0.1 + 0.2;
  // These two bytes are not valid UTF-8, so a conversion to QString and back as UTF-8 would alter
  // them.
  host.current.currency.value = "\x80\x81";
  host.current.badEdgesColor.value = {0.1f, 0.2f, 0.3f, 0.4f};
  host.current.showWireframe.value = true;
  host.current.stlOpenUnits.value = unitsInches;
  const auto before = settingsValueLines(host.current);
  open();
  EXPECT_FALSE(findControl(dialog.get(), 1160)->isVisible());
  EXPECT_FALSE(findControl(dialog.get(), 1161)->isVisible());
  // Real changes are made to a colour and the units, so the file is written from an edited
  // configuration and the other keys have to survive that.
  chooser.colorAnswers = {QColor(1, 2, 3)};
  click(1134);
  units()->setCurrentIndex(1);
  click(1);
  const auto after = settingsValueLines(host.fileContent());
  for (const char* key : {"Kit Cost", "Currency", "Bad Edges Color", "Show Wireframe", "STL Open Units",
                          "Show Grid", "Show Solid"})
    EXPECT_EQ(after.at(key), before.at(key)) << key;
  EXPECT_EQ(host.current.kitCost.value, 0.1 + 0.2);
  EXPECT_EQ(host.current.currency.value, "\x80\x81");
}

TEST_F(SettingsDialog, AFileThatCannotBeWrittenStillEndsWithOk) {
  // The folder "missing" is never created, so the save fails; the new units must still be in
  // force, with no message box.
  host.path = qvplatform::wideFromUtf8((qvtest::makeScratchDir("settings") / "missing" / "QVView.cfg").string());
  open();
  units()->setCurrentIndex(1);
  click(1);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), IDOK);
  EXPECT_EQ(host.current.tableUnits.value, unitsInches);
  EXPECT_FALSE(host.fileWritten());
  EXPECT_TRUE(boxes.boxes.empty());
}

// The dialog only passes the request on to its host and stays open.
TEST_F(SettingsDialog, NetworkOptionsButtonAsksTheWorkbench) {
  open();
  click(1082);
  EXPECT_EQ(host.networkOptionsShown, 1);
  EXPECT_TRUE(dialog->isVisible());
}

}  // namespace

namespace {

TEST(SettingsCommand, RunsTheDialogModallyAndReturnsHowItEnded) {
  recordingSettingsHost_t host;
  qvtest::recordingChooser_t chooser;
  chooser.colorAnswers = {QColor(0, 0, 255)};
  int result = 0;
  {
    // The hand has to exist before the call, because runViewConfigDialog returns only after the
    // dialog has ended. It chooses a background colour and then cancels.
    qvtest::modalDialogHand_t hand(nullptr, [](QDialog* dialog) {
      qobject_cast<QPushButton*>(findControl(dialog, 1158))->click();
      qobject_cast<QPushButton*>(findControl(dialog, 2))->click();
    });
    result = runViewConfigDialog(host, qvtest::workbenchResources(), nullptr);
    EXPECT_TRUE(hand.acted());
  }
  EXPECT_EQ(result, IDCANCEL);
  // The first apply is the chosen blue, the second the restored configuration.
  ASSERT_EQ(host.applied.size(), 2u);
  EXPECT_EQ(host.applied[0].backgroundColor.value.red, 0.0f);
  EXPECT_EQ(host.current.text(), qvViewConfig_t().text());
  {
    // A new hand for the second run, which presses OK at once; the inner scope has already ended
    // the first one.
    qvtest::modalDialogHand_t hand(nullptr, [](QDialog* dialog) {
      qobject_cast<QPushButton*>(findControl(dialog, 1))->click();
    });
    result = runViewConfigDialog(host, qvtest::workbenchResources(), nullptr);
  }
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(host.fileWritten());
}

}  // namespace

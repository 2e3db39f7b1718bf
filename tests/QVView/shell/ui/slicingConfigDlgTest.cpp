/*
 * Works the slicing configuration dialog as a user would and checks its lists, its small dialogs,
 * its message boxes and the configuration it gives back. A test adjusts the fixture's start
 * configuration, calls open(), and then selects rows and presses buttons by control id. Small
 * dialogs are modal, so a hand prepared before the click fills them in from inside their event
 * loop. File choices and message boxes are answered and recorded by the fixture's fakes. The last
 * test runs the whole command, including the saved file and the notification.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QScrollBar>
#include <QTreeWidget>
#include <filesystem>

#include "guiFakes.h"
#include "reportList.h"
#include "screenshots.h"
#include "shellDialogSupport.h"
#include "slicingConfigDlg.h"
#include "slicingConfigSubDlgs.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "windowHelpers.h"

namespace {

// Gives a visible marker instead of a crash when the list or row does not exist, so a failed
// comparison says what was missing. Only the upper end of the row is checked; a column that does
// not exist gives an empty text.
QString slicingCell(const QWidget* dialog, int list, int row, int column) {
  const auto* tree = qobject_cast<const QTreeWidget*>(findControl(dialog, list));
  if (tree == nullptr || row >= tree->topLevelItemCount()) return QStringLiteral("<no row>");
  return tree->topLevelItem(row)->text(column);
}

// The marker names the id that was not found or is not a line edit.
QString slicingEditText(const QWidget* dialog, int id) {
  const auto* edit = qobject_cast<const QLineEdit*>(findControl(dialog, id));
  return edit ? edit->text() : QStringLiteral("<no edit %1>").arg(id);
}

// Replaces the whole text at once, without key strokes. The control must exist and be a line edit,
// as the result of the cast is used directly.
void slicingType(QWidget* dialog, int id, const QString& text) {
  qobject_cast<QLineEdit*>(findControl(dialog, id))->setText(text);
}

// Runs the button's handlers before it returns. If they open a modal dialog, the call returns only
// after that dialog has closed, so whatever is to act on the dialog must be in place beforehand.
void slicingClick(QWidget* dialog, int id) { qobject_cast<QPushButton*>(findControl(dialog, id))->click(); }

// Changes to start count only if made before open(), which hands it to the dialog. The dialog is
// the last member and is therefore destroyed first, while the chooser and the presenter still
// exist.
struct slicingDialogFixture_t : testing::Test {
  void open() {
    dialog = std::make_unique<slicingConfigDlg_t>(start, qvtest::workbenchResources());
    dialog->show();
    ASSERT_TRUE(qvtest::processShellEventsUntil([&] { return dialog->isVisible(); }));
  }
  QTreeWidget* list(int id) const { return qobject_cast<QTreeWidget*>(findControl(dialog.get(), id)); }
  // Makes the row the current one, which is the row the change and delete buttons work on.
  void select(int listId, int row) const { list(listId)->setCurrentItem(list(listId)->topLevelItem(row)); }
  void doubleClick(int listId, int row) const {
    QTreeWidget* tree = list(listId);
    // The row may lie outside the visible part of the list. It is scrolled into view and the
    // events are processed first, so that the rectangle below gives a point inside the viewport to
    // click.
    tree->scrollToItem(tree->topLevelItem(row));
    QApplication::processEvents();
    const QRect cell = tree->visualItemRect(tree->topLevelItem(row));
    // A double click begins with a click, which also makes the dialog the active window.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, cell.center());
  }
  // Clicks the button and does `act` on the small dialog it opens.
  void withSubDialog(int button, const std::function<void(QDialog*)>& act) {
    // The hand must exist before the click: slicingClick() does not return while the small dialog
    // is open, and the hand's timer works inside that dialog's event loop. A dialog that act
    // leaves open is cancelled.
    qvtest::modalDialogHand_t hand(dialog.get(), act);
    slicingClick(dialog.get(), button);
    EXPECT_TRUE(hand.acted()) << "no dialog from " << button;
  }
  QString cell(int listId, int row, int column) const { return slicingCell(dialog.get(), listId, row, column); }

  qvSlicingConfig_t start;
  qvtest::recordingChooser_t chooser;
  qvtest::recordingPresenter_t boxes;
  std::unique_ptr<slicingConfigDlg_t> dialog;
};

using SlicingConfigDialog = slicingDialogFixture_t;

TEST_F(SlicingConfigDialog, ListsShowRowsMaterialsAndToolsInTheirColumns) {
  // Physical tool 9 is not among those known, so this fifth row, after the four default tools,
  // must show an empty physical tool.
  start.tools.value.logicalTools.push_back(qvLogicalTool(L"Odd", 0.5, 9, 0));
  open();
  QTreeWidget* params = list(1059);
  ASSERT_EQ(params->topLevelItemCount(), 31);
  EXPECT_EQ(params->headerItem()->text(0), "Name");
  EXPECT_EQ(params->headerItem()->text(1), "Value");
  const int width = params->viewport()->width();
  EXPECT_EQ(params->header()->sectionSize(0), width * 2 / 3);
  // The second column takes what the division leaves over, so no pixel is lost: a width of 100
  // gives 66 and 34.
  EXPECT_EQ(params->header()->sectionSize(1), width - width * 2 / 3);
  EXPECT_EQ(cell(1059, 0, 0), "Distance To Strip");
  EXPECT_EQ(cell(1059, 0, 1), "5 mm");
  // A value without a unit keeps the blank that separates number and unit, hence the trailing one
  // here.
  EXPECT_EQ(cell(1059, 4, 1), "0.06 ");
  EXPECT_EQ(cell(1059, 30, 0), "New AG Algorithm");

  EXPECT_EQ(list(1061)->headerItem()->text(1), "Thickness");
  EXPECT_EQ(list(1061)->header()->sectionSize(0), list(1061)->viewport()->width() / 2);
  EXPECT_EQ(cell(1061, 0, 0), "OrvantaVC");
  EXPECT_EQ(cell(1061, 0, 1), "168 micron");

  QTreeWidget* tools = list(1065);
  const QStringList headers{"Name", "Radius", "Physical Tool", "Double AG?", "Safety Distance"};
  // The first four columns get 4/21 of the width each and the last is left with the rest: a width
  // of 210 gives four times 40 and then 50.
  const int share = tools->viewport()->width() * 4 / 21;
  for (int column = 0; column < 5; ++column) {
    EXPECT_EQ(tools->headerItem()->text(column), headers[column]);
    if (column < 4) {
      EXPECT_EQ(tools->header()->sectionSize(column), share);
    }
  }
  ASSERT_EQ(tools->topLevelItemCount(), 5);
  const QStringList maxi{"Maxi", "2.3 mm", "Maxi (#6)", "No", "0.5 mm"};
  for (int column = 0; column < 5; ++column) EXPECT_EQ(cell(1065, 1, column), maxi[column]);
  EXPECT_EQ(cell(1065, 4, 2), "");
  // The columns fill each list without more.
  for (int id : {1059, 1061, 1065}) {
    EXPECT_EQ(list(id)->horizontalScrollBar()->maximum(), 0) << id;
  }
  qvtest::saveScreenshot(dialog.get(), "slicing-configuration");
}

// Button 1 is OK. With nothing modified the dialog reports IDCANCEL, so its caller has nothing to
// take over.
TEST_F(SlicingConfigDialog, OkWithoutChangeIsCancel) {
  open();
  slicingClick(dialog.get(), 1);
  EXPECT_EQ(dialog->result(), IDCANCEL);
  EXPECT_FALSE(dialog->isVisible());
}

// The dialog remembers that something was changed; it does not compare values. After two flips the
// configuration's text equals the one at the start, yet OK gives IDOK.
TEST_F(SlicingConfigDialog, AYesNoRowDoubleClickedTwiceStillGivesOk) {
  open();
  doubleClick(1059, 28);
  EXPECT_EQ(cell(1059, 28, 1), "No ");
  doubleClick(1059, 28);
  EXPECT_EQ(cell(1059, 28, 1), "Yes ");
  EXPECT_EQ(dialog->configuration().text(), start.text());
  slicingClick(dialog.get(), 1);
  EXPECT_EQ(dialog->result(), IDOK);
}

TEST_F(SlicingConfigDialog, ChangeValueShowsTheRowAndCancelRewritesItWithoutAChange) {
  open();
  select(1059, 1);
  // Falsifies just the cell, not the configuration, so that the row's rewriting after a cancel can
  // be seen: the text must come back as "17 mm".
  list(1059)->topLevelItem(1)->setText(1, "stale");
  withSubDialog(1060, [](QDialog* value) {
    EXPECT_EQ(value->windowTitle(), "Upper Strip");
    // Control ids are unique only within one dialog: 1065 is the edit field here but the tool list
    // in the main dialog.
    EXPECT_EQ(slicingEditText(value, 1065), "17");
    EXPECT_EQ(qobject_cast<QLabel*>(findControl(value, 1064))->text(), "mm");
    qvtest::saveScreenshot(value, "change-value");
    value->reject();
  });
  EXPECT_EQ(cell(1059, 1, 1), "17 mm");
  EXPECT_FALSE(dialog->isModified());
  slicingClick(dialog.get(), 1);
  EXPECT_EQ(dialog->result(), IDCANCEL);
}

// The number is read from the front of the text and the rest is ignored. "2.5 and more" gives 2 in
// a row of whole numbers and 2.5 in a row of decimals, and a text without a number, such as "abc",
// gives 0.
TEST_F(SlicingConfigDialog, ChangeValueTakesTheTextByTheRowsKind) {
  open();
  struct caseRow {
    int row;
    const char* typed;
    const char* shown;
  };
  const caseRow cases[] = {{21, "2.5 and more", "2 layers"}, {2, "2.5 and more", "2.5 mm"}, {6, "abc", "0 mm^2"}};
  for (const caseRow& c : cases) {
    select(1059, c.row);
    withSubDialog(1060, [&](QDialog* value) {
      slicingType(value, 1065, c.typed);
      slicingClick(value, 1);
    });
    EXPECT_EQ(cell(1059, c.row, 1), c.shown);
  }
  // The values themselves are checked as well, since a cell could show the right text over a wrong
  // value.
  EXPECT_EQ(dialog->configuration().tolerances.value.stripPrimerEvery, 2);
  EXPECT_EQ(dialog->configuration().stripMiddle.value, 2.5);
  slicingClick(dialog.get(), 1);
  EXPECT_EQ(dialog->result(), IDOK);
}

// Refused input leaves the small dialog open with a message box, so one visit can try three bad
// entries and then a good one. Thickness is typed and shown in micron but stored in millimetres.
TEST_F(SlicingConfigDialog, MaterialDialogAddsRefusesAndChanges) {
  open();
  withSubDialog(1062, [&](QDialog* material) {
    EXPECT_EQ(material->windowTitle(), "Add Material");
    EXPECT_EQ(slicingEditText(material, 1067), "OrvantaVC");
    EXPECT_EQ(slicingEditText(material, 1066), "168");
    qvtest::saveScreenshot(material, "add-material");
    struct refusal {
      const char* name;
      const char* thickness;
      const wchar_t* message;
    };
    for (const refusal& r : {refusal{"Paper", "0", L"The thickness must be a number greater than 0 micron."},
                             refusal{"Paper", "thin", L"The thickness must be a number greater than 0 micron."},
                             refusal{"Thin paper", "100", L"The material name must not contain blanks."}}) {
      slicingType(material, 1067, r.name);
      slicingType(material, 1066, r.thickness);
      slicingClick(material, 1);
      EXPECT_TRUE(material->isVisible()) << r.name << " " << r.thickness;
      // Stops the lambda here if no box was recorded, because back() on an empty list is
      // undefined.
      ASSERT_FALSE(boxes.boxes.empty());
      EXPECT_EQ(boxes.boxes.back().text, r.message);
      EXPECT_EQ(boxes.boxes.back().type, unsigned(MB_OK | MB_ICONSTOP));
    }
    slicingType(material, 1067, "Paper");
    slicingType(material, 1066, "200");
    slicingClick(material, 1);
  });
  // One box for each of the three refusals; the accepted entry must not add a fourth.
  EXPECT_EQ(boxes.boxes.size(), 3u);
  ASSERT_EQ(list(1061)->topLevelItemCount(), 2);
  EXPECT_EQ(cell(1061, 1, 0), "Paper");
  EXPECT_EQ(cell(1061, 1, 1), "200 micron");
  // 200 micron is stored as 0.2 mm.
  EXPECT_EQ(dialog->configuration().materials.value[1].thickness, 0.2);

  select(1061, 0);
  withSubDialog(1063, [](QDialog* material) {
    EXPECT_EQ(material->windowTitle(), "Change Material Properties");
    // An emptied name does not rename the material: the row keeps "OrvantaVC" and only the
    // thickness changes.
    slicingType(material, 1067, "");
    slicingType(material, 1066, "150");
    slicingClick(material, 1);
  });
  EXPECT_EQ(cell(1061, 0, 0), "OrvantaVC");
  EXPECT_EQ(cell(1061, 0, 1), "150 micron");
  slicingClick(dialog.get(), 1);
  EXPECT_EQ(dialog->result(), IDOK);
}

TEST_F(SlicingConfigDialog, TheLastMaterialCannotBeDeletedButEveryToolCan) {
  open();
  select(1061, 0);
  slicingClick(dialog.get(), 1064);
  // The refusal has to leave the list as it was and say why.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, L"At least one material must exist in the list.");
  EXPECT_EQ(list(1061)->topLevelItemCount(), 1);
  for (int left = 4; left > 0; --left) {
    // Row 0 is selected anew in each round because the rows move up after a deletion. The loop
    // goes from four tools down to an empty list.
    select(1065, 0);
    slicingClick(dialog.get(), 1068);
    EXPECT_EQ(list(1065)->topLevelItemCount(), left - 1);
  }
  // Still the one box from the material: deleting the last tool raises no objection.
  EXPECT_EQ(boxes.boxes.size(), 1u);
  slicingClick(dialog.get(), 1);
  EXPECT_EQ(dialog->result(), IDOK);
}

TEST_F(SlicingConfigDialog, ToolDialogOffersThePhysicalToolsAndRefusesBadValues) {
  open();
  withSubDialog(1066, [&](QDialog* tool) {
    EXPECT_EQ(tool->windowTitle(), "Add Tool");
    auto* combo = qobject_cast<QComboBox*>(findControl(tool, 1070));
    // The combo offers the physical tools, not the logical ones of the main list: Mini, Midi and
    // Maxi, numbered 4 to 6.
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), "Mini (#4)");
    EXPECT_EQ(combo->itemText(2), "Maxi (#6)");
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(slicingEditText(tool, 1069), "0");
    qvtest::saveScreenshot(tool, "add-tool");
    slicingClick(tool, 1);  // no name
    EXPECT_EQ(boxes.boxes.back().text, L"The tool needs a name, without blanks.");
    slicingType(tool, 1068, "Fine");
    // The name is good by now, so the refusal that follows can only be about the radius.
    slicingType(tool, 1069, "-0.2");
    slicingClick(tool, 1);
    EXPECT_EQ(boxes.boxes.back().text, L"The radius must not be negative.");
    EXPECT_TRUE(tool->isVisible());
    slicingType(tool, 1069, "0.2");
    slicingType(tool, 1071, "0.05");
    // Index 1 is "Midi (#5)", which the new row must show in its third column.
    combo->setCurrentIndex(1);
    qobject_cast<QCheckBox*>(findControl(tool, 1067))->setChecked(true);
    slicingClick(tool, 1);
  });
  ASSERT_EQ(list(1065)->topLevelItemCount(), 5);
  const QStringList fine{"Fine", "0.2 mm", "Midi (#5)", "Yes", "0.05 mm"};
  // The new tool comes after the four default ones, in row 4.
  for (int column = 0; column < 5; ++column) EXPECT_EQ(cell(1065, 4, column), fine[column]);
}

// Physical tool 9 is not offered by the combo, so nothing is selected there. Accepting the dialog
// in that state must keep the 9 and must not replace it by some tool that exists.
TEST_F(SlicingConfigDialog, AToolWhosePhysicalToolIsGoneKeepsItsNumberOnChange) {
  start.tools.value.logicalTools[0].physicalTool = 9;
  open();
  select(1065, 0);
  withSubDialog(1067, [](QDialog* tool) {
    EXPECT_EQ(tool->windowTitle(), "Change Tool Properties");
    EXPECT_EQ(qobject_cast<QComboBox*>(findControl(tool, 1070))->currentIndex(), -1);
    EXPECT_EQ(slicingEditText(tool, 1068), "Skin");
    EXPECT_EQ(slicingEditText(tool, 1069), "1.3");
    slicingType(tool, 1069, "1.4");
    slicingClick(tool, 1);
  });
  EXPECT_EQ(dialog->configuration().tools.value.logicalTools[0].physicalTool, 9);
  EXPECT_EQ(cell(1065, 0, 1), "1.4 mm");
  EXPECT_EQ(cell(1065, 0, 2), "");
}

TEST_F(SlicingConfigDialog, FileOptionsExportImportAndRestoreDefaults) {
  // Differs from the default of 5 mm, so that the export, the restored defaults and the import can
  // be told apart in the first row.
  start.distanceToStrip.value = 4;
  open();
  // The entries carry the ids that onCommand() takes, which is how the test runs them below
  // without opening the menu.
  const auto menu = dialog->fileOptionsMenu();
  const auto actions = menu->actions();
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[0]->text(), "Export...");
  EXPECT_EQ(actions[0]->data().toInt(), 1072);
  EXPECT_EQ(actions[1]->text(), "Import...");
  EXPECT_EQ(actions[1]->data().toInt(), 1071);
  EXPECT_TRUE(actions[2]->isSeparator());
  EXPECT_EQ(actions[3]->text(), "Restore Defaults");
  EXPECT_EQ(actions[3]->data().toInt(), 1074);

  const std::filesystem::path folder = qvtest::makeScratchDir("files");
  const std::wstring exported = qvplatform::wideFromUtf8((folder / "mine.slccfg").string());
  chooser.fileAnswers = {exported};
  dialog->onCommand(1072);
  ASSERT_EQ(chooser.fileRequests.size(), 1u);
  EXPECT_FALSE(chooser.fileRequests[0].open);
  EXPECT_TRUE(chooser.fileRequests[0].overwritePrompt);
  EXPECT_EQ(chooser.fileRequests[0].defaultExtension, L"slccfg");
  EXPECT_EQ(chooser.fileRequests[0].filter, L"Slicing Configuration Files (*.slccfg)|*.slccfg||");
  // Exporting writes a file but changes no value, so it must not count as a modification.
  EXPECT_FALSE(dialog->isModified());

  dialog->onCommand(1074);
  EXPECT_EQ(cell(1059, 0, 1), "5 mm");
  EXPECT_EQ(dialog->configuration().text(), qvSlicingConfig_t().text());

  // The chooser gets its answer anew for the import, which reads back the file written above and
  // brings the 4 mm in place of the restored 5 mm.
  chooser.fileAnswers = {exported};
  dialog->onCommand(1071);
  EXPECT_TRUE(chooser.fileRequests[1].open);
  EXPECT_EQ(chooser.fileRequests[1].filter, L"Slicing-Config or QVM Files (*.slccfg;*.qvm)|*.slccfg;*.qvm||");
  EXPECT_EQ(cell(1059, 0, 1), "4 mm");
  EXPECT_EQ(dialog->configuration().text(), start.text());
}

// A job file can be chosen in the import's filter. This one leaves the configuration's text
// unchanged, yet the dialog counts as modified and OK gives IDOK.
TEST_F(SlicingConfigDialog, AJobFileImportsNothingButMarksTheDialog) {
  open();
  chooser.fileAnswers = {qvplatform::wideFromUtf8(qvtest::dataFile("qvm_v2_three_models.qvm").string())};
  slicingClick(dialog.get(), 1071);
  EXPECT_EQ(dialog->configuration().text(), start.text());
  slicingClick(dialog.get(), 1);
  EXPECT_EQ(dialog->result(), IDOK);
}

TEST(SlicingConfigurationCommand, TakesTheCopyOnlyAfterAChange) {
  const std::filesystem::path folder = qvtest::makeScratchDir("data");
  const std::wstring dataFolder = qvplatform::wideFromUtf8(folder.string());
  qvSlicingConfig_t application;
  int told = 0;
  {
    // The command blocks until its dialog closes, so the hand is set up first. There is no dialog
    // to leave out, hence nullptr.
    qvtest::modalDialogHand_t hand(nullptr, [](QDialog* dialog) { slicingClick(dialog, 1); });
    EXPECT_FALSE(runSlicingConfiguration(application, dataFolder, [&] { ++told; }, qvtest::workbenchResources(),
                                         nullptr));
  }
  // OK without a change must leave no trace: no notification, and no file in the data folder.
  EXPECT_EQ(told, 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "Slicer.slccfg"));
  {
    qvtest::modalDialogHand_t hand(nullptr, [](QDialog* dialog) {
      // The cast relies on the command's own dialog being the next modal one to open.
      auto* slicing = static_cast<slicingConfigDlg_t*>(dialog);
      // A Yes/No row flips in place, so no small dialog opens that would need a second hand.
      slicing->changeValue(30);  // New AG Algorithm
      slicingClick(dialog, 1);
    });
    EXPECT_TRUE(runSlicingConfiguration(application, dataFolder, [&] { ++told; }, qvtest::workbenchResources(),
                                        nullptr));
  }
  // The change must arrive in three places: one notification, the application's configuration, and
  // the file, which is loaded into a fresh object to prove it was written.
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(application.newAgAlgorithm.value);
  qvSlicingConfig_t saved;
  saved.load(dataFolder + L"/Slicer.slccfg");
  EXPECT_TRUE(saved.newAgAlgorithm.value);
}

}  // namespace

/*
 * Builds the dialogs with sample data, checks what they show and saves pictures of them, where a
 * non-empty result from saveScreenshot means the picture was stored. Each pictured dialog is shown
 * and the event loop run before the picture is taken, so that pending layout and painting are
 * done. The batch test also stops a running step half way, so that finished and running rows
 * appear together.
 */
#include <QPushButton>
#include <QTreeWidget>
#include <fstream>

#include "controlFixture.h"
#include "heldStep.h"
#include "machineLogDlg.h"
#include "recordingMailAgent.h"
#include "serviceBatch.h"
#include "staticBatchDlg.h"
#include "testEnvironment.h"
#include "machinesListDlg.h"
#include "modelLengthDlg.h"
#include "resourceLibrary.h"
#include "screenshots.h"

namespace controltest {
namespace {

using ControlPictures = controlFixture_t;

TEST_F(ControlPictures, MainDialogPausedForMaintenance) {
  // The dialog is built here rather than through open(), because the arrow icons need the resource
  // library's path in the environment before construction.
  controlEnvironment_t e = environment();
  e.resourceLibraryPath = resourceLibrary_t::inProgramFolder(L"libqvmoveRes.so");
  dialog = std::make_unique<qvmAccessDlg_t>(L"QVmove", e);
  dialog->onInitDialog();
  device->setName(L"Lab printer");
  device->setTool(1);
  dialog->onDeviceNotification(notifyConnectionChanged);
  // With a single machine the greeting does not bring up the chooser.
  device->setMachines({{L"", 1001, L"Lab printer", 0, 0}});
  dialog->onDeviceNotification(notifyGreetingAccepted);
  status(5);
  dialog->show();
  drain();
  EXPECT_EQ(dialog->getStatusText(), L"Status: Paused for maintenance operations.");
  // The arrows carry their pictures.
  auto* up = qobject_cast<QPushButton*>(findControl(dialog.get(), 1021));
  ASSERT_NE(up, nullptr);
  EXPECT_FALSE(up->icon().isNull());
  EXPECT_FALSE(qvtest::saveScreenshot(dialog.get(), "qvmove-main").empty());
}

TEST_F(ControlPictures, MachineChooser) {
  machinesListDlg_t chooserDialog({{L"", 1001, L"Lab printer", 0, 0},
                                   {L"", 1002, L"Workshop printer", 0, 0}});
  chooserDialog.show();
  drain();
  QTreeWidget* list = chooserDialog.list();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->headerItem()->text(0), "Name");
  EXPECT_EQ(list->headerItem()->text(1), "ID");
  EXPECT_EQ(list->topLevelItem(1)->text(0), "Workshop printer");
  EXPECT_EQ(list->topLevelItem(1)->text(1), "1002");
  EXPECT_EQ(chooserDialog.windowTitle(), "Choose a machine:");
  EXPECT_FALSE(qvtest::saveScreenshot(&chooserDialog, "qvmove-choose-machine").empty());
  // The first row is selected; OK takes the selected row.
  list->setCurrentItem(list->topLevelItem(1));
  // The second row is picked because the first is selected from the start; 1002 then proves that
  // the selection was read.
  chooserDialog.accept();
  EXPECT_EQ(chooserDialog.getChosen().machineNumber, 1002);
}

// An empty list can still be accepted, so a caller has to look at the machine number, where 0
// means none, and not at the dialog's result.
TEST_F(ControlPictures, ChooserWithoutARowChosenGivesMachineZero) {
  machinesListDlg_t chooserDialog({});
  chooserDialog.accept();
  EXPECT_EQ(chooserDialog.getChosen().machineNumber, 0);
  EXPECT_EQ(chooserDialog.result(), QDialog::Accepted);
}

TEST_F(ControlPictures, FeedLength) {
  modelLengthDlg_t lengthDialog(34);
  lengthDialog.show();
  drain();
  EXPECT_EQ(lengthDialog.windowTitle(), "Choose Feeding Length");
  EXPECT_EQ(lengthDialog.getLength(), 34);
  EXPECT_FALSE(qvtest::saveScreenshot(&lengthDialog, "qvmove-feed-length").empty());
  // Lengths whose nanometres leave 32 bits are not taken.
  lengthDialog.lengthEdit()->setText("3000");
  EXPECT_FALSE(lengthDialog.lengthEdit()->hasAcceptableInput());
}


TEST_F(ControlPictures, CleanBubblesDuringARun) {
  open();
  device->setMode(5);
  device->setParam(controlParams::maxPumpPosition(), 7000000);
  device->setParam(controlParams::maxYPosition(), 300000000);
  // Shared ownership keeps the hold alive for both the device's callback and this test.
  auto held = std::make_shared<heldStep_t>();
  device->onWait = [held](const sentCommand_t& c) {
    // Only this command is held, which freezes the run with two rows completed and the third in
    // progress.
    if (c.code == 129 && c.value1 == 1) held->hold();
    return commandWaitResult_t::answered;
  };
  staticBatchDlg_t batchDialog(std::make_unique<cleanBubblesBatch_t>(*device), *device);
  batchDialog.onInitDialog();
  batchDialog.show();
  batchDialog.onStart();
  ASSERT_TRUE(pumpUntil([&] { return held->isReached(); }));
  // The step reaches the hold before its text reaches the list, so the row needs a wait of its
  // own.
  ASSERT_TRUE(pumpUntil([&] {
    return batchDialog.list()->topLevelItem(2)->text(2) == "In Progress...";
  }));
  reportList_t* list = batchDialog.list();
  EXPECT_EQ(list->topLevelItem(0)->text(2), "Completed.");
  EXPECT_EQ(list->topLevelItem(1)->foreground(2).color(), QColor(0, 192, 0));
  EXPECT_EQ(list->topLevelItem(2)->foreground(2).color(), QColor(0, 0, 192));
  EXPECT_FALSE(qvtest::saveScreenshot(&batchDialog, "qvmove-clean-bubbles").empty());
  // The abort comes before the release; the other way round the step could finish as completed.
  // The release is needed too, since the held step cannot end without it, and the batch must have
  // ended before the dialog and device go away.
  batchDialog.reject();
  held->release();
  ASSERT_TRUE(pumpUntil([&] { return !batchDialog.isBatchActive(); }));
  EXPECT_EQ(list->topLevelItem(2)->text(2), "Aborted.");
}

TEST_F(ControlPictures, MachineLog) {
  const std::filesystem::path logs = qvtest::makeScratchDir("base") / "5" / "Daily_Logs";
  std::filesystem::create_directories(logs);
  // The file name matches the fixed day below, 5 March 2009. Its 5000 bytes are 4.88 KB, shown
  // rounded down as 4KB.
  std::ofstream(logs / "05Mar09.LOG") << std::string(5000, 'x');
  machineLogEnvironment_t e;
  e.today = [] { return QDate(2009, 3, 5); };
  e.now = [] { return std::time(nullptr); };
  e.creationTime = [](const std::filesystem::path&) -> std::optional<std::time_t> {
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 12 February 2009. Noon and the -1 for
    // daylight saving keep the local date clear of shifts by an hour.
    when.tm_year = 109;
    when.tm_mon = 1;
    when.tm_mday = 12;
    when.tm_hour = 12;
    when.tm_isdst = -1;
    return std::mktime(&when);
  };
  // The recording agent keeps any mail inside the test.
  e.mailAgent = std::make_shared<recordingMailAgent_t>();
  // Two levels up from Daily_Logs, past the machine's folder "5", is the base folder.
  e.baseFolder = logs.parent_path().parent_path().wstring();
  machineLogDlg_t logDialog(logs.wstring(), 5, L"QVmove", e);
  logDialog.onInitDialog();
  logDialog.addressEdit()->setText("service@example.com");
  logDialog.show();
  drain();
  EXPECT_EQ(logDialog.sizeLabel()->text(), "Log Size: 4KB");
  EXPECT_FALSE(qvtest::saveScreenshot(&logDialog, "qvmove-machine-log").empty());
}

}  // namespace
}  // namespace controltest

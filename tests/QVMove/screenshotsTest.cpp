#include <QPushButton>
#include <QTreeWidget>

#include "controlFixture.h"
#include "machinesListDlg.h"
#include "modelLengthDlg.h"
#include "resourceLibrary.h"
#include "screenshots.h"

namespace controltest {
namespace {

using ControlPictures = controlFixture_t;

TEST_F(ControlPictures, MainDialogPausedForMaintenance) {
  controlEnvironment_t e = environment();
  e.resourceLibraryPath = resourceLibrary_t::inProgramFolder(L"libqvmoveRes.so");
  dialog = std::make_unique<qvmAccessDlg_t>(L"QVmove", e);
  dialog->onInitDialog();
  device->setName(L"Lab printer");
  device->setTool(1);
  dialog->onDeviceNotification(notifyConnectionChanged);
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
  chooserDialog.accept();
  EXPECT_EQ(chooserDialog.getChosen().machineNumber, 1002);
}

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

}  // namespace
}  // namespace controltest

/*
 * Plays a control session against a fake device: the tests deliver statuses, notifications and
 * ticks by hand, then read the dialog's status line, its enabled buttons, its end flag and what
 * the device recorded. A status drives most of the behaviour, since the text, the buttons, the
 * automatic pause and the steps of quitting all follow its mode. Ticks only measure silence and
 * time. Question boxes take their answers from a script, which must be filled before the call that
 * opens the box.
 */
#include <QKeyEvent>
#include <QTest>

#include "controlFixture.h"
#include "windowHelpers.h"

namespace controltest {
namespace {

using ControlDialog = controlFixture_t;

TEST_F(ControlDialog, StartConnectsToMachineZeroOfThisComputerAndStartsTheLinkServer) {
  open();
  EXPECT_EQ(device->connectedMachine, 0);
  EXPECT_EQ(device->connectedPort, 4321);
  EXPECT_EQ(serverStarts, 1);
  EXPECT_EQ(dialog->windowTitle().toStdWString(), L"QVmove");
  // Nothing runs until a status in mode 2 or 5 arrives.
  EXPECT_FALSE(isEnabled(idFeed));
  // These buttons don't depend on the mode, so they work before the first status.
  EXPECT_TRUE(isEnabled(idPause));
  EXPECT_TRUE(isEnabled(idUp));
  EXPECT_TRUE(isEnabled(idBuildZs));
  EXPECT_TRUE(isEnabled(idMachineLog));
}

TEST_F(ControlDialog, StatusLineFollowsTheMode) {
  struct lineCase_t {
    int mode;
    int16_t layer;
    const wchar_t* line;
  };
  // A layer below 1 is shown as 1, so 0 and -3 both read "layer 1", while 12 stays 12. Modes 2 and
  // 11 share one text.
  const lineCase_t cases[] = {
      {7, 0, L"Status: IDLE. Press the pause button to start maintenance."},
      {1, 0, L"Status: Building layer 1..."},
      {1, -3, L"Status: Building layer 1..."},
      {1, 12, L"Status: Building layer 12..."},
      {5, 0, L"Status: Paused for maintenance operations."},
      {2, 0, L"Status: PAUSED"},
      {11, 0, L"Status: PAUSED"},
  };
  open();
  for (const lineCase_t& c : cases) {
    // The layer must be in the device before the status is delivered, because the line is built
    // while that status is handled.
    device->setLayer(c.layer);
    status(c.mode);
    EXPECT_EQ(dialog->getStatusText(), c.line) << c.mode;
    EXPECT_EQ(getWindowText(dialog.get(), qvmAccessDlg_t::statusId), c.line);
  }
}

TEST_F(ControlDialog, NoCommunicationAfterSixSilentTicks) {
  open();
  status(7);
  // Five silent ticks are still tolerated; the sixth changes the line.
  for (int tick = 0; tick < 5; ++tick) dialog->onTick();
  EXPECT_NE(dialog->getStatusText(), L"Status: No Communication");
  dialog->onTick();
  EXPECT_EQ(dialog->getStatusText(), L"Status: No Communication");
  // A single status is enough to bring the normal line back.
  status(7);
  EXPECT_EQ(dialog->getStatusText(), L"Status: IDLE. Press the pause button to start maintenance.");
}

TEST_F(ControlDialog, AutomaticPauseOnceTheMachineIsChosen) {
  struct pauseCase_t {
    int mode;
    bool modelActive;
    int pauses;
  };
  // Mode 6 is paused only when no model is active. Mode 1 with a model is left building, and mode
  // 5 is already the maintenance pause, so neither gets a pause.
  const pauseCase_t cases[] = {{7, false, 1}, {2, false, 1}, {6, false, 1}, {6, true, 0},
                               {1, true, 0},  {5, false, 0}};
  for (const pauseCase_t& c : cases) {
    open();
    // With 0 the fake does not move to the maintenance pause by itself, so the test alone decides
    // which mode comes next.
    device->modeAfterPause = 0;
    device->setModelActive(c.modelActive);
    // Before the choice the status pauses nothing.
    status(c.mode);
    EXPECT_TRUE(sentCodes("pause").empty()) << c.mode;
    // The accepted greeting permits the automatic pause; the pause itself goes out with the next
    // status.
    dialog->onDeviceNotification(notifyGreetingAccepted);
    status(c.mode);
    EXPECT_EQ(sentCodes("pause").size(), static_cast<size_t>(c.pauses)) << c.mode;
    // Only once.
    status(c.mode);
    EXPECT_EQ(sentCodes("pause").size(), static_cast<size_t>(c.pauses)) << c.mode;
    // The pause happens once per dialog, so each case needs a new one.
    dialog.reset();
  }
}

// A pause sent in mode 6 does not use up the automatic pause. The first status in another mode,
// here 7, sends it once more, and after that repeats send nothing.
TEST_F(ControlDialog, SleepingMachineIsPausedAgainWhenItWakes) {
  open();
  device->modeAfterPause = 0;
  dialog->onDeviceNotification(notifyGreetingAccepted);
  status(6);
  ASSERT_EQ(sentCodes("pause").size(), 1u);
  status(6);
  EXPECT_EQ(sentCodes("pause").size(), 1u);
  status(7);
  EXPECT_EQ(sentCodes("pause").size(), 2u);
  status(7);
  EXPECT_EQ(sentCodes("pause").size(), 2u);
}

TEST_F(ControlDialog, OperationsOnlyInModesTwoAndFiveAndReturnPenOnlyWithATool) {
  open();
  status(7);
  EXPECT_FALSE(isEnabled(idFeed));
  status(2);
  EXPECT_TRUE(isEnabled(idFeed));
  EXPECT_TRUE(isEnabled(idResume));
  EXPECT_FALSE(isEnabled(idReturnPen));
  // The tool is read when a status arrives, so the button changes only with the status that
  // follows.
  device->setTool(3);
  status(5);
  EXPECT_TRUE(isEnabled(idReturnPen));
  status(1);
  EXPECT_FALSE(isEnabled(idReturnPen));
  EXPECT_FALSE(isEnabled(idFeed));
  // The arrows stay enabled while building, because a click on one pauses the machine first.
  EXPECT_TRUE(isEnabled(idLeft));
}

TEST_F(ControlDialog, TwoMachinesOfferTheChooserAndTheChosenOneIsConnected) {
  open();
  fakeServiceDevice_t* first = device;
  first->setMachines({{L"", 1001, L"First", 0, 0}, {L"", 1002, L"Second", 0, 0}});
  // The chooser is answered inside the notification, so its answer has to be ready beforehand.
  chooserAnswer = machineHostIDname_t(L"", 1002, L"Second", 0, 0);
  dialog->onDeviceNotification(notifyGreetingAccepted);
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[1].machineName, L"Second");
  EXPECT_EQ(devicesMade, 2);
  EXPECT_NE(device, first);
  EXPECT_EQ(device->connectedMachine, 1002);
  // The program-wide device must follow the switch, or other users of it would still talk to the
  // first machine.
  EXPECT_EQ(programDevice(), device);
  // Offered once per run.
  dialog->onDeviceNotification(notifyGreetingAccepted);
  EXPECT_EQ(devicesMade, 2);
  // The new device's first status is paused automatically.
  status(7);
  EXPECT_EQ(sentCodes("pause").size(), 1u);
}

TEST_F(ControlDialog, OneMachineNoChooser) {
  open();
  device->setMachines({{L"", 1001, L"First", 0, 0}});
  dialog->onDeviceNotification(notifyGreetingAccepted);
  EXPECT_TRUE(offered.empty());
  EXPECT_EQ(devicesMade, 1);
}

TEST_F(ControlDialog, ChooserLeftWithoutAMachineQuits) {
  open();
  device->setMachines({{L"", 1001, L"First", 0, 0}, {L"", 1002, L"Second", 0, 0}});
  // No chooser answer is set and the device is disconnected, so there is no machine left to work
  // with.
  device->setConnected(false);
  dialog->onDeviceNotification(notifyGreetingAccepted);
  EXPECT_TRUE(dialog->hasEnded());
}

TEST_F(ControlDialog, ConnectionNotificationsSetTheTitleAndResetTheDevice) {
  open();
  device->setName(L"Lab printer");
  dialog->onDeviceNotification(notifyConnectionChanged);
  EXPECT_EQ(dialog->windowTitle().toStdWString(), L"QVmove - Lab printer");
  dialog->onDeviceNotification(notifyConnectionLost);
  EXPECT_EQ(device->resets, 1);
}

TEST_F(ControlDialog, ControlAccessQuestion) {
  open();
  // Yes asks the device for access again, No leaves the dialog open without asking, and Cancel
  // further down ends it. The request count therefore stays at 1 throughout.
  presenter.script({IDYES, IDNO});
  dialog->onDeviceNotification(notifyNoPermission);
  dialog->onDeviceNotification(notifyViewOnly);
  ASSERT_EQ(presenter.boxes.size(), 2u);
  EXPECT_EQ(presenter.boxes[0].caption, L"QVmove");
  EXPECT_EQ(presenter.boxes[0].text,
            L"We didn't get control access permission to the machine from the qvUSB program. Do "
            L"you want to retry?");
  // The low four bits of a message box type hold its button set; the mask drops the icon and other
  // flags.
  EXPECT_EQ(presenter.boxes[0].type & 0xF, MB_YESNOCANCEL);
  EXPECT_EQ(device->accessRequests, 1);
  EXPECT_FALSE(dialog->hasEnded());
  presenter.script({IDCANCEL});
  dialog->onDeviceNotification(notifyNoPermission);
  EXPECT_TRUE(dialog->hasEnded());
  EXPECT_EQ(device->accessRequests, 1);
}

// Leaving maintenance takes two resume commands: the first at the answer Yes, the second when the
// machine reports mode 2. Only a later mode, here 7, ends the dialog.
TEST_F(ControlDialog, QuitFromMaintenanceResumesInTwoStepsAndEndsOnAnotherMode) {
  openPausedForMaintenance();
  presenter.script({IDYES});
  dialog->reject();
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"Do you want to quit?");
  EXPECT_EQ(presenter.boxes[0].caption, L"QVmove");
  EXPECT_EQ(sentCodes("command"), (std::vector<sentCommand_t>{{"command", 132}}));
  EXPECT_FALSE(dialog->hasEnded());
  // A repeated mode 5 means the first resume has not taken effect yet, so nothing more is sent.
  status(5);
  EXPECT_FALSE(dialog->hasEnded());
  status(2);
  EXPECT_EQ(sentCodes("command").size(), 2u);
  EXPECT_EQ(sentCodes("command")[1].code, 132);
  EXPECT_FALSE(dialog->hasEnded());
  status(7);
  EXPECT_TRUE(dialog->hasEnded());
}

TEST_F(ControlDialog, QuitAnsweredNoDoesNothing) {
  openPausedForMaintenance();
  presenter.script({IDNO});
  dialog->reject();
  EXPECT_TRUE(device->sent().empty());
  // Mode 7 would end a dialog that was closing, so this shows that No left no quit pending.
  status(7);
  EXPECT_FALSE(dialog->hasEnded());
}

TEST_F(ControlDialog, QuitLeavesAPausedBuildPausedAndEnds) {
  openPausedForMaintenance();
  device->setModelActive(true);
  status(2);
  // Clearing here leaves only what the quit itself sends to be counted.
  device->clearSent();
  presenter.script({IDYES});
  dialog->reject();
  EXPECT_TRUE(sentCodes("command").empty());
  status(2);
  EXPECT_TRUE(dialog->hasEnded());
}

// Without a connection no status can confirm a resume, so the quit waits for neither a status nor
// a tick.
TEST_F(ControlDialog, QuitWithoutConnectionEndsAtOnce) {
  open();
  device->setConnected(false);
  presenter.script({IDYES});
  dialog->reject();
  EXPECT_TRUE(dialog->hasEnded());
}

TEST_F(ControlDialog, ClosingEndsAfterSixSilentTicksOrTheTickLimit) {
  openPausedForMaintenance();
  presenter.script({IDYES});
  dialog->reject();
  for (int tick = 0; tick < 5; ++tick) dialog->onTick();
  EXPECT_FALSE(dialog->hasEnded());
  dialog->onTick();
  EXPECT_TRUE(dialog->hasEnded());

  dialog.reset();
  openPausedForMaintenance();
  presenter.script({IDYES});
  dialog->reject();
  // A machine that stays paused and keeps reporting: the tick limit ends it.
  for (int tick = 1; tick < qvmAccessDlg_t::tickLimit; ++tick) {
    if (tick % 4 == 0) status(5);
    dialog->onTick();
  }
  EXPECT_FALSE(dialog->hasEnded());
  dialog->onTick();
  EXPECT_TRUE(dialog->hasEnded());
}

TEST_F(ControlDialog, EnterDoesNothing) {
  openPausedForMaintenance();
  dialog->show();
  // Return and the keypad's Enter are separate Qt keys, and a QDialog would normally pass either
  // to its default button.
  QTest::keyClick(dialog.get(), Qt::Key_Return);
  QTest::keyClick(dialog.get(), Qt::Key_Enter);
  drain();
  EXPECT_FALSE(dialog->hasEnded());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(presenter.boxes.empty());
  EXPECT_TRUE(device->sent().empty());
}

TEST_F(ControlDialog, EscapeAsksToQuit) {
  openPausedForMaintenance();
  dialog->show();
  presenter.script({IDNO});
  // QDialog turns Escape into reject(), so it runs into the same question as any other quit.
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"Do you want to quit?");
  EXPECT_TRUE(dialog->isVisible());
}

}  // namespace
}  // namespace controltest

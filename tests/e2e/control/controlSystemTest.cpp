// QVMove's dialog in this process, the link server qvUSB and emulated printers as programs;
// what reached the printers is read back from the emulators' logs.

#include "controlSystem.h"

namespace {

using namespace controle2e;

// idFeed is the same number as feedButtonId, whose enabled state the fixture's waits depend on.
constexpr int idFeed = 1001, idUnfeed = 1002, idCheckHeight = 1003, idTrim = 1004, idUnhookIron = 1006,
              idTableWork = 1007, idCalibrateTable = 1008, idTableIdle = 1009,
              idCalibrateXY = 1010, idSafePosition = 1011, idIronLayer = 1012,
              idHookIron = 1017, idLeft = 1018, idDown = 1019, idRight = 1020, idUp = 1021,
              idPause = 1015, idResume = 1016, idResetCut = 1022, idResetTrim = 1023,
              idBuildZs = 1024;

TEST_F(ControlSystem, OnePrinterIsPausedForMaintenanceWithoutAChooser) {
  controlSystem_t system({"127.0.73.1"});
  ASSERT_TRUE(system.start());
  openDialog(system);
  ASSERT_TRUE(pausedForMaintenance()) << system.emulatorLog();
  EXPECT_TRUE(system.logShows("technician mode (146)"));
  EXPECT_TRUE(offered.empty());
  // QVMove's own start of the link server found it running and ended at once.
  ASSERT_GT(ownServerPid, 0);
  // Needs both halves: the dialog's own qvUSB exits with 0, while the one started by the test is
  // still running afterwards.
  EXPECT_TRUE(pumpUntil([&] { return ownServerExit.load() == 0; }, 10000));
  EXPECT_TRUE(system.server.isRunning());
}

TEST_F(ControlSystem, TwoPrintersOfferTheChooserAndTheSecondIsConnected) {
  controlSystem_t system({"127.0.73.2", "127.0.73.3"});
  ASSERT_TRUE(system.start());
  // Set before the dialog opens, since the chooser callback returns whatever is stored when it is
  // called. Only the machine number is filled in.
  chooserAnswer = machineHostIDname_t(L"", firstMachine + 1, L"", 0, 0);
  openDialog(system);
  ASSERT_TRUE(pumpUntil([&] { return offered.size() == 2; })) << system.serverLog();
  // A set makes the order of the offers irrelevant, while a printer offered twice would leave one
  // number and fail the comparison.
  std::set<int32_t> numbers;
  for (const machineHostIDname_t& machine : offered) numbers.insert(machine.machineNumber);
  EXPECT_EQ(numbers, (std::set<int32_t>{firstMachine, firstMachine + 1}));
  ASSERT_TRUE(pausedForMaintenance());
  EXPECT_TRUE(system.logShows("technician mode (146)", 1));
  // This absence means something only after the second printer has logged the command: by then the
  // dialog has made its choice, and the first printer must not have received it.
  EXPECT_EQ(system.emulatorLog(0).find("technician mode (146)"), std::string::npos);
  EXPECT_EQ(programDevice()->getMachineStatus().getMachineNumber(), firstMachine + 1);
}

TEST_F(ControlSystem, ButtonsSendTheirCommandsWithTheirArguments) {
  controlSystem_t system({"127.0.73.4"});
  // "Z Safe Pos" (word 17) and "Z Base Delta" (word 43).
  ASSERT_TRUE(system.start({"--fault", "param 17 5000000", "--fault", "param 43 -250000"}));
  openDialog(system);
  ASSERT_TRUE(pausedForMaintenance());
  // The expected idle position is computed from this parameter, so no button is pressed until the
  // device holds it.
  ASSERT_TRUE(pumpUntil([&] {
    return programDevice()->getParamValue(controlParams::zSafePos()) == 5000000;
  }));
  // The emulator's status int at byte 16 is 0: 5,000,000 + 0 - 250,000.
  const int32_t idle = 4750000;
  struct buttonCase_t {
    int id;
    std::string logged;
  };
  // Left and down differ from right and up only in the sign of the distance; the first number is
  // the axis, 0 for left and right and 1 for up and down.
  const buttonCase_t cases[] = {
      {idRight, "move axis by (128): 0, 1000000"},
      {idUp, "move axis by (128): 1, 1000000"},
      {idLeft, "move axis by (128): 0, -1000000"},
      {idDown, "move axis by (128): 1, -1000000"},
      {idTableIdle, "move axis to (129): 2, " + std::to_string(idle)},
      {idUnfeed, "(130): 4"},
      {idTrim, "trim layer (143)"},
      {idHookIron, "iron hook (151): 1"},
      {idUnhookIron, "iron hook (151): 0"},
      {idTableWork, "table to work position (150): 1"},
      {idCalibrateTable, "(130): 2"},
      {idCalibrateXY, "(130): 0"},
      {idSafePosition, "move to safe position (154)"},
      {idIronLayer, "iron layer (142): 1"},
      // The emulator's status int at byte 56 (feeder steps) is 0: the media counts as
      // trimmed and unfed.
      {idCheckHeight, "check height (139): 1"},
  };
  for (const buttonCase_t& c : cases) {
    // The log grows through the whole test, so each case asks for one more match than before its
    // click; a text logged earlier cannot pass for this one.
    const size_t before = countOf(system.emulatorLog(), c.logged);
    ASSERT_TRUE(clickAndWait(c.id)) << c.logged;
    EXPECT_TRUE(pumpUntil([&] { return countOf(system.emulatorLog(), c.logged) > before; }))
        << c.logged << "\n" << system.emulatorLog();
  }
  // The answer 12 must arrive as 12000000, a factor of 1,000,000, and the length must be logged
  // before the feed command that uses it.
  feedAnswer = 12;
  ASSERT_TRUE(clickAndWait(idFeed));
  ASSERT_TRUE(system.logShows("feed layer (144)"));
  const std::string log = system.emulatorLog();
  const size_t length = log.find("feed length (14): 12000000");
  ASSERT_NE(length, std::string::npos);
  // If "feed layer" were absent, find() would give npos and this would pass; the wait above has
  // already made sure that it is there.
  EXPECT_LT(length, log.find("feed layer (144)"));
  EXPECT_TRUE(presenter.boxes.empty());

  // The immediate buttons: the knife counters after their questions, resume and pause.
  presenter.script({IDYES, IDYES});
  // Each reset asks a question first, and the two scripted IDYES answers are used up in order. The
  // last number in the log tells the counters apart: 3 for cut, 4 for trim.
  dialog->onButton(idResetCut);
  dialog->onButton(idResetTrim);
  EXPECT_TRUE(system.logShows("reset usage counter (15): 3"));
  EXPECT_TRUE(system.logShows("reset usage counter (15): 4"));
  // Resume sends its second 132 once the maintenance pause has been reported.
  ASSERT_TRUE(pumpUntil([&] { return programDevice()->getMachineMode() == 5; }));
  const size_t resumes = countOf(system.emulatorLog(), "resume (132)");
  dialog->onButton(idResume);
  EXPECT_TRUE(pumpUntil([&] { return countOf(system.emulatorLog(), "resume (132)") >= resumes + 2; }))
      << system.emulatorLog();
  // Pause is pressed only after mode 7 is reported, so the maintenance pause checked at the end is
  // a new one and not the state left from before the resume.
  EXPECT_TRUE(pumpUntil([&] { return programDevice()->getMachineMode() == 7; }));
  const size_t pauses = countOf(system.emulatorLog(), "pause (4)");
  dialog->onButton(idPause);
  EXPECT_TRUE(pumpUntil([&] { return countOf(system.emulatorLog(), "pause (4)") > pauses; }));
  EXPECT_TRUE(pausedForMaintenance());
}

TEST_F(ControlSystem, OpenDoorRefusesTheOperationUnlessMachineFlagsSwitchTheCheckOff) {
  controlSystem_t system({"127.0.73.5"});
  ASSERT_TRUE(system.start());
  openDialog(system);
  ASSERT_TRUE(pausedForMaintenance());
  system.fault("door open");
  ASSERT_TRUE(pumpUntil([&] { return programDevice()->isDoorOpen(); }));
  // onButton is called directly because the refusal must be there when it returns: the box and the
  // idle state are checked without pumping.
  dialog->onButton(idRight);
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"Machine door must be closed for this operation.");
  EXPECT_FALSE(dialog->isOperationRunning());
  // Gives a command that was queued in spite of the refusal a chance to go out before the log is
  // searched for it.
  QCoreApplication::processEvents();
  EXPECT_EQ(system.emulatorLog().find("(128)"), std::string::npos);
}

TEST_F(ControlSystem, MachineFlagsBitZeroLetsTheOperationRunWithTheDoorOpen) {
  controlSystem_t system({"127.0.73.6"});
  // "Machine Flags" (word 120) 0xAA81: bit 0 set.
  ASSERT_TRUE(system.start({"--fault", "param 120 43649"}));
  openDialog(system);
  ASSERT_TRUE(pausedForMaintenance());
  // The device starts without the printer's value, so the test waits until bit 0 is seen: 43649 &
  // 1 is 1. Only then is the door opened.
  ASSERT_TRUE(pumpUntil([&] {
    return (programDevice()->getParamValue(controlParams::machineFlags()) & 1) != 0;
  })) << system.serverLog();
  system.fault("door open");
  ASSERT_TRUE(pumpUntil([&] { return programDevice()->isDoorOpen(); }));
  ASSERT_TRUE(clickAndWait(idRight));
  EXPECT_TRUE(system.logShows("move axis by (128): 0, 1000000"));
  EXPECT_TRUE(presenter.boxes.empty());
}

TEST_F(ControlSystem, QuitFromMaintenanceResumesTwiceAndEnds) {
  controlSystem_t system({"127.0.73.7"});
  ASSERT_TRUE(system.start());
  openDialog(system);
  ASSERT_TRUE(pausedForMaintenance());
  // Scripted before reject(), which asks for confirmation; IDYES lets the quitting go on.
  presenter.script({IDYES});
  dialog->reject();
  ASSERT_TRUE(pumpUntil([&] { return dialog->hasEnded(); })) << system.emulatorLog();
  // The whole log is counted, so exactly two also shows that opening the dialog and pausing sent
  // no resume of their own.
  EXPECT_EQ(countOf(system.emulatorLog(), "resume (132)"), 2u);
}

TEST_F(ControlSystem, BuildZsFileQueuesAJobThatIsBuiltToItsEnd) {
  controlSystem_t system({"127.0.73.8"});
  ASSERT_TRUE(system.start());
  openDialog(system);
  ASSERT_TRUE(pausedForMaintenance());
  // The job is a copy in the share folder, and its path is queued as the file chooser's answer
  // before the button asks for it.
  const auto job = qvtest::copyJobFile(qvplatform::utf8FromWide(getShareFolder()), "cube.zs");
  chooser.fileAnswers.push_back(job.wstring());
  dialog->onButton(idBuildZs);
  // Slicing is already done in the .zs file, but sending and building take time, so these waits
  // get 60 seconds instead of 30.
  EXPECT_TRUE(system.logShows("file done", 0, 60000)) << system.emulatorLog();
  // Built to its end: the model's end (mode 4), then lifted off the table (mode 7).
  EXPECT_TRUE(system.logShows("status: mode 4", 0, 60000)) << system.emulatorLog();
  // A lower bound, unlike the quit test: leaving the maintenance pause takes two resumes, and
  // further ones do not fail the test.
  EXPECT_GE(countOf(system.emulatorLog(), "resume (132)"), 2u);
}

TEST_F(ControlSystem, TheProgramItselfPausesThePrinter) {
  controlSystem_t system({"127.0.73.9"});
  ASSERT_TRUE(system.start());
  // This local copy hides the fixture's environment() function. It carries the server's port to
  // the program, and the offscreen platform lets Qt run without a display.
  std::map<std::string, std::string> environment = system.environment;
  environment["QT_QPA_PLATFORM"] = "offscreen";
  qvtest::programProcess_t program;
  ASSERT_TRUE(program.start("QVMove", {}, environment, system.output / "QVMove.out"));
  // No dialog is opened in this process, so the command can only come from the started program,
  // and TearDown finds neither a dialog nor a server of its own to end.
  EXPECT_TRUE(system.logShows("technician mode (146)")) << system.emulatorLog();
  EXPECT_TRUE(program.isRunning()) << qvtest::readTextFile(system.output / "QVMove.out");
  // Stopped while the link server and the printer are still running, so the program does not lose
  // its connection first, and a failed stop is reported.
  EXPECT_TRUE(program.stop());
}

}  // namespace

// The cleaning batch's dialog in this process on the program's device, against the link
// server and an emulated printer; the steps are read back from the emulator's log.

#include <QPushButton>

#include "controlSystem.h"
#include "serviceBatch.h"
#include "staticBatchDlg.h"

namespace {

using namespace controle2e;

// Parameter words of the emulator: "Max Y position" (byte 300) and "Max pump position"
// (byte 308).
const std::vector<std::string> e2eCleaningParameters = {"--fault", "param 75 200000000", "--fault",
                                                     "param 77 5000000"};
const std::string e2ePumpToEnd = "move axis to (129): 3, 5000000";
const std::string e2ePumpBack = "(130): 3";
const wchar_t* const e2eDoorQuestion = L"Please close the door.";
constexpr int e2eCleanBubblesId = 1014;

class CleaningBatchSystem : public ControlSystem {
 protected:
  void TearDown() override {
    batchDialog.reset();
    ControlSystem::TearDown();
  }
  void openBatch() {
    batchDialog = std::make_unique<staticBatchDlg_t>(
        std::make_unique<cleanBubblesBatch_t>(*programDevice()), *programDevice());
    batchDialog->onInitDialog();
  }
  bool runToEnd(int milliseconds = 60000) {
    batchDialog->onStart();
    return pumpUntil([&] { return !batchDialog->isBatchActive(); }, milliseconds);
  }
  std::vector<std::wstring> results() const {
    std::vector<std::wstring> texts;
    for (int row = 0; row < batchDialog->list()->topLevelItemCount(); ++row)
      texts.push_back(batchDialog->list()->topLevelItem(row)->text(2).toStdWString());
    return texts;
  }
  size_t doorQuestions() const {
    size_t count = 0;
    for (const auto& box : presenter.boxes) count += box.text == e2eDoorQuestion;
    return count;
  }
  // The system running, the dialog open, the printer paused for maintenance and its
  // parameters on the device.
  ::testing::AssertionResult startPausedWithParameters(controlSystem_t& system) {
    if (::testing::AssertionResult started = system.start(e2eCleaningParameters); !started)
      return started;
    openDialog(system);
    if (!pausedForMaintenance()) return ::testing::AssertionFailure() << system.emulatorLog();
    const bool arrived = pumpUntil([&] {
      return programDevice()->getParamValue(controlParams::maxPumpPosition()) == 5000000 &&
             programDevice()->getParamValue(controlParams::maxYPosition()) == 200000000;
    });
    if (!arrived) return ::testing::AssertionFailure() << "parameters did not arrive";
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<staticBatchDlg_t> batchDialog;
};

// Each text after the one before it in the log.
::testing::AssertionResult e2eInOrder(const std::string& log, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& text : texts) {
    const size_t found = log.find(text, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "\"" << text << "\" not after offset " << at;
    at = found + text.size();
  }
  return ::testing::AssertionSuccess();
}

TEST_F(CleaningBatchSystem, RunsItsFiveStagesToCompletedWithItsStepsInOrder) {
  controlSystem_t system({"127.0.74.1"});
  ASSERT_TRUE(startPausedWithParameters(system));
  openBatch();
  const size_t logStart = system.emulatorLog().size();
  presenter.script({IDOK});
  ASSERT_TRUE(runToEnd()) << system.emulatorLog();
  EXPECT_EQ(results(), (std::vector<std::wstring>(5, L"Completed.")));
  const std::string log = system.emulatorLog().substr(logStart);
  EXPECT_TRUE(e2eInOrder(log, {"(130): 0", e2ePumpToEnd, e2ePumpBack, e2ePumpToEnd, e2ePumpBack, e2ePumpToEnd,
                            e2ePumpBack, "iron hook (151): 1", "move axis to (129): 1, 100000000",
                            "iron hook (151): 0"}))
      << log;
  EXPECT_EQ(countOf(log, e2ePumpToEnd), 3u);
  EXPECT_EQ(countOf(log, "door open signal (147)"), 0u);
  EXPECT_EQ(batchDialog->startButton()->text(), "Re&start");
}

TEST_F(CleaningBatchSystem, CancelDuringThePurgeEndsAbortedWithThePumpSentBack) {
  controlSystem_t system({"127.0.74.2"});
  ASSERT_TRUE(startPausedWithParameters(system));
  openBatch();
  const size_t logStart = system.emulatorLog().size();
  // Every answer held a while, so that the cancel comes while the purge's step is in flight.
  ASSERT_TRUE(system.fault("delay 700"));
  ASSERT_TRUE(system.logShows("fault: delay 700"));
  batchDialog->onStart();
  ASSERT_TRUE(pumpUntil([&] { return system.emulatorLog().find(e2ePumpToEnd, logStart) != std::string::npos; }, 60000))
      << system.emulatorLog();
  batchDialog->reject();
  EXPECT_EQ(batchDialog->cancelButton()->text(), "Cancelling...");
  ASSERT_TRUE(pumpUntil([&] { return !batchDialog->isBatchActive(); }, 60000));
  EXPECT_EQ(results(), (std::vector<std::wstring>{L"Completed.", L"Aborted.", L"", L"", L""}));
  EXPECT_TRUE(system.logShows(e2ePumpBack)) << system.emulatorLog();
  const std::string log = system.emulatorLog().substr(logStart);
  EXPECT_EQ(countOf(log, e2ePumpToEnd), 1u) << log;
  EXPECT_TRUE(e2eInOrder(log, {e2ePumpToEnd, e2ePumpBack}));
  EXPECT_EQ(batchDialog->startButton()->text(), "Re&start");
  EXPECT_TRUE(batchDialog->startButton()->isEnabled());
  EXPECT_EQ(batchDialog->cancelButton()->text(), "&Close");
  system.fault("delay 0");
}

TEST_F(CleaningBatchSystem, AnErrorDuringAStepFailsTheStageAndOffersARestart) {
  controlSystem_t system({"127.0.74.3"});
  ASSERT_TRUE(startPausedWithParameters(system));
  openBatch();
  ASSERT_TRUE(system.fault("steperror 129 9 pump blocked"));
  ASSERT_TRUE(system.logShows("fault: steperror"));
  presenter.script({IDOK});
  ASSERT_TRUE(runToEnd()) << system.emulatorLog();
  // The first purge step raised the error; the status asked for after it shows it.
  EXPECT_EQ(results(), (std::vector<std::wstring>{L"Completed.", L"Failed.", L"", L"", L""}))
      << system.emulatorLog();
  EXPECT_EQ(countOf(system.emulatorLog(), e2ePumpToEnd), 1u);
  EXPECT_EQ(batchDialog->startButton()->text(), "Re&start");
  EXPECT_TRUE(batchDialog->startButton()->isEnabled());
  EXPECT_EQ(batchDialog->cancelButton()->text(), "&Close");
  EXPECT_TRUE(system.logShows(e2ePumpBack));
}

TEST_F(CleaningBatchSystem, ADoorHeldOpenRepeatsTheQuestionAfterEach147UntilClosed) {
  controlSystem_t system({"127.0.74.4"});
  ASSERT_TRUE(startPausedWithParameters(system));
  ASSERT_TRUE(system.fault("door open"));
  ASSERT_TRUE(pumpUntil([&] { return programDevice()->isDoorOpen(); }));
  openBatch();
  const size_t logStart = system.emulatorLog().size();
  batchDialog->onStart();
  ASSERT_TRUE(pumpUntil([&] { return doorQuestions() >= 2; }, 60000)) << system.emulatorLog();
  ASSERT_TRUE(system.fault("door close"));
  ASSERT_TRUE(pumpUntil([&] { return !batchDialog->isBatchActive(); }, 60000));
  EXPECT_EQ(results(), (std::vector<std::wstring>(5, L"Completed.")));
  const std::string log = system.emulatorLog().substr(logStart);
  // 147, then a question and 147 again for as long as the door stays open.
  EXPECT_EQ(countOf(log, "door open signal (147)"), doorQuestions() + 1) << log;
  EXPECT_TRUE(e2eInOrder(log, {"move axis to (129): 1, 100000000", "door open signal (147)",
                            "fault: door close", "iron hook (151): 0"}))
      << log;
}

// The machine refuses the first purge step: the stage fails with the refusal, the pump goes
// back, and nothing after it runs.
TEST_F(CleaningBatchSystem, ARefusedStepFailsItsStageWithTheRefusal) {
  controlSystem_t system({"127.0.147.1"});
  ASSERT_TRUE(startPausedWithParameters(system));
  openBatch();
  const size_t logStart = system.emulatorLog().size();
  ASSERT_TRUE(system.fault("refuse 129"));
  ASSERT_TRUE(system.logShows("fault: refuse 129"));
  ASSERT_TRUE(runToEnd()) << system.emulatorLog();
  EXPECT_EQ(results(), (std::vector<std::wstring>{L"Completed.", L"Refused by machine.", L"", L"", L""}))
      << system.emulatorLog();
  // The pump goes back through the link server once the stage has failed: the batch may end
  // before the machine has it.
  std::string log;
  EXPECT_TRUE(pumpUntil([&] {
    log = system.emulatorLog().substr(logStart);
    return bool(e2eInOrder(log, {"move axis to (129): refused by fault", e2ePumpBack}));
  }, 30000)) << e2eInOrder(log, {"move axis to (129): refused by fault", e2ePumpBack}).message() << log;
  EXPECT_EQ(countOf(log, "move axis to (129)"), 1u) << log;
  EXPECT_EQ(countOf(log, "iron hook (151): 1"), 0u) << log;
  EXPECT_EQ(batchDialog->startButton()->text(), "Re&start");
  EXPECT_EQ(batchDialog->cancelButton()->text(), "&Close");
}

// Closing the batch in the maintenance pause resumes (5 to 2); the main dialog's pause that
// follows brings the printer back to the maintenance pause.
TEST_F(CleaningBatchSystem, ClosingTheBatchInTheMaintenancePauseLeavesThePrinterPausedForMaintenance) {
  controlSystem_t system({"127.0.147.2"});
  ASSERT_TRUE(system.start());
  controlEnvironment_t e = environment(system);
  // The program's own batch dialog, closed at once instead of run modally.
  e.runCleaningBatch = [](QWidget* parent, serviceDevice_t& device) {
    staticBatchDlg_t closed(std::make_unique<cleanBubblesBatch_t>(device), device, tickSource_t(), parent);
    closed.onInitDialog();
    closed.reject();
  };
  dialog = std::make_unique<qvmAccessDlg_t>(L"QVmove", e);
  dialog->onInitDialog();
  ASSERT_TRUE(pausedForMaintenance()) << system.emulatorLog();
  const size_t logStart = system.emulatorLog().size();
  dialog->onButton(e2eCleanBubblesId);
  const std::vector<std::string> expected = {"resume (132)", "technician mode (146)", "status: mode 5"};
  EXPECT_TRUE(pumpUntil([&] { return e2eInOrder(system.emulatorLog().substr(logStart), expected); }, 15000))
      << system.emulatorLog().substr(logStart);
  EXPECT_TRUE(pausedForMaintenance());
}

}  // namespace

// The cleaning batch in its dialog on a fake printer: what each run queues, the stage texts
// and colours it shows, and the state its buttons are left in.

#include <QPushButton>
#include <algorithm>

#include "controlFixture.h"
#include "heldStep.h"
#include "serviceBatch.h"
#include "staticBatchDlg.h"

namespace controltest {
namespace {

constexpr int32_t cleanPumpEnd = 7000000;
// Odd on purpose, so that halving it has to drop a remainder: the Y step expects 150000000.
constexpr int32_t cleanMaxY = 300000001;
const wchar_t* const cleanGlueText =
    L"The glue trap is now filled with glue.\nCarefully remove the trap, clean it, replace it "
    L"and close the door.";
const wchar_t* const cleanDoorText = L"Please close the door.";

// Builds an expected step that is sent and then waited for. After the code come two pairs of width
// and value, and cleanStep(147) leaves both at zero.
sentCommand_t cleanStep(int code, int width1 = 0, uint32_t value1 = 0, int width2 = 0,
                   uint32_t value2 = 0) {
  return {"wait", code, width1, value1, width2, value2};
}
// Closes the list of steps in every run below that fails or is cancelled after its first step. It
// has the code and value of the purge's cleanStep(130, 1, 3) but is of kind "command" and not
// "wait", so comparing lists tells the two apart.
const sentCommand_t cleanPumpBack{"command", 130, 1, 3, 0, 0};

class CleaningBatch : public controlFixture_t {
 protected:
  void SetUp() override {
    // Mode 5 is the maintenance pause, so a batch started in it goes straight to its first step.
    open();
    device->setMode(5);
    device->setParam(controlParams::maxPumpPosition(), cleanPumpEnd);
    device->setParam(controlParams::maxYPosition(), cleanMaxY);
  }
  void TearDown() override {
    // The batch thread may still be blocked in hold(), and the dialog could not end while it is.
    // Releasing has to come before the reset below.
    if (held) held->release();
    // A batch still waiting on the clock (a failed test) runs out of time rather than hold the
    // dialog's end.
    if (batchDialog && batchDialog->isBatchActive()) now += 3600000;
    // The dialog and its batch refer to the fixture's device, so they go before the base class
    // takes its part down.
    batchDialog.reset();
    controlFixture_t::TearDown();
  }
  void openBatch() {
    // The dialog gets the test's clock, so the time limits below pass by raising "now" and not by
    // waiting.
    batchDialog = std::make_unique<staticBatchDlg_t>(
        std::make_unique<cleanBubblesBatch_t>(*device), *device, [this] { return readClock(); });
    batchDialog->onInitDialog();
    // Opening the dialog can itself send a pause. Clearing here leaves the lists with what
    // starting and closing send.
    device->clearSent();
  }
  // Starts and waits until the batch has ended (or was refused).
  bool runToEnd() {
    // onStart returns while the batch is still running on its own thread. Pumping events keeps the
    // dialog working meanwhile, which its texts and message boxes need. A refused start also
    // counts as ended, so callers have to look at the results as well.
    batchDialog->onStart();
    return pumpUntil([&] { return !batchDialog->isBatchActive(); });
  }
  // Reads the Result column from top to bottom. A stage that was not reached has an empty text.
  std::vector<std::wstring> results() const {
    std::vector<std::wstring> texts;
    for (int row = 0; row < batchDialog->list()->topLevelItemCount(); ++row)
      texts.push_back(batchDialog->list()->topLevelItem(row)->text(2).toStdWString());
    return texts;
  }
  QColor resultColour(int row) const {
    return batchDialog->list()->topLevelItem(row)->foreground(2).color();
  }
  // Leaves out the pauses so that the lists compare the batch's own steps.
  std::vector<sentCommand_t> sentWithoutPauses() const {
    std::vector<sentCommand_t> found;
    for (const sentCommand_t& c : device->sent())
      if (c.kind != "pause") found.push_back(c);
    return found;
  }
  // The whole cleaning with X not calibrated, the iron unhooked and the door shut.
  static std::vector<sentCommand_t> completeSteps() {
    // Ten steps, which the table below cuts by count. Step 1 is the preparation, steps 2 to 7
    // purge in three pairs of 129 and 130, steps 8 and 9 move the bridge, and step 10 is the last
    // stage. The glue trap stage adds none while the door is shut, since it just asks the user.
    return {cleanStep(130, 1, 0),
            cleanStep(129, 1, 3, 4, cleanPumpEnd), cleanStep(130, 1, 3),
            cleanStep(129, 1, 3, 4, cleanPumpEnd), cleanStep(130, 1, 3),
            cleanStep(129, 1, 3, 4, cleanPumpEnd), cleanStep(130, 1, 3),
            cleanStep(151, 1, 1), cleanStep(129, 1, 1, 4, cleanMaxY / 2),
            cleanStep(151, 1, 0)};
  }

  std::unique_ptr<staticBatchDlg_t> batchDialog;
  // Shared with the device's onWait callback, which keeps its own copy and so can use the step for
  // as long as the callback is set.
  std::shared_ptr<heldStep_t> held;
};

const QColor cleanGreen(0, 192, 0), cleanRed(255, 0, 0), cleanBlue(0, 0, 192);
const std::wstring cleanDone = L"Completed.", cleanAborted = L"Aborted.", cleanFailed = L"Failed.",
                   cleanRefused = L"Refused by machine.", cleanNoStatus = L"No status from machine.";

TEST_F(CleaningBatch, RunsAsATableOfOutcomes) {
  struct run_t {
    const char* name;
    // Changes the fake printer for one row. A null function leaves it in the state the loop has
    // just set.
    std::function<void(fakeServiceDevice_t&)> prepare;
    std::vector<int> answers;
    std::vector<std::wstring> results;
    std::vector<sentCommand_t> sent;
    std::vector<std::wstring> boxes;
  };
  const std::vector<sentCommand_t> all = completeSteps();
  // The first steps of a complete run: upTo(3) ends with the first pump back, upTo(8) with hooking
  // the iron and upTo(9) with the Y move.
  auto upTo = [&](size_t count) {
    return std::vector<sentCommand_t>(all.begin(), all.begin() + static_cast<long>(count));
  };
  auto withPumpBack = [&](std::vector<sentCommand_t> steps) {
    steps.push_back(cleanPumpBack);
    return steps;
  };
  const std::vector<run_t> runs = {
      {"complete", nullptr, {IDOK}, {cleanDone, cleanDone, cleanDone, cleanDone, cleanDone}, all, {cleanGlueText}},
      {"error byte during the first pump back",
       [](fakeServiceDevice_t& d) {
         // The status byte changes while the step is under way and the step itself is answered.
         // The failure must therefore come from the status check after it, which stops the purge
         // at its third step overall.
         d.onWait = [&d](const sentCommand_t& c) {
           if (c.code == 130 && c.value1 == 3) d.setStatusByte(48, 7);
           return commandWaitResult_t::answered;
         };
       },
       {},
       {cleanDone, cleanFailed, L"", L"", L""},
       withPumpBack(upTo(3)),
       {}},
      {"mode left while hooking the iron",
       [](fakeServiceDevice_t& d) {
         // Leaving mode 5 counts as an abort and not as a failure. The step that was under way is
         // still the last one of its stage to be sent, so the Y move is missing from the list.
         d.onWait = [&d](const sentCommand_t& c) {
           if (c.code == 151 && c.value1 == 1) d.setMode(2);
           return commandWaitResult_t::answered;
         };
       },
       {},
       {cleanDone, cleanDone, cleanAborted, L"", L""},
       withPumpBack(upTo(8)),
       {}},
      {"Cancel in the glue-trap box", nullptr, {IDCANCEL},
       {cleanDone, cleanDone, cleanDone, cleanAborted, L""}, withPumpBack(upTo(9)), {cleanGlueText}},
      {"Cancel in the door box",
       [](fakeServiceDevice_t& d) { d.setDoorOpen(true); },
       {IDOK, IDCANCEL},
       {cleanDone, cleanDone, cleanDone, cleanAborted, L""},
       withPumpBack([&] {
         // The door is asked about after the glue trap box. A 147 goes out first, so it follows
         // the nine steps even though the user then cancels.
         auto steps = upTo(9);
         steps.push_back(cleanStep(147));
         return steps;
       }()),
       {cleanGlueText, cleanDoorText}},
      {"no completion within the minute",
       [](fakeServiceDevice_t& d) { d.waitResult = commandWaitResult_t::timedOut; },
       {},
       {cleanFailed, L"", L"", L"", L""},
       withPumpBack(upTo(1)),
       {}},
      // A refusal is an answer, but not a done step: the stage cannot complete on it.
      {"first pump back refused",
       [](fakeServiceDevice_t& d) {
         // The test on value 3 matters, because the preparation also uses code 130, with value 0,
         // and has to complete.
         d.onWait = [](const sentCommand_t& c) {
           return c.code == 130 && c.value1 == 3 ? commandWaitResult_t::refused
                                                 : commandWaitResult_t::answered;
         };
       },
       {},
       {cleanDone, cleanRefused, L"", L"", L""},
       withPumpBack(upTo(3)),
       {}},
      {"last step refused",
       [](fakeServiceDevice_t& d) {
         // In this run the last step is the sole 151 with value 0, so all ten steps are sent and
         // four stages complete before the refusal.
         d.onWait = [](const sentCommand_t& c) {
           return c.code == 151 && c.value1 == 0 ? commandWaitResult_t::refused
                                                 : commandWaitResult_t::answered;
         };
       },
       {IDOK},
       {cleanDone, cleanDone, cleanDone, cleanDone, cleanRefused},
       withPumpBack(all),
       {cleanGlueText}},
      {"no fresh status after a step",
       [](fakeServiceDevice_t& d) { d.freshStatusArrives = false; },
       {},
       {cleanNoStatus, L"", L"", L"", L""},
       withPumpBack(upTo(1)),
       {}},
  };
  for (const run_t& run : runs) {
    SCOPED_TRACE(run.name);
    // All rows share one device, and a row's prepare leaves its changes and callbacks behind.
    // Whatever a row can alter has to be set back here, before prepare runs.
    device->setMode(5);
    device->setStatusByte(48, 0);
    device->setDoorOpen(false);
    device->waitResult = commandWaitResult_t::answered;
    device->onWait = nullptr;
    device->freshStatusArrives = true;
    if (run.prepare) run.prepare(*device);
    presenter.boxes.clear();
    // The answers are queued one by one and used in the order in which the boxes appear.
    for (int answer : run.answers) presenter.script({answer});
    openBatch();
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(results(), run.results);
    // Completed is green and any other ending red. Stages that were not reached have no text, so
    // their colour is not looked at.
    for (size_t row = 0; row < run.results.size(); ++row) {
      if (run.results[row] == cleanDone) {
        EXPECT_EQ(resultColour(static_cast<int>(row)), cleanGreen);
      } else if (!run.results[row].empty()) {
        EXPECT_EQ(resultColour(static_cast<int>(row)), cleanRed);
      }
    }
    EXPECT_EQ(sentWithoutPauses(), run.sent);
    // A step has one minute to complete, the limit that the clock test below approaches to the
    // millisecond.
    EXPECT_EQ(device->lastWaitMs, 60000u);
    std::vector<std::wstring> boxTexts;
    for (const auto& box : presenter.boxes) {
      boxTexts.push_back(box.text);
      EXPECT_EQ(box.caption, L"Clean Bubbles");
    }
    EXPECT_EQ(boxTexts, run.boxes);
    // Every end, the failures included, can be run again or closed.
    EXPECT_EQ(batchDialog->startButton()->text(), "Re&start");
    EXPECT_TRUE(batchDialog->startButton()->isEnabled());
    EXPECT_EQ(batchDialog->cancelButton()->text(), "&Close");
    // Ends this row's dialog before the next row changes the device. Assigning a new one in
    // openBatch would otherwise build it while the old one still exists.
    batchDialog.reset();
  }
}

TEST_F(CleaningBatch, CancelDuringThePurgeFinishesTheStepThenAborts) {
  held = std::make_shared<heldStep_t>();
  // Blocks the batch thread inside the first 129 of the purge until the test releases it, which
  // fixes the moment at which the cancel arrives.
  device->onWait = [h = held](const sentCommand_t& c) {
    if (c.code == 129 && c.value1 == 3) h->hold();
    return commandWaitResult_t::answered;
  };
  openBatch();
  batchDialog->onStart();
  ASSERT_TRUE(pumpUntil([&] { return held->isReached(); }));
  // Lets the window handle what the batch thread has posted so far, or the texts checked next
  // could be out of date.
  drain();
  EXPECT_FALSE(batchDialog->startButton()->isEnabled());
  EXPECT_EQ(batchDialog->cancelButton()->text(), "&Cancel");
  EXPECT_EQ(results()[1], L"In Progress...");
  EXPECT_EQ(resultColour(1), cleanBlue);
  // While a batch runs, the first reject just asks for the cancel. The dialog stays open and the
  // held step is not broken off.
  batchDialog->reject();
  EXPECT_EQ(batchDialog->cancelButton()->text(), "Cancelling...");
  EXPECT_FALSE(batchDialog->hasEnded());
  held->release();
  ASSERT_TRUE(pumpUntil([&] { return !batchDialog->isBatchActive(); }));
  // The cancel takes effect when the held step returns. The 129 is therefore in the list, its
  // waited-for 130 is not, and the pump back sent as a plain command takes that place.
  EXPECT_EQ(results(), (std::vector<std::wstring>{cleanDone, cleanAborted, L"", L"", L""}));
  EXPECT_EQ(sentWithoutPauses(),
            (std::vector<sentCommand_t>{cleanStep(130, 1, 0), cleanStep(129, 1, 3, 4, cleanPumpEnd), cleanPumpBack}));
  EXPECT_EQ(batchDialog->startButton()->text(), "Re&start");
  EXPECT_EQ(batchDialog->cancelButton()->text(), "&Close");
  EXPECT_FALSE(batchDialog->hasEnded());

  // A restart runs the whole batch again from the first stage.
  device->onWait = nullptr;
  // Without clearing, the list would hold the steps of both runs and could not equal one complete
  // cleaning.
  device->clearSent();
  presenter.script({IDOK});
  ASSERT_TRUE(runToEnd());
  EXPECT_EQ(results(), (std::vector<std::wstring>(5, cleanDone)));
  EXPECT_EQ(sentWithoutPauses(), completeSteps());
}

TEST_F(CleaningBatch, AStepWithoutCompletionForAMinuteFailsItsStage) {
  // With this clock set the fake printer does not answer a step, so the wait can end by its time
  // limit alone.
  device->silentClock = [this] { return readClock(); };
  openBatch();
  batchDialog->onStart();
  ASSERT_TRUE(pumpUntil([&] { return !device->sent().empty(); }));
  // The time may move only once the batch thread is already waiting. A wait begun after the jump
  // would count its minute from the later time, and the two advances below would not add up to its
  // limit.
  ASSERT_TRUE(workerWaitsOnTheClock());
  // One millisecond short of the 60000, so the step must still be in progress. The next advance
  // reaches the limit exactly.
  now += 59999;
  drain();
  EXPECT_TRUE(batchDialog->isBatchActive());
  EXPECT_EQ(results()[0], L"In Progress...");
  now += 1;
  ASSERT_TRUE(pumpUntil([&] { return !batchDialog->isBatchActive(); }));
  EXPECT_EQ(results(), (std::vector<std::wstring>{cleanFailed, L"", L"", L"", L""}));
  EXPECT_EQ(sentWithoutPauses(), (std::vector<sentCommand_t>{cleanStep(130, 1, 0), cleanPumpBack}));
  EXPECT_EQ(batchDialog->startButton()->text(), "Re&start");
  EXPECT_EQ(batchDialog->cancelButton()->text(), "&Close");
}

TEST_F(CleaningBatch, ASecondCancelClosesOnceTheThreadHasEnded) {
  held = std::make_shared<heldStep_t>();
  device->onWait = [h = held](const sentCommand_t& c) {
    if (c.code == 130 && c.value1 == 3) h->hold();
    return commandWaitResult_t::answered;
  };
  openBatch();
  batchDialog->onStart();
  ASSERT_TRUE(pumpUntil([&] { return held->isReached(); }));
  batchDialog->reject();
  // The first reject asks for the cancel and this one for closing as well. Closing has to wait,
  // since the batch thread is still held inside a step and uses the device.
  batchDialog->reject();
  drain();
  EXPECT_FALSE(batchDialog->hasEnded());
  held->release();
  ASSERT_TRUE(pumpUntil([&] { return batchDialog->hasEnded(); }));
  // Closed while a batch ran: no resume.
  for (const sentCommand_t& c : device->sent()) EXPECT_NE(c.code, 132);
}

TEST_F(CleaningBatch, StepsFollowTheMachine) {
  struct machine_t {
    const char* name;
    uint32_t flags;
    int32_t cleanMaxY;
    std::vector<sentCommand_t> preparationsAndBridge;
  };
  // Y goes to half of "Max Y position", rounded toward zero.
  const machine_t machines[] = {
      {"X calibrated, iron unhooked: no preparation step", 0x2, 5,
       {cleanStep(151, 1, 1), cleanStep(129, 1, 1, 4, 2)}},
      {"negative Y", 0x2, -5, {cleanStep(151, 1, 1), cleanStep(129, 1, 1, 4, static_cast<uint32_t>(-2))}},
      {"X not calibrated, iron hooked", 0x80, 8,
       {cleanStep(130, 1, 0), cleanStep(151, 1, 0), cleanStep(151, 1, 1), cleanStep(129, 1, 1, 4, 4)}},
  };
  for (const machine_t& machine : machines) {
    SCOPED_TRACE(machine.name);
    // Both values are set before the dialog opens and the batch starts, as the steps depend on
    // them.
    device->setStatusInt(12, static_cast<int32_t>(machine.flags));
    device->setParam(controlParams::maxYPosition(), machine.cleanMaxY);
    presenter.script({IDOK});
    openBatch();
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(results(), (std::vector<std::wstring>(5, cleanDone)));
    std::vector<sentCommand_t> sent = sentWithoutPauses();
    // Leave out the purge and the final unhook, which every run has.
    sent.erase(std::remove_if(sent.begin(), sent.end(),
                              [](const sentCommand_t& c) {
                                // The test on value 3 keeps the 130 with value 0 of the
                                // preparations and the 129 with value 1 of the Y move, which the
                                // rows do list.
                                return (c.code == 129 || c.code == 130) && c.value1 == 3;
                              }),
               sent.end());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), cleanStep(151, 1, 0));
    // The rows stop at the Y move, so the final unhook is checked on its own and then taken off.
    sent.pop_back();
    EXPECT_EQ(sent, machine.preparationsAndBridge);
    batchDialog.reset();
    device->clearSent();
  }
}

TEST_F(CleaningBatch, DoorHeldOpenRepeatsTheQuestionAfterEach147UntilClosed) {
  device->setDoorOpen(true);
  int doorSignals = 0;
  device->onWait = [&](const sentCommand_t& c) {
    // The door shuts during the third 147. The first two find it open and lead to a door box each,
    // the third lets the stage go on, so three signals go with two door boxes. The counter is
    // raised on the batch thread and read after the batch has ended.
    if (c.code == 147 && ++doorSignals == 3) device->setDoorOpen(false);
    return commandWaitResult_t::answered;
  };
  // One answer for the glue trap box and two for the door boxes.
  presenter.script({IDOK, IDOK, IDOK});
  openBatch();
  ASSERT_TRUE(runToEnd());
  EXPECT_EQ(results(), (std::vector<std::wstring>(5, cleanDone)));
  std::vector<std::wstring> texts;
  for (const auto& box : presenter.boxes) texts.push_back(box.text);
  EXPECT_EQ(texts, (std::vector<std::wstring>{cleanGlueText, cleanDoorText, cleanDoorText}));
  EXPECT_EQ(doorSignals, 3);
  // Each question comes after a 147.
  const std::vector<sentCommand_t> sent = sentWithoutPauses();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), cleanStep(147)), 3);
}

TEST_F(CleaningBatch, MachineFlagsBitZeroSkipsTheDoorCheck) {
  device->setDoorOpen(true);
  // Bit 0 of 0xAA81 is set. The door stays open, yet neither a 147 nor a door box may appear.
  device->setParam(controlParams::machineFlags(), 0xAA81);
  presenter.script({IDOK});
  openBatch();
  ASSERT_TRUE(runToEnd());
  EXPECT_EQ(results(), (std::vector<std::wstring>(5, cleanDone)));
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, cleanGlueText);
  EXPECT_EQ(sentWithoutPauses(), completeSteps());
  // Each step is checked against a status asked for after it.
  EXPECT_EQ(device->freshStatusAsked.load(), static_cast<int>(completeSteps().size()));
}

TEST_F(CleaningBatch, TheDialogShowsTheStagesAndPausesTheMachine) {
  device->setMode(7);
  // The pause does not bring the printer into mode 5 here, so the dialog is shown and closed
  // outside the maintenance pause.
  device->modeAfterPause = 0;
  device->clearSent();
  // Built directly and not through openBatch, which would clear the pause that the constructor
  // sends.
  staticBatchDlg_t dialog(std::make_unique<cleanBubblesBatch_t>(*device), *device);
  EXPECT_EQ(device->sent(), (std::vector<sentCommand_t>{{"pause"}}));
  dialog.onInitDialog();
  dialog.show();
  drain();
  EXPECT_EQ(dialog.windowTitle(), "Clean Bubbles");
  reportList_t* list = dialog.list();
  EXPECT_EQ(list->headerItem()->text(0), "#");
  EXPECT_EQ(list->headerItem()->text(1), "Name");
  EXPECT_EQ(list->headerItem()->text(2), "Result");
  // The columns share the width as 1, 3 and 5 ninths, multiplied before dividing: a width of 100
  // gives 11, 33 and 55.
  const int width = list->viewport()->width();
  EXPECT_EQ(list->columnWidth(0), width / 9);
  EXPECT_EQ(list->columnWidth(1), width * 3 / 9);
  EXPECT_EQ(list->columnWidth(2), width * 5 / 9);
  // The stages in the order in which they run. The ampersand in a list row is plain text, whereas
  // in the button texts it marks the shortcut key.
  const char* names[] = {"Preparations", "Purge System", "Moving Iron Bridge",
                         "Clean & Replace Glue Trap", "Re-position Iron Bridge"};
  ASSERT_EQ(list->topLevelItemCount(), 5);
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(list->topLevelItem(row)->text(0), QString::number(row + 1));
    EXPECT_EQ(list->topLevelItem(row)->text(1), names[row]);
  }
  EXPECT_EQ(dialog.startButton()->text(), "&Start");
  EXPECT_EQ(dialog.cancelButton()->text(), "&Close");
  // Closing with no batch outside mode 5 sends nothing.
  device->clearSent();
  dialog.reject();
  EXPECT_TRUE(dialog.hasEnded());
  EXPECT_TRUE(device->sent().empty());
}

TEST_F(CleaningBatch, ClosingInTheMaintenancePauseResumes) {
  openBatch();
  // SetUp left the printer in mode 5, so closing has to end the pause with a 132, or the machine
  // would stay paused.
  batchDialog->reject();
  EXPECT_TRUE(batchDialog->hasEnded());
  EXPECT_EQ(device->sent(), (std::vector<sentCommand_t>{{"command", 132}}));
}

TEST_F(CleaningBatch, StartIsRefusedWithoutAConnection) {
  device->setConnected(false);
  openBatch();
  batchDialog->onStart();
  ASSERT_EQ(presenter.boxes.size(), 1u);
  // The refusal comes before anything is sent, and no batch becomes active.
  EXPECT_EQ(presenter.boxes[0].text, L"Cannot start while machine is not connected.");
  EXPECT_FALSE(batchDialog->isBatchActive());
  EXPECT_TRUE(device->sent().empty());
}

TEST_F(CleaningBatch, APrinterThatDoesNotPauseWithinHalfAMinuteIsReported) {
  device->setMode(2);
  // The printer takes the pause but does not reach mode 5, so the wait for it can end by time
  // alone.
  device->modeAfterPause = 0;
  openBatch();
  batchDialog->onStart();
  // The window keeps answering while the batch thread waits for the pause.
  ASSERT_TRUE(pumpUntil([&] { return !device->sent().empty(); }));
  EXPECT_EQ(device->sent().front(), sentCommand_t("pause"));
  EXPECT_TRUE(batchDialog->isBatchActive());
  EXPECT_EQ(batchDialog->cancelButton()->text(), "&Cancel");
  // As with the step limit, the clock moves only once the thread waits on it. 29999 ms must not
  // end the wait, and one more must.
  ASSERT_TRUE(workerWaitsOnTheClock());
  now += 29999;
  drain();
  EXPECT_TRUE(batchDialog->isBatchActive());
  now += 1;
  ASSERT_TRUE(pumpUntil([&] { return !batchDialog->isBatchActive(); }));
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"The printer did not pause for maintenance within 30 seconds.");
  EXPECT_TRUE(batchDialog->startButton()->isEnabled());
  EXPECT_EQ(batchDialog->cancelButton()->text(), "&Close");
  // Cleaning steps are of kind "wait", so none may have gone to a printer that is not paused.
  for (const sentCommand_t& c : device->sent()) EXPECT_NE(c.kind, "wait");
  // The pause comes before the first stage, so its failure leaves all five rows empty and not the
  // first one failed.
  EXPECT_EQ(results(), (std::vector<std::wstring>(5, L"")));
}

TEST_F(CleaningBatch, TheMainDialogRefusesWithTheDoorOpenAndPausesAfterTheBatch) {
  int batches = 0;
  controlEnvironment_t e = environment();
  // Stands in for the batch dialog. Clearing the list inside the callback means that the pause
  // found at the end was sent after the batch returned.
  e.runCleaningBatch = [&](QWidget*, serviceDevice_t&) {
    ++batches;
    device->clearSent();
  };
  // The dialog the fixture opened goes first, then a new one is built with the changed
  // environment.
  dialog.reset();
  dialog = std::make_unique<qvmAccessDlg_t>(L"QVmove", e);
  dialog->onInitDialog();
  device->setMode(2);
  device->modeAfterPause = 0;
  device->setDoorOpen(true);
  click(idCleanBubbles);
  // With the door open the click ends at the message box and the batch is not started.
  EXPECT_EQ(batches, 0);
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"Machine door must be closed for this operation.");
  device->setDoorOpen(false);
  click(idCleanBubbles);
  EXPECT_EQ(batches, 1);
  EXPECT_EQ(device->sent(), (std::vector<sentCommand_t>{{"pause"}}));
}

TEST_F(CleaningBatch, MachineLogOpensInAnyState) {
  std::vector<std::wstring> opened;
  controlEnvironment_t e = environment();
  e.showMachineLog = [&](QWidget*, serviceDevice_t&, const std::wstring& name) {
    opened.push_back(name);
  };
  dialog.reset();
  dialog = std::make_unique<qvmAccessDlg_t>(L"KXmove", e);
  dialog->onInitDialog();
  // Mode 1 is not the maintenance pause, and the log must open all the same.
  device->setMode(1);
  click(idMachineLog);
  // The log gets the name the dialog was built with. It differs from the QVmove used above, so a
  // fixed name would not pass.
  EXPECT_EQ(opened, (std::vector<std::wstring>{L"KXmove"}));
}

}  // namespace
}  // namespace controltest

/*
 * Clicks the service buttons and compares everything the fake device recorded, in order. An
 * operation first checks the door on the click, then a worker brings the machine to the
 * maintenance pause, checks the door again and sends the command, waiting for its completion.
 * Because the worker's results return through the event loop, tests wait for its end and then pump
 * events before they look at boxes or buttons. Resume, pause, counter resets and file builds act
 * directly on the click, without the worker.
 */
#include <QTest>

#include "controlFixture.h"
#include "windowHelpers.h"

namespace controltest {
namespace {

using ServiceOperations = controlFixture_t;

const wchar_t* const doorText = L"Machine door must be closed for this operation.";

// What the worker sent after its wait for the pause.
sentCommand_t waited(int code, int width1 = 0, uint32_t value1 = 0, int width2 = 0,
                     uint32_t value2 = 0) {
  // Each value goes with its width, and a width of 0 means no value, so waited(143) is a bare
  // command.
  return {"wait", code, width1, value1, width2, value2};
}

TEST_F(ServiceOperations, EachWorkerButtonSendsItsCommandInTheMaintenancePause) {
  struct buttonCase_t {
    int id;
    sentCommand_t command;
  };
  // The arrows share command 128: the first value picks the axis, 1 for up and down and 0 for left
  // and right, and the second is a signed distance. As the field is unsigned, -1000000 is stored
  // as 4293967296.
  const buttonCase_t cases[] = {
      {idUnfeed, waited(130, 1, 4)},
      {idTrim, waited(143)},
      {idReturnPen, waited(141, 1, 0)},
      {idUnhookIron, waited(151, 1, 0)},
      {idHookIron, waited(151, 1, 1)},
      {idTableWork, waited(150, 1, 1)},
      {idCalibrateTable, waited(130, 1, 2)},
      {idCalibrateXY, waited(130, 1, 0)},
      {idSafePosition, waited(154)},
      {idIronLayer, waited(142, 1, 1)},
      {idUp, waited(128, 1, 1, 4, 1000000)},
      {idDown, waited(128, 1, 1, 4, static_cast<uint32_t>(-1000000))},
      {idLeft, waited(128, 1, 0, 4, static_cast<uint32_t>(-1000000))},
      {idRight, waited(128, 1, 0, 4, 1000000)},
  };
  openPausedForMaintenance();
  // Return pen is only available while the machine holds a tool.
  device->setTool(2);
  for (const buttonCase_t& c : cases) {
    device->clearSent();
    presenter.boxes.clear();
    click(c.id);
    ASSERT_TRUE(waitForWorkerEnd());
    // The buttons come back after the worker's end, through the event loop. Clicking the next one
    // too early would be ignored and break the following case.
    ASSERT_TRUE(pumpUntil([&] { return isEnabled(idFeed); })) << c.id;
    // Already in mode 5: a status request, not a pause, then the command.
    EXPECT_EQ(device->sent(), (std::vector<sentCommand_t>{{"command", 1}, c.command})) << c.id;
    EXPECT_EQ(device->lastWaitMs, 60000u);
    EXPECT_TRUE(presenter.boxes.empty()) << c.id;
  }
}

TEST_F(ServiceOperations, TableToIdlePositionAddsSafePositionZOffsetAndBaseDelta) {
  openPausedForMaintenance();
  device->setParam(controlParams::zSafePos(), 5000000);
  // The base delta is signed, so a negative one lowers the target.
  device->setParam(controlParams::zBaseDelta(), -250000);
  device->setStatusInt(16, 1200000);
  click(idTableIdle);
  ASSERT_TRUE(waitForWorkerEnd());
  // 5,000,000 + 1,200,000 - 250,000
  EXPECT_EQ(sentCodes("wait"), (std::vector<sentCommand_t>{waited(129, 1, 2, 4, 5950000)}));
}

TEST_F(ServiceOperations, ArrowWhileBuildingPausesFirst) {
  open();
  device->setMachines({{L"", 1001, L"First", 0, 0}});
  dialog->onDeviceNotification(notifyGreetingAccepted);
  // An active model in mode 1 prevents the automatic pause, so the pause recorded below can only
  // come from the click.
  device->setModelActive(true);
  status(1);
  ASSERT_TRUE(sentCodes("pause").empty());
  click(idRight);
  ASSERT_TRUE(waitForWorkerEnd());
  // The pause takes the place of the status request that is sent when the machine is already in
  // mode 5.
  ASSERT_EQ(device->sent().size(), 2u);
  EXPECT_EQ(device->sent()[0].kind, "pause");
  EXPECT_EQ(device->sent()[1], waited(128, 1, 0, 4, 1000000));
}

TEST_F(ServiceOperations, ClickDuringAnOperationIsIgnored) {
  openPausedForMaintenance();
  // The slow wait keeps the worker busy long enough for the clicks below to land during its
  // operation.
  device->waitTakesMs = 300;
  click(idUp);
  ASSERT_TRUE(pumpUntil([&] { return !sentCodes("wait").empty(); }));
  // Clicks during an operation are dropped, not queued: at the end only the first command has been
  // sent.
  click(idDown);
  click(idHookIron);
  EXPECT_FALSE(isEnabled(idFeed));
  // A status meanwhile does not enable the buttons.
  status(5);
  EXPECT_FALSE(isEnabled(idFeed));
  ASSERT_TRUE(waitForWorkerEnd());
  ASSERT_TRUE(pumpUntil([&] { return isEnabled(idFeed); }));
  EXPECT_EQ(sentCodes("wait"), (std::vector<sentCommand_t>{waited(128, 1, 1, 4, 1000000)}));
}

TEST_F(ServiceOperations, QuitWhileTheWorkerRunsWaitsForIt) {
  openPausedForMaintenance();
  device->waitTakesMs = 300;
  click(idUp);
  ASSERT_TRUE(pumpUntil([&] { return !sentCodes("wait").empty(); }));
  presenter.script({IDYES});
  dialog->reject();
  // Nothing is resumed while the operation runs.
  EXPECT_TRUE(sentCodes("command").size() == 1u);
  // The quit stays pending, and each tick looks again whether the worker has ended.
  dialog->onTick();
  EXPECT_FALSE(dialog->hasEnded());
  ASSERT_TRUE(waitForWorkerEnd());
  device->clearSent();
  dialog->onTick();
  // The worker has ended: the quit goes on as from mode 5.
  EXPECT_EQ(sentCodes("command"), (std::vector<sentCommand_t>{{"command", 132}}));
  status(2);
  status(7);
  EXPECT_TRUE(dialog->hasEnded());
}

TEST_F(ServiceOperations, OpenDoorRefusesBeforeTheOperation) {
  openPausedForMaintenance();
  device->setDoorOpen(true);
  click(idUp);
  // The refusal comes on the click itself, before a worker is started.
  EXPECT_FALSE(dialog->isOperationRunning());
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, doorText);
  EXPECT_EQ(presenter.boxes[0].caption, L"QVmove");
  // This mask keeps the icon part of the message box type.
  EXPECT_EQ(presenter.boxes[0].type & 0xF0, MB_ICONERROR);
  EXPECT_TRUE(device->sent().empty());
}

TEST_F(ServiceOperations, MachineFlagsBitZeroTurnsTheDoorCheckOff) {
  openPausedForMaintenance();
  device->setDoorOpen(true);
  // 0xAA81 ends in binary 0001, so bit 0 is set; the door stays open and the command still goes
  // out.
  device->setParam(controlParams::machineFlags(), 0xAA81);
  click(idUp);
  ASSERT_TRUE(waitForWorkerEnd());
  EXPECT_EQ(sentCodes("wait").size(), 1u);
  EXPECT_TRUE(presenter.boxes.empty());
}

TEST_F(ServiceOperations, DoorOpenedDuringThePauseStopsTheOperation) {
  openPausedForMaintenance();
  // From mode 2 the click needs a real pause, which opens a gap between the two door checks.
  status(2);
  device->clearSent();
  // The door opens while the machine goes to mode 5.
  device->modeAfterPause = 0;
  click(idUp);
  // The door must open only after the pause has gone out, so that the check after the pause is the
  // one that refuses.
  ASSERT_TRUE(pumpUntil([&] { return !sentCodes("pause").empty(); }));
  device->setDoorOpen(true);
  status(5);
  ASSERT_TRUE(waitForWorkerEnd());
  ASSERT_TRUE(pumpUntil([&] { return !presenter.boxes.empty(); }));
  EXPECT_EQ(presenter.boxes[0].text, doorText);
  EXPECT_TRUE(sentCodes("wait").empty());
}

TEST_F(ServiceOperations, EachFailureOfTheWorkerHasItsBox) {
  struct failureCase_t {
    const char* what;
    bool pauses;
    commandWaitResult_t result;
    const wchar_t* text;
    size_t waits;
  };
  // The last column counts the calls that reached the device's wait. Without a pause the worker
  // gives up before that call; the other two failures are results of the call itself.
  const failureCase_t cases[] = {
      {"no pause", false, commandWaitResult_t::answered,
       L"The machine did not pause for maintenance within 30 seconds. Nothing was sent.", 0},
      {"left mode 5", true, commandWaitResult_t::notPaused,
       L"The machine left the maintenance pause before the command. Nothing was sent.", 1},
      {"no completion", true, commandWaitResult_t::timedOut,
       L"The machine did not report the command done within 60 seconds.", 1},
  };
  for (const failureCase_t& c : cases) {
    openPausedForMaintenance();
    status(2);
    device->clearSent();
    device->modeAfterPause = c.pauses ? 5 : 0;
    device->waitResult = c.result;
    click(idRight);
    if (!c.pauses) {
      ASSERT_TRUE(pumpUntil([&] { return !sentCodes("pause").empty(); }));
      // The clock may move only once the worker is waiting on it; moved earlier, the worker would
      // start its 30 seconds from the later time.
      ASSERT_TRUE(workerWaitsOnTheClock());
      // Just short of the wait: still waiting.
      now += 29000;
      // A short real delay gives the worker the chance to look at the moved clock and, if it were
      // wrong, to give up.
      QTest::qWait(100);
      EXPECT_TRUE(dialog->isOperationRunning()) << c.what;
      // 29,000 + 1,000 ms reaches the 30 second limit.
      now += 1000;
    }
    ASSERT_TRUE(waitForWorkerEnd()) << c.what;
    ASSERT_TRUE(pumpUntil([&] { return !presenter.boxes.empty(); })) << c.what;
    EXPECT_EQ(presenter.boxes[0].text, c.text) << c.what;
    EXPECT_EQ(presenter.boxes[0].caption, L"QVmove");
    EXPECT_EQ(sentCodes("wait").size(), c.waits) << c.what;
    // The buttons follow the next status.
    status(2);
    EXPECT_TRUE(isEnabled(idFeed)) << c.what;
    presenter.boxes.clear();
    dialog.reset();
  }
}

TEST_F(ServiceOperations, FeedAsksTheLengthThenFeeds) {
  openPausedForMaintenance();
  // The offered length is in whole millimetres, rounded down: 34,999,999 nm gives 34.
  device->setStatusInt(20, 34999999);
  // An empty answer stands for a cancelled length dialog, after which nothing may be sent.
  feedAnswer.reset();
  click(idFeed);
  EXPECT_EQ(feedInitial, 34);
  EXPECT_TRUE(device->sent().empty());
  EXPECT_FALSE(dialog->isOperationRunning());

  feedAnswer = 12;
  click(idFeed);
  ASSERT_TRUE(waitForWorkerEnd());
  // The length goes first, 12 mm as 12,000,000 nm, so that the machine has it before the worker's
  // status request and the feed command.
  EXPECT_EQ(device->sent(), (std::vector<sentCommand_t>{{"command", 14, 4, 12000000, 0, 0},
                                                        {"command", 1},
                                                        waited(144)}));
}

TEST_F(ServiceOperations, FeedWithAModelActiveAsksNothing) {
  openPausedForMaintenance();
  device->setModelActive(true);
  click(idFeed);
  ASSERT_TRUE(waitForWorkerEnd());
  // The starting length is still -1, which shows that the length dialog was not opened.
  EXPECT_EQ(feedInitial, -1);
  EXPECT_EQ(sentCodes("wait"), (std::vector<sentCommand_t>{waited(144)}));
}

TEST_F(ServiceOperations, CheckHeightOnlyWithTheMediaTrimmedAndUnfed) {
  openPausedForMaintenance();
  // 2,000,400 nm are 2,000 steps of the fake's feeder.
  device->setParam(controlParams::feedUptoTrim(), 2000400);
  // The comparison is made in whole feeder steps: 2,001 is one step too far and refused, while
  // exactly 2,000 is accepted, although the parameter is not a round number of steps.
  device->setStatusInt(56, 2001);
  click(idCheckHeight);
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text,
            L"Check height can be done only when the media is trimmed and unfed.");
  EXPECT_TRUE(device->sent().empty());

  device->setStatusInt(56, 2000);
  click(idCheckHeight);
  ASSERT_TRUE(waitForWorkerEnd());
  EXPECT_EQ(sentCodes("wait"), (std::vector<sentCommand_t>{waited(139, 1, 1)}));
}

// From mode 5 the second resume is sent by the first status in mode 2, and only once. From mode 2
// a single resume is enough, so the status after it must not add another.
TEST_F(ServiceOperations, ResumeFromMaintenanceSendsTwice) {
  openPausedForMaintenance();
  click(idResume);
  EXPECT_EQ(sentCodes("command").size(), 1u);
  status(2);
  EXPECT_EQ(sentCodes("command"),
            (std::vector<sentCommand_t>{{"command", 132}, {"command", 132}}));
  status(2);
  EXPECT_EQ(sentCodes("command").size(), 2u);

  device->clearSent();
  click(idResume);
  status(2);
  EXPECT_EQ(sentCodes("command").size(), 1u);
}

TEST_F(ServiceOperations, ResumeRefusedWithTheDoorOpen) {
  openPausedForMaintenance();
  device->setDoorOpen(true);
  click(idResume);
  EXPECT_TRUE(device->sent().empty());
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, doorText);
}

TEST_F(ServiceOperations, PauseActsAtOnce) {
  openPausedForMaintenance();
  device->setDoorOpen(true);
  status(7);
  // Drops what the change to mode 7 may have sent, so that only the click's own pause is counted.
  device->clearSent();
  click(idPause);
  EXPECT_EQ(sentCodes("pause").size(), 1u);
  // Pausing is exempt from the door check, so the open door brings up no box.
  EXPECT_TRUE(presenter.boxes.empty());
}

TEST_F(ServiceOperations, MileageResetsAskFirst) {
  openPausedForMaintenance();
  // The answers are used in click order: No for the first cut reset, then Yes for the second and
  // for the trim reset. Three questions therefore give only two resets, counter 3 for the cutting
  // knife and 4 for the trim knife.
  presenter.script({IDNO, IDYES, IDYES});
  click(idResetCut);
  click(idResetCut);
  click(idResetTrim);
  ASSERT_EQ(presenter.boxes.size(), 3u);
  EXPECT_EQ(presenter.boxes[0].text, L"Did you replace the cutting knife?");
  EXPECT_EQ(presenter.boxes[2].text, L"Did you replace the trim knife?");
  EXPECT_EQ(presenter.boxes[0].caption, L"QVmove");
  EXPECT_EQ(presenter.boxes[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(device->sent(), (std::vector<sentCommand_t>{{"reset counter", 3},
                                                        {"reset counter", 4}}));
}

TEST_F(ServiceOperations, BuildZsFileResumesAndQueuesTheFile) {
  openPausedForMaintenance();
  // An empty answer is a cancelled file dialog; it must neither resume the machine nor queue
  // anything.
  chooser.fileAnswers.push_back(std::nullopt);
  click(idBuildZs);
  ASSERT_EQ(chooser.fileRequests.size(), 1u);
  const fileRequest_t& request = chooser.fileRequests[0];
  EXPECT_TRUE(request.open);
  EXPECT_EQ(request.defaultExtension, L"ZS");
  // Both letter cases are listed because file name patterns can be case sensitive.
  for (const wchar_t* pattern : {L"*.ZS", L"*.zs", L"*.BZS", L"*.bzs"})
    EXPECT_NE(request.filter.find(pattern), std::wstring::npos) << pattern;
  EXPECT_TRUE(device->sent().empty());

  chooser.fileAnswers.push_back(L"/data/jobs/cube.zs");
  click(idBuildZs);
  // The resume goes out before the file is queued, and its second half follows with the next
  // status in mode 2, as for the resume button.
  EXPECT_EQ(device->sent(), (std::vector<sentCommand_t>{{"command", 132},
                                                        {"file", 0, 0, 0, 0, 0,
                                                         L"/data/jobs/cube.zs"}}));
  EXPECT_EQ(device->fileArguments, (std::vector<int32_t>{2, 0, 1, 1999, 0, 0}));
  EXPECT_EQ(device->fileTexts, (std::vector<std::wstring>{L"", L""}));
  status(2);
  EXPECT_EQ(sentCodes("command").size(), 2u);
}

TEST_F(ServiceOperations, BuildZsFileRefusedWithTheDoorOpen) {
  openPausedForMaintenance();
  device->setDoorOpen(true);
  click(idBuildZs);
  // The door is checked before the file dialog, so nobody picks a file in vain.
  EXPECT_TRUE(chooser.fileRequests.empty());
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, doorText);
}

}  // namespace
}  // namespace controltest

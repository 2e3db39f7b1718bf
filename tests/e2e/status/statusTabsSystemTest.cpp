// The Queue and Printer Info pages of a status window in the test process, watching a
// printer emulator through a real link server.

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "clientSystem.h"
#include "dateTimeTexts.h"
#include "guiFakes.h"
#include "linkServerTestSupport.h"
#include "messageBox.h"
#include "screenshots.h"
#include "statusDlg.h"
#include "textEncoding.h"
#include "waitUntil.h"
#include "guiWait.h"

using cliente2e::clientSystem_t;
using cliente2e::machineNumber;
using qvtest::pumpEventsUntil;

namespace {

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The window on one emulated printer, with jobs sent by qvSend.
class statusTabsSystem : public ::testing::Test {
 protected:
  ::testing::AssertionResult start(const std::string& address, const std::vector<std::string>& emulatorArguments,
                                   const std::string& linkServerAddress = "") {
    system = std::make_unique<clientSystem_t>(address);
    if (!linkServerAddress.empty()) {
      system->moveLinkServerTo(linkServerAddress);
      // This process's clients follow the link server as QVstatus started beside it would.
      setenv("QV_LINK_SERVER_ADDRESS", linkServerAddress.c_str(), 1);
    }
    ::testing::AssertionResult started = system->startWithPrinter(emulatorArguments);
    if (!started) return started;
    statusDlgSetup_t setup;
    setup.resources = &resources;
    setup.tray = &tray;
    setup.port = system->port();
    window = std::make_unique<statusDlg_t>(std::move(setup));
    window->start();
    if (!pumpEventsUntil([&] { return window->getManager().getSelected() != nullptr &&
                                window->getManager().getSelected()->isConnected(); },
                   30000))
      return ::testing::AssertionFailure() << "the window never reached the printer";
    return ::testing::AssertionSuccess();
  }
  void TearDown() override {
    if (window) window->destroyWindow();
    window.reset();
    for (auto& sender : senders) sender->stop();
    unsetenv("QV_LINK_SERVER_ADDRESS");
  }
  ::testing::AssertionResult send(const std::string& name) {
    return sendFile(qvtest::copyJobFile(qvplatform::utf8FromWide(getShareFolder()), name));
  }
  ::testing::AssertionResult sendFile(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    senders.push_back(std::make_unique<qvtest::programProcess_t>());
    if (!senders.back()->start("qvSend",
                               {"--port", std::to_string(system->port()), "--machine",
                                std::to_string(machineNumber), file.string()},
                               system->environment, system->output / (name + ".out")))
      return ::testing::AssertionFailure() << "qvSend did not start";
    return ::testing::AssertionSuccess();
  }
  qvmClientDev_t* printer() const { return window->getManager().getSelected(); }
  std::vector<fileSendParams_t> jobs() const { return printer()->getQueue(); }
  queueListCtrl_t* list() const { return window->queue()->list(); }
  buildStatusDlg_t* info() const { return window->printerInfo(); }
  std::wstring statusLine() const { return info()->fieldText(buildStatusDlg_t::ctlMachineStatus); }
  std::wstring cell(int row, int column) const {
    const QTreeWidgetItem* item = list()->topLevelItem(row);
    return item != nullptr ? item->text(column).toStdWString() : std::wstring();
  }
  void command(int row, int id) {
    list()->setCurrentItem(list()->topLevelItem(row));
    auto menu = list()->makePopupMenu(row);
    ASSERT_NE(menu, nullptr);
    list()->onCommand(id);
  }
  void cancelWith(int button) {
    list()->runDialog = [button](QDialog& dialog) {
      static_cast<cancelModelDlg_t&>(dialog).button(button)->click();
    };
    info()->cancelBuildButton()->click();
  }
  // Three jobs: the first builds, the others wait, as the window shows them.
  void sendThreeJobs() {
    ASSERT_TRUE(send("first.zs"));
    ASSERT_TRUE(pumpEventsUntil([&] { return printer()->isModelActive(); }, 60000)) << system->emulatorLogTail();
    ASSERT_TRUE(send("second.zs"));
    ASSERT_TRUE(pumpEventsUntil([&] { return jobs().size() == 2; }, 60000)) << system->serverLog();
    ASSERT_TRUE(send("third.zs"));
    ASSERT_TRUE(pumpEventsUntil([&] { return jobs().size() == 3 && list()->topLevelItemCount() == 3; }, 60000))
        << system->serverLog();
  }

  resourceLibrary_t resources{resourceLibrary_t::inProgramFolder(L"libstatusRes.so")};
  qvtest::recordingTrayIcon_t tray;
  qvtest::recordingPresenter_t presenter;
  std::unique_ptr<clientSystem_t> system;
  std::unique_ptr<statusDlg_t> window;
  std::vector<std::unique_ptr<qvtest::programProcess_t>> senders;
};

TEST_F(statusTabsSystem, MenuCommandsChangeTheLinkServersQueue) {
  ASSERT_TRUE(start("127.0.72.1", {"--layer-seconds", "5"}));
  sendThreeJobs();
  const int32_t secondId = jobs()[1].jobId;
  const int32_t thirdId = jobs()[2].jobId;

  command(1, queueListCtrl_t::cmdPauseModel);
  ASSERT_TRUE(pumpEventsUntil([&] { return jobs().size() == 3 && jobs()[1].pauseTime != 0; }, 30000));
  EXPECT_TRUE(pumpEventsUntil([&] { return list()->topLevelItem(1)->text(6) == QStringLiteral("Paused"); }, 10000));
  command(1, queueListCtrl_t::cmdResumeModel);
  ASSERT_TRUE(pumpEventsUntil([&] { return jobs().size() == 3 && jobs()[1].pauseTime == 0; }, 30000));

  command(2, queueListCtrl_t::cmdMoveFirst + 1);
  ASSERT_TRUE(pumpEventsUntil([&] { return jobs().size() == 3 && jobs()[1].jobId == thirdId; }, 30000))
      << system->serverLog();
  EXPECT_EQ(jobs()[2].jobId, secondId);
  EXPECT_TRUE(presenter.boxes.empty());

  ASSERT_TRUE(pumpEventsUntil([&] { return list()->topLevelItem(1)->text(1) == QStringLiteral("third"); }, 10000));
  presenter.script({IDYES});
  command(1, queueListCtrl_t::cmdDeleteModel);
  ASSERT_TRUE(pumpEventsUntil([&] { return jobs().size() == 2 && list()->topLevelItemCount() == 2; }, 30000));
  EXPECT_EQ(jobs()[1].jobId, secondId);
}

TEST_F(statusTabsSystem, CancelImmediatelyStopsTheModelAtOnce) {
  // "Model End" stands only until the model is lifted off: long enough to be seen on a busy machine.
  ASSERT_TRUE(start("127.0.72.2", {"--layer-seconds", "5", "--removal-seconds", "60"}));
  ASSERT_TRUE(send("cube.zs"));
  ASSERT_TRUE(pumpEventsUntil([&] { return printer()->isModelActive() && list()->topLevelItemCount() == 1 &&
                                     info()->cancelBuildButton()->isEnabled(); },
                        60000));
  cancelWith(cancelModelDlg_t::ctlCancelImmediately);
  ASSERT_TRUE(system->emulatorLogShows("cancel now")) << system->emulatorLogTail();
  EXPECT_EQ(countOf(system->emulatorLog(), "cancel now"), 1u);
  EXPECT_EQ(countOf(system->emulatorLog(), "cancel after the layer"), 0u);
  EXPECT_TRUE(pumpEventsUntil([&] { return statusLine() == L"Model End"; }, 30000))
      << qvplatform::utf8FromWide(statusLine());
}

TEST_F(statusTabsSystem, FinishCurrentLayerStopsTheModelAfterItsLayer) {
  // The machine shows "model ended" only until the model is taken off: long enough to be seen.
  ASSERT_TRUE(start("127.0.72.3", {"--layer-seconds", "8", "--removal-seconds", "60"}));
  ASSERT_TRUE(send("cube.zs"));
  ASSERT_TRUE(pumpEventsUntil([&] { return printer()->isModelActive() && list()->topLevelItemCount() == 1 &&
                                     info()->cancelBuildButton()->isEnabled(); },
                        60000));
  cancelWith(IDOK);
  ASSERT_TRUE(system->emulatorLogShows("cancel after the layer")) << system->emulatorLogTail();
  EXPECT_EQ(countOf(system->emulatorLog(), "cancel now"), 0u);
  EXPECT_TRUE(pumpEventsUntil([&] { return printer()->hasModelEnded(); }, 60000)) << system->emulatorLogTail();
}

TEST_F(statusTabsSystem, PrinterInfoFollowsAJobPausedResumedAndAnError) {
  ASSERT_TRUE(start("127.0.72.4", {"--layer-seconds", "2", "--removal-seconds", "30"}));
  ASSERT_TRUE(send("cube.zs"));
  ASSERT_TRUE(pumpEventsUntil([&] { return statusLine() == L"Building..."; }, 60000))
      << qvplatform::utf8FromWide(statusLine());
  // The whole file is in by now (the machine waits for none), yet the layers and the
  // remaining time follow the build; every layer shown while building is noted.
  const auto layer = [&] {
    const std::wstring shown = info()->fieldText(buildStatusDlg_t::ctlCurrentLayer);
    return shown.empty() ? -1 : std::stoi(shown);
  };
  std::set<int> layersShown;
  const auto noteLayer = [&] {
    if (statusLine() == L"Building..." && layer() >= 1 &&
        !info()->fieldText(buildStatusDlg_t::ctlCompletionTime).empty())
      layersShown.insert(layer());
  };
  ASSERT_TRUE(pumpEventsUntil([&] { return layer() >= 1; }, 30000))
      << qvplatform::utf8FromWide(info()->fieldText(buildStatusDlg_t::ctlCurrentLayer));
  noteLayer();
  EXPECT_GE(std::stoi(info()->fieldText(buildStatusDlg_t::ctlTotalLayers)), layer());
  EXPECT_FALSE(info()->fieldText(buildStatusDlg_t::ctlCompletionTime).empty());
  EXPECT_FALSE(info()->fieldText(buildStatusDlg_t::ctlTotalBuildTime).empty());
  EXPECT_FALSE(info()->fieldText(buildStatusDlg_t::ctlFileName).empty());
  EXPECT_EQ(info()->fieldText(buildStatusDlg_t::ctlDoorStatus), L"Closed");
  EXPECT_FALSE(info()->fieldText(buildStatusDlg_t::ctlRollLeft).empty());
  EXPECT_TRUE(info()->cancelBuildButton()->isEnabled());

  info()->pausePrinterButton()->click();
  ASSERT_TRUE(pumpEventsUntil([&] { return printer()->getMachineMode() == modePaused; }, 30000))
      << system->emulatorLogTail();
  EXPECT_TRUE(pumpEventsUntil([&] { return statusLine().rfind(L"Paused", 0) == 0 &&
                                     info()->resumePrinterButton()->isEnabled(); },
                        10000));
  info()->resumePrinterButton()->click();
  ASSERT_TRUE(pumpEventsUntil([&] { return printer()->getMachineMode() == modeBuilding; }, 30000))
      << system->emulatorLogTail();

  ASSERT_TRUE(pumpEventsUntil([&] { noteLayer(); return statusLine() == L"Model End"; }, 120000))
      << qvplatform::utf8FromWide(statusLine());
  EXPECT_GE(layersShown.size(), 2u) << "the current layer did not move while building";

  // At the model's end the link server pauses the machine to print the model's summary on it
  // and then resumes it, which clears a standing error: the error comes once that is over,
  // after the resume this test asked for and the link server's own.
  ASSERT_TRUE(pumpEventsUntil([&] { return countOf(system->emulatorLog(), "| resume (132)") >= 2; }, 30000))
      << system->emulatorLogEvents();
  ASSERT_TRUE(system->fault("error 30"));
  const std::wstring error = L"Error: " + printer()->getMachineMessageText(30);
  ASSERT_TRUE(pumpEventsUntil([&] { return statusLine() == error && info()->isStatusLineRed(); }, 30000))
      << qvplatform::utf8FromWide(statusLine()) << "\n"
      << system->emulatorLogEvents() << "\n"
      << system->emulatorLogTail() << "\n"
      << system->serverLog();
}

// The link server moved to an address of its own: the window's search of this computer lists
// its printer, which the window reaches there and shows as this computer's.
TEST_F(statusTabsSystem, APrinterOfAMovedLinkServerIsListedAndFollowed) {
  ASSERT_TRUE(start("127.0.72.6", {}, "127.0.72.7"));
  EXPECT_EQ(printer()->getHost(), L"localhost");
  EXPECT_EQ(printer()->getMachineNumber(), machineNumber);
  ASSERT_TRUE(send("cube.zs"));
  EXPECT_TRUE(pumpEventsUntil([&] { return list()->topLevelItemCount() == 1; }, 60000)) << system->serverLog();
}

// A ZS job of that many layers of 0.1 mm on 20 mm of media; without its end mark while the
// slicer is still at it.
std::filesystem::path writeJob(const std::filesystem::path& folder, const std::string& name, int layers,
                               bool whole) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path path = folder / (name + ".zs");
  std::ofstream out(path, std::ios::binary);
  out << "$ 0 2000 0 1500 0 " << (layers - 1) * 10 << " 500 100000 " << name << "\n";
  for (int layer = 1; layer <= layers; ++layer) out << "@ " << layer * 10 << "\nT 4\nP 0\nL 1000 1000\n#\n\n";
  if (whole) out << "$\n";
  return path;
}

// A job whose header says 45 layers (0 to 4.4 mm), with its layers written and its end mark
// not yet: the machine knows the model only from the header.
std::filesystem::path writeJobStillBeingSliced(const std::filesystem::path& folder) {
  return writeJob(folder, "figures", 45, false);
}

TEST_F(statusTabsSystem, PrinterInfoAndQueueShowTheJobsOwnFiguresWhileItBuilds) {
  ASSERT_TRUE(start("127.0.72.5", {"--layer-seconds", "2", "--removal-seconds", "60"}));
  ASSERT_TRUE(sendFile(writeJobStillBeingSliced(qvplatform::utf8FromWide(getShareFolder()))));
  ASSERT_TRUE(pumpEventsUntil([&] { return printer()->isModelActive() && statusLine() == L"Building..."; }, 60000))
      << system->emulatorLogTail();
  // The slicing server's estimate for a real machine, from a connection of its own: an hour
  // and a half, made from the first tenth of the layers. Past that tenth the machine's own
  // "to the end" time takes over.
  clienttest::recordingDevice_t slicer;
  ASSERT_TRUE(cliente2e::connectToMachine(slicer, *system));
  slicer.requests().sendSlicerTimeEstimate(5400, 10);
  ASSERT_TRUE(pumpEventsUntil([&] { return printer()->getTimeEstimate1() == 5400; }, 30000));
  const auto layer = [&] {
    const std::wstring shown = info()->fieldText(buildStatusDlg_t::ctlCurrentLayer);
    return shown.empty() ? -1 : std::stoi(shown);
  };
  ASSERT_TRUE(pumpEventsUntil([&] { return layer() >= 6 && list()->topLevelItemCount() == 1; }, 60000))
      << qvplatform::utf8FromWide(info()->fieldText(buildStatusDlg_t::ctlCurrentLayer));
  EXPECT_EQ(info()->fieldText(buildStatusDlg_t::ctlTotalLayers), L"45");
  EXPECT_EQ(info()->fieldText(buildStatusDlg_t::ctlBlockSize), L"215x20x4 mm");
  const std::wstring completion = info()->fieldText(buildStatusDlg_t::ctlCompletionTime);
  // At two seconds a layer the machine's minutes are 1 or, near the end, 0.
  EXPECT_TRUE(completion == L"Less than 15 Min." || completion == L"0") << qvplatform::utf8FromWide(completion);
  const std::wstring layers = list()->topLevelItem(0)->text(5).toStdWString();
  EXPECT_EQ(layers.substr(layers.find(L" / ")), L" / 45") << qvplatform::utf8FromWide(layers);
  EXPECT_NE(system->emulatorLog().find("job header (112): \"figures\", 45 layers"), std::string::npos)
      << system->emulatorLogEvents();

  window->tabControl()->setCurrentWidget(info());
  window->show();
  qvtest::saveScreenshot(window.get(), "qvstatus-printer-info-building");
}

// The first row while the printer builds its job through the last minute (its minutes 0), shows
// it "Completed", and has it off the table while the link server still lists it: the job's own
// start, an end that is never now plus the whole estimate, and the next job from that end.
TEST_F(statusTabsSystem, TheRunningJobKeepsItsOwnTimesThroughItsLastMinuteUntilItLeavesTheList) {
  // A layer a second: 25 layers leave the printer's minutes at 0 from the build's start (the
  // estimate is 2 minutes a layer). The model is lifted only when the door opens and shuts.
  ASSERT_TRUE(start("127.0.72.8", {"--layer-seconds", "1", "--removal-seconds", "-1"}));
  const std::filesystem::path share = qvplatform::utf8FromWide(getShareFolder());
  ASSERT_TRUE(sendFile(writeJob(share, "alpha", 25, true)));
  ASSERT_TRUE(pumpEventsUntil([&] { return printer()->isModelActive() && list()->topLevelItemCount() == 1; }, 60000))
      << system->emulatorLogTail();
  const fileSendParams_t alpha = jobs().front();
  ASSERT_EQ(alpha.waiting, 0);
  window->tabControl()->setCurrentWidget(window->queue());
  window->show();

  // Every state of the rows seen while the first row is alpha's, that breaks the rule.
  std::set<std::string> broken;
  bool completedShown = false;
  const auto watch = [&] {
    if (cell(0, 1) != L"alpha") return;
    const std::wstring times = cell(0, 4);
    const size_t dash = times.find(L" - ");
    const std::wstring end = dash == std::wstring::npos ? std::wstring() : times.substr(dash + 3);
    // The list is refilled at some time from the job's start to now, and nothing is left.
    bool endsThen = false;
    for (std::time_t t = alpha.startTime - 60; t <= std::time(nullptr) + 60; t += 30) endsThen |= formatTime(t) == end;
    const bool ownStart = cell(0, 3) == formatDate(alpha.startTime) &&
                          times.rfind(formatTime(alpha.startTime) + L" - ", 0) == 0;
    completedShown |= cell(0, 6) == L"Completed";
    const bool stateShown = cell(0, 6) != L"Pending" && (!completedShown || cell(0, 6) == L"Completed");
    const bool nextFollows = cell(1, 1).empty() || cell(1, 4).rfind(end + L" - ", 0) == 0;
    if (endsThen && ownStart && stateShown && nextFollows) return;
    std::wstring rows;
    for (int row = 0; row < list()->topLevelItemCount(); ++row)
      for (int column : {1, 3, 4, 5, 6}) rows += cell(row, column) + (column == 6 ? L"\n" : L" | ");
    broken.insert(qvplatform::utf8FromWide(rows));
  };

  // Watched from the refill that the second job brings: before it the rows may still be those
  // of the moment the job was sent and the machine had not begun it.
  ASSERT_TRUE(sendFile(writeJob(share, "beta", 25, true)));
  ASSERT_TRUE(pumpEventsUntil([&] { return list()->topLevelItemCount() == 2; }, 60000)) << system->serverLog();
  EXPECT_EQ(printer()->getMachineStatus().getRemainingMinutes(), 0);
  EXPECT_EQ(cell(0, 6), L"Building...") << "the second job came after the first one's end";
  watch();
  qvtest::saveScreenshot(window.get(), "qvstatus-queue-last-minute");

  // "Completed"; a third job's arrival refills the list.
  ASSERT_TRUE(pumpEventsUntil([&] { watch(); return cell(0, 6) == L"Completed"; }, 90000)) << system->emulatorLogTail();
  ASSERT_TRUE(sendFile(writeJob(share, "gamma", 25, true)));
  ASSERT_TRUE(pumpEventsUntil([&] { watch(); return list()->topLevelItemCount() == 3; }, 60000)) << system->serverLog();
  qvtest::saveScreenshot(window.get(), "qvstatus-queue-completed");

  // Lifted off while the machine asks whether to resume a model: the link server goes on
  // listing the finished job, and a queue change refills the list meanwhile.
  ASSERT_TRUE(system->fault("mode 10"));
  ASSERT_TRUE(pumpEventsUntil([&] { watch(); return printer()->getMachineMode() == modeResumeModelQuestion; }, 30000));
  ASSERT_TRUE(system->fault("door open"));
  ASSERT_TRUE(system->fault("door close"));
  ASSERT_TRUE(pumpEventsUntil([&] { watch(); return !printer()->isModelActive(); }, 30000)) << system->emulatorLogTail();
  ASSERT_EQ(jobs().front().jobId, alpha.jobId) << system->serverLog();
  command(2, queueListCtrl_t::cmdPauseModel);
  ASSERT_TRUE(pumpEventsUntil([&] { watch(); return cell(2, 6) == L"Paused"; }, 30000)) << system->serverLog();
  const uint64_t statuses = printer()->getStatusCount();
  ASSERT_TRUE(pumpEventsUntil([&] { watch(); return printer()->getStatusCount() >= statuses + 3; }, 30000));
  EXPECT_EQ(cell(0, 1), L"alpha");
  EXPECT_EQ(cell(0, 6), L"Completed");
  qvtest::saveScreenshot(window.get(), "qvstatus-queue-finished-still-listed");

  // Ready again: the link server takes the finished job off and begins the next one.
  ASSERT_TRUE(system->fault("mode 7"));
  ASSERT_TRUE(pumpEventsUntil([&] { watch(); return cell(0, 1) == L"beta"; }, 60000)) << system->serverLog();
  EXPECT_TRUE(completedShown);
  std::string shown;
  for (const std::string& rows : broken) shown += rows + "--\n";
  EXPECT_TRUE(broken.empty()) << "alpha's own start is " << qvplatform::utf8FromWide(formatTime(alpha.startTime))
                              << "; rows that break the rule:\n" << shown;
}

}  // namespace

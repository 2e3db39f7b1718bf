#include <QCoreApplication>
#include <QTest>
#include <algorithm>
#include <set>

#include "waitUntil.h"
#include "clientSystem.h"
#include "dateTimeTexts.h"
#include "guiFakes.h"
#include "linkServerTestSupport.h"
#include "statusDlg.h"
#include "textEncoding.h"
#include "guiWait.h"

using cliente2e::clientSystem_t;
using cliente2e::machineNumber;
using qvtest::waitUntil;
using qvtest::pumpEventsUntil;

namespace {

bool hasBalloon(const qvtest::recordingTrayIcon_t& tray, const QString& title) {
  for (const auto& balloon : tray.balloons)
    if (balloon.title == title) return true;
  return false;
}

TEST(StatusWindowSystem, AJobSentWithQvSendIsAnnouncedStartedAndComplete) {
  clientSystem_t system("127.0.0.71");
  // Slow layers, so that the job runs while the window watches, and a model left on the
  // table for a while after its end, as a user takes time to remove it.
  ASSERT_TRUE(system.startWithPrinter({"--layer-seconds", "4", "--removal-seconds", "20"}));
  const auto jobFile = qvtest::copyJobFile(qvplatform::utf8FromWide(getShareFolder()), "cube.zs");
  qvtest::programProcess_t sender;
  ASSERT_TRUE(sender.start("qvSend",
                           {"--port", std::to_string(system.port()), "--machine",
                            std::to_string(machineNumber), jobFile.string()},
                           system.environment, system.output / "qvSend.out"));

  // As the link server starts the status program after a build was sent.
  resourceLibrary_t resources(resourceLibrary_t::inProgramFolder(L"libstatusRes.so"));
  qvtest::recordingTrayIcon_t tray;
  qvtest::recordingPresenter_t presenter;
  const statusProfile_t profile(qvplatform::applicationProfile_t(L"QVstatus"));
  profile.writeChosenMachine({L"localhost", machineNumber, false, L"cube"});
  statusDlgSetup_t setup;
  setup.resources = &resources;
  setup.tray = &tray;
  setup.profile = profile;
  setup.port = system.port();
  statusDlg_t window(std::move(setup));
  window.start();
  EXPECT_FALSE(window.isShownMode());

  ASSERT_TRUE(pumpEventsUntil([&] { return hasBalloon(tray, QStringLiteral("Model Started")); }, 60000))
      << system.serverLog();
  EXPECT_EQ(tray.balloons.front().text.toStdWString().find(L"Model cube has started."),
            tray.balloons.front().text.size() - 23);
  std::set<QString> entries;
  ASSERT_TRUE(pumpEventsUntil(
      [&] {
        entries.insert(window.printerCombo()->itemText(0));
        return hasBalloon(tray, QStringLiteral("Model Complete"));
      },
      120000))
      << qvtest::readTextFile(system.output / "qvSend.out") << system.serverLog();
  // The link server counts no time for a job without a time estimate (qvSend sends none),
  // so the entry never says " at " here; the window's tests cover that form.
  EXPECT_TRUE(entries.count(QStringLiteral("#4242, Free"))) << entries.begin()->toStdString();
  EXPECT_TRUE(tray.balloons.back().text.endsWith(QStringLiteral("Model cube is completed.")));
  ASSERT_TRUE(pumpEventsUntil(
      [&] {
        const QString entry = window.printerCombo()->itemText(0);
        return entry.endsWith(QStringLiteral(", Free"));
      },
      30000))
      << window.printerCombo()->itemText(0).toStdString();
  window.destroyWindow();
  EXPECT_EQ(sender.waitForExit(30000), 0);
}

TEST(StatusWindowSystem, ABusyPrintersEntrySaysWhenItWillBeFree) {
  clientSystem_t system("127.0.0.74");
  ASSERT_TRUE(system.startWithPrinter({"--layer-seconds", "8", "--removal-seconds", "20"}));
  resourceLibrary_t resources(resourceLibrary_t::inProgramFolder(L"libstatusRes.so"));
  qvtest::recordingTrayIcon_t tray;
  qvtest::recordingPresenter_t presenter;
  statusDlgSetup_t setup;
  setup.resources = &resources;
  setup.tray = &tray;
  setup.port = system.port();
  statusDlg_t window(std::move(setup));
  window.start();
  ASSERT_TRUE(pumpEventsUntil([&] { return window.printerCombo()->count() == 1; }, 30000));

  const auto share = qvplatform::utf8FromWide(getShareFolder());
  const auto first = qvtest::copyJobFile(share, "first.zs");
  const auto second = qvtest::copyJobFile(share, "second.zs");
  const std::vector<std::string> target = {"--port", std::to_string(system.port()), "--machine",
                                           std::to_string(machineNumber)};
  auto withFile = [&](const std::filesystem::path& file) {
    std::vector<std::string> arguments = target;
    arguments.push_back(file.string());
    return arguments;
  };
  qvtest::programProcess_t firstSender;
  ASSERT_TRUE(firstSender.start("qvSend", withFile(first), system.environment, system.output / "first.out"));
  // As a slicing server does, a client tells the link server how long the running job takes.
  clienttest::recordingDevice_t slicer;
  ASSERT_TRUE(cliente2e::connectToMachine(slicer, system));
  ASSERT_TRUE(waitUntil([&] { return slicer.isModelActive(); }, 30000)) << system.emulatorLogTail();
  slicer.requests().sendSlicerTimeEstimate(3600, 100);
  // The window hears of it (the sender itself is not told).
  ASSERT_TRUE(pumpEventsUntil(
      [&] {
        qvmClientDev_t* watched = window.getManager().getSelected();
        return watched != nullptr && watched->getTimeEstimate1() == 3600;
      },
      20000));
  // The next change of the queue counts the time left.
  qvtest::programProcess_t secondSender;
  ASSERT_TRUE(secondSender.start("qvSend", withFile(second), system.environment, system.output / "second.out"));
  // The jobs queued behind the running one count their own estimates while they wait.
  int later = 0;
  const auto noteLaterJobs = [&] {
    const std::vector<fileSendParams_t> queue = window.getManager().getSelected()->getQueue();
    int sum = 0;
    for (size_t i = 1; i < queue.size(); ++i) sum += queue[i].durationEstimate;
    later = std::max(later, sum);
  };
  EXPECT_TRUE(pumpEventsUntil(
      [&] {
        noteLaterJobs();
        return window.printerCombo()->itemText(0).startsWith(QStringLiteral("#4242, Free at "));
      },
      30000))
      << window.printerCombo()->itemText(0).toStdString();
  noteLaterJobs();
  // A moment of the coming hour and the second job's own estimate: how long the link server
  // counts for the running job is its own estimate (never above the hour it was told), which
  // the machine's count replaces once the job is nearly done.
  const std::wstring entry = window.printerCombo()->itemText(0).toStdWString();
  const std::time_t now = std::time(nullptr);
  bool withinTheHour = false;
  for (int seconds = 0; seconds <= 3660 + later; seconds += 30)
    withinTheHour |= entry == L"#4242, Free at " + formatTimeStamp(now + seconds, false);
  EXPECT_TRUE(withinTheHour) << qvplatform::utf8FromWide(entry) << ", the later jobs " << later << " s";
  window.destroyWindow();
}

}  // namespace

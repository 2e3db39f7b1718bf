#include <QCoreApplication>
#include <QTest>
#include <set>

#include "clientSystem.h"
#include "guiFakes.h"
#include "linkServerTestSupport.h"
#include "statusDlg.h"
#include "textEncoding.h"

using cliente2e::clientSystem_t;
using cliente2e::machineNumber;

namespace {

// Lets the window's timers and the devices' messages run until the condition holds.
bool pumpUntil(const std::function<bool()>& condition, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(10);
  }
  return true;
}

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

  ASSERT_TRUE(pumpUntil([&] { return hasBalloon(tray, QStringLiteral("Model Started")); }, 60000))
      << system.serverLog();
  EXPECT_EQ(tray.balloons.front().text.toStdWString().find(L"Model cube has started."),
            tray.balloons.front().text.size() - 23);
  std::set<QString> entries;
  ASSERT_TRUE(pumpUntil(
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
  ASSERT_TRUE(pumpUntil(
      [&] {
        const QString entry = window.printerCombo()->itemText(0);
        return entry.endsWith(QStringLiteral(", Free"));
      },
      30000))
      << window.printerCombo()->itemText(0).toStdString();
  window.destroyWindow();
  EXPECT_EQ(sender.waitForExit(30000), 0);
}

}  // namespace

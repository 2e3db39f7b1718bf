// The build dialog shows the estimate and the layers of the job the printer then gets: Build
// Model in the workbench (in this process) on a printer of this computer, the slicing server
// the workbench starts for it, its estimate as the link server passes it to the printer's
// clients, and the layers the printer takes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CMainFrame.h"
#include "CQVViewApp.h"
#include "buildDialog.h"
#include "emulatorProcess.h"
#include "guiFakes.h"
#include "messageLog.h"
#include "programProcess.h"
#include "qvmClientDev.h"
#include "sharedNames.h"
#include "slicingServerFixture.h"
#include "testEnvironment.h"
#include "testPorts.h"
#include "textEncoding.h"
#include "waitUntil.h"
#include "windowHelpers.h"

namespace {

constexpr char jobPrinterAddress[] = "127.0.0.57";
constexpr int32_t jobPrinterNumber = 903;

// A printer of this computer that measures the layers as the default configuration makes them
// (0.168 mm), behind the test's link server, which this process and the programs it starts use.
struct buildDialogJob_t : ::testing::Test {
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(emulator.start(emulatorProcess_t::programBesideThisOne(),
                               {"--address", jobPrinterAddress, "--machine", std::to_string(jobPrinterNumber),
                                "--measured-thickness", "1680", "--layer-seconds", "0", "--log",
                                (output / "emulator.log").string()},
                               &problem))
        << problem;
    linkPort = qvtest::unusedTestPort();
    setenv("QV_LINK_SERVER_PORT", std::to_string(linkPort).c_str(), 1);
    setenv("QV_EMULATOR_PORT", std::to_string(emulator.port()).c_str(), 1);
    ASSERT_TRUE(linkServer.start("qvUSB", {"-e", jobPrinterAddress}, {}, output / "qvUSB.out"));
    ASSERT_TRUE(qvtest::waitUntil(
        [] { return qvtest::serverLinkLog().find("Connected to machine #903") != std::string::npos; }, 30000))
        << qvtest::serverLinkLog();
    statusArguments = qvtest::installStatusStandIn(output);
  }
  void TearDown() override {
    linkServer.stop();
    emulator.stop();
    unsetenv("QV_LINK_SERVER_PORT");
    unsetenv("QV_EMULATOR_PORT");
  }

  std::filesystem::path output = qvtest::makeScratchDir("output");
  int linkPort = 0;
  emulatorProcess_t emulator;
  qvtest::programProcess_t linkServer;
  std::filesystem::path statusArguments;
};

TEST_F(buildDialogJob_t, TheEstimateAndTheLayersShownAreThoseOfTheJobThePrinterGets) {
  const std::filesystem::path job = qvtest::makeScratchDir("jobs") / "cube.qvm";
  std::filesystem::copy_file(qvtest::dataFile("cube_10mm.qvm"), job);

  // The printer's clients learn the slicing server's estimate of the job it builds; the
  // complete one is its last figure.
  std::atomic<int> printerEstimate{0};
  qvmClientDev_t watcher(nullptr, qvplatform::sharedCriticalSection_t(), getBaseFolder());
  watcher.setNotifyCallback([&](uint32_t code, basicComm_t*) {
    if (code == notifyTimeEstimates && watcher.getTimeEstimate2() == 100) printerEstimate = watcher.getTimeEstimate1();
    return true;
  });
  watcher.connect(L"localhost", jobPrinterNumber, false, linkPort);

  workbenchProcess_t process;
  process.arguments = {L"QVView", job.wstring()};
  process.programFolder = qvplatform::wideFromUtf8(qvplatform::programFolder().string());
  // The test's link server runs already.
  process.launcher = [](const std::wstring&, const std::vector<std::wstring>&, bool) { return true; };
  qvtest::recordingTrayIcon_t tray;
  process.tray = &tray;
  CQVViewApp app(process);
  ASSERT_TRUE(app.InitInstance());

  // The dialog is read once it has chosen the printer and its estimate is complete, then OK.
  // Without that in time the open dialog is cancelled, so that the command returns and the
  // test fails instead of waiting for ever.
  int shownSeconds = 0;
  std::wstring shownLayers;
  const QDeadlineTimer deadline(120000);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (shownSeconds == 0 && deadline.hasExpired()) {
      if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) open->reject();
      return;
    }
    auto* dialog = dynamic_cast<qvBuildDialog_t*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isReadyToBuild() || getSelectedListItem(dialog->printerList()) < 0) return;
    const bool complete = dialog->estimateSeconds() > 0 && dialog->estimateText().find(L'(') == std::wstring::npos;
    if (!complete) return;
    shownSeconds = dialog->estimateSeconds();
    shownLayers = getWindowText(dialog, qvBuildDialog_t::layersId);
    dialog->onOK();
  });
  poll.start(20);
  app.frame()->routeCommand(CMainFrame::idBuildModel);
  poll.stop();
  ASSERT_GT(shownSeconds, 0) << "no complete estimate for a chosen printer in time";

  ASSERT_TRUE(qvtest::waitUntil([] { return qvtest::serverSlicerLog().find("Slicing completed.") != std::string::npos; },
                                180000))
      << qvtest::serverSlicerLog() << qvtest::serverLinkLog();
  ASSERT_TRUE(qvtest::waitUntil(
      [&] { return qvtest::readTextFile(output / "emulator.log").find("file done") != std::string::npos; }, 60000));
  EXPECT_EQ(std::to_wstring(layersTaken(readMessageLog((output / "emulator.log").string()))), shownLayers);
  EXPECT_TRUE(qvtest::waitUntil([&] { return printerEstimate > 0; }, 30000));
  EXPECT_EQ(printerEstimate.load(), shownSeconds);
  EXPECT_EQ(app.ExitInstance(), 0);
}

}  // namespace

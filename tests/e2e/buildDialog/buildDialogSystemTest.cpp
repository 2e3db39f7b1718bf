#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "CQVViewApp.h"
#include "buildDialog.h"
#include "guiFakes.h"
#include "modelInfoDlg.h"
#include "machineSearch.h"
#include "buildModels.h"
#include "emulatorProcess.h"
#include "estimateStandIns.h"
#include "programProcess.h"
#include "screenshots.h"
#include "sharedNames.h"
#include "shellDialogSupport.h"
#include "testEnvironment.h"
#include "testPorts.h"
#include "textEncoding.h"
#include "userFolders.h"
#include "waitUntil.h"
#include "windowHelpers.h"
#include "zSlicerStages.h"

namespace {

std::string buildSysLinkLog() { return qvtest::readTextFile(qvplatform::utf8FromWide(getProgramLogPath())); }

// Two emulated printers on their own loopback addresses, one port, behind one link server;
// the first takes a second a layer, so that a long job keeps it busy.
struct buildDialogSystem_t : ::testing::Test {
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(first.start(emulatorProcess_t::programBesideThisOne(),
                            {"--address", "127.0.0.71", "--machine", "901", "--layer-seconds", "1", "--log",
                             (output / "first.log").string()},
                            &problem))
        << problem;
    ASSERT_TRUE(second.start(emulatorProcess_t::programBesideThisOne(),
                             {"--address", "127.0.0.72", "--machine", "902", "--layer-seconds", "0", "--port",
                              std::to_string(first.port()), "--log", (output / "second.log").string()},
                             &problem))
        << problem;
    environment["QV_EMULATOR_PORT"] = std::to_string(first.port());
    linkPort = qvtest::unusedTestPort();
    environment["QV_LINK_SERVER_PORT"] = std::to_string(linkPort);
    ASSERT_TRUE(linkServer.start("qvUSB", {"-e", "127.0.0.71", "-e", "127.0.0.72"}, environment,
                                 output / "qvUSB.out"));
    ASSERT_TRUE(qvtest::waitUntil(
        [] {
          const std::string log = buildSysLinkLog();
          return log.find("Connected to machine #901") != std::string::npos &&
                 log.find("Connected to machine #902") != std::string::npos;
        },
        30000))
        << buildSysLinkLog();
  }
  void TearDown() override {
    linkServer.stop();
    second.stop();
    first.stop();
  }

  std::filesystem::path output = qvtest::makeScratchDir("output");
  std::map<std::string, std::string> environment;
  int linkPort = 0;
  emulatorProcess_t first;
  emulatorProcess_t second;
  qvtest::programProcess_t linkServer;
};

TEST_F(buildDialogSystem_t, ListsBothLocalPrintersProposesOneAndCompletesAnEstimate) {
  const auto listPath = qvtest::makeScratchDir("servers") / "servers.txt";
  std::ofstream(listPath) << "";
  qvtest::standInDocument_t document;
  document.addModel(qvtest::boxTriangles({20, 20, 0}, {30, 30, 2}));
  document.layers = 12;
  buildDialogSetup_t setup;
  setup.estimate.resources = &qvtest::workbenchResources();
  setup.estimate.buildEnvironment = [] {
    buildEnvironment_t environment;
    environment.makeSlicer = makeZSlicer;
    environment.makeStages = makePathBuilderStages;
    return environment;
  };
  setup.estimate.makeFinder = [&] {
    return std::make_unique<liveMachineFinder_t>(qvplatform::wideFromUtf8(listPath.string()), linkPort);
  };
  qvBuildDialog_t dialog(document, setup);
  dialog.initDialog();
  dialog.show();
  ASSERT_TRUE(qvtest::processShellEventsUntil([&] { return dialog.isReadyToBuild(); })) << buildSysLinkLog();
  reportList_t* list = dialog.printerList();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  std::vector<std::wstring> names;
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(list->topLevelItem(row)->text(3).toStdWString(), L"Local");
    EXPECT_EQ(list->topLevelItem(row)->text(1).toStdWString(), L"Free");
    names.push_back(list->topLevelItem(row)->text(0).toStdWString());
  }
  EXPECT_NE(names[0], names[1]);
  EXPECT_EQ(dialog.proposedRow(), 0);
  EXPECT_EQ(getSelectedListItem(list), 0);
  ASSERT_TRUE(qvtest::processShellEventsUntil([&] {
    return dialog.estimateSeconds() > 0 && dialog.estimateText().find(L'(') == std::wstring::npos;
  })) << qvplatform::utf8FromWide(dialog.estimateText());
  EXPECT_NE(getWindowText(&dialog, qvBuildDialog_t::estimateId).find(L" hh:mm "), std::wstring::npos);
  qvtest::saveScreenshot(&dialog, "build-model-live");
  dialog.reject();
}

// A ZS job of many layers: at seconds a layer it keeps its printer busy.
std::filesystem::path buildSysLongJob(const std::filesystem::path& folder, int layers) {
  const std::filesystem::path path = folder / "long.zs";
  std::ofstream out(path, std::ios::binary);
  out << "$ 0 2000 0 1500 0 " << layers * 10 << " 500 100000 long\n";
  for (int layer = 1; layer <= layers; ++layer)
    out << "@ " << layer * 100 << "\nT 4\nP 0\nL 1000 1000\nP 1\nL 2000 1000 2000 2000\n#\n\n";
  out << "$\n";
  return path;
}

TEST_F(buildDialogSystem_t, APrinterKeptBusyByALongJobIsNotProposed) {
  qvtest::programProcess_t sender;
  ASSERT_TRUE(sender.start("qvSend",
                           {"--host", "127.0.0.1", "--port", std::to_string(linkPort), "--machine", "901",
                            buildSysLongJob(output, 400).string()},
                           environment, output / "qvSend.out"));
  const auto listPath = qvtest::makeScratchDir("servers") / "servers.txt";
  std::ofstream(listPath) << "";
  // The link server knows the printer is busy once its queue time is above 0.
  ASSERT_TRUE(qvtest::waitUntil(
      [&] {
        machineSearch_t probe(qvplatform::wideFromUtf8(listPath.string()), linkPort);
        probe.start();
        qvtest::waitUntil([&] { return probe.isFinished(); }, 10000);
        for (const machineHostIDname_t& machine : probe.getResults())
          if (machine.machineNumber == 901 && machine.queueTime > 0) return true;
        return false;
      },
      60000))
      << qvtest::readTextFile(output / "qvSend.out") << buildSysLinkLog();
  qvtest::standInDocument_t document;
  document.addModel(qvtest::boxTriangles({20, 20, 0}, {30, 30, 2}));
  buildDialogSetup_t setup;
  setup.estimate.resources = &qvtest::workbenchResources();
  setup.estimate.makeFinder = [&] {
    return std::make_unique<liveMachineFinder_t>(qvplatform::wideFromUtf8(listPath.string()), linkPort);
  };
  qvBuildDialog_t dialog(document, setup);
  dialog.initDialog();
  dialog.show();
  ASSERT_TRUE(qvtest::processShellEventsUntil([&] { return dialog.isReadyToBuild(); }));
  reportList_t* list = dialog.printerList();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  const int proposed = dialog.proposedRow();
  ASSERT_GE(proposed, 0);
  EXPECT_EQ(list->topLevelItem(proposed)->text(1).toStdWString(), L"Free");
  EXPECT_NE(list->topLevelItem(1 - proposed)->text(1).toStdWString(), L"Free");
  EXPECT_EQ(getSelectedListItem(list), proposed);
  qvtest::saveScreenshot(&dialog, "build-model-busy");
  dialog.reject();
  sender.stop();
}

TEST_F(buildDialogSystem_t, TimeModeEstimatesTheJobOnAPrinterOfTheLinkServer) {
  setenv("QV_LINK_SERVER_PORT", std::to_string(linkPort).c_str(), 1);
  int timedMachine = -1;
  std::wstring estimate;
  QDeadlineTimer deadline(120000);
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<modelInfoDlg_t*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    if (dialog->currentEstimator() != nullptr) timedMachine = dialog->currentEstimator()->request.machine.machineNumber;
    const bool done = dialog->estimateSeconds() > 0 && dialog->estimateText().find(L'(') == std::wstring::npos;
    if (!done && !deadline.hasExpired()) return;
    estimate = dialog->estimateText();
    dialog->accept();
  });
  poll.start();
  {
    workbenchProcess_t process;
    process.arguments = {L"QVView", L"-time", qvplatform::wideFromUtf8(qvtest::dataFile("cube_10mm.qvm").string())};
    process.programFolder = qvplatform::wideFromUtf8(qvplatform::programFolder().string());
    // The test's own link server runs already.
    process.launcher = [](const std::wstring&, const std::vector<std::wstring>&, bool) { return true; };
    qvtest::recordingTrayIcon_t tray;
    process.tray = &tray;
    CQVViewApp app(process);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitInstance(), 0);
  }
  unsetenv("QV_LINK_SERVER_PORT");
  EXPECT_TRUE(timedMachine == 901 || timedMachine == 902) << timedMachine;
  EXPECT_NE(estimate.find(L" hh:mm "), std::wstring::npos) << qvplatform::utf8FromWide(estimate);
  EXPECT_EQ(estimate.find(L'('), std::wstring::npos) << qvplatform::utf8FromWide(estimate);
}

}  // namespace

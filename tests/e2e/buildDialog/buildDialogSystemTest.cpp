#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <QApplication>
#include <QImage>
#include <QDeadlineTimer>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CQVViewApp.h"
#include "buildDialog.h"
#include "guiFakes.h"
#include "modelInfoDlg.h"
#include "machineSearch.h"
#include "buildModels.h"
#include "emulatorProcess.h"
#include "estimateStandIns.h"
#include "machineFolders.h"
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
// Last: Xlib defines names such as None and Status.
#include "workbenchX11.h"

namespace {

std::string buildSysLinkLog() { return qvtest::readTextFile(qvplatform::utf8FromWide(getProgramLogPath())); }

// Two emulated printers on their own loopback addresses, one port held for the test, behind
// one link server; the first takes a second a layer, so that a long job keeps it busy.
struct buildDialogSystem_t : ::testing::Test {
  void SetUp() override {
    std::string problem;
    const std::string emulatorPort = std::to_string(qvtest::unusedTestPort());
    ASSERT_TRUE(first.start(emulatorProcess_t::programBesideThisOne(),
                            {"--address", "127.0.0.71", "--machine", "901", "--layer-seconds", "1", "--port",
                             emulatorPort, "--log", (output / "first.log").string()},
                            &problem))
        << problem;
    ASSERT_TRUE(second.start(emulatorProcess_t::programBesideThisOne(),
                             {"--address", "127.0.0.72", "--machine", "902", "--layer-seconds", "0", "--port",
                              emulatorPort, "--log", (output / "second.log").string()},
                             &problem))
        << problem;
    environment["QV_EMULATOR_PORT"] = std::to_string(first.port());
    linkPort = qvtest::unusedTestPort();
    environment["QV_LINK_SERVER_PORT"] = std::to_string(linkPort);
    if (!movedLinkServerAddress.empty()) {
      environment["QV_LINK_SERVER_ADDRESS"] = movedLinkServerAddress;
      // This process stands for a workbench started beside that link server.
      setenv("QV_LINK_SERVER_ADDRESS", movedLinkServerAddress.c_str(), 1);
    }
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
    unsetenv("QV_LINK_SERVER_ADDRESS");
  }

  // The real slicer and path builder, and a search of the link server and the listed servers.
  buildDialogSetup_t liveSetup(const std::filesystem::path& listPath) {
    buildDialogSetup_t setup;
    setup.estimate.resources = &qvtest::workbenchResources();
    setup.estimate.buildEnvironment = [] {
      buildEnvironment_t environment;
      environment.makeSlicer = makeZSlicer;
      environment.makeStages = makePathBuilderStages;
      return environment;
    };
    setup.estimate.makeFinder = [this, listPath] {
      return std::make_unique<liveMachineFinder_t>(qvplatform::wideFromUtf8(listPath.string()), linkPort);
    };
    return setup;
  }

  // Where the link server listens, moved off the loopback address; empty: not moved.
  std::string movedLinkServerAddress;
  std::filesystem::path output = qvtest::makeScratchDir("output");
  std::map<std::string, std::string> environment;
  int linkPort = 0;
  emulatorProcess_t first;
  emulatorProcess_t second;
  qvtest::programProcess_t linkServer;
};

// The dialog on a small box lists the link server's two printers, proposes the first and
// completes an estimate for it.
void expectBothLocalPrintersProposedAndEstimated(buildDialogSystem_t& system, const std::string& screenshot) {
  const auto listPath = qvtest::makeScratchDir("servers") / "servers.txt";
  std::ofstream(listPath) << "";
  qvtest::standInDocument_t document;
  document.addModel(qvtest::boxTriangles({20, 20, 0}, {30, 30, 2}));
  document.layers = 12;
  buildDialogSetup_t setup = system.liveSetup(listPath);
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
  }, 60000)) << qvplatform::utf8FromWide(dialog.estimateText());
  EXPECT_NE(getWindowText(&dialog, qvBuildDialog_t::estimateId).find(L" hh:mm "), std::wstring::npos);
  qvtest::saveScreenshot(&dialog, screenshot);
  dialog.reject();
}

TEST_F(buildDialogSystem_t, ListsBothLocalPrintersProposesOneAndCompletesAnEstimate) {
  expectBothLocalPrintersProposedAndEstimated(*this, "build-model-live");
}

// The same two printers behind a link server moved to an address of its own.
struct buildDialogMovedServer_t : buildDialogSystem_t {
  buildDialogMovedServer_t() { movedLinkServerAddress = "127.0.0.76"; }
};

TEST_F(buildDialogMovedServer_t, ListsThePrintersOfTheMovedLinkServer) {
  expectBothLocalPrintersProposedAndEstimated(*this, "build-model-moved-link-server");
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
  document.layers = 12;
  buildDialogSetup_t setup = liveSetup(listPath);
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
  // The estimate for the proposed printer comes and completes.
  EXPECT_TRUE(qvtest::processShellEventsUntil([&] {
    return dialog.estimateSeconds() > 0 && dialog.estimateText().find(L'(') == std::wstring::npos;
  }, 60000)) << qvplatform::utf8FromWide(dialog.estimateText());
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

// Read-only opens of the files of folders, as the kernel reports them.
class buildSysFileReads_t {
 public:
  buildSysFileReads_t() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~buildSysFileReads_t() {
    if (fd_ >= 0) ::close(fd_);
  }
  buildSysFileReads_t(const buildSysFileReads_t&) = delete;
  buildSysFileReads_t& operator=(const buildSysFileReads_t&) = delete;
  bool watch(const std::filesystem::path& folder) {
    const int id = inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_NOWRITE);
    if (id < 0) return false;
    folders_[id] = folder;
    return true;
  }
  // True once the file was opened for reading and closed again since the watch began.
  bool wasRead(const std::filesystem::path& file) {
    alignas(inotify_event) char buffer[4096];
    ssize_t length = 0;
    while ((length = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) read_.push_back(folders_[event->wd] / event->name);
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
    }
    return std::find(read_.begin(), read_.end(), file) != read_.end();
  }

 private:
  int fd_;
  std::map<int, std::filesystem::path> folders_;
  std::vector<std::filesystem::path> read_;
};

// The progress bar stands at 100 %: its chunk spans most of the window's width and none of
// its rows leaves white groove to the right of the chunk.
bool buildSysBarIsFull(const std::vector<unsigned int>& rgb, int width) {
  if (width <= 0) return false;
  const auto channel = [](unsigned int pixel, int shift) { return int((pixel >> shift) & 0xFF); };
  int chunkRows = 0;
  for (size_t row = 0; row * size_t(width) < rgb.size(); ++row) {
    const unsigned int* line = rgb.data() + row * size_t(width);
    int filled = 0;
    int lastFilled = -1;
    for (int x = 0; x < width; ++x) {
      if (channel(line[x], 0) > channel(line[x], 16) + 80) {
        ++filled;
        lastFilled = x;
      }
    }
    if (filled * 2 < width) continue;
    ++chunkRows;
    for (int x = lastFilled + 1; x < width; ++x)
      if (channel(line[x], 0) >= 250 && channel(line[x], 8) >= 250 && channel(line[x], 16) >= 250) return false;
  }
  return chunkRows > 0;
}

// The workbench program itself against the two printers, on the X server of the test run.
struct timeModeProgram_t : buildDialogSystem_t {
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) GTEST_SKIP() << "needs the X server of the test run";
    ASSERT_TRUE(x11.open());
    buildDialogSystem_t::SetUp();
    cube = qvtest::makeScratchDir("timeJobs") / "cube.qvm";
    std::filesystem::copy_file(qvtest::dataFile("cube_10mm.qvm"), cube);
  }
  void TearDown() override {
    workbench.stop();
    buildDialogSystem_t::TearDown();
  }
  Window waitForWindow(const std::string& title) {
    Window window = 0;
    qvtest::waitUntil([&] { return (window = x11.findShown(title, workbench.pid())) != 0; }, 60000);
    return window;
  }
  static std::filesystem::path storedParameters(int machine) {
    return qvplatform::utf8FromWide(machineFolders_t(getBaseFolder(), machine).getMachineParametersPath());
  }
  // Written last once the link server has stored and read back a printer's parameters.
  static std::filesystem::path openedParameters(int machine) {
    return qvplatform::utf8FromWide(machineFolders_t(getBaseFolder(), machine).getOpenedParamsPath());
  }
  // Programs of this test's home still running besides the test's own link server and printers.
  std::vector<std::string> leftRunning() {
    std::vector<std::string> left;
    const std::string home = "HOME=" + qvtest::scratchHome().string();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = pid_t(std::stol(name));
      if (pid == getpid() || pid == linkServer.pid() || pid == first.pid() || pid == second.pid()) continue;
      const std::string environ = qvtest::readTextFile(entry.path() / "environ");
      if (environ.find(home + '\0') == std::string::npos && !environ.ends_with(home)) continue;
      const std::string stat = qvtest::readTextFile(entry.path() / "stat");
      const size_t close = stat.rfind(')');
      if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
      left.push_back(name + " " + qvtest::readTextFile(entry.path() / "comm"));
    }
    return left;
  }

  qvtest::workbenchX11_t x11;
  qvtest::programProcess_t workbench;
  std::filesystem::path cube;
};

TEST_F(timeModeProgram_t, TimeShowsModelInformationTimedByAPrintersStoredParametersAndEndsWhenClosed) {
  // The link server keeps each printer's parameters in its folder once it has them; from then
  // on it leaves the file alone.
  ASSERT_TRUE(qvtest::waitUntil(
      [] { return std::filesystem::exists(openedParameters(901)) && std::filesystem::exists(openedParameters(902)); },
      60000));
  buildSysFileReads_t reads;
  ASSERT_TRUE(reads.watch(storedParameters(901).parent_path()));
  ASSERT_TRUE(reads.watch(storedParameters(902).parent_path()));
  ASSERT_TRUE(workbench.start("QVView", {"-time", cube.string()}, environment, output / "QVView.out"));
  const Window window = waitForWindow("Model Information");
  ASSERT_NE(window, 0u) << x11.titles() << qvtest::readTextFile(output / "QVView.out");
  // No main window: neither the job's nor an empty one.
  EXPECT_EQ(x11.find("cube.qvm - QVview", workbench.pid()), 0u);
  EXPECT_EQ(x11.find("Untitled - QVview", workbench.pid()), 0u);
  // The estimate of the printer the search found reads what the link server stored for it.
  EXPECT_TRUE(qvtest::waitUntil(
      [&] { return reads.wasRead(storedParameters(901)) || reads.wasRead(storedParameters(902)); }, 60000))
      << buildSysLinkLog();
  // The progress bar fills when the estimate is complete. Other tests' windows share the screen:
  // the window is looked at only while none of them lies over it.
  int width = 0;
  int height = 0;
  std::vector<unsigned int> rgb;
  EXPECT_TRUE(qvtest::waitUntil(
      [&] {
        x11.raise(window);
        rgb = x11.pixelsUncovered(window, width, height);
        return buildSysBarIsFull(rgb, width);
      },
      120000));
  ASSERT_FALSE(rgb.empty());
  QImage picture(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.setPixel(x, y, rgb[size_t(y) * size_t(width) + size_t(x)]);
  std::filesystem::create_directories(qvtest::screenshotFolder());
  EXPECT_TRUE(picture.save(QString::fromStdString((qvtest::screenshotFolder() / "time-mode.png").string())));
  x11.close(window);
  EXPECT_EQ(workbench.waitForExit(60000), 0) << x11.titles() << qvtest::readTextFile(output / "QVView.out");
  // Its own start of the link server met the running one and ended.
  std::vector<std::string> left;
  EXPECT_TRUE(qvtest::waitUntil([&] { return (left = leftRunning()).empty(); }, 30000)) << left.front();
}

// A missing job is said once, in a box that names it, before the window opens with an empty
// document.
TEST_F(timeModeProgram_t, TimeInCapitalsOrAMissingJobOpensTheNormalWindowThatEndsTheProgram) {
  const std::string missing = (cube.parent_path() / "missing.qvm").string();
  const std::vector<std::pair<std::vector<std::string>, std::string>> starts = {
      {{"-TIME", cube.string()}, "cube.qvm - QVview"}, {{"-time", missing}, "Untitled - QVview"}};
  for (const auto& [arguments, title] : starts) {
    ASSERT_TRUE(workbench.start("QVView", arguments, environment, output / "QVView.out"));
    if (arguments.back() == missing) {
      const Window box = waitForWindow("QVview");
      ASSERT_NE(box, 0u) << "no box for the missing job; " << x11.titles();
      x11.key(box, XK_Return);
    }
    const Window window = waitForWindow(title);
    ASSERT_NE(window, 0u) << x11.titles() << qvtest::readTextFile(output / "QVView.out");
    EXPECT_EQ(x11.find("Model Information", workbench.pid()), 0u);
    x11.close(window);
    EXPECT_EQ(workbench.waitForExit(60000), 0) << title << " " << x11.titles();
  }
}

}  // namespace

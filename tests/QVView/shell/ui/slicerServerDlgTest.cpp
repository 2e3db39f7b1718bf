#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "guiFakes.h"
#include "screenshots.h"
#include "shellStandIns.h"
#include "slicerServerDlg.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "waitUntil.h"
#include "windowHelpers.h"

namespace {

using qvtest::standInBuild_t;

// Binary mode keeps the "\r\n" line ends that the expectations spell out. A file that cannot be
// opened gives an empty string, so a missing status file shows up as a failed comparison.
std::string serverDlgFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loaded at the first call and kept until the process ends, because each dialog's setup holds a
// pointer to it.
const resourceLibrary_t& serverDlgResources() {
  static const resourceLibrary_t resources(resourceLibrary_t::inProgramFolder(L"libviewRes.so"));
  return resources;
}

// A loader that loads nothing: the test posts what a real one would.
class slicerStandInLoader_t : public fileThread_t {
 public:
  slicerStandInLoader_t(qvModelsContainer* container, qvplatform::messageTarget_t* owner) : fileThread_t(container, owner) {}
  // The wait belongs in this destructor, not just in the base: run() is overridden here, and the
  // thread must be finished before this part of the object goes away.
  ~slicerStandInLoader_t() override { wait(); }
  // Stores the text that the dialog reports once the test posts 32968. Call it before posting,
  // since posting already runs the handler.
  void failWith(const std::wstring& text) { setErrorText(text); }

 protected:
  // Returns at once and posts nothing, so the dialog stays in its loading state until the test
  // sends 32968, 32969 or 32970.
  void run() override {}
};

struct serverDlgFixture_t : ::testing::Test {
  serverDlgFixture_t() : share(qvtest::makeScratchDir("share.d")), data(qvtest::makeScratchDir("data")) {
    // The dialog shows this name as "cube.qvm", without the "_tempQVMfile_2" part, while the
    // status file keeps the whole stem. The one header line is enough for the tests whose loader
    // reads nothing.
    job = share / "cube_tempQVMfile_2.qvm";
    std::ofstream(job) << "HEADER QVM VERSION 2\r\n";
    // Notes each build before handing it over, so that a test can reach the build the dialog has
    // just started through started.back().
    lists.factory = [this](const buildRequest_t& request, buildEnvironment_t environment) {
      auto build = std::make_unique<standInBuild_t>(request, std::move(environment));
      started.push_back(build.get());
      return build;
    };
  }
  ~serverDlgFixture_t() override {
    // Releases the builds a test left running before the members are destroyed. The pointer is
    // looked up in the lists first and used only if found, because a build that has left the lists
    // may no longer exist.
    for (standInBuild_t* build : started)
      if (lists.isListed(build)) build->release.set();
  }

  std::unique_ptr<slicerServerDlg_t> make(std::vector<std::wstring> options, bool realLoader = false) {
    slicerServerSetup_t setup;
    setup.commandLine = {L"QVView"};
    for (std::wstring& option : options) setup.commandLine.push_back(option == L"JOB" ? wide(job) : option);
    setup.resources = &serverDlgResources();
    setup.tray = &tray;
    setup.builds = &lists;
    setup.dataFolder = wide(data);
    setup.loggedOnUser = L"tester";
    setup.slicingConfig = applicationConfig;
    // Counts the estimators made, which is how a test sees that a second request reuses the first
    // one.
    setup.makeEstimator = [this](qvplatform::messageTarget_t*, const buildRequest_t&, buildEnvironment_t) {
      ++estimatorsMade;
      auto made = std::make_unique<qvtest::standInEstimate_t>();
      estimate = made.get();
      return made;
    };
    // Left unset for realLoader, in which case the dialog loads the job file itself and the
    // fixture's loader pointer is not updated.
    if (!realLoader) setup.makeLoader = [this](qvModelsContainer* container, qvplatform::messageTarget_t* owner) {
      auto made = std::make_unique<slicerStandInLoader_t>(container, owner);
      loader = made.get();
      return made;
    };
    auto dialog = std::make_unique<slicerServerDlg_t>(std::move(setup));
    // A dialog whose start failed is returned without initDialog, so the caller must check
    // startupFailed() before relying on its controls or tray icon.
    if (!dialog->startupFailed()) dialog->initDialog();
    return dialog;
  }
  static std::wstring wide(const std::filesystem::path& path) { return qvplatform::wideFromUtf8(path.string()); }
  // Sends a message as a worker would, with the build or estimate as a pointer in wParam, and has
  // it handled before returning. The second round of events takes up what the first handler may
  // have queued.
  static void post(slicerServerDlg_t& dialog, uint32_t message, const void* wParam = nullptr) {
    dialog.messageTarget().post(message, reinterpret_cast<uintptr_t>(wParam), 0);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  static QString controlText(const slicerServerDlg_t& dialog, int id) {
    return QString::fromStdWString(getWindowText(&dialog, id));
  }
  static int bar(const slicerServerDlg_t& dialog) {
    return static_cast<QProgressBar*>(findControl(&dialog, slicerServerDlg_t::progressId))->value();
  }
  // Read from disk at each call. The tests compare the whole content, which shows that a new
  // status replaces the previous one instead of being added to it.
  std::string status() const { return serverDlgFile(share / "cube_tempQVMfile_2.log"); }
  std::string log() const { return serverDlgFile(data / "SlicerServer.log"); }
  // Reports the job as loaded, which makes the dialog start its build through the factory. Gives
  // null when no build has been started in this test so far.
  standInBuild_t* loadedBuild(slicerServerDlg_t& dialog) {
    post(dialog, 32969);
    return started.empty() ? nullptr : started.back();
  }

  std::filesystem::path share;
  std::filesystem::path data;
  std::filesystem::path job;
  qvSlicingConfig_t applicationConfig;
  qvtest::recordingTrayIcon_t tray;
  qvtest::recordingPresenter_t presenter;
  qvBuildLists_t lists;
  std::vector<standInBuild_t*> started;
  slicerStandInLoader_t* loader = nullptr;
  int estimatorsMade = 0;
  qvtest::standInEstimate_t* estimate = nullptr;
};

// The start alone, before any message arrives, already fills the controls, writes the status file
// and puts up the tray icon. Machine number 3 appears both in the printer's text and in the build
// request.
TEST_F(serverDlgFixture_t, theStartShowsTheJobThePrinterAndPreparing) {
  auto dialog = make({L"-s", L"JOB", L"-m", L"3"});
  ASSERT_FALSE(dialog->startupFailed());
  EXPECT_EQ(controlText(*dialog, slicerServerDlg_t::modelTextId), "cube.qvm");
  EXPECT_EQ(controlText(*dialog, slicerServerDlg_t::printerTextId), "QV900 (#3)");
  EXPECT_EQ(controlText(*dialog, slicerServerDlg_t::statusTextId), "Preparing Slicer...");
  EXPECT_EQ(status(), "SLICERSERVERSTATUS\r\nPreparing Slicer...\r\n");
  EXPECT_TRUE(tray.shown);
  EXPECT_EQ(tray.tip, "QVview Slicer Server - cube - Preparing Slicer...");
  EXPECT_EQ(dialog->buildRequest().machine.machineNumber, 3);
  EXPECT_EQ(dialog->buildRequest().jobOwner, L"tester");
  EXPECT_NE(log().find("Command line: \"QVView\" \"-s\""), std::string::npos);
}

// With -z there is no machine number to name; the printer's text is then the file's name without
// its folder.
TEST_F(serverDlgFixture_t, aZsBuildNamesItsFileAsThePrinter) {
  auto dialog = make({L"-s", L"JOB", L"-z", L"/out/part.zs"});
  EXPECT_EQ(controlText(*dialog, slicerServerDlg_t::printerTextId), "part.zs");
}

TEST_F(serverDlgFixture_t, whileLoadingTheBarCreepsAndAfterwardsGoesPastNinety) {
  auto dialog = make({L"-s", L"JOB", L"-m", L"1"});
  // Loading at 0 %: the count alone moves the bar, and only at 99 %.
  EXPECT_EQ(bar(*dialog), 0);
  EXPECT_EQ(dialog->progressCount(), 0);
  // The end of loading sets the count to 50, so the bar reads 90 + 50 / 10 = 95.
  post(*dialog, 32969);
  EXPECT_EQ(bar(*dialog), 95);
  EXPECT_EQ(controlText(*dialog, slicerServerDlg_t::percentTextId), "95% Completed");
  // The loader is gone: the timer's next steps count from 50 and show 90 + count / 10.
  ASSERT_TRUE(qvtest::waitUntil([&] {
    QCoreApplication::processEvents();
    return dialog->progressCount() >= 51;
  }));
  // The division is of whole numbers: counts 51 to 59 all show 95, and 60 is the first to show 96.
  EXPECT_EQ(bar(*dialog), 90 + dialog->progressCount() / 10);
  // The build's first report stops the timer.
  standInBuild_t* build = started.back();
  // From here the bar shows the build's own figure, so it may fall, here from 95 or more to 7.
  build->setProgress(7);
  post(*dialog, 33072, build);
  // Taken after the report was handled; a timer still running would raise the count while the
  // events below are processed.
  const int count = dialog->progressCount();
  QApplication::processEvents(QEventLoop::AllEvents, 250);
  EXPECT_EQ(dialog->progressCount(), count);
  EXPECT_EQ(bar(*dialog), 7);
}

// Follows one build from its start to its successful end. The first line of the status file is
// SLICERSERVERSTATUS while the build reports progress and becomes SLICERSERVEROK once the build
// sets statusProgramShown, with the build's text on the second line in both cases.
TEST_F(serverDlgFixture_t, theLoadedJobStartsItsBuildAndEveryProgressRewritesTheStatus) {
  auto dialog = make({L"-s", L"JOB", L"-m", L"3"});
  standInBuild_t* build = loadedBuild(*dialog);
  ASSERT_NE(build, nullptr);
  EXPECT_EQ(lists.getBuildList().size(), 1u);
  EXPECT_EQ(controlText(*dialog, slicerServerDlg_t::statusTextId), "Establishing Connection...");
  EXPECT_EQ(status(), "SLICERSERVERSTATUS\r\nEstablishing Connection...\r\n");
  EXPECT_NE(log().find("(cube_tempQVMfile_2) -> QVM has been loaded -> Starting to slice.\r\n"), std::string::npos);

  build->statusText = L"Slicing layer 3";
  build->setProgress(40);
  post(*dialog, 33072, build);
  EXPECT_EQ(controlText(*dialog, slicerServerDlg_t::statusTextId), "Slicing layer 3");
  EXPECT_EQ(bar(*dialog), 40);
  EXPECT_EQ(controlText(*dialog, slicerServerDlg_t::percentTextId), "40% Completed");
  EXPECT_EQ(tray.tip, "QVview Slicer Server - cube - 40% Completed");
  EXPECT_EQ(status(), "SLICERSERVERSTATUS\r\nSlicing layer 3\r\n");

  build->statusText = L"Waiting for the printer";
  // This flag alone changes the first line of the status file; the second line still follows
  // statusText.
  build->statusProgramShown = true;
  post(*dialog, 33072, build);
  EXPECT_EQ(status(), "SLICERSERVEROK\r\nWaiting for the printer\r\n");
  // A build that is not listed changes nothing.
  standInBuild_t stranger;
  // The stranger lives on the stack and was never put into the lists. Its text must not reach the
  // status file, since the dialog has to look a pointer up before it acts on it.
  stranger.statusText = L"stranger";
  post(*dialog, 33072, &stranger);
  EXPECT_EQ(status(), "SLICERSERVEROK\r\nWaiting for the printer\r\n");

  // Released before the message that ends it: handling 33069 takes the build off the lists, and
  // the fixture's destructor releases listed builds only.
  build->release.set();
  post(*dialog, 33069, build);
  EXPECT_TRUE(lists.getBuildList().empty());
  EXPECT_TRUE(dialog->hasEnded());
  EXPECT_EQ(status(), "SLICERSERVEROK\r\nSlicing is completed.\r\n");
  EXPECT_NE(log().find("-> Slicing completed.\r\n"), std::string::npos);
  EXPECT_TRUE(presenter.boxes.empty());
}

TEST_F(serverDlgFixture_t, theRealLoaderReadsTheJobAndItsBuildStarts) {
  // The fixture's constructor has already written a placeholder under this name, so the copy must
  // be allowed to overwrite it.
  std::filesystem::copy_file(qvtest::dataFile("cube_10mm.qvm"), job, std::filesystem::copy_options::overwrite_existing);
  auto dialog = make({L"-s", L"JOB", L"-m", L"3"}, true);
  dialog->show();
  // The real loader reports through the event loop, so the wait has to process events itself or
  // the build would not start.
  ASSERT_TRUE(qvtest::waitUntil([&] {
    QCoreApplication::processEvents();
    return !started.empty();
  }));
  standInBuild_t* build = started.back();
  EXPECT_EQ(build->request.getModels().size(), 1u);
  EXPECT_EQ(build->request.jobName, wide(job));
  build->statusText = L"Slicing layer 12";
  build->setProgress(40);
  post(*dialog, 33072, build);
  // The job has no preview: the default picture stands in once loading has begun.
  const QLabel* picture = static_cast<QLabel*>(findControl(dialog.get(), slicerServerDlg_t::pictureId));
  EXPECT_FALSE(picture->pixmap().isNull());
  qvtest::saveScreenshot(dialog.get(), "slicing-server");
}

// The job is built as the workbench's document holds it: loaded into a container stamped with
// the strip margin of the application's configuration (12 mm here), the cube at the table's
// corner moves off the negative axes of its box widened by the margin, and the build keeps the
// margin for the strip round it.
TEST_F(serverDlgFixture_t, theJobIsBuiltAsTheWorkbenchsDocumentHoldsIt) {
  std::filesystem::copy_file(qvtest::dataFile("cube_10mm.qvm"), job, std::filesystem::copy_options::overwrite_existing);
  // Must come before make(), which passes the configuration on to the dialog.
  applicationConfig.stripMargin = 12.0;
  auto dialog = make({L"-s", L"JOB", L"-m", L"3"}, true);
  ASSERT_TRUE(qvtest::waitUntil([&] {
    QCoreApplication::processEvents();
    return !started.empty();
  }));
  const buildRequest_t& request = started.back()->request;
  EXPECT_EQ(request.margin(), 12.0);
  ASSERT_EQ(request.getModels().size(), 1u);
  EXPECT_EQ(request.getModels().front()->margin(), 12.0);
  const vec3d_t low = request.getBoundingBox().minCorner();
  const vec3d_t high = request.getBoundingBox().maxCorner();
  // The margin of 12 shifts the 10 mm cube in x and y from 0..10 to 12..22; z keeps 0..10.
  EXPECT_EQ(std::vector<double>({low.x, low.y, low.z, high.x, high.y, high.z}),
            std::vector<double>({12, 12, 0, 22, 22, 10}));
}

// The build asks twice with 33074 but one estimator is made. When the estimate reports with 32890,
// the build receives a single pair of estimate and progress.
TEST_F(serverDlgFixture_t, oneEstimateServesEveryRequestAndItsFiguresGoToTheAskingBuild) {
  auto dialog = make({L"-s", L"JOB", L"-m", L"3"});
  standInBuild_t* build = loadedBuild(*dialog);
  post(*dialog, 33074, build);
  post(*dialog, 33074, build);
  EXPECT_EQ(estimatorsMade, 1);
  ASSERT_NE(estimate, nullptr);
  EXPECT_TRUE(lists.isListedEstimate(estimate));
  post(*dialog, 32890, estimate);
  ASSERT_EQ(build->estimates.size(), 1u);
  EXPECT_EQ(build->estimates[0], std::make_pair(estimate->getEstimate(), estimate->getProgress()));
  // The fixture's destructor releases builds, not estimates, so the test has to release this one
  // itself.
  estimate->release.set();
}

// The end through 33070 writes the error form of the status and opens no message box, even without
// -q.
TEST_F(serverDlgFixture_t, aCancelledBuildEndsWithItsError) {
  auto dialog = make({L"-s", L"JOB", L"-m", L"3"});
  standInBuild_t* build = loadedBuild(*dialog);
  build->release.set();
  post(*dialog, 33070, build);
  EXPECT_TRUE(dialog->hasEnded());
  EXPECT_TRUE(lists.getBuildList().empty());
  EXPECT_EQ(status(), "SLICERSERVERERROR\r\nSlicing has been cancelled.\r\n");
  EXPECT_NE(log().find("-> Slicing has been cancelled.\r\n"), std::string::npos);
  EXPECT_TRUE(presenter.boxes.empty());
}

TEST_F(serverDlgFixture_t, aFailedBuildShowsItsBoxOnlyWithoutQuiet) {
  // Both rounds share the presenter and the job folder, so the check after the loop sees the boxes
  // of both dialogs together. A box in the quiet round would make two.
  for (const bool quiet : {false, true}) {
    std::vector<std::wstring> options = {L"-s", L"JOB", L"-m", L"3"};
    if (quiet) options.push_back(L"-q");
    auto dialog = make(options);
    standInBuild_t* build = loadedBuild(*dialog);
    build->errorText = L"The printer has no media.";
    build->release.set();
    post(*dialog, 33071, build);
    EXPECT_TRUE(dialog->hasEnded());
    EXPECT_TRUE(lists.getBuildList().empty());
    EXPECT_EQ(status(), "SLICERSERVERERROR\r\nThe printer has no media.\r\n");
    EXPECT_NE(log().find("-> The printer has no media.\r\n"), std::string::npos);
  }
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"The printer has no media.");
  // The mask keeps just the icon bits of the box type, so the buttons are not part of this check.
  EXPECT_EQ(presenter.boxes[0].type & 0xF0u, MB_ICONERROR);
}

TEST_F(serverDlgFixture_t, aLoadErrorShowsTheLoadersTextOnlyWithoutQuiet) {
  for (const bool quiet : {false, true}) {
    std::vector<std::wstring> options = {L"-s", L"JOB", L"-m", L"3"};
    if (quiet) options.push_back(L"-q");
    auto dialog = make(options);
    // make() has just replaced loader, so the text goes to this round's dialog and not to the one
    // before.
    loader->failWith(L"ENDSOLID expected at byte 300.");
    post(*dialog, 32968);
    EXPECT_TRUE(dialog->hasEnded());
    EXPECT_TRUE(started.empty());
    // The status file puts "File load error: " before the loader's text, while the message box
    // shows the text alone.
    EXPECT_EQ(status(), "SLICERSERVERERROR\r\nFile load error: ENDSOLID expected at byte 300.\r\n");
  }
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"ENDSOLID expected at byte 300.");
  EXPECT_EQ(presenter.boxes[0].type & 0xF0u, MB_ICONSTOP);
}

TEST_F(serverDlgFixture_t, anAbortedLoadEnds) {
  auto dialog = make({L"-s", L"JOB", L"-m", L"3"});
  // Here no loader text is set; the dialog supplies the message for the status file itself.
  post(*dialog, 32970);
  EXPECT_TRUE(dialog->hasEnded());
  EXPECT_EQ(status(), "SLICERSERVERERROR\r\nFile loading has been aborted.\r\n");
}

TEST_F(serverDlgFixture_t, cancelModelAsksAndNoKeepsEverything) {
  auto dialog = make({L"-s", L"JOB", L"-m", L"3"});
  standInBuild_t* build = loadedBuild(*dialog);
  presenter.script({IDNO});
  dialog->cancelModel();
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"You've requested to cancel the building of this model. Are you sure?");
  // 0x124 is MB_YESNO (4), MB_ICONQUESTION (0x20) and MB_DEFBUTTON2 (0x100), so No is the default
  // button.
  EXPECT_EQ(presenter.boxes[0].type, 0x124u);
  EXPECT_FALSE(build->isCancelled());
  EXPECT_FALSE(dialog->hasEnded());
  EXPECT_TRUE(tray.shown);

  presenter.script({IDYES});
  dialog->cancelModel();
  // After Yes the build is told to stop, the tray icon goes and the status is written at once, but
  // the dialog waits for the build's answer before it ends.
  EXPECT_TRUE(build->isCancelled());
  EXPECT_FALSE(tray.shown);
  EXPECT_EQ(status(), "SLICERSERVERERROR\r\nUser pressed cancel model.\r\n");
  // The build answers with 33070, which ends the dialog.
  build->release.set();
  post(*dialog, 33070, build);
  EXPECT_TRUE(dialog->hasEnded());
}

// With no build started there is nobody to send 33070, so the dialog has to end by itself.
TEST_F(serverDlgFixture_t, cancelModelWhileLoadingEndsAtOnce) {
  auto dialog = make({L"-s", L"JOB", L"-m", L"3"});
  presenter.script({IDYES});
  dialog->cancelModel();
  EXPECT_TRUE(dialog->hasEnded());
  EXPECT_TRUE(started.empty());
}

// Hiding leaves the job running: closing the window hides it just as the button and message 33073
// do, and hasEnded() stays false. The tray brings the window back by a double click or by the
// single entry of its menu.
TEST_F(serverDlgFixture_t, hideAndShowThroughTheButtonsTheMessageAndTheTray) {
  auto dialog = make({L"-s", L"JOB", L"-m", L"3"});
  dialog->show();
  ASSERT_TRUE(dialog->isVisible());
  static_cast<QPushButton*>(findControl(dialog.get(), slicerServerDlg_t::hideId))->click();
  EXPECT_FALSE(dialog->isVisible());
  tray.doubleClick();
  EXPECT_TRUE(dialog->isVisible());
  post(*dialog, 33073);
  EXPECT_FALSE(dialog->isVisible());
  dialog->show();
  dialog->close();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(dialog->hasEnded());
  tray.rightClick(QPoint(10, 10));
  ASSERT_NE(dialog->trayMenu(), nullptr);
  const QList<QAction*> items = dialog->trayMenu()->actions();
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0]->text(), "&Open");
  dialog->trayMenu()->hide();
  items[0]->trigger();
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(serverDlgFixture_t, withoutANotificationAreaEveryWayOfHidingMinimises) {
  // Set before make(), since the dialog puts up its tray icon while it starts.
  tray.available = false;
  auto dialog = make({L"-s", L"JOB", L"-m", L"3"});
  EXPECT_FALSE(tray.shown);
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"Hide", [&] { static_cast<QPushButton*>(findControl(dialog.get(), slicerServerDlg_t::hideId))->click(); }},
      {"Esc", [&] { QTest::keyClick(dialog.get(), Qt::Key_Escape); }},
      {"Close", [&] { dialog->close(); }},
      {"Minimise", [&] { dialog->setWindowState(dialog->windowState() | Qt::WindowMinimized); }},
      {"the build's hide message", [&] { post(*dialog, 33073); }},
  };
  for (const auto& [way, hide] : ways) {
    // Undoes the previous way's minimising, so that each way is tried on a window in its normal
    // state.
    dialog->showNormal();
    ASSERT_TRUE(dialog->isVisible() && !dialog->isMinimized()) << way;
    hide();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible()) << way;
    EXPECT_TRUE(dialog->isMinimized()) << way;
  }
  EXPECT_FALSE(dialog->hasEnded());
  // Quiet still never shows itself.
  auto quiet = make({L"-s", L"JOB", L"-m", L"3", L"-q"});
  // A quiet dialog must not turn up minimised either; the fallback above applies to windows that
  // were shown.
  post(*quiet, 33073);
  quiet->close();
  EXPECT_FALSE(quiet->isVisible());
}

// With -q even a direct show() has no effect, and isShownWanted() tells as much. The user's double
// click on the tray icon overrides this.
TEST_F(serverDlgFixture_t, quietNeverShowsItselfUntilTheTrayAsks) {
  auto dialog = make({L"-s", L"JOB", L"-m", L"3", L"-q"});
  dialog->show();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(dialog->isShownWanted());
  tray.doubleClick();
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(serverDlgFixture_t, aFailedStartLeavesNoWindowAndItsError) {
  // Neither -m nor -z is given, so there is no target to slice for. The error still reaches the
  // status file beside the job, although no window or tray icon appears.
  auto dialog = make({L"-s", L"JOB"});
  EXPECT_TRUE(dialog->startupFailed());
  EXPECT_EQ(status(), "SLICERSERVERERROR\r\nError: Machine ID not specified.\r\n");
  EXPECT_FALSE(tray.shown);
}

}  // namespace

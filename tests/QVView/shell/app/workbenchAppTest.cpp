/*
 * Starts CQVViewApp in the test process with made-up command lines and checks what each start
 * leaves behind: message boxes, launched programs, log files, the frame and its document. The
 * fixture builds the process description, so a launch ends up in a list instead of starting a
 * program. InitInstance answers true when a window opens and false when a mode has done its work
 * or the start has failed; the tests then call ExitInstance where the start got far enough. Log
 * files are read back from disk as raw bytes.
 */
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QTimer>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "CQVViewApp.h"
#include "CQVViewDoc.h"
#include <QCoreApplication>

#include "guiFakes.h"
#include "modelInfoDlg.h"
#include "testPorts.h"
#include "ui/shellDialogSupport.h"
#include "shellOpen.h"
#include "waitUntil.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "textEncoding.h"
#include "userFolders.h"

namespace {

// Binary mode keeps the "\r\n" line ends that the expectations spell out. A file that cannot be
// opened gives an empty string, so a missing log shows up as a failed comparison and not as an
// exception.
std::string workbenchAppFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct workbenchLaunchRecord_t {
  std::wstring program;
  std::vector<std::wstring> arguments;
  bool shown;
};

struct workbenchAppFixture_t : ::testing::Test {
  // An empty folder argument means the test program's own folder, where the start finds its
  // resource library; a test passes another folder to make that search fail. The launcher keeps a
  // pointer to the fixture, so an app made from this must not outlive the test.
  workbenchProcess_t process(std::vector<std::wstring> arguments, std::wstring folder = {}) {
    workbenchProcess_t made;
    made.arguments = std::move(arguments);
    made.programFolder = folder.empty() ? qvplatform::wideFromUtf8(qvplatform::programFolder().string()) : folder;
    // Answers true as if the program had started, so the app goes on along its normal path while
    // the test keeps the exact call.
    made.launcher = [this](const std::wstring& program, const std::vector<std::wstring>& arguments, bool shown) {
      launches.push_back({program, arguments, shown});
      return true;
    };
    made.tray = &tray;
    return made;
  }
  std::filesystem::path dataFolder() const { return qvplatform::configHomeFolder() / "Orvanta" / "QVview"; }
  std::string slicerLog() const { return workbenchAppFile(dataFolder() / "SlicerServer.log"); }

  // Not handed to the app by process(), yet the boxes land here, so it has to be alive while an
  // app runs.
  qvtest::recordingPresenter_t presenter;
  qvtest::recordingTrayIcon_t tray;
  // Grows over all apps of one test; nothing empties it between two starts.
  std::vector<workbenchLaunchRecord_t> launches;
};

TEST_F(workbenchAppFixture_t, aMissingResourceLibraryEndsTheStartWithItsBox) {
  // A fresh folder without any library in it makes the load of the resources fail.
  const std::wstring empty = qvplatform::wideFromUtf8(qvtest::makeScratchDir("emptyProgramFolder").string());
  CQVViewApp app(process({L"QVView"}, empty));
  EXPECT_FALSE(app.InitInstance());
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].caption, L"Error");
  EXPECT_EQ(presenter.boxes[0].text, L"Cannot find libviewRes.so");
  // The mask 0xF0 keeps the icon bits of the box type and drops the button bits, so the check
  // holds whatever buttons the box has.
  EXPECT_EQ(presenter.boxes[0].type & 0xF0u, MB_ICONERROR);
  // The resources are loaded before the link server is started, so a failed load launches nothing.
  EXPECT_TRUE(launches.empty());
  // The log was opened before.
  EXPECT_TRUE(std::filesystem::exists(qvplatform::utf8FromWide(getBaseFolder()) + "/QVView.log"));
}

TEST_F(workbenchAppFixture_t, aStartWithoutModeReadsTheTableStartsTheLinkServerAndOpensTheWindow) {
  CQVViewApp app(process({L"QVView"}));
  EXPECT_TRUE(app.InitInstance());
  EXPECT_TRUE(presenter.boxes.empty());
  EXPECT_DOUBLE_EQ(app.tableSize.x, 205.0);
  EXPECT_DOUBLE_EQ(app.tableSize.y, 254.0);
  EXPECT_DOUBLE_EQ(app.tableSize.z, 135.0);
  EXPECT_EQ(qvplatform::utf8FromWide(app.getDataFolder()), dataFolder().string());
  EXPECT_EQ(qvplatform::utf8FromWide(app.getViewConfigPath()), (dataFolder() / "QVView.cfg").string());
  EXPECT_EQ(qvplatform::utf8FromWide(app.getSlicingConfigPath()), (dataFolder() / "Slicer.slccfg").string());
  EXPECT_TRUE(std::filesystem::is_directory(dataFolder()));
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].program, app.programFolder() + L"/qvUSB");
  EXPECT_TRUE(launches[0].arguments.empty());
  EXPECT_TRUE(launches[0].shown);
  EXPECT_EQ(applicationLogger(), &app.logger);
  // This log belongs to the slicing server mode; a plain start must not create it.
  EXPECT_FALSE(std::filesystem::exists(dataFolder() / "SlicerServer.log"));
  EXPECT_EQ(app.ExitInstance(), 0);
}

TEST_F(workbenchAppFixture_t, lowerCaseSSelectsTheSlicingServerAfterTheLinkServerStarted) {
  {
    // The inner block destroys the app before the checks below: the application logger must be
    // unset by then, and the log is read once the app is gone.
    CQVViewApp app(process({L"QVView", L"-s"}));
    EXPECT_FALSE(app.InitInstance());
    // InitInstance answers false here, but the launch has already been made: the mode is chosen
    // after the link server's start.
    EXPECT_EQ(launches.size(), 1u);
    EXPECT_EQ(app.ExitInstance(), 0);
  }
  EXPECT_EQ(applicationLogger(), nullptr);
  const std::string log = slicerLog();
  // Each argument is logged in its own quotes, the program name included.
  EXPECT_NE(log.find("Command line: \"QVView\" \"-s\"\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("-> Error: QVM file not specified.\r\n"), std::string::npos) << log;
  // The dialog was never shown, so its tray icon never came.
  EXPECT_EQ(tray.showCount, 0);
}

TEST_F(workbenchAppFixture_t, timeInCapitalsAndOtherWordsTakeNoModeAndOpenTheWindow) {
  const std::wstring cube = qvplatform::wideFromUtf8(qvtest::dataFile("cube_10mm.qvm").string());
  // The last line shows that an unknown word does not swallow the path after it: the cube is still
  // opened and gives the title.
  const std::vector<std::pair<std::vector<std::wstring>, std::wstring>> lines = {
      {{L"QVView", L"-TIME"}, L"Untitled"},
      {{L"QVView", L"-x"}, L"Untitled"},
      {{L"QVView", L"-TIME", cube}, L"cube_10mm.qvm"}};
  for (const auto& [line, title] : lines) {
    // Each line gets an app of its own, ended by ExitInstance before the next one starts.
    CQVViewApp app(process(line));
    ASSERT_TRUE(app.InitInstance()) << qvplatform::utf8FromWide(line.back());
    ASSERT_NE(app.frame(), nullptr);
    EXPECT_EQ(app.document()->GetTitle(), title);
    EXPECT_EQ(app.ExitInstance(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(dataFolder() / "SlicerServer.log"));
  EXPECT_TRUE(presenter.boxes.empty());
}

TEST_F(workbenchAppFixture_t, aMissingJobIsReportedBesideIt) {
  // The folder exists but the job in it is never made, so the log can be written beside the
  // missing file.
  const std::filesystem::path job = qvtest::makeScratchDir("jobs") / "gone.qvm";
  CQVViewApp app(process({L"QVView", L"-S", L"-s", qvplatform::wideFromUtf8(job.string()), L"-m", L"1"}));
  EXPECT_FALSE(app.InitInstance());
  // The log takes the job's name with another extension, gone.qvm giving gone.log. The whole
  // content is compared, so an extra line would fail too.
  EXPECT_EQ(workbenchAppFile(job.parent_path() / "gone.log"),
            "SLICERSERVERERROR\r\nError: QVM file " + job.string() + " doesn't exist.\r\n");
}

TEST_F(workbenchAppFixture_t, timeWithoutAJobThatOpensTakesNoModeAndOpensAnEmptyWindow) {
  const std::filesystem::path jobs = qvtest::makeScratchDir("timeJobs");
  std::ofstream(jobs / "broken.qvm") << "not a job";
  const std::wstring missing = qvplatform::wideFromUtf8((jobs / "gone.qvm").string());
  const std::wstring broken = qvplatform::wideFromUtf8((jobs / "broken.qvm").string());
  // Four ways to have no usable job: no path, a path to nothing, a file that is no job, and an
  // empty argument.
  const std::vector<std::vector<std::wstring>> lines = {
      {L"QVView", L"-time"}, {L"QVView", L"-time", missing}, {L"QVView", L"-time", broken}, {L"QVView", L"-time", L""}};
  for (const auto& line : lines) {
    CQVViewApp app(process(line));
    // Asked directly first, the mode refuses the line; InitInstance then has to fall through to
    // the window with the same arguments.
    EXPECT_FALSE(app.runTimeEstimateMode()) << qvplatform::utf8FromWide(line.back());
    ASSERT_TRUE(app.InitInstance()) << qvplatform::utf8FromWide(line.back());
    ASSERT_NE(app.frame(), nullptr);
    EXPECT_EQ(app.document()->GetTitle(), L"Untitled") << qvplatform::utf8FromWide(line.back());
    EXPECT_TRUE(app.document()->container().getModels().empty());
    EXPECT_EQ(app.ExitInstance(), 0);
  }
}

TEST_F(workbenchAppFixture_t, timeWithAJobThatDoesNotLoadShowsItsErrorOnce) {
  const std::filesystem::path broken = qvtest::makeScratchDir("timeJobs") / "broken.qvm";
  std::ofstream(broken) << "not a job";
  CQVViewApp app(process({L"QVView", L"-time", qvplatform::wideFromUtf8(broken.string())}));
  ASSERT_TRUE(app.InitInstance());
  ASSERT_NE(app.frame(), nullptr);
  EXPECT_EQ(app.document()->GetTitle(), L"Untitled");
  // Exactly one box: the refused mode and the window that opens after it must not both report the
  // same file.
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text,
            qvplatform::wideFromUtf8(broken.string()) + L"\nUnknown file format or incompatible with this version of QVview.");
  EXPECT_EQ(app.ExitInstance(), 0);
}

TEST_F(workbenchAppFixture_t, timeRunsModelInformationOnTheJobAndEnds) {
  // No link server answers there: the search ends at once and the parameter defaults time it.
  const std::string port = std::to_string(qvtest::unusedTestPort());
  // Set before the app exists, so that the search for a link server goes to the unused port.
  setenv("QV_LINK_SERVER_PORT", port.c_str(), 1);
  std::wstring layers;
  std::wstring dimensions;
  std::wstring estimate;
  // Bounds the wait to two minutes. When it runs out, the poll takes the texts as they are and
  // closes the dialog, so the test fails on its expectations and does not hang.
  QDeadlineTimer deadline(120000);
  QTimer poll;
  poll.setInterval(5);
  // InitInstance does not return while the modal dialog is open, so the dialog can only be read
  // and closed from a timer that fires inside its event loop.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<modelInfoDlg_t*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    // A positive estimate alone is not enough: as long as the text holds a "(", it is not taken as
    // final.
    const bool done = dialog->estimateSeconds() > 0 && dialog->estimateText().find(L'(') == std::wstring::npos;
    if (!done && !deadline.hasExpired()) return;
    layers = dialog->texts().layers;
    dimensions = dialog->texts().dimensions;
    estimate = dialog->estimateText();
    // Ends the modal loop and lets InitInstance return. The texts are copied before this, because
    // the dialog may not be there afterwards.
    dialog->accept();
  });
  poll.start();
  {
    // A path with blanks is one argument, opened whole.
    const std::filesystem::path job = qvtest::makeScratchDir("time jobs") / "cube of 10 mm.qvm";
    std::filesystem::copy_file(qvtest::dataFile("cube_10mm.qvm"), job);
    CQVViewApp app(process({L"QVView", L"-time", qvplatform::wideFromUtf8(job.string())}));
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitInstance(), 0);
    // The mode came after the link server's start, and no window was made.
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].program, app.programFolder() + L"/qvUSB");
    EXPECT_EQ(app.frame(), nullptr);
  }
  unsetenv("QV_LINK_SERVER_PORT");
  // 10 mm at the default 0.168 mm a layer.
  EXPECT_EQ(layers, L"60");
  EXPECT_EQ(dimensions, L"10.0 x 10.0 x 10.0 mm");
  EXPECT_NE(estimate.find(L" hh:mm "), std::wstring::npos) << qvplatform::utf8FromWide(estimate);
  EXPECT_EQ(estimate.find(L'('), std::wstring::npos) << qvplatform::utf8FromWide(estimate);
}
}  // namespace

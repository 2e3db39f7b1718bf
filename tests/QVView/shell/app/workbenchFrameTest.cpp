#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CMainFrame.h"
#include "CQVViewApp.h"
#include "CQVViewDoc.h"
#include "CQVViewView.h"
#include "buildDialog.h"
#include "buildManagerDlg.h"
#include "guiFakes.h"
#include "addCutsTool.h"
#include "glStateMirror.h"
#include "jobFilePreview.h"
#include "modelTools.h"
#include "messageBox.h"
#include "model3d.h"
#include "modelInfoDlg.h"
#include "screenshots.h"
#include "shellStandIns.h"
#include "sendZsFileCommand.h"
#include "sharedNames.h"
#include "testEnvironment.h"
#include "testPorts.h"
#include "textEncoding.h"
#include "viewCommands.h"
#include "userFolders.h"
#include "viewFixtures.h"
#include "waitUntil.h"

namespace {

struct frameLaunch_t {
  std::wstring program;
  std::vector<std::wstring> arguments;
  bool shown;
};

std::wstring frameTestWide(const std::filesystem::path& path) { return qvplatform::wideFromUtf8(path.string()); }

// The test programs share one X server without a window manager, and each window one of
// them shows takes the X focus, which Qt turns into the deactivation of the window that had
// it, at any moment. While one of these is held, the X server's focus changes reach no window
// of this process: the test alone says which window is active, as a window manager would.
class heldXFocusEvents_t : public QAbstractNativeEventFilter {
 public:
  heldXFocusEvents_t() { QCoreApplication::instance()->installNativeEventFilter(this); }
  ~heldXFocusEvents_t() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
  heldXFocusEvents_t(const heldXFocusEvents_t&) = delete;
  heldXFocusEvents_t& operator=(const heldXFocusEvents_t&) = delete;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t") return false;
    // The event's first byte is its X protocol code, the top bit saying it was sent by a client.
    const int code = *static_cast<const unsigned char*>(message) & 0x7f;
    constexpr int focusIn = 9, focusOut = 10;
    return code == focusIn || code == focusOut;
  }
};

// Qt's queued work (posted build messages, shell answers) runs until the condition holds.
bool frameEventsUntil(const std::function<bool()>& condition) {
  return qvtest::waitUntil([&] {
    QApplication::processEvents();
    return condition();
  });
}

struct frameFixture_t : ::testing::Test {
  workbenchProcess_t process(std::vector<std::wstring> arguments, std::wstring folder = {}) {
    workbenchProcess_t made;
    made.arguments = std::move(arguments);
    made.programFolder = folder.empty() ? frameTestWide(qvplatform::programFolder()) : folder;
    made.launcher = [this](const std::wstring& program, const std::vector<std::wstring>& arguments, bool shown) {
      launches.push_back({program, arguments, shown});
      return true;
    };
    made.tray = &tray;
    return made;
  }
  std::unique_ptr<CQVViewApp> start(std::vector<std::wstring> arguments = {L"QVView"}, std::wstring folder = {}) {
    auto app = std::make_unique<CQVViewApp>(process(std::move(arguments), std::move(folder)));
    EXPECT_TRUE(app->InitInstance());
    launches.clear();
    return app;
  }

  qvtest::recordingPresenter_t presenter;
  qvtest::recordingTrayIcon_t tray;
  qvtest::recordingChooser_t chooser;
  qvtest::recordingShellOpener_t opener;
  std::vector<frameLaunch_t> launches;
};

TEST_F(frameFixture_t, aCommandGoesToTheFirstThatListsItAndOneListedByNobodyIsDisabled) {
  auto app = start();
  CMainFrame& frame = *app->frame();
  EXPECT_FALSE(frame.commandEnabled(12345));
  // Wireframe is the view's and a menu item of the frame: the view takes it.
  frame.routeCommand(viewCommand::wireframe);
  EXPECT_TRUE(app->view()->drawStyle().showWireframe);
  EXPECT_FALSE(app->view()->drawStyle().showShadedModels);
  frame.routeCommand(viewCommand::solid);
  EXPECT_TRUE(app->view()->drawStyle().showShadedModels);
  // The document's rules: the exports and Build Model need a model.
  EXPECT_FALSE(frame.commandEnabled(CQVViewDoc::idExportStl));
  app->document()->container().addModel(viewfix::boxModel({10, 10, 0}, {10, 10, 10}));
  app->document()->refreshModelsInfo();
  frame.updateCommands();
  EXPECT_TRUE(frame.commandEnabled(CQVViewDoc::idExportStl));
  EXPECT_TRUE(frame.action(CQVViewDoc::idExportOldVersion)->isEnabled());
  EXPECT_TRUE(frame.buildModelButton()->isEnabled());
  // The application's own commands.
  EXPECT_TRUE(frame.commandEnabled(CQVViewApp::idAppAbout));
}

TEST_F(frameFixture_t, theRecentListKeepsTheNewestEightAndComesBackAfterARestart) {
  const std::filesystem::path folder = qvtest::makeScratchDir("recentJobs");
  std::vector<std::wstring> paths;
  for (int i = 1; i <= 9; ++i) paths.push_back(frameTestWide(folder / ("job" + std::to_string(i) + ".qvm")));
  {
    auto app = start();
    for (const std::wstring& path : paths) app->addRecentFile(path);
    ASSERT_EQ(app->recentFiles().size(), 8u);
    EXPECT_EQ(app->recentFiles().front(), paths[8]);
    EXPECT_EQ(app->recentFiles().back(), paths[1]);
    app->addRecentFile(paths[3]);
    EXPECT_EQ(app->recentFiles().front(), paths[3]);
    EXPECT_EQ(app->recentFiles().size(), 8u);
  }
  auto again = start();
  ASSERT_EQ(again->recentFiles().size(), 8u);
  EXPECT_EQ(again->recentFiles().front(), paths[3]);
  EXPECT_EQ(again->recentFiles()[1], paths[8]);
}

// The items of the File menu's recent-file list, first one first.
std::vector<QAction*> frameRecentItems(CMainFrame& frame) {
  std::vector<QAction*> items;
  for (QAction* top : frame.menuBar()->actions())
    if (top->menu() != nullptr && top->text() == QStringLiteral("&File"))
      for (QAction* item : top->menu()->actions())
        if (item->text().startsWith(QLatin1Char('&')) && item->text().at(1).isDigit()) items.push_back(item);
  return items;
}

// A job named relative to the working folder on the command line, then the same job under other
// names: one entry by its full path, in the list, the menu and the profile after a restart.
TEST_F(frameFixture_t, theRecentListHoldsEveryFileOnceByItsFullPath) {
  const std::filesystem::path folder = qvtest::makeScratchDir("recentFull");
  std::filesystem::create_directory(folder / "other");
  std::filesystem::copy_file(qvtest::dataFile("cube_10mm.qvm"), folder / "cube_10mm.qvm");
  const std::wstring full = frameTestWide(folder / "cube_10mm.qvm");
  {
    const qvtest::workingFolder_t inFolder(folder);
    auto app = start({L"QVView", L"cube_10mm.qvm"});
    ASSERT_EQ(app->document()->container().getModels().size(), 1u);
    EXPECT_EQ(app->document()->GetPathName(), full);
    EXPECT_EQ(app->recentFiles(), std::vector<std::wstring>{full});
    for (const std::wstring& name : {std::wstring(L"./cube_10mm.qvm"), std::wstring(L"other/../cube_10mm.qvm"), full}) {
      ASSERT_TRUE(app->openDocumentFile(name)) << qvplatform::utf8FromWide(name);
      EXPECT_EQ(app->recentFiles(), std::vector<std::wstring>{full}) << qvplatform::utf8FromWide(name);
    }
    const std::vector<QAction*> items = frameRecentItems(*app->frame());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->text(), QStringLiteral("&1 ") + QString::fromStdWString(full));
  }
  // Started elsewhere, the entry still names the same file and opens it.
  auto again = start();
  EXPECT_EQ(again->recentFiles(), std::vector<std::wstring>{full});
  const std::vector<QAction*> items = frameRecentItems(*again->frame());
  ASSERT_EQ(items.size(), 1u);
  items[0]->trigger();
  EXPECT_EQ(again->document()->GetPathName(), full);
  EXPECT_EQ(again->document()->container().getModels().size(), 1u);
  EXPECT_TRUE(presenter.boxes.empty());
}

TEST_F(frameFixture_t, modelFileErrorsAreReportedOnceWithTheWarningIcon) {
  auto app = start();
  qvModelsContainer loaded;
  loaded.addModel(viewfix::boxModel({0, 0, 0}, {5, 5, 5}));
  loaded.addModel(viewfix::boxModel({10, 0, 0}, {5, 5, 5}));
  const struct {
    std::vector<bool> errors;
    size_t boxes;
  } cases[] = {{{false, false}, 0}, {{false, true}, 1}, {{true, true}, 1}};
  for (const auto& each : cases) {
    presenter.boxes.clear();
    auto models = loaded.getModels();
    for (size_t i = 0; i < models.size(); ++i) models[i]->setSourceHadErrors(each.errors[i]);
    app->frame()->reportModelFileErrors(loaded);
    ASSERT_EQ(presenter.boxes.size(), each.boxes);
    if (each.boxes == 1) {
      EXPECT_EQ(presenter.boxes[0].text, L"Source file contained errors.\nFile was processed.");
      EXPECT_EQ(presenter.boxes[0].type & 0xF0u, MB_ICONWARNING);
    }
  }
}

TEST_F(frameFixture_t, everyShowingOfTheServiceCommandsAppendsFiveItems) {
  auto app = start();
  const qsizetype before = app->frame()->toolsMenu()->actions().size();
  app->showServiceCommands();
  app->showServiceCommands();
  const auto items = app->frame()->toolsMenu()->actions();
  ASSERT_EQ(items.size(), before + 10);
  EXPECT_TRUE(app->serviceFlag);
  const QStringList expected = {"Slicing C&onfiguration...", "View &ZS File...", "Send ZS &File...",
                                "&Build Manager...", "Mi&rror Model"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(items[before + i]->text().section('\t', 0, 0), expected[i]);
    EXPECT_EQ(items[before + 5 + i]->text().section('\t', 0, 0), expected[i]);
  }
}

TEST_F(frameFixture_t, theHelpOpensTheManualOrSaysWhyNot) {
  auto app = start();
  const std::wstring manual = app->programFolder() + L"/QVview.pdf";
  const struct {
    int result;
    int answer;
    size_t opens;
    std::wstring box;
  } cases[] = {{shellOpenDone, IDOK, 1, L""},
               {shellOpenNoProgram, IDYES, 2, L"The help file is in PDF format"},
               {shellOpenNoProgram, IDNO, 1, L"The help file is in PDF format"},
               {shellOpenFailed, IDOK, 1, L"Cannot open the help file: " + manual}};
  for (const auto& each : cases) {
    opener.requests.clear();
    presenter.boxes.clear();
    opener.result = each.result;
    if (!each.box.empty()) presenter.script({each.answer});
    app->frame()->routeCommand(CQVViewApp::idHelp);
    frameEventsUntil([&] { return opener.requests.size() >= each.opens; });
    ASSERT_EQ(opener.requests.size(), each.opens) << each.result;
    EXPECT_EQ(opener.requests[0].target, manual);
    EXPECT_TRUE(opener.requests[0].maximised);
    if (each.box.empty()) {
      EXPECT_TRUE(presenter.boxes.empty());
    } else {
      ASSERT_EQ(presenter.boxes.size(), 1u);
      EXPECT_EQ(presenter.boxes[0].text.rfind(each.box, 0), 0u);
    }
    if (each.opens == 2) {
      EXPECT_EQ(opener.requests[1].target, CQVViewApp::pdfReaderPage);
    }
  }
}

// A tool of poppler-utils run on the guide: its exit code and what it printed.
std::pair<int, QString> frameRunPdfTool(const QString& tool, const QStringList& arguments) {
  QProcess process;
  process.start(tool, arguments);
  if (!process.waitForFinished(60000)) return {-1, process.errorString()};
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAllStandardOutput())};
}

// The user guide lies beside the workbench, written from its source: the Help Topics item
// opens that file, a PDF whose text holds every section of the source and that shows every
// picture the source names.
TEST_F(frameFixture_t, helpTopicsOpensTheUserGuideBesideTheWorkbench) {
  auto app = start();
  app->frame()->routeCommand(CQVViewApp::idHelpIndex);
  frameEventsUntil([&] { return !opener.requests.empty(); });
  ASSERT_EQ(opener.requests.size(), 1u);
  EXPECT_EQ(opener.requests[0].folder, app->programFolder());
  const QString guide = QString::fromStdWString(opener.requests[0].target);
  EXPECT_EQ(guide.toStdString(), (qvplatform::programFolder() / "QVview.pdf").string());

  std::ifstream source(QV_MANUAL_SOURCE);
  QStringList sections;
  int pictures = 0;
  for (std::string line; std::getline(source, line);) {
    if (line.rfind("#", 0) == 0) sections << QString::fromStdString(line).section(' ', 1).simplified();
    if (line.rfind("![", 0) == 0) ++pictures;
  }
  for (const char* needed : {"Opening and placing models", "The view and its tools", "Cuts and chops",
                             "Building a model", "Service commands", "Printers and their status",
                             "The control program", "The network options"})
    EXPECT_TRUE(sections.contains(QString::fromLatin1(needed))) << needed;

  // pdftotext reads only a well-formed PDF.
  const auto [textExit, text] = frameRunPdfTool(QStringLiteral("pdftotext"), {guide, QStringLiteral("-")});
  ASSERT_EQ(textExit, 0) << text.toStdString();
  const QString words = text.simplified();
  for (const QString& section : sections) EXPECT_TRUE(words.contains(section)) << section.toStdString();
  const auto [imagesExit, images] = frameRunPdfTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), guide});
  ASSERT_EQ(imagesExit, 0);
  EXPECT_GT(pictures, 0);
  EXPECT_EQ(images.count(QStringLiteral(" image ")), pictures) << images.toStdString();
}

TEST_F(frameFixture_t, networkOptionsSayWhenTheLibraryIsMissingAndCallAndReleaseIt) {
  // A program folder of the resources and, the second time, the stand-in library.
  const std::filesystem::path folder = qvtest::makeScratchDir("networkOptionsFolder");
  std::filesystem::copy_file(qvplatform::programFolder() / "libviewRes.so", folder / "libviewRes.so");
  const std::filesystem::path calls = folder / "calls.txt";
  setenv("QV_NETWORK_OPTIONS_CALLS", calls.string().c_str(), 1);
  auto app = start({L"QVView"}, frameTestWide(folder));
  app->showNetworkOptions();
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"libqvmNetworkOptions.so is missing. Cannot change network options.");
  EXPECT_EQ(presenter.boxes[0].type & 0xF0u, MB_ICONERROR);

  std::filesystem::copy_file(QV_NETWORK_OPTIONS_STAND_IN, folder / "libqvmNetworkOptions.so");
  app->showNetworkOptions();
  EXPECT_EQ(presenter.boxes.size(), 1u);
  std::ifstream in(calls);
  const std::string recorded{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(recorded, "called\n");
  const std::string library = (folder / "libqvmNetworkOptions.so").string();
  EXPECT_EQ(dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "released";
  unsetenv("QV_NETWORK_OPTIONS_CALLS");
}

TEST_F(frameFixture_t, theSiblingProgramsStartWithTheirArguments) {
  auto app = start();
  app->frame()->routeCommand(CMainFrame::idRunControlProgram);
  app->frame()->routeCommand(CMainFrame::idRunStatusProgram);
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[0].program, app->programFolder() + L"/QVMove");
  EXPECT_TRUE(launches[0].arguments.empty());
  EXPECT_TRUE(launches[0].shown);
  EXPECT_EQ(launches[1].program, getStatusProgramPath());
  EXPECT_TRUE(launches[1].arguments.empty());
}

struct frameBuildsFixture_t : frameFixture_t {
  frameBuildsFixture_t() {
    app = start();
    app->builds.factory = [](const buildRequest_t& request, buildEnvironment_t environment) {
      return std::make_unique<qvtest::standInBuild_t>(request, std::move(environment));
    };
  }
  qvtest::standInBuild_t* startBuild(const std::wstring& status) {
    auto* build = static_cast<qvtest::standInBuild_t*>(app->startBuild(buildRequest_t()));
    build->statusText = status;
    return build;
  }
  std::wstring pane(int number) { return app->frame()->mainStatusBar()->paneText(number); }

  std::unique_ptr<CQVViewApp> app;
};

TEST_F(frameBuildsFixture_t, paneTwoShowsTheCountOrTheBuildsStatus) {
  CMainFrame& frame = *app->frame();
  qvtest::standInBuild_t* first = startBuild(L"10% layer 3");
  frame.showPreparingText();
  EXPECT_EQ(pane(2), L"Preparing Slicer...");
  qvtest::standInBuild_t* second = startBuild(L"50% layer 9");
  frame.updateBuildCount(first);
  EXPECT_EQ(pane(2), L"2 Active Slicing Jobs");
  frame.updateBuildCount(second);
  EXPECT_EQ(pane(2), L"2 Active Slicing Jobs");
  frame.mainStatusBar()->setPaneText(2, L"");
  frame.showPreparingText();
  EXPECT_EQ(pane(2), L"") << "not with two builds";

  // The first ends: its box, then the removal's 33072 clears the pane until the other's next.
  first->release.set();
  frame.updateBuildCount(first);
  frame.onBuildCompleted(first);
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"Slicing is completed.");
  EXPECT_EQ(presenter.boxes[0].type & 0xF0u, MB_ICONINFORMATION);
  EXPECT_TRUE(frameEventsUntil([&] { return pane(2).empty(); }));
  frame.updateBuildCount(second);
  EXPECT_EQ(pane(2), L"50% layer 9");
  // A message of a build already removed clears the pane.
  frame.updateBuildCount(first);
  EXPECT_EQ(pane(2), L"");

  second->release.set();
  frame.onBuildCancelled(second);
  ASSERT_EQ(presenter.boxes.size(), 2u);
  EXPECT_EQ(presenter.boxes[1].text, L"Slicing was cancelled.");
  EXPECT_EQ(presenter.boxes[1].type & 0xF0u, MB_ICONINFORMATION);

  qvtest::standInBuild_t* failing = startBuild(L"");
  failing->errorText = L"The slicer stopped.";
  failing->release.set();
  frame.onBuildRemoved(failing);
  ASSERT_EQ(presenter.boxes.size(), 3u);
  EXPECT_EQ(presenter.boxes[2].text, L"The slicer stopped.");
  EXPECT_EQ(presenter.boxes[2].type & 0xF0u, MB_ICONERROR);
  EXPECT_TRUE(app->getBuildList().empty());
}

TEST_F(frameFixture_t, theBarsKeepTheirPlacesThroughResizesAndTheFunctionsBarToggles) {
  auto app = start();
  CMainFrame& frame = *app->frame();
  frame.showNormal();
  const std::vector<int> edges = frame.mainStatusBar()->paneRightEdges();
  ASSERT_EQ(edges.size(), 4u);
  for (size_t i = 1; i < edges.size(); ++i) EXPECT_LT(edges[i - 1], edges[i]);
  // Pane 2 holds 83 blanks, pane 1 35.
  EXPECT_GT(edges[2] - edges[1], edges[1] - edges[0]);
  for (const QSize size : {QSize(900, 600), QSize(1400, 700)}) {
    frame.resize(size);
    ASSERT_TRUE(frameEventsUntil([&] { return frame.width() == size.width(); }));
    QToolBar* bar = frame.dialogBar();
    EXPECT_EQ(frame.toolBarArea(bar), Qt::TopToolBarArea);
    EXPECT_GE(bar->geometry().right(), frame.width() - 12) << "the dialog bar fills the rest of its row";
  }
  QAction* toggle = frame.action(CMainFrame::idToggleFunctionsBar);
  frame.updateCommands();
  EXPECT_TRUE(toggle->isChecked());
  frame.routeCommand(CMainFrame::idToggleFunctionsBar);
  EXPECT_FALSE(frame.functionsBar()->isVisible());
  EXPECT_FALSE(toggle->isChecked());
  frame.routeCommand(CMainFrame::idToggleFunctionsBar);
  EXPECT_TRUE(frame.functionsBar()->isVisible());
  EXPECT_TRUE(toggle->isChecked());
}

// The tool's position pane shows its readouts whole, at one width however the numbers change;
// a readout longer than usual widens it rather than being cut.
TEST_F(frameFixture_t, theToolPositionPaneShowsItsReadoutWholeAtOneWidth) {
  auto app = start();
  CMainFrame& frame = *app->frame();
  frame.resize(1200, 700);
  frame.show();
  qvMainStatusBar_t* bar = frame.mainStatusBar();
  auto* pane = qobject_cast<QLabel*>(bar->childAt(bar->paneRightEdges()[1] - 3, bar->height() / 2));
  ASSERT_NE(pane, nullptr);
  const auto shownWhole = [&](const std::wstring& text, int& width) {
    frame.setStatusPane1Text(text);
    frameEventsUntil([&] { return !bar->layout()->geometry().isEmpty(); });
    QApplication::processEvents();
    width = pane->width();
    return pane->contentsRect().width() >= pane->fontMetrics().horizontalAdvance(QString::fromStdWString(text));
  };
  int usualWidth = 0;
  for (const wchar_t* text : {L"5.0x3.2x0.0mm", L"264.6x162.7x0.0mm", L"-264.6x-162.7x-100.0mm", L"-10.42x-6.41x-3.94\""}) {
    int width = 0;
    EXPECT_TRUE(shownWhole(text, width)) << qvplatform::utf8FromWide(text);
    if (usualWidth == 0) usualWidth = width;
    EXPECT_EQ(width, usualWidth) << qvplatform::utf8FromWide(text);
  }
  int width = 0;
  EXPECT_TRUE(shownWhole(L"-26400.6x-16200.7x-10000.0mm", width));
  EXPECT_GT(width, usualWidth);
  qvtest::saveScreenshot(&frame, "workbench-status-bar-position");
}

TEST_F(frameFixture_t, theWorkbenchShowsTheCubeAndTheAboutBox) {
  auto app = start({L"QVView", frameTestWide(qvtest::dataFile("cube_10mm.qvm"))});
  CMainFrame& frame = *app->frame();
  EXPECT_TRUE(frame.isMaximized() || frame.windowState().testFlag(Qt::WindowMaximized));
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("cube_10mm.qvm - QVview"));
  EXPECT_EQ(app->document()->container().getModels().size(), 1u);
  frame.resize(1100, 760);
  frameEventsUntil([&] { return app->view()->isCreated(); });
  qvtest::saveScreenshot(&frame, "workbench");
  auto about = app->makeAboutDialog();
  EXPECT_EQ(about->windowTitle(), QString::fromStdWString(L"About QVview\u2122 Version 3.00"));
  about->show();
  qvtest::saveScreenshot(about.get(), "about");
}

TEST_F(frameFixture_t, withoutAnArgumentTheDocumentIsUntitled) {
  auto app = start();
  EXPECT_EQ(app->frame()->windowTitle(), QStringLiteral("Untitled - QVview"));
}

}  // namespace

namespace {

TEST_F(frameFixture_t, anStlSavedAsQvmOpensAgainWithItsModelsPreviewAndConfiguration) {
  const std::filesystem::path folder = qvtest::makeScratchDir("roundTrip");
  const std::filesystem::path stl = folder / "boxes.stl";
  std::filesystem::copy_file(qvtest::dataFile("stl_nested_boxes_cavity.stl"), stl);
  auto app = start();
  CMainFrame& frame = *app->frame();
  frame.resize(800, 600);
  frame.show();
  ASSERT_TRUE(frameEventsUntil([&] { return app->view()->isCreated(); }));
  app->slicingConfig.materials.value.front().thickness = 0.25;
  ASSERT_TRUE(app->openDocumentFile(frameTestWide(stl)));
  CQVViewDoc& doc = *app->document();
  EXPECT_TRUE(doc.openedFromStl());
  EXPECT_TRUE(doc.IsModified());
  const size_t models = doc.container().getModels().size();
  ASSERT_GT(models, 0u);
  chooser.fileAnswers.push_back(frameTestWide(folder / "boxes.qvm"));
  frame.routeCommand(CQVViewDoc::idFileSave);
  EXPECT_EQ(doc.GetPathName(), frameTestWide(folder / "boxes.qvm"));
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(app->recentFiles().front(), frameTestWide(folder / "boxes.qvm"));
  imageBuffer_t picture;
  ASSERT_TRUE(readJobFilePreview(frameTestWide(folder / "boxes.qvm"), picture));
  const QImage decoded = QImage::fromData(picture.bytes.get(), int(picture.size));
  EXPECT_EQ(decoded.size(), QSize(192, 192));
  ASSERT_TRUE(app->openDocumentFile(frameTestWide(folder / "boxes.qvm")));
  EXPECT_EQ(doc.container().getModels().size(), models);
  EXPECT_FALSE(doc.openedFromStl());
  EXPECT_TRUE(doc.container().hasOwnSlicingConfig());
  EXPECT_DOUBLE_EQ(doc.container().slicingConfig().materials.value.front().thickness, 0.25);
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("boxes.qvm - QVview"));
}

}  // namespace

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "windowHelpers.h"
#include "zsViewerDlg.h"

namespace {

// Answers the open dialog of askModelFileName once it shows: the unit button (0: none), then
// the file with Open, or Cancel.
void frameAnswerOpenDialog(int unitButton, const std::filesystem::path& file, bool ok) {
  // Looks again on every turn of the event loop until the dialog shows, then answers once.
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, poll, [=] {
    QFileDialog* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = qobject_cast<QFileDialog*>(widget); found != nullptr && found->isVisible()) dialog = found;
    if (dialog == nullptr) return;
    poll->stop();
    poll->deleteLater();
    if (unitButton != 0) qobject_cast<QRadioButton*>(findControl(dialog, unitButton))->click();
    if (!ok) {
      dialog->reject();
      return;
    }
    dialog->setDirectory(QString::fromStdString(file.parent_path().string()));
    dialog->selectFile(QString::fromStdString(file.filename().string()));
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
  });
  poll->start(5);
}

TEST_F(frameFixture_t, theUnitChoiceIsStoredOnlyWhenItChangedAndNeverOnCancel) {
  const std::filesystem::path folder = qvtest::makeScratchDir("unitChoice");
  const std::filesystem::path part = folder / "part.stl";
  std::ofstream(part) << "solid x\nendsolid x\n";
  auto app = start();
  const std::filesystem::path config = qvplatform::utf8FromWide(app->getViewConfigPath());
  app->viewConfig.stlOpenUnits.value = 2;
  std::filesystem::remove(config);

  // Cancel after choosing inch: nothing stored.
  frameAnswerOpenDialog(6004, part, false);
  EXPECT_EQ(app->askModelFileName(L""), L"");
  EXPECT_EQ(app->viewConfig.stlOpenUnits.value, 2);
  EXPECT_FALSE(std::filesystem::exists(config));

  // OK without a change: the path, nothing stored.
  frameAnswerOpenDialog(0, part, true);
  EXPECT_EQ(app->askModelFileName(L""), frameTestWide(part));
  EXPECT_FALSE(std::filesystem::exists(config));

  // OK after choosing inch: stored and saved.
  frameAnswerOpenDialog(6004, part, true);
  EXPECT_EQ(app->askModelFileName(L""), frameTestWide(part));
  EXPECT_EQ(app->viewConfig.stlOpenUnits.value, 1);
  ASSERT_TRUE(std::filesystem::exists(config));
  qvViewConfig_t saved;
  saved.load(app->getViewConfigPath());
  EXPECT_EQ(saved.stlOpenUnits.value, 1);
}

// The workbench's window shown and active, its view made and holding the focus, as the tools
// and the window's keys need.
bool frameShownWithViewFocused(CQVViewApp& app) {
  app.frame()->resize(900, 640);
  app.frame()->show();
  if (!frameEventsUntil([&] { return app.view()->isCreated(); })) return false;
  // Test programs sharing one X server take the focus from each other: asked again until held.
  return frameEventsUntil([&] {
    if (QApplication::focusWidget() == app.view()) return true;
    app.frame()->activateWindow();
    QApplication::setActiveWindow(app.frame());
    app.view()->setFocus(Qt::OtherFocusReason);
    return false;
  });
}

// The shown ZS Viewer dialog of the workbench, or null.
QWidget* frameZsViewerDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (dynamic_cast<zsViewerDlg_t*>(widget) != nullptr && widget->isVisible()) return widget;
  return nullptr;
}

// A ZS file of two layers in the folder.
std::filesystem::path frameBracketZs(const std::filesystem::path& folder) {
  const std::filesystem::path zs = folder / "bracket.zs";
  std::ofstream(zs) << "$ 6000 14000 8000 17000 0 500 500 100000 bracket\n"
                       "@ 500\nT 4\nP 0\nL 2000 2000\nP 1\nL 3000 2000 \n#\n\n"
                       "@ 500\nT 0\nP 0\nL 14000 12700\nP 1\nL 14000 2000 \n#\n\n$\n";
  return zs;
}

// The models' box of the document, to tell two documents apart.
std::pair<size_t, double> frameModelsShape(CQVViewApp& app) {
  const qvModelsContainer& models = app.document()->container();
  const box3d_t box = models.getBoundingBox();
  return {models.getModels().size(), box.isEmpty() ? 0.0 : box.maxCorner().x};
}

// The selected models moved 30 mm along X as the Move tool moves them: one edit.
void frameMoveEverything(CQVViewApp& app) {
  CQVViewView& view = *app.view();
  view.runCommand(viewCommand::selectAll);
  view.runCommand(viewCommand::moveModel);
  dynamic_cast<qvMoveModelFunction_t&>(view.tool(moveModelTool)).moveSelection({30, 0, 0});
  view.onModelsChanged(true, true);
  view.runCommand(viewCommand::select);
}

bool frameCommandEnabled(CQVViewApp& app, int command) {
  app.frame()->updateCommands();
  return app.frame()->commandEnabled(command);
}

// The models' history belongs to the document shown: after New, Open (a job, an STL file, a ZS
// file) or a recent file, with the former document's edit discarded, nothing can be undone or
// redone until this document's first edit, and Undo and Redo walk this document's edits only;
// a save then writes this document's own models.
TEST_F(frameFixture_t, theModelHistoryIsTheShownDocumentsOwn) {
  const std::filesystem::path folder = qvtest::makeScratchDir("ownHistory");
  std::filesystem::copy_file(qvtest::dataFile("cube_10mm.qvm"), folder / "cube.qvm");
  std::filesystem::copy_file(qvtest::dataFile("qvm_v2_three_models.qvm"), folder / "three.qvm");
  std::filesystem::copy_file(qvtest::dataFile("stl_bar_standing_upright.stl"), folder / "bar.stl");
  const std::filesystem::path zs = frameBracketZs(folder);
  enum road_t { byNew, byOpen, byOpenStl, byOpenZs, byRecentFile };
  const struct {
    const char* name;
    road_t road;
    size_t models;
  } roads[] = {{"File > New", byNew, 0},           {"File > Open of a job", byOpen, 3},
               {"File > Open of an STL file", byOpenStl, 1}, {"View ZS File", byOpenZs, 0},
               {"a recent file", byRecentFile, 3}};
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    std::filesystem::copy_file(folder / "three.qvm", folder / "job.qvm", std::filesystem::copy_options::overwrite_existing);
    const std::wstring job = frameTestWide(folder / "job.qvm");
    // The recent list holds the job once the job has been open.
    if (road.road == byRecentFile) {
      auto earlier = start({L"QVView", job});
      earlier.reset();
    }
    auto app = start({L"QVView", frameTestWide(folder / "cube.qvm")});
    ASSERT_TRUE(frameShownWithViewFocused(*app));
    EXPECT_FALSE(frameCommandEnabled(*app, viewCommand::undo)) << "a start with a file";
    frameMoveEverything(*app);
    ASSERT_TRUE(frameCommandEnabled(*app, viewCommand::undo));
    ASSERT_TRUE(app->document()->IsModified());
    presenter.boxes.clear();
    presenter.script({IDNO});
    switch (road.road) {
      case byNew:
        app->frame()->routeCommand(CMainFrame::idNew);
        break;
      case byOpen:
        ASSERT_TRUE(app->openDocumentFile(job));
        break;
      case byOpenStl:
        ASSERT_TRUE(app->openDocumentFile(frameTestWide(folder / "bar.stl")));
        break;
      case byOpenZs:
        app->showServiceCommands();
        chooser.fileAnswers.push_back(frameTestWide(zs));
        app->frame()->routeCommand(CQVViewApp::idViewZsFile);
        break;
      case byRecentFile:
        frameRecentItems(*app->frame()).at(1)->trigger();
        break;
    }
    ASSERT_EQ(presenter.boxes.size(), 1u) << "the question about the cube's changes";
    const std::pair<size_t, double> opened = frameModelsShape(*app);
    ASSERT_EQ(opened.first, road.models);
    EXPECT_FALSE(frameCommandEnabled(*app, viewCommand::undo));
    EXPECT_FALSE(frameCommandEnabled(*app, viewCommand::redo));
    app->view()->runCommand(viewCommand::undo);
    EXPECT_EQ(frameModelsShape(*app), opened) << "the cube came back";
    EXPECT_EQ(app->document()->IsModified(), road.road == byOpenStl);
    if (road.models == 0) continue;

    // This document's own edits come and go; the first undo leads back to it as it opened.
    frameMoveEverything(*app);
    EXPECT_TRUE(frameCommandEnabled(*app, viewCommand::undo));
    app->view()->runCommand(viewCommand::undo);
    EXPECT_EQ(frameModelsShape(*app), opened);
    EXPECT_FALSE(frameCommandEnabled(*app, viewCommand::undo));
    EXPECT_TRUE(frameCommandEnabled(*app, viewCommand::redo));
    app->view()->runCommand(viewCommand::redo);
    const std::pair<size_t, double> moved = frameModelsShape(*app);
    EXPECT_NEAR(moved.second, opened.second + 30, 1e-6);
    if (road.road == byOpenStl) continue;
    app->frame()->routeCommand(CQVViewDoc::idFileSave);
    EXPECT_FALSE(app->document()->IsModified());
    ASSERT_TRUE(app->openDocumentFile(job));
    const std::pair<size_t, double> reopened = frameModelsShape(*app);
    EXPECT_EQ(reopened.first, 3u);
    EXPECT_NEAR(reopened.second, moved.second, 1e-3);
  }
}

// A file of the recent list that is gone: the list drops it and a box names it, before any
// question about the shown job, which stays with its changes. A damaged job there: after the
// question, the open fails with a box that names it and the shown job stays as well.
TEST_F(frameFixture_t, aRecentFileThatDoesNotOpenLeavesTheShownJobAsItWas) {
  const std::filesystem::path folder = qvtest::makeScratchDir("recentGone");
  std::filesystem::copy_file(qvtest::dataFile("cube_10mm.qvm"), folder / "gone.qvm");
  std::filesystem::copy_file(qvtest::dataFile("cube_10mm.qvm"), folder / "damaged.qvm");
  std::filesystem::copy_file(qvtest::dataFile("qvm_v2_three_models.qvm"), folder / "three.qvm");
  const std::wstring gone = frameTestWide(folder / "gone.qvm");
  const std::wstring damaged = frameTestWide(folder / "damaged.qvm");
  const std::wstring three = frameTestWide(folder / "three.qvm");
  auto app = start({L"QVView", gone});
  ASSERT_TRUE(frameShownWithViewFocused(*app));
  ASSERT_TRUE(app->openDocumentFile(damaged));
  ASSERT_TRUE(app->openDocumentFile(three));
  ASSERT_EQ(app->recentFiles(), (std::vector<std::wstring>{three, damaged, gone}));
  frameMoveEverything(*app);
  const std::pair<size_t, double> edited = frameModelsShape(*app);
  ASSERT_EQ(app->frame()->windowTitle(), QStringLiteral("three.qvm * - QVview"));
  std::filesystem::remove(folder / "gone.qvm");
  std::ofstream(folder / "damaged.qvm", std::ios::trunc) << "solid cut short";

  const auto expectShownJobKept = [&] {
    EXPECT_EQ(frameModelsShape(*app), edited);
    EXPECT_TRUE(app->document()->IsModified());
    EXPECT_EQ(app->document()->GetPathName(), three);
    EXPECT_EQ(app->frame()->windowTitle(), QStringLiteral("three.qvm * - QVview"));
    EXPECT_TRUE(frameCommandEnabled(*app, viewCommand::undo));
  };
  presenter.boxes.clear();
  frameRecentItems(*app->frame()).at(2)->trigger();
  ASSERT_EQ(presenter.boxes.size(), 1u) << "no question for a file that is gone";
  EXPECT_EQ(presenter.boxes[0].text, gone + L"\nThe file does not exist.");
  EXPECT_EQ(presenter.boxes[0].type & 0xF0u, MB_ICONERROR);
  EXPECT_EQ(app->recentFiles(), (std::vector<std::wstring>{three, damaged}));
  EXPECT_EQ(frameRecentItems(*app->frame()).size(), 2u);
  expectShownJobKept();

  presenter.boxes.clear();
  presenter.script({IDNO});
  frameRecentItems(*app->frame()).at(1)->trigger();
  ASSERT_EQ(presenter.boxes.size(), 2u);
  EXPECT_EQ(presenter.boxes[0].text, L"Save changes to three.qvm?");
  EXPECT_EQ(presenter.boxes[1].text, damaged + L"\nUnknown file format or incompatible with this version of QVview.");
  EXPECT_EQ(app->recentFiles(), (std::vector<std::wstring>{three, damaged})) << "a damaged file stays listed";
  expectShownJobKept();
  // The same from the command line: the workbench starts with an empty document.
  auto again = start({L"QVView", gone});
  EXPECT_EQ(again->document()->GetTitle(), L"Untitled");
  EXPECT_EQ(again->recentFiles(), (std::vector<std::wstring>{three, damaged}));
}

// A ZS file viewed through the service commands, then left by File > Open, a job of the recent
// list, File > New or by closing the window: the viewer and its dialog go, nothing of the tools'
// roads brings the dialog back, and the workbench goes on with the tool panels as before (or
// ends). The dialog's own close puts it away alone: the file stays shown, and the dialog stays
// away too.
TEST_F(frameFixture_t, theZsViewerIsLeftByOpenNewAndClose) {
  heldXFocusEvents_t focusHeld;
  const std::filesystem::path folder = qvtest::makeScratchDir("zsViewerLeft");
  const std::filesystem::path zs = frameBracketZs(folder);
  const std::filesystem::path qvm = folder / "cube.qvm";
  std::filesystem::copy_file(qvtest::dataFile("cube_10mm.qvm"), qvm);
  enum leaving_t { byOpen, byRecentJob, byNew, byOwnClose, byClose };
  const char* const names[] = {"File > Open", "a job of the recent list", "File > New", "the dialog's own close", "close"};
  for (const leaving_t leaving : {byOpen, byRecentJob, byNew, byOwnClose, byClose}) {
    SCOPED_TRACE(names[leaving]);
    auto app = start();
    CMainFrame& frame = *app->frame();
    CQVViewDoc& document = *app->document();
    ASSERT_TRUE(frameShownWithViewFocused(*app));
    // The job in the recent list first.
    if (leaving == byRecentJob) {
      ASSERT_TRUE(app->openDocumentFile(frameTestWide(qvm)));
    }
    app->showServiceCommands();
    chooser.fileAnswers.push_back(frameTestWide(zs));
    frame.routeCommand(CQVViewApp::idViewZsFile);
    ASSERT_TRUE(document.hasZsViewer());
    ASSERT_NE(frameZsViewerDialog(), nullptr);
    EXPECT_EQ(document.zsViewer()->layerCount(), 2);
    if (leaving == byOpen) qvtest::saveScreenshot(frameZsViewerDialog(), "workbench-zs-viewer");

    if (leaving == byClose) {
      EXPECT_TRUE(frame.close());
      EXPECT_FALSE(frame.isVisible());
      app.reset();
      continue;
    }
    switch (leaving) {
      case byOpen:
        frameAnswerOpenDialog(0, qvm, true);
        frame.routeCommand(CMainFrame::idOpen);
        break;
      case byRecentJob: {
        const std::vector<QAction*> items = frameRecentItems(frame);
        const auto job = std::find_if(items.begin(), items.end(), [&](const QAction* item) {
          return item->text().endsWith(QString::fromStdWString(frameTestWide(qvm)));
        });
        ASSERT_NE(job, items.end());
        (*job)->trigger();
        break;
      }
      case byNew:
        frame.routeCommand(CMainFrame::idNew);
        break;
      default:
        frameZsViewerDialog()->close();
        break;
    }
    if (leaving == byOwnClose) {
      EXPECT_TRUE(document.hasZsViewer());
      EXPECT_EQ(frame.windowTitle(), QStringLiteral("bracket.zs - QVview"));
    } else {
      EXPECT_EQ(document.container().getModels().size(), leaving == byNew ? 0u : 1u);
      EXPECT_EQ(frame.windowTitle(), leaving == byNew ? QStringLiteral("Untitled - QVview") : QStringLiteral("cube.qvm - QVview"));
      EXPECT_FALSE(document.hasZsViewer());
      EXPECT_FALSE(document.hasZsViewerDialog());
    }
    EXPECT_EQ(frameZsViewerDialog(), nullptr);
    // Escape in the view, the window activated again and moved: the roads that place a panel.
    ASSERT_TRUE(frameShownWithViewFocused(*app));
    QTest::keyClick(app->view(), Qt::Key_Escape);
    QDialog otherProgram;
    otherProgram.show();
    QApplication::setActiveWindow(&otherProgram);
    otherProgram.hide();
    QApplication::setActiveWindow(&frame);
    frame.move(frame.pos() + QPoint(30, 20));
    EXPECT_TRUE(frameEventsUntil([&] { return frame.isActiveWindow() && app->view()->hasFocus(); }));
    EXPECT_EQ(frameZsViewerDialog(), nullptr);
    if (leaving == byOwnClose) {
      app.reset();
      continue;
    }
    // The frame's tool dialog follows the tools again.
    QWidget* move = frame.toolDialog(moveModelTool);
    ASSERT_TRUE(frameShownWithViewFocused(*app));
    app->view()->setMouseFunction(moveModelTool);
    EXPECT_TRUE(move->isVisible());
    app->view()->setMouseFunction(selectTool);
    EXPECT_FALSE(move->isVisible());
    app.reset();
  }
}

// The viewer's layer stepped down by its arrows and up again: the view shows each.
void frameStepZsLayer(QWidget* viewer, const CQVViewDoc& document) {
  const QList<QToolButton*> arrows = findControl(viewer, zsViewerDlg_t::idLayerSpin)->findChildren<QToolButton*>();
  ASSERT_EQ(arrows.size(), 2);
  QTest::mouseClick(arrows[1], Qt::LeftButton);
  EXPECT_EQ(document.zsViewer()->currentLayer, 1);
  QTest::mouseClick(arrows[0], Qt::LeftButton);
  EXPECT_EQ(document.zsViewer()->currentLayer, 2);
}

// A ZS file viewed: its dialog is no tool's panel. Whatever road of the tools runs while the
// workbench is the active window (Escape, a click or a tool's key in the view, the functions
// bar's buttons, Escape or a tool's key in the dialog's layer field, the window activated again),
// the dialog stays on the screen, no tool's panel comes, and its arrows still step the layer.
// Escape in the layer field hands the keyboard back to the view, as Escape in a panel does.
TEST_F(frameFixture_t, theZsViewersDialogStaysOnTheScreenByEveryRoadOfTheTools) {
  heldXFocusEvents_t focusHeld;
  const std::filesystem::path zs = frameBracketZs(qvtest::makeScratchDir("zsViewerStays"));
  auto app = start();
  CMainFrame& frame = *app->frame();
  CQVViewView& view = *app->view();
  const CQVViewDoc& document = *app->document();
  app->showServiceCommands();
  QWidget* viewer = nullptr;
  QWidget* layerField = nullptr;
  const auto barButton = [&](int command) {
    return frame.functionsBar()->widgetForAction(frame.action(command));
  };
  const auto intoLayerField = [&](Qt::Key key) {
    return [&, key] {
      // The click into the field: the window manager makes the dialog the active window.
      QApplication::setActiveWindow(viewer);
      layerField->setFocus(Qt::MouseFocusReason);
      ASSERT_EQ(QApplication::activeWindow(), viewer);
      QTest::keyClick(layerField, key);
    };
  };
  QDialog otherProgram;
  struct road_t {
    const char* name;
    std::function<void()> run;
    bool keyboardStaysInTheDialog;
  };
  const road_t roads[] = {
      {"Escape in the view", [&] { QTest::keyClick(&view, Qt::Key_Escape); }, false},
      {"a click into the view",
       [&] { QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(view.width() - 20, view.height() / 2)); }, false},
      {"F2 in the view", [&] { QTest::keyClick(&view, Qt::Key_F2); }, false},
      {"F3 in the view", [&] { QTest::keyClick(&view, Qt::Key_F3); }, false},
      {"the functions bar's Zoom button", [&] { QTest::mouseClick(barButton(viewCommand::zoom), Qt::LeftButton); }, false},
      {"the functions bar's Pan button", [&] { QTest::mouseClick(barButton(viewCommand::pan), Qt::LeftButton); }, false},
      {"the functions bar's Rotate Camera button",
       [&] { QTest::mouseClick(barButton(viewCommand::rotateCamera), Qt::LeftButton); }, false},
      {"the functions bar's Select button", [&] { QTest::mouseClick(barButton(viewCommand::select), Qt::LeftButton); }, false},
      {"Escape in the layer field", intoLayerField(Qt::Key_Escape), false},
      {"F2 in the layer field", intoLayerField(Qt::Key_F2), true},
      {"the window activated again", [&] {
         otherProgram.show();
         QApplication::setActiveWindow(&otherProgram);
         ASSERT_EQ(QApplication::activeWindow(), &otherProgram);
         otherProgram.hide();
         QApplication::setActiveWindow(&frame);
       }, false},
  };
  const int panelTools[] = {moveModelTool, rotateModelTool, scaleModelTool, alignToModelTool, chopModelTool};
  for (const road_t& road : roads) {
    SCOPED_TRACE(road.name);
    // The file viewed again: each road on its own.
    ASSERT_TRUE(frameShownWithViewFocused(*app));
    chooser.fileAnswers.push_back(frameTestWide(zs));
    frame.routeCommand(CQVViewApp::idViewZsFile);
    viewer = frameZsViewerDialog();
    ASSERT_NE(viewer, nullptr);
    layerField = findControl(viewer, zsViewerDlg_t::idLayerEdit);
    ASSERT_NE(layerField, nullptr);
    ASSERT_TRUE(frameShownWithViewFocused(*app));
    road.run();
    // And so it stays once the events the road brought are handled.
    for (int look = 0; look < 2; ++look) {
      EXPECT_EQ(frameZsViewerDialog(), viewer) << "look " << look;
      for (const int tool : panelTools) {
        EXPECT_FALSE(frame.toolDialog(tool)->isVisible()) << "tool " << tool << ", look " << look;
      }
      EXPECT_EQ(QApplication::activeWindow(), road.keyboardStaysInTheDialog ? viewer : static_cast<QWidget*>(&frame))
          << "look " << look;
      QApplication::processEvents();
    }
    EXPECT_EQ(QApplication::focusWidget(), road.keyboardStaysInTheDialog ? layerField : static_cast<QWidget*>(&view));
    frameStepZsLayer(viewer, document);
  }
  qvtest::saveScreenshot(viewer, "workbench-zs-viewer-after-the-roads");
}

// View ZS File puts the ZS file in the recent-file list; its entry opens it in the ZS viewer
// again, in the same run and after a restart, where the service commands are hidden.
TEST_F(frameFixture_t, aZsFileOpensFromTheRecentListInTheZsViewer) {
  const std::filesystem::path zs = frameBracketZs(qvtest::makeScratchDir("recentZs"));
  const std::filesystem::path qvm = zs.parent_path() / "cube.qvm";
  std::filesystem::copy_file(qvtest::dataFile("cube_10mm.qvm"), qvm);
  {
    auto app = start();
    ASSERT_TRUE(frameShownWithViewFocused(*app));
    app->showServiceCommands();
    chooser.fileAnswers.push_back(frameTestWide(zs));
    app->frame()->routeCommand(CQVViewApp::idViewZsFile);
    ASSERT_TRUE(app->document()->hasZsViewer());
    ASSERT_TRUE(app->openDocumentFile(frameTestWide(qvm)));
    EXPECT_EQ(app->recentFiles(), (std::vector<std::wstring>{frameTestWide(qvm), frameTestWide(zs)}));
    frameRecentItems(*app->frame()).at(1)->trigger();
    EXPECT_TRUE(app->document()->hasZsViewer());
  }
  auto app = start();
  ASSERT_TRUE(frameShownWithViewFocused(*app));
  ASSERT_FALSE(app->serviceFlag);
  const std::vector<QAction*> items = frameRecentItems(*app->frame());
  ASSERT_EQ(items.size(), 2u);
  ASSERT_EQ(items[0]->text(), QStringLiteral("&1 ") + QString::fromStdWString(frameTestWide(zs)));
  items[0]->trigger();
  EXPECT_TRUE(presenter.boxes.empty()) << qvplatform::utf8FromWide(presenter.boxes.front().text);
  CQVViewDoc& document = *app->document();
  ASSERT_TRUE(document.hasZsViewer());
  EXPECT_EQ(document.zsViewer()->layerCount(), 2);
  EXPECT_FALSE(document.IsModified());
  EXPECT_EQ(document.GetPathName(), frameTestWide(zs));
  EXPECT_EQ(app->frame()->windowTitle(), QStringLiteral("bracket.zs - QVview"));
  EXPECT_TRUE(frameEventsUntil([] { return frameZsViewerDialog() != nullptr; }));
  // The job entry below opens as a job.
  frameRecentItems(*app->frame()).at(1)->trigger();
  EXPECT_FALSE(document.hasZsViewer());
  EXPECT_EQ(document.container().getModels().size(), 1u);
}

// A click on a tool panel's button makes the panel the active window, as the X server does;
// the main window's keys still run its commands from there, and from the view again after.
TEST_F(frameFixture_t, theMainWindowsKeysWorkFromAToolPanelAfterAClickOnItsButton) {
  heldXFocusEvents_t focusHeld;
  auto app = start({L"QVView", frameTestWide(qvtest::dataFile("cube_10mm.qvm"))});
  CMainFrame& frame = *app->frame();
  CQVViewView& view = *app->view();
  qvModelsContainer& models = app->document()->container();
  ASSERT_TRUE(frameShownWithViewFocused(*app));
  view.setMouseFunction(moveModelTool);
  QWidget* panel = frame.toolDialog(moveModelTool);
  ASSERT_TRUE(panel->isVisible());
  const auto cornerNow = [&] { return models.getModels().front()->getBoundingBox().minCorner(); };
  const vec3d_t placed = cornerNow();

  auto* center = panel->findChild<QPushButton*>(QStringLiteral("1035"));
  ASSERT_NE(center, nullptr);
  ASSERT_TRUE(frameEventsUntil([&] {
    if (QApplication::activeWindow() == panel) return true;
    panel->activateWindow();
    QApplication::setActiveWindow(panel);
    return false;
  }));
  QTest::mouseClick(center, Qt::LeftButton);
  const vec3d_t centred = cornerNow();
  ASSERT_GT(std::fabs(centred.x - placed.x) + std::fabs(centred.y - placed.y), 1.0);
  ASSERT_EQ(QApplication::activeWindow(), panel);
  QWidget* focus = QApplication::focusWidget();
  ASSERT_TRUE(focus != nullptr && panel->isAncestorOf(focus));
  qvtest::saveScreenshot(panel, "workbench-move-panel-active");

  // Ctrl+Z from the panel: the cube goes back; Ctrl+Y and Ctrl+Shift+Z each redo it; F4
  // chooses Scale.
  for (const QKeyCombination redoKey : {Qt::ControlModifier | Qt::Key_Y,
                                        Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z}) {
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NEAR(cornerNow().x, placed.x, 1e-9);
    EXPECT_NEAR(cornerNow().y, placed.y, 1e-9);
    QTest::keyClick(focus, redoKey.key(), redoKey.keyboardModifiers());
    EXPECT_NEAR(cornerNow().x, centred.x, 1e-9) << redoKey.toCombined();
  }
  EXPECT_EQ(frame.mainMenuText(viewCommand::redo), L"&Redo\tCtrl+Y");
  QTest::keyClick(focus, Qt::Key_F4);
  EXPECT_EQ(view.activeTool(), scaleModelTool);
  // Back in the view, the keys work as before.
  ASSERT_TRUE(frameShownWithViewFocused(*app));
  QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_NEAR(cornerNow().x, placed.x, 1e-9);
}

// The ZS viewer's dialog and a tool's panel are windows of their own: each opens with its frame
// at the view's top-left corner on the screen, wherever the main window stands, and goes along
// when the main window moves.
TEST_F(frameFixture_t, theOpenPanelStandsAtTheViewsCornerOnTheScreenAndFollowsTheWindow) {
  const std::filesystem::path zs = frameBracketZs(qvtest::makeScratchDir("panelPlace"));
  auto app = start();
  CMainFrame& frame = *app->frame();
  ASSERT_TRUE(frameShownWithViewFocused(*app));
  const auto viewCorner = [&] { return app->view()->mapToGlobal(QPoint(0, 0)); };
  const auto movedBy = [&](const QPoint& step) {
    const QPoint before = viewCorner();
    frame.move(frame.pos() + step);
    return frameEventsUntil([&] { return viewCorner() == before + step; });
  };
  const auto atTheCorner = [&](QWidget* panel) {
    return frameEventsUntil([&] { return panel->isVisible() && panel->frameGeometry().topLeft() == viewCorner(); });
  };
  ASSERT_TRUE(movedBy(QPoint(120, 90)));
  app->showServiceCommands();
  chooser.fileAnswers.push_back(frameTestWide(zs));
  frame.routeCommand(CQVViewApp::idViewZsFile);
  QWidget* viewer = frameZsViewerDialog();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(atTheCorner(viewer));
  ASSERT_TRUE(movedBy(QPoint(-70, 40)));
  EXPECT_TRUE(atTheCorner(viewer));

  frame.routeCommand(CMainFrame::idNew);
  ASSERT_TRUE(frameShownWithViewFocused(*app));
  app->view()->setMouseFunction(rotateModelTool);
  QWidget* rotate = frame.toolDialog(rotateModelTool);
  EXPECT_TRUE(atTheCorner(rotate));
  ASSERT_TRUE(movedBy(QPoint(50, -60)));
  EXPECT_TRUE(atTheCorner(rotate));
}

// The window activated again (as the window manager does after another window had the focus)
// hands the focus to the view, also when it was on another control of the window before: F2
// shows the tool's panel at once.
TEST_F(frameFixture_t, theViewTakesTheFocusWheneverTheWindowIsActivatedAgain) {
  heldXFocusEvents_t focusHeld;
  auto app = start({L"QVView", frameTestWide(qvtest::dataFile("cube_10mm.qvm"))});
  CMainFrame& frame = *app->frame();
  ASSERT_TRUE(frameShownWithViewFocused(*app));
  QDialog other;
  other.show();
  ASSERT_TRUE(frameEventsUntil([&] {
    frame.buildModelButton()->setFocus(Qt::TabFocusReason);
    QApplication::setActiveWindow(&other);
    return QApplication::activeWindow() == &other;
  }));
  ASSERT_TRUE(frameEventsUntil([&] {
    QApplication::setActiveWindow(&frame);
    return QApplication::activeWindow() == &frame;
  }));
  EXPECT_EQ(QApplication::focusWidget(), app->view());
  QTest::keyClick(&frame, Qt::Key_F2);
  EXPECT_EQ(app->view()->activeTool(), moveModelTool);
  EXPECT_TRUE(frame.toolDialog(moveModelTool)->isVisible());
}

// Wherever the keyboard is in the workbench, a tool's key shows the tool's panel and gives the
// keyboard back to the view: the menu bar after a menu left by Escape, the Build Model button
// after Tab, the Move panel with its "Align to Model" pop-up just closed (which Qt may still name
// the active window on a loaded machine).
TEST_F(frameFixture_t, aToolsKeyShowsItsPanelWhereverTheKeyboardIsInTheWorkbench) {
  heldXFocusEvents_t focusHeld;
  auto app = start({L"QVView", frameTestWide(qvtest::dataFile("cube_10mm.qvm"))});
  CMainFrame& frame = *app->frame();
  CQVViewView& view = *app->view();
  ASSERT_TRUE(frameShownWithViewFocused(*app));
  struct place_t {
    const char* name;
    std::function<bool()> takeKeyboard;
  };
  std::unique_ptr<QMenu> popup;
  const place_t places[] = {
      {"the menu bar after the View menu left by Escape", [&] {
         QTest::keyClick(&view, Qt::Key_V, Qt::AltModifier);
         auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
         if (menu == nullptr) return false;
         QTest::keyClick(menu, Qt::Key_Escape);
         return QApplication::activePopupWidget() == nullptr && QApplication::focusWidget() == frame.menuBar();
       }},
      {"the Build Model button after Tab", [&] {
         QTest::keyClick(&view, Qt::Key_Tab);
         return QApplication::focusWidget() == frame.buildModelButton();
       }},
      {"a closed pop-up menu of the Move panel", [&] {
         view.setMouseFunction(moveModelTool);
         popup = std::make_unique<QMenu>(frame.toolDialog(moveModelTool));
         popup->addAction(QStringLiteral("Align on X-axis"));
         popup->show();
         popup->hide();
         // The X server's focus change to the pop-up, handled after the pop-up has closed.
         QApplication::setActiveWindow(popup.get());
         return QApplication::activeWindow() == popup.get();
       }},
  };
  for (const place_t& place : places) {
    SCOPED_TRACE(place.name);
    ASSERT_TRUE(frameShownWithViewFocused(*app));
    ASSERT_TRUE(place.takeKeyboard());
    // The key comes once what came before it has been handled.
    QApplication::processEvents();
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &frame, Qt::Key_F3);
    EXPECT_EQ(view.activeTool(), rotateModelTool);
    EXPECT_TRUE(frame.toolDialog(rotateModelTool)->isVisible());
    EXPECT_FALSE(frame.toolDialog(moveModelTool)->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), &frame);
    EXPECT_EQ(QApplication::focusWidget(), &view);
    view.setMouseFunction(selectTool);
    QApplication::processEvents();
  }
}

// A tool ended with the keyboard in its own panel (a field, a radio button, the panel itself):
// the keyboard goes back to the main window, whose activation shows the current tool's panel,
// which by then is the new tool's. Escape, the tool's own key and the functions bar's Select
// leave no panel; another tool's key leaves that tool's panel alone.
TEST_F(frameFixture_t, aToolEndedFromInsideItsPanelTakesItsPanelAlong) {
  heldXFocusEvents_t focusHeld;
  auto app = start({L"QVView", frameTestWide(qvtest::dataFile("cube_10mm.qvm"))});
  CMainFrame& frame = *app->frame();
  CQVViewView& view = *app->view();
  ASSERT_TRUE(frameShownWithViewFocused(*app));
  app->document()->container().select();
  struct panelTool_t {
    const char* name;
    int tool;
    Qt::Key key;  // none: Align To Model, started from the Move panel
    const char* control;  // the control the keyboard is on; none: the panel itself
  };
  const panelTool_t tools[] = {
      {"Move Model, its X field", moveModelTool, Qt::Key_F2, "1027"},
      {"Move Model, its Relative radio button", moveModelTool, Qt::Key_F2, "1025"},
      {"Move Model, its Move button", moveModelTool, Qt::Key_F2, "1"},
      {"Rotate Model, its angle field", rotateModelTool, Qt::Key_F3, "1037"},
      {"Scale Model, its X field", scaleModelTool, Qt::Key_F4, "1042"},
      {"Chop, its Y radio button", chopModelTool, Qt::Key_F7, "1073"},
      {"Align Models", alignToModelTool, Qt::Key(0), nullptr},
  };
  const int panelTools[] = {moveModelTool, rotateModelTool, scaleModelTool, alignToModelTool, chopModelTool};
  QWidget* selectButton = frame.functionsBar()->widgetForAction(frame.action(viewCommand::select));
  ASSERT_NE(selectButton, nullptr);
  enum class ending_t { escape, ownKey, selectButton, otherToolsKey };
  for (const panelTool_t& from : tools) {
    for (const ending_t ending : {ending_t::escape, ending_t::ownKey, ending_t::selectButton, ending_t::otherToolsKey}) {
      if (ending == ending_t::ownKey && from.key == 0) continue;
      const bool toScale = ending == ending_t::otherToolsKey && from.tool != scaleModelTool;
      const int expected = ending != ending_t::otherToolsKey ? selectTool : toScale ? scaleModelTool : rotateModelTool;
      SCOPED_TRACE(std::string(from.name) + ", ending " + std::to_string(int(ending)));
      ASSERT_TRUE(frameShownWithViewFocused(*app));
      if (from.tool == alignToModelTool)
        view.startAlignHorizontal();
      else
        view.setMouseFunction(from.tool);
      QWidget* panel = frame.toolDialog(from.tool);
      ASSERT_TRUE(panel->isVisible());
      // The click into the panel: the window manager makes it the active window.
      QWidget* control = from.control != nullptr ? panel->findChild<QWidget*>(QString::fromLatin1(from.control)) : panel;
      ASSERT_NE(control, nullptr);
      QApplication::setActiveWindow(panel);
      control->setFocus(Qt::MouseFocusReason);
      ASSERT_EQ(QApplication::activeWindow(), panel);
      switch (ending) {
        case ending_t::escape:
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
          break;
        case ending_t::ownKey:
          QTest::keyClick(QApplication::focusWidget(), from.key);
          break;
        case ending_t::selectButton:
          QTest::mouseClick(selectButton, Qt::LeftButton);
          break;
        case ending_t::otherToolsKey:
          QTest::keyClick(QApplication::focusWidget(), toScale ? Qt::Key_F4 : Qt::Key_F3);
          break;
      }
      // And so it stays once the events the change brought are handled.
      for (int look = 0; look < 2; ++look) {
        EXPECT_EQ(view.activeTool(), expected) << "look " << look;
        for (const int tool : panelTools)
          EXPECT_EQ(frame.toolDialog(tool)->isVisible(), tool == expected) << "the panel of tool " << tool << ", look " << look;
        EXPECT_EQ(QApplication::activeWindow(), &frame) << "look " << look;
        QApplication::processEvents();
      }
      view.setMouseFunction(selectTool);
    }
  }
}

// The menu bar holding the keyboard (after Alt, or a menu left by Escape) shows it: its current
// item is drawn highlighted until the keyboard goes back to the view.
TEST_F(frameFixture_t, theMenuBarShowsTheItemItHoldsTheKeyboardOn) {
  heldXFocusEvents_t focusHeld;
  auto app = start({L"QVView", frameTestWide(qvtest::dataFile("cube_10mm.qvm"))});
  CMainFrame& frame = *app->frame();
  ASSERT_TRUE(frameShownWithViewFocused(*app));
  QMenuBar* bar = frame.menuBar();
  const QRect viewItem = bar->actionGeometry(bar->actions().at(2));
  const auto itemPicture = [&] { return bar->grab(viewItem).toImage(); };
  const QImage resting = itemPicture();
  QTest::keyClick(app->view(), Qt::Key_V, Qt::AltModifier);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  QTest::keyClick(menu, Qt::Key_Escape);
  ASSERT_EQ(QApplication::focusWidget(), bar);
  EXPECT_NE(itemPicture(), resting) << "the bar holds the keyboard with nothing to show it";
  qvtest::saveScreenshot(bar, "workbench-menu-bar-keyboard");
  QTest::keyClick(bar, Qt::Key_Escape);
  EXPECT_EQ(QApplication::focusWidget(), app->view());
  EXPECT_EQ(itemPicture(), resting);
}

// Another program's window or a modal dialog active, a tool chosen (a click on the functions
// bar comes before the window manager's activation) shows no panel and takes no keyboard; the
// window activated, the tool's panel shows.
TEST_F(frameFixture_t, aToolsPanelWaitsForTheWorkbenchToBeTheActiveWindow) {
  heldXFocusEvents_t focusHeld;
  auto app = start({L"QVView", frameTestWide(qvtest::dataFile("cube_10mm.qvm"))});
  CMainFrame& frame = *app->frame();
  CQVViewView& view = *app->view();
  ASSERT_TRUE(frameShownWithViewFocused(*app));
  QDialog otherProgram;
  QDialog modal(&frame);
  modal.setModal(true);
  struct active_t {
    const char* name;
    QDialog* window;
  };
  for (const active_t& active : {active_t{"another program's window", &otherProgram}, active_t{"a modal dialog", &modal}}) {
    SCOPED_TRACE(active.name);
    ASSERT_TRUE(frameShownWithViewFocused(*app));
    active.window->show();
    ASSERT_TRUE(frameEventsUntil([&] {
      QApplication::setActiveWindow(active.window);
      return QApplication::activeWindow() == active.window;
    }));
    frame.routeCommand(viewCommand::moveModel);
    EXPECT_EQ(view.activeTool(), moveModelTool);
    EXPECT_FALSE(frame.toolDialog(moveModelTool)->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), active.window);
    active.window->hide();
    ASSERT_TRUE(frameEventsUntil([&] {
      QApplication::setActiveWindow(&frame);
      return QApplication::activeWindow() == &frame;
    }));
    EXPECT_TRUE(frame.toolDialog(moveModelTool)->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), &view);
    view.setMouseFunction(selectTool);
  }
}

// The window manager's activation of the window came while a modal window of the program was
// still open (the "Loading Model..." after a file dialog), which Qt hands on to that window;
// when it closes, no window of the program is active. The window takes the activation back,
// with the focus on the view.
TEST_F(frameFixture_t, aModalWindowThatClosesLeavesTheWindowActiveWithTheViewFocused) {
  heldXFocusEvents_t focusHeld;
  auto app = start({L"QVView", frameTestWide(qvtest::dataFile("cube_10mm.qvm"))});
  CMainFrame& frame = *app->frame();
  ASSERT_TRUE(frameShownWithViewFocused(*app));
  QDialog loading(&frame);
  loading.setModal(true);
  loading.show();
  QApplication::setActiveWindow(nullptr);
  loading.hide();
  EXPECT_TRUE(frameEventsUntil([&] { return QApplication::activeWindow() == &frame; }));
  EXPECT_EQ(QApplication::focusWidget(), app->view());
  QTest::keyClick(&frame, Qt::Key_F2);
  EXPECT_TRUE(frame.toolDialog(moveModelTool)->isVisible());
}

// The peeling-cuts tool after a model edit undone and redone in a top view. A press beyond the
// safe box, where the tool's pick meets nothing, starts the cut at the tool's last point in the
// box, which the models have left since: the document's refresh erases that cut at once. The
// tool lets go of it and goes on picking, and the next cut is placed as usual.
TEST_F(frameFixture_t, thePeelingCutsToolLetsGoOfTheCutTheRefreshErasedAfterUndoAndRedo) {
  auto app = start({L"QVView", frameTestWide(qvtest::dataFile("cube_10mm.qvm"))});
  CMainFrame& frame = *app->frame();
  CQVViewView& view = *app->view();
  qvModelsContainer& models = app->document()->container();
  ASSERT_TRUE(frameShownWithViewFocused(*app));
  const auto mouse = [&](QEvent::Type type, const vec3d_t& world, Qt::MouseButton button, Qt::MouseButtons buttons) {
    // Each event after the paint of the last, at the pixel that paint shows the point.
    view.grabFramebuffer();
    glStateMirror_t mirror = view.core().glState();
    mirror.multMatrix(view.core().scene().cameraTransform.matrix());
    vec3d_t seen;
    ASSERT_TRUE(mirror.project(world, seen));
    const QPointF at(int(seen.x), mirror.viewportHeight() - 1 - int(seen.y));
    QMouseEvent event(type, at, view.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
    view.grabFramebuffer();
  };
  const auto click = [&](const vec3d_t& world) {
    mouse(QEvent::MouseMove, world, Qt::NoButton, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, world, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, world, Qt::LeftButton, Qt::NoButton);
  };
  auto& tool = dynamic_cast<qvAddCutsFunction_t&>(view.tool(peelingCutsTool));
  const auto centreOf = [&] {
    const box3d_t box = models.getBoundingBox();
    return (box.minCorner() + box.maxCorner()) * 0.5;
  };
  view.runCommand(viewCommand::topView);
  view.runCommand(viewCommand::peelingCuts);
  const vec3d_t before = centreOf();
  mouse(QEvent::MouseMove, before, Qt::NoButton, Qt::NoButton);

  // The cube moves 60 mm along X; the move is undone and redone.
  view.runCommand(viewCommand::selectAll);
  view.runCommand(viewCommand::moveModel);
  dynamic_cast<qvMoveModelFunction_t&>(view.tool(moveModelTool)).moveSelection({60, 0, 0});
  view.onModelsChanged(true, true);
  view.runCommand(viewCommand::undo);
  EXPECT_NEAR(centreOf().x, before.x, 1e-9);
  view.runCommand(viewCommand::redo);
  const vec3d_t after = centreOf();
  ASSERT_NEAR(after.x, before.x + 60, 1e-9);

  view.runCommand(viewCommand::peelingCuts);
  ASSERT_EQ(view.activeTool(), peelingCutsTool);
  // Beyond a corner: a vertical ray meets no face of the grown box.
  const vec3d_t beyond = models.getBoundingBox().maxCorner() + vec3d_t{1, 1, 0} * (models.margin() + 12);
  click({beyond.x, beyond.y, after.z});
  EXPECT_TRUE(models.getCuts().empty());
  EXPECT_EQ(tool.grab().cut, nullptr);
  mouse(QEvent::MouseMove, {beyond.x + 4, beyond.y, after.z}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(tool.grab().cut, nullptr);

  // A cut across the cube from its safe box's edge.
  const double left = models.getBoundingBox().minCorner().x - models.margin();
  click({left, after.y, after.z});
  ASSERT_NE(tool.grab().cut, nullptr);
  click({left + 30, after.y, after.z});
  ASSERT_EQ(models.getCuts().size(), 1u);
  EXPECT_EQ(tool.grab().cut, nullptr);
  const qvPeelingCut3D& cut = *models.getCuts().front();
  EXPECT_NEAR(cut.corner(1).x, left, 0.5);
  EXPECT_GT(cut.corner(2).x, after.x);
  qvtest::saveScreenshot(&frame, "workbench-peeling-cut-after-undo");
}

}  // namespace

namespace {

// The workbench's link server moved to a port nobody listens on: no printer answers and
// every connection is refused.
struct frameNoPrinterFixture_t : frameFixture_t {
  void SetUp() override {
    if (const char* was = std::getenv("QV_LINK_SERVER_PORT")) oldPort = was;
    const int32_t port = qvtest::unusedTestPort();
    ASSERT_NE(port, 0);
    setenv("QV_LINK_SERVER_PORT", std::to_string(port).c_str(), 1);
  }
  void TearDown() override {
    if (oldPort)
      setenv("QV_LINK_SERVER_PORT", oldPort->c_str(), 1);
    else
      unsetenv("QV_LINK_SERVER_PORT");
  }
  std::optional<std::string> oldPort;
};

}  // namespace

TEST_F(frameNoPrinterFixture_t, buildModelRefusesCollidingModelsAndElseOpensTheBuildDialog) {
  auto app = start();
  CMainFrame& frame = *app->frame();
  CQVViewDoc& document = *app->document();
  // The build dialog, when one comes, is looked at and cancelled.
  int dialogs = 0;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (auto* dialog = dynamic_cast<qvBuildDialog_t*>(QApplication::activeModalWidget())) {
      ++dialogs;
      qvtest::saveScreenshot(dialog, "workbenchBuildDialog");
      dialog->reject();
    }
  });
  watcher.start(20);

  // No model: nothing at all.
  frame.routeCommand(CMainFrame::idBuildModel);
  EXPECT_TRUE(presenter.boxes.empty());
  EXPECT_EQ(dialogs, 0);

  // Two models on one place: the colliding box, no dialog.
  document.container().addModel(viewfix::boxModel({10, 10, 0}, {10, 10, 10}));
  document.container().addModel(viewfix::boxModel({12, 12, 0}, {10, 10, 10}));
  document.refreshModelsInfo();
  frame.routeCommand(CMainFrame::idBuildModel);
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"Some of the models are colliding and therefore cannot be built.");
  EXPECT_EQ(presenter.boxes[0].type & 0xF0u, MB_ICONSTOP);
  EXPECT_EQ(dialogs, 0);

  // One model on the table: the build dialog; cancelled, no box and no build.
  document.SetModifiedFlag(false);
  ASSERT_TRUE(app->newDocument());
  ASSERT_TRUE(document.container().getModels().empty());
  document.container().addModel(viewfix::boxModel({10, 10, 0}, {10, 10, 10}));
  document.refreshModelsInfo();
  presenter.boxes.clear();
  frame.routeCommand(CMainFrame::idBuildModel);
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(presenter.boxes.empty());
  EXPECT_TRUE(app->getBuildList().empty());
  EXPECT_TRUE(launches.empty());
}

// Draft Build or No Z-Fold ticked, its question declined (the dialog stays), the box cleared
// and OK: Build Model builds with the application's own values, not the declined option's.
TEST_F(frameNoPrinterFixture_t, buildModelBuildsWithoutTheOptionWhoseQuestionWasDeclinedAndThenCleared) {
  for (const int option : {qvBuildDialog_t::draftId, qvBuildDialog_t::noZFoldId}) {
    SCOPED_TRACE(option == qvBuildDialog_t::draftId ? "Draft Build" : "No Z-Fold");
    auto app = start({L"QVView", frameTestWide(qvtest::dataFile("cube_10mm.qvm"))});
    app->showServiceCommands();
    std::vector<buildRequest_t> started;
    app->builds.factory = [&started](const buildRequest_t& request, buildEnvironment_t environment) {
      started.push_back(request);
      return std::make_unique<qvtest::standInBuild_t>(request, std::move(environment));
    };
    chooser.fileAnswers.push_back(frameTestWide(qvtest::makeScratchDir("declinedOption") / "cube.zs"));
    presenter.boxes.clear();
    presenter.script({IDNO});
    bool driven = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      auto* dialog = dynamic_cast<qvBuildDialog_t*>(QApplication::activeModalWidget());
      if (dialog == nullptr || driven) return;
      driven = true;
      static_cast<QCheckBox*>(findControl(dialog, qvBuildDialog_t::buildToFileId))->click();
      auto* box = static_cast<QCheckBox*>(findControl(dialog, option));
      box->click();
      dialog->onOK();
      box->click();
      dialog->onOK();
    });
    watcher.start(20);
    app->frame()->routeCommand(CMainFrame::idBuildModel);
    watcher.stop();
    ASSERT_TRUE(driven);
    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].type, unsigned(MB_YESNO | MB_ICONQUESTION));
    ASSERT_EQ(started.size(), 1u);
    const qvSlicingConfig_t& built = started[0].slicingConfig();
    EXPECT_EQ(built.tolerances.value.fullPrimerEvery, app->slicingConfig.tolerances.value.fullPrimerEvery);
    EXPECT_EQ(built.tolerances.value.stripPrimerEvery, app->slicingConfig.tolerances.value.stripPrimerEvery);
    EXPECT_EQ(built.zFoldMax.value, app->slicingConfig.zFoldMax.value);
    EXPECT_TRUE(built == app->slicingConfig);
  }
}

TEST_F(frameNoPrinterFixture_t, theStatusPanesAndTheViewsCommandsOpenTheBuildDialogs) {
  auto app = start({L"QVView", frameTestWide(qvtest::dataFile("cube_10mm.qvm"))});
  CMainFrame& frame = *app->frame();
  qvMainStatusBar_t* bar = frame.mainStatusBar();
  // Each dialog that comes is noted with its owner and closed.
  std::vector<std::pair<std::string, QWidget*>> opened;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (auto* info = dynamic_cast<modelInfoDlg_t*>(dialog)) {
      opened.emplace_back("info " + qvplatform::utf8FromWide(info->texts().layers), info->parentWidget());
      info->reject();
    } else if (auto* manager = dynamic_cast<buildManagerDlg_t*>(dialog)) {
      opened.emplace_back("manager", manager->parentWidget());
      manager->reject();
    }
  });
  watcher.start(20);
  const auto click = [&](int pane) {
    const int x = bar->paneRightEdges()[size_t(pane)] - 2;
    const QPointF at(x, bar->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
  };

  // The build pane needs the service commands.
  click(2);
  EXPECT_TRUE(opened.empty());
  click(3);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, "info 60");
  app->showServiceCommands();
  click(2);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1].first, "manager");
  EXPECT_EQ(opened[1].second, bar);

  frame.routeCommand(viewCommand::modelInfo);
  frame.routeCommand(viewCommand::buildManager);
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_EQ(opened[2].first, "info 60");
  EXPECT_EQ(opened[3].first, "manager");
  EXPECT_EQ(opened[3].second, app->view());
}

TEST_F(frameNoPrinterFixture_t, sendZsFileAsksForTheFileAndStaysDisabledWhileASendRuns) {
  auto app = start();
  CMainFrame& frame = *app->frame();
  ASSERT_NE(frame.sendZsFileCommand(), nullptr);
  // The command opens the ZS file chooser; cancelled, nothing else happens.
  frame.routeCommand(CMainFrame::idSendZsFile);
  ASSERT_EQ(chooser.fileRequests.size(), 1u);
  EXPECT_TRUE(chooser.fileRequests[0].open);
  EXPECT_EQ(chooser.fileRequests[0].defaultExtension, L"zs");
  EXPECT_FALSE(frame.sendZsFileCommand()->isRunning());
  EXPECT_TRUE(frame.commandEnabled(CMainFrame::idSendZsFile));

  // The item the service keys show in the Tools menu follows the command.
  app->showServiceCommands();
  QAction* shown = frame.toolsMenu()->actions().back();
  for (QAction* item : frame.toolsMenu()->actions())
    if (item->text() == frame.action(CMainFrame::idSendZsFile)->text()) shown = item;
  ASSERT_EQ(shown->text(), frame.action(CMainFrame::idSendZsFile)->text());
  EXPECT_TRUE(shown->isEnabled());

  const std::filesystem::path zs = qvtest::makeScratchDir("frameSendZs") / "cube.zs";
  std::ofstream(zs) << "layers";
  frame.sendZsFileCommand()->start(frameTestWide(zs), machineHostIDname_t(L"localhost", 2, L"Alpha", 0, 0));
  frame.updateCommands();
  EXPECT_FALSE(frame.commandEnabled(CMainFrame::idSendZsFile));
  EXPECT_FALSE(frame.action(CMainFrame::idSendZsFile)->isEnabled());
  EXPECT_FALSE(shown->isEnabled());
  // Nobody answers: the send ends with its box and the menu item comes back by itself.
  ASSERT_TRUE(frameEventsUntil([&] { return frame.action(CMainFrame::idSendZsFile)->isEnabled(); }));
  EXPECT_TRUE(shown->isEnabled());
  EXPECT_FALSE(frame.sendZsFileCommand()->isRunning());
  ASSERT_EQ(presenter.boxes.size(), 1u);
  EXPECT_EQ(presenter.boxes[0].text, L"Cannot establish connection with the machine");
}

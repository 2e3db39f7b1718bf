#include "CQVViewApp.h"

#include <filesystem>
#include <system_error>

#include "fileUtilities.h"
#include "messageBox.h"
#include "dynamicLibrary.h"
#include "processLaunch.h"
#include "qtMessagePresenter.h"
#include "sharedNames.h"
#include "shellOpen.h"
#include "slicerServerDlg.h"
#include "systemInfo.h"
#include "textEncoding.h"
#include "textUtilities.h"
#include "timeEstimateDocument.h"
#include "modelInfoDlg.h"
#include "userFolders.h"
#include "workbenchStart.h"
#include "zSlicerStages.h"

namespace {

// Numbers of the workbench's strings the start reads.
constexpr int workbenchAppNameText = 57344;
constexpr int workbenchTableDepthText = 60559;
constexpr int workbenchCompanyText = 60543;
constexpr int workbenchProgramText = 60542;
constexpr int workbenchLinkServerText = 60544;
constexpr int workbenchShareFileDays = 14;
constexpr int workbenchPdfQuestionText = 60553;

CQVViewApp* theWorkbench = nullptr;

}  // namespace

CQVViewApp::CQVViewApp(workbenchProcess_t given) : process(std::move(given)), profile(L"QVview") {
  if (process.programFolder.empty()) process.programFolder = getProgramFolder();
  if (!process.launcher) process.launcher = runProgram;
  theWorkbench = this;
}

CQVViewApp::~CQVViewApp() {
  builds.deleteBuilds();
  setApplicationLogger(nullptr);
  if (theWorkbench == this) theWorkbench = nullptr;
}

CQVViewApp* CQVViewApp::instance() { return theWorkbench; }

std::wstring CQVViewApp::getDataFolder() const {
  return workbenchDataFolder(string(workbenchCompanyText), string(workbenchProgramText));
}

std::wstring CQVViewApp::getViewConfigPath() const { return getDataFolder() + L"/QVView.cfg"; }

std::wstring CQVViewApp::getSlicingConfigPath() const { return getDataFolder() + L"/Slicer.slccfg"; }

bool CQVViewApp::InitInstance() {
  // A fresh account has no base folder yet: the log would have nowhere to go.
  std::error_code ignored;
  std::filesystem::create_directories(qvplatform::utf8FromWide(getBaseFolder()), ignored);
  logger.open(getBaseFolder() + L"/QVView.log");
  setApplicationLogger(&logger);
  const std::wstring libraryPath = process.programFolder + L"/" + workbenchResourceLibraryName;
  if (!resources.load(libraryPath)) {
    showMessage(L"Error", L"Cannot find " + std::wstring(workbenchResourceLibraryName), MB_ICONERROR);
    return false;
  }
  const std::wstring appName = string(workbenchAppNameText);
  setApplicationName(appName);
  profile = qvplatform::applicationProfile_t(appName);
  tableSize = vec3d_t{205.0, tableDepthFromText(string(workbenchTableDepthText)), 135.0};
  // The configuration home itself may not exist yet on Linux; failures are ignored.
  std::filesystem::create_directories(qvplatform::utf8FromWide(getDataFolder()), ignored);
  deleteOldFiles(getShareFolder(), L"*", workbenchShareFileDays);
  viewConfig.load(getViewConfigPath());
  applyFirstRunRule(viewConfig, slicingConfig, {getViewConfigPath(), getSlicingConfigPath()});
  recentFileList = recentFileList_t(profile);
  recentFileList.read();
  process.launcher(process.programFolder + L"/" + string(workbenchLinkServerText), {}, true);
  if (runSlicingServerMode()) return false;
  if (runTimeEstimateMode()) return false;
  // The workbench window comes with its own change; until then a start without a mode ends.
  return false;
}

int CQVViewApp::ExitInstance() {
  builds.waitForEstimates();
  return 0;
}

buildEnvironment_t CQVViewApp::buildEnvironment() {
  buildEnvironment_t environment;
  environment.currentConfig = slicingConfig;
  environment.tableSize = tableSize;
  environment.logLine = [](const std::wstring& line) { writeApplicationLogLine(line); };
  environment.logFlush = [] {
    if (AAlogger_t* log = applicationLogger()) log->flush();
  };
  environment.makeSlicer = makeZSlicer;
  environment.makeStages = makePathBuilderStages;
  environment.sink = builds.getMainWindow();
  return environment;
}

qvBuildModelThread_t* CQVViewApp::startBuild(const buildRequest_t& request) {
  return builds.startBuild(request, buildEnvironment());
}

bool CQVViewApp::runSlicingServerMode() {
  if (process.arguments.size() < 2 || toUpper(process.arguments[1]) != L"-S") return false;
  slicerServerSetup_t setup;
  setup.commandLine = process.arguments;
  setup.resources = &resources;
  if (process.tray == nullptr) ownTray = std::make_unique<qtTrayIcon_t>();
  setup.tray = process.tray != nullptr ? process.tray : ownTray.get();
  setup.builds = &builds;
  setup.slicingConfig = slicingConfig;
  setup.buildEnvironment = [this] { return buildEnvironment(); };
  setup.dataFolder = getDataFolder();
  setup.machineHost = loopbackHostName;
  setup.loggedOnUser = getUserName();
  slicerServerDlg_t dialog(std::move(setup));
  if (dialog.startupFailed()) return true;
  qtMessagePresenter_t presenter(&dialog);
  setMessagePresenter(&presenter);
  dialog.runModal();
  setMessagePresenter(nullptr);
  return true;
}

estimateSetup_t CQVViewApp::estimateSetup() {
  estimateSetup_t setup;
  setup.resources = &resources;
  setup.owner = &builds;
  setup.buildEnvironment = [this] { return buildEnvironment(); };
  setup.makeFinder = [] { return std::make_unique<liveMachineFinder_t>(std::wstring(), linkServerEndpoint().port); };
  setup.tableUnits = viewConfig.tableUnits.value;
  setup.kitCost = viewConfig.kitCost.value;
  setup.currency = qvplatform::wideFromUtf8(viewConfig.currency.value);
  return setup;
}

bool CQVViewApp::runTimeEstimateMode() {
  if (process.arguments.size() < 2 || process.arguments[1] != L"-time") return false;
  const std::wstring jobPath = process.arguments.size() > 2 ? process.arguments[2] : std::wstring();
  if (jobPath.empty() || !fileExists(jobPath)) return false;
  timeEstimateDocument_t document;
  if (!document.open(jobPath)) return false;
  document.refreshModelsInfo();
  qtMessagePresenter_t presenter;
  setMessagePresenter(&presenter);
  {
    modelInfoDlg_t dialog(document, estimateSetup());
    dialog.doModal();
  }
  setMessagePresenter(nullptr);
  return true;
}

void CQVViewApp::WinHelp(uintptr_t, unsigned) {
  const std::wstring manual = process.programFolder + L"/" + string(workbenchAppNameText) + L".pdf";
  const std::wstring question = string(workbenchPdfQuestionText);
  const std::wstring folder = process.programFolder;
  shellOpen(manual, folder, true, [manual, question, folder](int result) {
    if (result > 32) return;
    if (result == shellOpenNoProgram) {
      if (showMessage(question, MB_YESNO | MB_ICONQUESTION) == IDYES)
        shellOpen(pdfReaderDownloadPage, folder, true, [](int) {});
      return;
    }
    showMessage(L"Cannot open the help file: " + manual, MB_ICONERROR);
  });
}

void CQVViewApp::showNetworkOptions() {
  qvplatform::dynamicLibrary_t library;
  if (process.programFolder.empty() ||
      library.load(process.programFolder + L"/" + networkOptionsLibraryName) == nullptr) {
    showMessage(std::wstring(networkOptionsLibraryName) + L" is missing. Cannot change network options.",
                MB_ICONERROR);
    return;
  }
  using showDialog_t = bool (*)();
  if (auto show = reinterpret_cast<showDialog_t>(library.getProc("showNetworkOptionsDialog"))) show();
  library.free();
}

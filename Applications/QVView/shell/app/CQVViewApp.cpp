/*
 * Holds the workbench together from its start to its end. InitInstance opens the log, loads the
 * resource library, reads the settings, starts the link server, and then runs one of two
 * command-line modes or builds the document, frame and view. Documents, dialogs and builds are
 * handed small structs of callbacks that read this object's members when called, so they follow
 * later changes of the configuration. Every path that opens a file as the document meets in
 * openAsDocument, which fixes the order of checks, questions and updates. The destructor takes the
 * parts down in an order their references to one another require.
 */
#include "CQVViewApp.h"
#include "buildCommandsWiring.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

#include "CMainFrame.h"
#include "CQVViewDoc.h"
#include "CQVViewView.h"
#include "choosers.h"
#include "dynamicLibrary.h"
#include "fileUtilities.h"
#include "machineServices.h"
#include "model3d.h"
#include "previewFileDialog.h"
#include "previewPainters.h"
#include "shellOpen.h"
#include "slicingConfigChange.h"
#include "slicingConfigDlg.h"
#include "viewConfigDlg.h"
#include "wireframeDetailsDlg.h"
#include "windowHelpers.h"
#include "messageBox.h"
#include "processLaunch.h"
#include "qtMessagePresenter.h"
#include "sharedNames.h"
#include "slicerServerDlg.h"
#include "systemInfo.h"
#include "textEncoding.h"
#include "textUtilities.h"
#include "modelInfoDlg.h"
#include "openGlFormat.h"
#include "userFolders.h"
#include "workbenchStart.h"
#include "zSlicerStages.h"

namespace {

// Numbers of the workbench's strings the start reads.
constexpr int workbenchAppNameText = 57344;
// The table's depth is parsed out of this string; its width and height are fixed numbers in
// InitInstance.
constexpr int workbenchTableDepthText = 60559;
// This string and the next one name the data folder, so changing either makes the program look for
// its settings elsewhere.
constexpr int workbenchCompanyText = 60543;
constexpr int workbenchProgramText = 60542;
constexpr int workbenchLinkServerText = 60544;
// Entries read at the start. Later saves use recentFileCount of the class, also 8, so the two have
// to change together.
constexpr int workbenchRecentFiles = 8;
constexpr int workbenchShareFileDays = 14;

constexpr int workbenchModelErrorsText = 32811;
constexpr int workbenchOpenFilterText = 131;
constexpr int workbenchZsFilterText = 141;
constexpr int workbenchVersionText = 57638;
constexpr int workbenchPdfQuestionText = 60553;
constexpr int workbenchAboutBitmap = 194;

// Set by the constructor and cleared by the destructor; it does not own the object.
CQVViewApp* theWorkbench = nullptr;

// What the Settings dialog asks of the application.
class workbenchViewConfigHost_t : public viewConfigHost_t {
 public:
  explicit workbenchViewConfigHost_t(CQVViewApp& app) : app_(app) {}
  const qvViewConfig_t& viewConfig() const override { return app_.viewConfig; }
  // Takes effect in memory and in the view without writing the file; storeViewConfig is the one
  // that saves.
  void applyViewConfig(const qvViewConfig_t& config) override { app_.applyViewConfig(config); }
  std::wstring viewConfigPath() const override { return app_.getViewConfigPath(); }
  void showNetworkOptions() override { app_.showNetworkOptions(); }

 private:
  CQVViewApp& app_;
};

}  // namespace

void reportModelFileErrors(const resourceLibrary_t& resources, const qvModelsContainer& loaded) {
  for (const qvModel3D* model : loaded.getModels()) {
    // The return below ends the loop at the first model with errors, so a container with three of
    // them still gives one box.
    if (!model->sourceHadErrors()) continue;
    showMessage(resources.loadString(workbenchModelErrorsText), MB_ICONWARNING);
    return;
  }
}

// The profile name given here is provisional: InitInstance replaces the profile once the
// application's name can be read from the resources.
CQVViewApp::CQVViewApp(workbenchProcess_t given) : process(std::move(given)), profile(L"QVview") {
  // Defaults fill just what the caller left out, so a given folder or launcher stays in force for
  // the object's whole life.
  if (process.programFolder.empty()) process.programFolder = getProgramFolder();
  if (!process.launcher) process.launcher = runProgram;
  theWorkbench = this;
}

CQVViewApp::~CQVViewApp() {
  // The view goes first: it tells its document and frame on its way out.
  if (doc && mainViewLink) doc->removeView(mainViewLink.get());
  // The frame goes while the document is alive because it holds a reference to it. The view is the
  // frame's Qt child and is deleted with it, which leaves mainView not to be used from here on.
  mainFrame.reset();
  mainViewLink.reset();
  doc.reset();
  // Builds are deleted before the logger is detached, since their environment writes through the
  // application logger.
  builds.deleteBuilds();
  setApplicationLogger(nullptr);
  // A second object would have taken over the pointer in its constructor; the test keeps this one
  // from clearing the other's entry.
  if (theWorkbench == this) theWorkbench = nullptr;
}

CQVViewApp* CQVViewApp::instance() { return theWorkbench; }

// Needs the loaded resource library, as both parts of the path are strings of it. The two
// configuration paths below depend on it in the same way.
std::wstring CQVViewApp::getDataFolder() const {
  return workbenchDataFolder(string(workbenchCompanyText), string(workbenchProgramText));
}

std::wstring CQVViewApp::getViewConfigPath() const { return getDataFolder() + L"/QVView.cfg"; }

std::wstring CQVViewApp::getSlicingConfigPath() const { return getDataFolder() + L"/Slicer.slccfg"; }

// False covers both a failed start and a mode that has run to its end; the caller ends the program
// in either case. The steps depend on their order: strings need the library, the profile needs the
// name, and the recent files need the profile.
bool CQVViewApp::InitInstance() {
  // A fresh account has no base folder yet: the log would have nowhere to go.
  std::error_code ignored;
  // The error_code overload reports a file system error without throwing, so a folder that cannot
  // be made does not stop the start.
  std::filesystem::create_directories(qvplatform::utf8FromWide(getBaseFolder()), ignored);
  logger.open(getBaseFolder() + L"/QVView.log");
  setApplicationLogger(&logger);
  const std::wstring libraryPath = process.programFolder + L"/" + workbenchResourceLibraryName;
  if (!resources.load(libraryPath)) {
    // Title and text are literals because the string table is the very thing that could not be
    // loaded.
    showMessage(L"Error", L"Cannot find " + std::wstring(workbenchResourceLibraryName), MB_ICONERROR);
    return false;
  }
  const std::wstring appName = string(workbenchAppNameText);
  setApplicationName(appName);
  // Has to come before the recent-file list is loaded, which would otherwise be read under the
  // constructor's provisional name.
  profile = qvplatform::applicationProfile_t(appName);
  tableSize = vec3d_t{205.0, tableDepthFromText(string(workbenchTableDepthText)), 135.0};
  // The configuration home itself may not exist yet on Linux; failures are ignored.
  std::filesystem::create_directories(qvplatform::utf8FromWide(getDataFolder()), ignored);
  deleteOldFiles(getShareFolder(), L"*", workbenchShareFileDays);
  viewConfig.load(getViewConfigPath());
  applyFirstRunRule(viewConfig, slicingConfig, {getViewConfigPath(), getSlicingConfigPath()});
  recentFileList = loadRecentFileList(profile, workbenchRecentFiles);
  // A window that cannot draw ends the start before it has started anything; the modes draw
  // no window.
  const bool windowAtOnce = !isSlicingServerStart(process.arguments) && timeEstimateJob(process.arguments).empty();
  if (windowAtOnce && !viewOpenGlReady()) return false;
  // Started ahead of both modes, so the slicing server, the time estimate and the window all come
  // after it. The launcher's result is not looked at: the start goes on when the launch fails.
  process.launcher(process.programFolder + L"/" + string(workbenchLinkServerText), {}, true);
  // Each mode returns false when the arguments are not its own. The estimate mode also does so
  // when its job does not open, and the start then falls through to the window.
  if (runSlicingServerMode()) return false;
  if (runTimeEstimateMode()) return false;
  return startWorkbenchWindow();
}

// Serves the window's document and the one of the estimate mode. The callbacks capture this object
// and read its members when called: owner gives null before the frame exists and the frame
// afterwards. The application has to outlive a document that uses the host.
documentHost_t CQVViewApp::documentHost() {
  documentHost_t host;
  host.resources = &resources;
  host.slicingConfig = [this]() -> const qvSlicingConfig_t& { return slicingConfig; };
  host.serviceFlag = [this] { return serviceFlag; };
  host.buildList = [this] { return getBuildList(); };
  host.tableSize = [this] { return tableSize; };
  host.stlOpenUnits = [this] { return viewConfig.stlOpenUnits.value; };
  host.addRecentFile = [this](const std::wstring& path) { addRecentFile(path); };
  host.reportModelFileErrors = [this](const qvModelsContainer& loaded) { reportModelFileErrors(resources, loaded); };
  host.openAsDocument = [this](const std::wstring& path) { return openDocumentFile(path); };
  host.titleChanged = [this](const std::wstring& title) {
    // The estimate mode opens its document without a frame, so there is no title to set then.
    if (mainFrame) mainFrame->setWindowTitle(QString::fromStdWString(title + L" - " + applicationName()));
  };
  host.owner = [this]() -> QWidget* { return mainFrame.get(); };
  host.copyBuffer = [this]() -> const qvModelsContainer& { return copyBuffer; };
  return host;
}

bool CQVViewApp::viewOpenGlReady() {
  // An empty optional means not asked yet, while a stored false is an answer. InitInstance and
  // startWorkbenchWindow may both ask, yet the box appears once.
  if (!openGlReady) {
    openGlReady = viewContextCanBeMade();
    if (!*openGlReady) showMessage(CQVViewView::kOpenGlErrorText, MB_ICONSTOP);
  }
  return *openGlReady;
}

// The OpenGL test is repeated here for the start that skipped it in InitInstance: "-time" with a
// job that did not open. When OnCreate fails, mainViewLink is still null, which the destructor
// allows for.
bool CQVViewApp::startWorkbenchWindow() {
  // Qt would show the window and fail in its first drawing.
  if (!viewOpenGlReady()) return false;
  // The document comes first because the frame and the view take references to it.
  doc = std::make_unique<CQVViewDoc>(documentHost());
  mainFrame = std::make_unique<CMainFrame>(*this, *doc);
  // The frame is passed twice, as the view's host and as its Qt parent. The parent deletes the
  // view, so mainView is a plain pointer.
  mainView = new CQVViewView(*doc, *mainFrame, mainFrame.get());
  mainFrame->attachView(mainView);
  if (!mainFrame->OnCreate()) return false;
  mainViewLink = std::make_unique<viewOfDocument_t>(*mainView);
  // The document is given a raw pointer to the link, which is why the destructor removes it before
  // anything else.
  doc->addView(mainViewLink.get());
  connectBuildCommands(*this, *doc, *mainFrame);
  doc->onWireframeDetails = [this] {
    runWireframeDetailsDialog([this] { return doc->container().wireframeValue(); },
                              [this](double value) { doc->setWireframeValue(value); }, mainView);
  };
  // A file that does not open leaves the window with an empty document, as "-time" with a
  // missing job promises.
  const std::wstring file = timeJobFailed ? std::wstring() : shellCommandFile(process.arguments);
  // The open is tried only when there is a file; no file and a failed open both lead to a new
  // document.
  if (file.empty() || !openDocumentFile(file)) {
    if (!newDocument()) return false;
  }
  mainFrame->updateCommands();
  showMaximizedOnScreen(mainFrame.get());
  return true;
}

bool CQVViewApp::newDocument() {
  // False from SaveModified leaves the shown document untouched.
  if (!doc->SaveModified()) return false;
  doc->OnNewDocument();
  doc->UpdateAllViews();
  return true;
}

bool CQVViewApp::openDocumentFile(const std::wstring& path) {
  return openAsDocument(path, [this](const std::wstring& file) { return doc->OnOpenDocument(file); });
}

bool CQVViewApp::openRecentFile(const std::wstring& path) {
  // A listed ZS file was open in the ZS viewer (View ZS File): it opens there again, also once
  // the service commands are hidden.
  if (toUpper(getFileExtension(path)) == L"ZS")
    return openAsDocument(path, [this](const std::wstring& file) { return doc->openZsFile(file); });
  return openDocumentFile(path);
}

// Needs the window's document, which is asked before the load and updated after it. The open
// function is passed in so that ordinary files and ZS files from the recent list share the same
// checks and the same steps afterwards.
bool CQVViewApp::openAsDocument(const std::wstring& path, const std::function<bool(const std::wstring&)>& open) {
  // Asked before the question about the shown document's changes, which would be for nothing.
  if (!fileExists(path)) {
    // The missing path also leaves the recent-file list, so the File menu stops offering it.
    showMessage(getFullPathName(path) + L"\n" + CQVViewDoc::kMissingFileText, MB_ICONERROR);
    removeRecentFile(path);
    return false;
  }
  if (!doc->SaveModified()) return false;
  // A file that does not open leaves the shown document as it was; its dialog said why.
  if (!open(path)) return false;
  doc->SetPathName(path, true);
  // Cleared after the load, so that nothing set while opening makes the fresh file count as
  // changed.
  doc->SetModifiedFlag(false);
  doc->UpdateAllViews();
  return true;
}

// The list is written to the profile at every change instead of at the end of the program. The
// frame is tested because a document can report a file while no window exists.
void CQVViewApp::addRecentFile(const std::wstring& path) {
  addRecentFilePath(recentFileList, path, recentFileCount);
  saveRecentFileList(profile, recentFileList, recentFileCount);
  if (mainFrame) mainFrame->refreshRecentFiles();
}

void CQVViewApp::removeRecentFile(const std::wstring& path) {
  removeRecentFilePath(recentFileList, path);
  saveRecentFileList(profile, recentFileList, recentFileCount);
  if (mainFrame) mainFrame->refreshRecentFiles();
}

// The result says whether the command belongs to the application; enabled is left as it was when
// it does not. The cases have to match those of runCommand, or a command would be enabled without
// effect or run without being offered.
bool CQVViewApp::commandUpdate(int command, bool& enabled) const {
  switch (command) {
    case idFileNew:
    case idFileOpen:
    case idSlicingConfiguration:
    case idViewZsFile:
    case idAppAbout:
    case idHelpIndex:
    case idContextHelp:
    case idHelp:
      enabled = true;
      return true;
    default:
      return false;
  }
}

void CQVViewApp::runCommand(int command) {
  switch (command) {
    case idFileNew:
      newDocument();
      break;
    case idFileOpen:
      OnFileOpen();
      break;
    case idViewZsFile:
      OnViewZsFile();
      break;
    case idSlicingConfiguration:
      OnSlicingConfiguration();
      break;
    case idAppAbout:
      OnAppAbout();
      break;
    case idHelpIndex:
    case idContextHelp:
    case idHelp:
      WinHelp();
      break;
    default:
      break;
  }
}

void CQVViewApp::OnFileOpen() {
  const std::wstring path = askModelFileName(L"");
  // An empty path means the dialog was cancelled.
  if (!path.empty()) openDocumentFile(path);
}

void CQVViewApp::OnViewZsFile() {
  fileRequest_t request = fileRequestFromFlags(true, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
  request.defaultExtension = L"zs";
  request.filter = string(workbenchZsFilterText);
  const auto chosen = activeChooser().chooseFile(mainFrame.get(), request);
  if (chosen) openDocumentFile(*chosen);
}

void CQVViewApp::OnSlicingConfiguration() {
  runSlicingConfiguration(slicingConfig, getDataFolder(), [this] {
    // There is no window's document before startWorkbenchWindow has made one, hence the test.
    if (doc) doc->onSlicingConfigurationChanged();
  }, resources, mainFrame.get());
}

// The leading :: picks the free function; without it the name would be found as this method.
void CQVViewApp::applySlicingConfig(const qvSlicingConfig_t& config) {
  ::applySlicingConfig(slicingConfig, config, getDataFolder(), [this] {
    if (doc) doc->onSlicingConfigurationChanged();
  });
}

std::unique_ptr<QDialog> CQVViewApp::makeAboutDialog() {
  auto about = std::make_unique<QDialog>(mainFrame.get());
  about->setObjectName(QStringLiteral("dialog100"));
  about->setWindowTitle(QString::fromStdWString(L"About QVview\u2122 Version " + string(workbenchVersionText)));
  auto* layout = new QVBoxLayout(about.get());
  // Without margins, and with the label scaling its contents, the bitmap reaches the dialog's
  // edges.
  layout->setContentsMargins(0, 0, 0, 0);
  auto* picture = new QLabel(about.get());
  picture->setPixmap(resources.loadBitmap(workbenchAboutBitmap));
  picture->setScaledContents(true);
  layout->addWidget(picture);
  return about;
}

// The temporary pointer lives to the end of the statement, so the dialog is deleted right after
// exec returns.
void CQVViewApp::OnAppAbout() { makeAboutDialog()->exec(); }

void CQVViewApp::WinHelp() {
  const std::wstring path = process.programFolder + L"/" + string(workbenchAppNameText) + L".pdf";
  // The path is captured by value because the answer may arrive after this method has returned.
  shellOpen(path, process.programFolder, true, [this, path](int result) { onHelpOpened(result, path); });
}

void CQVViewApp::onHelpOpened(int result, const std::wstring& path) {
  // Follows the ShellExecute convention: 33 and above is success and ends here silently, 32 and
  // below is a failure told apart below.
  if (result > 32) return;
  if (result == shellOpenNoProgram) {
    if (showMessage(string(workbenchPdfQuestionText), MB_YESNO | MB_ICONQUESTION) == IDYES)
      shellOpen(pdfReaderPage, L"", true, [](int) {});
    return;
  }
  showMessage(L"Cannot open the help file: " + path, MB_ICONERROR);
}

std::wstring CQVViewApp::askModelFileName(const std::wstring& caption) {
  CPreviewJPG painter;
  CPreviewFileDialog dialog(&painter, true, L"qvm", L"", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                            string(workbenchOpenFilterText), mainFrame.get(), viewConfig.stlOpenUnits.value, caption,
                            resources);
  // Cancelling also drops a unit chosen in the dialog.
  if (dialog.exec() != QDialog::Accepted) return {};
  // Stored before the path is returned, because the open that follows reads the STL units from
  // viewConfig. An unchanged choice does not touch the file.
  if (dialog.unitChoice != viewConfig.stlOpenUnits.value) {
    viewConfig.stlOpenUnits.value = dialog.unitChoice;
    viewConfig.save(getViewConfigPath());
  }
  return dialog.getPathName();
}

// Saves the settings but does not tell the view; applyViewConfig does the opposite.
void CQVViewApp::storeViewConfig(const qvViewConfig_t& config) {
  viewConfig = config;
  viewConfig.save(getViewConfigPath());
}

void CQVViewApp::applyViewConfig(qvViewConfig_t config) {
  viewConfig = std::move(config);
  // No view exists in the command-line modes or before the window is made.
  if (mainView != nullptr) mainView->applyViewConfig();
}

void CQVViewApp::showNetworkOptions() {
  const std::wstring path = process.programFolder + L"/" + networkOptionsLibraryName;
  qvplatform::dynamicLibrary_t library;
  if (path.empty() || library.load(path) == nullptr) {
    showMessage(std::wstring(networkOptionsLibraryName) + L" is missing. Cannot change network options.", MB_ICONERROR);
    return;
  }
  using showDialog_t = int (*)();
  // The cast has to match the exported function's signature, which the compiler cannot check. If
  // the library lacks the entry, nothing is shown.
  if (auto show = reinterpret_cast<showDialog_t>(library.getProc("showNetworkOptionsDialog"))) show();
  // Freed after the call has returned, since the function's code lies in the library.
  library.free();
}

void CQVViewApp::showServiceCommands() {
  // Set before the frame is looked for, so the flag holds even when there is no menu to extend.
  serviceFlag = true;
  if (!mainFrame) return;
  QMenu* tools = mainFrame->toolsMenu();
  for (int command : {idSlicingConfiguration, idViewZsFile, int(CMainFrame::idSendZsFile), 32809, 32909}) {
    if (QAction* item = mainFrame->action(command)) {
      // A copy per call: every call appends the five items again.
      auto* shown = new QAction(item->text(), tools);
      // Triggering the copy triggers the frame's own action, so the command takes its usual route.
      QObject::connect(shown, &QAction::triggered, item, &QAction::trigger);
      // The copy is what the user sees: it is disabled whenever its command is, such as Send ZS
      // File while a send runs.
      shown->setEnabled(item->isEnabled());
      QObject::connect(item, &QAction::enabledChanged, shown, &QAction::setEnabled);
      tools->addAction(shown);
    }
  }
}

void CQVViewApp::runSettings(QWidget* owner) {
  // The host lives on the stack, so the dialog may use it only until runViewConfigDialog returns.
  workbenchViewConfigHost_t host(*this);
  runViewConfigDialog(host, resources, owner);
}

bool CQVViewApp::launch(const std::wstring& program, const std::vector<std::wstring>& arguments, bool shown) {
  return process.launcher(program, arguments, shown);
}

void CQVViewApp::launchStatus() {
  machineHostIDname_t machine;
  launch(getStatusProgramPath(), statusProgramArguments(machine.hostName, 0, L""), true);
}

// Each estimateSetup call builds a new setup, so estimates opened later see the settings of that
// moment.
buildDialogsHost_t CQVViewApp::buildDialogsHost() {
  buildDialogsHost_t host;
  host.resources = &resources;
  host.buildList = [this] { return getBuildList(); };
  host.estimateSetup = [this] { return estimateSetup(); };
  host.serviceFlag = [this] { return serviceFlag; };
  return host;
}

// Builds still listed are not waited for here; the destructor deletes them.
int CQVViewApp::ExitInstance() {
  builds.waitForEstimates();
  return 0;
}

// Put together anew at each call, so a build started after a change of the slicing configuration
// gets the changed one.
buildEnvironment_t CQVViewApp::buildEnvironment() {
  buildEnvironment_t environment;
  environment.currentConfig = slicingConfig;
  environment.tableSize = tableSize;
  environment.maxLayerThreads = layerThreadCap(profile);
  // Both log functions look up the application logger when called instead of capturing this
  // object's; the flush tests for null because the destructor detaches it.
  environment.logLine = [](const std::wstring& line) { writeApplicationLogLine(line); };
  environment.logFlush = [] {
    if (AAlogger_t* log = applicationLogger()) log->flush();
  };
  environment.makeSlicer = makeZSlicer;
  environment.makeStages = makePathBuilderStages;
  environment.sink = builds.getMainWindow();
  return environment;
}

openEnvironment_t CQVViewApp::openEnvironment() const {
  openEnvironment_t environment;
  environment.stlOpenUnits = viewConfig.stlOpenUnits.value;
  environment.tableSize = tableSize;
  return environment;
}

qvBuildModelThread_t* CQVViewApp::startBuild(const buildRequest_t& request) {
  return builds.startBuild(request, buildEnvironment());
}

bool CQVViewApp::runSlicingServerMode() {
  if (!isSlicingServerStart(process.arguments)) return false;
  slicerServerSetup_t setup;
  setup.commandLine = process.arguments;
  setup.resources = &resources;
  // Kept as a member so that it outlives the local dialog that is given the pointer.
  if (process.tray == nullptr) ownTray = std::make_unique<qtTrayIcon_t>();
  setup.tray = process.tray != nullptr ? process.tray : ownTray.get();
  setup.builds = &builds;
  setup.slicingConfig = slicingConfig;
  setup.openEnvironment = openEnvironment();
  // A callback, unlike the slicing configuration above, which is handed over once: the environment
  // is made when it is asked for.
  setup.buildEnvironment = [this] { return buildEnvironment(); };
  setup.dataFolder = getDataFolder();
  setup.machineHost = loopbackHostName;
  setup.loggedOnUser = getUserName();
  slicerServerDlg_t dialog(std::move(setup));
  // True although nothing ran: the start belonged to this mode, and false would make InitInstance
  // go on to the window.
  if (dialog.startupFailed()) return true;
  qtMessagePresenter_t presenter(&dialog);
  setMessagePresenter(&presenter);
  dialog.runModal();
  // The presenter is a local object, so it has to be detached before the method returns and
  // destroys it.
  setMessagePresenter(nullptr);
  return true;
}

estimateSetup_t CQVViewApp::estimateSetup() {
  estimateSetup_t setup;
  setup.resources = &resources;
  setup.owner = &builds;
  setup.buildEnvironment = [this] { return buildEnvironment(); };
  // Makes a new finder at every call and reads the link server's port at that moment.
  setup.makeFinder = [] { return std::make_unique<liveMachineFinder_t>(std::wstring(), linkServerEndpoint().port); };
  setup.tableUnits = viewConfig.tableUnits.value;
  setup.kitCost = viewConfig.kitCost.value;
  setup.currency = qvplatform::wideFromUtf8(viewConfig.currency.value);
  return setup;
}

bool CQVViewApp::runTimeEstimateMode() {
  const std::wstring jobPath = timeEstimateJob(process.arguments);
  if (jobPath.empty()) return false;
  // No frame or view: the document's own open (with its progress window) and nothing drawn.
  CQVViewDoc document(documentHost());
  if (!document.OnOpenDocument(jobPath)) {
    // Keeps startWorkbenchWindow from trying the same job again and repeating its error.
    timeJobFailed = true;
    return false;
  }
  // Brings the model information up to date before the dialog is made from this document.
  document.refreshModelsInfo();
  qtMessagePresenter_t presenter;
  setMessagePresenter(&presenter);
  {
    // The inner block ends the dialog's life while the presenter is still set and the document
    // still exists.
    modelInfoDlg_t dialog(document, estimateSetup());
    dialog.doModal();
  }
  setMessagePresenter(nullptr);
  return true;
}

#pragma once
// The workbench's one application object: its start in a fixed order, the command-line modes
// that replace the window, its end, and what other windows reach it for (configurations,
// table size, build and estimate lists).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "applicationProfile.h"
#include "buildDialogOpeners.h"
#include "buildLists.h"
#include "modelsContainer.h"
#include "openPlacement.h"
#include "qvViewConfig.h"
#include "qvViewLogger.h"
#include "resourceLibrary.h"
#include "slicingConfig.h"
#include "timeEstSupportedDialog.h"
#include "trayIcon.h"
#include "vec3d.h"

// What the start takes from the process; tests replace the launcher, the folder and the tray.
struct workbenchProcess_t {
  // The whole argument vector, the program first.
  std::vector<std::wstring> arguments;
  // Where the resource library and qvUSB lie; the program's own folder when empty.
  std::wstring programFolder;
  // Starts a program of the system (runProgram by default).
  std::function<bool(const std::wstring&, const std::vector<std::wstring>&, bool)> launcher;
  // The notification icon of the slicing server; a real one when null.
  trayIcon_t* tray = nullptr;
};

inline constexpr wchar_t workbenchResourceLibraryName[] = L"libviewRes.so";
inline constexpr wchar_t networkOptionsLibraryName[] = L"libqvmNetworkOptions.so";

class CMainFrame;
class CQVViewDoc;
struct documentHost_t;
class CQVViewView;
class QDialog;
class QWidget;

// After a model file was loaded: string 32811 once, with a warning icon, when a model of the
// container came from a file with errors.
void reportModelFileErrors(const resourceLibrary_t& resources, const qvModelsContainer& loaded);

class CQVViewApp {
 public:
  static constexpr int idFileNew = 57600;
  static constexpr int idFileOpen = 57601;
  static constexpr int idSlicingConfiguration = 32831;
  static constexpr int idViewZsFile = 32905;
  static constexpr int idAppAbout = 57664;
  static constexpr int idHelpIndex = 57667;
  static constexpr int idContextHelp = 57669;
  static constexpr int idHelp = 57670;
  static constexpr int recentFileCount = 8;
  // The PDF reader's download page offered when no program opens the manual.
  static constexpr wchar_t pdfReaderPage[] = L"https://www.pdfreaders.org/";

  explicit CQVViewApp(workbenchProcess_t process);
  // Deletes the builds still listed and clears theLogger.
  ~CQVViewApp();
  CQVViewApp(const CQVViewApp&) = delete;
  CQVViewApp& operator=(const CQVViewApp&) = delete;

  // The one object while it lives; null otherwise.
  static CQVViewApp* instance();

  // True when the main window runs; false when the program is to end.
  bool InitInstance();
  // Waits for and deletes every estimate; the exit code.
  int ExitInstance();
  // The first argument upper-cased is "-S": the slicing server runs. True when taken.
  bool runSlicingServerMode();
  // The first argument is "-time" exactly and the next names a job that opens: its Model
  // Information runs. True when taken.
  bool runTimeEstimateMode();
  // What the estimate dialogs take from the application: its resources, estimate list,
  // build environment, the link server's port for the printer search and the GUI settings.
  estimateSetup_t estimateSetup();

  std::wstring getDataFolder() const;
  std::wstring getViewConfigPath() const;
  std::wstring getSlicingConfigPath() const;

  // The build lists.
  qvBuildModelThread_t* startBuild(const buildRequest_t& request);
  std::vector<qvBuildModelThread_t*> getBuildList() const { return builds.getBuildList(); }
  void removeBuild(qvBuildModelThread_t* build) { builds.removeBuild(build); }
  void reportBuildFailure(qvBuildModelThread_t* build) { builds.reportBuildFailure(build); }
  void addBuildThread(std::unique_ptr<qvBuildTimeEstimator_t> estimate) { builds.addBuildThread(std::move(estimate)); }
  void reapEstimates() { builds.reapEstimates(); }
  // The environment of a build of this application: its slicing configuration, table size,
  // log, the Z slicer and path builder, and the main window as the build's window.
  buildEnvironment_t buildEnvironment();
  // How the workbench opens a model file: its STL units and its table.
  openEnvironment_t openEnvironment() const;

  // The normal start's window: the document, the frame and its view; the shell command of
  // the arguments (a file opened, else a new document). False when the window cannot be made
  // or the file does not open.
  bool startWorkbenchWindow();
  // The view's OpenGL context can be made on this display; once not, the view's box says so.
  // Asked once: later calls give the first answer.
  bool viewOpenGlReady();
  // What a document of this application reads of it; the window's parts once they exist.
  documentHost_t documentHost();
  CQVViewDoc* document() const { return doc.get(); }
  CMainFrame* frame() const { return mainFrame.get(); }
  CQVViewView* view() const { return mainView; }

  // The document part: New, a path opened as the document, the recent-file list.
  bool newDocument();
  bool openDocumentFile(const std::wstring& path);
  // An entry of the File menu's recent-file list.
  bool openRecentFile(const std::wstring& path);
  void addRecentFile(const std::wstring& path);
  void removeRecentFile(const std::wstring& path);

  // Commands of the application.
  void runCommand(int command);
  bool commandUpdate(int command, bool& enabled) const;
  void OnFileOpen();
  void OnViewZsFile();
  void OnSlicingConfiguration();
  void OnAppAbout();
  // Dialog 100: the caption with the version and bitmap 194 filling it.
  std::unique_ptr<QDialog> makeAboutDialog();
  // The PDF manual through the shell; the result arrives later.
  void WinHelp();
  // The answer of the shell to the manual's open.
  void onHelpOpened(int result, const std::wstring& path);

  // Shared functions.
  std::wstring askModelFileName(const std::wstring& caption);
  void storeViewConfig(const qvViewConfig_t& config);
  void applyViewConfig(qvViewConfig_t config);
  void applySlicingConfig(const qvSlicingConfig_t& config);
  void showNetworkOptions();
  void showServiceCommands();
  void runSettings(QWidget* owner);
  bool launch(const std::wstring& program, const std::vector<std::wstring>& arguments, bool shown);
  // QVstatus without arguments.
  void launchStatus();
  buildDialogsHost_t buildDialogsHost();

  const resourceLibrary_t& resourceLibrary() const { return resources; }
  const std::vector<std::wstring>& recentFiles() const { return recentFileList; }
  const std::wstring& programFolder() const { return process.programFolder; }

  // Members in their order.
  qvViewConfig_t viewConfig;
  qvViewLogger_t logger;
  qvModelsContainer copyBuffer;
  qvSlicingConfig_t slicingConfig;
  qvBuildLists_t builds;
  vec3d_t tableSize{205.0, 0.0, 135.0};
  bool serviceFlag = false;

 private:
  std::wstring string(int number) const { return resources.loadString(number); }
  // The path opened as the document by the given open; on failure an empty document stays.
  bool openAsDocument(const std::wstring& path, const std::function<bool(const std::wstring&)>& open);

  workbenchProcess_t process;
  resourceLibrary_t resources;
  qvplatform::applicationProfile_t profile;
  std::vector<std::wstring> recentFileList;
  // "-time" tried its job and it did not open: the user has seen why, and the window that
  // follows starts empty instead of opening it again.
  bool timeJobFailed = false;
  // What viewOpenGlReady found, once it has looked.
  std::optional<bool> openGlReady;
  std::unique_ptr<trayIcon_t> ownTray;
  std::unique_ptr<CQVViewDoc> doc;
  std::unique_ptr<CMainFrame> mainFrame;
  CQVViewView* mainView = nullptr;
  std::unique_ptr<class viewOfDocument_t> mainViewLink;
};

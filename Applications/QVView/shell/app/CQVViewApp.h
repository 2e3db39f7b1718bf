#pragma once
// The workbench's one application object: its start in a fixed order, the command-line modes
// that replace the window, its end, and what other windows reach it for (configurations,
// table size, build and estimate lists).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "applicationProfile.h"
#include "buildLists.h"
#include "modelsContainer.h"
#include "qvViewConfig.h"
#include "qvViewLogger.h"
#include "recentFileList.h"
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
// Where a user without a PDF program gets one.
inline constexpr wchar_t pdfReaderDownloadPage[] = L"https://okular.kde.org/download/";

class CQVViewApp {
 public:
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

  // The manual, program folder + "/" + the application name + ".pdf", opened by the
  // desktop; without a PDF program the user may go to a reader's download page. Both help
  // data and command are ignored.
  void WinHelp(uintptr_t data = 0, unsigned command = 0);
  // The network options dialog of "libqvmNetworkOptions.so" in the program folder; the
  // library is loaded for the one call.
  void showNetworkOptions();

  const resourceLibrary_t& resourceLibrary() const { return resources; }
  recentFileList_t& recentFiles() { return recentFileList; }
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

  workbenchProcess_t process;
  resourceLibrary_t resources;
  qvplatform::applicationProfile_t profile;
  recentFileList_t recentFileList{qvplatform::applicationProfile_t(L"QVview")};
  std::unique_ptr<trayIcon_t> ownTray;
};

#pragma once
// Dialog 190 "QVView Slicing Server": the window of a workbench started with "-S". It loads
// one job, builds it on its printer (or to a ZS file), shows the progress in itself and in the
// notification area, and reports to the link server through the status file beside the job.

#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "buildLists.h"
#include "buildRequest.h"
#include "fileThread.h"
#include "qtMessageTarget.h"
#include "resourceLibrary.h"
#include "slicerServerOptions.h"
#include "slicerServerReport.h"
#include "trayIcon.h"

// What the dialog takes from the application.
struct slicerServerSetup_t {
  // The whole argument vector, the program first.
  std::vector<std::wstring> commandLine;
  const resourceLibrary_t* resources = nullptr;
  trayIcon_t* tray = nullptr;
  qvBuildLists_t* builds = nullptr;
  qvSlicingConfig_t slicingConfig;
  // How the workbench opens a file (its STL units and table), for the job's load.
  openEnvironment_t openEnvironment;
  // The environment of the builds and the estimate; the dialog adds itself as their window.
  std::function<buildEnvironment_t()> buildEnvironment;
  // "SlicerServer.log" goes here.
  std::wstring dataFolder;
  // The host the request names for its machine.
  std::wstring machineHost = L"localhost";
  std::wstring loggedOnUser;
  // The job's loader; an open worker by default. Tests hand in one that stands still.
  std::function<std::unique_ptr<fileThread_t>(qvModelsContainer*, qvplatform::messageTarget_t*)> makeLoader;
  std::function<std::unique_ptr<qvBuildTimeEstimator_t>(qvplatform::messageTarget_t*, const buildRequest_t&,
                                                        buildEnvironment_t)>
      makeEstimator;
};

class slicerServerDlg_t : public QDialog {
 public:
  // Control and command numbers of dialog 190.
  static constexpr int idd = 190;
  static constexpr int pictureId = 1006;
  static constexpr int progressId = 1001;
  static constexpr int modelTextId = 1115;
  static constexpr int printerTextId = 1116;
  static constexpr int statusTextId = 1118;
  static constexpr int percentTextId = 1005;
  static constexpr int cancelModelId = 3;
  static constexpr int hideId = 2;
  static constexpr int openCommandId = 1112;
  static constexpr uintptr_t progressTimer = 1;

  // Reads the options, checks them and prepares the request and the loader; see
  // startupFailed.
  explicit slicerServerDlg_t(slicerServerSetup_t setup, QWidget* parent = nullptr);
  ~slicerServerDlg_t() override;

  // The options did not make a job: the failure is logged and in the status file, and the
  // dialog is not to be shown.
  bool startupFailed() const { return failed; }

  // The icons, the notification icon, the loading and the progress timer.
  void initDialog();
  // initDialog, then runs until the dialog ends; shown unless quiet.
  int runModal();
  bool hasEnded() const { return ended; }

  qtMessageTarget_t& messageTarget() { return *target; }
  const buildRequest_t& buildRequest() const { return request; }
  const slicerServerOptions_t& options() const { return parsed; }
  int progressCount() const { return animation; }
  bool isShownWanted() const { return visibleWanted; }
  QMenu* trayMenu() const { return menu.data(); }

  // The "Cancel Model..." button.
  void cancelModel();
  // Shown and active: hidden; else shown and brought to the front.
  void toggleFromTray();
  void openFromTray();

  void setVisible(bool visible) override;

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildWindow();
  void bindMessages();
  void onTimer();
  void setBar(int percent);
  void setStatusLine(const std::wstring& text);
  void setTip(const std::wstring& text);
  void stopTimer();
  void end();
  void hideWindow();
  // What Hide, Esc, Close, Minimise and the build's hide message do: hidden while the
  // notification icon shows, else minimised.
  void putAway();
  void showPicture(const QPixmap& picture);
  std::wstring text(int number) const;

  void onJobLoaded();
  void onLoadError();
  void onLoadAborted();
  void onBuildCompleted(qvBuildModelThread_t* build);
  void onBuildCancelled(qvBuildModelThread_t* build);
  void onBuildFailed(qvBuildModelThread_t* build);
  void onBuildProgress(qvBuildModelThread_t* build);
  void onEstimateWanted(qvBuildModelThread_t* build);
  void onEstimateReady();

  slicerServerSetup_t setup;
  slicerServerLog_t log;
  slicerServerOptions_t parsed;
  buildRequest_t request;
  std::unique_ptr<fileThread_t> loader;
  bool previewShown = false;
  QIcon icon;
  int animation = 0;
  bool timerRunning = false;
  bool trayIconAdded = false;
  // The desktop has a notification area and the icon is in it.
  bool trayShown = false;
  bool failed = false;
  bool visibleWanted = true;
  bool buildProgressSeen = false;
  bool ended = false;
  qvBuildTimeEstimator_t* estimator = nullptr;
  qvBuildModelThread_t* estimateTarget = nullptr;
  std::wstring jobTitle;

  QLabel* picture = nullptr;
  QProgressBar* bar = nullptr;
  QLabel* modelText = nullptr;
  QLabel* printerText = nullptr;
  QLabel* statusText = nullptr;
  QLabel* percentText = nullptr;
  QPointer<QMenu> menu;
  // Last: posts stop reaching the dialog before its members go.
  std::unique_ptr<qtMessageTarget_t> target;
};

#pragma once
// The status program's main window: the printers of the network in a selector, the
// selected one's pages, the icon in the notification area with its tip and balloons, and
// the printers remembered between shown runs.

#include <QComboBox>
#include <QDialog>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostLookups.h"
#include "machineHostIDname.h"
#include "machineSearch.h"
#include "namedObjects.h"
#include "qtMessageTarget.h"
#include "qvmClientManager.h"
#include "resourceLibrary.h"
#include "statusPages.h"
#include "statusProfile.h"
#include "transparentBitmap.h"
#include "trayIcon.h"

// What the window is given from outside; tests replace the parts that reach the desktop,
// the printers and the other programs.
struct statusDlgSetup_t {
  const resourceLibrary_t* resources = nullptr;
  trayIcon_t* tray = nullptr;
  statusProfile_t profile;
  // The running instance's event; none in tests that do not need it.
  qvplatform::namedSystemEvent_t* closeEvent = nullptr;
  int32_t port = linkServerPort;
  // Empty: the base folder's server list and results file.
  std::wstring searchListPath;
  std::wstring resultsPath;
  // Empty: libqvmNetworkOptions.so in the program folder.
  std::wstring optionsLibraryPath;
  // Null: the program's look-ups of hosts.
  hostLookups_t* lookups = nullptr;
  // Null: a client device of the status program.
  std::function<std::unique_ptr<qvmClientDev_t>(qvplatform::messageTarget_t*,
                                                const qvplatform::sharedCriticalSection_t&)>
      makeDevice;
  std::function<buildStatusDlg_t*(qvmClientManager_t*)> makePrinterInfoPage;
  std::function<queueStatusDlg_t*(qvmClientManager_t*)> makeQueuePage;
};

class statusDlg_t : public QDialog {
 public:
  static constexpr int shownSelectedPollMs = 350;
  static constexpr int slowPollMs = 5000;
  static constexpr int tickMs = 1000;
  static constexpr uintptr_t tickTimerId = 1;
  static constexpr int silentTickLimit = 6;
  static constexpr int searchEveryTicks = 60;
  static constexpr int balloonShowTicks = 10;
  static constexpr int pauseReasonKit = 12;
  static constexpr int bottomGap = 30;
  static constexpr int balloonTextLimit = 254;
  static constexpr int balloonTitleLimit = 62;

  explicit statusDlg_t(statusDlgSetup_t setup, QWidget* parent = nullptr);
  ~statusDlg_t() override;

  // The window's start: the chosen printer, the remembered ones, the tray and the tick.
  void start();
  // Ends the window once: the tray icon goes, the results are saved, the devices and the
  // search stop; then `ended` runs.
  void destroyWindow();
  std::function<void()> ended;

  void onTimer();
  void onDeviceNotification(uint32_t code, qvmClientDev_t* device);
  void onStatusNotification(qvmClientDev_t* device);
  void onOptions();
  void onUpdate();
  void onMachineSelected(int index);
  void onTrayDoubleClick();
  void openTrayMenu(const QPoint& where);

  void selectDevice(qvmClientDev_t* device);
  void startShown();
  void startHidden();
  void removeMachine(size_t index);
  void startSearch();
  void refreshMachineCombo();
  void processSearchResults();
  void removeLostMachines();
  void updateTrayTip();
  void showBalloon(const std::wstring& title, const std::wstring& text);
  void showModelStarted();
  void showModelCompleted(qvmClientDev_t* device);
  void saveSearchResults();
  void loadSearchResults();

  // What tests and the tab pages read.
  qvmClientManager_t& getManager() { return manager; }
  qtMessageTarget_t& messageTarget() { return *target; }
  bool isShownMode() const { return shown; }
  bool isDestroyed() const { return destroyed; }
  const std::vector<machineHostIDname_t>& getListedMachines() const { return listedMachines; }
  const machineHostIDname_t& getChosenMachine() const { return chosenMachine; }
  const std::wstring& getModelName() const { return modelName; }
  // A second start whose host is being looked up.
  bool isStartArriving() const { return arrivingStart.has_value(); }
  QComboBox* printerCombo() const { return combo; }
  QTabWidget* tabControl() const { return tabs; }
  transparentBitmap_t* communicationLed() const { return led; }
  buildStatusDlg_t* printerInfo() const { return printerInfoPage; }
  queueStatusDlg_t* queue() const { return queuePage; }
  QMenu* trayMenu() const { return menu.get(); }
  int getBalloonTicks() const { return balloonTicks; }
  int getSearchTicks() const { return searchTicks; }
  // The model name that a job shows (the queue page's rule).
  static std::wstring jobModelName(const fileSendParams_t& job);
  // The selector's text of a connected device.
  std::wstring entryText(qvmClientDev_t* device, const machineHostIDname_t& machine) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void reject() override;
  void accept() override;

 private:
  std::wstring text(int number) const;
  std::unique_ptr<qvmClientDev_t> newDevice();
  bool isPrinterOf(qvmClientDev_t* device, const machineHostIDname_t& machine) const;
  // A start's printer and model become the window's.
  void takeStart(const chosenMachine_t& chosen);
  // A second start once its host is known: its printer selected or connected, the window up.
  void takeSecondStart(const chosenMachine_t& chosen);
  // The device of that printer among those the window holds; null when it holds none.
  qvmClientDev_t* heldDevice(const machineHostIDname_t& machine) const;
  // Every road to a printer: the device the window holds for it, or a new one connected.
  qvmClientDev_t* connectPrinter(const machineHostIDname_t& machine, bool selectIt);
  bool isSearchFinished();
  bool hasTrayHost() const;
  void placeAtLowerRight();
  void buildWindow();
  int listedIndexOf(const machineHostIDname_t& machine) const;
  int listedIndexOf(qvmClientDev_t* device) const;
  std::wstring balloonText(const std::wstring& machineName, const std::wstring& model,
                           int closingString) const;

  statusDlgSetup_t setup;
  hostLookups_t& lookups;
  qvmClientManager_t manager;
  std::unique_ptr<qtMessageTarget_t> target;
  buildStatusDlg_t* printerInfoPage = nullptr;
  queueStatusDlg_t* queuePage = nullptr;
  QPixmap ledImages[2];
  int ledPhase = 0;
  int silentTicks = 0;
  int searchTicks = 59;
  int balloonTicks = 0;
  bool shown = false;
  bool errorSeen = false;
  bool kitSeen = false;
  int notifyDepth = 0;
  std::vector<machineHostIDname_t> listedMachines;
  machineHostIDname_t chosenMachine;
  machineHostIDname_t startMachine;
  // A second start waits here until its host is known: taken before, it might connect a
  // printer the window holds under another name.
  std::optional<chosenMachine_t> arrivingStart;
  // The printer the shown window had selected when it was hidden: hiding may drop it, and
  // showing the window again brings it back.
  machineHostIDname_t selectedWhenHidden;
  std::wstring modelName;
  machineHostIDname_t lastStatusMachine;
  machineSearch_t search;
  // The search counts as finished before its first start.
  bool searchStarted = false;
  bool searchProcessed = true;
  bool destroyed = false;
  bool trayHost = false;
  bool placedWithFrame = false;

  QComboBox* combo = nullptr;
  QPushButton* updateButton = nullptr;
  QPushButton* optionsButton = nullptr;
  QTabWidget* tabs = nullptr;
  transparentBitmap_t* led = nullptr;
  std::unique_ptr<QMenu> menu;
};

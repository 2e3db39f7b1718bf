#pragma once
// The control program's main dialog (102 "QV900 Service Utility"): the printer's state in a
// status line, the automatic pause for maintenance, the service buttons and the orderly quit.

#include <QDialog>
#include <QLineEdit>
#include <QPixmap>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "handles.h"
#include "machineHostIDname.h"
#include "qtMessageTarget.h"
#include "serviceDevice.h"
#include "serviceOperation.h"

// What the dialog reaches outside itself; tests put recorders in place of each.
struct controlEnvironment_t {
  serviceDeviceFactory_t makeDevice;
  // Starts the link server from the program folder, hidden, without waiting.
  std::function<void()> startLinkServer;
  // The machine chosen from the list; nothing when the chooser was left without one.
  std::function<std::optional<machineHostIDname_t>(QWidget*, const std::vector<machineHostIDname_t>&)>
      chooseMachine;
  // The length to feed in millimetres; nothing when cancelled.
  std::function<std::optional<int>(QWidget*, int initial)> askFeedLength;
  // Runs the cleaning batch's dialog on the device until it closes.
  std::function<void(QWidget*, serviceDevice_t&)> runCleaningBatch;
  // Runs the machine log dialog of the device's machine until it closes.
  std::function<void(QWidget*, serviceDevice_t&, const std::wstring& displayName)> showMachineLog;
  // The worker's clock for its wait for the maintenance pause (the real one when empty).
  tickSource_t clock;
  int32_t port = linkServerPort;
  // The resource library with the icon and the arrows; none: plain text arrows.
  std::wstring resourceLibraryPath;

  // The real printer, qvUSB, the dialogs 143, 144, 146 and 186 and the port of
  // QV_LINK_SERVER_PORT.
  static controlEnvironment_t standard();
};

// The program's one device, owned by the main dialog; null while there is none.
serviceDevice_t* programDevice();

class qvmAccessDlg_t : public QDialog {
 public:
  static constexpr int statusId = 1013;
  static constexpr uint32_t operationDoneMessage = qvplatform::WM_APP + 2;
  static constexpr uintptr_t tickTimer = 1;
  static constexpr int tickLimit = 32000;
  static constexpr int resultEnded = -1;

  qvmAccessDlg_t(std::wstring displayName, controlEnvironment_t environment,
                 QWidget* parent = nullptr);
  // Waits for the worker, stops the timer, stops and deletes the device.
  ~qvmAccessDlg_t() override;

  // Connects, starts the timer and the link server, sets the title.
  void onInitDialog();
  void onTick();
  void refreshStatus();
  void onDeviceNotification(uint16_t code);
  void chooseMachine();
  void enableOperations(bool enable);
  void shutdown();
  void startOperation(const serviceCommand_t& command);
  void onOperationDone(uintptr_t wParam, intptr_t lParam);
  bool refuseIfDoorOpen();
  // The command handler of a button, as a click runs it.
  void onButton(int id);

  // Esc and the close box: the quit question. Enter: nothing.
  void reject() override;
  void accept() override {}

  bool hasEnded() const { return ended; }
  bool isOperationRunning() const { return worker.isRunning(); }
  std::wstring getStatusText() const { return statusText; }
  std::wstring getDisplayName() const { return displayName; }
  qtMessageTarget_t& messageTarget() { return *target; }
  // The worker's command table: button id to command.
  static const std::map<int, serviceCommand_t>& workerButtons();

 private:
  void buildControls();
  void endDialog(int code);
  void showStatus();
  void pauseMachine();
  void replaceDevice(int32_t machineNumber);
  void askForControlAccess();
  void feedLayer();
  void checkHeight();
  void resume();
  void resetMileage(const wchar_t* question, uint8_t counter);
  void sendZsFile();
  void cleanBubbles();
  static uint32_t operationThreadProc(void* parameter);
  void runOperation();

  std::wstring displayName;
  controlEnvironment_t environment;
  int silentTicks = 0;
  int closingTicks = 0;
  bool autoPausePending = true;
  bool rePausePending = false;
  bool closing = false;
  bool quitPending = false;
  bool resumePending = false;
  bool choosing = false;
  bool machineChosen = false;
  bool ended = false;
  qvplatform::event_t paused{true, false};
  qvplatform::event_t idle{true, true};
  serviceCommand_t pending;
  std::wstring statusText;
  QLineEdit* statusEdit = nullptr;
  std::unique_ptr<qtMessageTarget_t> target;
  std::unique_ptr<serviceDevice_t> device;
  // Last: the worker ends before the members it reaches go.
  qvplatform::threadHandle_t worker;
};

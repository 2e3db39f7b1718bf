/*
 * Drives the service utility's main window: device notifications and a one-second tick arrive as
 * messages, button clicks start operations, and one worker thread runs the blocking part.
 * refreshStatus is the centre; it turns a status into text, enabled buttons and the next step of a
 * pending pause, resume or close. The event idle is clear while an operation runs, and paused
 * tells the worker that the maintenance pause is reached. The worker touches no widget: it posts
 * operationDoneMessage, and onOperationDone finishes on the GUI thread. Code that replaces or
 * frees the device must first wait for the worker.
 */
#include "qvmAccessDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "choosers.h"
#include "messageBox.h"
#include "processLaunch.h"
#include "resourceLibrary.h"
#include "sharedNames.h"
#include "textEncoding.h"
#include "windowHelpers.h"

namespace {

serviceDevice_t* theDevice = nullptr;

constexpr int idFeed = 1001, idUnfeed = 1002, idCheckHeight = 1003, idTrim = 1004,
              idReturnPen = 1005, idUnhookIron = 1006, idTableWork = 1007,
              idCalibrateTable = 1008, idTableIdle = 1009, idCalibrateXY = 1010,
              idSafePosition = 1011, idIronLayer = 1012, idCleanBubbles = 1014, idPause = 1015,
              idResume = 1016, idHookIron = 1017, idLeft = 1018, idDown = 1019, idRight = 1020,
              idUp = 1021, idResetCut = 1022, idResetTrim = 1023, idBuildZs = 1024,
              idMachineLog = 1028;

// The buttons that enableOperations switches together. Return Pen is handled apart because it also
// depends on the current tool. The arrows are absent and so stay enabled; startOperation drops
// their clicks while the worker runs.
constexpr int operationIds[] = {idFeed,           idUnfeed,     idCheckHeight, idTrim,
                                idUnhookIron,     idTableWork,  idCalibrateTable,
                                idTableIdle,      idCalibrateXY, idSafePosition,
                                idIronLayer,      idCleanBubbles, idResume,   idHookIron};
constexpr int noTool = 255;
constexpr int32_t oneMillimetre = 1000000;
constexpr int statusLengthOffset = 20;
constexpr int tableAxis = 2;

const wchar_t* const doorText = L"Machine door must be closed for this operation.";

struct buttonEntry_t {
  int id;
  const char* caption;
};

const buttonEntry_t leftButtons[] = {
    {idFeed, "Feed Layer"},
    {idUnfeed, "Unfeed Layer"},
    {idCheckHeight, "Check Model Height"},
    {idTrim, "Trim Layer From Roll"},
    {idReturnPen, "Return Pen"},
    {idUnhookIron, "Unhook Iron"},
    {idHookIron, "Hook Iron"},
    {idIronLayer, "Iron Layer"},
};
const buttonEntry_t tableButtons[] = {
    {idTableWork, "Table to Work Position"},
    {idCalibrateTable, "Calibrate Table Position"},
    {idTableIdle, "Table to Idle Position"},
    {idCalibrateXY, "Calibrate XY Position"},
    {idSafePosition, "Move to Safe Position"},
};
const buttonEntry_t rightButtons[] = {
    {idPause, "Pause"},
    {idResume, "Resume"},
    {idResetCut, "Reset Cut Milage"},
    {idResetTrim, "Reset Trim Milage"},
    {idBuildZs, "Build ZS File..."},
    {idCleanBubbles, "Clean Bubbles"},
    {idMachineLog, "Machine Log..."},
};

// The box that tells how a worker's operation ended when it did not end as asked.
const wchar_t* outcomeText(operationOutcome_t outcome) {
  // doorOpen and done reach the default and give null: the first has its own box in
  // onOperationDone, the second needs none.
  switch (outcome) {
    case operationOutcome_t::notPausedInTime:
      return L"The machine did not pause for maintenance within 30 seconds. Nothing was sent.";
    case operationOutcome_t::leftMaintenance:
      return L"The machine left the maintenance pause before the command. Nothing was sent.";
    case operationOutcome_t::noCompletion:
      return L"The machine did not report the command done within 60 seconds.";
    default:
      return nullptr;
  }
}

}  // namespace

serviceDevice_t* programDevice() { return theDevice; }

// Fixed commands by button id; onButton looks here first, and only ids not found reach its switch.
// {128, 1, 1, 4, 1000000} reads as code 128, a one-byte 1 and a four-byte 1,000,000, the Up
// button's 1 mm along Y; {143} leaves both widths 0 and so carries no arguments.
const std::map<int, serviceCommand_t>& qvmAccessDlg_t::workerButtons() {
  static const std::map<int, serviceCommand_t> table = {
      {idUnfeed, {130, 1, 4}},
      {idTrim, {143}},
      {idReturnPen, {141, 1, 0}},
      {idUnhookIron, {151, 1, 0}},
      {idHookIron, {151, 1, 1}},
      {idTableWork, {150, 1, 1}},
      {idCalibrateTable, {130, 1, 2}},
      {idCalibrateXY, {130, 1, 0}},
      {idSafePosition, {154}},
      {idIronLayer, {142, 1, 1}},
      {idUp, {128, 1, 1, 4, oneMillimetre}},
      {idDown, {128, 1, 1, 4, -oneMillimetre}},
      {idLeft, {128, 1, 0, 4, -oneMillimetre}},
      {idRight, {128, 1, 0, 4, oneMillimetre}},
  };
  return table;
}

qvmAccessDlg_t::qvmAccessDlg_t(std::wstring displayName, controlEnvironment_t environment,
                               QWidget* parent)
    : QDialog(parent),
      displayName(std::move(displayName)),
      environment(std::move(environment)),
      target(std::make_unique<qtMessageTarget_t>(this)) {
  buildControls();
  // The handlers are bound before the device exists, so its first notification already finds one.
  messageMap_t& map = target->messages();
  map.bind(qvplatform::WM_TIMER, [this](uintptr_t id, intptr_t) {
    if (id == tickTimer) onTick();
  });
  map.bind(deviceNotificationMessage, [this](uintptr_t wParam, intptr_t) {
    onDeviceNotification(static_cast<uint16_t>(wParam & 0xFFFF));
  });
  map.bind(operationDoneMessage,
           [this](uintptr_t wParam, intptr_t lParam) { onOperationDone(wParam, lParam); });
  device = this->environment.makeDevice(target.get());
  theDevice = device.get();
}

qvmAccessDlg_t::~qvmAccessDlg_t() {
  // runOperation uses both device and target, so the worker has to end before either is taken
  // down.
  worker.waitAndClose();
  target->killTimer(tickTimer);
  if (device) device->stop();
  if (theDevice == device.get()) theDevice = nullptr;
  // Freed here explicitly, while target, which the device was given, still exists.
  device.reset();
}

void qvmAccessDlg_t::buildControls() {
  setWindowTitle(QStringLiteral("QV900 Service Utility"));
  resourceLibrary_t resources;
  if (!environment.resourceLibraryPath.empty()) resources.load(environment.resourceLibraryPath);
  const QIcon icon = resources.loadIcon(128);
  if (!icon.isNull()) setWindowIcon(icon);

  auto makeButton = [this](int id, const QString& caption) {
    auto* button = new QPushButton(caption, this);
    button->setAutoDefault(false);
    button->setDefault(false);
    setControlId(button, id);
    connect(button, &QPushButton::clicked, this, [this, id] { onButton(id); });
    return button;
  };

  statusEdit = new QLineEdit(this);
  statusEdit->setReadOnly(true);
  setControlId(statusEdit, statusId);

  auto* operations = new QGroupBox(QStringLiteral("Operations"), this);
  auto* operationsLayout = new QVBoxLayout(operations);
  for (const buttonEntry_t& entry : leftButtons)
    operationsLayout->addWidget(makeButton(entry.id, QString::fromLatin1(entry.caption)));

  auto* table = new QGroupBox(QStringLiteral("Table"), this);
  auto* tableLayout = new QVBoxLayout(table);
  for (const buttonEntry_t& entry : tableButtons)
    tableLayout->addWidget(makeButton(entry.id, QString::fromLatin1(entry.caption)));

  // The arrows: up and down move Y, left and right move X.
  auto* arrows = new QGroupBox(QStringLiteral("Move"), this);
  auto* arrowLayout = new QGridLayout(arrows);
  struct arrowEntry_t {
    int id;
    int bitmap;
    const char* fallback;
    int row;
    int column;
  };
  const arrowEntry_t arrowEntries[] = {{idUp, 129, "Up", 0, 1},
                                    {idDown, 132, "Down", 2, 1},
                                    {idLeft, 130, "Left", 1, 0},
                                    {idRight, 131, "Right", 1, 2}};
  for (const arrowEntry_t& entry : arrowEntries) {
    // A missing bitmap falls back to a text caption, so the arrows stay usable without the
    // resource library.
    const QPixmap bitmap = resources.loadBitmap(entry.bitmap);
    QPushButton* button = makeButton(entry.id, bitmap.isNull() ? QString::fromLatin1(entry.fallback)
                                                              : QString());
    if (!bitmap.isNull()) {
      button->setIcon(QIcon(bitmap));
      button->setIconSize(bitmap.size());
    }
    button->setFixedSize(44, 44);
    arrowLayout->addWidget(button, entry.row, entry.column);
  }
  arrowLayout->addWidget(new QLabel(QStringLiteral("One click = 1mm"), arrows), 3, 0, 1, 3,
                         Qt::AlignHCenter);

  auto* service = new QGroupBox(QStringLiteral("Service"), this);
  auto* serviceLayout = new QVBoxLayout(service);
  for (const buttonEntry_t& entry : rightButtons)
    serviceLayout->addWidget(makeButton(entry.id, QString::fromLatin1(entry.caption)));
  serviceLayout->addStretch();

  auto* middle = new QVBoxLayout;
  middle->addWidget(table);
  middle->addWidget(arrows);
  auto* columns = new QHBoxLayout;
  columns->addWidget(operations);
  columns->addLayout(middle);
  columns->addWidget(service);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(statusEdit);
  layout->addLayout(columns);
}

void qvmAccessDlg_t::onInitDialog() {
  enableOperations(false);
  // Number 0 stands for no chosen machine; chooseMachine swaps in a device connected by number
  // when several are announced.
  device->connect(0, environment.port);
  target->setTimer(tickTimer, 1000);
  onTick();
  setWindowTitle(QString::fromStdWString(displayName));
  if (environment.startLinkServer) environment.startLinkServer();
}

void qvmAccessDlg_t::endDialog(int code) {
  // ended is set before done runs, so a repeated call returns here and done runs only once.
  if (ended) return;
  ended = true;
  done(code);
}

void qvmAccessDlg_t::showStatus() { statusEdit->setText(QString::fromStdWString(statusText)); }

void qvmAccessDlg_t::onTick() {
  if (ended) return;
  ++silentTicks;
  // refreshStatus sets the count back to 0, so more than 5 means six ticks without a status. While
  // an operation runs idle is clear, and the text is left as it is.
  if (silentTicks > 5 && idle.isSet()) {
    statusText = L"Status: No Communication";
    showStatus();
  }
  if (silentTicks > 5 && closing) {
    // No status for six seconds while closing ends the program.
    closing = false;
    endDialog(IDCANCEL);
    return;
  }
  // The quit was confirmed while the worker ran; shutdown sends its commands only after the worker
  // has finished.
  if (quitPending && !worker.isRunning()) {
    quitPending = false;
    shutdown();
  }
  if (closing || quitPending) {
    // Both ways of waiting share one counter, so a machine that keeps sending statuses but does
    // not leave the pause cannot hold the program open.
    if (++closingTicks >= tickLimit) {
      closing = false;
      quitPending = false;
      endDialog(IDCANCEL);
    }
  }
}

void qvmAccessDlg_t::pauseMachine() { device->pause(); }

void qvmAccessDlg_t::refreshStatus() {
  if (ended) return;
  silentTicks = 0;
  const machineStatus_t status = device->getMachineStatus();
  const int mode = status.getMode();
  switch (mode) {
    case controlModeReady:
      statusText = L"Status: IDLE. Press the pause button to start maintenance.";
      break;
    case controlModeBuilding:
      statusText = L"Status: Building layer " +
                   std::to_wstring(std::max<int>(1, status.getCurrentLayer())) + L"...";
      break;
    case controlModeMaintenance:
      statusText = L"Status: Paused for maintenance operations.";
      break;
    default:
      statusText = L"Status: " + device->getMachineStateText();
      break;
  }
  // Second half of pausing a sleeping machine: while the mode stays 6 the flag waits, 7 or 2 sends
  // the pause again, and any other mode drops it.
  if (rePausePending) {
    if (mode == controlModeReady || mode == controlModePaused) {
      rePausePending = false;
      pauseMachine();
    } else if (mode != controlModeSleep) {
      rePausePending = false;
    }
  }
  // Second half of leaving maintenance: the first resume took the machine from 5 to 2, this one
  // takes it from 2 to running. Clearing the flag keeps the next status in mode 2 from sending
  // another.
  if (resumePending && mode == controlModePaused) {
    device->sendCommand(cmdResume);
    resumePending = false;
  }
  // Runs once, on the first status after the choice of machine, so the pause does not go to a
  // device that is about to be replaced. In mode 6 without a model a second pause follows through
  // rePausePending; that flag is tested above, so it takes effect from the next status on.
  if (autoPausePending && machineChosen) {
    autoPausePending = false;
    if (mode == controlModeReady || mode == controlModePaused) {
      pauseMachine();
    } else if (mode == controlModeSleep && !device->isModelActive()) {
      pauseMachine();
      rePausePending = true;
    }
  }
  if (mode == controlModeMaintenance) paused.set();
  // Without the idle test a status arriving in mid-operation would enable the buttons again.
  enableOperations((mode == controlModePaused || mode == controlModeMaintenance) && idle.isSet());
  if (closing) {
    // With a model active shutdown sends at most one resume, so mode 2 is where the wait ends;
    // without one the machine has to leave both 2 and 5.
    const bool leftPause = mode != controlModePaused && mode != controlModeMaintenance;
    if (leftPause || (device->isModelActive() && mode == controlModePaused)) {
      closing = false;
      endDialog(IDCANCEL);
      return;
    }
  }
  showStatus();
}

void qvmAccessDlg_t::onDeviceNotification(uint16_t code) {
  if (ended) return;
  switch (code) {
    case notifyConnectionChanged:
      setWindowTitle(QString::fromStdWString(displayName + L" - " + device->getMachineName()));
      break;
    case notifyStatusReceived:
      refreshStatus();
      break;
    case notifyConnectionLost:
      device->reset();
      break;
    case notifyNoPermission:
    case notifyViewOnly:
      askForControlAccess();
      break;
    case notifyGreetingAccepted:
      chooseMachine();
      break;
    default:
      break;
  }
}

void qvmAccessDlg_t::askForControlAccess() {
  const int answer = showMessage(displayName,
                                 L"We didn't get control access permission to the machine from "
                                 L"the qvUSB program. Do you want to retry?",
                                 MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDYES) {
    device->requestControlAccess();
  } else if (answer == IDCANCEL) {
    endDialog(IDCANCEL);
  }
}

void qvmAccessDlg_t::chooseMachine() {
  // The chooser runs its own event loop, in which another notifyGreetingAccepted can arrive; the
  // flag keeps a second chooser from opening. It stays set afterwards, so the greeting of the
  // replacement device does not ask again.
  if (choosing) return;
  choosing = true;
  const std::vector<machineHostIDname_t> machines = device->getMachinesList();
  if (machines.size() > 1) {
    const std::optional<machineHostIDname_t> chosen =
        environment.chooseMachine ? environment.chooseMachine(this, machines) : std::nullopt;
    if (!chosen) {
      shutdown();
    } else if (chosen->machineNumber != 0) {
      replaceDevice(chosen->machineNumber);
    }
  }
  machineChosen = true;
}

void qvmAccessDlg_t::replaceDevice(int32_t machineNumber) {
  // The worker reaches the device: it goes only once the worker has ended.
  worker.waitAndClose();
  device->stop();
  theDevice = nullptr;
  // The assignment destroys the old device only after its replacement is made; theDevice is null
  // meanwhile, so programDevice cannot return the old one.
  device = environment.makeDevice(target.get());
  theDevice = device.get();
  device->connect(machineNumber, environment.port);
}

void qvmAccessDlg_t::enableOperations(bool enable) {
  for (int id : operationIds) {
    if (QWidget* button = findControl(this, id)) button->setEnabled(enable);
  }
  if (QWidget* pen = findControl(this, idReturnPen))
    pen->setEnabled(enable && device && device->getCurrentTool() != noTool);
}

void qvmAccessDlg_t::reject() {
  if (ended) return;
  if (showMessage(displayName, L"Do you want to quit?", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // Shutting down now could send a resume in the middle of the worker's operation, so onTick calls
  // shutdown once the worker has ended. Until then the window is only hidden.
  if (worker.isRunning()) {
    quitPending = true;
    hide();
    return;
  }
  shutdown();
}

void qvmAccessDlg_t::shutdown() {
  if (!device->isConnected()) {
    endDialog(IDCANCEL);
    return;
  }
  const int mode = device->getMachineMode();
  const bool modelActive = device->isModelActive();
  // In mode 5 one resume goes out whether or not a model is active. With an active model it is the
  // only one, and the machine rests in 2; otherwise refreshStatus sends the second when it sees
  // mode 2.
  if (mode == controlModeMaintenance) device->sendCommand(cmdResume);
  if ((mode == controlModePaused || mode == controlModeMaintenance) && !modelActive) {
    // A maintenance pause is left in two steps: 5 to 2, then 2 to running.
    if (mode == controlModePaused) {
      device->sendCommand(cmdResume);
    } else {
      resumePending = true;
    }
  }
  // The dialog has not ended yet: refreshStatus ends it when the machine has left the pause,
  // onTick when the statuses stop or the wait grows too long.
  closing = true;
  hide();
}

bool qvmAccessDlg_t::refuseIfDoorOpen() {
  // An early refusal on the GUI thread; the worker checks the door again after the pause, as it
  // may have been opened meanwhile.
  if (!isDoorOpenForOperation(*device)) return false;
  showMessage(displayName, doorText, MB_OK | MB_ICONERROR);
  return true;
}

void qvmAccessDlg_t::startOperation(const serviceCommand_t& command) {
  // pending and both events belong to the running operation, so a click during it is dropped.
  if (worker.isRunning()) return;
  if (refuseIfDoorOpen()) return;
  enableOperations(false);
  // Written before the worker starts and left alone while it runs, so the worker can read it
  // without a lock.
  pending = command;
  // Cleared here as well, so that no status before the worker runs enables the buttons.
  idle.reset();
  worker.start(&qvmAccessDlg_t::operationThreadProc, this);
}

uint32_t qvmAccessDlg_t::operationThreadProc(void* parameter) {
  static_cast<qvmAccessDlg_t*>(parameter)->runOperation();
  return 0;
}

void qvmAccessDlg_t::runOperation() {
  const operationOutcome_t outcome =
      runServiceOperation(*device, paused, idle, pending, environment.clock);
  // Posted rather than called, because widgets may be used only on the GUI thread. wParam is 0 for
  // the open door and 1 for the other endings, and lParam carries the exact one: noCompletion
  // posts 1 and 4.
  target->post(operationDoneMessage, outcome == operationOutcome_t::doorOpen ? 0 : 1,
               static_cast<intptr_t>(outcome));
}

void qvmAccessDlg_t::onOperationDone(uintptr_t wParam, intptr_t lParam) {
  if (!target->isAlive()) return;
  // Set before refreshStatus, which enables the buttons only while idle is set.
  idle.set();
  refreshStatus();
  if (wParam == 0) {
    showMessage(displayName, doorText, MB_OK | MB_ICONERROR);
  } else if (const wchar_t* text = outcomeText(static_cast<operationOutcome_t>(lParam))) {
    showMessage(displayName, text, MB_OK | MB_ICONWARNING);
  }
}

void qvmAccessDlg_t::onButton(int id) {
  if (ended) return;
  const auto& table = workerButtons();
  if (auto found = table.find(id); found != table.end()) {
    startOperation(found->second);
    return;
  }
  switch (id) {
    case idFeed:
      feedLayer();
      break;
    case idCheckHeight:
      checkHeight();
      break;
    case idTableIdle:
      // Built at the click and not kept in workerButtons, because the target position is read from
      // the device: one byte for the axis, four for the absolute position.
      startOperation({cmdMoveMotor, 1, tableAxis, 4, tableIdlePosition(*device)});
      break;
    case idPause:
      pauseMachine();
      break;
    case idResume:
      resume();
      break;
    case idResetCut:
      resetMileage(L"Did you replace the cutting knife?", 3);
      break;
    case idResetTrim:
      resetMileage(L"Did you replace the trim knife?", 4);
      break;
    case idBuildZs:
      sendZsFile();
      break;
    case idCleanBubbles:
      cleanBubbles();
      break;
    case idMachineLog:
      if (environment.showMachineLog) environment.showMachineLog(this, *device, displayName);
      break;
    default:
      break;
  }
}

void qvmAccessDlg_t::feedLayer() {
  if (!device->isModelActive()) {
    // The status holds the length in nanometres; 12,700,000 is offered as 12, the fraction being
    // dropped.
    const int initial = statusInt(device->getMachineStatus(), statusLengthOffset) / oneMillimetre;
    const std::optional<int> length =
        environment.askFeedLength ? environment.askFeedLength(this, initial) : std::nullopt;
    if (!length) return;
    // The length goes ahead as a command of its own, because the feed command below carries no
    // arguments.
    device->sendCommandWithArgs(cmdFeedLength, 4,
                                static_cast<uint32_t>(*length * oneMillimetre), 0, 0);
  }
  startOperation({cmdFeedLayer});
}

void qvmAccessDlg_t::checkHeight() {
  if (!isMediaTrimmedAndUnfed(*device)) {
    showMessage(L"Check height can be done only when the media is trimmed and unfed.",
                MB_OK | MB_ICONERROR);
    return;
  }
  startOperation({cmdCheckHeight, 1, 1});
}

void qvmAccessDlg_t::resume() {
  if (refuseIfDoorOpen()) return;
  // Read before the command is sent: from 5 the resume leads only to 2, and resumePending makes
  // refreshStatus send the second one.
  const int mode = device->getMachineMode();
  device->sendCommand(cmdResume);
  if (mode == controlModeMaintenance) resumePending = true;
}

void qvmAccessDlg_t::resetMileage(const wchar_t* question, uint8_t counter) {
  if (showMessage(displayName, question, MB_YESNO | MB_ICONQUESTION) == IDYES)
    device->resetUsageCounter(counter);
}

void qvmAccessDlg_t::sendZsFile() {
  if (refuseIfDoorOpen()) return;
  fileRequest_t request;
  request.open = true;
  request.defaultExtension = L"ZS";
  request.hideReadOnly = true;
  // Linux names are case-sensitive: both spellings of each extension are listed.
  request.filter =
      L"Binary/Text ZS Files (*.BZS;*.ZS)|*.BZS;*.bzs;*.ZS;*.zs|All Files (*)|*||";
  const std::optional<std::wstring> path = activeChooser().chooseFile(this, request);
  if (!path) return;
  // Read after the chooser closes, as the machine may have changed mode while the file was being
  // picked.
  const int mode = device->getMachineMode();
  if (mode == controlModeMaintenance || mode == controlModePaused) device->sendCommand(cmdResume);
  if (mode == controlModeMaintenance) resumePending = true;
  device->sendFile(*path, 2, 0, L"", 1, 1999, 0, 0, L"");
}

void qvmAccessDlg_t::cleanBubbles() {
  if (refuseIfDoorOpen()) return;
  if (environment.runCleaningBatch) environment.runCleaningBatch(this, *device);
  // Closing the batch in the maintenance pause resumed it (5 to 2) behind a status that
  // still shows mode 5, by which the pause would send nothing and leave the machine in 2.
  if (device->getMachineMode() == controlModeMaintenance) {
    device->pauseFromMode(controlModePaused);
  } else {
    pauseMachine();
  }
}

/*
 * Drives the machine manager from one message loop. Timer ticks, device notices, signals and
 * logind's warnings all arrive in the queue and are worked off in turn by handle(), so the
 * window's calls to the manager stay on the loop's thread. The paths that end the program shut the
 * manager down first and then call destroy(), which stops the timer and makes run() return. A
 * suspend shuts the manager down too but keeps the window, so that waking can start the service
 * again.
 */
#include "linkServerWindow.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "qvmMasterManager.h"
#include "qvmUsb.h"
#include "textEncoding.h"

namespace qvusb {

// The bus may be null, which means no locks and no logind signals, and each hook may be empty;
// both are tested before use.
linkServerWindow_t::linkServerWindow_t(qvmMasterManager_t& manager,
                                       controlServerSettings_t control, hooks_t hooks,
                                       std::unique_ptr<logindBus_t> bus)
    : manager(manager), control(std::move(control)), hooks(std::move(hooks)), bus(std::move(bus)) {}

linkServerWindow_t::~linkServerWindow_t() { holdInhibitors(false); }

namespace {

// A lock is released by what and mode alone, so that pair must be unique in the table.
struct inhibitorLock_t {
  const char* what;
  const char* mode;
  const char* why;
};
// The block locks keep the computer up while the user can still be asked; the delay locks
// hold a sleep or shut-down that goes ahead anyway (a lid, an administrator) until the
// server has shut down in order.
constexpr inhibitorLock_t kInhibitorLocks[] = {
    {"sleep", "block", kSleepInhibitReason},
    {"shutdown", "block", kShutdownInhibitReason},
    {"sleep", "delay", kSleepInhibitReason},
    {"shutdown", "delay", kShutdownInhibitReason},
};

}  // namespace

void linkServerWindow_t::holdInhibitors(bool held) {
  // Acts only on a change, so the timer can call this on every tick without taking the same locks
  // again.
  if (!bus || held == inhibiting) return;
  inhibiting = held;
  for (const inhibitorLock_t& lock : kInhibitorLocks) {
    if (held)
      bus->inhibit(lock.what, lock.mode, lock.why);
    else
      bus->release(lock.what, lock.mode);
  }
}

// Runs on the bus's own thread and therefore only posts to the queue. The end of a sleep is passed
// on as a resume, while a shut-down that was called off needs no message.
void linkServerWindow_t::onLogindSignal(logindSignal_t signal) {
  if (signal.kind == logindSignal_t::kind_t::sleep) {
    queue.post(WM_POWERBROADCAST, signal.starting ? PBT_APMSUSPEND : PBT_APMRESUMESUSPEND, 0);
  } else if (signal.starting) {
    queue.post(WM_ENDSESSION, 1, 0);
  }
}

int linkServerWindow_t::run() {
  // Handled directly, so the set-up is finished before the first message is taken from the queue.
  handle({WM_CREATE, 0, 0});
  qvplatform::windowMessage_t message;
  while (queue.get(message)) handle(message);
  return static_cast<int>(message.wParam);
}

void linkServerWindow_t::handle(const qvplatform::windowMessage_t& message) {
  // Messages still queued behind the one that destroyed the window are dropped.
  if (destroyed) return;
  switch (message.message) {
    case WM_CREATE:
      onCreate();
      break;
    case qvplatform::WM_TIMER:
      if (message.wParam == scanTimerId) onTimer();
      break;
    case WM_DEVICECHANGE:
      manager.findDevices(false);
      break;
    case WM_ENDSESSION:
      manager.shutDown(L"QVM-COMM: Closing because windows is shutting-down / logging-off\r\n");
      // Shut down in order: logind may go on.
      holdInhibitors(false);
      destroy();
      break;
    case WM_POWERBROADCAST:
      if (message.wParam == PBT_APMSUSPEND) {
        manager.shutDown(kSuspendClosingText);
        // Gives up the delay locks only after the shut-down, since logind may let the computer
        // sleep from here on.
        holdInhibitors(false);
      } else if (message.wParam == PBT_APMRESUMESUSPEND) {
        if (hooks.startSocketServer) hooks.startSocketServer();
        manager.findDevices(false);
      }
      break;
    case WM_HOTKEY:
      showCommunicationCheck();
      break;
    case deviceNotificationMessage:
      // The code is in the low 16 bits of wParam, so 0x1006E gives 110, a text message; lParam
      // carries the device's address.
      onDeviceNotification(static_cast<uint32_t>(message.wParam & 0xFFFF),
                           reinterpret_cast<basicComm_t*>(message.lParam));
      break;
    default:
      break;
  }
}

void linkServerWindow_t::onCreate() {
  // The manager gets the queue before the listener and the device search start, so that their
  // first notices have somewhere to go.
  manager.setWindow(&queue);
  if (bus) bus->watchSignals([this](logindSignal_t signal) { onLogindSignal(signal); });
  if (hooks.startSocketServer) hooks.startSocketServer();
  manager.findDevices(false);
  queue.setTimer(scanTimerId, scanTimerMilliseconds);
}

void linkServerWindow_t::onTimer() {
  manager.onTimer();
  manager.findDevices(true);
  if (control.connect) manager.connectDevicesToServer(control.hostName, control.port);
  // A model on its way to a printer must not be cut off by a suspend or a shut-down.
  holdInhibitors(manager.isReceivingModel());
  // Comes last in the tick because it may destroy the window; a request is noticed within about
  // one timer interval.
  if (takeCloseRequest()) {
    manager.shutDown(L"QVM-COMM: Closing due to qvUSB /c option\r\n");
    destroy();
  }
}

void linkServerWindow_t::onDeviceNotification(uint32_t code, basicComm_t* device) {
  // Text messages belong to no device, so they are handled before the null test below.
  if (code == notifyTextMessage) {
    showTextMessages();
    return;
  }
  if (device == nullptr) return;
  if (code == notifyStartStatusProgram) {
    if (hooks.startStatusProgram) hooks.startStatusProgram(device);
  } else if (code == notifyControlCloses) {
    manager.shutDown(L"QVM-COMM: Closing due to QVM-CONTROL request\r\n");
    destroy();
  }
}

void linkServerWindow_t::showTextMessages() {
  // If showing a box leads back here, the inner call leaves at once; the outer loop picks up what
  // has arrived, as it runs until the queue is empty.
  if (showingTextMessages) return;
  showingTextMessages = true;
  // A message with an empty text is shown as well: only the empty queue ends the loop.
  while (const std::optional<textMessage_t> message = manager.takeTextMessage()) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // asctime_r needs room for at least 26 characters, including the line break and the final
    // zero.
    char stamp[32] = {};
    asctime_r(&local, stamp);
    if (hooks.show)
      hooks.show(L"Message Received!",
                 textMessageBoxText(message->senderName, message->computerName, message->text,
                                    qvplatform::wideFromUtf8(stamp)));
  }
  showingTextMessages = false;
}

void linkServerWindow_t::showCommunicationCheck() {
  std::vector<deviceCommState_t> states;
  manager.forEachDevice([&](qvmMasterDev_t& device) {
    deviceCommState_t state;
    state.machineNumber = device.getMachineNumber();
    // Other kinds of device keep isUsb false and get a line that says so instead of a transfer
    // state.
    if (auto* usb = dynamic_cast<qvmUsb_t*>(&device)) {
      state.isUsb = true;
      state.ioState = static_cast<int>(usb->getTransferState());
    }
    states.push_back(state);
  });
  const std::wstring text = communicationCheckText(states);
  manager.writeLog(L"qvUSB Communication Check:\r\n" + text + L"\r\n");
  if (hooks.show) hooks.show(L"qvUSB Communication Check", text);
}

// Does not shut the manager down, so callers do that first. The quit code 0 becomes the result of
// run().
void linkServerWindow_t::destroy() {
  if (destroyed) return;
  queue.killTimer(scanTimerId);
  queue.postQuit(0);
  destroyed = true;
}

}  // namespace qvusb

#pragma once
// The link server's hidden window: a message loop that drives the machine manager on one
// thread, with a 2-second timer, device notifications, and signals as its system messages.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "basicComm.h"
#include "linkServerStartup.h"
#include "messageTarget.h"

class qvmMasterManager_t;
class basicComm_t;

namespace qvusb {

// The system messages of the window, with the values the devices and the loop use.
inline constexpr uint32_t WM_CREATE = 0x0001;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_ENDSESSION = 0x0016;
inline constexpr uint32_t WM_POWERBROADCAST = 0x0218;
inline constexpr uintptr_t PBT_APMSUSPEND = 4;
inline constexpr uintptr_t PBT_APMRESUMESUSPEND = 7;
inline constexpr uint32_t WM_DEVICECHANGE = 0x0219;
inline constexpr uint32_t WM_HOTKEY = 0x0312;
inline constexpr uintptr_t scanTimerId = 22;
inline constexpr uint32_t scanTimerMilliseconds = 2000;

inline constexpr uint32_t notifyTextMessage = 110;
inline constexpr uint32_t notifyStartStatusProgram = 122;
inline constexpr uint32_t notifyControlCloses = 139;

// Texts of the session's end and of a suspend.
inline constexpr char kSleepInhibitReason[] =
    "3D Printer is still receiving the model file. Cannot change to stand-by / hibernate modes.";
inline constexpr char kShutdownInhibitReason[] =
    "3D Printer is still receiving the model file. Machine will not be able to complete the model.";
inline constexpr wchar_t kSuspendClosingText[] =
    L"QVM-COMM: Closing qvUSB because the computer is going to stand-by / hibernation\r\n";

// logind's signals that the computer is about to sleep or shut down, or has woken.
struct logindSignal_t {
  enum class kind_t { sleep, shutdown };
  kind_t kind = kind_t::sleep;
  // True before the sleep or shut-down, false once it is over (woken, or shut-down called off).
  bool starting = false;
  bool operator==(const logindSignal_t&) const = default;
};

// logind on the system bus, as far as the link server needs it; tests hand in a fake.
class logindBus_t {
 public:
  virtual ~logindBus_t() = default;
  // Takes logind's lock of that kind ("sleep", "shutdown") in that mode until it is released:
  // "block" keeps the computer from it, "delay" has logind wait for the release (up to its own
  // limit) once it goes ahead. False when there is no system bus or no lock was taken.
  virtual bool inhibit(const std::string& what, const std::string& mode, const std::string& why) = 0;
  virtual void release(const std::string& what, const std::string& mode) = 0;
  // Until the bus goes, from a thread of its own: PrepareForSleep and PrepareForShutdown.
  virtual void watchSignals(std::function<void(logindSignal_t)> signal) = 0;
};
// Without a system bus it takes no locks and hears of no suspend.
std::unique_ptr<logindBus_t> makeLogindBus();
// A line of `gdbus monitor` on logind: the signal it shows, none for any other line.
std::optional<logindSignal_t> logindSignalOf(const std::string& line);

class linkServerWindow_t {
 public:
  // What each step of the window reaches; tests hand in their own.
  struct hooks_t {
    // Starts the listener of client connections.
    std::function<void()> startSocketServer;
    // Starts the status program for the device's machine.
    std::function<void(basicComm_t*)> startStatusProgram;
    // A text message box or the communication check: to the log and the user.
    std::function<void(const std::wstring& caption, const std::wstring& text)> show;
  };

  linkServerWindow_t(qvmMasterManager_t& manager, controlServerSettings_t control,
                     hooks_t hooks, std::unique_ptr<logindBus_t> bus = nullptr);
  ~linkServerWindow_t();

  qvplatform::messageQueue_t& target() { return queue; }
  // WM_CREATE, then messages until the window is destroyed; the quit code.
  int run();
  // The window procedure.
  void handle(const qvplatform::windowMessage_t& message);
  bool isDestroyed() const { return destroyed; }

 private:
  void onCreate();
  void onTimer();
  void onDeviceNotification(uint32_t code, basicComm_t* device);
  void showTextMessages();
  void showCommunicationCheck();
  void destroy();
  // The sleep and shut-down locks follow whether a model is on its way to a printer.
  void holdInhibitors(bool held);
  void onLogindSignal(logindSignal_t signal);

  qvmMasterManager_t& manager;
  const controlServerSettings_t control;
  const hooks_t hooks;
  qvplatform::messageQueue_t queue;
  bool showingTextMessages = false;
  bool destroyed = false;
  bool inhibiting = false;
  // After the queue: its watching thread posts to the queue until it goes.
  std::unique_ptr<logindBus_t> bus;
};

}  // namespace qvusb

#pragma once
// The link server's hidden window: a message loop that drives the machine manager on one
// thread, with a 2-second timer, device notifications, and signals as its system messages.

#include <cstdint>
#include <memory>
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
inline constexpr uint32_t WM_DEVICECHANGE = 0x0219;
inline constexpr uint32_t WM_HOTKEY = 0x0312;
inline constexpr uintptr_t scanTimerId = 22;
inline constexpr uint32_t scanTimerMilliseconds = 2000;

inline constexpr uint32_t notifyTextMessage = 110;
inline constexpr uint32_t notifyStartStatusProgram = 122;
inline constexpr uint32_t notifyControlCloses = 139;

// Keeps the computer from sleeping while a printer receives a model, where a system bus is.
class sleepInhibitor_t {
 public:
  virtual ~sleepInhibitor_t() = default;
  virtual void hold(bool held) = 0;
};
std::unique_ptr<sleepInhibitor_t> makeLogindSleepInhibitor();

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
                     hooks_t hooks, std::unique_ptr<sleepInhibitor_t> inhibitor = nullptr);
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

  qvmMasterManager_t& manager;
  const controlServerSettings_t control;
  const hooks_t hooks;
  std::unique_ptr<sleepInhibitor_t> inhibitor;
  qvplatform::messageQueue_t queue;
  bool showingTextMessages = false;
  bool destroyed = false;
};

}  // namespace qvusb

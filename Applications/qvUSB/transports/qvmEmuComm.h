#pragma once
// An emulated printer: a machine reached over TCP instead of USB, each 64-byte machine
// message one block on the connection to a printer emulator at address:port. A lost
// connection or a missing reply opens the connection again; the queue and the logs stay.

#include <cstdint>
#include <memory>
#include <string>

#include "qvmMasterDev.h"
#include "tcpTransport.h"

// The window learns that the emulated printer's connection ended.
inline constexpr uint32_t notifyEmulatedConnectionLost = 119;

class qvmEmuComm_t : public qvmMasterDev_t {
 public:
  static constexpr int32_t emulatorPort = 1222;
  static constexpr uint32_t emulatedPeriodicInterval = 20;
  // The longest wait for a reply while idle: periodic work runs at least this often.
  static constexpr uint32_t idleWaitLimitMs = 100;
  // The least time between two opens of the connection.
  static constexpr uint32_t reconnectPauseMs = 1000;

  // `start` starts the device (a thread started here would call into an object still being
  // built); its first pass opens the connection.
  qvmEmuComm_t(qvplatform::messageTarget_t* ownerWindow, masterDeviceManager_t* manager,
               int32_t port, const std::wstring& address,
               const qvplatform::sharedCriticalSection_t& sharedLock,
               const std::wstring& baseFolder,
               std::unique_ptr<masterClientGroup_t> clients = nullptr,
               tickSource_t clock = tickSource_t());
  // Stops the device thread before the connection goes.
  ~qvmEmuComm_t() override;

  // The device thread runs once, and not while a connection exists.
  bool start() override;
  void sendFirstMsg2device() override;
  bool pollReceived() override;
  // No resend and no log line: the connection is opened again instead.
  void onReplyTimeout() override;
  // Once started: a new connection on the next pass, then the master device's reset.
  void reset() override;
  std::wstring getConnectionText() override;
  std::wstring getDeviceKindName() override { return L"Emulation"; }
  void wakeThread() override;
  // Drops any connection and starts a new one; it completes in the background.
  bool openDevice() override;

  std::wstring getAddress() const { return address; }
  int32_t getPort() const { return port; }

 protected:
  int32_t port;
  // Null while there is no connection; only the device thread touches it.
  std::unique_ptr<tcpTransport_t> socket;
  std::wstring address;

 private:
  bool started = false;
  uint32_t lastOpenTick = 0;
  // Written by any thread that gives the device thread work, so that its wait for a reply
  // can be long while idle and still short when needed.
  int wakeHandle = -1;
};

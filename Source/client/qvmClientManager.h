#pragma once
// The client devices of a program that watches several printers: one selected and polled
// fast, the others slowly, all reporting to one window; link servers that connected to this
// program become devices of their own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machineHostIDname.h"
#include "qvmClientDev.h"
#include "qvmListenerSocket.h"

// True when the host resolves to the loopback address or to this computer's name's address.
bool isLocalComputerAddress(const std::wstring& host);

class qvmClientManager_t {
 public:
  static constexpr int selectedPollMs = 350;
  static constexpr int otherPollMs = 5000;
  static constexpr uint32_t listenerReadyMs = 10000;

  // clientVersion: what the devices tell their link servers (the status program's by default).
  explicit qvmClientManager_t(double clientVersion = statusProgramClientVersion)
      : clientVersion(clientVersion) {}
  ~qvmClientManager_t();
  qvmClientManager_t(const qvmClientManager_t&) = delete;
  qvmClientManager_t& operator=(const qvmClientManager_t&) = delete;

  // Adds the device (made with this manager's window and lock) and connects it; control
  // access is asked only of the link server on this computer.
  qvmClientDev_t* connectMachine(std::unique_ptr<qvmClientDev_t> device, const std::wstring& host,
                                 int32_t machineNumber, bool controlAccess,
                                 int32_t port = linkServerPort, bool selectIt = false);
  bool select(qvmClientDev_t* device);
  void selectByIndex(int index);
  // Null removes the selected device. The first device stays while it is selected.
  void remove(qvmClientDev_t* device = nullptr);
  void removeByIndex(int index);
  void removeDisconnected();
  void removeAdoptedDevices();
  void disconnectAll();
  void resetToSingleDevice();
  void setPollIntervals(int selectedMs, int othersMs);
  void setNotifyWindow(qvplatform::messageTarget_t* window);

  bool contains(const qvmClientDev_t* device) const;
  int countConnected() const;
  std::vector<machineHostIDname_t> getConnectedMachines() const;
  qvmClientDev_t* getSelected() const;
  size_t size() const;
  qvmClientDev_t* at(size_t index) const;

  // Replaces the listener by one on the port that takes link servers of this computer and
  // of the computers the setting names; true once it accepts connections. It listens on the
  // loopback address, or on the given one instead, and on this computer's own address.
  bool listen(int32_t port = linkServerPort, const std::wstring& address = L"");
  // A connection a link server made to this program becomes a new device; false when the
  // device refused it (it stays listed).
  bool attachAcceptedSocket(std::unique_ptr<qvmClientSocket_t> socket);
  const qvplatform::sharedCriticalSection_t& getLock() const { return lock; }
  double getClientVersion() const { return clientVersion; }

 private:
  std::unique_ptr<qvmClientDev_t> makeDevice();
  void applyPollIntervals();
  void destroy(std::unique_ptr<qvmClientDev_t> device);
  // The listener takes no more connections; it goes once no device uses one of them.
  void closeListener();
  void deleteUnusedListeners();

  const double clientVersion;
  // Guards the list and the selection: the listener adds devices on its own thread. Devices
  // are stopped and deleted outside it, as their threads need it on their way out.
  qvplatform::sharedCriticalSection_t lock;
  qvmClientDev_t* selected = nullptr;
  std::vector<std::unique_ptr<qvmClientDev_t>> devices;
  qvplatform::messageTarget_t* notifyWindow = nullptr;
  int selectedMs = selectedPollMs;
  int othersMs = otherPollMs;
  std::unique_ptr<qvmListenerSocket_t> listener;
  // Listeners that take no more connections but whose connections devices still use: a
  // listener's connections go with it.
  std::vector<std::unique_ptr<qvmListenerSocket_t>> closedListeners;
};

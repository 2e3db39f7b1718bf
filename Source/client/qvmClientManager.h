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
// True when the host resolves to the loopback address or to this computer's name's address.
bool isLocalComputerAddress(const std::wstring& host);

class qvmClientManager_t {
 public:
  static constexpr int selectedPollMs = 350;
  static constexpr int otherPollMs = 5000;

  qvmClientManager_t() = default;
  ~qvmClientManager_t();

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
  qvmClientDev_t* getSelected() const { return selected; }
  size_t size() const { return devices.size(); }
  qvmClientDev_t* at(size_t index) const { return devices[index].get(); }

  // A connection a link server made to this program becomes a new device; false when the
  // device refused it (it stays listed).
  bool attachAcceptedSocket(std::unique_ptr<qvmClientSocket_t> socket);
  const qvplatform::sharedCriticalSection_t& getLock() const { return lock; }

 private:
  std::unique_ptr<qvmClientDev_t> makeDevice();
  void applyPollIntervals();
  void destroy(std::unique_ptr<qvmClientDev_t> device);

  qvplatform::sharedCriticalSection_t lock;
  qvmClientDev_t* selected = nullptr;
  std::vector<std::unique_ptr<qvmClientDev_t>> devices;
  qvplatform::messageTarget_t* notifyWindow = nullptr;
  int selectedMs = selectedPollMs;
  int othersMs = otherPollMs;
};

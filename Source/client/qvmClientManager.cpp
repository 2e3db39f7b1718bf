#include "qvmClientManager.h"

#include <algorithm>

#include "hostAddress.h"
#include "sharedNames.h"
#include "systemInfo.h"
#include "textUtilities.h"

bool isLocalComputerAddress(const std::wstring& host) {
  const std::optional<std::string> address = resolveHostAddress(host);
  if (!address) return false;
  const std::optional<std::string> loopback = resolveHostAddress(loopbackHostName);
  if (loopback && *address == *loopback) return true;
  const std::optional<std::string> own = resolveHostAddress(toUpper(getComputerName()));
  return own && *address == *own;
}

qvmClientManager_t::~qvmClientManager_t() { disconnectAll(); }

std::unique_ptr<qvmClientDev_t> qvmClientManager_t::makeDevice() {
  return std::make_unique<qvmClientDev_t>(notifyWindow, lock, getBaseFolder());
}

qvmClientDev_t* qvmClientManager_t::connectMachine(std::unique_ptr<qvmClientDev_t> device,
                                                   const std::wstring& host,
                                                   int32_t machineNumber, bool controlAccess,
                                                   int32_t port, bool selectIt) {
  if (!device) return nullptr;
  qvmClientDev_t* added = device.get();
  devices.push_back(std::move(device));
  if (selectIt || (selected != nullptr && selected == devices.front().get())) select(added);
  if (controlAccess && !host.empty() && !isLocalComputerAddress(host)) controlAccess = false;
  added->connect(host, machineNumber, controlAccess, port);
  return added;
}

bool qvmClientManager_t::select(qvmClientDev_t* device) {
  if (!contains(device)) return false;
  selected = device;
  device->notify(notifyMachineName);
  applyPollIntervals();
  return true;
}

void qvmClientManager_t::selectByIndex(int index) {
  if (devices.empty()) return;
  if (index < 0 || static_cast<size_t>(index) >= devices.size()) index = 0;
  select(devices[static_cast<size_t>(index)].get());
}

void qvmClientManager_t::destroy(std::unique_ptr<qvmClientDev_t> device) {
  device->stopThread();
  device.reset();
}

void qvmClientManager_t::remove(qvmClientDev_t* device) {
  if (device == nullptr) device = selected;
  if (device == nullptr) return;
  const bool wasSelected = device == selected;
  if (wasSelected) {
    selectByIndex(0);
    if (device == selected) return;
  }
  const auto it = std::find_if(devices.begin(), devices.end(),
                               [&](const auto& held) { return held.get() == device; });
  if (it == devices.end()) return;
  std::unique_ptr<qvmClientDev_t> taken = std::move(*it);
  devices.erase(it);
  destroy(std::move(taken));
  if (wasSelected && !devices.empty()) select(devices.back().get());
}

void qvmClientManager_t::removeByIndex(int index) {
  if (index < 0 || static_cast<size_t>(index) >= devices.size()) return;
  remove(devices[static_cast<size_t>(index)].get());
}

void qvmClientManager_t::removeDisconnected() {
  std::vector<qvmClientDev_t*> gone;
  for (size_t i = 1; i < devices.size(); ++i)
    if (!devices[i]->isConnected()) gone.push_back(devices[i].get());
  for (qvmClientDev_t* device : gone) remove(device);
}

void qvmClientManager_t::removeAdoptedDevices() {
  if (devices.empty()) return;
  selected = devices.front().get();
  for (size_t i = 1; i < devices.size();) {
    if (devices[i]->isAdopted()) {
      std::unique_ptr<qvmClientDev_t> taken = std::move(devices[i]);
      devices.erase(devices.begin() + static_cast<long>(i));
      destroy(std::move(taken));
    } else {
      ++i;
    }
  }
  select(devices.back().get());
}

void qvmClientManager_t::disconnectAll() {
  selected = nullptr;
  std::vector<std::unique_ptr<qvmClientDev_t>> taken;
  taken.swap(devices);
  for (auto& device : taken) destroy(std::move(device));
}

void qvmClientManager_t::resetToSingleDevice() {
  if (!devices.empty()) disconnectAll();
  devices.push_back(makeDevice());
  if (selected == nullptr) selected = devices.front().get();
}

void qvmClientManager_t::setPollIntervals(int selectedMs_, int othersMs_) {
  selectedMs = selectedMs_;
  othersMs = othersMs_;
  applyPollIntervals();
}

void qvmClientManager_t::applyPollIntervals() {
  for (const auto& device : devices)
    device->setStatusPollPeriod(device.get() == selected ? selectedMs : othersMs);
}

void qvmClientManager_t::setNotifyWindow(qvplatform::messageTarget_t* window) {
  notifyWindow = window;
  for (const auto& device : devices) device->setOwnerWindow(window);
}

bool qvmClientManager_t::contains(const qvmClientDev_t* device) const {
  return device != nullptr &&
         std::any_of(devices.begin(), devices.end(),
                     [&](const auto& held) { return held.get() == device; });
}

int qvmClientManager_t::countConnected() const {
  return static_cast<int>(std::count_if(devices.begin(), devices.end(),
                                        [](const auto& device) { return device->isConnected(); }));
}

std::vector<machineHostIDname_t> qvmClientManager_t::getConnectedMachines() const {
  std::vector<machineHostIDname_t> machines;
  for (const auto& device : devices)
    if (device->isConnected()) machines.push_back(device->getMachineHostIDname());
  return machines;
}

bool qvmClientManager_t::attachAcceptedSocket(std::unique_ptr<qvmClientSocket_t> socket) {
  devices.push_back(makeDevice());
  return devices.back()->attachAcceptedSocket(std::move(socket));
}

/*
 * Keeps a list of client devices with one selected, and the listeners whose connections some of
 * them use. A device is made with the manager's own lock and window, listed under that lock and
 * then connected or given an accepted socket. Removal takes it off the list under the lock, but
 * stops its thread and deletes it after the lock is released. Listeners go last: one is closed
 * first, then kept until no listed device uses a connection of it.
 */
#include "qvmClientManager.h"

#include <algorithm>

#include "hostAddress.h"
#include "registryValues.h"
#include "sharedNames.h"
#include "systemInfo.h"
#include "textUtilities.h"

using qvplatform::scopedLock_t;

// A host that cannot be resolved counts as remote; if the loopback name or this computer's name
// fails to resolve, only that comparison is lost.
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
  qvplatform::messageTarget_t* window;
  {
    scopedLock_t guard(lock);
    window = notifyWindow;
  }
  return std::make_unique<qvmClientDev_t>(window, lock, getBaseFolder(), clientVersion);
}

qvmClientDev_t* qvmClientManager_t::connectMachine(std::unique_ptr<qvmClientDev_t> device,
                                                   const std::wstring& host,
                                                   int32_t machineNumber, bool controlAccess,
                                                   int32_t port, bool selectIt) {
  if (!device) return nullptr;
  qvmClientDev_t* added = device.get();
  {
    scopedLock_t guard(lock);
    devices.push_back(std::move(device));
    // A new device also takes the selection when the first device holds it. With A alone and
    // selected, adding B selects B; adding C then leaves B selected, as B is not the first.
    if (selectIt || (selected != nullptr && selected == devices.front().get())) select(added);
  }
  // Done after the lock is released, since resolving a name can take long. An empty host keeps the
  // wish for control access.
  if (controlAccess && !host.empty() && !isLocalComputerAddress(host)) controlAccess = false;
  added->connect(host, machineNumber, controlAccess, port);
  return added;
}

// Calls contains and applyPollIntervals, which take the lock again on the same thread, so the lock
// must be re-entrant. A null or unlisted device changes nothing.
bool qvmClientManager_t::select(qvmClientDev_t* device) {
  scopedLock_t guard(lock);
  if (!contains(device)) return false;
  selected = device;
  device->notify(notifyMachineName);
  applyPollIntervals();
  return true;
}

void qvmClientManager_t::selectByIndex(int index) {
  scopedLock_t guard(lock);
  if (devices.empty()) return;
  // An index out of range falls back to the first device.
  if (index < 0 || static_cast<size_t>(index) >= devices.size()) index = 0;
  select(devices[static_cast<size_t>(index)].get());
}

void qvmClientManager_t::destroy(std::unique_ptr<qvmClientDev_t> device) {
  device->stopThread();
  device.reset();
}

void qvmClientManager_t::remove(qvmClientDev_t* device) {
  std::unique_ptr<qvmClientDev_t> taken;
  bool wasSelected;
  {
    scopedLock_t guard(lock);
    if (device == nullptr) device = selected;
    if (device == nullptr) return;
    wasSelected = device == selected;
    if (wasSelected) {
      // The selection moves to the first device before the lock is released, so it never points to
      // a device being deleted. If it has not moved, the device is the first one and stays.
      selectByIndex(0);
      if (device == selected) return;
    }
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&](const auto& held) { return held.get() == device; });
    if (it == devices.end()) return;
    taken = std::move(*it);
    devices.erase(it);
  }
  destroy(std::move(taken));
  scopedLock_t guard(lock);
  // The last device left ends up selected: removing C from A, B, C while C is selected goes
  // through A to B. The list may have changed during the deletion, hence the check for an empty
  // one.
  if (wasSelected && !devices.empty()) select(devices.back().get());
}

void qvmClientManager_t::removeByIndex(int index) {
  qvmClientDev_t* device;
  {
    scopedLock_t guard(lock);
    if (index < 0 || static_cast<size_t>(index) >= devices.size()) return;
    device = devices[static_cast<size_t>(index)].get();
  }
  remove(device);
}

void qvmClientManager_t::removeDisconnected() {
  // Pointers are collected first because remove shortens the list and has to delete outside the
  // lock. The loop starts at 1, so the first device stays even when disconnected.
  std::vector<qvmClientDev_t*> gone;
  {
    scopedLock_t guard(lock);
    for (size_t i = 1; i < devices.size(); ++i)
      if (!devices[i]->isConnected()) gone.push_back(devices[i].get());
  }
  for (qvmClientDev_t* device : gone) remove(device);
}

void qvmClientManager_t::removeAdoptedDevices() {
  // Closed first, so that no newly accepted connection adds a device during the removal.
  closeListener();
  std::vector<std::unique_ptr<qvmClientDev_t>> taken;
  {
    scopedLock_t guard(lock);
    if (devices.empty()) return;
    // The selected device may be among those taken, so the selection returns to the first, which
    // is kept even if adopted.
    selected = devices.front().get();
    for (size_t i = 1; i < devices.size();) {
      if (devices[i]->isAdopted()) {
        taken.push_back(std::move(devices[i]));
        // The next device slides into this index, so it is not advanced.
        devices.erase(devices.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
  }
  for (auto& device : taken) destroy(std::move(device));
  // Comes after the devices are gone, as a listener's connections go with it.
  deleteUnusedListeners();
  scopedLock_t guard(lock);
  select(devices.back().get());
}

void qvmClientManager_t::disconnectAll() {
  closeListener();
  std::vector<std::unique_ptr<qvmClientDev_t>> taken;
  {
    scopedLock_t guard(lock);
    selected = nullptr;
    // Emptying the list in one step lets the devices be stopped without the lock, which their
    // threads need to finish.
    taken.swap(devices);
  }
  for (auto& device : taken) destroy(std::move(device));
  deleteUnusedListeners();
}

void qvmClientManager_t::resetToSingleDevice() {
  bool listed;
  {
    scopedLock_t guard(lock);
    listed = !devices.empty();
  }
  if (listed) disconnectAll();
  std::unique_ptr<qvmClientDev_t> device = makeDevice();
  scopedLock_t guard(lock);
  devices.push_back(std::move(device));
  // The new device is not connected yet. It is selected directly, without the notification that
  // select posts.
  if (selected == nullptr) selected = devices.front().get();
}

void qvmClientManager_t::setPollIntervals(int selectedMs_, int othersMs_) {
  scopedLock_t guard(lock);
  selectedMs = selectedMs_;
  othersMs = othersMs_;
  applyPollIntervals();
}

void qvmClientManager_t::applyPollIntervals() {
  scopedLock_t guard(lock);
  for (const auto& device : devices)
    device->setStatusPollPeriod(device.get() == selected ? selectedMs : othersMs);
}

void qvmClientManager_t::setNotifyWindow(qvplatform::messageTarget_t* window) {
  scopedLock_t guard(lock);
  notifyWindow = window;
  for (const auto& device : devices) device->setOwnerWindow(window);
}

// Compares addresses without reaching into the device, so a pointer to one already removed may be
// passed.
bool qvmClientManager_t::contains(const qvmClientDev_t* device) const {
  scopedLock_t guard(lock);
  return device != nullptr &&
         std::any_of(devices.begin(), devices.end(),
                     [&](const auto& held) { return held.get() == device; });
}

int qvmClientManager_t::countConnected() const {
  scopedLock_t guard(lock);
  return static_cast<int>(std::count_if(devices.begin(), devices.end(),
                                        [](const auto& device) { return device->isConnected(); }));
}

std::vector<machineHostIDname_t> qvmClientManager_t::getConnectedMachines() const {
  scopedLock_t guard(lock);
  std::vector<machineHostIDname_t> machines;
  for (const auto& device : devices)
    if (device->isConnected()) machines.push_back(device->getMachineHostIDname());
  return machines;
}

qvmClientDev_t* qvmClientManager_t::getSelected() const {
  scopedLock_t guard(lock);
  return selected;
}

size_t qvmClientManager_t::size() const {
  scopedLock_t guard(lock);
  return devices.size();
}

qvmClientDev_t* qvmClientManager_t::at(size_t index) const {
  scopedLock_t guard(lock);
  return index < devices.size() ? devices[index].get() : nullptr;
}

bool qvmClientManager_t::listen(int32_t port, const std::wstring& address) {
  closeListener();
  deleteUnusedListeners();
  auto fresh = std::make_unique<qvmListenerSocket_t>(
      *this, lock, getRegistryString(kClientListenerKey, kAcceptedServersValue, L""));
  // The listener is held by the member before it starts, and is started and waited for without the
  // lock, because its thread takes that lock to add devices. After a failure it stays there until
  // the next closeListener.
  qvmListenerSocket_t* started = fresh.get();
  {
    scopedLock_t guard(lock);
    listener = std::move(fresh);
  }
  const bool listening = address.empty() ? started->listen(port) : started->listen(port, address);
  return listening && started->waitUntilListening(listenerReadyMs);
}

bool qvmClientManager_t::attachAcceptedSocket(std::unique_ptr<qvmClientSocket_t> socket) {
  std::unique_ptr<qvmClientDev_t> device = makeDevice();
  qvmClientDev_t* added = device.get();
  // Held over both steps, so deleteUnusedListeners cannot see the listed device before it has been
  // offered its connection.
  scopedLock_t guard(lock);
  devices.push_back(std::move(device));
  return added->attachAcceptedSocket(std::move(socket));
}

void qvmClientManager_t::closeListener() {
  std::unique_ptr<qvmListenerSocket_t> closed;
  {
    scopedLock_t guard(lock);
    closed = std::move(listener);
  }
  if (!closed) return;
  // Called without the lock, which the accept thread may be waiting for. The listener is then
  // kept, as devices may still use its connections.
  closed->stopAccepting();
  scopedLock_t guard(lock);
  closedListeners.push_back(std::move(closed));
}

void qvmClientManager_t::deleteUnusedListeners() {
  std::vector<std::unique_ptr<qvmListenerSocket_t>> unused;
  {
    scopedLock_t guard(lock);
    for (auto it = closedListeners.begin(); it != closedListeners.end();) {
      const basicSocket_t* closed = it->get();
      // Asks only listed devices, so those taken off the list must be destroyed before this runs.
      const bool used = std::any_of(devices.begin(), devices.end(), [&](const auto& device) {
        return device->usesConnectionOf(closed);
      });
      if (used) {
        ++it;
      } else {
        unused.push_back(std::move(*it));
        it = closedListeners.erase(it);
      }
    }
  }
  // Deleted outside the lock: the accept thread may be waiting for it.
}

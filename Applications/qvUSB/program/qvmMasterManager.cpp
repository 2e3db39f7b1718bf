/*
 * Keeps the link server's printers and client connections together around one shared lock. A
 * search has the factory build device objects, then lists and starts them; clients are matched to
 * a listed device, and a timer pass later deletes what has ended. Work that can block, such as
 * enumerating USB devices or stopping threads, runs outside the lock on objects moved out of the
 * list or on copied pointers. Those pointers hold because one thread, the window's, changes the
 * list. The log has two mutexes of its own and queues lines while the writing thread holds the
 * shared lock.
 */
#include "qvmMasterManager.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>

#include "dateTimeTexts.h"
#include "fileUtilities.h"
#include "hostAddress.h"
#include "linkServerStartup.h"
#include "qvmEmuComm.h"
#include "masterListener.h"
#include "printerClientGroup.h"
#include "qvmMasterSocket.h"
#include "qvmUsb.h"
#include "sharedNames.h"
#include "staleUploads.h"
#include "textEncoding.h"
#include "winadds.h"
#include "textUtilities.h"

using qvplatform::scopedLock_t;

// Opens and searches nothing yet: the log and the listener wait for startSocketServer, the
// printers for findDevices.
qvmMasterManager_t::qvmMasterManager_t(const std::wstring& baseFolder,
                                       masterDeviceFactory_t factory)
    : baseFolder(baseFolder), factory(std::move(factory)) {}

// The empty reason keeps this shutdown out of the logs. The listener is moved out under the lock
// but deleted after it is released, because its threads may need the lock to finish.
qvmMasterManager_t::~qvmMasterManager_t() {
  shutDown(L"");
  std::unique_ptr<masterListener_t> ended;
  {
    scopedLock_t guard(lock);
    ended = std::move(listener);
  }
}

// Storing the window and passing it on happen in one hold of the lock. findDevices reads the
// window under the same lock when it lists new devices, so none can slip in with the old one.
void qvmMasterManager_t::setWindow(qvplatform::messageTarget_t* newWindow) {
  scopedLock_t guard(lock);
  window = newWindow;
  for (auto& device : devices) device->setOwnerWindow(window);
}

qvplatform::messageTarget_t* qvmMasterManager_t::getWindow() const {
  scopedLock_t guard(lock);
  return window;
}

void qvmMasterManager_t::addEmulationAddress(const std::wstring& address) {
  scopedLock_t guard(lock);
  emulationAddresses.push_back(address);
}

void qvmMasterManager_t::startSocketServer() {
  {
    std::lock_guard<std::mutex> guard(serverLogMutex);
    // If the file could not be opened, serverLog stays empty and the next start tries again; once
    // open, later starts reuse it.
    if (!serverLog) {
      std::error_code ignored;
      std::filesystem::create_directories(qvplatform::utf8FromWide(baseFolder), ignored);
      auto log = std::make_unique<longname_wofstream>(
          getProgramLogPath(), std::ios_base::out | std::ios_base::app);
      if (log->is_open()) {
        *log << L"\r\n\r\n\r\n";
        log->flush();
        serverLog = std::move(log);
      }
    }
  }
  // This must stay outside the block above: writeLog ends up taking serverLogMutex, which the same
  // thread cannot lock twice.
  writeLog(L"QVusb sockets server started, version: " + qvusb::serverVersionText() + L"\r\n");
  // This computer's names are looked up now, never on a client's request.
  lookUpOwnNames();
  std::unique_ptr<masterListener_t> old;
  {
    scopedLock_t guard(lock);
    old = std::move(listener);
  }
  // Deleting a socket waits for its threads, which may need the lock.
  old.reset();
  // The old listener has to be gone by now, since both ask for the port from listeningPort().
  // Until the new one is stored below, attachClient finds no listener and returns.
  auto fresh = std::make_unique<masterListener_t>(this, lock);
  const std::string address = testListeningAddress();
  if (address.empty()) {
    fresh->listen(listeningPort());
  } else {
    // The server knows that address as its own: its share paths and its clients' rights.
    setOwnHostAddress(address);
    fresh->listen(listeningPort(), qvplatform::wideFromUtf8(address));
  }
  scopedLock_t guard(lock);
  listener = std::move(fresh);
}

// Reads the same setting and default as linkServerMoveContext, so that moves to peers go to the
// port on which link servers listen. Change both together.
int32_t qvmMasterManager_t::listeningPort() const {
  return testPortSetting("QV_LINK_SERVER_PORT", serverPort);
}

// A number other than 0 chooses by number alone, whatever the connection state; 0 takes the first
// device in state 1. With printer 12 in state 0 listed before printer 15 in state 1, 0 gives 15
// and 12 gives 12. Without a match the client is left as it was.
void qvmMasterManager_t::attachClient(qvmMasterSocket_t& client, int32_t machineNumber) {
  scopedLock_t guard(lock);
  if (devices.empty() || !listener) return;
  for (auto& device : devices) {
    const bool chosen = machineNumber != 0 ? device->getMachineNumber() == machineNumber
                                           : device->getConnectionState() == 1;
    if (!chosen) continue;
    attachClientToDevice(*listener, client, *device);
    return;
  }
}

void qvmMasterManager_t::startJobMove(qvmMasterDev_t& from, int32_t jobId,
                                      const machineHostIDname_t& target, bool move,
                                      const std::wstring& clientName, bool localClient) {
  moveFileJob_t job;
  // The job keeps a bare pointer to the device. That is why onTimer, shutDown and removeDevice
  // stop the moves before they delete a device.
  job.device = &from;
  job.target = target;
  job.jobId = jobId;
  job.clientName = clientName;
  job.localClient = localClient;
  job.move = move;
  if (!moves.start(job))
    writeLog(wstringBuilder_t(L"Machine #") << from.getMachineNumber() << L": Job " << jobId
                                            << L" not moved: too many moves run already.\r\n");
}

// The time is taken here and not when the line reaches the file, so a line that had to wait still
// shows when it happened. No line end is added: the text must bring its own.
void qvmMasterManager_t::writeLog(const std::wstring& text) {
  const std::time_t now = std::time(nullptr);
  const std::wstring line = formatDate(now) + L" " + currentTimeText() + L" -> " + text;
  {
    std::lock_guard<std::mutex> pending(pendingLogMutex);
    pendingLogLines.push_back(line);
  }
  writePendingLogLines();
}

void qvmMasterManager_t::writePendingLogLines() {
  // The server's lock is never held while the log is written.
  if (lock.isHeldByThisThread()) return;
  // Taken before the queue is emptied, so that two threads cannot take two batches and write them
  // in the wrong order. The queue's own mutex is held just for the swap, and other threads can add
  // lines during the slow file write.
  std::lock_guard<std::mutex> guard(serverLogMutex);
  std::vector<std::wstring> lines;
  {
    std::lock_guard<std::mutex> pending(pendingLogMutex);
    lines.swap(pendingLogLines);
  }
  // The lines have already left the queue, so those that arrive while no log is open are dropped
  // and do not pile up.
  if (!serverLog || lines.empty()) return;
  for (const std::wstring& line : lines) *serverLog << line;
  serverLog->flush();
}

// Works in three steps: look at the list under the lock, build the new devices outside it, then
// list and start them under it again. With onlyWhenWaiting an empty list counts as nobody waiting,
// and the search ends at once.
void qvmMasterManager_t::findDevices(bool onlyWhenWaiting) {
  std::vector<std::unique_ptr<qvmMasterDev_t>> found;
  {
    scopedLock_t guard(lock);
    if (onlyWhenWaiting &&
        std::none_of(devices.begin(), devices.end(),
                     [](const auto& device) { return device->isWaitingForDevice(); }))
      return;
  }
  std::vector<std::wstring> addresses;
  {
    scopedLock_t guard(lock);
    // One listed emulated printer is enough to skip the addresses, which keeps a repeated search
    // from making the same printers again.
    const bool haveEmulated = std::any_of(devices.begin(), devices.end(), [](const auto& device) {
      return device->getDeviceKindName() == L"Emulation";
    });
    if (!haveEmulated) addresses = emulationAddresses;
  }
  if (factory.makeEmulated)
    for (const std::wstring& address : addresses)
      if (auto device = factory.makeEmulated(this, emulatorPort, address, lock))
        found.push_back(std::move(device));

  // The searches run outside the lock: listing USB devices can take a while.
  std::vector<std::pair<usbDeviceEntry_t, bool>> usbFound;
  // The flag stored with each entry tells makeUsb which search found it: true for HID, false for
  // D2XX.
  if (factory.enumerateHid)
    for (const auto& entry : factory.enumerateHid()) usbFound.emplace_back(entry, true);
  if (factory.enumerateD2xx)
    for (const auto& entry : factory.enumerateD2xx()) usbFound.emplace_back(entry, false);
  if (factory.makeUsb)
    for (const auto& [entry, hid] : usbFound) {
      // This is more than a test: a listed device that waits on this path is also marked as
      // changed, so it can pick up its returned printer and no second device is made.
      if (isDevicePathInUse(entry.path)) continue;
      if (auto device = factory.makeUsb(this, entry, hid, lock)) found.push_back(std::move(device));
    }

  scopedLock_t guard(lock);
  for (auto& device : found) {
    device->setOwnerWindow(window);
    // The pointer is fetched first because the move below empties the unique_ptr. Listing and
    // starting share one hold of the lock, since takeEndedDevices would take a listed device that
    // is not yet running for an ended one.
    qvmMasterDev_t* started = device.get();
    devices.push_back(std::move(device));
    started->start();
  }
}

std::vector<std::unique_ptr<qvmMasterDev_t>> qvmMasterManager_t::takeEndedDevices() {
  std::vector<std::unique_ptr<qvmMasterDev_t>> ended;
  scopedLock_t guard(lock);
  for (auto it = devices.begin(); it != devices.end();) {
    if ((*it)->isRunning()) {
      ++it;
      continue;
    }
    // Moving the pointer out first leaves erase an empty one to destroy, so no device destructor
    // runs under the lock.
    ended.push_back(std::move(*it));
    it = devices.erase(it);
  }
  return ended;
}

void qvmMasterManager_t::onTimer() {
  // Ended connections are deleted outside the lock: deleting one waits for its thread. Only
  // this (the window) thread changes the lists, so the devices and listener stay meanwhile.
  std::vector<qvmMasterDev_t*> current;
  masterListener_t* server = nullptr;
  {
    scopedLock_t guard(lock);
    for (auto& device : devices) current.push_back(device.get());
    server = listener.get();
  }
  for (qvmMasterDev_t* device : current)
    if (auto* clients = device->clientGroup()) clients->deleteClosedChildren();
  if (server != nullptr) server->deleteClosedChildren();
  removeStaleUploadsHourly(current);
  writePendingLogLines();
  // From here on the pointers in current may belong to devices about to be deleted, so work that
  // uses them has to come earlier.
  auto ended = takeEndedDevices();
  // A move may still hold an ended device.
  if (!ended.empty()) moves.stopAll();
  ended.clear();
}

void qvmMasterManager_t::removeStaleUploadsHourly(const std::vector<qvmMasterDev_t*>& current) {
  const int64_t now = std::time(nullptr);
  // Zero means no clean-up has run yet, so the first pass always cleans. After one at 10000, a
  // pass at 13599 returns (3599 seconds) and one at 13600 cleans again.
  if (lastUploadCleanup != 0 && now - lastUploadCleanup < uploadCleanupPeriodSeconds) return;
  lastUploadCleanup = now;
  // Files that a queued job still names, as its job file or its source model, are kept however old
  // they are.
  std::set<std::wstring> inUse;
  for (qvmMasterDev_t* device : current) {
    for (const fileSendParams_t& job : device->getQueue()) {
      inUse.insert(job.jobFilePath);
      inUse.insert(job.sourceModelFile);
    }
  }
  // The name is escaped so that a line break inside it cannot split the log entry.
  for (const std::wstring& name : removeStaleUploads(getShareFolder(), inUse, now))
    writeLog(L"Removed the upload left without a job for a day: " + escapeControlCharacters(name) + L"\r\n");
}

void qvmMasterManager_t::connectDevicesToServer(const std::wstring& host, int port) {
  if (!factory.connectToServer) return;
  // Only this (the window) thread changes the list, so the devices stay while the links,
  // which delete ended sockets, run outside the lock.
  std::vector<qvmMasterDev_t*> current;
  {
    scopedLock_t guard(lock);
    for (auto& device : devices) current.push_back(device.get());
  }
  for (qvmMasterDev_t* device : current) factory.connectToServer(*device, host, port);
}

// May run twice, as when the destructor follows an ordinary shutdown: the second run finds no
// devices left to stop.
void qvmMasterManager_t::shutDown(const std::wstring& reason) {
  if (!reason.empty()) writeLog(reason);
  masterListener_t* server = nullptr;
  {
    scopedLock_t guard(lock);
    server = listener.get();
  }
  // The listener object stays until the next start or the manager's end.
  if (server != nullptr) server->disconnect();
  // The client groups first, so that no request starts a move or reaches a printer being
  // stopped; then the moves, which work on the printers; then the printers.
  std::vector<qvmMasterDev_t*> current;
  {
    scopedLock_t guard(lock);
    for (auto& device : devices) current.push_back(device.get());
  }
  for (qvmMasterDev_t* device : current)
    if (auto* clients = device->clientGroup()) clients->detachAndDisconnect();
  moves.stopAll();
  // Takes one device at a time and looks at the list afresh each round. The lock is free while a
  // device stops, because its thread may need the lock to end.
  for (;;) {
    std::unique_ptr<qvmMasterDev_t> device;
    {
      scopedLock_t guard(lock);
      if (devices.empty()) break;
      device = std::move(devices.front());
      devices.erase(devices.begin());
    }
    if (!reason.empty()) device->log(reason);
    device->stopThread();
    device.reset();
  }
  // Writes out lines that were queued under the lock during the shutdown and would otherwise wait
  // for a later writer.
  writePendingLogLines();
}

bool qvmMasterManager_t::isReceivingModel() const {
  scopedLock_t guard(lock);
  return std::any_of(devices.begin(), devices.end(),
                     [](const auto& device) { return device->hasFileSender(); });
}

std::vector<machineHostIDname_t> qvmMasterManager_t::getMachineList() const {
  std::vector<machineHostIDname_t> machines;
  scopedLock_t guard(lock);
  for (const auto& device : devices) {
    // A printer numbered 0 could not be asked for by its number, since attachClient reads 0 as the
    // first connected one.
    if (device->getConnectionState() != 1 || device->getMachineNumber() == 0) continue;
    machines.emplace_back(L"", device->getMachineNumber(), device->getMachineName(),
                          device->machineRecords().getTotalQueueTime(),
                          device->getMediaLeftAfterQueue());
  }
  return machines;
}

void qvmMasterManager_t::postTextMessage(const textMessage_t& message) {
  scopedLock_t guard(lock);
  textMessages.push_back(message);
  // The message is queued before the window is told, so it is there when the window calls
  // takeTextMessage. Without a living window it stays queued.
  if (window != nullptr && window->isAlive()) window->post(1246, 110, 0);
}

std::optional<textMessage_t> qvmMasterManager_t::takeTextMessage() {
  scopedLock_t guard(lock);
  if (textMessages.empty()) return std::nullopt;
  textMessage_t oldest = textMessages.front();
  textMessages.pop_front();
  return oldest;
}

// The lock is released on return, so the pointer is good only while the device stays listed. Moves
// find their target through this, another reason to stop them before a device is deleted.
qvmMasterDev_t* qvmMasterManager_t::findDeviceFor(const machineHostIDname_t& machine) const {
  scopedLock_t guard(lock);
  for (const auto& device : devices)
    if (device->isSameMachine(machine)) return device.get();
  return nullptr;
}

bool qvmMasterManager_t::isDevicePathInUse(const std::wstring& path) const {
  scopedLock_t guard(lock);
  for (const auto& device : devices) {
    auto* usb = dynamic_cast<qvmUsb_t*>(device.get());
    if (usb == nullptr || usb->getDeviceEntry().path != path) continue;
    if (usb->isWaitingForDevice()) usb->setDeviceChanged();
    return true;
  }
  return false;
}

// Compares addresses only, so a device no longer listed is left alone. It leaves the list first,
// so that no new move can find it; then the moves stop, then its thread, and it is deleted on
// return.
void qvmMasterManager_t::removeDevice(qvmMasterDev_t* device) {
  std::unique_ptr<qvmMasterDev_t> removed;
  {
    scopedLock_t guard(lock);
    auto it = std::find_if(devices.begin(), devices.end(),
                           [device](const auto& held) { return held.get() == device; });
    if (it == devices.end()) return;
    removed = std::move(*it);
    devices.erase(it);
  }
  moves.stopAll();
  removed->stopThread();
}

// The body must not wait for a device's thread, which may itself need the lock. Log lines written
// from the body are queued.
void qvmMasterManager_t::forEachDevice(const std::function<void(qvmMasterDev_t&)>& body) const {
  scopedLock_t guard(lock);
  for (const auto& device : devices) body(*device);
}

size_t qvmMasterManager_t::deviceCount() const {
  scopedLock_t guard(lock);
  return devices.size();
}

// Handles a printer that comes back under another path. If printer 12 is replugged elsewhere,
// findDevices does not know the path and makes a new device; once that reports 12, the listed
// device waiting with that number takes it over, and false is returned.
bool qvmMasterManager_t::onMachineConnected(qvmMasterDev_t& device) {
  const int32_t number = device.getMachineNumber();
  {
    scopedLock_t guard(lock);
    for (const auto& other : devices) {
      if (other.get() == &device || other->getMachineNumber() != number ||
          !other->isWaitingForDevice())
        continue;
      other->takeOverDevice(device);
      other->setDeviceChanged();
      return false;
    }
  }
  writeLog(L"Connected to machine #" + std::to_wstring(number) + L"\r\n");
  return true;
}

// Runs while the manager is still being constructed, so it may only keep the reference; the device
// list is first read when a move looks for its target.
moveFileContext_t linkServerMoveContext(const qvmMasterManager_t& manager) {
  moveFileContext_t context;
  context.findDevice = [&manager](const machineHostIDname_t& target) {
    return manager.findDeviceFor(target);
  };
  context.peerPort = testPortSetting("QV_LINK_SERVER_PORT", qvmMasterManager_t::serverPort);
  return context;
}

// The cast goes sideways from one base of the manager to the other. It works for an object that
// has both, as qvmMasterManager_t does, and gives null for a manager without the socket side.
std::unique_ptr<masterClientGroup_t> masterDeviceFactory_t::makeClientGroup(
    masterDeviceManager_t* manager, const lock_t& lock) {
  return std::make_unique<printerClientGroup_t>(lock, dynamic_cast<masterSocketManager_t*>(manager));
}

// The functions hold their own copy of baseFolder, because they are called long after this
// argument is gone.
masterDeviceFactory_t masterDeviceFactory_t::standard(const std::wstring& baseFolder) {
  masterDeviceFactory_t factory;
  factory.makeEmulated = [baseFolder](masterDeviceManager_t* manager, int32_t port,
                                      const std::wstring& address,
                                      const lock_t& lock) -> std::unique_ptr<qvmMasterDev_t> {
    return std::make_unique<qvmEmuComm_t>(nullptr, manager,
                                          testPortSetting("QV_EMULATOR_PORT", port), address,
                                          lock, baseFolder, makeClientGroup(manager, lock));
  };
  factory.connectToServer = [](qvmMasterDev_t& device, const std::wstring& host, int port) {
    device.connectToServer(host, port);
  };
  factory.enumerateHid = [] { return qvmUsb_t::enumerateHidDevices(); };
  factory.enumerateD2xx = [] { return qvmUsb_t::enumerateD2xxDevices(); };
  factory.makeUsb = [baseFolder](masterDeviceManager_t* manager, const usbDeviceEntry_t& entry,
                                 bool hid, const lock_t& lock) -> std::unique_ptr<qvmMasterDev_t> {
    return std::make_unique<qvmUsb_t>(manager, entry, hid, lock, baseFolder, openUsbLink,
                                      makeClientGroup(manager, lock));
  };
  return factory;
}

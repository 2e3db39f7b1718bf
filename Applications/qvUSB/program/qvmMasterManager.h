#pragma once
// The link server's one owner of the printers: it finds them, keeps their list under the one
// lock that guards the whole server, attaches client connections to them, announces them,
// queues text messages for the window, keeps the server log, and shuts everything down.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "longNameFileStream.h"
#include "machineHostIDname.h"
#include "masterDeviceLinks.h"
#include "listeningSettings.h"
#include "masterSocketManager.h"
#include "moveFileJob.h"
#include "messageTarget.h"
#include "qvmMasterDev.h"
#include "sharedLock.h"
#include "textMessage.h"
#include "usbDeviceEntry.h"

class masterListener_t;
class qvmMasterSocket_t;

// How the manager makes its devices; tests hand in their own.
struct masterDeviceFactory_t {
  using lock_t = qvplatform::sharedCriticalSection_t;
  std::function<std::unique_ptr<qvmMasterDev_t>(masterDeviceManager_t*, int32_t port,
                                                const std::wstring& address, const lock_t&)>
      makeEmulated;
  std::function<std::vector<usbDeviceEntry_t>()> enumerateHid;
  std::function<std::vector<usbDeviceEntry_t>()> enumerateD2xx;
  std::function<std::unique_ptr<qvmMasterDev_t>(masterDeviceManager_t*, const usbDeviceEntry_t&,
                                                bool hid, const lock_t&)>
      makeUsb;
  // Opens or keeps the device's link to the control server.
  std::function<void(qvmMasterDev_t&, const std::wstring& host, int port)> connectToServer;
  // A printer's group of client connections, made with the manager and the lock.
  static std::unique_ptr<masterClientGroup_t> makeClientGroup(masterDeviceManager_t* manager,
                                                              const lock_t& lock);
  // The devices of a real link server: emulated printers and USB printers.
  static masterDeviceFactory_t standard(const std::wstring& baseFolder);
};

class qvmMasterManager_t;
// The moves of a link server: to its own printers, and to peers on the link servers' port.
moveFileContext_t linkServerMoveContext(const qvmMasterManager_t& manager);

class qvmMasterManager_t : public masterDeviceManager_t, public masterSocketManager_t {
 public:
  static constexpr int32_t serverPort = 8722;
  static constexpr int32_t emulatorPort = 1222;

  qvmMasterManager_t(const std::wstring& baseFolder, masterDeviceFactory_t factory);
  ~qvmMasterManager_t() override;
  qvmMasterManager_t(const qvmMasterManager_t&) = delete;
  qvmMasterManager_t& operator=(const qvmMasterManager_t&) = delete;

  // The window every device notifies, the new ones included.
  void setWindow(qvplatform::messageTarget_t* window);
  qvplatform::messageTarget_t* getWindow() const;
  // "-e" addresses; emulated printers are made for them by the next search.
  void addEmulationAddress(const std::wstring& address);
  // Opens the server log once, writes its start line and starts the listener.
  void startSocketServer();
  // The search: emulated printers, then HID and FTDI printers whose path no device uses.
  // With onlyWhenWaiting it runs only while some device waits for its USB device.
  void findDevices(bool onlyWhenWaiting);
  // Removes the ended client connections and the devices whose thread has ended.
  void onTimer();
  // Each device opens or keeps its link to the control server.
  void connectDevicesToServer(const std::wstring& host, int port);
  // Stops and deletes every device; the reason goes to the server log and each device's log.
  void shutDown(const std::wstring& reason);
  bool isReceivingModel() const;
  // The connected machines with a number, in list order, as the greeting announces them.
  std::vector<machineHostIDname_t> getMachineList() const override;
  void postTextMessage(const textMessage_t& message) override;
  // Hands the client over to the printer of that number (0: the first connected one).
  void attachClient(qvmMasterSocket_t& client, int32_t machineNumber) override;
  void startJobMove(qvmMasterDev_t& from, int32_t jobId, const machineHostIDname_t& target,
                    bool move, const std::wstring& clientName, bool localClient) override;
  // The port the listener was asked to take.
  int32_t listeningPort() const;
  // The oldest message, or an empty one.
  std::optional<textMessage_t> takeTextMessage();
  qvmMasterDev_t* findDeviceFor(const machineHostIDname_t& machine) const;
  bool isDevicePathInUse(const std::wstring& path) const;
  void removeDevice(qvmMasterDev_t* device);
  // Runs the body on each device under the lock.
  void forEachDevice(const std::function<void(qvmMasterDev_t&)>& body) const;
  size_t deviceCount() const;
  const qvplatform::sharedCriticalSection_t& getLock() const { return lock; }

  bool onMachineConnected(qvmMasterDev_t& device) override;
  // Date, time and " -> " before the text, flushed at once; under the lock it is written by
  // the next writer outside it or the next timer pass.
  void writeLog(const std::wstring& text) override;

 private:
  static constexpr int64_t uploadCleanupPeriodSeconds = 60 * 60;
  // Once an hour, outside the lock: uploads left without a job for a day leave the share.
  void removeStaleUploadsHourly(const std::vector<qvmMasterDev_t*>& current);
  // Takes every device out of the list whose thread has ended; the caller deletes them
  // outside the lock, since deleting waits for their threads.
  std::vector<std::unique_ptr<qvmMasterDev_t>> takeEndedDevices();

  const std::wstring baseFolder;
  const masterDeviceFactory_t factory;
  qvplatform::sharedCriticalSection_t lock;
  std::deque<textMessage_t> textMessages;
  std::vector<std::unique_ptr<qvmMasterDev_t>> devices;
  qvplatform::messageTarget_t* window = nullptr;
  std::vector<std::wstring> emulationAddresses;
  // Window thread only.
  int64_t lastUploadCleanup = 0;
  void writePendingLogLines();
  std::mutex serverLogMutex;
  std::unique_ptr<longname_wofstream> serverLog;  // under serverLogMutex
  // Never held while the file is written.
  std::mutex pendingLogMutex;
  std::vector<std::wstring> pendingLogLines;  // under pendingLogMutex
  std::unique_ptr<masterListener_t> listener;
  // Last: its destruction waits for the moves, which work on the devices above.
  moveFileJobs_t moves{linkServerMoveContext(*this)};
};

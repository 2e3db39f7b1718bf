#pragma once
// One printer as the link server sees it: its job queue and the sender of the running job,
// its logs and error histories, its clients, and its reactions to the machine's status
// (the next job, the model end, the label on the finished model, the machine's clock).
// The transport comes from the devices built on it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "baseFileSender.h"
#include "commLog.h"
#include "deviceLogs.h"
#include "dumpFileConversion.h"
#include "errorHistory.h"
#include "fileSenderDevice.h"
#include "masterDeviceLinks.h"
#include "masterJobQueue.h"
#include "qvmCommDev.h"
#include "runningJob.h"

// Window codes of the master device.
inline constexpr uint32_t notifyMachineLogData = 101;

class qvmMasterDev_t : public qvmCommDev_t, public fileSenderDevice_t, public commLogDevice_t {
 public:
  static constexpr uint32_t queueEstimatePeriodMs = 20000;
  static constexpr uint32_t deviceWaitMs = 60000;
  static constexpr uint32_t deviceWaitWhileSendingMs = 259200000;
  static constexpr int printPollMs = 50;
  static constexpr int printPollLimit = 2400;

  using resumeRecord_t = ::resumeRecord_t;

  qvmMasterDev_t(qvplatform::messageTarget_t* ownerWindow, uint32_t periodicInterval,
                 const qvplatform::sharedCriticalSection_t& sharedLock, const std::wstring& baseFolder,
                 masterDeviceManager_t* manager = nullptr,
                 std::unique_ptr<masterClientGroup_t> clients = nullptr,
                 tickSource_t clock = tickSource_t());
  ~qvmMasterDev_t() override;

  // The device thread.
  void setConnectionState(int state) override;
  void onStart() override;
  void onPeriodic() override;
  bool step() override;
  void reset() override;
  void handleMessage(const messageBuffer_t& reply) override;
  void pollStatus() override;
  void onStop() override;
  void onThreadException(const std::wstring& text) override;
  void requestMachineLog() override;
  void requestLayerRecords() override;
  void onReplyTimeout() override;
  void resynchronize() override;
  bool acceptMachine() override;
  void onStatus(const messageBuffer_t& reply) override;
  void onModelStatus(const messageBuffer_t& reply) override;
  void prepareMachineNumber(int32_t number) override;
  void onMachineNumberChanged() override;
  void onUsageRecord(const messageBuffer_t& reply) override;
  void onNvmComplete() override;
  void onMachineLogData(const messageBuffer_t& reply) override;
  void onBlockAck(const messageBuffer_t& reply) override;
  void setMachineName(const std::wstring& name) override;
  void setLastLogLine(const std::wstring& line) override;
  std::wstring getConnectionText() override { return L"QVM-Dummy"; }
  void stopFileSend() override { abortFileSend(); }
  bool sendFile(const std::wstring& jobFilePath, int32_t jobOption, int32_t deleteAfterBuild,
                const std::wstring& sourceModelFile, int32_t firstLayer, uint32_t lastLayer,
                int32_t blocksToSkip, int32_t startTime, const std::wstring& owner) override;
  bool isSameMachine(const machineHostIDname_t& machine) override;

  // The transport.
  virtual bool openDevice() = 0;
  // Called by the transport when it lost its device: waits for it to come back (72 hours
  // while a job is sent, else 60 s), or ends the device.
  virtual void waitForDevice();
  virtual void takeOverDevice(qvmMasterDev_t& other) { (void)other; }
  // After the transport sent a message again on a reopened device: a block whose
  // acknowledgement will not come is followed by the next one without waiting for it.
  virtual void resumeFileSendAfterReconnect();
  virtual void ioControl() {}
  void setDeviceChanged() { deviceChangedEvent.set(); }
  bool isWaitingForDevice() { return waitingForDeviceEvent.isSet(); }

  // The job queue; each change ends with the queue's estimates, its notice and its file.
  int32_t addFileToQueue(const fileSendParams_t& job, bool notify);
  bool removeFromQueue(const std::wstring& user, int32_t id, bool hasRights);
  void clearQueue();
  bool mayCancelBuild(const std::wstring& user, bool hasRights) const;
  bool buildPartialModel(int32_t id);
  bool moveFileInQueue(const std::wstring& user, int32_t id, int newIndex, bool hasRights);
  bool setQueueHold(bool hold, const std::wstring& user, int32_t id);
  bool pauseQueue(const std::wstring& user, int32_t id) { return setQueueHold(true, user, id); }
  bool resumeQueue(int32_t id) { return setQueueHold(false, L"", id); }
  void pauseMachine(const std::wstring& user);
  void onQueueChanged();
  // Runs the change on the queue under the device's lock and publishes the queue; the caller
  // recomputes it (onQueueChanged) when it needs to. Job moves take and put back jobs so.
  template <class change_t>
  auto changeQueue(change_t&& change) {
    qvplatform::scopedLock_t guard(lock);
    struct publisher_t {
      qvmMasterDev_t& device;
      ~publisher_t() { device.publishQueue(); }
    } publisher{*this};
    return change(jobs);
  }
  void saveQueue();
  // Writes the newest queue taken by saveQueue and not yet written; never under the lock.
  void writePendingQueueFile();
  // Takes the queue read from the machine's queue file.
  void loadQueue(masterJobQueue_t::stored_t stored);
  void promoteFirstWaitingJob();
  int32_t nextJobId();

  // The running job.
  void startNextFileSend();
  void abortFileSend();
  void updateFileInfo();
  bool hasFileSender() const;
  resumeRecord_t getMachineResume() const;
  resumeRecord_t getHostResume() const;

  // What the clients ask for.
  std::wstring getMachineLogData(size_t count) const;
  void saveAsFactoryParameters();
  // The newest error entry of the error the machine reports, or an empty one (id -1).
  errorHistory_t getLastErrorHistory() const;
  std::vector<errorHistory_t> getErrorHistories() const;
  // Converts on a thread of its own, never on the device thread, with a sender of its own, so
  // that a running job is untouched; the result goes to the callback and into the log.
  void createDumpFile(const std::wstring& jobFilePath, const std::wstring& dumpPath,
                      std::function<void(const dumpResult_t&)> done);
  void log(const std::wstring& text);
  void notifyClients(uint32_t notices);
  masterClientGroup_t* clientGroup() { return clients.get(); }
  // Opens or keeps this printer's link to the control server; the manager asks every 2 s
  // while "Connect To Server?" is set.
  void connectToServer(const std::wstring& host, int32_t port);
  // The daily log's path and the open model log's ("" when none).
  std::pair<std::wstring, std::wstring> getLogFileNames() const;

  // fileSenderDevice_t
  qvplatform::sharedCriticalSection_t getSenderLock() const override { return lock; }
  void queueFileCommand(uint8_t code, const messageBuffer_t* arguments) override;
  bool trySendCommand133() override { return qvmCommDev_t::trySendCommand133(); }
  void notifyOwner(uint32_t code) override { notify(code); }
  void logText(const std::wstring& text) override { log(text); }
  void logJobHeader(const std::wstring& text) override;
  machineFolders_t getSenderFolders() const override { return getMachineFolders(); }
  qvmHostModelInfo_t getModelOnMachine() const override { return getHostModelInfo(); }
  bool isHostResumePending() const override;
  void requestLabelOnModelEnd() override;
  motionTimeModel_t makeMotionModel() const override;

  // commLogDevice_t
  machineFolders_t getLogFolders() const override { return getMachineFolders(); }
  qvmHostModelInfo_t getLoggedModel() const override { return getHostModelInfo(); }
  void sendModelLogIndex(uint16_t index) override;
  void onMachineError(int code, int messageNumber, const std::wstring& text) override;
  void setFirmwareVersionLine(const std::wstring& line) override { setLastLogLine(line); }

 protected:
  void logReplyTimeout();
  // Keeps the last ten; the file only when the user's registry asks for it.
  void addErrorHistory(const errorHistory_t& entry, bool tellClients = true);
  // Acknowledgements 4, 5 and 7 end the job as an error of the machine does.
  void recordSendFailure(int status, const std::wstring& text);
  // A host resume that nothing can serve ends the sent job instead of leaving it queued.
  void endUnresumableJob(int32_t layer);
  void printOnModelEnd();
  // The queue as the clients read it, in the device's records.
  void publishQueue();
  void storeStatusBytes(const statusRecordBytes_t& status);
  std::wstring readBuiltModel() const;
  std::wstring queueFilePath() const;
  static std::wstring queueFilePathIn(const machineFolders_t& folders);

  // The running job and the queue under the device's lock; the logs guard themselves.
  mutable deviceLogs_t logs;
  runningJob_t running;
  std::unique_ptr<masterClientGroup_t> clients;
  qvplatform::event_t waitingForDeviceEvent{true, false};
  // Set at the start, so that the first pass opens the device.
  qvplatform::event_t deviceChangedEvent{true, true};
  masterJobQueue_t jobs;
  bool printLabelOnModelEnd = false;
  uint32_t estimateTick = 0;
  bool machineWasPaused = false;
  bool modelEndHandled = false;
  bool modelActiveSeen = false;
  bool clockSet = false;
  bool modelRecordReceived = false;
  // The first usage record since the start or the last restored connection is awaited.
  bool awaitingFirstUsage = true;
  masterDeviceManager_t* manager;

 private:
  // A machine's name and queue as its files hold them.
  struct storedMachine_t {
    int32_t number = 0;
    std::wstring name;
    masterJobQueue_t::stored_t queue;
  };
  // Makes the machine's folders too.
  storedMachine_t readStoredMachine(int32_t number) const;
  // Read for the number a status reported, before it took the lock; under the lock.
  std::optional<storedMachine_t> preparedMachine;
  struct queueSnapshot_t {
    std::wstring path;
    std::vector<uint8_t> bytes;
    uint64_t sequence = 0;
  };
  // Under the lock.
  std::optional<queueSnapshot_t> pendingQueueFile;
  uint64_t queueSnapshots = 0;
  // Orders the writes of the queue file.
  std::mutex queueFileMutex;
  uint64_t queueFileWritten = 0;
  std::mutex conversionsMutex;
  std::vector<std::future<void>> conversions;
  std::atomic<bool> printThreadRunning{false};
  // Last: the label thread ends before the members it reaches go.
  std::thread printThread;
};

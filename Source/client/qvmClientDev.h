#pragma once
// A printer reached through a link server over TCP: the machine device whose commands travel
// as "CMND" requests, with the server's data, its notices and the link's upkeep.

#include <atomic>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clientRequests.h"
#include "clientServerData.h"
#include "layerRecordTable.h"
#include "machineHostIDname.h"
#include "qvmClientSocket.h"
#include "qvmCommDev.h"

// Event codes a client device posts besides those of every machine device.
inline constexpr uint32_t notifyReopened = 1;
inline constexpr uint32_t notifyNewLog = 101;
inline constexpr uint32_t notifyFileAdded = 103;
inline constexpr uint32_t notifyParametersReceived = 104;
inline constexpr uint32_t notifyTimeEstimates = 113;
inline constexpr uint32_t notifyAddFileError = 116;
inline constexpr uint32_t notifyLogFileNames = 117;
inline constexpr uint32_t notifyUploadFinished = 118;
inline constexpr uint32_t notifyConnectionLost = 119;
inline constexpr uint32_t notifyModelInfo = 120;
inline constexpr uint32_t notifyNoPermission = 121;
inline constexpr uint32_t notifyLayerRecordStored = 124;
inline constexpr uint32_t notifyQueueInfo = 128;
inline constexpr uint32_t notifyWrongPassword = 129;
inline constexpr uint32_t notifyModelEnded = 130;
inline constexpr uint32_t notifyGreetingAccepted = 131;
inline constexpr uint32_t notifyControlAccess = 132;
inline constexpr uint32_t notifyFileProgress = 133;
inline constexpr uint32_t notifyAdoptedReset = 134;
inline constexpr uint32_t notifyServerDisconnect = 135;
inline constexpr uint32_t notifyRemovedFromQueue = 136;
inline constexpr uint32_t notifySlicerServerOk = 137;
inline constexpr uint32_t notifyErrorHistory = 138;
inline constexpr uint32_t notifyExtendedStatus = 141;
inline constexpr uint32_t notifyConnectFailed = 142;
inline constexpr uint32_t notifyClientTooOld = 144;
inline constexpr uint32_t notifyServerTooOld = 145;
inline constexpr uint32_t notifySlicerServerError = 146;
inline constexpr uint32_t notifyMachineLogText = 147;
inline constexpr uint32_t notifyBuildCancelled = 148;
inline constexpr uint32_t notifyViewOnly = 149;
inline constexpr uint32_t notifySlicerServerStatus = 150;
inline constexpr uint32_t notifyMachineName = 151;

// The link servers' port.
inline constexpr int32_t linkServerPort = 8722;

// How a command that waits for the machine ended.
enum class commandWaitResult_t {
  notPaused,  // the machine is not paused for service: nothing was sent
  answered,
  timedOut,
  refused,  // the machine answered the command done with its refusal mark
};

class qvmClientDev_t : public qvmCommDev_t {
 public:
  static constexpr uint32_t commandWaitMs = 60000;
  static constexpr uint32_t periodicIntervalMs = 100;
  // A connection not established this long after it was begun is begun again.
  static constexpr uint32_t linkCheckMs = 2500;
  static constexpr uint32_t waitForConnectionMs = 500;
  // Requests are whole archive messages; machine commands are framed by the machine device.
  static constexpr int32_t messageKindMachine = 0;
  static constexpr int32_t messageKindRequest = 2;
  static constexpr int32_t requestCapacity = 32768;

  // baseFolder: the data folder of all machines (the programs pass getBaseFolder()).
  qvmClientDev_t(qvplatform::messageTarget_t* ownerWindow,
                 const qvplatform::sharedCriticalSection_t& sharedLock,
                 const std::wstring& baseFolder, double clientVersion = workbenchClientVersion,
                 tickSource_t clock = tickSource_t());
  ~qvmClientDev_t() override;

  // The longest wait for an answer while nothing is queued to be sent, 1 ms unless set; an
  // answer ends the wait at once. A device that mostly waits (a build following its printer)
  // sets more, so that it does not wake a thousand times a second. Before the thread starts.
  void setIdleReceiveWait(uint32_t milliseconds) { idleReceiveWaitMs = milliseconds; }

  // False while connected. The device thread makes the connection at its next step.
  bool connect(const std::wstring& host, int32_t machineNumber, bool controlWanted,
               int32_t port = linkServerPort);
  // Takes over a connection a listener accepted; false while connected or running. A
  // connection its listener still lists stays the listener's: the device gives it back
  // through the listener, and a refused one is left there.
  bool attachAcceptedSocket(std::unique_ptr<qvmClientSocket_t> socket);
  // The device's connection is one that the listener accepted.
  bool usesConnectionOf(const basicSocket_t* listener) const;

  bool step() override;
  void onPeriodic() override;
  void sendFirstMsg2device() override;
  void reset() override;
  // A machine command longer than one "CMND" can carry is not queued.
  void queueMessage(const messageBuffer_t& message) override;
  void handleMessage(const messageBuffer_t& reply) override;
  bool pollReceived() override;
  void onStop() override;
  void onReplyTimeout() override;
  void onStatus(const messageBuffer_t& reply) override;
  void onExtendedStatus(const messageBuffer_t& reply) override;
  void onMachineNumberChanged() override;
  void onCommandAnswer(const messageBuffer_t& reply) override;
  void onCommandDone(const messageBuffer_t& reply) override;
  void onLayerRecord(const messageBuffer_t& reply) override;
  // For a client the line is the machine's embedded version text.
  void setLastLogLine(const std::wstring& line) override;
  std::wstring getConnectionText() override;
  void stopFileSend() override;
  bool sendFile(const std::wstring& jobFilePath, int32_t jobOption, int32_t deleteAfterBuild,
                const std::wstring& sourceModelFile, int32_t firstLayer, uint32_t lastLayer,
                int32_t blocksToSkip, int32_t startTime, const std::wstring& owner) override;
  bool isSameMachine(const machineHostIDname_t& machine) override;

  // The machine folder and its parameter files for machine n: loaded again when the folder
  // was there, written from the device's array when it is new.
  virtual void createMachineFolders(int32_t machineNumber);
  fileInfo_t copyFileInfo() const;
  void sendMachineName(const std::wstring& name);
  virtual void setAddedFileIndex(int32_t index);

  // Starts uploading the job's local QVM file (its second name) block by block; false when
  // the file cannot be read.
  bool sendRemoteQVMFile(const fileSendParams_t& job);
  // The answer to the start or a block of an upload asks for the next block.
  void queueNextUploadBlock();
  // Percent of the current upload; -1 before any.
  int getUploadProgress() const;

  // Requests about jobs, queues and logs.
  clientRequests_t& requests() { return requestsPart; }

  // Machine operations. A command that waits goes out only while the machine is paused for
  // service, and waits for the machine's answer.
  commandWaitResult_t sendCommandAndWait(uint8_t code, int type1 = 0, uint32_t value1 = 0,
                                         int type2 = 0, uint32_t value2 = 0,
                                         uint32_t waitMs = commandWaitMs);
  commandWaitResult_t sendBytesAndWait(uint8_t code, const messageBuffer_t& arguments,
                                       uint32_t waitMs = commandWaitMs);
  void pause();
  // The pause as from the given mode, for a caller that knows the machine is on its way there
  // while the status still shows another.
  void pauseFromMode(int mode);
  void moveTableToSafePosition();
  void sendCommand158();
  // Asks for up to n more layer records, or starts again from record 0 when the sequence
  // was lost.
  void fetchLayerRecords(int count);
  // The machine from its stored files, without a server; false while connected or when the
  // machine has no folder.
  bool openOfflineMachine(int32_t machineNumber);
  void copyParameterBlocks(uint8_t* parameters, uint8_t* following) const;
  int32_t getStepSize(int axis) const;
  int32_t nanoToSteps(int axis, int32_t nanometres) const;
  int32_t stepsToNano(int axis, int32_t steps) const;
  int32_t mmToSteps(int axis, double millimetres) const;
  double stepsToMm(int axis, double steps) const;

  // A finished request message goes behind the others unless an equal one waits there.
  void sendRequest(outputStream_t& request);
  void sendRequestKeyword(const wchar_t* keyword);
  // Control access is wanted from now on (also by the next connection), and the server is
  // asked for it again: "QVMcontrolConnect" without a password, with the connect request's
  // machine number, user name and version. The answer comes as notification 132 or 149.
  void requestControlAccess();

  // How often the device asks for the machine's status, in milliseconds.
  void setStatusPollPeriod(int milliseconds);
  int getStatusPollPeriod() const;
  // How many status records have arrived; a caller that saw it grow holds a newer status.
  uint64_t getStatusCount() const { return statusCount.load(); }

  // What the server sent that the machine device does not keep itself.
  clientServerData_t& getServerData() { return serverData; }
  const clientServerData_t& getServerData() const { return serverData; }
  // The number of the machine the server attached this device to.
  void setMachineNumber(int32_t number);
  void setFileInfo(const fileInfo_t& info);
  void setHostModelInfo(const qvmHostModelInfo_t& info);
  void setTimeEstimates(int32_t first, int32_t second);
  void setPausingUser(const std::wstring& user);
  // Replaces the queue copy and counts the jobs of the logged-on user.
  void setJobQueue(const std::vector<fileSendParams_t>& jobs);
  // 4096 bytes of parameter memory from the server; false when they were not taken.
  bool takeParameterMemory(const uint8_t* bytes, int32_t length, bool sameComputer);

  // Copies read under the device lock.
  std::wstring getHost() const;
  int32_t getPort() const;
  int32_t getMachineNumberWanted() const;
  int32_t getOwnJobsCount() const;
  bool isControlWanted() const;
  int32_t getAddedFileIndex() const;
  bool isAdopted() const;
  bool isEstablished() const;
  // The layer records of the running model.
  const layerRecordTable_t& getLayerRecords() const { return layerRecords; }
  machineHostIDname_t getMachineHostIDname() const;
  double getClientVersion() const { return clientVersion; }

 protected:
  // Set when a machine command has been answered.
  qvplatform::event_t commandEvent{true, false};
  layerRecordTable_t layerRecords;

 private:
  bool layerRecordRequestWaiting() const;
  commandWaitResult_t queueAndWait(uint8_t code, const std::function<void()>& queueCommand,
                                   uint32_t waitMs);
  void replaceSocket();
  void releaseSocket(std::unique_ptr<qvmClientSocket_t> old);
  void handleSocketEnd(qvmClientSocket_t& link);
  void setStatusMachineNumber(int32_t number);
  void storeStatusBytes(const statusRecordBytes_t& status);

  double clientVersion;
  uint32_t idleReceiveWaitMs = 1;
  clientServerData_t serverData;
  clientRequests_t requestsPart{*this};
  int32_t addedFileIndex = 0;
  std::wstring host;
  int32_t port = linkServerPort;
  int32_t machineNumberWanted = 0;
  int32_t ownJobsCount = 0;
  uint32_t lastConnectTime = 0;
  bool controlWanted = false;
  std::atomic<uint64_t> statusCount{0};
  // The command a caller waits for, and whether the machine's done answer to it refused it;
  // under the device lock.
  int awaitedCommand = -1;
  bool awaitedCommandRefused = false;
  bool adopted = false;
  bool reconnect = false;
  bool socketEndReported = false;
  fileSendParams_t pendingJob;
  bool jobPending = false;
  // Replaced only by the device thread, under the device lock.
  std::unique_ptr<qvmClientSocket_t> socket;
  // Last: the device thread ends before the members it reaches go.
  qvplatform::threadStopper_t threadStopper{[this] { stopThread(); }};
};

#pragma once
// What the host knows of a machine besides its parameters: the status, usage and model records
// as its last replies carried them, and what the devices learn of it (name, job queue, file
// being sent, time estimates). Every operation takes the shared lock.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fileInfo.h"
#include "fileSendParams.h"
#include "machineRecords.h"
#include "machineStateTexts.h"
#include "messageBuffer.h"
#include "qvmHostModelInfo.h"
#include "sharedLock.h"

inline constexpr int statusRecordSize = 60;
inline constexpr int usageRecordSize = 52;
inline constexpr int modelRecordSize = 60;

using statusRecordBytes_t = std::array<uint8_t, statusRecordSize>;
using usageRecordBytes_t = std::array<uint8_t, usageRecordSize>;
using modelRecordBytes_t = std::array<uint8_t, modelRecordSize>;

class machineRecordSnapshot_t {
 public:
  explicit machineRecordSnapshot_t(const qvplatform::sharedCriticalSection_t& lock);

  // A reply's payload (from its second byte) becomes the record; false, and nothing kept,
  // when the reply is too short for it.
  bool storeStatus(const messageBuffer_t& reply);
  bool storeUsage(const messageBuffer_t& reply);
  bool storeModel(const messageBuffer_t& reply);

  statusRecordBytes_t getStatusRecordBytes() const;
  usageRecordBytes_t getUsageRecordBytes() const;
  modelRecordBytes_t getModelRecordBytes() const;
  machineStatus_t getMachineStatus() const;
  machineUsageRecord_t getUsageRecord() const;
  qvmHostModelInfo_t getHostModelInfo() const;

  int32_t getMachineNumber() const;
  bool isReadyForModel() const;
  bool isModelActive() const;
  bool hasModelEnded() const;
  int getLayerCount() const;
  int getMachineMode() const;
  bool isWaitingForFile() const;
  // The status's mode-two code while a model is paused, from firmware 1032 on; else 0.
  int getModeTwoCode() const;
  int getCurrentTool() const;
  // By the machine type of the usage record: type 1000 has a door bit of its own.
  bool isDoorOpen() const;
  // Axes 0, 2, 3 and 4 have a flag; any other axis gives false.
  bool getAxisFlag(int axis) const;
  // Percent: the last queued job's estimate, or the machine's own figure with no queue.
  int getMediaLeftAfterQueue() const;
  std::string getMachineMessageTextNarrow(int number) const;
  std::wstring getMachineMessageText(int number) const;
  std::wstring getBuildStateText() const;
  std::wstring getMachineStateText(bool connected) const;

  std::vector<fileSendParams_t> getQueue() const;
  void setQueue(std::vector<fileSendParams_t> jobs);
  fileInfo_t getFileInfo() const;
  void setFileInfo(const fileInfo_t& info);
  std::wstring getMachineName() const;
  void setMachineName(const std::wstring& name);
  std::wstring getPausingUser() const;
  void setPausingUser(const std::wstring& user);
  std::wstring getEmbeddedVersionString() const;
  void setEmbeddedVersionString(const std::wstring& version);
  // The link server's estimate for the whole queue, in seconds.
  int getTotalQueueTime() const;
  void setTotalQueueTime(int seconds);
  // What the slicing server reported: total seconds, and a percent of the model's layers.
  int getTimeEstimate1() const;
  int getTimeEstimate2() const;
  void setTimeEstimate(int totalSeconds, int percentOfLayers);
  // Seconds the running model still needs.
  int estimateRemainingTime(int* totalSeconds = nullptr, int* percentDone = nullptr) const;

 private:
  qvplatform::sharedCriticalSection_t lock;
  statusRecordBytes_t statusRecord{};
  usageRecordBytes_t usageRecord{};
  modelRecordBytes_t modelRecord{};
  machineMessageTexts_t messageTexts;
  int messageLanguage = 0;
  fileInfo_t fileInfo;
  std::wstring machineName;
  std::wstring pausingUser;
  std::wstring embeddedVersion;
  std::vector<fileSendParams_t> jobQueue;
  int totalQueueTime = 0;
  int timeEstimate1 = 0;
  int timeEstimate2 = 0;
};

#pragma once
// The machine device: frames machine commands into 64-byte messages, keeps one in flight,
// pairs and dispatches the replies, polls the status, watches the reply time-out and reads
// the printer's parameter memory.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "basicComm.h"
#include "commTransport.h"
#include "fileInfo.h"
#include "fileSendParams.h"
#include "glueProfiles.h"
#include "machineFolders.h"
#include "machineHostIDname.h"
#include "machineParamTable.h"
#include "machineRecords.h"
#include "machineStateTexts.h"
#include "machineToolTable.h"
#include "qvmHostModelInfo.h"

// Command codes this device sends itself.
enum machineCommand_t : uint8_t {
  cmdStatusRequest = 1,
  cmdReadParameterMemory = 5,
  cmdCompanionPoll = 12,
  cmdResetUsageCounter = 15,
  cmdExtendedStatusRequest = 19,
  cmdCommand133 = 133,
  cmdCommand152 = 152,
};

// The first byte of a reply.
enum machineReplyType_t : uint8_t {
  replyStatus = 1,
  replyAnswer102 = 2,
  replyMachineLogData = 3,
  replyAnswer105 = 4,
  replyAnswer107 = 5,
  replyBlockAck = 6,
  replyParameterMemory = 7,
  replyModelRecord = 8,
  replyLayerRecord = 9,
  replyCommandAnswer = 10,
  replyUsageRecord = 11,
  replyCommandDone = 12,
  replyExtendedStatus = 13,
};

// Event codes this device posts; 102, 105 and 107 carry the answered command in bits 16 up.
inline constexpr uint32_t notifyAnswerType2 = 102;
inline constexpr uint32_t notifyAnswerType4 = 105;
inline constexpr uint32_t notifyAnswerType5 = 107;
inline constexpr uint32_t notifyParameterMemoryRead = 108;
inline constexpr uint32_t notifyParameterMemoryBlock = 109;
inline constexpr uint32_t notifyStatusReceived = 111;
inline constexpr uint32_t notifyModelRecord = 120;
inline constexpr uint32_t notifyCheckPenEntered = 122;
inline constexpr uint32_t notifyCheckPenLeft = 123;
inline constexpr uint32_t notifyUsageRecord = 143;
inline constexpr uint32_t notifyStoredParametersLoaded = 151;

inline constexpr int statusRecordSize = 60;
inline constexpr int usageRecordSize = 52;
inline constexpr int modelRecordSize = 60;

using statusRecordBytes_t = std::array<uint8_t, statusRecordSize>;
using usageRecordBytes_t = std::array<uint8_t, usageRecordSize>;
using modelRecordBytes_t = std::array<uint8_t, modelRecordSize>;

class qvmCommDev_t : public basicComm_t {
 public:
  static constexpr int statusPollPeriodDefault = 350;
  static constexpr int32_t replyTimeoutNotConnected = 2000;
  static constexpr int32_t replyTimeoutConnected = 5000;
  static constexpr int32_t replyTimeoutTechnicianMode = 60000;
  static constexpr int parameterBlockBytes = 60;

  qvmCommDev_t(qvplatform::messageTarget_t* ownerWindow, uint32_t periodicInterval,
               const qvplatform::sharedCriticalSection_t& sharedLock,
               tickSource_t clock = tickSource_t());
  ~qvmCommDev_t() override;

  void onStart() override;
  void onPeriodic() override;
  bool step() override;
  void reset() override;
  // Frames the message (its length byte first) and queues it unless an equal one waits.
  void queueMessage(const messageBuffer_t& message) override;
  bool start() override;

  virtual void resendMessage();
  virtual void handleMessage(const messageBuffer_t& reply);
  virtual bool pollReceived();
  virtual void pollStatus();
  virtual void onStop() {}
  // Called by onStatus while the machine says it has log data waiting.
  virtual void requestMachineLog() {}
  // Called by onStatus while the machine's layer records are not complete.
  virtual void requestLayerRecords() {}
  virtual void onReplyTimeout() = 0;
  // A reply of another kind than the message in flight asked for.
  virtual void resynchronize() {}
  // The record replies keep their payload bytes under the device lock; a reply too short
  // for its record is dropped.
  virtual void onModelStatus(const messageBuffer_t& reply);
  virtual void onStatus(const messageBuffer_t& reply);
  virtual void onExtendedStatus(const messageBuffer_t& reply);
  // Asked when the machine reports its number for the first time; false stops the device.
  virtual bool acceptMachine() { return true; }
  // Creates the machine's folders when its number is not 0.
  virtual void onMachineNumberChanged();
  virtual void onUsageRecord(const messageBuffer_t& reply);
  virtual void onNvmData(const messageBuffer_t& reply);
  virtual void onNvmComplete();
  virtual void onCommandAnswer(const messageBuffer_t&) {}
  virtual void onMachineLogData(const messageBuffer_t&) {}
  virtual void onCommandDone(const messageBuffer_t&) {}
  virtual void onBlockAck(const messageBuffer_t&) {}
  virtual void onLayerRecord(const messageBuffer_t&) {}
  virtual void setMachineName(const std::wstring& name) = 0;
  // One complete line of the machine log.
  virtual void setLastLogLine(const std::wstring& line) = 0;
  // How the device is reached, in a few words.
  virtual std::wstring getConnectionText() = 0;
  virtual std::wstring getDeviceKindName() { return getConnectionText(); }
  virtual void stopFileSend() = 0;
  virtual bool sendFile(const std::wstring& jobFilePath, int32_t jobOption,
                        int32_t deleteAfterBuild, const std::wstring& sourceModelFile,
                        int32_t firstLayer, uint32_t lastLayer, int32_t blocksToSkip,
                        int32_t startTime, const std::wstring& owner) = 0;
  // The machine named is this device's machine.
  virtual bool isSameMachine(const machineHostIDname_t& machine) = 0;

  // The predicate by which a server finds a machine's device.
  static bool deviceMatchesMachine(qvmCommDev_t* device, const machineHostIDname_t& machine) {
    return device->isSameMachine(machine);
  }

  void sendCommand(uint8_t code, const messageBuffer_t* arguments = nullptr);
  // Each argument by its type: 1 one byte, 2 sixteen bits, 4 thirty-two bits, 0 none.
  void sendCommandWithArgs(uint8_t code, int type1, uint32_t value1, int type2, uint32_t value2);
  // A print-text line: nothing is appended for a text of 53 characters or more.
  static void appendPrintTextArgs(messageBuffer_t& arguments, int32_t a, int32_t b, uint8_t c,
                                  const std::wstring& text);
  void processReply();
  void notifyAnswer(uint32_t code);
  bool trySendCommand133();
  void sendResetUsageCounter(uint8_t counter);
  void sendCommand152(uint8_t value);
  void startNVMRead();
  // False when the offset lies outside the parameter memory.
  bool requestNvmBlock(int byteOffset);
  void restartNvmReadIfRunning();

  statusRecordBytes_t getStatusRecordBytes() const;
  usageRecordBytes_t getUsageRecordBytes() const;
  modelRecordBytes_t getModelRecordBytes() const;
  bool isNvmReadRunning() const;
  std::wstring getBaseFolderPath() const;

  // The machine's records and what they say, read under the device lock.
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
  // Axes 0, 2, 3 and 4 have a flag; any other axis gives false.
  bool getAxisFlag(int axis) const;
  // Percent: the last queued job's estimate, or the machine's own figure with no queue.
  int getMediaLeftAfterQueue() const;
  std::string getMachineMessageTextNarrow(int number) const;
  std::wstring getMachineMessageText(int number) const;
  std::wstring getBuildStateText() const;
  std::wstring getMachineStateText() const;

  // The machine's folders; "machine 0" until it has reported its number.
  machineFolders_t getMachineFolders() const;
  void createMachineFolders();
  // Firmware 1120 on keeps glue profiles in the short form; with no firmware number yet the
  // machine's "EmbeddedVersion.txt" decides, and without a number there the short form.
  bool usesShortGlueProfiles() const;

  // Parameter files; a null block is the device's parameter array.
  bool saveParametersFile(const std::wstring& path, const parameterWords_t* block,
                          const std::wstring& commentFilePath = std::wstring());
  // The problems found, empty when none. Glue profiles read into the device's array
  // replace the device's list.
  std::wstring readParametersFile(const std::wstring& path, parameterWords_t* target,
                                  std::wstring* commentSink = nullptr);
  void saveParamsToMachineFile();
  // After a complete read of the machine's memory; a null block is the read buffer.
  void saveMachineParameters(const parameterWords_t* block = nullptr);
  // When the first usage record of a known machine arrives.
  void loadStoredParameters();
  void writeOpenedParams();
  int markParamOpened(int index, bool save);

  void getToolTable(toolTable_t& out, const parameterWords_t* block = nullptr) const;
  void setToolTable(const toolTable_t& tools, parameterWords_t* block = nullptr);
  std::vector<uint8_t> getGlueProfileBlock(const parameterWords_t* block = nullptr) const;
  void setGlueProfileBlock(const std::vector<uint8_t>& bytes, parameterWords_t* block = nullptr);
  glueProfileList_t getGlueProfiles() const;
  // The factory copy at word 384 + index in the short form, else the default.
  int32_t getFactoryValue(const machineParam_t& param) const;

  // Writing to the machine: commands 3 and 8, then the device's array.
  void writeParam(int index, int32_t value, uint8_t flag, bool markOpened);
  void writeParamEntry(const machineParam_t& param, bool markOpened);
  void writeParamByIndex(int index, bool markOpened);
  void setParamAndLog(const machineParam_t& param, int32_t value, bool markOpened);
  void writeParamBlock(int firstWord, size_t count, const uint8_t* bytes);
  void writeToolTable(const toolTable_t* tools = nullptr);
  void writeToolTableAndSave(const toolTable_t* tools = nullptr);
  void writeGlueProfiles();
  void setGlueProfiles(const glueProfileList_t& profiles, bool save);
  void writeAllParams();
  void setParamBytes(int firstWord, const uint8_t* bytes, size_t count);

  // Copies taken under the device lock.
  std::vector<fileSendParams_t> getQueue() const;
  fileInfo_t getFileInfo() const;
  std::wstring getMachineName() const;
  std::wstring getPausingUser() const;
  std::wstring getEmbeddedVersionString() const;
  int getTimeEstimate1() const;
  int getTimeEstimate2() const;
  int32_t getParamValue(const machineParam_t& param) const;
  void copyNVM(uint8_t* out) const;
  void setTimeEstimate(int totalSeconds, int percentOfLayers);
  void setParamValue(int index, int32_t value);
  // Seconds the running model still needs.
  int estimateRemainingTime(int* totalSeconds = nullptr, int* percentDone = nullptr) const;
  double stepsToMillimetres(int axis, int32_t steps) const;
  int32_t millimetresToSteps(int axis, double millimetres) const;

 protected:
  enum class writeResult_t { nothingToSend, written, failed };

  // The transport's part of sendFirstMsg2device: writes the first message when none is in
  // flight, marks it in flight and counts it.
  writeResult_t writeFirstMessage(commTransport_t& link);
  // The transport's part of pollReceived: a reply read from the link becomes the last reply.
  bool receiveFrom(commTransport_t& link, uint32_t milliseconds);
  void dropBadReply(const messageBuffer_t& reply, const std::wstring& why);
  // After the machine number changed; false when the device stopped on a refused machine.
  bool checkMachineNumber(int32_t previousNumber);

  // The data folder of all machines.
  std::wstring baseFolder;
  int statusPollPeriod = statusPollPeriodDefault;
  uint32_t lastStatusPollTick = 0;
  int expectedNvmOffset = -1;
  bool restartNvmRead = false;
  int statusPollCount = 0;
  bool checkPenMode = false;
  statusRecordBytes_t statusRecord{};
  usageRecordBytes_t usageRecord{};
  modelRecordBytes_t modelRecord{};
  parameterWords_t parameterArray;
  parameterWords_t nvmReadBuffer{};
  machineMessageTexts_t messageTexts;
  int messageLanguage = 0;
  fileInfo_t fileInfo;
  std::wstring machineName;
  std::wstring pausingUser;
  std::wstring embeddedVersion;
  std::vector<fileSendParams_t> jobQueue;
  int totalQueueTime = 0;
  // What the slicing server reported: total seconds, and a percent of the model's layers.
  int timeEstimate1 = 0;
  int timeEstimate2 = 0;
  // Set until a usage record arrives for a machine whose number is known.
  bool firstUsage = true;
  glueProfileList_t glueProfiles;

 private:
  bool storeRecord(const messageBuffer_t& reply, uint8_t* record, int size, const wchar_t* what);
};

#pragma once
// The machine device: frames machine commands into 64-byte messages, keeps one in flight,
// pairs and dispatches the replies, polls the status, watches the reply time-out and reads
// the printer's parameter memory.

#include <array>
#include <cstdint>
#include <string>

#include "basicComm.h"
#include "commTransport.h"
#include "machineHostIDname.h"
#include "machineParamTable.h"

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
  virtual void onReplyTimeout() = 0;
  // A reply of another kind than the message in flight asked for.
  virtual void resynchronize() {}
  // The record replies keep their payload bytes under the device lock; a reply too short
  // for its record is dropped.
  virtual void onModelStatus(const messageBuffer_t& reply);
  virtual void onStatus(const messageBuffer_t& reply);
  virtual void onExtendedStatus(const messageBuffer_t& reply);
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

 protected:
  enum class writeResult_t { nothingToSend, written, failed };

  // The transport's part of sendFirstMsg2device: writes the first message when none is in
  // flight, marks it in flight and counts it.
  writeResult_t writeFirstMessage(commTransport_t& link);
  // The transport's part of pollReceived: a reply read from the link becomes the last reply.
  bool receiveFrom(commTransport_t& link, uint32_t milliseconds);
  void dropBadReply(const messageBuffer_t& reply, const std::wstring& why);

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

 private:
  bool storeRecord(const messageBuffer_t& reply, uint8_t* record, int size, const wchar_t* what);
};

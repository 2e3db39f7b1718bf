#pragma once
// The machine protocol on a device thread: frames commands into 64-byte messages, keeps one in
// flight, pairs each reply with it and hands the reply by its kind to a handler, polls the
// status and watches the reply time-out.

#include <cstdint>
#include <string>

#include "basicComm.h"
#include "commTransport.h"
#include "machineCommands.h"
#include "messageBuffer.h"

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

// The status byte of a block acknowledgement (reply type 6): what the machine made of a
// job header or block.
enum blockAnswer_t : uint8_t {
  ackHeaderAccepted = 1,
  ackFileDone = 2,
  ackNextBlock = 3,
  ackBadBlock = 4,
  ackHeaderRejected = 5,
  ackResend = 6,
  ackBlocksWithoutHeader = 7,
};

// Event codes posted for replies; 102, 105 and 107 carry the answered command in bits 16 up.
inline constexpr uint32_t notifyAnswerType2 = 102;
inline constexpr uint32_t notifyAnswerType4 = 105;
inline constexpr uint32_t notifyAnswerType5 = 107;

class machineProtocolEngine_t : public basicComm_t {
 public:
  static constexpr int statusPollPeriodDefault = 350;
  static constexpr int32_t replyTimeoutNotConnected = 2000;
  static constexpr int32_t replyTimeoutConnected = 5000;
  static constexpr int32_t replyTimeoutTechnicianMode = 60000;

  machineProtocolEngine_t(qvplatform::messageTarget_t* ownerWindow, uint32_t periodicInterval,
                          const qvplatform::sharedCriticalSection_t& sharedLock,
                          tickSource_t clock = tickSource_t());

  void onStart() override;
  void onPeriodic() override;
  bool step() override;
  // Frames the message (its length byte first) and queues it unless an equal one waits.
  void queueMessage(const messageBuffer_t& message) override;
  bool start() override;

  virtual void resendMessage();
  virtual void handleMessage(const messageBuffer_t& reply);
  virtual bool pollReceived();
  virtual void pollStatus();
  // No reply came in time: by default the message in flight goes out again.
  virtual void onReplyTimeout() { resendMessage(); }
  // A reply of another kind than the message in flight asked for.
  virtual void resynchronize() {}

  // The replies by kind; unless a handler is overridden, a reply of its kind is taken and
  // dropped.
  virtual void onStatus(const messageBuffer_t&) {}
  virtual void onExtendedStatus(const messageBuffer_t& reply) { onStatus(reply); }
  virtual void onModelStatus(const messageBuffer_t&) {}
  virtual void onUsageRecord(const messageBuffer_t&) {}
  virtual void onNvmData(const messageBuffer_t&) {}
  virtual void onCommandAnswer(const messageBuffer_t&) {}
  virtual void onMachineLogData(const messageBuffer_t&) {}
  virtual void onCommandDone(const messageBuffer_t&) {}
  virtual void onBlockAck(const messageBuffer_t&) {}
  virtual void onLayerRecord(const messageBuffer_t&) {}

  void sendCommand(uint8_t code, const messageBuffer_t* arguments = nullptr);
  // Queued even when an equal command waits: one that must follow what was queued before it.
  void sendCommandInSequence(uint8_t code);
  // Each argument by its type: 1 one byte, 2 sixteen bits, 4 thirty-two bits, 0 none.
  void sendCommandWithArgs(uint8_t code, int type1, uint32_t value1, int type2, uint32_t value2);
  // A print-text line: nothing is appended for a text of 53 characters or more.
  static void appendPrintTextArgs(messageBuffer_t& arguments, int32_t a, int32_t b, uint8_t c,
                                  const std::wstring& text);
  void processReply();
  void notifyAnswer(uint32_t code);

 protected:
  enum class writeResult_t { nothingToSend, written, failed };

  // Frames the message and queues it; inSequence: even when an equal one waits.
  void queueFramed(const messageBuffer_t& message, bool inSequence);

  // The transport's part of sendFirstMsg2device: writes the first message when none is in
  // flight, marks it in flight and counts it.
  writeResult_t writeFirstMessage(commTransport_t& link);
  // The transport's part of pollReceived: a reply read from the link becomes the last reply.
  bool receiveFrom(commTransport_t& link, uint32_t milliseconds);
  // Time until the next status poll is due, 0 when it is; none without polls.
  uint32_t msUntilStatusPoll() const;
  void dropBadReply(const messageBuffer_t& reply, const std::wstring& why);
  // The machine gives its technician an hour-long reply time.
  virtual bool inTechnicianMode() const { return false; }

  int statusPollPeriod = statusPollPeriodDefault;
  uint32_t lastStatusPollTick = 0;
  int statusPollCount = 0;
};

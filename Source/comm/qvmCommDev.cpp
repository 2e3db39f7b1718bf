#include "qvmCommDev.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "fileUtilities.h"
#include "sharedNames.h"
#include "textEncoding.h"
#include "winadds.h"

using qvplatform::scopedLock_t;

namespace {

constexpr int statusFlagsOffset = 12;
constexpr int statusModeOffset = 50;
constexpr size_t printTextLimit = 53;

uint32_t readLe32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void appendLe32(messageBuffer_t& buffer, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  buffer.append(bytes, 4);
}

void appendArgument(messageBuffer_t& buffer, int type, uint32_t value) {
  switch (type) {
    case 1:
      buffer.appendByte(static_cast<uint8_t>(value));
      break;
    case 2:
      buffer.appendShort(static_cast<uint16_t>(value));
      break;
    case 4:
      appendLe32(buffer, value);
      break;
    default:
      break;
  }
}

}  // namespace

qvmCommDev_t::qvmCommDev_t(qvplatform::messageTarget_t* ownerWindow, uint32_t periodicInterval,
                           const qvplatform::sharedCriticalSection_t& sharedLock,
                           tickSource_t clock)
    : basicComm_t(ownerWindow, periodicInterval, sharedLock, std::move(clock)),
      parameterArray(getDefaultsTable()) {
  lastStatusPollTick = now();
  queue.setReceiveBufferSize(machineMessageSize);
  baseFolder = getBaseFolder();
  // The default base folder lies in the user's data folder, which a fresh account may not
  // have yet.
  std::error_code ignored;
  std::filesystem::create_directories(qvplatform::utf8FromWide(baseFolder), ignored);
}

qvmCommDev_t::~qvmCommDev_t() { stopThread(); }

void qvmCommDev_t::onStart() {
  sendCommand(cmdStatusRequest);
  sendCommand(cmdCompanionPoll);
}

bool qvmCommDev_t::step() {
  if (stopEvent.isSet()) {
    onStop();
    return false;
  }
  if (pollReceived()) {
    processReply();
    replyProcessedEvent.set();
  }
  if (stopEvent.isSet()) {
    onStop();
    return false;
  }
  if (queue.hasMessageToSend()) sendFirstMsg2device();
  return true;
}

void qvmCommDev_t::reset() {
  basicComm_t::reset();
  scopedLock_t guard(lock);
  checkPenMode = false;
}

void qvmCommDev_t::queueMessage(const messageBuffer_t& message) {
  // The length byte and the message must fit one block; a longer one cannot be framed.
  if (message.getLength() < 1 || message.getLength() > machineMessageSize - 1) {
    noteEvent(wstringBuilder_t(L"Message of ") << message.getLength() << L" bytes not queued");
    return;
  }
  messageBuffer_t framed(machineMessageSize);
  framed.appendByte(static_cast<uint8_t>(message.getLength()));
  framed.append(message.getData(), message.getLength());
  queue.add(framed);
}

bool qvmCommDev_t::start() {
  startThread();
  return true;
}

void qvmCommDev_t::resendMessage() {
  {
    scopedLock_t guard(lock);
    ++counters.messagesResent;
  }
  queue.clearWaiting();
  sendFirstMsg2device();
}

void qvmCommDev_t::handleMessage(const messageBuffer_t& reply) {
  switch (reply.getData()[0]) {
    case replyStatus:
      onStatus(reply);
      break;
    case replyAnswer102:
      notifyAnswer(notifyAnswerType2);
      break;
    case replyMachineLogData:
      onMachineLogData(reply);
      break;
    case replyAnswer105:
      notifyAnswer(notifyAnswerType4);
      break;
    case replyAnswer107:
      notifyAnswer(notifyAnswerType5);
      break;
    case replyBlockAck:
      onBlockAck(reply);
      break;
    case replyParameterMemory:
      onNvmData(reply);
      break;
    case replyModelRecord:
      onModelStatus(reply);
      break;
    case replyLayerRecord:
      onLayerRecord(reply);
      break;
    case replyCommandAnswer:
      onCommandAnswer(reply);
      break;
    case replyUsageRecord:
      onUsageRecord(reply);
      break;
    case replyCommandDone:
      onCommandDone(reply);
      break;
    case replyExtendedStatus:
      onExtendedStatus(reply);
      break;
    default:
      dropBadReply(reply, L"unknown reply type");
      break;
  }
}

bool qvmCommDev_t::pollReceived() {
  {
    scopedLock_t guard(lock);
    receivePollTick = now();
  }
  if (!replyArrivedEvent.wait(1)) return false;
  replyArrivedEvent.reset();
  return true;
}

void qvmCommDev_t::pollStatus() {
  sendCommand(cmdStatusRequest);
  scopedLock_t guard(lock);
  if (++statusPollCount >= 3) {
    sendCommand(cmdCompanionPoll);
    statusPollCount = 0;
  }
}

void qvmCommDev_t::onPeriodic() {
  bool timeoutDue = false;
  {
    scopedLock_t guard(lock);
    const uint32_t tick = now();
    if (tick - lastStatusPollTick >= static_cast<uint32_t>(statusPollPeriod)) {
      lastStatusPollTick = tick;
      if (statusPollPeriod > 0) pollStatus();
    }
    if (!queue.isEmpty() && queue.isWaiting()) {
      int32_t timeout = replyTimeoutNotConnected;
      if (connectionState == 1)
        timeout = statusRecord[statusModeOffset] == modeTechnician ? replyTimeoutTechnicianMode
                                                                   : replyTimeoutConnected;
      // Measured to the latest poll for a reply, so a stalled device thread is no time-out.
      if (static_cast<int32_t>(receivePollTick - sendTick) > timeout) {
        sendTick = tick;
        timeoutDue = true;
        ++counters.replyTimeouts;
      }
    }
  }
  if (timeoutDue) onReplyTimeout();
}

void qvmCommDev_t::processReply() {
  messageBuffer_t reply(machineMessageSize);
  messageBuffer_t inFlight(machineMessageSize);
  queue.getLastReceived(reply);
  const bool haveInFlight = !queue.isEmpty();
  queue.front(inFlight);
  {
    scopedLock_t guard(lock);
    ++counters.repliesReceived;
    counters.lastReplyTime = static_cast<int>(now() - sendTick);
  }
  bool removeInFlight = true;
  if (reply.getLength() > 0) {
    if (haveInFlight) {
      const bool extendedReply = reply.getData()[0] == replyExtendedStatus;
      const bool extendedAsked =
          inFlight.getLength() > 1 && inFlight.getData()[1] == cmdExtendedStatusRequest;
      // Out of step with the printer: the reply is still handled, and the message it was
      // taken for goes out again at once.
      if (extendedReply != extendedAsked) {
        removeInFlight = false;
        queue.clearWaiting();
        resynchronize();
      }
    }
    handleMessage(reply);
    setConnectionState(1);
  }
  if (removeInFlight) queue.popFront();
  if (queue.hasMessageToSend()) sendFirstMsg2device();
}

void qvmCommDev_t::notifyAnswer(uint32_t code) {
  messageBuffer_t inFlight(machineMessageSize);
  if (queue.isEmpty()) return;
  queue.front(inFlight);
  const uint32_t command = inFlight.getLength() > 1 ? inFlight.getData()[1] : 0;
  notify(code | command << 16);
}

void qvmCommDev_t::sendCommand(uint8_t code, const messageBuffer_t* arguments) {
  messageBuffer_t message(machineMessageSize);
  message.appendByte(code);
  if (arguments) {
    if (arguments->getLength() > machineMessageSize - 2) {
      noteEvent(wstringBuilder_t(L"Command ")
                << static_cast<int>(code) << L" with " << arguments->getLength()
                << L" argument bytes not queued");
      return;
    }
    message.append(arguments->getData(), arguments->getLength());
  }
  queueMessage(message);
}

void qvmCommDev_t::sendCommandWithArgs(uint8_t code, int type1, uint32_t value1, int type2,
                                       uint32_t value2) {
  messageBuffer_t arguments(8);
  appendArgument(arguments, type1, value1);
  appendArgument(arguments, type2, value2);
  sendCommand(code, &arguments);
}

void qvmCommDev_t::appendPrintTextArgs(messageBuffer_t& arguments, int32_t a, int32_t b, uint8_t c,
                                       const std::wstring& text) {
  const std::string narrow = qvplatform::cp1252FromWide(text);
  if (narrow.size() >= printTextLimit) return;
  appendLe32(arguments, static_cast<uint32_t>(a));
  appendLe32(arguments, static_cast<uint32_t>(b));
  arguments.appendByte(c);
  arguments.appendByte(static_cast<uint8_t>(narrow.size()));
  arguments.append(narrow.data(), static_cast<int32_t>(narrow.size()));
}

bool qvmCommDev_t::trySendCommand133() {
  {
    scopedLock_t guard(lock);
    const uint32_t flags = readLe32(statusRecord.data() + statusFlagsOffset);
    if ((flags & statusFlagModelActive) != 0 || statusRecord[statusModeOffset] == modePaused)
      return false;
  }
  sendCommand(cmdCommand133);
  return true;
}

void qvmCommDev_t::sendResetUsageCounter(uint8_t counter) {
  sendCommandWithArgs(cmdResetUsageCounter, 1, counter, 0, 0);
}

void qvmCommDev_t::sendCommand152(uint8_t value) {
  sendCommandWithArgs(cmdCommand152, 1, value, 0, 0);
}

void qvmCommDev_t::startNVMRead() { requestNvmBlock(0); }

bool qvmCommDev_t::requestNvmBlock(int byteOffset) {
  if (byteOffset < 0 || byteOffset >= parameterMemoryBytes) {
    noteEvent(wstringBuilder_t(L"Parameter memory request at offset ")
              << byteOffset << L" refused");
    return false;
  }
  scopedLock_t guard(lock);
  // A new read asked for while one runs starts again from 0 when the next block arrives.
  if (byteOffset == 0 && expectedNvmOffset != -1) {
    restartNvmRead = true;
    return true;
  }
  expectedNvmOffset = byteOffset;
  const int end = std::min(byteOffset + parameterBlockBytes, parameterMemoryBytes);
  sendCommandWithArgs(cmdReadParameterMemory, 2, static_cast<uint32_t>(byteOffset), 2,
                      static_cast<uint32_t>(end));
  return true;
}

void qvmCommDev_t::restartNvmReadIfRunning() {
  scopedLock_t guard(lock);
  if (expectedNvmOffset != -1) startNVMRead();
}

void qvmCommDev_t::onNvmData(const messageBuffer_t& reply) {
  if (reply.getLength() < 4) {
    dropBadReply(reply, L"parameter memory reply too short");
    return;
  }
  const uint8_t* bytes = reply.getData();
  const int count = bytes[1];
  const int offset = bytes[2] | bytes[3] << 8;
  if (offset % 4 != 0) return;
  const int wordsToStore = (count + 3) / 4;
  const bool fits =
      offset + count <= parameterMemoryBytes && 4 + wordsToStore * 4 <= reply.getLength();
  if (fits) notify(notifyParameterMemoryBlock);

  scopedLock_t guard(lock);
  if (restartNvmRead) {
    restartNvmRead = false;
    expectedNvmOffset = -1;
    startNVMRead();
    return;
  }
  // A block that does not fit ends the read as a block at an unexpected offset does.
  if (!fits || offset != expectedNvmOffset) {
    if (!fits)
      dropBadReply(reply, wstringBuilder_t(L"parameter memory block of ")
                              << count << L" bytes at offset " << offset << L" does not fit");
    expectedNvmOffset = -1;
    return;
  }
  for (int i = 0; i < wordsToStore; ++i)
    nvmReadBuffer[offset / 4 + i] = static_cast<int32_t>(readLe32(bytes + 4 + i * 4));
  if (offset + count == parameterMemoryBytes) {
    expectedNvmOffset = -1;
    onNvmComplete();
  } else {
    requestNvmBlock(offset + count);
  }
}

void qvmCommDev_t::onNvmComplete() { notify(notifyParameterMemoryRead); }

void qvmCommDev_t::onExtendedStatus(const messageBuffer_t& reply) { onStatus(reply); }

bool qvmCommDev_t::storeRecord(const messageBuffer_t& reply, uint8_t* record, int size,
                               const wchar_t* what) {
  if (reply.getLength() < 1 + size) {
    dropBadReply(reply, wstringBuilder_t(what) << L" reply too short");
    return false;
  }
  scopedLock_t guard(lock);
  std::memcpy(record, reply.getData() + 1, static_cast<size_t>(size));
  return true;
}

void qvmCommDev_t::dropBadReply(const messageBuffer_t& reply, const std::wstring& why) {
  {
    scopedLock_t guard(lock);
    ++counters.badReplies;
  }
  const int type = reply.getLength() > 0 ? reply.getData()[0] : -1;
  noteEvent(wstringBuilder_t(L"Reply of type ") << type << L" dropped: " << why);
}

qvmCommDev_t::writeResult_t qvmCommDev_t::writeFirstMessage(commTransport_t& link) {
  messageBuffer_t first(machineMessageSize);
  if (!queue.front(first)) return writeResult_t::nothingToSend;
  {
    scopedLock_t guard(lock);
    sendTick = now();
    receivePollTick = sendTick;
  }
  machineMessageBlock_t block{};
  std::memcpy(block.data(), first.getData(), static_cast<size_t>(first.getLength()));
  if (!link.writeMessage(block)) return writeResult_t::failed;
  queue.setWaiting();
  scopedLock_t guard(lock);
  ++counters.messagesSent;
  return writeResult_t::written;
}

bool qvmCommDev_t::receiveFrom(commTransport_t& link, uint32_t milliseconds) {
  {
    scopedLock_t guard(lock);
    receivePollTick = now();
  }
  std::vector<uint8_t> bytes;
  if (!link.readReply(bytes, milliseconds)) return false;
  messageBuffer_t reply(machineMessageSize);
  reply.append(bytes.data(),
               static_cast<int32_t>(std::min<size_t>(bytes.size(), machineMessageSize)));
  queue.setReceived(reply);
  return true;
}

statusRecordBytes_t qvmCommDev_t::getStatusRecordBytes() const {
  scopedLock_t guard(lock);
  return statusRecord;
}

usageRecordBytes_t qvmCommDev_t::getUsageRecordBytes() const {
  scopedLock_t guard(lock);
  return usageRecord;
}

modelRecordBytes_t qvmCommDev_t::getModelRecordBytes() const {
  scopedLock_t guard(lock);
  return modelRecord;
}

std::wstring qvmCommDev_t::getBaseFolderPath() const {
  scopedLock_t guard(lock);
  return baseFolder;
}

bool qvmCommDev_t::isNvmReadRunning() const {
  scopedLock_t guard(lock);
  return expectedNvmOffset != -1;
}

/*
 * Runs the exchange with the printer one message at a time. A command is framed and queued, the
 * front of the queue is written and marked as waiting, and it stays there until a reply is
 * processed, which removes it and lets the next one go. The periodic call adds status requests and
 * watches for missing replies. The lock guards the ticks and counters, which the device thread and
 * the periodic call both use.
 */
#include "machineProtocolEngine.h"

#include <algorithm>
#include <cstring>

#include "textEncoding.h"
#include "winadds.h"

using qvplatform::scopedLock_t;

namespace {

constexpr size_t printTextLimit = 53;

// Lowest byte first whatever the computer's own byte order: 0x01020304 goes out as 04 03 02 01.
void appendLe32(messageBuffer_t& buffer, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  buffer.append(bytes, 4);
}

// The type is the argument's width in bytes; a type other than 1, 2 or 4 adds nothing, so 0 can
// leave an argument out.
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

machineProtocolEngine_t::machineProtocolEngine_t(qvplatform::messageTarget_t* ownerWindow,
                                                 uint32_t periodicInterval,
                                                 const qvplatform::sharedCriticalSection_t& sharedLock,
                                                 tickSource_t clock)
    : basicComm_t(ownerWindow, periodicInterval, sharedLock, std::move(clock)) {
  // Counts the first poll period from now; onStart sends the first status request itself.
  lastStatusPollTick = now();
  queue.setReceiveBufferSize(machineMessageSize);
}

void machineProtocolEngine_t::onStart() {
  sendCommand(cmdStatusRequest);
  sendCommand(cmdUsageRecordRequest);
}

bool machineProtocolEngine_t::step() {
  if (stopEvent.isSet()) {
    onStop();
    return false;
  }
  if (pollReceived()) {
    processReply();
    replyProcessedEvent.set();
  }
  // Asked again because waiting for a reply and handling it take time, and nothing more should be
  // sent after a stop.
  if (stopEvent.isSet()) {
    onStop();
    return false;
  }
  if (queue.hasMessageToSend()) sendFirstMsg2device();
  return true;
}

void machineProtocolEngine_t::queueMessage(const messageBuffer_t& message) {
  queueFramed(message, false);
}

// Puts the length in front, so the command code moves to byte 1: a status request becomes 01 01.
// Code that looks at the message in flight therefore reads byte 1, while a reply has its type in
// byte 0.
void machineProtocolEngine_t::queueFramed(const messageBuffer_t& message, bool inSequence) {
  // The length byte and the message must fit one block; a longer one cannot be framed.
  if (message.getLength() < 1 || message.getLength() > machineMessageSize - 1) {
    noteEvent(wstringBuilder_t(L"Message of ") << message.getLength() << L" bytes not queued");
    return;
  }
  messageBuffer_t framed(machineMessageSize);
  framed.appendByte(static_cast<uint8_t>(message.getLength()));
  framed.append(message.getData(), message.getLength());
  // The kinds say whose message it is; its reply carries them back.
  framed.setKind1(message.getKind1());
  framed.setKind2(message.getKind2());
  if (inSequence)
    queue.append(framed);
  else
    queue.add(framed);
  wakeThread();
}

bool machineProtocolEngine_t::start() {
  startThread();
  return true;
}

void machineProtocolEngine_t::resendMessage() {
  {
    scopedLock_t guard(lock);
    ++counters.messagesResent;
  }
  // The message is still at the front of the queue; once it no longer counts as waiting it can be
  // written again.
  queue.clearWaiting();
  sendFirstMsg2device();
}

// Reads byte 0 without a check, so the reply must not be empty; processReply sees to that.
void machineProtocolEngine_t::handleMessage(const messageBuffer_t& reply) {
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

bool machineProtocolEngine_t::pollReceived() {
  {
    scopedLock_t guard(lock);
    // Set before each wait, since onPeriodic measures the time-out up to this tick and it has to
    // move on even when no reply comes.
    receivePollTick = now();
  }
  if (!replyArrivedEvent.wait(1)) return false;
  // Reset before the reply is processed, so that one arriving meanwhile sets the event again.
  replyArrivedEvent.reset();
  return true;
}

void machineProtocolEngine_t::pollStatus() {
  sendCommand(cmdStatusRequest);
  // onPeriodic already holds this lock when it calls here, so the lock must allow the same thread
  // to take it twice.
  scopedLock_t guard(lock);
  // Every third poll also asks for the usage record.
  if (++statusPollCount >= 3) {
    sendCommand(cmdUsageRecordRequest);
    statusPollCount = 0;
  }
}

void machineProtocolEngine_t::onPeriodic() {
  bool timeoutDue = false;
  {
    scopedLock_t guard(lock);
    const uint32_t tick = now();
    // The unsigned difference survives the wrap of the tick counter: from 0xFFFFFFFB to 5 is 10.
    if (tick - lastStatusPollTick >= static_cast<uint32_t>(statusPollPeriod)) {
      lastStatusPollTick = tick;
      if (statusPollPeriod > 0) pollStatus();
    }
    if (!queue.isEmpty() && queue.isWaiting()) {
      int32_t timeout = replyTimeoutNotConnected;
      if (connectionState == 1)
        timeout = inTechnicianMode() ? replyTimeoutTechnicianMode : replyTimeoutConnected;
      // Measured to the latest poll for a reply, so a stalled device thread is no time-out.
      if (static_cast<int32_t>(receivePollTick - sendTick) > timeout) {
        // Gives the message a full new time-out. Until the next receive poll the send tick may be
        // the later one; the signed comparison above then sees a small negative number, not a huge
        // one.
        sendTick = tick;
        timeoutDue = true;
        ++counters.replyTimeouts;
      }
    }
  }
  // Called after the lock is released; the flag carries the decision out of the locked block.
  if (timeoutDue) onReplyTimeout();
}

void machineProtocolEngine_t::processReply() {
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
      // Only the extended status can show a mismatch: such a reply to a plain status request, or
      // the reverse, means the two sides are out of step.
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
    if (haveInFlight) {
      reply.setKind1(inFlight.getKind1());
      reply.setKind2(inFlight.getKind2());
    }
    // Handled while the message is still at the front, because notifyAnswer reads its command from
    // there.
    handleMessage(reply);
    setConnectionState(1);
  }
  if (removeInFlight) queue.popFront();
  if (queue.hasMessageToSend()) sendFirstMsg2device();
}

void machineProtocolEngine_t::notifyAnswer(uint32_t code) {
  messageBuffer_t inFlight(machineMessageSize);
  if (queue.isEmpty()) return;
  queue.front(inFlight);
  const uint32_t command = inFlight.getLength() > 1 ? inFlight.getData()[1] : 0;
  // The answer code takes the low 16 bits and the command the bits above: a block, command 113,
  // adds 0x710000.
  notify(code | command << 16);
}

void machineProtocolEngine_t::sendCommand(uint8_t code, const messageBuffer_t* arguments) {
  messageBuffer_t message(machineMessageSize);
  message.appendByte(code);
  if (arguments) {
    // Two bytes of the block are taken, by the length and the code. Too many arguments drop the
    // whole command, not just the excess.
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

void machineProtocolEngine_t::sendCommandInSequence(uint8_t code) {
  messageBuffer_t message(machineMessageSize);
  message.appendByte(code);
  queueFramed(message, true);
}

void machineProtocolEngine_t::sendCommandWithArgs(uint8_t code, int type1, uint32_t value1, int type2,
                                       uint32_t value2) {
  // Room for two arguments of 4 bytes. Types 1 and 2 with values 2 and 300 make three bytes, the
  // form that ends a model in layer 300.
  messageBuffer_t arguments(8);
  appendArgument(arguments, type1, value1);
  appendArgument(arguments, type2, value2);
  sendCommand(code, &arguments);
}

void machineProtocolEngine_t::appendPrintTextArgs(messageBuffer_t& arguments, int32_t a, int32_t b, uint8_t c,
                                       const std::wstring& text) {
  const std::string narrow = qvplatform::cp1252FromWide(text);
  // The limit counts bytes after the conversion, so 52 is the longest text. A longer one leaves
  // the arguments untouched.
  if (narrow.size() >= printTextLimit) return;
  appendLe32(arguments, static_cast<uint32_t>(a));
  appendLe32(arguments, static_cast<uint32_t>(b));
  arguments.appendByte(c);
  arguments.appendByte(static_cast<uint8_t>(narrow.size()));
  arguments.append(narrow.data(), static_cast<int32_t>(narrow.size()));
}

void machineProtocolEngine_t::dropBadReply(const messageBuffer_t& reply, const std::wstring& why) {
  {
    scopedLock_t guard(lock);
    ++counters.badReplies;
  }
  // -1 stands for an empty reply, which has no type byte.
  const int type = reply.getLength() > 0 ? reply.getData()[0] : -1;
  noteEvent(wstringBuilder_t(L"Reply of type ") << type << L" dropped: " << why);
}

machineProtocolEngine_t::writeResult_t machineProtocolEngine_t::writeFirstMessage(commTransport_t& link) {
  messageBuffer_t first(machineMessageSize);
  if (!queue.front(first)) return writeResult_t::nothingToSend;
  {
    scopedLock_t guard(lock);
    // Taken before the write, so the time the write needs counts towards the time-out.
    sendTick = now();
    receivePollTick = sendTick;
  }
  // Zeroed first, so the bytes after a short message go out as 0.
  machineMessageBlock_t block{};
  std::memcpy(block.data(), first.getData(), static_cast<size_t>(first.getLength()));
  if (!link.writeMessage(block)) return writeResult_t::failed;
  // Marked only after a successful write; after a failure the message stays at the front, not
  // marked by this call.
  queue.setWaiting();
  scopedLock_t guard(lock);
  ++counters.messagesSent;
  return writeResult_t::written;
}

uint32_t machineProtocolEngine_t::msUntilStatusPoll() const {
  scopedLock_t guard(lock);
  // No polling means no deadline. Otherwise a period of 1000 with 300 gone gives 700, and an
  // overdue poll gives 0.
  if (statusPollPeriod <= 0) return UINT32_MAX;
  const uint32_t since = now() - lastStatusPollTick;
  const auto period = static_cast<uint32_t>(statusPollPeriod);
  return since >= period ? 0 : period - since;
}

bool machineProtocolEngine_t::receiveFrom(commTransport_t& link, uint32_t milliseconds) {
  {
    scopedLock_t guard(lock);
    receivePollTick = now();
  }
  std::vector<uint8_t> bytes;
  if (!link.readReply(bytes, milliseconds)) return false;
  messageBuffer_t reply(machineMessageSize);
  // Bytes beyond one message block are cut off. The reply is only stored here; processReply takes
  // it from the queue.
  reply.append(bytes.data(),
               static_cast<int32_t>(std::min<size_t>(bytes.size(), machineMessageSize)));
  queue.setReceived(reply);
  return true;
}

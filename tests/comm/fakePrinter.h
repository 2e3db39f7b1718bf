/*
 * Lets a test run the machine device's message exchange without hardware, a second thread or real
 * time. The test owns a tick counter that link and device share by reference; runFor and runUntil
 * advance it and run one device pass per tick. A message the device writes is recorded with its
 * tick and offered to the answer function, whose reply waits in a queue until pollReceived fetches
 * it. The device notes the handlers, time-outs and notify codes it sees, so a test can compare
 * their order afterwards.
 */
#pragma once
// A printer on a fake link and a machine device on a fake clock, driven pass by pass on
// the test's own thread.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qvmCommDev.h"
#include "sharedNames.h"

namespace qvtest {

using replyBytes_t = std::vector<uint8_t>;

// A reply of the given type whose payload starts with the given bytes, padded to 64 bytes
// as a printer sends it.
inline replyBytes_t replyOf(uint8_t type, std::vector<uint8_t> payload = {}) {
  replyBytes_t reply(64, 0);
  reply[0] = type;
  // Byte 0 holds the type, so payload byte i lands at i + 1. At most 63 payload bytes fit; longer
  // payloads are cut off.
  for (size_t i = 0; i < payload.size() && i + 1 < reply.size(); ++i) reply[i + 1] = payload[i];
  return reply;
}

// A status reply with the given mode byte.
inline replyBytes_t statusReplyWithMode(uint8_t type, uint8_t mode) {
  replyBytes_t reply = replyOf(type);
  // The mode is payload byte 50, which the leading type byte moves to index 51 of the reply.
  reply[1 + 50] = mode;
  return reply;
}

// The tick is a copy taken at the moment of writing, so it stays put while the shared clock runs
// on. Byte 1 of the block is the command code.
struct writtenMessage_t {
  uint32_t tick;
  machineMessageBlock_t block;
  uint8_t command() const { return block[1]; }
};

class fakePrinterLink_t : public commTransport_t {
 public:
  // Keeps a reference, not a value: later steps of the test's clock show up in the ticks recorded
  // here. The clock must outlive the link.
  explicit fakePrinterLink_t(const uint32_t& clock) : clock(clock) {}

  bool writeMessage(const machineMessageBlock_t& block) override {
    // A failed write leaves no record and asks for no answer.
    if (failWrites) return false;
    written.push_back({clock, block});
    if (answer) {
      // The message is already in written at this point, so an answer function can count or
      // inspect it there.
      std::optional<replyBytes_t> reply = answer(block);
      if (reply) pending.push_back(*reply);
    }
    return true;
  }
  // The time-out is ignored: with nothing pending this returns false at once, so the test's thread
  // does not block. Replies come out in the order they were queued.
  bool readReply(std::vector<uint8_t>& reply, uint32_t) override {
    if (pending.empty()) return false;
    reply = pending.front();
    pending.pop_front();
    return true;
  }

  std::vector<uint8_t> commands() const {
    std::vector<uint8_t> codes;
    for (const writtenMessage_t& m : written) codes.push_back(m.command());
    return codes;
  }

  const uint32_t& clock;
  bool failWrites = false;
  // The printer's answer to each message written; none leaves the message unanswered.
  std::function<std::optional<replyBytes_t>(const machineMessageBlock_t&)> answer;
  std::deque<replyBytes_t> pending;
  std::vector<writtenMessage_t> written;
};

// The machine device as the link server's devices use it: writes through the link, and on
// a reply time-out writes the message in flight again.
class testDevice_t : public qvmCommDev_t {
 public:
  testDevice_t(qvplatform::messageTarget_t* owner, uint32_t interval, uint32_t& clock,
               fakePrinterLink_t& link)
      : qvmCommDev_t(owner, interval, qvplatform::sharedCriticalSection_t(), getBaseFolder(),
                     [&clock] { return clock; }),
        clock(clock),
        link(link) {
    // Records each code and reports it as handled by returning true.
    setNotifyCallback([this](uint32_t code, basicComm_t*) {
      codes.push_back(code);
      return true;
    });
  }
  // The thread has to stop here, while the overrides and the recording members still exist. By the
  // time a base destructor runs they are gone.
  ~testDevice_t() override { stopThread(); }

  void sendFirstMsg2device() override { writeFirstMessage(link); }
  bool pollReceived() override { return receiveFrom(link, 0); }
  void onReplyTimeout() override {
    // The tick is noted before the message is sent again, so timeoutTicks tells when each time-out
    // was raised.
    timeoutTicks.push_back(clock);
    resendMessage();
  }
  void resynchronize() override { ++resyncs; }

  // This handler and the four after it note their name first and then run the real handling. The
  // order in handled is therefore the order of arrival, even if the base handler triggers others.
  void onStatus(const messageBuffer_t& reply) override {
    handled.push_back(L"status");
    qvmCommDev_t::onStatus(reply);
  }
  void onExtendedStatus(const messageBuffer_t& reply) override {
    handled.push_back(L"extended");
    qvmCommDev_t::onExtendedStatus(reply);
  }
  void onModelStatus(const messageBuffer_t& reply) override {
    handled.push_back(L"model");
    qvmCommDev_t::onModelStatus(reply);
  }
  void onUsageRecord(const messageBuffer_t& reply) override {
    handled.push_back(L"usage");
    qvmCommDev_t::onUsageRecord(reply);
  }
  void onNvmData(const messageBuffer_t& reply) override {
    handled.push_back(L"nvm");
    qvmCommDev_t::onNvmData(reply);
  }
  // This handler and the next four note the call without running any base handling.
  void onMachineLogData(const messageBuffer_t&) override { handled.push_back(L"log"); }
  void onBlockAck(const messageBuffer_t&) override { handled.push_back(L"blockAck"); }
  void onLayerRecord(const messageBuffer_t&) override { handled.push_back(L"layer"); }
  void onCommandAnswer(const messageBuffer_t&) override { handled.push_back(L"answer"); }
  void onCommandDone(const messageBuffer_t&) override { handled.push_back(L"done"); }

  void setMachineName(const std::wstring&) override {}
  void setLastLogLine(const std::wstring&) override {}
  std::wstring getConnectionText() override { return L"Fake link"; }
  void stopFileSend() override {}
  bool sendFile(const std::wstring&, int32_t, int32_t, const std::wstring&, int32_t, uint32_t,
                int32_t, int32_t, const std::wstring&) override {
    return false;
  }
  bool isSameMachine(const machineHostIDname_t& machine) override {
    // The number alone decides; host and name are not compared. Tests that need a match must use
    // machine number 77.
    return machine.machineNumber == 77;
  }

  // The device thread's first steps, then one pass per millisecond of the fake clock.
  void begin() { beginRun(); }
  // The clock moves before the pass, so from tick 0 runFor(3) runs passes at 1, 2 and 3. A failed
  // ASSERT_TRUE leaves this function but not the calling test, which goes on.
  void runFor(uint32_t milliseconds) {
    for (uint32_t i = 0; i < milliseconds; ++i) {
      ++clock;
      ASSERT_TRUE(runPass());
    }
  }
  void runUntil(const std::function<bool()>& done, uint32_t limit) {
    // The condition is tested before each pass: if it already holds, no pass runs and the clock
    // stands still. Reaching the limit is not reported, so the caller has to check the condition
    // itself.
    for (uint32_t i = 0; i < limit && !done(); ++i) {
      ++clock;
      ASSERT_TRUE(runPass());
    }
  }

  void setStatusPollPeriod(int period) { statusPollPeriod = period; }
  parameterWords_t readBuffer() const { return parameterStore().getReadBuffer(); }
  parameterWords_t parameters() const { return parameterStore().getParameters(); }
  void enterCheckPen() {
    qvplatform::scopedLock_t guard(lock);
    checkPenMode = true;
  }
  bool inCheckPen() const {
    qvplatform::scopedLock_t guard(lock);
    return checkPenMode;
  }
  size_t queued() const { return queue.size(); }
  bool waitingForReply() const { return queue.isWaiting(); }
  bool restartPending() const {
    qvplatform::scopedLock_t guard(lock);
    return restartNvmRead;
  }
  // Takes the path through the queue's receive buffer instead of the link. The reply is stored
  // before the event is set, so whoever sees the event finds the reply in place.
  void deliverThroughQueue(const replyBytes_t& bytes) {
    messageBuffer_t reply(64);
    reply.append(bytes.data(), static_cast<int32_t>(bytes.size()));
    queue.setReceived(reply);
    replyArrivedEvent.set();
  }
  // Calls the base version explicitly, because the override above reads from the link.
  bool basePollReceived() { return qvmCommDev_t::pollReceived(); }
  bool replyProcessedIsSet() { return replyProcessedEvent.isSet(); }

  uint32_t& clock;
  fakePrinterLink_t& link;
  std::vector<uint32_t> codes;
  std::vector<std::wstring> handled;
  std::vector<uint32_t> timeoutTicks;
  int resyncs = 0;
};

}  // namespace qvtest

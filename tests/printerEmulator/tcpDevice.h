/*
 * Joins the device's message handling to a TCP link and keeps a job's progress beside it. sendJob
 * stores the blocks under the lock and queues the header, command 9 and the layer range; from then
 * on the replies drive the job. onBlockAck records each status and sends the block it calls for,
 * while onStatus sends a refused block again once the rebuild flag has cleared. The counters are
 * atomic, so a test can read them without the lock.
 */
#pragma once
// The machine device on the TCP transport, as a test drives it against the emulator: it
// opens the connection again when it ends, writes the message in flight again after a
// reply time-out, and sends a job of ready-made blocks as the acknowledgements ask.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "emulatorProcess.h"
#include "machineMessages.h"
#include "machineRecords.h"
#include "qvmCommDev.h"
#include "sharedNames.h"
#include "tcpTransport.h"

namespace qvtest {

class tcpDevice_t : public qvmCommDev_t {
 public:
  explicit tcpDevice_t(int port, tickSource_t clock = tickSource_t())
      : qvmCommDev_t(nullptr, 20, qvplatform::sharedCriticalSection_t(), getBaseFolder(),
                     std::move(clock)),
        port_(port) {
    link_.open(L"127.0.0.1", port_);
    setNotifyCallback([this](uint32_t code, basicComm_t*) {
      if (code == notifyParameterMemoryRead) ++memoryReads;
      return true;
    });
  }
  // The thread must end here: by the time the base destructor runs, link_ and these overrides are
  // already gone.
  ~tcpDevice_t() override { stopThread(); }

  void sendFirstMsg2device() override {
    if (link_.isConnected()) writeFirstMessage(link_);
  }
  bool pollReceived() override {
    if (link_.hasEnded()) {
      setConnectionState(0);
      ++reconnects;
      link_.open(L"127.0.0.1", port_);
      // The new link may not be connected yet, so the message in flight waits for a later poll
      // that finds it connected.
      resendWhenConnected_ = true;
      return false;
    }
    if (!link_.waitConnected(1)) return false;
    if (resendWhenConnected_) {
      resendWhenConnected_ = false;
      resendMessage();
    }
    return receiveFrom(link_, 1);
  }
  void onReplyTimeout() override {
    ++timeouts;
    resendMessage();
  }

  // The job: its header, then each block as the acknowledgements ask for it.
  void sendJob(const std::string& name, std::vector<bytes_t> blocks) {
    {
      // The job state is complete before the header is queued, since its acknowledgement makes
      // onBlockAck read that state.
      qvplatform::scopedLock_t guard(lock);
      jobBlocks_ = std::move(blocks);
      nextBlock_ = 0;
      acks_.clear();
    }
    queueWithArguments(112, headerArguments(name));
    sendCommand(9);
    bytes_t range;
    add16(range, 1);
    add16(range, 1999);
    add32(range, 1700000000);
    add32(range, 0);
    queueWithArguments(115, range);
  }
  std::vector<uint8_t> acks() const {
    qvplatform::scopedLock_t guard(lock);
    return acks_;
  }
  bool jobDone() const {
    qvplatform::scopedLock_t guard(lock);
    return !acks_.empty() && acks_.back() == ackFileDone;
  }
  uint32_t statusFlagsNow() const { return getMachineStatus().getFlags(); }
  parameterWords_t readBuffer() const { return parameterStore().getReadBuffer(); }

  void onBlockAck(const messageBuffer_t& reply) override {
    qvplatform::scopedLock_t guard(lock);
    const uint8_t status = reply.getData()[1];
    acks_.push_back(status);
    // The header's acknowledgement sends block 0; each request for the next block advances first.
    // With two blocks, the second such request moves nextBlock_ to 2 and sendBlock sends nothing.
    if (status == ackHeaderAccepted) sendBlock();
    if (status == ackNextBlock) {
      ++nextBlock_;
      sendBlock();
    }
    if (status == ackResend) resendPending_ = true;
  }
  void onStatus(const messageBuffer_t& reply) override {
    qvmCommDev_t::onStatus(reply);
    qvplatform::scopedLock_t guard(lock);
    if (resendPending_ && (getMachineStatus().getFlags() & statusFlagBlockRebuild) == 0) {
      resendPending_ = false;
      sendBlock();
    }
  }

  std::atomic<int> reconnects{0};
  std::atomic<int> timeouts{0};
  std::atomic<int> memoryReads{0};

 private:
  void queueWithArguments(uint8_t code, const bytes_t& arguments) {
    messageBuffer_t buffer(machineMessageSize);
    buffer.append(arguments.data(), static_cast<int32_t>(arguments.size()));
    sendCommand(code, &buffer);
  }
  void sendBlock() {
    if (nextBlock_ >= jobBlocks_.size()) return;
    // The number counts sends, not positions in the job: a block sent again gets a new number, and
    // a new job carries on from the last one.
    queueWithArguments(113, blockArguments(blockNumber_++, jobBlocks_[nextBlock_]));
  }

  int port_;
  tcpTransport_t link_;
  bool resendWhenConnected_ = false;
  std::vector<bytes_t> jobBlocks_;
  size_t nextBlock_ = 0;
  uint16_t blockNumber_ = 0;
  std::vector<uint8_t> acks_;
  bool resendPending_ = false;
};

}  // namespace qvtest

/*
 * Feeds replies straight into the device's message handling, past the link and the receive buffer,
 * so record handlers can be tested one reply at a time. recordFixture_t owns clock, link and
 * device; its status and usage build a payload, and receive pads it and hands it over. Afterwards
 * a test reads the effects from the request counters, the stop event or takeQueued.
 */
#pragma once
// A machine device whose replies a test hands in directly, with the hooks and the queue
// of commands made visible.

#include <filesystem>
#include <vector>

#include "fakePrinter.h"
#include "textEncoding.h"

namespace qvtest {

// The machine device with what the record handlers call made visible.
class recordDevice_t : public testDevice_t {
 public:
  using testDevice_t::testDevice_t;

  bool acceptMachine() override { return accept; }
  void requestMachineLog() override { ++logRequests; }
  void requestLayerRecords() override { ++layerRequests; }

  bool stopRequested() { return stopEvent.isSet(); }
  qvplatform::sharedCriticalSection_t deviceLock() const { return lock; }
  void queueJobWithMediaLeft(int percent) {
    // Works on a copy of the job list and stores it back whole, so jobs queued earlier are kept.
    std::vector<fileSendParams_t> jobs = getQueue();
    fileSendParams_t job;
    job.mediaLeftAfterJob = percent;
    jobs.push_back(job);
    machineRecords().setQueue(jobs);
  }
  void setFileBeingSent(bool sending) {
    fileInfo_t info = getFileInfo();
    info.valid = sending ? 1 : 0;
    machineRecords().setFileInfo(info);
  }

  // The commands queued so far, each as [length][code][arguments]; the queue is emptied.
  std::vector<std::vector<uint8_t>> takeQueued() {
    std::vector<std::vector<uint8_t>> messages;
    while (!queue.isEmpty()) {
      messageBuffer_t message(64);
      // The result is ignored on purpose: while the queue waits for a reply front returns false
      // but still copies the message.
      queue.front(message);
      messages.emplace_back(message.getData(), message.getData() + message.getLength());
      queue.popFront();
    }
    return messages;
  }

  bool accept = true;
  int logRequests = 0;
  int layerRequests = 0;
};

struct recordFixture_t {
  recordFixture_t() : link(clock), device(nullptr, 0, clock, link) {}

  void receive(uint8_t type, const std::vector<uint8_t>& payload) {
    messageBuffer_t reply(64);
    // The type takes byte 0, so offsets in a payload are one less than in the reply.
    reply.appendByte(type);
    reply.append(payload.data(), static_cast<int32_t>(payload.size()));
    while (reply.getLength() < 64) reply.appendByte(0);
    device.handleMessage(reply);
  }
  void status(int32_t machine, uint8_t mode, uint32_t flags = statusFlagLayerRecordsComplete) {
    std::vector<uint8_t> payload(60, 0);
    for (int i = 0; i < 4; ++i) {
      // Low byte first: machine 300 (0x012C) gives 2C 01 00 00 in payload bytes 0 to 3. The flags
      // go into bytes 12 to 15 the same way.
      payload[i] = static_cast<uint8_t>(static_cast<uint32_t>(machine) >> (8 * i));
      payload[12 + i] = static_cast<uint8_t>(flags >> (8 * i));
    }
    payload[50] = mode;
    receive(1, payload);
  }
  void usage(uint16_t firmware = 1000) {
    std::vector<uint8_t> payload(52, 0);
    // The default 1000 is 0x03E8, so E8 goes into byte 6 and 03 into byte 7.
    payload[6] = static_cast<uint8_t>(firmware);
    payload[7] = static_cast<uint8_t>(firmware >> 8);
    receive(11, payload);
  }
  std::filesystem::path base() const {
    return qvplatform::utf8FromWide(device.getBaseFolderPath());
  }

  // The order of these members matters: the link refers to the clock, and the device to both.
  // Being last, the device is built after them and destroyed first.
  uint32_t clock = 0;
  fakePrinterLink_t link;
  recordDevice_t device;
};

}  // namespace qvtest

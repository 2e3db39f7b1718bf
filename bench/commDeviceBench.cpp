// Round trips of the machine device against a printer that answers at once.

#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>

#include "qvmCommDev.h"
#include "sharedNames.h"

namespace {

class instantPrinter_t : public commTransport_t {
 public:
  bool writeMessage(const machineMessageBlock_t& block) override {
    std::vector<uint8_t> reply(machineMessageSize, 0);
    if (block[1] == cmdReadParameterMemory) {
      const int first = block[2] | block[3] << 8;
      const int end = block[4] | block[5] << 8;
      reply[0] = replyParameterMemory;
      reply[1] = static_cast<uint8_t>(end - first);
      reply[2] = block[2];
      reply[3] = block[3];
      std::memset(reply.data() + 4, 0x5A, static_cast<size_t>(end - first));
    } else {
      reply[0] = replyStatus;
    }
    pending.push_back(std::move(reply));
    return true;
  }
  bool readReply(std::vector<uint8_t>& reply, uint32_t) override {
    if (pending.empty()) return false;
    reply = std::move(pending.front());
    pending.pop_front();
    return true;
  }
  std::deque<std::vector<uint8_t>> pending;
};

uint32_t benchClock = 0;

class benchDevice_t : public qvmCommDev_t {
 public:
  benchDevice_t()
      : qvmCommDev_t(nullptr, 100, qvplatform::sharedCriticalSection_t(), getBaseFolder(),
                     [] { return benchClock; }) {}
  ~benchDevice_t() override { stopThread(); }
  void sendFirstMsg2device() override { writeFirstMessage(printer); }
  bool pollReceived() override { return receiveFrom(printer, 0); }

  void pass() {
    ++benchClock;
    runPass();
  }

  instantPrinter_t printer;
};

// One status request written, answered, paired and dispatched.
void BM_StatusRoundTrip(benchmark::State& state) {
  benchDevice_t device;
  for (auto _ : state) {
    device.sendCommand(cmdStatusRequest);
    device.pass();
    device.pass();
  }
}
BENCHMARK(BM_StatusRoundTrip);

// The whole 4096-byte parameter memory in 69 blocks.
void BM_ParameterMemoryRead(benchmark::State& state) {
  benchDevice_t device;
  for (auto _ : state) {
    device.startNVMRead();
    while (device.isNvmReadRunning()) device.pass();
  }
}
BENCHMARK(BM_ParameterMemoryRead);

}  // namespace

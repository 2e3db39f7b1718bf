// Round trips of the machine device against a printer that answers at once.

#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>

#include "mfcStream.h"
#include "protocolFraming.h"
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

// A link server's answer of queued jobs, each handed over by its bare file name (about 100
// bytes a job).
std::vector<uint8_t> queueAnswer(int jobs) {
  std::vector<fileSendParams_t> queue;
  for (int i = 0; i < jobs; ++i)
    queue.emplace_back(L"job" + std::to_wstring(i) + L".qvm", 1, 1999, 0, 0, L"", 2, 0, L"ann");
  outputStream_t stream;
  stream << L"QUEUEINFO" << queue;
  return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getLength());
}

// The receiver's whole-message check after every byte of an answer that arrives a byte at a
// time.
void BM_QueueAnswerCheckedByteByByte(benchmark::State& state) {
  const std::vector<uint8_t> answer = queueAnswer(static_cast<int>(state.range(0)));
  const auto length = static_cast<int32_t>(answer.size());
  for (auto _ : state) {
    protocolMessageMeter_t meter(false);
    for (int32_t received = 1; received <= length; ++received)
      benchmark::DoNotOptimize(meter.measure(answer.data(), received));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_QueueAnswerCheckedByteByByte)->Arg(10)->Arg(40)->Arg(320)->Unit(benchmark::kMillisecond);

// The jobs of a 320-job answer read into the queue.
void BM_QueueAnswerRead(benchmark::State& state) {
  const std::vector<uint8_t> answer = queueAnswer(320);
  for (auto _ : state) {
    inputStream_t stream(answer.data(), static_cast<int32_t>(answer.size()));
    std::wstring keyword;
    std::vector<fileSendParams_t> jobs;
    stream >> keyword >> jobs;
    benchmark::DoNotOptimize(jobs.data());
  }
}
BENCHMARK(BM_QueueAnswerRead)->Unit(benchmark::kMicrosecond);

}  // namespace

/*
 * Times the emulated printer on ready-made 64-byte messages, without USB or a host program. One
 * benchmark polls a single machine over and over. The other gives a new machine a job header and
 * then its numbered blocks on each pass, the order in which a job arrives.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "emulatedMachine.h"

namespace {

std::vector<uint8_t> message(uint8_t code, const std::vector<uint8_t>& arguments) {
  // The length byte counts the code as well as the arguments: a poll without arguments has length
  // 1, the 37-byte job header 38.
  std::vector<uint8_t> bytes{static_cast<uint8_t>(arguments.size() + 1), code};
  bytes.insert(bytes.end(), arguments.begin(), arguments.end());
  // The rest is zero padding; arguments past 62 bytes would be cut off here, while the length byte
  // still counted them.
  bytes.resize(64, 0);
  return bytes;
}

// One status poll answered: the emulator's cost per message of the host's steady polling.
void BM_EmulatedMachineStatusPoll(benchmark::State& state) {
  emulatedMachine_t machine(machineSettings_t(), 0);
  const std::vector<uint8_t> poll = message(19, {});
  uint64_t now = 0;
  for (auto _ : state) {
    handledMessage_t handled = machine.handle(poll.data(), poll.size(), ++now);
    benchmark::DoNotOptimize(handled);
  }
}
BENCHMARK(BM_EmulatedMachineStatusPoll);

// A job of many one-layer blocks taken whole, header to model end.
void BM_EmulatedMachineJobBlocks(benchmark::State& state) {
  const int blocks = static_cast<int>(state.range(0));
  std::vector<uint8_t> header(16, 0);
  for (uint32_t value : {0u, 300u, 100000u, 5000u}) {
    // Low byte first: 300 becomes 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  header.insert(header.end(), {4, 'c', 'u', 'b', 'e'});
  const std::vector<uint8_t> headerMessage = message(112, header);
  std::vector<uint8_t> layer{fileLayerStart, 0, filePen, 1, filePoints, 0, 1, 0, 2, 0,
                             fileLayerEnd,   3};
  layer.resize(jobBlockBytes, 0);
  std::vector<uint8_t> end{fileEndOfModel, 0};
  end.resize(jobBlockBytes, 0);
  for (auto _ : state) {
    emulatedMachine_t machine(machineSettings_t(), 0);
    machine.handle(headerMessage.data(), headerMessage.size(), 0);
    // One pass more than there are layer blocks, for the end block: 1000 layers make 1001
    // messages, the count reported as items.
    for (int i = 0; i <= blocks; ++i) {
      std::vector<uint8_t> args{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
      const std::vector<uint8_t>& body = i < blocks ? layer : end;
      args.insert(args.end(), body.begin(), body.end());
      const std::vector<uint8_t> block = message(113, args);
      handledMessage_t handled = machine.handle(block.data(), block.size(), 0);
      benchmark::DoNotOptimize(handled);
    }
  }
  state.SetItemsProcessed(state.iterations() * (blocks + 1));
}
BENCHMARK(BM_EmulatedMachineJobBlocks)->Arg(1000);

}  // namespace

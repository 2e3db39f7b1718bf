// Replays a job of a million moves on the motion and time model.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "motionTimeModel.h"
#include "qvmCommDev.h"
#include "sharedNames.h"

namespace {

struct jobCommand_t {
  enum kind_t { layer, tool, down, up, move, arc } kind;
  int32_t a = 0;
  int32_t b = 0;
  int32_t c = 0;
};

constexpr int64_t jobMoves = 1000000;
constexpr int jobLayers = 400;

// Straight moves inside a 300 mm square at the tool's speed or a speed code, a tool change
// every 500 moves and an arc every 40; the same job on every run.
std::vector<jobCommand_t> buildJob() {
  std::vector<jobCommand_t> job;
  uint32_t seed = 2024;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int32_t>((seed >> 8) % range);
  };
  const int64_t movesPerLayer = jobMoves / jobLayers;
  for (int layer = 0; layer < jobLayers; ++layer) {
    job.push_back({jobCommand_t::layer});
    for (int64_t m = 0; m < movesPerLayer; ++m) {
      if (m % 500 == 0) {
        job.push_back({jobCommand_t::up});
        job.push_back({jobCommand_t::tool, next(12)});
        job.push_back({jobCommand_t::down});
      }
      if (m % 40 == 39) {
        job.push_back({jobCommand_t::arc, 1000000 + next(20000000), next(360), next(720) - 360});
      } else {
        const int32_t speeds[] = {0, -300, 18, 12, 110};
        job.push_back({jobCommand_t::move, next(300000000), next(300000000), speeds[next(5)]});
      }
    }
  }
  return job;
}

// A machine device with no link: the model works on a copy of its settings.
class idleDevice_t : public qvmCommDev_t {
 public:
  idleDevice_t()
      : qvmCommDev_t(nullptr, 100, qvplatform::sharedCriticalSection_t(), getBaseFolder()) {}
};

void replay(benchmark::State& state, const qvmCommDev_t* device) {
  const std::vector<jobCommand_t> job = buildJob();
  for (auto _ : state) {
    motionTimeModel_t model(device ? device->getMotionSettings() : motionSettings_t::defaults());
    model.setModelLength(15000);
    for (const jobCommand_t& command : job) {
      switch (command.kind) {
        case jobCommand_t::layer:
          model.nextLayer();
          break;
        case jobCommand_t::tool:
          model.selectTool(command.a);
          break;
        case jobCommand_t::down:
          model.toolDown();
          break;
        case jobCommand_t::up:
          model.toolUp();
          break;
        case jobCommand_t::move:
          model.moveTo(command.a, command.b, command.c);
          break;
        case jobCommand_t::arc:
          model.arcMove(command.a, command.b, command.c);
          break;
      }
    }
    benchmark::DoNotOptimize(model.getTotalTime());
  }
  state.counters["moves/s"] = benchmark::Counter(static_cast<double>(jobMoves),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

// The workbench's estimate: the parameter defaults.
void BM_MotionReplayJobOnDefaults(benchmark::State& state) { replay(state, nullptr); }
BENCHMARK(BM_MotionReplayJobOnDefaults)->Unit(benchmark::kMillisecond);

// The link server's file sender: a machine's parameters.
void BM_MotionReplayJobOnDevice(benchmark::State& state) {
  idleDevice_t device;
  replay(state, &device);
}
BENCHMARK(BM_MotionReplayJobOnDevice)->Unit(benchmark::kMillisecond);

}  // namespace

// Turns a large generated ZS job (about 100 MB, 1,000 layers) into machine blocks without a
// printer: the sender must never be what the printer waits for.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

#include "baseFileSender.h"

namespace {

// With pointsPerLayer this sets the size of the generated file; the layer count also goes into its
// first line.
constexpr int benchLayers = 1000;
constexpr int pointsPerLayer = 9000;

// Counts the blocks instead of queueing them.
class countingDevice_t : public fileSenderDevice_t {
 public:
  qvplatform::sharedCriticalSection_t getSenderLock() const override { return lock; }
  void queueFileCommand(uint8_t code, const messageBuffer_t*) override {
    // Other commands pass through here too, so only block commands are counted.
    if (code == cmdBlock) ++blocks;
  }
  bool trySendCommand133() override { return false; }
  void notifyOwner(uint32_t) override {}
  void logText(const std::wstring&) override {}
  void logJobHeader(const std::wstring&) override {}
  machineFolders_t getSenderFolders() const override { return machineFolders_t(folder, 1); }
  qvmHostModelInfo_t getModelOnMachine() const override { return {}; }
  bool isHostResumePending() const override { return false; }
  void requestLabelOnModelEnd() override {}
  motionTimeModel_t makeMotionModel() const override { return motionTimeModel_t(); }

  qvplatform::sharedCriticalSection_t lock;
  std::wstring folder;
  int64_t blocks = 0;
};

// Pen moves inside a 200 mm square, ten points a line as the workbench writes them, a tool
// change and an arc now and then; the same file on every run.
// The generated file goes when the program ends.
struct scratchFolder_t {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("qvbench-sender-" + std::to_string(::getpid()));
  ~scratchFolder_t() {
    // The overload with an error code does not throw, as a destructor must not.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// Both statics are set up on the first call, so later calls return the same file without writing
// it again. The folder object is destroyed at program exit, which removes the file.
std::filesystem::path generatedJob() {
  static const scratchFolder_t scratch;
  static const std::filesystem::path path = [] {
    const auto folder = scratch.path;
    std::filesystem::create_directories(folder);
    const auto file = folder / "large.zs";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "$ 0 20000 0 20000 0 " << benchLayers * 10 << " 500 100000 bench\n";
    uint32_t seed = 7;
    auto next = [&seed] {
      // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The low 8 bits are
      // dropped because they repeat after short periods; the result lies between 0 and 19999.
      seed = seed * 1664525u + 1013904223u;
      return static_cast<int>((seed >> 8) % 20000);
    };
    std::string line;
    for (int layer = 0; layer < benchLayers; ++layer) {
      out << "@ 500\n";
      // The inner loop advances p, 400 points at a time. A layer therefore overshoots 9000: the
      // last run starts at 8800 and ends at 9200, 23 runs in all.
      for (int p = 0; p < pointsPerLayer;) {
        // p is a multiple of 400 here, so this holds at 0, 2000, 4000, 6000 and 8000, and writes
        // tools 0 to 4.
        if (p % 2000 == 0) out << "T " << (p / 2000) % 8 << "\n";
        out << "P 0\nL " << next() << " " << next() << "\nP 1\n";
        line = "L ";
        for (int k = 0; k < 400; ++k, ++p) {
          line += std::to_string(next()) + " " + std::to_string(next()) + " ";
          if (k % 10 == 9) line += "\n";
        }
        out << line << "\n\nA 500 0 94371840\n";
      }
      out << "#\n\n";
    }
    out << "$\n";
    // The stream closes as the lambda returns, so the file is complete before its size is taken.
    return file;
  }();
  return path;
}

void BM_ZsFileToBlocks(benchmark::State& state) {
  const std::filesystem::path job = generatedJob();
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(job));
  int64_t blocks = 0;
  for (auto _ : state) {
    // A new device for each pass starts its block count at 0. It is declared before the sender
    // that uses it, and so outlives it.
    countingDevice_t device;
    device.folder = job.parent_path().wstring();
    fileSendParams_t params(job.wstring(), 1, 1999, 0, 0, L"", 0, 0, L"bench");
    std::unique_ptr<baseFileSender_t> sender = createFileSender(params, device, false);
    sender->sendHeader();
    // No printer answers, so the acceptance is reported by hand before the first block is built.
    sender->onHeaderAccepted();
    // Any of the three states ends the loop: the model end sent, the sender finished, or a block
    // left pending.
    while (!sender->hasSentModelEnd() && !sender->isFinished() && !sender->isBlockPending())
      sender->buildNextBlock();
    blocks += device.blocks;
    benchmark::DoNotOptimize(sender->getMotionSeconds());
  }
  state.SetBytesProcessed(size * state.iterations());
  // The total over all passes is divided by the measured time, so it must not be averaged per pass
  // first.
  state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
  state.counters["file MB"] = static_cast<double>(size) / 1e6;
}

}  // namespace

BENCHMARK(BM_ZsFileToBlocks)->Unit(benchmark::kMillisecond)->Iterations(3);

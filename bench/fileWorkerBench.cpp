// Opening and saving a job of one closed million-triangle model through the file workers,
// beside the reader and the writer alone: what the worker thread, its messages, the backup
// and a progress poller as the dialog's (every 100 ms) add.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

#include "../tests/QVView/files/fileWorkerSupport.h"
#include "fileThread.h"
#include "qvmFile.h"

namespace {

namespace fs = std::filesystem;

// 12 × 289² = 1,002,252 triangles.
constexpr int kGridSide = 289;

struct benchFiles_t {
  benchFiles_t() {
    const char* tmp = std::getenv("TMPDIR");
    folder = fs::path(tmp && *tmp ? tmp : "/tmp") / ("qvbench-" + std::to_string(getpid()) + "-workers");
    fs::create_directories(folder);
    job = qvtest::containerWith({qvtest::gridCube(kGridSide, 100)});
    qvplatform::sharedCriticalSection_t lock;
    qvOldQVMFile(lock).save(qvtest::wide(folder / "open.qvm"), job, qvFile::textMode, {});
  }
  ~benchFiles_t() { fs::remove_all(folder); }
  fs::path folder;
  qvModelsContainer job;
};

benchFiles_t& files() {
  static benchFiles_t made;
  return made;
}

// Reads the worker's progress as the progress dialog's timer does.
class dialogPoller_t {
 public:
  explicit dialogPoller_t(const fileThread_t& worker)
      : thread([this, &worker] {
          while (!stop.load()) {
            benchmark::DoNotOptimize(worker.getProgress());
            benchmark::DoNotOptimize(worker.hasPreview());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ~dialogPoller_t() {
    stop = true;
    thread.join();
  }

 private:
  std::atomic<bool> stop{false};
  std::thread thread;
};

void runWorker(benchmark::State& state, fileThread_t& worker, qvplatform::messageQueue_t& owner,
               const fs::path& path) {
  dialogPoller_t poller(worker);
  worker.start(qvtest::wide(path));
  qvplatform::windowMessage_t message;
  owner.waitFor(message, qvplatform::INFINITE);
  worker.wait();
  if (message.message != fileDoneMessage) state.SkipWithError("the worker failed");
}

void BM_saveWriterAlone(benchmark::State& state) {
  benchFiles_t& f = files();
  qvplatform::sharedCriticalSection_t lock;
  for (auto _ : state) {
    qvOldQVMFile(lock).save(qvtest::wide(f.folder / "alone.qvm"), f.job, qvFile::textMode, {});
  }
  state.counters["triangles"] = double(f.job.getModels()[0]->getTriangleCount());
}

void BM_saveThroughWorker(benchmark::State& state) {
  benchFiles_t& f = files();
  for (auto _ : state) {
    // Saved over the previous file: the backup is made and deleted each time.
    qvplatform::messageQueue_t owner;
    saveFileThread_t worker(&f.job, &owner, nullptr);
    runWorker(state, worker, owner, f.folder / "worker.qvm");
  }
}

void BM_openReaderAlone(benchmark::State& state) {
  benchFiles_t& f = files();
  qvplatform::sharedCriticalSection_t lock;
  for (auto _ : state) {
    qvQVMFile file(lock);
    auto loaded = std::make_unique<qvModelsContainer>(file.open(qvtest::wide(f.folder / "open.qvm")));
    benchmark::DoNotOptimize(loaded->getModels().size());
    // As with the worker, the models outlive the timed part (the document keeps them).
    state.PauseTiming();
    loaded.reset();
    state.ResumeTiming();
  }
}

void BM_openThroughWorker(benchmark::State& state) {
  benchFiles_t& f = files();
  for (auto _ : state) {
    qvModelsContainer document;
    qvplatform::messageQueue_t owner;
    openFileThread_t worker(&document, &owner);
    runWorker(state, worker, owner, f.folder / "open.qvm");
    if (document.getModels().empty()) break;
    state.PauseTiming();
    document.clear();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_saveWriterAlone)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_saveThroughWorker)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_openReaderAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_openThroughWorker)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

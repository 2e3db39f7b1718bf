// The build dialog's timer step with 64 printers listed: it runs every 150 ms on the GUI
// thread, so it must stay far below that (aim: under 2 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "buildDialog.h"
#include "buildModels.h"
#include "estimateStandIns.h"

namespace {

constexpr int tickBenchPrinters = 64;

// An estimate that ends at once: the step is measured, not the estimate.
class tickBenchEstimate_t : public qvBuildTimeEstimator_t {
 public:
  explicit tickBenchEstimate_t(const buildRequest_t& request)
      : qvBuildTimeEstimator_t(nullptr, request, buildEnvironment_t(), L"/nonexistent") {}
  ~tickBenchEstimate_t() override { wait(); }
  int threadBody() override { return 0; }
};

struct tickBenchRig_t {
  explicit tickBenchRig_t(bool finished) {
    search->finishOnStart = finished;
    search->host = L"far-host";
    for (int i = 0; i < tickBenchPrinters; ++i)
      search->found.push_back(qvtest::standInPrinter(L"QV900 #" + std::to_wstring(i), (i % 5) * 600, 30 + i,
                                                     i % 2 == 0 ? L"localhost" : L"host-" + std::to_wstring(i)));
    setup.estimate.makeFinder = [state = search] { return std::make_unique<qvtest::standInFinder_t>(state); };
    setup.estimate.makeEstimator = [](qvplatform::messageTarget_t*, const buildRequest_t& request, buildEnvironment_t) {
      return std::make_unique<tickBenchEstimate_t>(request);
    };
    document.addModel(qvtest::boxTriangles({0, 0, 0}, {10, 10, 10}));
    document.layers = 60;
    document.material = 40;
  }
  std::shared_ptr<qvtest::standInSearchState_t> search = std::make_shared<qvtest::standInSearchState_t>();
  buildDialogSetup_t setup;
  qvtest::standInDocument_t document;
};

// The search has ended and every printer is listed: the step of most of the dialog's life.
void BuildDialogTickListed(benchmark::State& state) {
  tickBenchRig_t rig(true);
  qvBuildDialog_t dialog(rig.document, rig.setup);
  dialog.initDialog();
  dialog.tick();
  for (auto _ : state) dialog.tick();
  state.counters["rows"] = dialog.printerList()->topLevelItemCount();
}

// While the search runs: its results collected and its host shown on every step.
void BuildDialogTickSearching(benchmark::State& state) {
  tickBenchRig_t rig(false);
  qvBuildDialog_t dialog(rig.document, rig.setup);
  dialog.initDialog();
  dialog.tick();
  for (auto _ : state) dialog.tick();
}

// The step that finds 64 new results: appends the rows and makes the first selection.
void BuildDialogTickAppending(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    tickBenchRig_t rig(true);
    auto dialog = std::make_unique<qvBuildDialog_t>(rig.document, rig.setup);
    dialog->initDialog();
    state.ResumeTiming();
    dialog->tick();
    state.PauseTiming();
    dialog.reset();
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BuildDialogTickListed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BuildDialogTickSearching)->Unit(benchmark::kMicrosecond);
BENCHMARK(BuildDialogTickAppending)->Unit(benchmark::kMicrosecond)->Iterations(50);

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
